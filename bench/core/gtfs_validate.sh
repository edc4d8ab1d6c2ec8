#!/bin/sh
# Validating GTFS feeds (bench_gtfs_validate, Google Benchmark): the report of
# cobb-county's two feeds, of BART and of lincoln-county's Flex feed, beside load_feed of the same feeds and
# both jobs at once on two threads, in one run; then each case alone in its
# own process for its peak RSS.
#
# Usage: bench/core/gtfs_validate.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-15}
export VELKORA_TEST_DATA="$data"

echo "== medians of $reps repetitions"
"$build/bench_gtfs_validate" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  2>&1 | grep -E 'median'

echo "== peak RSS of a process running one case (one repetition)"
for case in ValidateCobbCounty LoadCobbCounty ValidateAndLoadCobbCounty ValidateBart LoadBart ValidateAndLoadBart \
            ValidateLincoln LoadLincoln ValidateAndLoadLincoln; do
  rss=$(/usr/bin/time -f %M "$build/bench_gtfs_validate" --benchmark_filter="^BM_$case(/real_time)?\$" \
          --benchmark_min_time=0.01 2>&1 >/dev/null | tail -1)
  echo "$case: $rss KiB"
done
