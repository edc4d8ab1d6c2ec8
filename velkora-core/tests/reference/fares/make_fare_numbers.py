#!/usr/bin/env python3
"""Reference texts and cents of fare amounts.

For each double x: its fare text (the four-decimal rule in double arithmetic,
the same operations Python's floats do, with ties to the even digit; else the
exponent form by Python's correctly rounded '%.*e' with the digit count from
math.log10), and its whole cents: the text read back by float(), rounded to a
32-bit float by struct, times the float 100 in single precision (the double
product of two floats is exact enough that rounding it once to a float gives
the single-precision product), then floor(v + 0.5) saturated to 32 bits.

Writes fare_numbers.txt.gz: "<16 hex digits of the bits> <text> <cents>".
Run from this directory: python3 make_fare_numbers.py
"""
import gzip
import math
import random
import struct

N = 100_000
rng = random.Random(20240611)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def to_f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:  # the C cast rounds beyond the float range to infinity
        return math.copysign(math.inf, x)


def fare_text(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Inf" if x > 0 else "-Inf"
    a = abs(x)
    if 1e-5 < a < 2147483647.0:
        whole = float(math.trunc(a))
        f = (a - whole) * 10000.0
        b = int(whole)
        c = int(f)
        r = f - c
        if r > 0.5 or (r == 0.5 and c % 2 == 1):
            c += 1
        if c > 9999:
            b += 1
            c = 0
        text = ("-" if x < 0 else "") + str(b)
        if c != 0:
            text += "." + ("%04d" % c).rstrip("0")
        return text
    try:
        lg = math.log10(x)
    except ValueError:  # x <= 0: the NaN (or -inf) logarithm counts as 1
        lg = 1.0
    p = math.ceil(min(max(lg, 1.0) + 4.0, 15.0)) - 1
    mantissa, exponent = ("%.*e" % (p, x)).split("e")
    return mantissa + "e" + str(int(exponent))


def cents(x):
    g = to_f32(float(fare_text(x)))
    v = to_f32(g * 100.0)
    if math.isnan(v):
        return 0
    if math.isinf(v):
        return 2147483647 if v > 0 else -2147483648
    return max(-2147483648, min(2147483647, math.floor(v + 0.5)))


def values():
    out = []
    while len(out) < 25_000:  # any finite double, by its bits
        x = from_bits(rng.getrandbits(64))
        if math.isfinite(x):
            out.append(x)
    # Money: two to five decimals, small and large amounts.
    out += [round(rng.uniform(0, 100), rng.randint(0, 5)) for _ in range(20_000)]
    out += [round(rng.uniform(0, 1e7), rng.randint(0, 4)) for _ in range(5_000)]
    # Midpoints of the fourth decimal and their neighbours (the tie rule).
    for _ in range(20_000):
        b = rng.choice([0, 1, 2, rng.randint(0, 1000), rng.randint(0, 2**31 - 2)])
        m = b + (rng.randint(0, 9999) + 0.5) / 10000
        out += [m, math.nextafter(m, math.inf), math.nextafter(m, 0.0)][: rng.randint(1, 3)]
    # Around the bounds of the four-decimal form and the 32-bit range.
    for bound in (1e-5, 2147483647.0, 2147483646.99995, 1.0, 0.99995, 21474836.47):
        v = bound
        for _ in range(200):
            out += [v, -v]
            v = math.nextafter(v, math.inf)
        v = bound
        for _ in range(200):
            out += [v, -v]
            v = math.nextafter(v, 0.0)
    # Powers of ten (the digit count of the exponent form) and their neighbours.
    for k in range(-330, 309):
        v = 10.0 ** k
        out += [v, math.nextafter(v, math.inf), math.nextafter(v, 0.0), -v, 3 * v]
    # Float rounding of cents: amounts near the float range, near 2^31 / 100.
    out += [rng.uniform(2e7, 3e7) for _ in range(2_000)]
    out += [rng.uniform(3.3e38, 3.5e38) for _ in range(500)]
    out += [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, 1.00005, 4.35, 2.675, 0.125, 0.015, 0.005]
    rng.shuffle(out)
    out = out[:N - 12] + out[-12:]
    return [(-x if rng.random() < 0.2 else x) for x in out]


with gzip.open("fare_numbers.txt.gz", "wt", compresslevel=9, newline="\n") as f:
    for x in values():
        f.write("%016x %s %d\n" % (bits(x), fare_text(x), cents(x)))
