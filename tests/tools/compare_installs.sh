#!/usr/bin/env bash
# Installs the R package from two commits into separate libraries and
# compares, byte for byte, what rs_build_network, rs_street_edges,
# rs_street_ttm (with and without a scenario, in memory and as per-origin
# files), rs_find_snap, rs_gtfs_errors and rs_fwrite give on every file of the
# shared data directory, and what the core's load_feed reads from every GTFS
# feed (velkora-core/tests/tools/gtfs_feed_dump.cpp of this checkout, built
# against each commit's core). Prints "identical" or lists the differences;
# exits with status 1 when there are any.
#
# Usage: tests/tools/compare_installs.sh [-j JOBS] [-d DATA] OLD NEW
#   OLD, NEW  commits (anything git rev-parse takes: 645a1b2, main, HEAD)
#   -j JOBS   parallel jobs of each install (default 4)
#   -d DATA   the shared data directory (default ../shared/data of the checkout)
# Installs (and core builds) are kept by commit id under $VELKORA_COMPARE_CACHE
# (default /tmp/velkora-compare-installs), so comparing against the same commit
# again installs only the other one. The GTFS folders of the data (transitfeed's test
# feeds, the folder feed of gtfs-misc) are zipped first, with python3, so that
# rs_gtfs_errors reads them too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
jobs=4
data=$repo/../shared/data
while getopts "j:d:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    d) data=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || { sed -n '2,20p' "$0"; exit 2; }
[[ -d $data ]] || { echo "no shared data directory at $data"; exit 2; }
data=$(cd "$data" && pwd)
old=$(git -C "$repo" rev-parse --verify "$1^{commit}")
new=$(git -C "$repo" rev-parse --verify "$2^{commit}")

cache=${VELKORA_COMPARE_CACHE:-/tmp/velkora-compare-installs}
mkdir -p "$cache"
tmp=$(mktemp -d /tmp/velkora-compare-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

install_commit() {  # commit -> library directory on stdout
  local sha=$1 lib=$cache/$1
  if [[ ! -f $lib/.complete ]]; then
    rm -rf "$lib" "$cache/src-$sha"
    mkdir -p "$lib" "$cache/src-$sha"
    git -C "$repo" archive "$sha" | tar -x -C "$cache/src-$sha"
    echo "installing ${sha:0:10} (log: $cache/install-$sha.log)" >&2
    if command -v ccache >/dev/null; then
      export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$cache/src-$sha CCACHE_NOHASHDIR=1
    fi
    if ! MAKEFLAGS=-j$jobs R CMD INSTALL --no-test-load --library="$lib" "$cache/src-$sha" \
        >"$cache/install-$sha.log" 2>&1; then
      tail -30 "$cache/install-$sha.log" >&2
      echo "install of $sha failed" >&2
      exit 2
    fi
    rm -rf "$cache/src-$sha"
    touch "$lib/.complete"
  fi
  echo "$lib"
}

lib_old=$(install_commit "$old")
lib_new=$(install_commit "$new")

# Every GTFS folder (a directory holding .txt files) as a zip of its files.
python3 - "$data" "$tmp/zips" <<'PY'
import os, sys, zipfile
data, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
for root, dirs, files in sorted(os.walk(data)):
    dirs.sort()
    if not any(f.endswith(".txt") for f in files) or root == data:
        continue
    rel = os.path.relpath(root, data).replace(os.sep, "_")
    if rel.startswith("gtfs-invalid_transitfeed") and root.endswith("transitfeed"):
        continue  # the folder of the licence text, not a feed
    with zipfile.ZipFile(os.path.join(out, rel + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for f in sorted(files):
            info = zipfile.ZipInfo(f, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(root, f), "rb") as fh:
                z.writestr(info, fh.read())
PY

for side in old new; do
  lib=lib_$side
  echo "running the cases on ${side} ($(basename "${!lib}" | cut -c1-10))"
  rm -rf "$tmp/work"
  Rscript "$here/compare_installs.R" run "${!lib}" "$data" "$tmp/zips" "$tmp/work" "$tmp/out-$side"
done
# The loader has no routine of its own: the dump tool of this checkout, built
# against each commit's core, prints every row load_feed reads, into the files
# that the comparison reads.
core_dump() {  # commit -> the dump tool built against its core, on stdout
  local sha=$1 dir=$cache/core-$1
  if [[ ! -f $dir/.complete ]]; then
    rm -rf "$dir"
    mkdir -p "$dir/src"
    git -C "$repo" archive "$sha" velkora-core | tar -x -C "$dir/src"
    echo "building the core of ${sha:0:10} (log: $dir/build.log)" >&2
    if ! { cmake -S "$dir/src/velkora-core" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release \
             -DVELKORA_CORE_BUILD_TESTS=OFF && cmake --build "$dir/build" -j "$jobs" --target velkora_core; } \
        >"$dir/build.log" 2>&1; then
      tail -30 "$dir/build.log" >&2
      echo "core build of $sha failed" >&2
      exit 2
    fi
    touch "$dir/.complete"
  fi
  g++ -std=c++20 -O2 -I"$dir/src/velkora-core/src" "$repo/velkora-core/tests/tools/gtfs_feed_dump.cpp" \
    "$dir/build/libvelkora_core.a" -ldeflate -lz -pthread -o "$tmp/gtfs_feed_dump-$sha" >&2
  echo "$tmp/gtfs_feed_dump-$sha"
}
mapfile -t feeds < <(find "$data" -name '*.zip' | sort; find "$tmp/zips" -name '*.zip' | sort)
for side in old new; do
  sha=$old; [[ $side == new ]] && sha=$new
  dump=$(core_dump "$sha")
  echo "loading the feeds on ${side} (${sha:0:10})"
  mkdir -p "$tmp/out-$side/files/gtfs_loads"
  for f in "${feeds[@]}"; do
    name=${f#"$data"/}; name=${name#"$tmp"/}
    (cd "$(dirname "$f")" && "$dump" "$(basename "$f")") >"$tmp/out-$side/files/gtfs_loads/${name//\//_}.txt"
  done
done

Rscript "$here/compare_installs.R" compare "$tmp/out-old" "$tmp/out-new"
