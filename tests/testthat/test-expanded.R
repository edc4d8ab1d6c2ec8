# rs_expanded: the departure and arrival searches' rows, in memory and as
# one CSV file per origin, on the shared atlanta, cobb-county and beatty
# directories.

call_expanded <- function(net, o, d, transit_modes = "BUS;RAIL;TRAM;SUBWAY", access_mode = "WALK",
                          egress_mode = "WALK", bike_speed = 12, max_lts = 2L, max_bike_time = 30L,
                          max_car_time = 30L, arrival = FALSE, date = 20211011L,
                          departure_time = 28800L, time_window = 10L, max_walk_time = 20L,
                          max_trip_duration = 60L, walk_speed = 3.6, max_rides = 3L,
                          draws_per_minute = 5L, has_seed = TRUE, seed = 13L, n_threads = 2L,
                          scenario = NULL, output = NULL) {
  velkora:::rs_expanded(net, o$lat, o$lon, d$lat, d$lon, transit_modes, access_mode, egress_mode,
                        bike_speed, max_lts, max_bike_time, max_car_time, arrival, date,
                        departure_time, time_window, max_walk_time, max_trip_duration, walk_speed,
                        max_rides, draws_per_minute, has_seed, seed, n_threads, scenario, output)
}

area_expanded <- function(area, o, d, ...) {
  r <- area_request[[area]]
  call_expanded(transit_net(area), o, d, date = r$date, departure_time = r$departure_time, ...)
}

columns <- c("from", "to", "departure", "draw", "access_time", "wait_time", "ride_time",
             "transfer_time", "egress_time", "routes", "n_rides", "total_time")
trip_columns <- columns[5:12]

hhmmss <- function(s) sprintf("%02d:%02d:%02d", s %/% 3600L, s %/% 60L %% 60L, s %% 60L)

# The file rows as the in-memory columns: ids back to indices (o%03d,
# d%03d), hh:mm:ss back to seconds, empty fields to NA.
file_columns <- function(got, breakdown) {
  na <- function(x) ifelse(x == "", NA, x)
  secs <- vapply(strsplit(got$departure_time, ":"), function(p) sum(as.integer(p) * c(3600L, 60L, 1L)), 0L)
  out <- list(from = as.integer(sub("^o", "", got$from_id)), to = as.integer(sub("^d", "", got$to_id)),
              departure = secs, draw = as.integer(got$draw_number))
  if (breakdown)
    for (col in c("access_time", "wait_time", "ride_time", "transfer_time", "egress_time"))
      out[[col]] <- as.numeric(na(got[[col]]))
  out$routes <- na(got$routes)
  if (breakdown) out$n_rides <- as.integer(na(got$n_rides))
  out$total_time <- as.numeric(na(got$total_time))
  out
}

test_that("rows are the same on 1, 2 and 8 threads and in the files of both headers, in every area", {
  skip_if_not_installed("data.table")
  for (area in c("atlanta", "cobb-county", "beatty")) {
    net <- transit_net(area)
    o <- near_stops(net, 12, 1)
    d <- near_stops(net, 25, 2)
    res <- area_expanded(area, o, d, n_threads = 1L)
    expect_named(res, columns)
    expect_gt(length(res$from), 100, label = area)
    expect_true(all(vapply(res[c("from", "to", "departure", "draw", "n_rides")], is.integer, TRUE)))
    expect_true(all(vapply(res[c(5:9, 12)], is.double, TRUE)))
    expect_type(res$routes, "character")
    expect_false(is.unsorted(res$from))
    # NA exactly in the eight trip columns of the rows without a trip.
    none <- is.na(res$routes)
    expect_true(any(!none))
    for (col in trip_columns) expect_identical(is.na(res[[col]]), none, info = paste(area, col))
    expect_false(anyNA(unlist(res[1:4])))
    # Departures within the window, draws from 1 to 5 on frequency-based networks.
    r <- area_request[[area]]
    expect_true(all(res$departure >= r$departure_time & res$departure < r$departure_time + 600L))
    expect_true(all(res$draw >= 1L & res$draw <= 5L))
    for (threads in c(2L, 8L))
      expect_identical(area_expanded(area, o, d, n_threads = threads), res, info = paste(area, threads))

    for (breakdown in c(TRUE, FALSE)) {
      dir <- local_dir()
      out <- list(dir = dir, from_ids = sprintf("o%03d", 1:12), to_ids = sprintf("d%03d", 1:25),
                  breakdown = breakdown)
      expect_null(area_expanded(area, o, d, n_threads = 8L, output = out))
      expect_setequal(list.files(dir), sprintf("from_o%03d.csv", unique(res$from)))
      got <- read_file_rows(dir)
      header <- c("from_id", "to_id", "departure_time", "draw_number",
                  if (breakdown) c("access_time", "wait_time", "ride_time", "transfer_time", "egress_time"),
                  "routes", if (breakdown) "n_rides", "total_time")
      expect_identical(names(got), header)
      expect_true(all(grepl("^[0-9]{2}:[0-9]{2}:[0-9]{2}$", got$departure_time)))
      # Minutes as Java prints them: a whole number keeps ".0".
      expect_true(all(grepl("^$|^[0-9]+\\.[0-9]+$", got$total_time)))
      want <- if (breakdown) res else res[c("from", "to", "departure", "draw", "routes", "total_time")]
      expect_identical(file_columns(got, breakdown), want, info = paste(area, breakdown))
    }
  }
})

