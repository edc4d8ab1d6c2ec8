#!/bin/sh
# Isochrone polygons side by side with R isoband in one run, on the same
# minutes and the cutoffs 15, 30, 45, 60: bench_isochrone (isochrone_polygons:
# marching squares, merging, tracing, conversion to degrees, separation) and
# isoband's isobands() + iso_to_sfg() (in pixel coordinates, no conversion),
# for the surfaces 1000 x 1000 radial, 1000 x 1000 noisy and 2500 x 2000
# radial. Medians of REPS runs, time per band, peak RSS of a process running
# one case (for R also the peak of a process that only reads the surface).
#
# Usage: bench/core/isochrone.sh BUILD_DIR [PROGRAM]
#   BUILD_DIR: a velkora-core build configured with -DVELKORA_CORE_BUILD_BENCH=ON
#   PROGRAM: the benchmark program that writes the surfaces and times
#     BM_isochrone_polygons/i on the i-th of them (default bench_isochrone;
#     bench_transit_surface draws a transit surface of beatty)
set -eu
build=$1
program=${2:-bench_isochrone}
reps=${REPS:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/$program" --write-surfaces "$tmp" > "$tmp/surfaces.txt"

echo "== velkora isochrone_polygons (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/$program" --benchmark_filter=BM_isochrone_polygons --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true \
  2>&1 | grep -E '_median'
i=0
while read -r name zoom west north width height; do
  rss=$(/usr/bin/time -f %M "$build/$program" --benchmark_filter="BM_isochrone_polygons/$i/" \
        --benchmark_min_time=0.01 2>&1 >/dev/null | tail -1)
  echo "$name: peak RSS $rss KiB"
  i=$((i + 1))
done < "$tmp/surfaces.txt"

echo "== R isoband $(Rscript -e 'cat(format(packageVersion("isoband")))') isobands + iso_to_sfg (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
cat > "$tmp/isoband.R" <<'REOF'
suppressPackageStartupMessages(library(isoband))
a <- commandArgs(TRUE)
file <- a[1]; west <- as.numeric(a[2]); north <- as.numeric(a[3])
w <- as.integer(a[4]); h <- as.integer(a[5]); reps <- as.integer(a[6]); run <- a[7] == "run"
z <- matrix(as.numeric(readBin(file, "integer", n = w * h, size = 4)), nrow = h, byrow = TRUE)
xs <- (west + seq_len(w)) - 0.5
ys <- (north + seq_len(h)) - 0.5
cutoffs <- c(15, 30, 45, 60)
if (run) {
  one <- function() {
    t0 <- proc.time()[["elapsed"]]
    b <- isobands(x = xs, y = ys, z = z, levels_low = -Inf, levels_high = cutoffs)
    t1 <- proc.time()[["elapsed"]]
    s <- iso_to_sfg(b)
    t2 <- proc.time()[["elapsed"]]
    c(t1 - t0, t2 - t1, sum(lengths(lapply(s, unclass))), sum(sapply(s, function(m) sum(lengths(m)))))
  }
  r <- sapply(seq_len(reps), function(i) one())
  total <- r[1, ] + r[2, ]
  cat(sprintf("%s: median %.0f ms (isobands %.0f, iso_to_sfg %.0f), per band %.1f ms, polygons %d, rings %d\n",
              basename(file), 1000 * median(total), 1000 * median(r[1, ]), 1000 * median(r[2, ]),
              250 * median(total), r[3, 1], r[4, 1]))
}
REOF
while read -r name zoom west north width height; do
  n=$reps
  [ "$name" = noisy_1000x1000 ] && n=${NOISY_REPS:-3}
  Rscript "$tmp/isoband.R" "$tmp/$name.i32" "$west" "$north" "$width" "$height" "$n" run
  base=$(/usr/bin/time -f %M Rscript "$tmp/isoband.R" "$tmp/$name.i32" "$west" "$north" "$width" "$height" 1 read 2>&1 | tail -1)
  peak=$(/usr/bin/time -f %M Rscript "$tmp/isoband.R" "$tmp/$name.i32" "$west" "$north" "$width" "$height" 1 run 2>&1 >/dev/null | tail -1)
  echo "$name: peak RSS $peak KiB (R reading the surface only: $base KiB, difference $((peak - base)) KiB)"
done < "$tmp/surfaces.txt"
