#!/bin/sh
# Loading GTFS feeds, side by side with data.table::fread of the same
# stop_times.txt, in one run: the whole load of cobb-county's two feeds and of
# BART (bench_gtfs_load, Google Benchmark) against fread of their stop_times.txt
# alone (extracted beforehand, read from the page cache), with peak RSS.
#
# Usage: bench/core/gtfs_load.sh BUILD_DIR [DATA_DIR]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   DATA_DIR:  the shared data directory (default: $VELKORA_TEST_DATA)
set -eu
build=$1
data=${2:-${VELKORA_TEST_DATA:?give the shared data directory}}
reps=${REPS:-15}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

unzip -q -o -d "$tmp/bart" "$data/gtfs-misc/bart.zip" stop_times.txt
unzip -q -o -d "$tmp/cobb" "$data/cobb-county/cobblinc-bus-30-only.gtfs.zip" stop_times.txt
unzip -q -o -d "$tmp/marta" "$data/cobb-county/marta-bus-856-only.gtfs.zip" stop_times.txt

echo "== velkora load_feed (whole load of every table, from the archive bytes in memory)"
VELKORA_TEST_DATA="$data" /usr/bin/time -f "peak RSS of the benchmark process: %M KiB" \
  "$build/bench_gtfs_load" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  2>&1 | grep -E 'median|peak RSS'

echo "== data.table::fread of stop_times.txt alone"
cat > "$tmp/fread.R" <<'REOF'
suppressMessages(library(data.table))
args <- commandArgs(TRUE)
dir <- args[1]; reps <- as.integer(args[2])
time_ms <- function(f) {
  f()  # warm up
  t <- replicate(reps, { t0 <- Sys.time(); f(); as.numeric(Sys.time() - t0, units = "secs") })
  sprintf("median %.1f ms (min %.1f)", 1000 * median(t), 1000 * min(t))
}
for (th in c(1L, getDTthreads())) {
  setDTthreads(th)
  cat(sprintf("threads %d  cobb-county (2 files): %s\n", th, time_ms(function() {
    fread(file.path(dir, "cobb/stop_times.txt")); fread(file.path(dir, "marta/stop_times.txt"))
  })))
  cat(sprintf("threads %d  bart:                  %s\n", th, time_ms(function() {
    fread(file.path(dir, "bart/stop_times.txt"))
  })))
}
REOF
Rscript "$tmp/fread.R" "$tmp" "$reps"
base=$(/usr/bin/time -f %M Rscript -e 'suppressMessages(library(data.table))' 2>&1 | tail -1)
with=$(/usr/bin/time -f %M Rscript -e "suppressMessages(library(data.table)); a <- fread('$tmp/bart/stop_times.txt')" 2>&1 | tail -1)
echo "peak RSS of R: $base KiB with data.table loaded, $with KiB after fread of bart (difference $((with - base)) KiB)"
