# rs_trip_options on cobb-county (bus) and its street-only network: the three
# tables, the argument conversions and refusals in order, the output settings
# checked before the run, the files against committed goldens and read back
# by data.table, and an interrupt.

# Two pairs along CobbLinc route 30, one each way, and a short walk.
trip_pairs <- list(olat = c(33.8125, 33.8600, 33.8300), olon = c(-84.5720, -84.5985, -84.5760),
                   dlat = c(33.8520, 33.8230, 33.8330), dlon = c(-84.5880, -84.5755, -84.5760))

trip <- function(net, p = trip_pairs, ..., olat = p$olat, olon = p$olon, dlat = p$dlat,
                 dlon = p$dlon, mode = "WALK", transit = "BUS", egress_mode = "WALK",
                 date = 20211011L, departure_time = 7L * 3600L, time_window = 10L,
                 criteria = character(0), max_walk_time = 30L, max_bike_time = 30L,
                 max_car_time = 30L, max_trip_duration = 120L, walk_speed = 3.6, bike_speed = 12,
                 max_rides = 3L, max_lts = 2L, n_threads = 2L, scenario = NULL,
                 fare_structure = NULL, max_fare = Inf, max_options = 0L, itineraries = TRUE,
                 drop_geometry = FALSE, osm_link_ids = FALSE, output = NULL, walk_resolution = 60L)
  velkora:::rs_trip_options(net, olat, olon, dlat, dlon, mode, transit, egress_mode, date,
                            departure_time, time_window, criteria, max_walk_time, max_bike_time,
                            max_car_time, max_trip_duration, walk_speed, bike_speed, max_rides,
                            max_lts, n_threads, scenario, fare_structure, max_fare, max_options,
                            itineraries, drop_geometry, osm_link_ids, output, walk_resolution)

option_names <- c("pair", "option", "total_time", "fare", "transfers", "walk_time",
                  "departure_time", "arrival_time", "n_departures", "first_departure",
                  "last_departure", "description")
departure_names <- c("pair", "option", "departure_time", "arrival_time", "total_time")
leg_names <- c("pair", "option", "segment", "mode", "cumulative_fare", "segment_duration", "wait",
               "distance", "route", "osm_id_list", "edge_id_list", "board_stop_id",
               "alight_stop_id", "geometry")

clock_seconds <- function(x) {
  p <- do.call(rbind, lapply(strsplit(x, ":", fixed = TRUE), as.integer))
  p[, 1] * 3600L + p[, 2] * 60L + p[, 3]
}

trip_fares <- function() velkora:::rs_setup_fare_structure(transit_net("cobb-county"), 2.5, "MODE")

# Every table a plain named list of equal-length columns, NULL ones included.
expect_table <- function(t, names, nulls = character(0)) {
  expect_identical(names(attributes(t)), "names")
  expect_identical(names(t), names)
  expect_identical(names(t)[vapply(t, is.null, TRUE)], nulls)
  expect_length(unique(lengths(t[!vapply(t, is.null, TRUE)])), 1L)
}

