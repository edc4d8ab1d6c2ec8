#!/usr/bin/env python3
"""GDAL's view of the test rasters, for src/elevation/raster_gdal_test.cpp.

1. Writes the small fixtures under tests/fixtures/rasters/ with gdal_translate
   from one synthetic grid: the storage layouts and reference systems that the
   shared data does not have (PackBits, 8, 32 and 64-bit samples, BigTIFF
   little-endian, PixelIsPoint, the SIRGAS, SAD69 and Corrego Alegre systems).
2. Writes gdal.txt.gz: for every raster (the shared ones under $VELKORA_TEST_DATA,
   default the shared/data directory beside the repository, and the fixtures) its description from
   `gdalinfo -json` and sample values at random points inside it from
   `gdallocationinfo -valonly`, and for the fixtures every pixel (AAIGrid with
   17 significant digits).

Points are drawn inside random pixels, at least 2% of a pixel from their
edges, then turned into WGS 84 with cs2cs. For WGS 84 and SIRGAS 2000 rasters
GDAL samples the WGS 84 point itself (-wgs84); for SAD69 and Corrego Alegre,
whose PROJ transformations differ from the catalogue's by metres, it samples
the point's position in the raster's own system (-geoloc), found with the
catalogue's parameters.

Usage: python3 make_reference.py  (needs gdal-bin and proj-bin)
"""
import gzip
import json
import math
import os
import random
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "fixtures", "rasters"))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
SHARED = os.environ.get("VELKORA_TEST_DATA") or next(
    (p for p in (os.path.join(REPO, "..", "shared", "data"), os.path.join(REPO, "..", "..", "shared", "data"))
     if os.path.isdir(p)), "")

SHARED_RASTERS = [
    "dem-variants/portland-ned-32610-30m-deflate-bigtiff-bigendian.tif",
    "dem-variants/portland-ned-3857-30m-int16-lzw-pred2.tif",
    "dem-variants/ramp-31983-none.tif",
    "andorra/andorra-srtm3-4326-deflate-pred2-tiled.tif",
    "portland/portland-ned-4326-deflate-pred3-tiled.tif",
]
POINTS_SHARED = 1000
POINTS_FIXTURE = 100

# Explicit pipelines with the catalogue's own datum parameters (towgs84 is
# the negated shift of the catalogue), for the datums whose PROJ defaults differ.
SAD69 = "+a=6378160 +b=6356774.719195305 +towgs84=-59,-11,-52"
CORREGO = "+a=6378388 +b=6356911.9461279465 +towgs84=-206.05000000000004,168.28,-3.8200000000000003"
PIPELINES = {
    4618: "+proj=longlat " + SAD69,
    29193: "+proj=utm +zone=23 +south " + SAD69,
    4225: "+proj=longlat " + CORREGO,
    22523: "+proj=utm +zone=23 +south " + CORREGO,
}

W, H = 60, 40
# (file name, EPSG, upper-left x, y, pixel size, gdal_translate options)
FIXTURE_SPECS = [
    ("packbits-int16-strips.tif", 4326, -46.7, -23.5, 0.001,
     "-ot Int16 -co COMPRESS=PACKBITS -co BLOCKYSIZE=7"),
    ("packbits-uint8-tiled-bigendian.tif", 4326, -46.7, -23.5, 0.001,
     "-ot Byte -co COMPRESS=PACKBITS -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co ENDIANNESS=BIG"),
    ("lzw-uint16-pred2-tiled.tif", 4326, -46.7, -23.5, 0.001,
     "-ot UInt16 -co COMPRESS=LZW -co PREDICTOR=2 -co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=16"),
    ("lzw-int32-pred2-bigtiff-bigendian.tif", 32723, 330000, 7395000, 30,
     "-ot Int32 -co COMPRESS=LZW -co PREDICTOR=2 -co BIGTIFF=YES -co ENDIANNESS=BIG"),
    ("lzw-float32-pred2.tif", 3857, -5198000, -2692000, 30, "-ot Float32 -co COMPRESS=LZW -co PREDICTOR=2"),
    ("deflate-float64-pred3-bigendian.tif", 4674, -46.7, -23.5, 0.001,
     "-ot Float64 -co COMPRESS=DEFLATE -co PREDICTOR=3 -co ENDIANNESS=BIG -co BLOCKYSIZE=7"),
    ("deflate-uint32-pred2-tiled-bigtiff.tif", 31983, 330000, 7395000, 30,
     "-ot UInt32 -co COMPRESS=DEFLATE -co PREDICTOR=2 -co TILED=YES -co BIGTIFF=YES"),
    ("deflate-float32-pred3-tiled-nan.tif", 5880, 5300000, 7400000, 100,
     "-ot Float32 -co COMPRESS=DEFLATE -co PREDICTOR=3 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=32 -a_nodata nan"),
    ("none-float32-point.tif", 29193, 330000, 7395000, 100, "-ot Float32 -co COMPRESS=NONE -mo AREA_OR_POINT=Point"),
    ("none-int16-sad69.tif", 4618, -46.7, -23.5, 0.001, "-ot Int16 -co COMPRESS=NONE"),
    ("deflate-float32-corrego.tif", 22523, 330000, 7395000, 100, "-ot Float32 -co COMPRESS=DEFLATE"),
    ("lzw-int16-corrego-geographic.tif", 4225, -46.7, -23.5, 0.001, "-ot Int16 -co COMPRESS=LZW"),
]


def run(cmd, stdin=None):
    return subprocess.run(cmd, input=stdin, capture_output=True, text=True, check=True).stdout


