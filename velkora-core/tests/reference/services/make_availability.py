#!/usr/bin/env python3
"""Services running on each date of the shared feeds, counted from the raw
calendar.txt and calendar_dates.txt with Python's csv and datetime modules.

For every area folder named on the command line (under the shared data
directory), all of its GTFS .zip feeds together: a service is every distinct
service_id of calendar.txt and calendar_dates.txt of one feed (feeds never
share services). The first calendar.txt row of a service gives its calendar;
the first calendar_dates.txt row of a (service, date) pair gives its
exception, which adds the service when exception_type is 1 and removes it
otherwise. On a date, a service runs when an exception of that date says so;
else when it has a calendar whose start_date <= date <= end_date and whose
weekday column is 1.
Prints "area<TAB>date<TAB>count" for every date from the day before the
earliest to the day after the latest date that any calendar or exception
names.
Run: python3 make_availability.py SHARED_DATA atlanta cobb-county beatty > availability.tsv
(SHARED_DATA: the shared data directory, ../shared/data beside the checkout)
"""
import csv
import datetime
import io
import os
import sys
import zipfile

DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]


def rows(zf, name):
    if name not in zf.namelist():
        return []
    data = zf.read(name)
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    return list(csv.DictReader(io.StringIO(data.decode("utf-8"))))


def as_date(text):
    t = text.strip()
    return datetime.date(int(t[0:4]), int(t[4:6]), int(t[6:8]))


def feed_services(path):
    zf = zipfile.ZipFile(path)
    calendars, exceptions = {}, {}
    for r in rows(zf, "calendar.txt"):
        sid = r["service_id"]
        exceptions.setdefault(sid, {})
        if sid not in calendars:
            calendars[sid] = (as_date(r["start_date"]), as_date(r["end_date"]),
                              [r[d].strip() == "1" for d in DAYS])
    for r in rows(zf, "calendar_dates.txt"):
        sid = r["service_id"]
        ex = exceptions.setdefault(sid, {})
        day = as_date(r["date"])
        if day not in ex:
            ex[day] = r["exception_type"].strip() == "1"
    return [(calendars.get(sid), exceptions[sid]) for sid in sorted(exceptions)]


def runs(service, day):
    calendar, ex = service
    if day in ex:
        return ex[day]
    if calendar is None:
        return False
    start, end, weekdays = calendar
    return start <= day <= end and weekdays[day.weekday()]


def main():
    root = sys.argv[1]
    for area in sys.argv[2:]:
        folder = os.path.join(root, area)
        services = []
        for name in sorted(os.listdir(folder)):
            if name.endswith(".zip"):
                services += feed_services(os.path.join(folder, name))
        named = set()
        for calendar, ex in services:
            named.update(ex)
            if calendar:
                named.update(calendar[:2])
        day, last = min(named) - datetime.timedelta(days=1), max(named) + datetime.timedelta(days=1)
        while day <= last:
            count = sum(1 for s in services if runs(s, day))
            print("%s\t%s\t%d" % (area, day.strftime("%Y%m%d"), count))
            day += datetime.timedelta(days=1)


main()
