# A walking matrix of 3000 x 3000 random street vertices of central Portland
# from R (rs_street_ttm, 120 min at 3.6 km/h, the default hierarchy decision,
# its hierarchy cached by a first call), on 1, 2, 8 and 15 threads.
# Usage: Rscript bench/r/street_walk_threads.R [RUNS]
library(velkora)
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args)) as.integer(args[[1]]) else 5L
src <- Sys.getenv("VELKORA_SOURCE_DIR", ".")
pbf <- file.path(src, "..", "shared", "data", "portland", "portland-central-filtered.osm.pbf")
dir <- tempfile("velkora-bench-")
dir.create(dir)
invisible(file.symlink(normalizePath(pbf), file.path(dir, "portland.osm.pbf")))
net <- velkora:::rs_build_network(dir, 0L, "NONE")
v <- velkora:::rs_street_vertices(net)
set.seed(11)
o <- sample(length(v$lat), 3000)
d <- sample(length(v$lat), 3000)
ttm <- function(t) velkora:::rs_street_ttm(net, v$lat[o], v$lon[o], v$lat[d], v$lon[d], "WALK",
                                           3.6, 12, 2L, 120L, t, NULL, NULL)
first <- ttm(0L)
cat(sprintf("load %s; %d cells reached\n", paste(readLines("/proc/loadavg"), collapse = ""),
            length(first$time)))
one <- NULL
for (t in c(1L, 2L, 8L, 15L)) {
  s <- numeric(runs)
  for (i in seq_len(runs)) {
    s[i] <- system.time(r <- ttm(t))[["elapsed"]]
    stopifnot(identical(r, first))
  }
  if (t == 1L) one <- median(s)
  cat(sprintf("%2d thread(s): median %.3f s, min %.3f s (%d runs), speed-up %.2f\n", t, median(s),
              min(s), runs, one / median(s)))
}
cat(sprintf("load %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
