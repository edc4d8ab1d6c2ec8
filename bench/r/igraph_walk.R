# The peer of the plain walking matrix (bench/core/street_walk.sh): R igraph's
# `distances` (a Dijkstra search in C from every source) on the walking graph
# that bench_street_matrix wrote, from the same origin vertices to the same
# destination vertices.
# Usage: Rscript bench/r/igraph_walk.R DIR [RUNS]
#   DIR holds graph.tsv (tail, head, seconds per directed walking edge, vertices
#   from 0), vertices.txt (the vertex count), origins.txt and destinations.txt.
suppressMessages(library(igraph))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[[1]]
runs <- if (length(args) > 1) as.integer(args[[2]]) else 5L
arcs <- read.table(file.path(dir, "graph.tsv"), col.names = c("tail", "head", "seconds"))
n <- scan(file.path(dir, "vertices.txt"), quiet = TRUE)
orig <- scan(file.path(dir, "origins.txt"), quiet = TRUE) + 1
dest <- scan(file.path(dir, "destinations.txt"), quiet = TRUE) + 1
g <- graph_from_data_frame(data.frame(from = arcs$tail + 1, to = arcs$head + 1), directed = TRUE,
                           vertices = data.frame(name = seq_len(n)))
w <- arcs$seconds
run <- function() distances(g, v = orig, to = dest, mode = "out", weights = w, algorithm = "dijkstra")
d <- run()
times <- replicate(runs, system.time(run())[["elapsed"]])
cat(sprintf("igraph %s distances, %d x %d, %d vertices, %d arcs: median %.3f s, min %.3f s (%d runs); %.1f %% within 7200 s\n",
            as.character(packageVersion("igraph")), length(orig), length(dest), n, nrow(arcs),
            median(times), min(times), runs, 100 * mean(d <= 7200)))