test_that("cobb-county gives the options, their departures and their legs", {
  net <- transit_net("cobb-county")
  r <- trip(net, osm_link_ids = TRUE)
  expect_identical(names(r), c("options", "departures", "legs"))
  expect_table(r$options, option_names, "fare")
  expect_table(r$departures, departure_names)
  expect_table(r$legs, leg_names, "cumulative_fare")
  o <- r$options
  expect_identical(sort(unique(o$pair)), 1:3)
  expect_false(is.unsorted(o$pair))
  expect_identical(o$option, as.integer(ave(o$pair, o$pair, FUN = seq_along)))
  expect_true(any(o$transfers > 0L) && any(grepl("BUS", o$description)))
  # The departures of each option: as many as it counts, first and last as
  # it shows, each arriving after its total time.
  key <- paste(o$pair, o$option)
  d <- r$departures
  dkey <- paste(d$pair, d$option)
  expect_identical(as.vector(table(factor(dkey, levels = key))), o$n_departures)
  by_option <- split(d$departure_time, factor(dkey, levels = key))
  expect_identical(unname(vapply(by_option, `[`, "", 1)), o$first_departure)
  expect_identical(unname(vapply(by_option, tail, "", 1)), o$last_departure)
  # total_time has one decimal of minutes: within 3 s of the seconds.
  expect_true(all(abs(clock_seconds(d$arrival_time) - clock_seconds(d$departure_time) - d$total_time * 60) < 3.001))
  expect_identical(clock_seconds(o$arrival_time) >= clock_seconds(o$departure_time), rep(TRUE, length(key)))
  # Legs: every option has an itinerary here, segments numbered from 1.
  lkey <- paste(r$legs$pair, r$legs$option)
  expect_setequal(unique(lkey), key)
  expect_identical(r$legs$segment, as.integer(ave(seq_along(lkey), lkey, FUN = seq_along)))
  ride <- r$legs$mode == "BUS"
  expect_true(any(ride))
  expect_true(all(nzchar(r$legs$board_stop_id[ride]) & nzchar(r$legs$alight_stop_id[ride])))
  expect_true(all(startsWith(r$legs$geometry, "LINESTRING")))
  # The same on one thread.
  expect_identical(trip(net, osm_link_ids = TRUE, n_threads = 1L), r)

  # The switches: fares fill both fare columns (the direct walk at 0), the
  # ids and the geometry go by their switches, legs by itineraries.
  f <- trip(net, fare_structure = trip_fares(), drop_geometry = TRUE)
  expect_table(f$options, option_names)
  expect_table(f$legs, leg_names, c("osm_id_list", "edge_id_list", "board_stop_id", "alight_stop_id", "geometry"))
  expect_true(all(f$options$fare[f$options$transfers == 0L & grepl("BUS", f$options$description)] == 2.5))
  expect_true(all(f$options$fare[f$options$description == "WALK"] == 0))
  n <- trip(net, itineraries = FALSE)
  expect_null(n$legs)
  expect_identical(names(n), c("options", "departures", "legs"))
  expect_identical(n$options, r$options)
  expect_identical(n$departures, r$departures)
})

test_that("the arguments convert and are refused in order", {
  net <- transit_net("cobb-county")
  streets <- transit_net("cobb-county", feeds = FALSE)
  p2 <- lapply(trip_pairs, `[`, 1:2)
  two <- trip(net, p2)
  # olat of 3 and olon of 2: two origins, which pair with two destinations ...
  expect_identical(trip(net, p2, olat = trip_pairs$olat), two)
  # ... and not with three.
  expect_error(trip(net, p2, olat = trip_pairs$olat, dlat = trip_pairs$dlat, dlon = trip_pairs$dlon),
               "origins and destinations must pair up: 2 origins, 3 destinations", fixed = TRUE)
  # -1 reaches the driver as 0: all options, all threads.
  expect_identical(trip(net, p2, max_options = -1L), two)
  expect_identical(trip(net, p2, n_threads = -1L), two)
  expect_identical(trip(net, p2, date = 20211011), two)
  expect_lt(length(trip(net, p2, max_options = 1L)$options$pair), length(two$options$pair))
  cases <- list(
    list(list(olat = c(33L, 34L)), "Expected Doubles got c(33L, 34L)"),
    list(list(date = 20211011.5), "Failed to convert a float to a whole number: not a whole number"),
    list(list(criteria = c("TIME", NA)), "Must not be NA."),
    list(list(transit = "BUS;ROCKT"), "unknown transit mode 'ROCKT'"),
    list(list(mode = "walk"), "unsupported street mode 'walk'"),
    list(list(egress_mode = "boat"), "unsupported street mode 'boat'"),
    list(list(criteria = c("TIME", "time")), "unknown criterion 'time'"),
    list(list(date = -1L), "date must be a calendar date written yyyymmdd, got 0"),
    list(list(max_rides = -1L), "max_rides must be from 1 to 2147483647, got 0"),
    list(list(walk_resolution = 0L), "walk_resolution must be at least 1 second, got 0"),
    list(list(fare_structure = list(1)), "fare"),
    # Order: the street mode before the transit modes, those before the egress
    # mode, the criteria and the fare list before every check of the driver.
    list(list(mode = "walk", transit = "ROCKT"), "unsupported street mode 'walk'"),
    list(list(transit = "ROCKT", egress_mode = "boat"), "unknown transit mode 'ROCKT'"),
    list(list(egress_mode = "boat", criteria = "time"), "unsupported street mode 'boat'"),
    list(list(criteria = "time", fare_structure = list(1)), "unknown criterion 'time'"),
    list(list(fare_structure = list(1), walk_resolution = 0L), "fare"))
  for (k in cases)
    expect_error(do.call(trip, c(list(net, p2), k[[1]])), k[[2]], fixed = TRUE,
                 info = paste(names(k[[1]]), collapse = " "))
  # Two FARE criteria pass here (with a fare structure, the driver takes them).
  expect_identical(names(trip(net, p2, criteria = c("FARE", "FARE"), fare_structure = trip_fares())),
                   c("options", "departures", "legs"))
  # "TRANSIT" and "" are street-only and serve on a network without feeds,
  # where the egress mode is not read; "BUS" does not.
  walk <- lapply(trip_pairs, `[`, 3)
  for (t in c("TRANSIT", "")) {
    s <- trip(streets, walk, transit = t, egress_mode = "BOAT")
    expect_identical(s$options$description, "WALK", info = t)
    expect_identical(s$legs$mode, "WALK", info = t)
  }
  expect_error(trip(streets, walk, transit = "BUS"),
               "public transport options need the network's transit layer", fixed = TRUE)
})

