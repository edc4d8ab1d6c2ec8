#!/usr/bin/env python3
"""Reference texts of write_number: the shortest round-trip digits of Python's
repr() (David Gay's shortest mode: the nearest of the shortest strings), laid
out as Java's Double.toString lays them out, with the one-digit rule (a single
digit becomes two when the two-digit correctly rounded form reads back).

Writes values.txt.gz: one line per double, "<16 hex digits of the bits> <text>".
Run from this directory: python3 make_values.py
"""
import gzip
import math
import random
import struct
from decimal import Decimal

N = 100_000
rng = random.Random(20240517)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def digits_exponent(text):
    """Digits (no trailing zeros) and decimal exponent E of x = d.ddd x 10^E."""
    t = Decimal(text).normalize().as_tuple()
    d = "".join(map(str, t.digits))
    return d, t.exponent + len(d) - 1


def java_text(x):
    if math.isnan(x):
        return "NaN"
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    x = abs(x)
    if math.isinf(x):
        return sign + "Infinity"
    if x == 0.0:
        return sign + "0.0"
    d, e = digits_exponent(repr(x))
    if len(d) == 1:
        two = "%.1e" % x
        if float(two) == x:
            d, e = digits_exponent(two)
    n = len(d)
    if e >= 7 or e <= -4:
        body = d[0] + "." + (d[1:] if n > 1 else "0") + "E" + str(e)
    elif e >= 0:
        whole = e + 1
        if n <= whole:
            body = d + "0" * (whole - n) + ".0"
        else:
            body = d[:whole] + "." + d[whole:]
    else:
        body = "0." + "0" * (-e - 1) + d
    return sign + body


def values():
    out = []
    # Any finite double, by its bits.
    while len(out) < 40_000:
        x = from_bits(rng.getrandbits(64))
        if math.isfinite(x):
            out.append(x)
    # Uniform fractions and decimal-looking values (times, shares, money).
    out += [rng.random() for _ in range(15_000)]
    out += [round(rng.uniform(0, 300), rng.randint(0, 3)) for _ in range(15_000)]
    out += [rng.randint(0, 10**rng.randint(1, 9)) / 10**rng.randint(0, 6) for _ in range(10_000)]
    # Whole numbers, powers and the layout boundaries 1e-3 and 1e7.
    out += [float(rng.randint(0, 2**rng.randint(1, 70))) for _ in range(5_000)]
    for k in range(-330, 309):
        for v in (10.0**k, 2.0**max(min(k, 1023), -1074)):
            out.append(v)
            out.append(math.nextafter(v, math.inf))
            out.append(math.nextafter(v, 0.0))
    for b in (1e-3, 1e7):
        for _ in range(500):
            out.append(b * (1 + rng.uniform(-1e-15, 1e-15)))
    # Subnormals and the smallest normals.
    while len(out) < N - 8:
        out.append(from_bits(rng.getrandbits(52 if rng.random() < 0.7 else 54)))
    out += [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, 1e23, 2.2250738585072014e-308]
    rng.shuffle(out)
    return [(-x if rng.random() < 0.25 else x) for x in out[:N]]


with gzip.open("values.txt.gz", "wt", compresslevel=9, newline="\n") as f:
    for x in values():
        f.write("%016x %s\n" % (bits(x), java_text(x)))
