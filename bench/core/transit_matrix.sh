#!/bin/sh
# Transit travel-time matrices and accessibility on 1 and 8 threads, and
# street accessibility beside the street matrix of the same pairs, one
# benchmark per process so that each peak RSS is its own (bench_transit_matrix,
# Google Benchmark, one iteration each).
#
# Usage: bench/core/transit_matrix.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
export VELKORA_TEST_DATA="$data"
for case in transit_matrix_atlanta transit_matrix_cobb transit_accessibility_atlanta \
            portland_walk_matrix portland_walk_accessibility portland_car_matrix portland_car_accessibility; do
  for threads in 1 8; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    line=$(/usr/bin/time -f 'maxrss_kib=%M' "$build/bench_transit_matrix" \
      --benchmark_filter="BM_$case/$threads/" 2>&1 | grep -E "^BM_|maxrss" | tr '\n' ' ')
    echo "load $load: $line"
  done
done
