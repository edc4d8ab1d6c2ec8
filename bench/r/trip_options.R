# rs_trip_options from R on cobb-county (two bus feeds): one call for 1,000
# pairs (origin i with destination i, each point within about 500 m of a
# random stop), Monday 2021-10-11 from 07:00, a 60-minute window, buses with
# walking access and egress, default criteria (TIME, TRANSFERS, WALK),
# itineraries built with their geometry; returned as the three tables, or
# written as one CSV file per pair; "run" gives the same call with an output
# directory that does not exist, so that it ends at the first file after the
# whole run: the computation alone, to set the two beside. Each mode runs in
# a process of its own so that its peak RSS is its own.
# Usage: Rscript bench/r/trip_options.R [memory|files|run] [THREADS] [DATA_DIR]
library(velkora)
args <- commandArgs(trailingOnly = TRUE)
what <- if (length(args)) args[[1]] else "memory"
threads <- if (length(args) > 1) as.integer(args[[2]]) else 8L
data <- if (length(args) > 2) args[[3]] else "../shared/data"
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
rss_mib <- function() {
  s <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", s, value = TRUE))) / 1024
}
load <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
n <- 1000L
o <- near_stops(n, 1)
d <- near_stops(n, 2)
trip <- function(output = NULL)
  velkora:::rs_trip_options(net, o$lat, o$lon, d$lat, d$lon, "WALK", "BUS", "WALK", 20211011L,
                            7L * 3600L, 60L, character(0), 30L, 30L, 30L, 120L, 3.6, 12, 3L, 2L,
                            threads, NULL, NULL, Inf, 0L, TRUE, FALSE, FALSE, output, 60L)
cat(sprintf("load average %s; peak RSS after the build %.1f MiB\n", load(), rss_mib()))
if (what == "memory") {
  s <- system.time(r <- trip())[["elapsed"]]
  cat(sprintf(paste("rs_trip_options %d pairs, 60 min, %d thread(s), in memory: %.2f s;",
                    "%d pairs with options, %d options, %d departures, %d legs (load %s)\n"),
              n, threads, s, length(unique(r$options$pair)), length(r$options$pair),
              length(r$departures$pair), length(r$legs$pair), load()))
} else if (what == "run") {
  ids <- list(dir = tempfile("velkora-missing-"), from_ids = paste0("o", seq_len(n)), to_ids = paste0("d", seq_len(n)))
  s <- system.time(e <- tryCatch(trip(ids), error = conditionMessage))[["elapsed"]]
  stopifnot(grepl("No such file or directory", e))
  cat(sprintf("rs_trip_options %d pairs, 60 min, %d thread(s), the run alone: %.2f s (load %s)\n",
              n, threads, s, load()))
} else {
  out <- tempfile("velkora-trip-files-")
  dir.create(out)
  ids <- list(dir = out, from_ids = paste0("o", seq_len(n)), to_ids = paste0("d", seq_len(n)))
  s <- system.time(trip(ids))[["elapsed"]]
  files <- list.files(out, full.names = TRUE)
  cat(sprintf("rs_trip_options %d pairs, 60 min, %d thread(s), to files: %.2f s; %d files, %.1f MB (load %s)\n",
              n, threads, s, length(files), sum(file.size(files)) / 1e6, load()))
  unlink(out, recursive = TRUE)
}
cat(sprintf("peak RSS %.1f MiB\n", rss_mib()))
