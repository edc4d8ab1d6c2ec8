#!/usr/bin/env python3
"""Expected OsmData of the shared OSM files, computed independently of the
C++ reader from osmium's OPL text (Debian osmium-tool).

For every .pbf under the shared data directory this runs
`osmium cat -f opl FILE`, applies the street build's keep rules (ways,
relations, nodes in use, tagged nodes, use counts, park-and-ride nodes,
relation members) directly on the element list, and writes the canonical
dump (layout in tests/support/osm_dump.hpp) gzip-compressed as
<area>__<file>.dump.gz beside this script. The core's tests compare
read_pbf's result with these files.

Usage: make_expected.py [SHARED_DATA_DIR]   (default: ../../../../../shared/data)
"""

import gzip
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = -2147483648

# ---- OPL -------------------------------------------------------------------

_ESC = re.compile(r"%([0-9a-fA-F]+)%")


def unescape(s):
    """OPL text -> UTF-8 bytes (%hex% is a Unicode code point)."""
    return _ESC.sub(lambda m: chr(int(m.group(1), 16)), s).encode("utf-8", "surrogateescape")


def parse_tags(field):
    if field == "":
        return []
    out = []
    for pair in field.split(","):
        k, _, v = pair.partition("=")
        out.append((unescape(k), unescape(v)))
    return out


def fixed(text):
    """Decimal degrees as printed by osmium -> integer 1e-7 degree, exactly."""
    neg = text.startswith("-")
    if neg:
        text = text[1:]
    whole, _, frac = text.partition(".")
    frac = (frac + "0000000")[:7]
    v = int(whole or "0") * 10_000_000 + int(frac)
    return -v if neg else v


def read_opl(path):
    """Elements in file order: (kind, id, tags, payload)."""
    out = subprocess.run(
        ["osmium", "cat", "--no-progress", "-f", "opl", path],
        check=True, capture_output=True, text=True, encoding="utf-8", errors="surrogateescape",
    ).stdout
    elements = []
    for line in out.splitlines():
        if not line:
            continue
        fields = {}
        parts = line.split(" ")
        kind = parts[0][0]
        oid = int(parts[0][1:])
        for p in parts[1:]:
            fields[p[0]] = p[1:]
        tags = parse_tags(fields.get("T", ""))
        if kind == "n":
            lat = fixed(fields["y"]) if fields.get("y") else MISSING
            lon = fixed(fields["x"]) if fields.get("x") else MISSING
            elements.append(("n", oid, tags, (lat, lon)))
        elif kind == "w":
            nodes = fields.get("N", "")
            refs = [int(r[1:]) for r in nodes.split(",")] if nodes else []
            elements.append(("w", oid, tags, refs))
        elif kind == "r":
            members = []
            if fields.get("M"):
                for m in fields["M"].split(","):
                    ref, _, role = m.partition("@")
                    members.append(("nwr".index(ref[0]), int(ref[1:]), unescape(role)))
            elements.append(("r", oid, tags, members))
    return elements


# ---- street keep rules (byte-exact, first pair of a key) ---------------------

def first(tags, key):
    for k, v in tags:
        if k == key:
            return v
    return None


def has_key(tags, key):
    return any(k == key for k, _ in tags)


REMOVED = {b"construction", b"proposed", b"abandoned", b"removed", b"propossed", b"unbuilt"}


def routable(tags):
    hw = first(tags, b"highway")
    if hw is not None:
        if hw in (b"raceway", b"services", b"rest_area") or hw in REMOVED:
            return False
    else:
        platform = first(tags, b"public_transport") == b"platform" or first(tags, b"railway") == b"platform"
        if not platform or first(tags, b"usage") == b"tourism":
            return False
    cw = first(tags, b"cycleway")
    if cw is not None and cw in REMOVED:
        return False
    return not has_key(tags, b"construction") and not has_key(tags, b"proposed")


def park_ride_no(v):
    return v.lower() == b"no" and len(v) == 2


def park_ride(tags):
    return any(k == b"park_ride" and not park_ride_no(v) for k, v in tags)


def keep_way(tags):
    return routable(tags) or park_ride(tags)


def restriction(tags):
    return first(tags, b"type") == b"restriction"


def node_kept(tags):
    return any(k in (b"access", b"highway", b"entrance") for k, _ in tags)


def not_building(tags):
    return not has_key(tags, b"building")


# ---- collection ----------------------------------------------------------------

