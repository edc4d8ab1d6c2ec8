#!/usr/bin/env bash
# Runs bench_flex and, on the same bytes, Python's json module (C scanner) as
# the reference parser; prints both, then peak RSS of one full read.
#   bench/core/flex.sh BUILD_DIR [SHARED_DATA_DIR]
set -euo pipefail
build=${1:?build dir configured with -DVELKORA_CORE_BUILD_BENCH=ON}
data=${2:-$(dirname "$0")/../../../shared/data}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
unzip -p "$data/gtfs-misc/lincoln-county-flex.gtfs.zip" locations.geojson >"$tmp/locations.geojson"
echo "== bench_flex ($(wc -c <"$tmp/locations.geojson") bytes)"
"$build/bench_flex" "$tmp/locations.geojson" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "== Python json.loads of the same bytes (median of 5 x 20 runs)"
python3 - "$tmp/locations.geojson" <<'PY'
import json, sys, timeit, statistics
b = open(sys.argv[1], 'rb').read()
t = [x / 20 for x in timeit.repeat(lambda: json.loads(b), number=20, repeat=5)]
print(f"json.loads: {statistics.median(t) * 1e3:.2f} ms, {len(b) / statistics.median(t) / 1e6:.0f} MB/s")
PY
echo "== peak RSS of one read (bench_flex, one iteration)"
/usr/bin/time -f "%M KiB" "$build/bench_flex" "$tmp/locations.geojson" \
  --benchmark_filter=BM_read_locations_geojson --benchmark_min_time=0 2>&1 | tail -1
