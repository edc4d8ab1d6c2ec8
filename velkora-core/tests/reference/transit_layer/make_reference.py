#!/usr/bin/env python3
"""Independent outcome of the transit layer build for every shared GTFS feed.

Reads the raw tables with Python's csv module (the member chosen as the
loader chooses it, fields trimmed of spaces and tabs, numbers read the way
Java reads them) and applies the layer rules on its own: stops and services
deduplicated in byte order, routes resolved with their agency, the trip loop
in byte order of trip_id with its counting and refusal rules, the stop-time
interpolation on the WGS 84 ellipsoid (Vincenty, Python's math), the
frequency entries, the making of patterns with their shapes, and the trip
sort. For every .zip under the shared data directory and every transitfeed
test folder, prints one line:
  feed  ok  stops services routes shapes patterns trips  c1 .. c7
(c1 .. c7: trips left out without stop times, stop not found, route not
found, service not found, untimed end, times out of order, no frequency
entry), or
  feed  refused  text
Feeds that Python cannot open as ZIP archives are not listed.
Run: python3 make_reference.py ../../../../../shared/data > expected.tsv
"""
import csv
import io
import math
import os
import re
import sys
import zipfile

ENDING = ", and a transit network cannot be built from the feed"
INT_MIN = -2147483648
INT_MAX = 2147483647
FLEX = ["start_pickup_drop_off_window", "end_pickup_drop_off_window", "location_id",
        "location_group_id", "pickup_booking_rule_id", "drop_off_booking_rule_id"]
TABLES = ["agency", "stops", "routes", "trips", "stop_times", "calendar", "calendar_dates",
          "frequencies", "shapes"]


class Refused(Exception):
    pass


# ---- reading ------------------------------------------------------------------

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gtfs_counts"))
from make_counts import folder_tables, shared_feeds, zip_tables  # noqa: E402


def records(tables, name):
    """The table's rows as dicts from column name (the last column of a
    repeated name) to the trimmed field; empty for absent tables."""
    data = tables.get(name)
    if data is None:
        return []
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    text = data.decode("utf-8", "replace")
    rows = [r for r in csv.reader(io.StringIO(text, newline="")) if r != []]
    if not rows:
        return []
    header = [h.strip(" \t") for h in rows[0]]
    out = []
    for r in rows[1:]:
        d = {}
        for i, h in enumerate(header):
            d[h] = r[i].strip(" \t") if i < len(r) else ""
        out.append(d)
    return out


INT_RE = re.compile(r"[+-]?[0-9]+\Z")
DOUBLE_RE = re.compile(r"[+-]?(NaN|Infinity|([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[fFdD]?)\Z")


def java_int(s):
    if not INT_RE.match(s):
        return None
    v = int(s)
    return v if INT_MIN <= v <= INT_MAX else None


def int_value(s):
    if s == "":
        return 0
    v = java_int(s)
    return INT_MIN if v is None else v


def double_value(s):
    if not DOUBLE_RE.match(s):
        return math.nan
    s = s.rstrip("fFdD") if not s.endswith("Infinity") else s
    if s.lstrip("+-") == "NaN":
        return math.nan
    return float(s.replace("Infinity", "inf"))


def flag_value(s):
    return java_int(s) == 1


def gtfs_time(s):
    while s.endswith(":"):
        s = s[:-1]
    parts = s.split(":")
    if len(parts) != 3:
        return None
    h, m, sec = (java_int(p) for p in parts)
    if h is None or m is None or sec is None:
        return None
    v = (h * 3600 + m * 60 + sec) & 0xFFFFFFFF
    if v == 0x80000000:
        return None
    return v - (1 << 32) if v >= 0x80000000 else v


def gtfs_date(s):
    if len(s) < 8 or not all("0" <= c <= "9" for c in s[:8]):
        return None
    v = int(s[:8])
    y, mo, d = v // 10000, v // 100 % 100, v % 100
    if y < 1 or not 1 <= mo <= 12 or d < 1:
        return None
    leap = (y % 4 == 0 and y % 100 != 0) or y % 400 == 0
    days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][mo - 1]
    if d > days:
        return None
    rest = s[8:]
    if rest in ("", "Z"):
        return v
    if rest[0] not in "+-" or len(rest) - 1 not in (2, 4, 6):
        return None
    digits = rest[1:]
    for k, top in zip(range(0, len(digits), 2), (18, 59, 59)):
        pair = digits[k:k + 2]
        if not pair.isdigit() or not pair.isascii() or int(pair) > top:
            return None
    return v