def collect(elements):
    last_way = {}
    last_rel = {}
    for i, (kind, oid, _, _) in enumerate(elements):
        if kind == "w":
            last_way[oid] = i
        elif kind == "r":
            last_rel[oid] = i

    accepted_way_refs = set()   # refs of every accepted way occurrence
    accepted_rel_members = []   # members of every accepted relation occurrence
    ways, relations = [], []
    for i, (kind, oid, tags, payload) in enumerate(elements):
        if kind == "w" and keep_way(tags) and len(payload) >= 2:
            accepted_way_refs.update(payload)
            if last_way[oid] == i:
                ways.append((oid, tags, payload))
        elif kind == "r" and restriction(tags):
            accepted_rel_members.extend(payload)
            if last_rel[oid] == i:
                relations.append((oid, tags, payload))

    node_ids = sorted({r for _, _, refs in ways for r in refs})
    index = {nid: i for i, nid in enumerate(node_ids)}
    lat = [MISSING] * len(node_ids)
    lon = [MISSING] * len(node_ids)
    counts = [0] * len(node_ids)
    tagged, park = [], []
    node_seen, way_seen = set(), set()
    for kind, oid, tags, payload in elements:
        if kind == "n":
            node_seen.add(oid)
            if oid in index:
                lat[index[oid]], lon[index[oid]] = payload
            if tags and park_ride(tags):
                park.append((oid, payload, tags))
            if tags and oid in accepted_way_refs and node_kept(tags):
                tagged.append((oid, tags))
        elif kind == "w":
            way_seen.add(oid)
            if not_building(tags):
                for r in payload:
                    if r in index:
                        counts[index[r]] += 1
    tagged.sort(key=lambda t: t[0])  # stable
    park.sort(key=lambda p: p[0])
    member_nodes = sorted({m[1] for m in accepted_rel_members if m[0] == 0 and m[1] in node_seen})
    member_ways = sorted({m[1] for m in accepted_rel_members if m[0] == 1 and m[1] in way_seen})
    return ways, relations, node_ids, lat, lon, counts, tagged, park, member_nodes, member_ways


# ---- canonical dump (tests/support/osm_dump.hpp) ----------------------------------

def esc(b):
    out = []
    for c in b:
        if c < 0x21 or c > 0x7E or c in b"%,=@":
            out.append("%%%02X" % c)
        else:
            out.append(chr(c))
    return "".join(out)


def tags_text(tags):
    return " T" + ",".join(esc(k) + "=" + esc(v) for k, v in tags)


def coord(v):
    return " missing" if v == MISSING else " %d" % v


def dump(data):
    ways, relations, node_ids, lat, lon, counts, tagged, park, member_nodes, member_ways = data
    lines = ["ways %d" % len(ways)]
    for oid, tags, refs in ways:
        lines.append("w%d N%s%s" % (oid, ",".join(str(r) for r in refs), tags_text(tags)))
    lines.append("relations %d" % len(relations))
    for oid, tags, members in relations:
        ms = ",".join("%s%d@%s" % ("nwr"[t], mid, esc(role)) for t, mid, role in members)
        lines.append("r%d M%s%s" % (oid, ms, tags_text(tags)))
    lines.append("nodes %d" % len(node_ids))
    for i, nid in enumerate(node_ids):
        lines.append("n%d%s%s u%d" % (nid, coord(lat[i]), coord(lon[i]), counts[i]))
    lines.append("tagged_nodes %d" % len(tagged))
    for oid, tags in tagged:
        lines.append("t%d%s" % (oid, tags_text(tags)))
    lines.append("park_ride_nodes %d" % len(park))
    for oid, (la, lo), tags in park:
        lines.append("p%d%s%s%s" % (oid, coord(la), coord(lo), tags_text(tags)))
    lines.append("member_node_ids %d" % len(member_nodes))
    lines.extend(str(i) for i in member_nodes)
    lines.append("member_way_ids %d" % len(member_ways))
    lines.extend(str(i) for i in member_ways)
    return "\n".join(lines) + "\n"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../../../../shared/data")
    root = os.path.abspath(root)
    files = []
    for d, _, names in os.walk(root):
        files += [os.path.join(d, n) for n in names if n.endswith(".pbf")]
    for path in sorted(files):
        rel = os.path.relpath(path, root)
        out = os.path.join(HERE, rel.replace("/", "__") + ".dump.gz")
        text = dump(collect(read_opl(path)))
        with gzip.GzipFile(out, "wb", mtime=0) as f:
            f.write(text.encode("ascii"))
        print("%s: %d bytes of dump -> %s" % (rel, len(text), os.path.basename(out)))


if __name__ == "__main__":
    main()
