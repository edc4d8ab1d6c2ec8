#!/usr/bin/env python3
"""Inputs for the Java number-parsing reference (JavaParse.java).

Prints one hex-encoded UTF-8 text per line. The texts mix the
forms that Integer.parseInt and Double.parseDouble accept or refuse:
signs, blanks, suffixes, NaN and Infinity, decimal and hexadecimal numbers
with long mantissas, halfway cases, subnormals and exponents at the limits.
Run: see JavaParse.java
"""
import random

rng = random.Random(7)
texts = [
    "+7", "-0", "007", "2147483647", "2147483648", "-2147483648", "-2147483649", " 7", "7 ",
    "1.0", "+", "-", "", "1e3", "++1", "+-1", "0", "00000000000000000000000000000000012",
    " 1.5 ", "1.5f", "1.5D", "5.", ".5", "-.5e-3", ".", "e5", "5e", "5e+", "1.5ff", "nan",
    "-Infinity", "+NaN", "NaN", "-NaN", "Infinity", "infinity", "Infinityd", "NaNf",
    "0x1.8p1", "0X10P-4", "0x1p", "0x1", "1e400", "-1e400", "1e-400", "4.9e-324",
    "2.4e-324", "2.5e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
    "2.2250738585072011e-308", "2.2250738585072012e-308", "9007199254740993",
    "9007199254740993.0000000000000000000000001", "0x0p99999", "0x0p-99999999999",
    "0x8p-1077", "0x1p-1074", "0x1p-1075", "0x1.0000000000001p-1075", "0x3p-1076",
    "0x1p1023", "0x1p1024", "0x1.fffffffffffffp1023", "0x1.fffffffffffff8p1023",
    "0x1.fffffffffffff7ffp1023", "0x.8p1", "0x1.p1", "0x.p1", "0xp1", "0x1p1f", "0x1p1d",
    "0xdp1", "0x1.8P+1", "0x1p+2147483647", "0x1p2147483648", "0x1p-2147483648",
    "0x1p-2147483649", "0x100000000p-2147483648", "0x1g.0p1", "0x1.0.0p1", "0x1p1.5",
    "0x1p 1", "\t\n 12.5\x01\x00", "1_000", "1,5", "1e+0005", "1E-5", "1.e5", ".e5",
    "0.0000000000000000000000000000000000000000000000000000000000000001e-260",
    "1" + "0" * 400 + "e-400", "0." + "0" * 400 + "1e400", "1e" + "9" * 30,
    "1e-" + "9" * 30, "0e" + "9" * 30, "123456789012345678901234567890",
    "0x123456789abcdef123456789abcdefp-100", "0x" + "f" * 300 + "p-1300",
    "0x" + "0" * 300 + "1p1", "0x0." + "0" * 300 + "1p1200", "0x1" + "0" * 270 + "p-2100",
    "0x1.00000000000008p0", "0x1.000000000000080000000001p0", "0x1.00000000000018p0",
    "0x1.00000000000017ffp0", "-0x1p-1074", "-0", "-0.0", "+0x1p1", "1d", "1F", "d", "f",
    "-d", "0xfp0d", ".5e", "5e-", "1e1e1", "1..2", "١٢", "0x1p١",
]
# Decimal texts near double boundaries and with many digits.
for _ in range(400):
    kind = rng.random()
    if kind < 0.3:
        m = rng.getrandbits(53) | (1 << 52)
        e = rng.randint(-1074, 971)
        x = m * 2.0 ** (e)
        texts.append(repr(x))
        # halfway between x and its successor, written exactly
        from fractions import Fraction
        import math
        if math.isfinite(x) and x != 0:
            nxt = math.nextafter(x, math.inf)
            if math.isfinite(nxt):
                h = (Fraction(x) + Fraction(nxt)) / 2
                # write h as a decimal with enough digits
                digits = 40 + rng.randint(0, 30)
                q = h.numerator * 10 ** digits // h.denominator
                s = str(q).rjust(digits + 1, "0")
                texts.append(s[:-digits] + "." + s[-digits:] + "e0")
    elif kind < 0.6:
        n = rng.randint(1, 30)
        digits = "".join(rng.choice("0123456789") for _ in range(n))
        dot = rng.randint(0, n)
        e = rng.choice(["", "e%d" % rng.randint(-350, 330), "E+%d" % rng.randint(0, 320),
                        "e-%d" % rng.randint(300, 340)])
        texts.append(rng.choice(["", "-", "+"]) + digits[:dot] + "." + digits[dot:] + e +
                     rng.choice(["", "", "d", "F"]))
    else:
        n = rng.randint(1, 20)
        hexd = "".join(rng.choice("0123456789abcdefABCDEF") for _ in range(n))
        dot = rng.randint(0, n)
        mant = hexd[:dot] + "." + hexd[dot:] if rng.random() < 0.6 else hexd
        e = rng.randint(-1160, 1100)
        texts.append(rng.choice(["", "-"]) + rng.choice(["0x", "0X"]) + mant +
                     rng.choice(["p", "P"]) + ("%+d" % e if rng.random() < 0.5 else str(e)) +
                     rng.choice(["", "", "f", "D"]))
for _ in range(100):
    texts.append(str(rng.randint(-2**32, 2**32)))

seen = set()
for t in texts:
    if t in seen:
        continue
    seen.add(t)
    print(t.encode("utf-8").hex())
