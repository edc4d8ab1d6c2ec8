# rs_detailed_itineraries on cobb-county (bus) and atlanta: the 19 columns,
# the argument conversions and refusals in order, the output settings checked
# before the run, the files against committed goldens and read back by
# data.table, and an interrupt.

itin_dir <- function(env = parent.frame()) {
  d <- tempfile("velkora-itin-")
  dir.create(d)
  withr::defer(unlink(d, recursive = TRUE), envir = env)
  normalizePath(d)
}

# Two pairs along CobbLinc route 30, one each way, and a short walk.
cobb_pairs <- list(olat = c(33.8125, 33.8600, 33.8300), olon = c(-84.5720, -84.5985, -84.5760),
                   dlat = c(33.8520, 33.8230, 33.8330), dlon = c(-84.5880, -84.5755, -84.5760))

detailed <- function(net, p = cobb_pairs, ..., olat = p$olat, olon = p$olon, dlat = p$dlat,
                     dlon = p$dlon, mode = "WALK", transit = "BUS", egress_mode = "WALK",
                     date = 20211011L, departure_time = 7L * 3600L, time_window = 10L,
                     max_walk_time = 30L, max_bike_time = 30L, max_car_time = 30L,
                     max_trip_duration = 120L, walk_speed = 3.6, bike_speed = 12, max_rides = 3L,
                     max_lts = 2L, shortest_path = TRUE, n_threads = 2L, drop_geometry = FALSE,
                     scenario = NULL, osm_link_ids = FALSE, output = NULL,
                     suboptimal_minutes = 0L, fare_structure = NULL, max_fare = Inf,
                     fail_fast_raptor = FALSE)
  velkora:::rs_detailed_itineraries(net, olat, olon, dlat, dlon, mode, transit, egress_mode, date,
                                    departure_time, time_window, max_walk_time, max_bike_time,
                                    max_car_time, max_trip_duration, walk_speed, bike_speed,
                                    max_rides, max_lts, shortest_path, n_threads, drop_geometry,
                                    scenario, osm_link_ids, output, suboptimal_minutes,
                                    fare_structure, max_fare, fail_fast_raptor)

result_names <- c("total_fare", "cumulative_fare", "pair", "option", "departure_time",
                  "total_duration", "total_distance", "segment", "mode", "segment_duration",
                  "wait", "distance", "route", "osm_id_list", "edge_id_list", "board_stop_id",
                  "alight_stop_id", "geometry", "warnings")

cobb_fares <- function() velkora:::rs_setup_fare_structure(transit_net("cobb-county"), 2.5, "MODE")

test_that("cobb-county gives the 19 columns, row by row of pairs, itineraries and segments", {
  net <- transit_net("cobb-county")
  r <- detailed(net, osm_link_ids = TRUE)
  expect_identical(names(r), result_names)
  expect_null(r$total_fare)
  expect_null(r$cumulative_fare)
  expect_identical(r$warnings, character(0))
  n <- length(r$pair)
  expect_gt(n, 0)
  for (k in setdiff(result_names, c("total_fare", "cumulative_fare", "warnings")))
    expect_length(r[[k]], n)
  expect_false(is.unsorted(r$pair))
  # Segments count from 1 within each itinerary.
  key <- paste(r$pair, r$option)
  expect_identical(r$segment, as.integer(ave(seq_len(n), key, FUN = seq_along)))
  # Rides carry their stops; street legs their ways.
  ride <- r$mode == "BUS"
  expect_true(any(ride))
  expect_true(all(nzchar(r$board_stop_id[ride]) & nzchar(r$alight_stop_id[ride])))
  expect_true(all(r$osm_id_list[r$mode == "WALK" & r$distance > 0] != "[]"))
  expect_true(all(startsWith(r$geometry, "LINESTRING")))
  # The same on one thread.
  expect_identical(detailed(net, osm_link_ids = TRUE, n_threads = 1L), r)
})

