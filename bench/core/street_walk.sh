#!/usr/bin/env bash
# The plain walking matrix beside its peer, side by side in one run: a
# 1000 x 1000 walk matrix between random street vertices of central Portland
# on one thread (bench_street_matrix, BM_portland_walk_vertices_1000x1000:
# plain searches, 120 min at 3.6 km/h) and R igraph's `distances` from the
# same 1000 vertices to the same 1000 (a Dijkstra search in C per source) on
# the walking graph that the benchmark writes: the router's seconds per open
# directed edge.
#
#   bench/core/street_walk.sh BENCH_BUILD_DIR [SHARED_DATA_DIR] [RUNS]
#
# BENCH_BUILD_DIR holds bench_street_matrix (-DVELKORA_CORE_BUILD_BENCH=ON).
# Both sides report the median and the smallest of RUNS runs (default 5).
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
export VELKORA_TEST_DATA=$(realpath "${2:-$here/../../../shared/data}")
runs=${3:-5}
work=$(mktemp -d /tmp/velkora-walk-XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg)"
ms=$(VELKORA_BENCH_WALK_GRAPH=$work "$build/bench_street_matrix" --benchmark_filter='portland_walk_vertices' \
       --benchmark_repetitions="$runs" --benchmark_format=csv 2>/dev/null |
     grep '^"BM_portland_walk_vertices' | grep -vE '_(mean|median|stddev|cv)"' | cut -d, -f3 | sort -n)
echo "$ms" | awk '{a[NR]=$1} END{printf "velkora plain walk matrix, 1 thread: median %.3f s, min %.3f s (%d runs)\n", a[int((NR+1)/2)]/1000, a[1]/1000, NR}'
Rscript "$here/../r/igraph_walk.R" "$work" "$runs"
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg)"
