#!/usr/bin/env bash
# Street layer build time and peak RSS at 1 and 8 threads, on portland and on
# the larger files given, beside `osmium fileinfo -e` of the same file in one
# run (osmium reads the file without building anything, so it bounds from
# below what the reading half of the build can cost).
#
#   bench/core/street_build.sh BUILD_DIR [FILE...]
#
# BUILD_DIR holds the core's developer commands (street_build_info). FILE
# defaults to the shared portland file and /tmp/velkora-pbf-bench/merged-64.osm.pbf
# when present; ../shared/tools/tiledpbf.sh makes the 120-copy file of the
# figures. Wall times are hyperfine medians of whole processes (file reading
# included); peak RSS comes from /usr/bin/time. Prints the machine's load
# average before and after, the build's time as a multiple of osmium's
# (ratio) and its peak RSS as a multiple of the file size.
set -euo pipefail
tool=$(realpath "$1")/street_build_info
shift
here=$(cd "$(dirname "$0")" && pwd)
files=("$@")
if ((${#files[@]} == 0)); then
  files=("$here/../../../shared/data/portland/portland-central-filtered.osm.pbf")
  [[ -s /tmp/velkora-pbf-bench/merged-64.osm.pbf ]] && files+=(/tmp/velkora-pbf-bench/merged-64.osm.pbf)
fi
rss_mib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }
json=$(mktemp)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %7s %3s %-22s %9s %9s %7s\n' file MiB thr program median_s peak_MiB ratio
for f in "${files[@]}"; do
  mib=$(python3 -c "import os; print('%.1f' % (os.path.getsize('$f') / 2**20))")
  for t in 1 8; do
    hyperfine --style none --warmup 1 --runs 5 --export-json "$json" \
      -n velkora "$tool --threads $t $f" \
      -n osmium "env OSMIUM_POOL_THREADS=$t osmium fileinfo -e $f" >/dev/null
    read -r v_med o_med < <(python3 -c "import json; r=json.load(open('$json'))['results']; print(' '.join('%.3f' % x['median'] for x in r))")
    v_rss=$(rss_mib "$tool" --threads "$t" "$f")
    printf '%-34s %7s %3s %-22s %9s %9s %7s\n' "$(basename "$f")" "$mib" "$t" "street build" "$v_med" "$v_rss" \
      "$(python3 -c "print('%.2fx' % ($v_med / $o_med))")"
    printf '%-34s %7s %3s %-22s %9s %9s\n' "" "" "$t" "osmium fileinfo -e" "$o_med" \
      "$(rss_mib env OSMIUM_POOL_THREADS="$t" osmium fileinfo -e "$f")"
    printf '%-34s %7s %3s %s\n' "" "" "$t" "street build peak RSS $(python3 -c "print('%.2f' % ($v_rss / $mib))") times the file"
    printf '%-34s %7s %3s %s\n' "" "" "$t" "$("$tool" --threads "$t" "$f")"
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$json"