def key(text):
    return text.encode("utf-8", "surrogatepass")


# ---- the ellipsoid ------------------------------------------------------------

def vincenty(lat1, lon1, lat2, lon2):
    a, f = 6378137.0, 1 / 298.257223563
    b = a * (1 - f)
    L = math.radians(lon2 - lon1)
    U1 = math.atan((1 - f) * math.tan(math.radians(lat1)))
    U2 = math.atan((1 - f) * math.tan(math.radians(lat2)))
    sU1, cU1, sU2, cU2 = math.sin(U1), math.cos(U1), math.sin(U2), math.cos(U2)
    lam = L
    for _ in range(200):
        sl, cl = math.sin(lam), math.cos(lam)
        ss2 = (cU2 * sl) ** 2 + (cU1 * sU2 - sU1 * cU2 * cl) ** 2
        if ss2 == 0:
            return 0.0
        ss = math.sqrt(ss2)
        cs = sU1 * sU2 + cU1 * cU2 * cl
        sigma = math.atan2(ss, cs)
        sa = cU1 * cU2 * sl / ss
        ca2 = 1 - sa * sa
        c2sm = 0.0 if ca2 == 0 else cs - 2 * sU1 * sU2 / ca2
        C = f / 16 * ca2 * (4 + f * (4 - 3 * ca2))
        nxt = L + (1 - C) * f * sa * (sigma + C * ss * (c2sm + C * cs * (2 * c2sm * c2sm - 1)))
        if abs(nxt - lam) < 1e-13:
            u2 = ca2 * (a * a - b * b) / (b * b)
            A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)))
            B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)))
            ds = B * ss * (c2sm + B / 4 * (cs * (2 * c2sm * c2sm - 1) -
                                           B / 6 * c2sm * (4 * ss2 - 3) * (4 * c2sm * c2sm - 3)))
            return b * A * (sigma - ds)
        lam = nxt
    # Nearly antipodal: the haversine on a sphere of radius 6,367,450 m.
    p1, p2 = math.radians(lat1), math.radians(lat2)
    h = math.cos(p1) * math.cos(p2) * math.sin(math.radians(lon2 - lon1) / 2) ** 2 + \
        math.sin((p2 - p1) / 2) ** 2
    return 2 * 6367450 * math.asin(math.sqrt(h))


def trunc32(t):
    if math.isnan(t):
        return 0
    if t >= INT_MAX:
        return INT_MAX
    if t <= INT_MIN:
        return INT_MIN
    return int(t)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 0x80000000 else v


def complete_times(sts, coords, trip_id):
    """(arrivals, departures), None when an end has no time; raises Refused."""
    arr, dep, timed = [], [], []
    for st in sts:
        a, d = st["arr"], st["dep"]
        if a is None:
            a = d
        if d is None:
            d = a
        arr.append(a)
        dep.append(d)
        timed.append(a is not None)
    if not timed[0] or not timed[-1]:
        return None
    i = 1
    while i < len(sts):
        if timed[i]:
            i += 1
            continue
        a = i
        b = a
        while not timed[b]:
            b += 1
        for k in range(a, b + 1):
            for s in (k - 1, k):
                lat, lon = coords[s]
                if not (abs(lat) <= 90 and math.isfinite(lon)):
                    raise Refused("stop '%s' of trip '%s', next to a stop time without a time, "
                                  "has no valid coordinates%s" % (sts[s]["stop_id"], trip_id, ENDING))
        c, cum = 0.0, []
        for k in range(a, b + 1):
            c += vincenty(coords[k - 1][0], coords[k - 1][1], coords[k][0], coords[k][1])
            cum.append(c)
        total = cum[-1]
        span = float(wrap32(arr[b] - dep[a - 1]))
        for k in range(a, b):
            q = cum[k - a] / total if total != 0 else math.nan
            t = dep[a - 1] + q * span
            arr[k] = dep[k] = trunc32(t)
        i = b + 1
    return arr, dep


