#!/usr/bin/env python3
"""Reference values for UTF-8 repair: one U+FFFD per maximal invalid subpart.

Python's bytes.decode('utf-8', 'replace') is the oracle. Writes cases.tsv:
hex of the input bytes, a tab, hex of the repaired UTF-8. The inputs avoid the
bytes that CSV gives a meaning (comma, quote, CR, LF, space, tab) so that each
can be read as one unquoted CSV field.
Run: python3 make_cases.py > cases.tsv
"""
import random

rng = random.Random(20240611)
special = set(b',"\r\n \t')
# Bytes around every boundary of the UTF-8 tables.
interesting = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
               0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5,
               0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF]
valid = ['é', '€', '😀', 'a', '\U0010FFFF', '\uFFFD', '\u0800', '\uD7FF', '\uE000']

cases = []
for n in range(1, 4):  # every short sequence of interesting bytes
    if n == 1:
        cases += [bytes([a]) for a in interesting]
    elif n == 2:
        cases += [bytes([a, b]) for a in interesting for b in interesting[3:]]
for _ in range(1500):
    parts = []
    for _ in range(rng.randint(1, 8)):
        r = rng.random()
        if r < 0.5:
            parts.append(bytes([rng.choice(interesting)]))
        elif r < 0.8:
            parts.append(rng.choice(valid).encode('utf-8'))
        else:
            s = rng.choice(valid).encode('utf-8')
            parts.append(s[:rng.randint(1, max(1, len(s) - 1))])
    cases.append(b''.join(parts))

seen = set()
for c in cases:
    if c in seen or any(b in special for b in c):
        continue
    seen.add(c)
    print(c.hex() + '\t' + c.decode('utf-8', 'replace').encode('utf-8').hex())
