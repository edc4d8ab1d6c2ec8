# rs_build_network on a data directory and the street tables of the result,
# at 1 and 8 threads, beside sf::st_read of the same file's lines layer (GDAL's
# OSM driver, which also parses the whole file but builds no graph).
# Usage: Rscript bench/r/street_network.R [FILE.osm.pbf]
library(velkora)
args <- commandArgs(trailingOnly = TRUE)
pbf <- if (length(args)) args[[1]] else "../shared/data/portland/portland-central-filtered.osm.pbf"
dir <- tempfile("velkora-bench-")
dir.create(dir)
invisible(file.copy(pbf, dir))
median_time <- function(f, n = 5) median(replicate(n, system.time(f())[["elapsed"]]))
for (t in c(1L, 8L)) {
  s <- median_time(function() velkora:::rs_build_network(dir, t, "NONE"))
  cat(sprintf("rs_build_network, %d thread(s): %.3f s\n", t, s))
}
net <- velkora:::rs_build_network(dir, 0L, "NONE")
info <- velkora:::rs_network_info(net)
cat(sprintf("%.0f vertices, %.0f directed edges\n", info$vertices, info$edges))
cat(sprintf("rs_street_edges: %.3f s; rs_street_vertices: %.3f s\n",
            median_time(function() velkora:::rs_street_edges(net)),
            median_time(function() velkora:::rs_street_vertices(net))))
if (requireNamespace("sf", quietly = TRUE)) {
  s <- median_time(function() suppressWarnings(sf::st_read(pbf, layer = "lines", quiet = TRUE)), 3)
  cat(sprintf("sf::st_read(layer = \"lines\"): %.3f s\n", s))
}