# ---- the build ----------------------------------------------------------------

def build(tables):
    stops = {}
    for r in records(tables, "stops"):
        if r.get("stop_id", ""):
            stops[r["stop_id"]] = (double_value(r.get("stop_lat", "")), double_value(r.get("stop_lon", "")))
    stop_list = sorted(stops, key=key)
    stop_index = {s: i for i, s in enumerate(stop_list)}

    calendars, exceptions = {}, {}
    for r in records(tables, "calendar"):
        calendars.setdefault(r.get("service_id", ""), True)
    for r in records(tables, "calendar_dates"):
        sid = r.get("service_id", "")
        exceptions.setdefault(sid, {})
        date = gtfs_date(r.get("date", ""))
        if date is not None:
            exceptions[sid].setdefault(date, int_value(r.get("exception_type", "")) == 1)
    services = set(calendars) | set(exceptions)

    routes = {}
    for r in records(tables, "routes"):
        if r.get("route_id", ""):
            routes[r["route_id"]] = r
    agencies = {}
    for r in records(tables, "agency"):
        agencies[r.get("agency_id", "") or "NONE"] = r.get("agency_name", "")

    trips = {}
    for r in records(tables, "trips"):
        if r.get("trip_id", ""):
            trips[r["trip_id"]] = r

    stop_times, flex = {}, set()
    for r in records(tables, "stop_times"):
        tid = r.get("trip_id", "")
        if not tid:
            continue
        if any(r.get(c, "") for c in FLEX):
            flex.add(tid)
        seq = int_value(r.get("stop_sequence", ""))
        stop_times.setdefault(tid, {})[seq] = {
            "stop_id": r.get("stop_id", ""), "arr": gtfs_time(r.get("arrival_time", "")),
            "dep": gtfs_time(r.get("departure_time", "")),
            "pickup": int_value(r.get("pickup_type", "")), "drop": int_value(r.get("drop_off_type", "")),
            "dist": double_value(r.get("shape_dist_traveled", ""))}

    frequencies = {}
    for r in records(tables, "frequencies"):
        start = gtfs_time(r.get("start_time", ""))
        end = gtfs_time(r.get("end_time", ""))
        frequencies.setdefault(r.get("trip_id", ""), []).append(
            (INT_MIN if start is None else start, INT_MIN if end is None else end))

    shapes = {}
    for r in records(tables, "shapes"):
        sid = r.get("shape_id", "")
        if sid:
            shapes.setdefault(sid, {})[int_value(r.get("shape_pt_sequence", ""))] = (
                double_value(r.get("shape_pt_lon", "")), double_value(r.get("shape_pt_lat", "")),
                double_value(r.get("shape_dist_traveled", "")))

    counts = [0] * 7
    route_made, shape_made = set(), {}
    patterns = {}  # key -> list of first departures of its trips
    pattern_order = []

    def new_pattern(pkey, trip_id, trip, sts, coords):
        for v in [st["pickup"] for st in sts] + [st["drop"] for st in sts]:
            if v < 0:
                raise Refused("trip '%s' has the pickup or drop-off type %d, which is not a GTFS code%s"
                              % (trip_id, v, ENDING))
        rid = trip["route_id"]
        if rid not in route_made:
            aid = routes[rid].get("agency_id", "")
            if not (aid and aid in agencies) and len(agencies) >= 2:
                raise Refused("route '%s' names none of the %d agencies of the feed%s"
                              % (rid, len(agencies), ENDING))
            route_made.add(rid)
        sid = trip.get("shape_id", "")
        has_shape = False
        if sid:
            if sid not in shape_made:
                pts = shapes.get(sid)
                if pts is not None and len(pts) == 1:
                    raise Refused("shape '%s' of trip '%s' has a single point%s" % (sid, trip_id, ENDING))
                shape_made[sid] = pts is not None
            has_shape = shape_made[sid]
        if has_shape:
            pts = [shapes[sid][q] for q in sorted(shapes[sid])]
            with_distances = all(not math.isnan(p[2]) for p in pts) and \
                all(not math.isnan(st["dist"]) for st in sts)
            if not with_distances:
                drawable = not math.isnan(pts[0][1]) and any(
                    not any(math.isnan(v) for v in (p[0], p[1], n[0], n[1])) for p, n in zip(pts, pts[1:])) \
                    and all(not math.isnan(lat) and not math.isnan(lon) for lat, lon in coords)
                if not drawable:
                    raise Refused("trip '%s' has a stop or a shape without coordinates%s" % (trip_id, ENDING))
        patterns[pkey] = []
        pattern_order.append(pkey)

    for trip_id in sorted(trips, key=key):
        trip = trips[trip_id]
        if trip_id in flex:
            continue
        if not trip.get("route_id", ""):
            raise Refused("trip '%s' has no route_id%s" % (trip_id, ENDING))
        by_seq = stop_times.get(trip_id)
        if not by_seq:
            counts[0] += 1
            continue
        sts = [by_seq[q] for q in sorted(by_seq)]
        if any(st["stop_id"] not in stop_index for st in sts):
            counts[1] += 1
            continue
        if trip["route_id"] not in routes:
            counts[2] += 1
            continue
        coords = [stops[st["stop_id"]] for st in sts]
        times = complete_times(sts, coords, trip_id)
        if times is None:
            counts[4] += 1
            continue
        arr, dep = times
        prev, ordered = INT_MIN, True
        for a, d in zip(arr, dep):
            if a < prev or d < a:
                ordered = False
            prev = d
        if not ordered:
            counts[5] += 1
            continue
        pkey = (trip["route_id"], tuple(stop_index[st["stop_id"]] for st in sts),
                tuple(st["pickup"] for st in sts), tuple(st["drop"] for st in sts))
        if pkey not in patterns:
            new_pattern(pkey, trip_id, trip, sts, coords)
        if not trip.get("service_id", ""):
            raise Refused("trip '%s' has no service_id%s" % (trip_id, ENDING))
        if trip["service_id"] not in services:
            counts[3] += 1
            continue
        rows = frequencies.get(trip_id)
        if rows:
            readable = [s for s, _ in rows if s != INT_MIN]
            if readable:
                lo, hi = min(readable), max(readable)
                if hi - lo >= 2 ** 31 or (len(readable) < len(rows) and lo <= 0 <= hi):
                    raise Refused("the frequency entries of trip '%s' have start times that cannot be put in "
                                  "order (2^31 seconds or more apart, or unreadable ones mixed with others); "
                                  "correct their start_time in frequencies.txt" % trip_id)
            seen, kept = set(), 0
            for s, e in rows:
                k = s if s != INT_MIN else ("low" if readable and max(readable) < 0 else "high")
                if k in seen:
                    continue
                seen.add(k)
                if e >= s:
                    kept += 1
            if kept == 0:
                counts[6] += 1
                continue
            first = dep[0] - arr[0]  # the first departure after the first arrival
        else:
            first = dep[0]
        patterns[pkey].append(first)

    for pkey in pattern_order:
        deps = patterns[pkey]
        if len(deps) >= 2 and max(deps) - min(deps) >= 2 ** 31:
            raise Refused("the trips of route '%s' leave at times so far apart (2^31 seconds or more) "
                          "that they cannot be sorted; correct their stop times" % pkey[0])
    n_trips = sum(len(v) for v in patterns.values())
    return [len(stop_list), len(services), len(route_made), sum(shape_made.values()),
            len(pattern_order), n_trips] + counts


def main():
    root = sys.argv[1]
    for rel, kind in shared_feeds(root):
        path = os.path.join(root, rel)
        try:
            tables = zip_tables(path, TABLES) if kind == "zip" else folder_tables(path, TABLES)
        except zipfile.BadZipFile:
            continue
        try:
            out = build(tables)
            print("%s\tok\t%s" % (rel, " ".join(str(v) for v in out)))
        except Refused as e:
            print("%s\trefused\t%s" % (rel, e))


if __name__ == "__main__":
    main()
