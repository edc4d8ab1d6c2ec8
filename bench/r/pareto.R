# rs_pareto_frontier on 1,000 x 1,000 points of beatty, street-only (empty
# transit_modes) and with its feed: the whole R call, to set beside the core
# call alone (bench/core/pareto_call.cpp, the same points and options); the
# difference is what the routine adds: argument conversion, the fare list,
# the runner and the five result columns.
#   R_LIBS=<lib with velkora> VELKORA_TEST_DATA=<shared data> Rscript bench/r/pareto.R [repeats]
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 5L
suppressPackageStartupMessages(library(velkora))
data <- Sys.getenv("VELKORA_TEST_DATA", "/work/shared/data")
network <- function(feeds) {
  dir <- tempfile("paretobench")
  dir.create(dir)
  pattern <- if (feeds) "\\.(pbf|zip)$" else "\\.pbf$"
  file.copy(list.files(file.path(data, "beatty"), pattern = pattern, full.names = TRUE), dir)
  velkora:::rs_build_network(dir, 4L, "NONE")
}
# 40 x 25 points, row by row, as the core benchmark makes them.
grid <- function(lat0, lon0) {
  g <- expand.grid(j = 0:24, i = 0:39)
  list(lat = lat0 + g$i * 0.001, lon = lon0 + g$j * 0.002)
}
o <- grid(36.880, -116.800)
d <- grid(36.885, -116.795)
routes <- c("STBA", "CITY", "FUNNY_BLOCK_AB", "FUNNY_BLOCK_BFC", "FUNNY_BLOCK_NADAVAMV", "FUNNY_BLOCK_FCAMV",
            "AB", "BFC", "AAMV", "ABBFC")
n <- length(routes)
fares <- list(max_discounted_transfers = 1L, transfer_time_allowance = 120L, fare_cap = Inf,
              fares_per_type = list(type = "town", unlimited_transfers = FALSE, allow_same_route_transfer = FALSE,
                                    use_route_fare = FALSE, fare = 1.25),
              fares_per_transfer = NULL,
              fares_per_route = list(agency_id = rep("DTA", n), agency_name = rep("", n), route_id = routes,
                                     route_short_name = rep("", n), route_long_name = rep("", n),
                                     mode = rep("BUS", n), route_fare = rep(0, n), fare_type = rep("town", n)),
              debug_settings = list(output_file = "", trip_info = "MODE"))
call <- function(net, transit) {
  velkora:::rs_pareto_frontier(net, o$lat, o$lon, d$lat, d$lon, "WALK", if (transit) "BUS" else "", "WALK",
                               20070606L, 25200L, 30L, c(50L, 25L), 30L, 120L, 120L, 120L, 3.6, 12, 2L, 3L,
                               TRUE, 7L, 4L, fares, c(0, 1.25, 2.5))
}
for (transit in c(FALSE, TRUE)) {
  net <- network(transit)
  call(net, transit)  # warm-up
  t <- vapply(seq_len(reps), function(i) system.time(r <- call(net, transit))[["elapsed"]], 0)
  r <- call(net, transit)
  cat(sprintf("%-40s rows %8d  median %.3f s  min %.3f s\n",
              if (transit) "rs_pareto_frontier, transit (BUS)" else "rs_pareto_frontier, street-only",
              length(r$from), median(t), min(t)))
}
