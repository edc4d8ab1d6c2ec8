#!/usr/bin/env python3
"""Independent row counts of the shared GTFS feeds, made with Python's csv.

For every .zip under the shared data directory (and every transitfeed test
folder, which the tests zip themselves) prints lines "feed<TAB>table<TAB>count":
  - agency, calendar, calendar_dates, frequencies: the data records;
  - stops, routes, trips, stop_times: the data records, only for tables in
    which every record has its id (so that no row is skipped);
  - shapes and shape_points: the distinct shape ids and the points, only when
    no record lacks its shape_id and no (shape_id, sequence) pair repeats;
  - flex_trips: the distinct trip ids with a GTFS-Flex value in stop_times.
The table member is chosen as the loader does: the exact name, else the last
such name in a folder outside __MACOSX.
Run: python3 make_counts.py ../shared/data > counts.tsv  (the shared data directory)
"""
import csv
import io
import os
import sys
import zipfile

FLEX = ["start_pickup_drop_off_window", "end_pickup_drop_off_window", "location_id",
        "location_group_id", "pickup_booking_rule_id", "drop_off_booking_rule_id"]
IDS = {"stops": "stop_id", "routes": "route_id", "trips": "trip_id", "stop_times": "trip_id"}


def rows_of(data):
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    text = data.decode("utf-8", "replace")
    rows = [r for r in csv.reader(io.StringIO(text, newline="")) if r != []]
    return (rows[0], rows[1:]) if rows else ([], [])


def col(header, row, name):
    idx = max((i for i, h in enumerate(header) if h == name), default=None)
    if idx is None or idx >= len(row):
        return ""
    return row[idx].strip(" \t")


def counts(tables):
    out = []
    for t in ["agency", "calendar", "calendar_dates", "frequencies"]:
        if t in tables:
            out.append((t, len(rows_of(tables[t])[1])))
    for t, idcol in IDS.items():
        if t in tables:
            header, rows = rows_of(tables[t])
            if all(col(header, r, idcol) != "" for r in rows):
                out.append((t, len(rows)))
    if "stop_times" in tables:
        header, rows = rows_of(tables["stop_times"])
        flex = {col(header, r, "trip_id") for r in rows
                if col(header, r, "trip_id") and any(col(header, r, c) for c in FLEX)}
        out.append(("flex_trips", len(flex)))
    if "shapes" in tables:
        header, rows = rows_of(tables["shapes"])
        keys = [(col(header, r, "shape_id"), col(header, r, "shape_pt_sequence")) for r in rows]
        if all(k[0] for k in keys) and all(k[1].isdigit() for k in keys) and \
                len({(a, int(b)) for a, b in keys}) == len(keys):
            out.append(("shapes", len({a for a, _ in keys})))
            out.append(("shape_points", len(keys)))
    return out


TABLES = ["agency", "calendar", "calendar_dates", "frequencies", "stops", "routes", "trips",
          "stop_times", "shapes"]


def zip_tables(path, names=TABLES):
    """The members of the named tables, chosen as the loader chooses them."""
    z = zipfile.ZipFile(path)
    members = z.namelist()
    tables = {}
    for t in names:
        want = t + ".txt"
        hit = [n for n in members if n == want]
        if not hit:
            hit = [n for n in members if n.split("/")[-1] == want and
                   not (len(n.encode()) >= 8 and n.startswith("__MACOSX"))]
        if hit:
            tables[t] = z.read(hit[-1])
    return tables


def folder_tables(path, names=None):
    tables = {}
    for f in os.listdir(path):
        if f.endswith(".txt") and os.path.isfile(os.path.join(path, f)) and \
                (names is None or f[:-4] in names):
            with open(os.path.join(path, f), "rb") as fh:
                tables[f[:-4]] = fh.read()
    return tables


def shared_feeds(root):
    """(path relative to root, "zip" or "folder") of every .zip under the
    shared data directory, then every transitfeed test folder."""
    feeds = []
    for d, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(".zip"):
                feeds.append((os.path.relpath(os.path.join(d, f), root), "zip"))
    tf = os.path.join(root, "gtfs-invalid", "transitfeed")
    for f in sorted(os.listdir(tf)):
        if os.path.isdir(os.path.join(tf, f)):
            feeds.append((os.path.relpath(os.path.join(tf, f), root), "folder"))
    return feeds


def main():
    root = sys.argv[1]
    for rel, kind in shared_feeds(root):
        path = os.path.join(root, rel)
        try:
            tables = zip_tables(path) if kind == "zip" else folder_tables(path)
        except zipfile.BadZipFile:
            continue
        for table, n in counts(tables):
            print(f"{rel}\t{table}\t{n}")


if __name__ == "__main__":
    main()