def make_fixtures(tmp):
    asc = os.path.join(tmp, "grid.asc")
    with open(asc, "w") as f:
        f.write(f"ncols {W}\nnrows {H}\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n")
        for r in range(H):
            row = []
            for c in range(W):
                v = 120 + 60 * math.sin(c / 6.0) * math.cos(r / 4.5) + r * 0.37 - c * 0.21
                row.append("-9999" if (r * 7 + c * 3) % 97 == 0 else f"{v:.6f}")
            f.write(" ".join(row) + "\n")
    os.makedirs(FIXTURES, exist_ok=True)
    for name, epsg, x0, y0, px, opts in FIXTURE_SPECS:
        out = os.path.join(FIXTURES, name)
        if os.path.exists(out):
            os.remove(out)
        ullr = [str(x0), str(y0), str(x0 + W * px), str(y0 - H * px)]
        run(["gdal_translate", "-q", "-a_srs", f"EPSG:{epsg}", "-a_ullr", *ullr, *opts.split(), asc, out])


def epsg_of(info):
    wkt = info["coordinateSystem"]["wkt"]
    return int(wkt.rsplit('ID["EPSG",', 1)[1].split("]")[0])


def describe(path):
    info = json.loads(run(["gdalinfo", "-json", path]))
    band = info["bands"][0]
    struct = info.get("metadata", {}).get("", {}), info.get("metadata", {}).get("IMAGE_STRUCTURE", {})
    nodata = band.get("noDataValue", "none")
    lines = [
        f"size {info['size'][0]} {info['size'][1]}",
        f"block {band['block'][0]} {band['block'][1]}",
        f"type {band['type']}",
        f"compression {struct[1].get('COMPRESSION', 'NONE')}",
        f"predictor {struct[1].get('PREDICTOR', '1')}",
        "geotransform " + " ".join(repr(float(v)) for v in info["geoTransform"]),
        f"nodata {nodata}",
        f"epsg {epsg_of(info)}",
    ]
    return info, lines


def random_points(info, n, rng):
    """(x, y) in the raster's system, inside random pixels, away from their edges."""
    gt = info["geoTransform"]
    w, h = info["size"]
    pts = []
    for _ in range(n):
        col = rng.randrange(w) + rng.uniform(0.02, 0.98)
        row = rng.randrange(h) + rng.uniform(0.02, 0.98)
        pts.append((gt[0] + col * gt[1], gt[3] + row * gt[5]))
    return pts


def to_wgs84(epsg, pts):
    if epsg == 4326:
        return pts
    text = "".join(f"{x!r} {y!r}\n" for x, y in pts)
    if epsg in PIPELINES:
        out = run(["cs2cs", "-d", "12", *PIPELINES[epsg].split(), "+type=crs", "+to", "+proj=longlat",
                   "+datum=WGS84", "+type=crs"], text)
        return [(float(l.split()[0]), float(l.split()[1])) for l in out.splitlines()]
    geographic = epsg in (4674,)
    src = text if not geographic else "".join(f"{y!r} {x!r}\n" for x, y in pts)  # EPSG:4674 is lat, lon
    out = run(["cs2cs", "-d", "12", f"EPSG:{epsg}", "EPSG:4326"], src)
    return [(float(l.split()[1]), float(l.split()[0])) for l in out.splitlines()]  # lat lon -> lon lat


def sample(path, epsg, pts, lonlat):
    if epsg in PIPELINES:
        out = run(["gdallocationinfo", "-valonly", "-geoloc", path], "".join(f"{x!r} {y!r}\n" for x, y in pts))
    else:
        out = run(["gdallocationinfo", "-valonly", "-wgs84", path],
                  "".join(f"{lon!r} {lat!r}\n" for lon, lat in lonlat))
    vals = out.split("\n")[: len(pts)]
    assert len(vals) == len(pts) and all(vals), path
    return vals


def pixels(path, tmp):
    asc = os.path.join(tmp, "dump.asc")
    run(["gdal_translate", "-q", "-of", "AAIGrid", "-co", "SIGNIFICANT_DIGITS=17", path, asc])
    rows = open(asc).read().splitlines()
    header = sum(1 for l in rows if l.split()[0].lower() in ("ncols", "nrows", "xllcorner", "yllcorner",
                                                              "cellsize", "nodata_value", "dx", "dy"))
    return [" ".join(l.split()) for l in rows[header:]]


def main():
    rng = random.Random(271828)
    with tempfile.TemporaryDirectory() as tmp:
        make_fixtures(tmp)
        out = ["# GDAL's description and samples of the test rasters; made by make_reference.py with "
               + run(["gdalinfo", "--version"]).strip()]
        rasters = [("shared", r, os.path.join(SHARED, r), POINTS_SHARED) for r in SHARED_RASTERS]
        rasters += [("fixture", n, os.path.join(FIXTURES, n), POINTS_FIXTURE) for n, *_ in FIXTURE_SPECS]
        for where, rel, path, n in rasters:
            info, lines = describe(path)
            out.append(f"raster {where} {rel}")
            out += lines
            epsg = epsg_of(info)
            pts = random_points(info, n, rng)
            lonlat = to_wgs84(epsg, pts)
            for (lon, lat), v in zip(lonlat, sample(path, epsg, pts, lonlat)):
                out.append(f"point {lon!r} {lat!r} {v}")
            if where == "fixture":
                for row in pixels(path, tmp):
                    out.append("row " + row)
        out.append("end")
    with gzip.GzipFile(os.path.join(HERE, "gdal.txt.gz"), "wb", mtime=0) as f:
        f.write(("\n".join(out) + "\n").encode())


if __name__ == "__main__":
    main()
