#!/usr/bin/env bash
# read_pbf against `osmium fileinfo -e`, side by side in one run, at 1 and 8
# threads, on the largest shared OSM file and on a larger file made here from
# renumbered copies of all shared OSM files (written under WORK_DIR, never
# into the repository).
#
#   bench/core/pbf.sh OSM_DUMP [SHARED_DATA_DIR] [WORK_DIR] [COPIES]
#
# OSM_DUMP is the developer command built with the core's tests
# (<build>/osm_dump); it reads the file with the street build's filters and,
# with --summary, prints counts and the time spent in read_pbf. Wall times
# are hyperfine medians of whole processes (file reading included); peak
# RSS comes from /usr/bin/time. osmium's worker pool is sized with
# OSMIUM_POOL_THREADS.
set -euo pipefail
dump=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(realpath "${2:-$here/../../../shared/data}")
work=${3:-/tmp/velkora-pbf-bench}
copies=${4:-64}
mkdir -p "$work"

largest=$(find "$data" -name '*.pbf' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2)
big=$work/merged-$copies.osm.pbf
if [[ ! -s $big ]]; then
  echo "== making $big from $copies renumbered copies of every shared OSM file"
  tmp=$work/parts; rm -rf "$tmp"; mkdir -p "$tmp"
  # Each file renumbered into its own id range (overlapping extracts share
  # objects); files that repeat an id cannot be renumbered and are left out.
  i=0
  for f in $(find "$data" -name '*.pbf' | sort); do
    i=$((i + 1))
    osmium sort --no-progress -O "$f" -o "$tmp/sorted.osm.pbf"
    osmium renumber --no-progress -O "$tmp/sorted.osm.pbf" -o "$tmp/part-$i.osm.pbf" \
      -s "$((i * 10000000 + 1)),$((i * 1000000 + 1)),$((i * 10000 + 1))" 2>/dev/null ||
      echo "   (left out $(basename "$f"): repeated ids)"
  done
  osmium cat --no-progress -O "$tmp"/part-*.osm.pbf -o "$tmp/base.osm.pbf"
  osmium sort --no-progress -O "$tmp/base.osm.pbf" -o "$tmp/base-sorted.osm.pbf"
  for k in $(seq 0 $((copies - 1))); do
    osmium renumber --no-progress -O "$tmp/base-sorted.osm.pbf" -o "$tmp/copy-$k.osm.pbf" \
      -s "$((k * 100000000 + 1)),$((k * 10000000 + 1)),$((k * 100000 + 1))"
  done
  osmium cat --no-progress -O "$tmp"/copy-*.osm.pbf -o "$tmp/all.osm.pbf"
  osmium sort --no-progress -O "$tmp/all.osm.pbf" -o "$big"
  rm -rf "$tmp"
fi

rss_mib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

printf '%-28s %7s %3s %-22s %9s %9s\n' file MiB thr reader median_s peak_MiB
for f in "$largest" "$big"; do
  mib=$(du -m "$f" | cut -f1)
  for t in 1 8; do
    json=$work/hf.json
    hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
      -n velkora "$dump --summary --threads $t $f" \
      -n osmium "env OSMIUM_POOL_THREADS=$t osmium fileinfo -e $f" >/dev/null
    read -r v_med o_med < <(python3 -c "import json,sys; r=json.load(open('$json'))['results']; print(' '.join('%.3f' % x['median'] for x in r))")
    v_rss=$(rss_mib "$dump" --summary --threads "$t" "$f")
    o_rss=$(rss_mib env OSMIUM_POOL_THREADS="$t" osmium fileinfo -e "$f")
    v_in=$("$dump" --summary --threads "$t" "$f" | sed 's/.*read_pbf_seconds //')
    printf '%-28s %7s %3s %-22s %9s %9s\n' "$(basename "$f")" "$mib" "$t" "velkora read_pbf" "$v_med" "$v_rss"
    printf '%-28s %7s %3s %-22s %9s %9s\n' "" "" "$t" "osmium fileinfo -e" "$o_med" "$o_rss"
    printf '%-28s %7s %3s %-22s %9s\n' "" "" "$t" "(read_pbf alone)" "$v_in"
  done
done
"$dump" --summary "$big"
