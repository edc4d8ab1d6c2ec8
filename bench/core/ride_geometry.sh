#!/bin/sh
# Ride geometry side by side with JTS 1.19 in one run: bench_ride_geometry
# (cut_shape_at_stops on a 100-stop pattern over a 5,000-point shape, with
# and without stored stop positions; direct_street_trip on central Portland)
# and core/JtsShapeCutBench.java (the same locating and cutting with
# LocationIndexedLine). Medians of REPS repetitions.
#
# Usage: bench/core/ride_geometry.sh BUILD_DIR
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   VELKORA_TEST_DATA: the shared data directory (for the Portland cases)
set -eu
build=$1
reps=${REPS:-5}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "== velkora (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_ride_geometry" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  2>&1 | grep -E '_median'
echo "== JTS 1.19 on $(java -version 2>&1 | head -1) (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
javac -d "$tmp" -cp /usr/share/java/jts-core.jar "$here/JtsShapeCutBench.java"
java -cp "/usr/share/java/jts-core.jar:$tmp" JtsShapeCutBench
