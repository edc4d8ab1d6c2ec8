# rs_pareto_frontier: the columns of the core's rows for two committed
# requests, and the routine's own steps (conversion, handle, fare list,
# search options, public transport, the runner).

route_rows <- function(agency, routes, types) {
  n <- length(routes)
  list(agency_id = rep(agency, n), agency_name = rep("", n), route_id = routes, route_short_name = rep("", n),
       route_long_name = rep("", n), mode = rep("BUS", n), route_fare = rep(0, n), fare_type = types)
}
fare_list <- function(types, fares, unlimited, first, second, transfer, routes, allowance = 120L) {
  list(max_discounted_transfers = 1L, transfer_time_allowance = allowance, fare_cap = Inf,
       fares_per_type = list(type = types, unlimited_transfers = unlimited,
                             allow_same_route_transfer = rep(FALSE, length(types)),
                             use_route_fare = rep(FALSE, length(types)), fare = fares),
       fares_per_transfer = list(first_leg = first, second_leg = second, fare = transfer),
       fares_per_route = routes,
       debug_settings = list(output_file = "", trip_info = "MODE"))
}

# The requests of the core's velkora-core/src/analysis/pareto_requests_test.cpp.
beatty_fares <- fare_list(c("town", "regional"), c(1.25, 2.5), c(FALSE, FALSE), "town", "regional", 3,
                          Map(c, route_rows("DTA", c("STBA", "CITY", "FUNNY_BLOCK_AB", "FUNNY_BLOCK_BFC",
                                                     "FUNNY_BLOCK_NADAVAMV", "FUNNY_BLOCK_FCAMV"), rep("town", 6)),
                              route_rows("DTA", c("AB", "BFC", "AAMV", "ABBFC"), rep("regional", 4))))
cobb_fares <- fare_list(c("cobblinc", "marta"), c(2.5, 2.5), c(FALSE, TRUE), c("cobblinc", "marta"),
                        c("marta", "cobblinc"), c(3, 3),
                        Map(c, route_rows("1", c("10", "30"), rep("cobblinc", 2)),
                            route_rows("MARTA", c("15780", "15782"), rep("marta", 2))), allowance = 90L)
committed_requests <- list(
  list(name = "beatty", area = "beatty",
       olat = c(36.9150, 36.9140, 36.9050, 36.8690), olon = c(-116.7520, -116.7620, -116.7630, -116.7850),
       dlat = c(36.8805, 36.4250, 36.8680, 36.6410, 36.9090, 36.9160),
       dlon = c(-116.8170, -117.1330, -116.7840, -116.4010, -116.7690, -116.7510),
       cutoffs = c(0, 1.25, 2.5, 3, 10), date = 20070606L, time_window = 60L, percentiles = c(75L, 25L, 50L),
       fares = beatty_fares),
  list(name = "cobb-county", area = "cobb-county",
       olat = c(33.9462, 33.9184, 33.8313, 33.7525), olon = c(-84.5476, -84.5502, -84.5760, -84.4672),
       dlat = c(33.7640, 33.7558, 33.8123, 33.7499, 33.9317), dlon = c(-84.5096, -84.4817, -84.5720, -84.4552, -84.5101),
       cutoffs = c(2.5, 0, 3, 5.5), date = 20211103L, time_window = 30L, percentiles = c(50L, 90L),
       fares = cobb_fares)
)

pareto_args <- function(...) {
  a <- list(ptr = NULL, olat = 36.9150, olon = -116.7520, dlat = 36.8805, dlon = -116.8170, mode = "WALK",
            transit_modes = "BUS", egress_mode = "WALK", date = 20070606L, departure_time = 25200L,
            time_window = 60L, percentiles = 50L, max_walk_time = 30L, max_bike_time = 120L,
            max_car_time = 120L, max_trip_duration = 150L, walk_speed = 3.6, bike_speed = 12, max_lts = 2L,
            max_rides = 3L, has_seed = TRUE, seed = 7L, n_threads = 2L, fare_structure = beatty_fares,
            fare_cutoffs = c(0, 2.5))
  over <- list(...)
  a[names(over)] <- over
  a
}
call_pareto <- function(...) do.call(velkora:::rs_pareto_frontier, pareto_args(...), quote = TRUE)
pareto_error <- function(...) tryCatch({ call_pareto(...); NA_character_ }, error = conditionMessage)
columns <- c("from", "to", "percentile", "travel_time", "monetary_cost")

