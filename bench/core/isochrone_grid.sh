#!/bin/sh
# Grid links and street surfaces on the shared portland streets
# (bench_isochrone_grid): the zoom-12 walking grid linked cold on 1 and 8
# threads and then taken from the cache, and a walking surface of 20 origins
# at zoom 11 on 1 and 8 threads. Medians of REPS runs; the peak RSS of a
# process that links the grid once, beside one that only builds the network,
# against 40 bytes per cell.
#
# Usage: VELKORA_TEST_DATA=../shared/data bench/core/isochrone_grid.sh BUILD_DIR
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
set -eu
build=$1
reps=${REPS:-5}
echo "== bench_isochrone_grid (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_isochrone_grid" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  2>&1 | grep -E '_median'
base=$(/usr/bin/time -f %M "$build/bench_isochrone_grid" --benchmark_filter='BM_LoadOnly' 2>&1 >/dev/null | tail -1)
cold=$(/usr/bin/time -f %M "$build/bench_isochrone_grid" --benchmark_filter='BM_GridLinksCold/1/' \
       --benchmark_min_time=0.01 2>&1 >/dev/null | tail -1)
echo "peak RSS: network only $base KiB, with the zoom-12 links $cold KiB, difference $((cold - base)) KiB"