test_that("the arguments convert and are refused in order", {
  net <- transit_net("cobb-county")
  p2 <- lapply(cobb_pairs, `[`, 1:2)
  # olat of 3 and olon of 2: two origins, which pair with two destinations ...
  expect_identical(detailed(net, p2, olat = cobb_pairs$olat), detailed(net, p2))
  # ... and not with three.
  expect_error(detailed(net, p2, olat = cobb_pairs$olat, dlat = cobb_pairs$dlat,
                        dlon = cobb_pairs$dlon),
               "origins and destinations must pair up: 2 origins, 3 destinations", fixed = TRUE)
  expect_identical(detailed(net, p2, max_rides = 2), detailed(net, p2, max_rides = 2L))
  cases <- list(
    list(list(olat = c(33L, 34L)), "Expected Doubles got c(33L, 34L)"),
    list(list(max_rides = 2.5), "Actual value received: 2.5"),
    list(list(date = -5L), "date must be a calendar date written yyyymmdd, got 0"),
    list(list(max_rides = -1L), "max_rides must be from 1 to 2147483647, got 0"),
    list(list(mode = "BOAT"), "unsupported street mode 'BOAT'"),
    list(list(transit = "ROCKET"), "unknown transit mode 'ROCKET'"),
    list(list(egress_mode = "BOAT"), "unsupported street mode 'BOAT'"),
    # Order: the street mode before the transit modes, those before the egress mode, and
    # every argument before the checks of the driver.
    list(list(mode = "BOAT", transit = "ROCKET", max_rides = -1L), "unsupported street mode 'BOAT'"),
    list(list(transit = "ROCKET", egress_mode = "BOAT"), "unknown transit mode 'ROCKET'"),
    list(list(egress_mode = "BOAT", max_rides = -1L), "unsupported street mode 'BOAT'"),
    list(list(fare_structure = list(1), max_rides = -1L), "fare"))
  for (k in cases)
    expect_error(do.call(detailed, c(list(net, p2), k[[1]])), k[[2]], fixed = TRUE,
                 info = paste(names(k[[1]]), collapse = " "))
  # Without transit the egress mode is not read.
  r <- detailed(net, lapply(cobb_pairs, `[`, 3), transit = "", egress_mode = "BOAT")
  expect_true(length(r$mode) > 0 && all(r$mode == "WALK"))
  # A network with frequencies is refused by the driver.
  expect_error(detailed(transit_net("atlanta"), p2), "frequencies", fixed = TRUE)
})

test_that("fares fill the two fare columns, with 0 where an itinerary has none", {
  net <- transit_net("cobb-county")
  r <- detailed(net, fare_structure = cobb_fares(), shortest_path = FALSE)
  # Pair 3 has a direct walk (no fare) and a bus trip: two itineraries, 1 + 3 segments.
  p3 <- r$pair == 3L
  expect_identical(r$option[p3], c(1L, 2L, 2L, 2L))
  expect_identical(r$segment[p3], c(1L, 1L, 2L, 3L))
  expect_identical(r$total_fare[p3], c(0, 2.5, 2.5, 2.5))
  expect_identical(r$cumulative_fare[p3], c(0, 0, 2.5, 2.5))
  expect_true(all(r$total_fare[r$pair < 3L] == 2.5))
  expect_identical(names(r), result_names)
  # Id and geometry columns are NULL by their switches, also without any row.
  for (none in c(FALSE, TRUE)) {
    q <- if (none) lapply(cobb_pairs, function(x) 0) else cobb_pairs
    r <- detailed(net, q, drop_geometry = TRUE)
    is_null <- vapply(r, is.null, TRUE)
    expect_identical(names(r)[is_null], c("total_fare", "cumulative_fare", "osm_id_list",
                                          "edge_id_list", "board_stop_id", "alight_stop_id",
                                          "geometry"))
    lens <- unique(lengths(r[!is_null & names(r) != "warnings"]))
    expect_length(lens, 1L)
    expect_identical(lens == 0L, none)
  }
})

