#!/bin/sh
# The trip options' departure label search (bench_trip_options, Google
# Benchmark, medians) on atlanta and cobb-county, without and with fares;
# then single cases in their own processes for the peak RSS: the area and
# its tables alone, and 100 pairs of ten departures on one OptionSearch,
# whose difference is what one worker's search state adds.
#
# Usage: bench/core/trip_options.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-5}
export VELKORA_TEST_DATA="$data"
echo "== medians of $reps repetitions (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_trip_options" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 |
  grep -E 'median'
echo "== peak RSS, one case per process (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for case in 'Load/0' 'Departures/0/0' 'Departures/0/1' 'Load/1' 'Departures/1/0' 'Departures/1/1'; do
  rss=$(/usr/bin/time -f %M "$build/bench_trip_options" --benchmark_filter="BM_$case(/|\$)" \
    --benchmark_min_time=0 2>&1 >/dev/null | tail -1)
  echo "$case: $rss KiB"
done