test_that("empty coordinates, pairs without options and times past midnight", {
  net <- transit_net("cobb-county")
  # No pair: every column of length 0, legs NULL without itineraries.
  for (itins in c(TRUE, FALSE)) {
    e <- trip(net, lapply(trip_pairs, function(x) numeric(0)), itineraries = itins)
    expect_table(e$options, option_names, "fare")
    expect_identical(unique(lengths(e$options[-4])), 0L)
    expect_identical(unique(lengths(e$departures)), 0L)
    if (itins) expect_identical(unique(lengths(e$legs[-5])), 0L) else expect_null(e$legs)
  }
  # The middle pair lies far from every street: pairs 1 and 3 keep their numbers.
  q <- lapply(trip_pairs, function(x) replace(x, 2, 0))
  r <- trip(net, q)
  expect_identical(unique(r$options$pair), c(1L, 3L))
  expect_identical(unique(r$departures$pair), c(1L, 3L))
  expect_identical(unique(r$legs$pair), c(1L, 3L))
  # A walk leaving at 23:59 arrives after 24:00, hours not wrapped.
  w <- trip(net, lapply(trip_pairs, `[`, 3), transit = "", departure_time = 86340L, time_window = 1L)
  expect_identical(w$departures$departure_time, "23:59:00")
  expect_match(w$departures$arrival_time, "^24:0[0-9]:[0-9]{2}$")
  expect_identical(clock_seconds(w$departures$arrival_time) - 86340L,
                   clock_seconds(w$options$arrival_time) - clock_seconds(w$options$departure_time))
})

test_that("bad output settings are refused before the run, and nothing is written", {
  net <- transit_net("cobb-county")
  dir <- local_dir()
  ok <- list(dir = dir, from_ids = c("a", "b", "c"), to_ids = c("x", "y", "z"))
  with <- function(...) utils::modifyList(ok, list(...))
  cases <- list(
    list(ok[c("dir", "to_ids")], "output$from_ids must be a character vector"),
    list(with(dir = ""), "output$dir is empty: give the directory to write the files into"),
    list(with(dir = character(0)), "output$dir is empty: give the directory to write the files into"),
    list(with(from_ids = c("a", "b")), "output$from_ids must hold one id per origin: it holds 2 ids for 3 origins"),
    list(with(to_ids = c("x", "y", "z", "w")), "output$to_ids must hold one id per destination: it holds 4 ids for 3 destinations"),
    list(with(from_ids = c("a", "b/c", "c")),
         paste0("cannot write ", dir, ": with output_dir the file names are built from the ids (from_<id>.csv), ",
                "and this id cannot be part of a file name in the directory (a path separator): \"b/c\"")),
    list(with(from_ids = c("a", "b", "a"), to_ids = c("x", "y", "x")),
         paste0("cannot write ", dir, ": pairs 1 and 3 would both be written to the file from_a_to_x.csv; ",
                "give each origin-destination pair its own ids")))
  for (k in cases)
    # walk_resolution 0 would fail the run: the output text must come first.
    expect_error(trip(net, output = k[[1]], walk_resolution = 0L), k[[2]], fixed = TRUE)
  expect_length(list.files(dir, all.files = TRUE, no.. = TRUE), 0L)
  # A dir of two texts writes into the second.
  other <- local_dir()
  expect_null(trip(net, output = with(dir = c(dir, other)), itineraries = FALSE))
  expect_length(list.files(dir), 0L)
  expect_setequal(list.files(other), c("from_a_to_x.csv", "from_b_to_y.csv", "from_c_to_z.csv"))
})

golden_dir <- function(...) source_dir("tests", "testthat", "golden", "trip-options", ...)

# The files of the cobb-county pairs in each layout (named as the golden
# folders), three options at most per pair.
file_layouts <- list(
  plain = list(),
  no_itineraries = list(itineraries = FALSE),
  fares_ids = list(fare_structure = quote(trip_fares()), osm_link_ids = TRUE),
  ids_no_geometry = list(osm_link_ids = TRUE, drop_geometry = TRUE))

