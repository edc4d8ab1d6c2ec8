#!/usr/bin/env bash
# Seeds for validate_fuzz in velkora-core/fuzz/corpus/validate (git-ignored):
# the small shared GTFS archives as they are, and the tables of every
# transitfeed folder in the target's "tables" form (a first byte 0, then the
# tables in the report's order, each followed by a 0x1E byte).
#   make_validate_corpus.sh [SHARED_DATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${1:-$here/../../../shared/data}
out=$here/corpus/validate
mkdir -p "$out"
n=0
for f in $(find "$data" -name '*.zip' -size -400k | sort); do
  n=$((n + 1))
  cp "$f" "$out/zip-$n.zip"
done
python3 - "$data/gtfs-invalid/transitfeed" "$out" <<'PY'
import os, sys
root, out = sys.argv[1], sys.argv[2]
tables = ["feed_info.txt", "agency.txt", "calendar.txt", "calendar_dates.txt", "fare_attributes.txt",
          "fare_rules.txt", "routes.txt", "shapes.txt", "stops.txt", "transfers.txt", "trips.txt",
          "frequencies.txt", "locations.geojson", "location_groups.txt", "location_group_stops.txt",
          "stop_times.txt"]
for d in sorted(os.listdir(root)):
    p = os.path.join(root, d)
    if not os.path.isdir(p):
        continue
    parts = []
    for t in tables:
        f = os.path.join(p, t)
        parts.append(open(f, "rb").read() if os.path.exists(f) else b"")
    with open(os.path.join(out, "tables-" + d), "wb") as o:
        o.write(b"\x00" + b"\x1e".join(parts))
PY
echo "$(ls "$out" | wc -l) seeds in $out"
