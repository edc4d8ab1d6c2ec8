#!/bin/sh
# Range RAPTOR beside independent one-minute searches, and 1000 origins on 1
# and 8 threads, in one run (bench_range_raptor, Google Benchmark, medians);
# then single cases in their own processes for the peak RSS: the area alone
# (layer, timetable, transfers), one origin's range search, and 1000 origins
# on 8 threads, whose differences are what the searches add.
#
# Usage: bench/core/range_raptor.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-5}
export VELKORA_TEST_DATA="$data"
echo "== medians of $reps repetitions (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_range_raptor" --benchmark_filter='BM_(Range|Single|Origins)' \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 | grep -E 'median'
echo "== peak RSS, one case per process (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for case in 'Load/0' 'Range/0/120/8/5' 'Origins/0/8' 'Load/1' 'Range/1/120/8/1' 'Origins/1/8'; do
  rss=$(/usr/bin/time -f %M "$build/bench_range_raptor" --benchmark_filter="BM_$case(/|\$)" \
    --benchmark_min_time=0 2>&1 >/dev/null | tail -1)
  echo "$case: $rss KiB"
done