layout_args <- function(l) lapply(l, function(x) if (is.language(x)) eval(x) else x)

test_that("files match the committed goldens and read back as the tables", {
  net <- transit_net("cobb-county")
  ids <- list(from_ids = c("o1", "o-2", ""), to_ids = c("d1", "d_2", "x"))
  names <- c("from_o1_to_d1.csv", "from_o-2_to_d_2.csv", "from__to_x.csv")
  for (name in names(file_layouts)) {
    dir <- local_dir()
    args <- c(layout_args(file_layouts[[name]]), max_options = 3L)
    expect_null(do.call(trip, c(list(net, output = c(list(dir = dir), ids)), args)))
    files <- sort(list.files(dir))
    expect_identical(files, sort(names))
    expect_golden_files(dir, golden_dir(name), name)
    # data.table reads every file with the header's field count on every
    # line, and the values are those of the in-memory tables.
    mem <- do.call(trip, c(list(net), args))
    back <- data.table::rbindlist(lapply(names, function(f) read_pair_file(file.path(dir, f), paste(name, f))))
    o <- mem$options
    # One line per option, or per segment of its itinerary.
    row <- if (is.null(mem$legs)) seq_along(o$pair) else
      match(paste(mem$legs$pair, mem$legs$option), paste(o$pair, o$option))
    expect_identical(nrow(back), length(row), info = name)
    expect_identical(back$from_id, c("o1", "o-2", "")[o$pair[row]])
    expect_identical(as.numeric(back$from_lat), trip_pairs$olat[o$pair[row]])
    expect_identical(as.numeric(back$to_lon), trip_pairs$dlon[o$pair[row]])
    for (col in c("option", "transfers", "n_departures"))
      expect_identical(as.integer(back[[col]]), o[[col]][row], info = paste(name, col))
    for (col in c("total_time", "walk_time", "fare"))
      if (is.null(o[[col]])) expect_null(back[[col]]) else
        expect_identical(as.numeric(back[[col]]), o[[col]][row], info = paste(name, col))
    for (col in c("departure_time", "arrival_time", "first_departure", "last_departure", "description"))
      expect_identical(back[[col]], o[[col]][row], info = paste(name, col))
    if (is.null(mem$legs)) {
      expect_null(back$segment)
      next
    }
    l <- mem$legs
    for (col in c("segment", "distance"))
      expect_identical(as.integer(back[[col]]), l[[col]], info = paste(name, col))
    for (col in c("segment_duration", "wait", "cumulative_fare"))
      if (!is.null(l[[col]])) expect_identical(as.numeric(back[[col]]), l[[col]], info = paste(name, col))
    for (col in c("mode", "route", "osm_id_list", "edge_id_list", "board_stop_id", "alight_stop_id", "geometry"))
      if (is.null(l[[col]])) expect_null(back[[col]], info = paste(name, col))
      else expect_identical(back[[col]], l[[col]], info = paste(name, col))
  }
})

test_that("a pair without options gets no file; a missing directory fails on the first file", {
  net <- transit_net("cobb-county")
  dir <- local_dir()
  q <- lapply(trip_pairs, function(x) c(0, x[3]))
  out <- list(dir = dir, from_ids = c("far", "o"), to_ids = c("away", "d"))
  writeLines("earlier", file.path(dir, "from_far_to_away.csv"))
  expect_null(trip(net, q, output = out))
  expect_identical(sort(list.files(dir)), c("from_far_to_away.csv", "from_o_to_d.csv"))
  expect_identical(readLines(file.path(dir, "from_far_to_away.csv")), "earlier")
  missing <- file.path(dir, "missing")
  expect_error(trip(net, q, output = list(dir = missing, from_ids = out$from_ids, to_ids = out$to_ids)),
               paste0("cannot write ", missing, ": No such file or directory"), fixed = TRUE)
})

test_that("an interrupt stops the run, and no file is written", {
  net <- transit_net("cobb-county")
  o <- near_stops(net, 2000, 1)
  d <- near_stops(net, 2000, 2)
  p <- list(olat = o$lat, olon = o$lon, dlat = d$lat, dlon = d$lon)
  for (files in c(FALSE, TRUE)) {
    dir <- local_dir()
    out <- if (files) list(dir = dir, from_ids = paste0("o", 1:2000), to_ids = paste0("d", 1:2000))
    interrupt_after(0.5)
    t <- system.time(res <- trip(net, p, time_window = 60L, n_threads = 2L, output = out))
    expect_stopped_by_interrupt(res, t, 5)
    expect_length(list.files(dir), 0L)
  }
})
