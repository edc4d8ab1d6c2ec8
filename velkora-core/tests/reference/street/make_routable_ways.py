#!/usr/bin/env python3
"""Ids of the ways of each shared OSM file that can carry street edges,
computed from osmium's OPL text with the reader's keep rules (the functions
of ../osm/make_expected.py): the ways the reader keeps (last occurrence of
the id, at least two refs) whose tags pass the routable-way rule. Platform
ways without a highway tag count as routable.

Writes <area>__<file>.ways.gz beside this script: one way id per line,
ascending. The core's street build tests check that every edge of a built
layer belongs to one of these ways.

Usage: make_routable_ways.py [SHARED_DATA_DIR]   (default: ../../../../../shared/data)
"""

import gzip
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "osm"))
import make_expected as osm  # noqa: E402


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../../../../shared/data")
    root = os.path.abspath(root)
    for area in ("atlanta", "beatty", "portland", "andorra"):
        for name in sorted(os.listdir(os.path.join(root, area))):
            if not name.endswith(".pbf"):
                continue
            ways = osm.collect(osm.read_opl(os.path.join(root, area, name)))[0]
            ids = sorted(oid for oid, tags, refs in ways if osm.routable(tags))
            out = os.path.join(HERE, "%s__%s.ways.gz" % (area, name))
            with gzip.GzipFile(out, "wb", mtime=0) as f:
                f.write("".join("%d\n" % i for i in ids).encode("ascii"))
            print("%s/%s: %d routable ways" % (area, name, len(ids)))


if __name__ == "__main__":
    main()
