#!/usr/bin/env python3
"""Writes a copy of a GTFS zip whose frequency-based trips are turned into
scheduled trips: for every frequencies.txt row, one trip per departure from
start_time while before end_time, every headway_secs, each a copy of its
template trip with the stop times shifted so that the first departure falls
on that departure. frequencies.txt is left out; every other table is copied.

    expand_frequencies.py in.gtfs.zip out.gtfs.zip
"""
import csv
import io
import sys
import zipfile


def seconds(text):
    h, m, s = (int(x) for x in text.strip().split(":"))
    return h * 3600 + m * 60 + s


def clock(s):
    return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)


def read(z, name):
    with z.open(name) as f:
        return list(csv.DictReader(io.TextIOWrapper(f, encoding="utf-8-sig")))


def write(out, name, rows, fields):
    buf = io.StringIO()
    w = csv.DictWriter(buf, fieldnames=fields, lineterminator="\n")
    w.writeheader()
    w.writerows(rows)
    out.writestr(name, buf.getvalue())


def main(src, dst):
    with zipfile.ZipFile(src) as z:
        names = z.namelist()
        freqs = read(z, "frequencies.txt") if "frequencies.txt" in names else []
        trips = read(z, "trips.txt")
        times = read(z, "stop_times.txt")
        trip_fields = list(trips[0].keys())
        time_fields = list(times[0].keys())
        by_trip = {}
        for t in times:
            by_trip.setdefault(t["trip_id"], []).append(t)
        for rows in by_trip.values():
            rows.sort(key=lambda r: int(r["stop_sequence"]))
        windows = {}
        for f in freqs:
            windows.setdefault(f["trip_id"], []).append(f)
        out_trips, out_times = [], []
        for trip in trips:
            tid = trip["trip_id"]
            if tid not in windows:
                out_trips.append(trip)
                out_times.extend(by_trip.get(tid, []))
                continue
            template = by_trip.get(tid, [])
            if not template:
                continue
            first = seconds(template[0]["departure_time"] or template[0]["arrival_time"])
            k = 0
            for f in windows[tid]:
                start, end, step = seconds(f["start_time"]), seconds(f["end_time"]), int(f["headway_secs"])
                at = start
                while at < end:
                    new_id = "%s_%d" % (tid, k)
                    k += 1
                    copy = dict(trip)
                    copy["trip_id"] = new_id
                    out_trips.append(copy)
                    shift = at - first
                    for r in template:
                        c = dict(r)
                        c["trip_id"] = new_id
                        for col in ("arrival_time", "departure_time"):
                            if c.get(col):
                                c[col] = clock(seconds(c[col]) + shift)
                        out_times.append(c)
                    at += step
        with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as out:
            for name in names:
                if name in ("frequencies.txt", "trips.txt", "stop_times.txt"):
                    continue
                out.writestr(name, z.read(name))
            write(out, "trips.txt", out_trips, trip_fields)
            write(out, "stop_times.txt", out_times, time_fields)
    print("%d trips, %d stop times" % (len(out_trips), len(out_times)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
