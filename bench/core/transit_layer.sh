#!/bin/sh
# Transit layer build of BART and of cobb-county's two feeds, beside the load
# of the same feeds, in one run (bench_transit_layer, Google Benchmark); then
# each case alone in its own process for the peak RSS: the load alone, and the
# load followed by one layer build, whose difference is what the layer adds.
#
# Usage: bench/core/transit_layer.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-10}
export VELKORA_TEST_DATA="$data"
echo "== medians of $reps repetitions (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_transit_layer" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  2>&1 | grep -E 'median'
echo "== peak RSS, one case per process (one iteration)"
for case in LoadBart BuildLayerBart LoadCobbCounty BuildLayerCobbCounty; do
  rss=$(/usr/bin/time -f %M "$build/bench_transit_layer" --benchmark_filter="BM_$case\$" \
    --benchmark_min_time=0 2>&1 >/dev/null | tail -1)
  echo "$case: $rss KiB"
done
