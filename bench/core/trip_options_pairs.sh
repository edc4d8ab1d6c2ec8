#!/bin/sh
# Trip options per pair (bench_trip_options_pairs, Google Benchmark, medians
# of REPS repetitions) on atlanta and cobb-county, without and with a fare
# structure, the whole request on 1, 2, 4 and 8 threads with the speed-up
# against 1 thread.
#
# Usage: bench/core/trip_options_pairs.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-3}
export VELKORA_TEST_DATA="$data"
echo "== medians of $reps repetitions (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bench_trip_options_pairs" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 |
  grep -E 'median' | tee /tmp/trip_options_pairs.$$
echo "== speed-up of the whole request against 1 thread"
awk '/BM_TripOptions/ {
  split($1, k, "/"); key = k[2] "/" k[3]; th = k[4]; sub(/_median/, "", th);
  for (i = 1; i <= NF; ++i) if ($i ~ /^ms_per_pair=/) { v = $i; sub(/ms_per_pair=/, "", v); }
  # the counter prints as a time: "s" stands for ms here, "ms" for us
  if (v ~ /ns$/) v = v / 1e9; else if (v ~ /us$/) v = v / 1e6; else if (v ~ /ms$/) v = v / 1e3; else v = v * 1
  if (th == 1) one[key] = v; t[key "/" th] = v; order[++n] = key "/" th
} END { for (i = 1; i <= n; ++i) { split(order[i], p, "/"); key = p[1] "/" p[2];
  printf "%s: %.2f ms per pair, speed-up %.2f\n", order[i], t[order[i]], one[key] / t[order[i]] } }' /tmp/trip_options_pairs.$$
rm -f /tmp/trip_options_pairs.$$
