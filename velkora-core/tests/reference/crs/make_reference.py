#!/usr/bin/env python3
"""Reference transforms of WGS 84 points into the raster systems, from PROJ's cs2cs.

Writes cs2cs.txt, read by src/elevation/crs_test.cpp: one line per point,
"<epsg> <lon> <lat> <x> <y>" (inputs as round-trip decimals, outputs as cs2cs
prints them with 12 decimals).

WGS 84 systems (4326, the UTM zones, 3857) use PROJ's own EPSG definitions.
The other datums use an explicit pipeline with the catalogue's own ellipsoid
and geocentric shift, because PROJ's default transformations between these
datums and WGS 84 differ from the catalogue's by metres.

Usage: python3 make_reference.py  (needs cs2cs, Debian proj-bin)
"""
import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
POINTS_PER_SYSTEM = 200

SIRGAS = "+a=6378137 +b=6356752.314140356 +towgs84=0,0,0"
# towgs84 goes from the datum to WGS 84: the negated shift of the catalogue.
SAD69 = "+a=6378160 +b=6356774.719195305 +towgs84=-59,-11,-52"
CORREGO = "+a=6378388 +b=6356911.9461279465 +towgs84=-206.05000000000004,168.28,-3.8200000000000003"


def utm_zone_lon0(zone):
    return zone * 6 - 183


def systems():
    """(epsg, target definition or None for PROJ's EPSG entry, lon range, lat range)."""
    out = [(4326, None, (-180, 180), (-89, 89)), (3857, None, (-180, 180), (-85, 85))]
    for code in (32601, 32610, 32618, 32631, 32633, 32660):
        z = code - 32600
        out.append((code, None, (utm_zone_lon0(z) - 3.5, utm_zone_lon0(z) + 3.5), (0, 84)))
    for code in (32701, 32719, 32723, 32733, 32760):
        z = code - 32700
        out.append((code, None, (utm_zone_lon0(z) - 3.5, utm_zone_lon0(z) + 3.5), (-80, 0)))
    geo = ((-82, -34), (-56, 13))
    out.append((4674, "+proj=longlat " + SIRGAS, *geo))
    out.append((4618, "+proj=longlat " + SAD69, *geo))
    out.append((4225, "+proj=longlat " + CORREGO, *geo))

    def tm(code, zone, south, datum):
        lon0 = utm_zone_lon0(zone)
        lat = (-56, 0) if south else (0, 30)
        d = f"+proj=utm +zone={zone}{' +south' if south else ''} {datum}"
        out.append((code, d, (lon0 - 3, lon0 + 3), lat))

    for code in (31965, 31970, 31976):
        tm(code, code - 31965 + 11, False, SIRGAS)
    for code in (31977, 31983, 31985):
        tm(code, code - 31977 + 17, True, SIRGAS)
    tm(6210, 23, False, SIRGAS)
    tm(6211, 24, False, SIRGAS)
    tm(5396, 26, True, SIRGAS)
    out.append((5880, "+proj=poly +lat_0=0 +lon_0=-54 +x_0=5000000 +y_0=10000000 " + SIRGAS,
                (-74, -34), (-34, 6)))
    for code in (29168, 29172):
        tm(code, code - 29168 + 18, False, SAD69)
    for code in (29187, 29193, 29195):
        tm(code, code - 29187 + 17, True, SAD69)
    for code in (22521, 22523, 22525):
        tm(code, code - 22521 + 21, True, CORREGO)
    return out


def run(epsg, target, points):
    if target is None:
        # PROJ's EPSG entries: EPSG:4326 takes latitude first.
        cmd = ["cs2cs", "-d", "12", "EPSG:4326", f"EPSG:{epsg}"]
        text = "".join(f"{lat!r} {lon!r}\n" for lon, lat in points)
    else:
        cmd = ["cs2cs", "-d", "12", "+proj=longlat", "+datum=WGS84", "+type=crs", "+to"] + \
            target.split() + ["+type=crs"]
        text = "".join(f"{lon!r} {lat!r}\n" for lon, lat in points)
    res = subprocess.run(cmd, input=text, capture_output=True, text=True, check=True)
    rows = []
    for line in res.stdout.splitlines():
        f = line.split()
        if epsg == 4326:
            rows.append((f[1], f[0]))  # lat lon back to lon lat
        else:
            rows.append((f[0], f[1]))
    assert len(rows) == len(points), (epsg, res.stderr)
    return rows


def main():
    rng = random.Random(20240611)
    lines = ["# WGS 84 points and their coordinates from PROJ "
             + subprocess.run(["cs2cs"], capture_output=True, text=True).stderr.splitlines()[0].strip()
             + "; made by make_reference.py"]
    for epsg, target, lon_r, lat_r in systems():
        pts = [(rng.uniform(*lon_r), rng.uniform(*lat_r)) for _ in range(POINTS_PER_SYSTEM)]
        # Points on the central meridian and on the equator, where the series are exact.
        if target is None and epsg not in (4326, 3857):
            pts.append(((lon_r[0] + lon_r[1]) / 2, (lat_r[0] + lat_r[1]) / 2))
        for (lon, lat), (x, y) in zip(pts, run(epsg, target, pts)):
            lines.append(f"{epsg} {lon!r} {lat!r} {x} {y}")
    with open(os.path.join(HERE, "cs2cs.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