committed_rows <- function(name) {
  path <- source_dir("velkora-core", "tests", "reference", "pareto_routine", paste0(name, ".txt"))
  if (!nzchar(path) || !file.exists(path)) stop("committed rows not found at ", path, call. = FALSE)
  f <- strsplit(readLines(path), " ", fixed = TRUE)
  field <- function(k) vapply(f, `[`, "", k)
  list(from = as.integer(field(1)) + 1L, to = as.integer(field(2)) + 1L, percentile = as.integer(field(3)),
       travel_time = as.integer(field(4)), monetary_cost = field(5))
}

test_that("the columns are the core's rows of the same requests, indices from 1, order kept", {
  for (q in committed_requests) {
    res <- call_pareto(ptr = transit_net(q$area), olat = q$olat, olon = q$olon, dlat = q$dlat, dlon = q$dlon,
                       date = q$date, time_window = q$time_window, percentiles = q$percentiles,
                       fare_structure = q$fares, fare_cutoffs = q$cutoffs, n_threads = 3L)
    expect_named(res, columns)
    expect_null(attributes(res)[["class"]])
    want <- committed_rows(q$name)
    expect_gt(length(want$from), 10)
    for (col in columns[1:4]) {
      expect_type(res[[col]], "integer")
      expect_identical(res[[col]], want[[col]], info = paste(q$name, col))
    }
    expect_type(res$monetary_cost, "double")
    expect_identical(sprintf("%a", res$monetary_cost), want$monetary_cost, info = q$name)
  }
})

test_that("the steps refuse in order: conversion, handle, fare list, modes, public transport, core", {
  beatty <- transit_net("beatty")
  streets <- transit_net("beatty", feeds = FALSE)
  not_network <- "not a velkora network (was it saved and reloaded? build it again)"
  no_transit <- "the network has no public transport (no GTFS feed)"
  cases <- list(
    list(list(percentiles = 50), "Expected Integers got 50"),
    list(list(fare_cutoffs = c(0L, 2L)), "Expected Doubles got c(0L, 2L)"),
    list(list(olat = 1L), "Expected Doubles got 1L"),
    list(list(max_lts = 2.5, fare_cutoffs = 1L), "Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5"),
    list(list(), not_network),
    list(list(ptr = 5, fare_structure = 5), not_network),
    list(list(ptr = beatty, fare_structure = 5, transit_modes = "XX"), "fare_structure$max_discounted_transfers is missing"),
    list(list(ptr = beatty, transit_modes = "BUS;XX", mode = "walk"), "unknown transit mode 'XX'"),
    list(list(ptr = beatty, mode = "walk", egress_mode = "car"), "unsupported street mode 'walk'"),
    list(list(ptr = beatty, egress_mode = "car"), "unsupported street mode 'car'"),
    # egress_mode is parsed whatever the transit modes.
    list(list(ptr = streets, transit_modes = "", egress_mode = "bus"), "unsupported street mode 'bus'"),
    list(list(ptr = streets, transit_modes = "BUS", egress_mode = "bus"), "unsupported street mode 'bus'"),
    list(list(ptr = streets, transit_modes = "TRANSIT"), no_transit),
    list(list(ptr = streets, transit_modes = ";"), no_transit),
    list(list(ptr = streets, transit_modes = "BUS", fare_structure = NULL), no_transit),
    list(list(ptr = streets, transit_modes = "", fare_structure = NULL),
         "fare_structure is required; create one with setup_fare_structure() or read_fare_structure()"),
    list(list(ptr = beatty, fare_structure = NULL),
         "fare_structure is required; create one with setup_fare_structure() or read_fare_structure()"),
    list(list(ptr = beatty, fare_cutoffs = numeric(0)), "fare_cutoffs must hold at least one number, each >= 0"),
    list(list(ptr = beatty, fare_cutoffs = c(1, NaN)), "fare_cutoffs must hold at least one number, each >= 0"),
    list(list(ptr = beatty, fare_cutoffs = c(2.5, 1, 2.5)), "fare_cutoffs must be unique, 2.5 is repeated"),
    # max_rides below 1 reaches the options as 0, which their check refuses.
    list(list(ptr = beatty, max_rides = -1L), "max_rides must be from 1 to 2147483647, got 0")
  )
  for (case in cases)
    expect_identical(do.call(pareto_error, case[[1]], quote = TRUE), case[[2]], info = case[[2]])
})

