#!/usr/bin/env python3
"""Weekdays of pseudo-random calendar dates, by Python's datetime.date.weekday().

Candidates come from SplitMix64 (seed 26, the generator of the core tests'
support library): three draws x, y, z give year 1 + x % 9999, month
1 + y % 12 and day 1 + z % 31; a candidate that is not a calendar date is
dropped. First come the listed dates, one line each: "D", the date (yyyymmdd)
and its weekday (0 Monday to 6 Sunday). Then the first 100000 random dates in
blocks of 100, one line per block: "B", the block's first date and its 100
weekdays as digits.
Run: python3 make_weekdays.py | gzip -9n > weekdays.ref.gz
"""
import datetime

MASK = (1 << 64) - 1
LISTED = [20240115, 20240121, 20240229, 20000229, 19700101, 19691231, 10101, 10228, 10301,
          16001231, 17000301, 99991231, 99990101, 20210814, 20070101]


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)


def main():
    rng = SplitMix64(26)
    dates = []
    while len(dates) < 100000:
        y = 1 + rng.next() % 9999
        m = 1 + rng.next() % 12
        d = 1 + rng.next() % 31
        try:
            dates.append(datetime.date(y, m, d))
        except ValueError:
            pass
    print("# D date weekday; B first-date weekdays-of-100-dates (0 Monday .. 6 Sunday)")
    for t in LISTED:
        x = datetime.date(t // 10000, t // 100 % 100, t % 100)
        print("D %d %d" % (t, x.weekday()))
    for b in range(0, len(dates), 100):
        block = dates[b:b + 100]
        first = block[0]
        print("B %d %s" % (first.year * 10000 + first.month * 100 + first.day,
                         "".join(str(x.weekday()) for x in block)))


main()
