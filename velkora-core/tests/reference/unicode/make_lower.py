#!/usr/bin/env python3
"""Reference lower-case forms of every Unicode code point, from Python's own
str.lower() (its Unicode database, independent of the tables the library
generates from Debian's unicode-data). Writes lower.txt.gz: one line per code
point whose lower-case form differs from itself, "CP LOWER..." in hex.

Python applies the final-sigma rule only inside words; a lone U+03A3 gives
U+03C3, as the library does.

Usage: make_lower.py   (writes beside this script)
"""

import gzip
import os
import unicodedata

here = os.path.dirname(os.path.abspath(__file__))
with gzip.open(os.path.join(here, "lower.txt.gz"), "wt", encoding="ascii", compresslevel=9) as out:
    out.write("# Python %s, Unicode %s\n" % (os.sys.version.split()[0], unicodedata.unidata_version))
    for cp in range(0x110000):
        if 0xD800 <= cp < 0xE000:
            continue
        lower = chr(cp).lower()
        if lower != chr(cp):
            out.write("%X %s\n" % (cp, " ".join("%X" % ord(c) for c in lower)))
