# The transit routines from R on cobb-county (two bus feeds): rs_transit_ttm
# 500 x 5,000 with a 60-minute window on 1 and 8 threads; the same routine
# writing files for 10^4 origins, whose peak RSS should stay at about one
# chunk (run in a process of its own, see below); rs_expanded rows per second,
# in memory and to files.
# Usage: Rscript bench/r/transit_routines.R [ttm|files|memory|expanded] [DATA_DIR]
library(velkora)
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[[1]] else "ttm"
data <- if (length(args) > 1) args[[2]] else "../shared/data"
dir <- tempfile("velkora-bench-")
dir.create(dir)
for (f in list.files(file.path(data, "cobb-county"), pattern = "\\.(pbf|zip)$", full.names = TRUE))
  file.symlink(normalizePath(f), file.path(dir, basename(f)))
net <- velkora:::rs_build_network(dir, 0L, "NONE")
near_stops <- function(n, seed) {
  s <- velkora:::rs_transit_stops(net)
  set.seed(seed)
  i <- sample(length(s$lat), n, replace = TRUE)
  list(lat = s$lat[i] + runif(n, -0.005, 0.005), lon = s$lon[i] + runif(n, -0.005, 0.005))
}
ttm <- function(o, d, threads, window = 60L, output = NULL, percentiles = c(25L, 50L, 75L))
  velkora:::rs_transit_ttm(net, o$lat, o$lon, d$lat, d$lon, "BUS", "WALK", "WALK", 12, 2L, 30L, 30L,
                           20211011L, 7L * 3600L, window, percentiles, 30L, 120L, 3.6, 3L, 5L, TRUE, 1L,
                           threads, NULL, output, NULL, Inf)
rss_mib <- function() {
  s <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", s, value = TRUE))) / 1024
}
load <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
cat(sprintf("load average %s; peak RSS after the build %.1f MiB\n", load(), rss_mib()))
if (what == "ttm") {
  o <- near_stops(500, 1)
  d <- near_stops(5000, 2)
  for (t in c(1L, 8L, 1L, 8L)) {
    s <- system.time(res <- ttm(o, d, t))[["elapsed"]]
    cat(sprintf("rs_transit_ttm 500 x 5,000, 60 min, %d thread(s): %.2f s, %d rows (load %s)\n",
                t, s, length(res[[1]]), load()))
  }
  cat(sprintf("peak RSS %.1f MiB\n", rss_mib()))
} else if (what == "files") {
  # 10^4 origins against 2,000 destinations with 3 percentiles: chunks of
  # 1,398 origins (8 chunks), each 16.8 MB of cells.
  o <- near_stops(10000, 3)
  d <- near_stops(2000, 4)
  out_dir <- tempfile("velkora-bench-files-")
  dir.create(out_dir)
  out <- list(dir = out_dir, from_ids = sprintf("o%05d", 1:10000), to_ids = sprintf("d%04d", 1:2000))
  s <- system.time(ttm(o, d, 8L, window = 10L, output = out))[["elapsed"]]
  bytes <- sum(file.size(list.files(out_dir, full.names = TRUE)))
  cat(sprintf("rs_transit_ttm to files, 10^4 x 2,000, 10 min, 8 threads: %.2f s, %.0f MB written; peak RSS %.1f MiB\n",
              s, bytes / 1e6, rss_mib()))
  unlink(out_dir, recursive = TRUE)
} else if (what == "memory") {
  # The same request in memory, for the peak RSS it needs.
  o <- near_stops(10000, 3)
  d <- near_stops(2000, 4)
  s <- system.time(res <- ttm(o, d, 8L, window = 10L))[["elapsed"]]
  cat(sprintf("rs_transit_ttm in memory, 10^4 x 2,000, 10 min, 8 threads: %.2f s, %d rows; peak RSS %.1f MiB\n",
              s, length(res[[1]]), rss_mib()))
} else if (what == "expanded") {
  o <- near_stops(1000, 5)
  d <- near_stops(1000, 6)
  for (t in c(1L, 8L)) {
    s <- system.time(res <- velkora:::rs_expanded(net, o$lat, o$lon, d$lat, d$lon, "BUS", "WALK", "WALK", 12, 2L,
                                                   30L, 30L, FALSE, 20211011L, 7L * 3600L, 10L, 30L, 120L,
                                                   3.6, 3L, 5L, TRUE, 1L, t, NULL, NULL))[["elapsed"]]
    cat(sprintf("rs_expanded 1,000 x 1,000, 10 min, %d thread(s): %.2f s, %d rows (%.0f rows/s; load %s)\n",
                t, s, length(res$from), length(res$from) / s, load()))
  }
  # The same rows written to files with the breakdown (no R columns made).
  for (t in c(1L, 8L)) {
    out_dir <- tempfile("velkora-bench-expanded-")
    dir.create(out_dir)
    out <- list(dir = out_dir, from_ids = sprintf("o%04d", 1:1000), to_ids = sprintf("d%04d", 1:1000),
                breakdown = TRUE)
    s <- system.time(velkora:::rs_expanded(net, o$lat, o$lon, d$lat, d$lon, "BUS", "WALK", "WALK", 12, 2L,
                                           30L, 30L, FALSE, 20211011L, 7L * 3600L, 10L, 30L, 120L,
                                           3.6, 3L, 5L, TRUE, 1L, t, NULL, out))[["elapsed"]]
    bytes <- sum(file.size(list.files(out_dir, full.names = TRUE)))
    cat(sprintf("rs_expanded to files, %d thread(s): %.2f s, %.0f MB written (load %s)\n", t, s, bytes / 1e6, load()))
    unlink(out_dir, recursive = TRUE)
  }
  cat(sprintf("peak RSS %.1f MiB\n", rss_mib()))
}
