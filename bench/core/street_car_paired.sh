#!/usr/bin/env bash
# The car matrix of central Portland (BM_portland_car_1000x1000: 1000 x 1000
# random points, 120 min, plain searches with the file's 443 turn
# restrictions) from two builds in ONE process: each build's core library is
# linked with paired/car_call.cpp into a shared object, and paired/paired.cpp
# loads both and calls them alternately, so that both see the same machine
# load (steadier on a shared machine than street_car.sh's separate
# processes). One thread, then 8 threads with the process limited to CPUs 0-7
# (taskset).
#
#   bench/core/street_car_paired.sh OLD_SOURCE OLD_BUILD NEW_SOURCE NEW_BUILD [SHARED_DATA_DIR] [RUNS]
#
# OLD_SOURCE / NEW_SOURCE are the two source trees (worktrees), OLD_BUILD /
# NEW_BUILD their CMake build directories holding libvelkora_core.a (any
# build type; the benchmarks need not be built). Prints the medians and the
# smallest of RUNS runs (default 7) per build, wall and CPU time, and the
# ratios of the medians; fails when the two builds' cells differ.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old_src=$(realpath "$1") old_build=$(realpath "$2") new_src=$(realpath "$3") new_build=$(realpath "$4")
data=$(realpath "${5:-$here/../../../shared/data}")
runs=${6:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib() {  # source build out.so
  g++ -O2 -DNDEBUG -ffp-contract=off -std=c++20 -fPIC -shared -Wl,-Bsymbolic -I"$1/velkora-core/src" \
    "$here/paired/car_call.cpp" -o "$3" -Wl,--whole-archive "$2/libvelkora_core.a" -Wl,--no-whole-archive \
    -ldeflate -lz -lpthread
}
lib "$old_src" "$old_build" "$work/old.so"
lib "$new_src" "$new_build" "$work/new.so"
g++ -O2 -std=c++20 "$here/paired/paired.cpp" -o "$work/paired" -ldl
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$work/paired" "$work/old.so" "$work/new.so" "$data" 1 "$runs"
taskset -c 0-7 "$work/paired" "$work/old.so" "$work/new.so" "$data" 8 "$runs"
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg)"