test_that("bad output settings are refused before the run, and nothing is written", {
  net <- transit_net("cobb-county")
  dir <- itin_dir()
  ok <- list(dir = dir, from_ids = c("a", "b", "c"), to_ids = c("x", "y", "z"))
  with <- function(...) utils::modifyList(ok, list(...))
  refused <- function(what, reason) paste0(
    "cannot write ", dir, ": with output_dir the file names are built from the ids (from_<id>.csv), and ",
    what, " cannot be part of a file name in the directory (", reason, "): ")
  windows <- "a character Windows does not allow in file names"
  cases <- list(
    list(with(to_ids = c(1, 2, 3)), "output$to_ids must be a character vector"),
    list(with(dir = ""), "output$dir is empty: give the directory to write the files into"),
    list(with(dir = character(0)), "output$dir is empty: give the directory to write the files into"),
    list(with(from_ids = c("a", "b")), "output$from_ids must hold one id per origin: it holds 2 ids for 3 origins"),
    list(with(from_ids = c("a", "b", "c", "d")), "output$from_ids must hold one id per origin: it holds 4 ids for 3 origins"),
    list(with(to_ids = c("x", "y")), "output$to_ids must hold one id per destination: it holds 2 ids for 3 destinations"),
    list(with(to_ids = c("x", "y", "z", "w")), "output$to_ids must hold one id per destination: it holds 4 ids for 3 destinations"),
    list(with(from_ids = c("a/b", "b", "c"), to_ids = c("c:d", "y", "z")),
         paste0(refused("these ids", "a path separator, or another character not allowed"), "\"a/b\", \"c:d\"")),
    list(with(to_ids = c("x?", "x?", "x?")), paste0(refused("this id", windows), "\"x?\"")),
    list(with(from_ids = c("a", "q\"t", "c")), paste0(refused("this id", windows), "\"q\\\"t\"")),
    list(with(from_ids = c("x:\u0301", "a\tb", "c")),
         paste0(refused("these ids", paste0(windows, ", or another character not allowed")),
                "\"x:\\u{301}\", \"a\\tb\"")),
    list(with(from_ids = c("a", "b", "a"), to_ids = c("x", "y", "x")),
         paste0("cannot write ", dir, ": pairs 1 and 3 would both be written to the file from_a_to_x.csv; give each origin-destination pair its own ids")),
    list(with(from_ids = c("a_to_b", "a", "c"), to_ids = c("c", "b_to_c", "z")),
         paste0("cannot write ", dir, ": pairs 1 and 2 would both be written to the file from_a_to_b_to_c.csv; give each origin-destination pair its own ids")))
  for (k in cases) {
    # max_rides -1 would fail the run: the output text must come first.
    expect_error(detailed(net, output = k[[1]], max_rides = -1L), k[[2]], fixed = TRUE)
  }
  bad <- "a\xff:b"
  Encoding(bad) <- "bytes"
  expect_error(detailed(net, output = with(from_ids = c(bad, "b", "c")), max_rides = -1L),
               "\"a\ufffd:b\"", fixed = TRUE)
  expect_length(list.files(dir, all.files = TRUE, no.. = TRUE), 0L)
})

golden_dir <- function(...) source_dir("tests", "testthat", "golden", "itineraries", ...)

# The files of the cobb-county pairs in each layout (named as the golden folders).
file_layouts <- list(
  plain = list(),
  fares_ids = list(fare_structure = quote(cobb_fares()), osm_link_ids = TRUE, shortest_path = FALSE),
  ids_no_geometry = list(osm_link_ids = TRUE, drop_geometry = TRUE))

layout_args <- function(l) lapply(l, function(x) if (is.language(x)) eval(x) else x)

