#!/bin/sh
# Detailed itineraries per pair on cobb-county and atlanta at 1, 2, 4 and 8
# threads. Atlanta's feed runs its trips by frequency, which detailed
# itineraries refuse: expand_frequencies.py turns them into stop times in a
# temporary directory beside the atlanta street extract first.
#
# Usage: bench/core/detailed_itineraries.sh BUILD_DIR
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   VELKORA_TEST_DATA: the shared data directory
set -eu
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
atl="$VELKORA_TEST_DATA/atlanta"
mkdir "$tmp/atlanta"
ln -s "$atl/central-atlanta-filtered.osm.pbf" "$tmp/atlanta/"
python3 "$here/expand_frequencies.py" "$atl/atlanta-blue-green-line.gtfs.zip" "$tmp/atlanta/scheduled.gtfs.zip"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
VELKORA_ATLANTA_SCHEDULED="$tmp/atlanta" /usr/bin/time -v "$build/bench_detailed_itineraries" "$@" 2>&1 |
  grep -E 'BM_|Maximum resident'
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg)"
