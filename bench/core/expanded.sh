#!/bin/sh
# Expanded and arrival matrices of 100 origins x 5,000 destinations on 1 and
# 8 threads beside the times-only reduction of the same origins
# (bench_expanded, Google Benchmark, medians), then each case in its own
# process under /usr/bin/time for the peak RSS, against BM_Load (the network
# alone).
#
# Usage: bench/core/expanded.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-3}
export VELKORA_TEST_DATA="$data"
echo "== medians of $reps repetitions (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_expanded" --benchmark_filter='BM_(Expanded|Arrival|Reduction)' \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 | grep -E 'median'
echo "== peak RSS, one case per process (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for case in Load/0 Expanded/0/1 Expanded/0/8 Arrival/0/8 Reduction/0/8 \
            Load/1 Expanded/1/1 Expanded/1/8 Arrival/1/8 Reduction/1/8; do
  rss=$(/usr/bin/time -f %M "$build/bench_expanded" --benchmark_filter="BM_$case(/|\$)" \
    --benchmark_min_time=0 2>&1 >/dev/null | tail -1)
  echo "$case: $rss KiB"
done
