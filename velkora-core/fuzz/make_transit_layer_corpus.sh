#!/usr/bin/env bash
# Seeds for transit_layer_fuzz in velkora-core/fuzz/corpus/transit_layer
# (git-ignored): the tables of every transitfeed folder and of the small
# shared archives in the target's form (a first byte 0, then the loader's
# ten tables in its order, joined by 0x1E bytes).
#   make_transit_layer_corpus.sh [SHARED_DATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${1:-$here/../../../shared/data}
out=$here/corpus/transit_layer
mkdir -p "$out"
python3 - "$data" "$out" <<'PY'
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
tables = ["agency.txt", "feed_info.txt", "stops.txt", "routes.txt", "trips.txt", "stop_times.txt",
          "calendar.txt", "calendar_dates.txt", "frequencies.txt", "shapes.txt"]
def write(name, read):
    with open(os.path.join(out, name), "wb") as o:
        o.write(b"\x00" + b"\x1e".join(read(t) for t in tables))
tf = os.path.join(root, "gtfs-invalid", "transitfeed")
for d in sorted(os.listdir(tf)):
    p = os.path.join(tf, d)
    if os.path.isdir(p):
        write("tables-" + d, lambda t: open(os.path.join(p, t), "rb").read()
              if os.path.exists(os.path.join(p, t)) else b"")
for d, _, files in sorted(os.walk(root)):
    for f in sorted(files):
        path = os.path.join(d, f)
        if f.endswith(".zip") and os.path.getsize(path) < 100_000:
            try:
                z = zipfile.ZipFile(path)
            except zipfile.BadZipFile:
                continue
            names = set(z.namelist())
            write("zip-" + f, lambda t: z.read(t) if t in names else b"")
PY
echo "$(ls "$out" | wc -l) seeds in $out"