test_that("an empty transit_modes routes the streets alone, every origin with every destination", {
  streets <- transit_net("beatty", feeds = FALSE)
  # Three origins (the surplus latitude ignored) and two destinations, a few km apart in town.
  res <- call_pareto(ptr = streets, transit_modes = "", date = 0L, olat = c(36.9150, 36.9050, 36.9090, 1),
                     olon = c(-116.7520, -116.7630, -116.7690), dlat = c(36.9160, 36.9000),
                     dlon = c(-116.7510, -116.7600), percentiles = c(50L, 25L), fare_cutoffs = c(3, 0, 1),
                     max_trip_duration = 120L, n_threads = -1L)
  expect_named(res, columns)
  # The street time does not depend on the fare: one row per pair and percentile, at the first cutoff.
  expect_identical(res$from, rep(1:3, each = 4))
  expect_identical(res$to, rep(rep(1:2, each = 2), 3))
  expect_identical(res$percentile, rep(c(25L, 50L), 6))
  expect_identical(res$monetary_cost, rep(3, 12))
  expect_true(all(res$travel_time >= 0 & res$travel_time < 120))
  # The same frontier with transit_modes "" on the network with feeds, and on one thread.
  expect_identical(call_pareto(ptr = transit_net("beatty"), transit_modes = "", date = 0L,
                               olat = c(36.9150, 36.9050, 36.9090, 1), olon = c(-116.7520, -116.7630, -116.7690),
                               dlat = c(36.9160, 36.9000), dlon = c(-116.7510, -116.7600),
                               percentiles = c(50L, 25L), fare_cutoffs = c(3, 0, 1), max_trip_duration = 120L,
                               n_threads = 1L), res)
})

test_that("no rows give five columns of length 0", {
  streets <- transit_net("beatty", feeds = FALSE)
  res <- call_pareto(ptr = streets, transit_modes = "", dlat = 36.4250, dlon = -117.1330, max_trip_duration = 10L)
  expect_identical(res, list(from = integer(0), to = integer(0), percentile = integer(0),
                             travel_time = integer(0), monetary_cost = numeric(0)))
  expect_identical(call_pareto(ptr = transit_net("beatty"), olat = numeric(0)), res)
})

test_that("n_threads below 1 means every processor: the rows do not change", {
  beatty <- transit_net("beatty")
  q <- committed_requests[[1]]
  run <- function(n) call_pareto(ptr = beatty, olat = q$olat, olon = q$olon, dlat = q$dlat, dlon = q$dlon,
                                 percentiles = q$percentiles, fare_cutoffs = q$cutoffs, n_threads = n)
  one <- run(1L)
  expect_identical(run(-1L), one)
  expect_identical(run(0L), one)
})

test_that("an interrupt during a long frontier returns the stopped result", {
  cobb <- transit_net("cobb-county")
  q <- committed_requests[[2]]
  set.seed(3)
  n <- 400
  olat <- runif(n, 33.75, 33.95)
  olon <- runif(n, -84.60, -84.45)
  interrupt_after(0.3)
  t0 <- proc.time()[["elapsed"]]
  res <- call_pareto(ptr = cobb, olat = olat, olon = olon, dlat = q$dlat, dlon = q$dlon, date = q$date,
                     time_window = 120L, percentiles = q$percentiles, fare_structure = q$fares,
                     fare_cutoffs = c(0, 1, 2, 2.5, 3, 4, 5, 6), n_threads = 2L)
  elapsed <- proc.time()[["elapsed"]] - t0
  expect_s3_class(res, "velkora_stopped")
  expect_named(res, "condition")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(elapsed, 10)
})
