#!/usr/bin/env bash
# The car matrix of central Portland (1000 x 1000 random points, 120 min,
# plain searches with the file's 443 turn restrictions:
# BM_portland_car_1000x1000 of bench_street_matrix) from two builds, run
# alternately in one session: the commit before a change (OLD) and after it
# (NEW), on 1 thread and on 8 (the process limited to CPUs 0-7 with taskset,
# so that both builds' "all processors" means 8 threads).
#
#   bench/core/street_car.sh OLD_BENCH_BUILD NEW_BENCH_BUILD [SHARED_DATA_DIR] [RUNS]
#
# Both directories hold bench_street_matrix (-DVELKORA_CORE_BUILD_BENCH=ON).
# Prints the median and the smallest of RUNS runs (default 5) per build and
# thread count, and the ratio of the medians.
set -euo pipefail
old=$(realpath "$1")/bench_street_matrix
new=$(realpath "$2")/bench_street_matrix
here=$(cd "$(dirname "$0")" && pwd)
export VELKORA_TEST_DATA=$(realpath "${3:-$here/../../../shared/data}")
runs=${4:-5}
one() {  # program filter [taskset cpus] -> milliseconds
  local prog=$1 filter=$2
  shift 2
  "$@" "$prog" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
    grep '^"BM_' | cut -d, -f3
}
stats() { sort -n | awk '{a[NR]=$1} END{printf "median %.3f s, min %.3f s", a[int((NR+1)/2)]/1000, a[1]/1000}'; }
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg)"
for threads in 1 8; do
  if [[ $threads == 1 ]]; then filter='BM_portland_car_1000x1000/1/'; pin=(); else filter='BM_portland_car_1000x1000/0/'; pin=(taskset -c 0-7); fi
  o=() n=()
  for ((i = 0; i < runs; ++i)); do
    o+=("$(one "$old" "$filter" "${pin[@]}")")
    n+=("$(one "$new" "$filter" "${pin[@]}")")
  done
  mo=$(printf '%s\n' "${o[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  mn=$(printf '%s\n' "${n[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  echo "$threads thread(s): old $(printf '%s\n' "${o[@]}" | stats); new $(printf '%s\n' "${n[@]}" | stats); old / new $(awk -v a="$mo" -v b="$mn" 'BEGIN{printf "%.2f", a / b}')"
done
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg)"