test_that("files match the committed goldens and read back as the columns", {
  net <- transit_net("cobb-county")
  ids <- list(from_ids = c("o1", "o-2", ""), to_ids = c("d1", "d_2", "x"))
  for (name in names(file_layouts)) {
    dir <- itin_dir()
    args <- layout_args(file_layouts[[name]])
    res <- do.call(detailed, c(list(net, output = c(list(dir = dir), ids)), args))
    expect_identical(res, list(warnings = character(0)))
    files <- sort(list.files(dir))
    # An empty id is a file-name part like any other.
    expect_identical(files, sort(c("from_o1_to_d1.csv", "from_o-2_to_d_2.csv", "from__to_x.csv")))
    expect_golden_files(dir, golden_dir(name), name)
    # data.table reads every file with the header's field count on every line, and the
    # values are those of the in-memory columns.
    mem <- do.call(detailed, c(list(net), args))
    back <- data.table::rbindlist(lapply(c("from_o1_to_d1.csv", "from_o-2_to_d_2.csv", "from__to_x.csv"),
                                         function(f) read_pair_file(file.path(dir, f), paste(name, f))))
    expect_identical(nrow(back), length(mem$pair), info = name)
    pair_id <- c("o1", "o-2", "")[mem$pair]
    expect_identical(back$from_id, pair_id)
    expect_identical(as.numeric(back$from_lat), cobb_pairs$olat[mem$pair])
    expect_identical(as.numeric(back$to_lon), cobb_pairs$dlon[mem$pair])
    for (col in c("option", "total_distance", "segment", "distance"))
      expect_identical(as.integer(back[[col]]), mem[[col]], info = paste(name, col))
    for (col in c("total_duration", "segment_duration", "wait", "total_fare", "cumulative_fare"))
      if (!is.null(mem[[col]])) expect_identical(as.numeric(back[[col]]), mem[[col]], info = paste(name, col))
    for (col in c("departure_time", "mode", "route", "osm_id_list", "edge_id_list",
                  "board_stop_id", "alight_stop_id", "geometry"))
      if (is.null(mem[[col]])) expect_null(back[[col]], info = paste(name, col))
      else expect_identical(back[[col]], mem[[col]], info = paste(name, col))
  }
})

test_that("a pair without itineraries gets no file; a missing directory fails on the first file", {
  net <- transit_net("cobb-county")
  dir <- itin_dir()
  q <- lapply(cobb_pairs, function(x) c(0, x[3]))
  out <- list(dir = dir, from_ids = c("far", "o"), to_ids = c("away", "d"))
  writeLines("earlier", file.path(dir, "from_far_to_away.csv"))
  expect_identical(detailed(net, q, output = out), list(warnings = character(0)))
  expect_identical(sort(list.files(dir)), c("from_far_to_away.csv", "from_o_to_d.csv"))
  expect_identical(readLines(file.path(dir, "from_far_to_away.csv")), "earlier")
  missing <- file.path(dir, "missing")
  expect_error(detailed(net, q, output = list(dir = missing, from_ids = out$from_ids, to_ids = out$to_ids)),
               paste0("cannot write ", missing, ": No such file or directory"), fixed = TRUE)
})

test_that("an interrupt stops the run, and no file is written", {
  net <- transit_net("cobb-county")
  o <- near_stops(net, 2000, 1)
  d <- near_stops(net, 2000, 2)
  p <- list(olat = o$lat, olon = o$lon, dlat = d$lat, dlon = d$lon)
  for (files in c(FALSE, TRUE)) {
    dir <- itin_dir()
    out <- if (files) list(dir = dir, from_ids = paste0("o", 1:2000), to_ids = paste0("d", 1:2000))
    interrupt_after(1)
    t <- system.time(res <- detailed(net, p, shortest_path = FALSE, time_window = 60L,
                                     n_threads = 2L, output = out))
    expect_stopped_by_interrupt(res, t, 5)
    expect_length(list.files(dir), 0L)
  }
})
