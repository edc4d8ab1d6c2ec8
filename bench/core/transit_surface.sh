#!/bin/sh
# The transit travel-time surface of 10 origins on beatty at zoom 11 (about
# 0.85 million cells, a 60-minute window) on 1 and 8 threads, each in a
# process of its own for its peak RSS; then the isochrone polygons of the
# first origin's block beside R isoband on the same minutes and cutoffs
# (bench/core/isochrone.sh with bench_transit_surface).
#
# Usage: bench/core/transit_surface.sh BUILD_DIR
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
set -eu
build=$1
echo "== velkora transit_travel_time_surface, beatty zoom 11 (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for t in 1 8; do
  /usr/bin/time -f "peak RSS %M KiB" "$build/bench_transit_surface" --benchmark_filter="BM_transit_surface/$t/" 2>&1 |
    grep -E "BM_transit_surface|peak RSS"
done
sh "$(dirname "$0")/isochrone.sh" "$build" bench_transit_surface