test_that("the arrival search gives at most one row per pair, and its window rule", {
  net <- transit_net("cobb-county")
  o <- near_stops(net, 8, 3)
  d <- near_stops(net, 20, 4)
  r <- area_request[["cobb-county"]]
  arr <- call_expanded(net, o, d, arrival = TRUE, date = r$date, departure_time = r$departure_time,
                       time_window = 60L, max_trip_duration = 60L)
  expect_named(arr, columns)
  expect_gt(length(arr$from), 0)
  expect_false(anyDuplicated(paste(arr$from, arr$to)) > 0)
  ok <- !is.na(arr$total_time)
  expect_true(all(arr$departure[ok] + 60 * arr$total_time[ok] <= r$departure_time + 3600 + 30))
  expect_identical(call_expanded(net, o, d, arrival = TRUE, date = r$date, departure_time = r$departure_time,
                                 time_window = 60L, max_trip_duration = 60L, n_threads = 8L), arr)
  expect_error(call_expanded(net, o, d, arrival = TRUE, time_window = 60L, max_trip_duration = 90L),
               "^an arrival search needs time_window = max_trip_duration$")
})

test_that("points pair up to the shorter vector; indices count from 1", {
  net <- transit_net("atlanta")
  o <- near_stops(net, 5, 5)
  d <- near_stops(net, 8, 6)
  res <- call_expanded(net, list(lat = o$lat[1:3], lon = o$lon), list(lat = d$lat, lon = d$lon[1:6]))
  expect_identical(res, call_expanded(net, list(lat = o$lat[1:3], lon = o$lon[1:3]),
                                      list(lat = d$lat[1:6], lon = d$lon[1:6])))
  expect_true(all(res$from %in% 1:3) && all(res$to %in% 1:6))
  none <- call_expanded(net, list(lat = 0, lon = 0), d)
  expect_named(none, columns)
  expect_length(none$from, 0)
})

test_that("the error texts, in the order of the arguments", {
  net <- transit_net("atlanta")
  streets <- transit_net("atlanta", feeds = FALSE)
  o <- near_stops(net, 2, 7)
  dir <- file.path(tempdir(), "velkora-expanded-errors")
  out <- list(dir = dir, from_ids = c("a", "b"), to_ids = c("x", "y"), breakdown = TRUE)
  expect_error(call_expanded(streets, o, o, transit_modes = "BOAT", access_mode = "walk", scenario = 1, output = 2),
               "^the network has no public transport \\(no GTFS feed\\)$")
  expect_error(call_expanded(net, o, o, transit_modes = "BOAT", access_mode = "walk"), "^unknown transit mode 'BOAT'$")
  expect_error(call_expanded(net, o, o, access_mode = "walk", egress_mode = "x"), "^unsupported street mode 'walk'$")
  expect_error(call_expanded(net, o, o, egress_mode = "Walk"), "^unsupported street mode 'Walk'$")
  expect_error(call_expanded(net, o, o, scenario = list(), output = 1),
               "^scenario\\$carspeed_scale must be a double vector$")
  expect_error(call_expanded(net, o, o, output = "x"), "^output must be NULL or a list$")
  for (b in list(NULL, NA, 1, "TRUE", c(TRUE, FALSE)))
    expect_error(call_expanded(net, o, o, date = 0L, output = modifyList(out, list(breakdown = b))),
                 "^output\\$breakdown must be TRUE or FALSE$")
  expect_error(call_expanded(net, o, o, date = 0L, output = out[-4]), "^output\\$breakdown must be TRUE or FALSE$")
  expect_error(call_expanded(net, o, o, date = 0L, output = modifyList(out, list(from_ids = c("a", "b/c")))),
               "cannot be part of a file name")
  expect_error(call_expanded(net, o, o, date = 0L, output = modifyList(out, list(dir = ""))),
               "^output\\$dir is empty: give the directory to write the files into$")
  expect_false(dir.exists(dir))
  expect_error(call_expanded(net, o, o, max_rides = -1L), "^max_rides must be from 1 to 2147483647, got 0$")
  expect_error(call_expanded(net, o, o, date = 20211131L),
               "^date must be a calendar date written yyyymmdd, got 20211131$")
  none <- list(lat = numeric(), lon = numeric())
  expect_null(call_expanded(net, none, o, date = 0L, output = modifyList(out, list(from_ids = character()))))
  expect_false(dir.exists(dir))
  expect_error(call_expanded(net, o, o, arrival = NA), "Must not be NA|NA")
})

test_that("an interrupt during a file run keeps whole chunks, each equal to its in-memory rows", {
  skip_if_not_installed("data.table")
  net <- transit_net("atlanta")
  # Enough origins that the run cannot end before the interrupt: 20,000 took
  # about 3.3 s on an idle machine, so the interrupt at 3 s often came after it.
  n <- 200000
  o <- near_stops(net, n, 9)
  # 10 minutes x 5 draws x 2,622 destinations: 131,100 rows per origin at
  # most, chunks of 64 origins; all but 10 destinations lie far from every street.
  nd <- 2622
  d10 <- near_stops(net, 10, 10)
  d <- pad_far(d10, nd)
  dir <- local_dir()
  out <- list(dir = dir, from_ids = sprintf("o%06d", seq_len(n)), to_ids = sprintf("d%04d", seq_len(nd)),
              breakdown = FALSE)
  interrupt_after(3)
  t <- system.time(res <- call_expanded(net, o, d, output = out, n_threads = 4L))
  run <- interrupted_run_files(res, t, dir, n, 30)
  upto <- run$upto
  mem <- call_expanded(net, list(lat = o$lat[1:upto], lon = o$lon[1:upto]), d10, n_threads = 4L)
  expect_setequal(run$written, unique(mem$from))
  got <- read_file_rows(dir)
  expect_identical(paste(got$from_id, got$to_id, got$departure_time, got$draw_number, got$routes),
                   paste(sprintf("o%06d", mem$from), sprintf("d%04d", mem$to), hhmmss(mem$departure),
                         mem$draw, ifelse(is.na(mem$routes), "", mem$routes)))
})
