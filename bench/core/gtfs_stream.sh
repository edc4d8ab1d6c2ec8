#!/bin/sh
# GTFS feeds far larger than the shared ones, read as streams:
#   1. a feed of COPIES copies (default 20) of BART's stop_times.txt (trip ids
#      made distinct per copy; the other tables as they are): the whole
#      load_feed (bench_gtfs_load BM_LoadFeedFile, one load per repetition)
#      side by side with data.table::fread of the same stop_times.txt on one
#      thread (from the page cache), times as medians, and the peak resident
#      memory of each (/usr/bin/time -v) over the same process without the
#      reading (the benchmark program running nothing; R with data.table
#      loaded);
#   2. a zip of GIB (default 3.5) GiB of blank lines in stop_times.txt: the
#      report (bench_gtfs_validate BM_ValidateFeedFile) and the load, peak
#      resident memory and wall time; and rs_gtfs_errors on it when the R
#      package is installed (R_LIBS).
#
# Usage: bench/core/gtfs_stream.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
# Environment: COPIES, GIB, REPS (default 7), TMPDIR.
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
copies=${COPIES:-20}
gib=${GIB:-3.5}
reps=${REPS:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VELKORA_TEST_DATA="$data"

# ---- the feeds -----------------------------------------------------------------
python3 - "$data/gtfs-misc/bart.zip" "$tmp/copies.zip" "$tmp/stop_times.txt" "$copies" <<'PY'
import sys, zipfile
src, out, txt, copies = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
zin = zipfile.ZipFile(src)
lines = zin.read("stop_times.txt").decode("utf-8").splitlines(True)
with open(txt, "w", newline="") as f:
    f.write(lines[0])
    for k in range(copies):
        for r in lines[1:]:
            i = r.index(",")
            f.write(r[:i] + "_" + str(k) + r[i:])
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for n in zin.namelist():
        if n == "stop_times.txt":
            z.write(txt, n)
        else:
            z.writestr(zin.getinfo(n), zin.read(n))
PY
python3 - "$tmp/blank.zip" "$gib" <<'PY'
import sys, zipfile
out, n = sys.argv[1], int(float(sys.argv[2]) * (1 << 30))
chunk = b"\n" * (1 << 24)
with zipfile.ZipFile(out, "w") as z:
    z.writestr(zipfile.ZipInfo("agency.txt", (2020, 1, 1, 0, 0, 0)), "agency_id,agency_name\nA,a\n")
    info = zipfile.ZipInfo("stop_times.txt", (2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.file_size = n
    with z.open(info, "w", force_zip64=True) as f:
        while n:
            k = min(n, len(chunk))
            f.write(chunk[:k])
            n -= k
PY
rows=$(($(wc -l < "$tmp/stop_times.txt") - 1))
echo "feeds: $copies copies of BART's stop_times ($rows rows, $(wc -c < "$tmp/stop_times.txt") bytes, zip $(wc -c < "$tmp/copies.zip") bytes);"
echo "       $gib GiB of blank lines (zip $(wc -c < "$tmp/blank.zip") bytes); load average $(cut -d' ' -f1-3 /proc/loadavg)"

peak_kib() {  # command... -> its peak resident memory in KiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

# ---- copies: load_feed beside fread --------------------------------------------
echo "== load_feed of the copies (median of $reps) and data.table::fread of their stop_times.txt, one thread"
VELKORA_BENCH_FEED="$tmp/copies.zip" "$build/bench_gtfs_load" --benchmark_filter='^BM_LoadFeedFile' \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 | grep -E 'median'
cat > "$tmp/fread.R" <<'REOF'
suppressMessages(library(data.table))
setDTthreads(1L)
args <- commandArgs(TRUE)
f <- args[1]; reps <- as.integer(args[2])
if (reps == 0L) { x <- fread(f); quit() }
invisible(fread(f))
t <- replicate(reps, { t0 <- Sys.time(); x <- fread(f); d <- as.numeric(Sys.time() - t0, units = "secs"); rm(x); d })
cat(sprintf("fread (1 thread): median %.1f ms (min %.1f)\n", 1000 * median(t), 1000 * min(t)))
REOF
Rscript "$tmp/fread.R" "$tmp/stop_times.txt" "$reps"
ours=$(VELKORA_BENCH_FEED="$tmp/copies.zip" peak_kib "$build/bench_gtfs_load" --benchmark_filter='^BM_LoadFeedFile' \
  --benchmark_repetitions=1)
ours_base=$(peak_kib "$build/bench_gtfs_load" --benchmark_filter='^none$')
theirs=$(peak_kib Rscript "$tmp/fread.R" "$tmp/stop_times.txt" 0)
theirs_base=$(peak_kib Rscript -e 'suppressMessages(library(data.table))')
echo "peak RSS: load_feed $ours KiB (program alone $ours_base KiB: +$((ours - ours_base)) KiB);" \
  "fread $theirs KiB (R with data.table $theirs_base KiB: +$((theirs - theirs_base)) KiB)"

# ---- blank lines: the report and the load ---------------------------------------
echo "== $gib GiB of blank lines in stop_times.txt"
for job in Validate Load; do
  program=$build/bench_gtfs_validate
  [ $job = Load ] && program=$build/bench_gtfs_load
  start=$(date +%s.%N)
  kib=$(VELKORA_BENCH_FEED="$tmp/blank.zip" peak_kib "$program" --benchmark_filter="^BM_${job}FeedFile" \
    --benchmark_repetitions=1)
  end=$(date +%s.%N)
  echo "$job: peak RSS $kib KiB, $(echo "$end - $start" | bc) s"
done
if Rscript -e 'suppressMessages(library(velkora))' >/dev/null 2>&1; then
  start=$(date +%s.%N)
  kib=$(peak_kib Rscript -e "r <- velkora:::rs_gtfs_errors('$tmp/blank.zip'); stopifnot(length(r\$type) > 0)")
  end=$(date +%s.%N)
  base=$(peak_kib Rscript -e 'suppressMessages(library(velkora))')
  echo "rs_gtfs_errors: peak RSS $kib KiB (R with velkora $base KiB), $(echo "$end - $start" | bc) s"
fi
