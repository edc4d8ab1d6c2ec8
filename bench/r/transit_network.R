# rs_build_network on a data directory with GTFS feeds (cobb-county: one
# .pbf and two feeds), at 1 and 8 threads, beside the same directory without
# its feeds (the street part alone). bench/core/network_feeds.cpp splits the
# difference into the feed loop, the stop links and the walking transfers.
# Usage: Rscript bench/r/transit_network.R [AREA_DIR]
library(velkora)
args <- commandArgs(trailingOnly = TRUE)
area <- if (length(args)) args[[1]] else "../shared/data/cobb-county"
with_feeds <- tempfile("velkora-bench-")
streets_only <- tempfile("velkora-bench-")
dir.create(with_feeds)
dir.create(streets_only)
invisible(file.copy(list.files(area, pattern = "\\.(pbf|zip)$", full.names = TRUE), with_feeds))
invisible(file.copy(list.files(area, pattern = "\\.pbf$", full.names = TRUE), streets_only))
median_time <- function(f, n = 9) median(replicate(n, system.time(f())[["elapsed"]]))
cat(sprintf("load average %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
for (t in c(1L, 8L)) {
  a <- median_time(function() velkora:::rs_build_network(with_feeds, t, "NONE"))
  b <- median_time(function() velkora:::rs_build_network(streets_only, t, "NONE"))
  cat(sprintf("rs_build_network, %d thread(s): %.3f s with the feeds, %.3f s without (feeds: +%.3f s)\n",
              t, a, b, a - b))
}
info <- velkora:::rs_network_info(velkora:::rs_build_network(with_feeds, 0L, "NONE"))
cat(sprintf("%.0f stops, %.0f patterns, %.0f vertices\n", info$stops, info$patterns, info$vertices))
