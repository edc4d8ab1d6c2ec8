# rs_transit_ttm on networks built from the shared atlanta (frequency-based
# trips), cobb-county (two feeds) and beatty (the sample feed) directories.

call_transit_ttm <- function(net, o, d, transit_modes = "BUS;RAIL;TRAM;SUBWAY", access_mode = "WALK",
                             egress_mode = "WALK", bike_speed = 12, max_lts = 2L, max_bike_time = 30L,
                             max_car_time = 30L, date = 20211011L, departure_time = 28800L,
                             time_window = 10L, percentiles = 50L, max_walk_time = 20L,
                             max_trip_duration = 60L, walk_speed = 3.6, max_rides = 3L,
                             draws_per_minute = 5L, has_seed = TRUE, seed = 7L, n_threads = 2L,
                             scenario = NULL, output = NULL, fare_structure = NULL, max_fare = Inf) {
  velkora:::rs_transit_ttm(net, o$lat, o$lon, d$lat, d$lon, transit_modes, access_mode, egress_mode,
                           bike_speed, max_lts, max_bike_time, max_car_time, date, departure_time,
                           time_window, percentiles, max_walk_time, max_trip_duration, walk_speed,
                           max_rides, draws_per_minute, has_seed, seed, n_threads, scenario, output,
                           fare_structure, max_fare)
}

area_ttm <- function(area, o, d, ...) {
  r <- area_request[[area]]
  call_transit_ttm(transit_net(area), o, d, date = r$date, departure_time = r$departure_time, ...)
}

# The files of a run read back as the in-memory columns (character ids
# o%03d and d%03d).
files_as_columns <- function(dir, k) {
  files <- list.files(dir, full.names = TRUE)
  if (!length(files)) return(NULL)
  got <- data.table::rbindlist(lapply(sort(files), data.table::fread, colClasses = "character"))
  cols <- list(as.integer(sub("^o", "", got$from_id)), as.integer(sub("^d", "", got$to_id)))
  for (j in seq_len(k)) cols[[2 + j]] <- as.integer(ifelse(got[[2 + j]] == "", NA, got[[2 + j]]))
  cols
}

test_that("results are the same on 1, 2 and 8 threads and in the files, in every area", {
  skip_if_not_installed("data.table")
  for (area in c("atlanta", "cobb-county", "beatty")) {
    net <- transit_net(area)
    o <- near_stops(net, 30, 1)
    d <- near_stops(net, 40, 2)
    res <- area_ttm(area, o, d, percentiles = c(75L, 5L, 50L), n_threads = 1L)
    expect_length(res, 5)
    expect_null(names(res))
    expect_true(all(vapply(res, is.integer, TRUE)))
    expect_gt(length(res[[1]]), 30, label = area)
    expect_false(anyNA(res[[3]]))
    expect_false(is.unsorted((res[[1]] - 1) * 40 + res[[2]], strictly = TRUE))
    # Percentiles ascending: p5 <= p50 <= p75 where present.
    expect_true(all(res[[3]] <= res[[4]] | is.na(res[[4]])))
    expect_true(all(res[[4]] <= res[[5]] | is.na(res[[5]])))
    expect_true(all(is.na(res[[5]]) | !is.na(res[[4]])))
    for (threads in c(2L, 8L))
      expect_identical(area_ttm(area, o, d, percentiles = c(75L, 5L, 50L), n_threads = threads), res,
                       info = paste(area, threads))

    dir <- local_dir()
    out <- list(dir = dir, from_ids = sprintf("o%03d", 1:30), to_ids = sprintf("d%03d", 1:40))
    expect_null(area_ttm(area, o, d, percentiles = c(75L, 5L, 50L), n_threads = 8L, output = out))
    expect_setequal(list.files(dir), sprintf("from_o%03d.csv", unique(res[[1]])))
    expect_identical(readLines(file.path(dir, sprintf("from_o%03d.csv", res[[1]][1])), n = 1),
                     "from_id,to_id,travel_time_p05,travel_time_p50,travel_time_p75")
    expect_identical(files_as_columns(dir, 3), res, info = area)
  }
})

test_that("points pair up to the shorter vector; percentiles come in ascending columns", {
  net <- transit_net("atlanta")
  o <- near_stops(net, 5, 3)
  d <- near_stops(net, 60, 4)
  three <- list(lat = o$lat[1:3], lon = o$lon[1:3])
  res <- call_transit_ttm(net, list(lat = o$lat[1:3], lon = o$lon), d, percentiles = c(90L, 50L))
  expect_identical(res, call_transit_ttm(net, three, d, percentiles = c(90L, 50L)))
  expect_true(all(res[[1]] %in% 1:3))
  expect_identical(res[[3]], call_transit_ttm(net, three, d, percentiles = 50L)[[3]])
  p90 <- call_transit_ttm(net, three, d, percentiles = 90L)
  key <- paste(res[[1]], res[[2]])
  expect_identical(res[[4]][match(paste(p90[[1]], p90[[2]]), key)], p90[[3]])
  # A pair reached at p50 but not within the limit at p90: NA in the last column only.
  tight <- call_transit_ttm(net, near_stops(net, 20, 3), d, percentiles = c(90L, 50L), max_trip_duration = 25L)
  expect_true(any(is.na(tight[[4]])))
  expect_false(anyNA(tight[[3]]))
  expect_true(all(tight[[3]] <= 25L))
  # n_threads below 1 means all.
  expect_identical(call_transit_ttm(net, three, d, n_threads = -3L), call_transit_ttm(net, three, d, n_threads = 0L))
})

test_that("no pair reached gives 2 + k empty integer vectors", {
  net <- transit_net("atlanta")
  far <- list(lat = c(0, 1), lon = c(0, 1))
  expect_identical(call_transit_ttm(net, far, near_stops(net, 3, 5), percentiles = c(50L, 95L, 25L)),
                   list(integer(), integer(), integer(), integer(), integer()))
  expect_identical(call_transit_ttm(net, far, list(lat = numeric(), lon = numeric())),
                   list(integer(), integer(), integer()))
})

test_that("the error texts, in the order of the arguments", {
  net <- transit_net("atlanta")
  streets <- transit_net("atlanta", feeds = FALSE)
  o <- near_stops(net, 2, 6)
  dir <- file.path(tempdir(), "velkora-transit-ttm-errors")
  out <- list(dir = dir, from_ids = c("a", "b"), to_ids = c("x", "y"))
  # No public transport before anything else is read.
  expect_error(call_transit_ttm(streets, o, o, transit_modes = "BOAT", access_mode = "walk", date = 0L,
                                scenario = 1, output = 2, fare_structure = 3),
               "^the network has no public transport \\(no GTFS feed\\)$")
  expect_error(call_transit_ttm(net, o, o, transit_modes = "BUS;BOAT;RAIL", access_mode = "walk"),
               "^unknown transit mode 'BOAT'$")
  expect_error(call_transit_ttm(net, o, o, access_mode = "walk", egress_mode = "bike"),
               "^unsupported street mode 'walk'$")
  expect_error(call_transit_ttm(net, o, o, egress_mode = "TRANSIT"), "^unsupported street mode 'TRANSIT'$")
  expect_error(call_transit_ttm(net, o, o, fare_structure = list(), scenario = 1),
               "^fare_structure\\$max_discounted_transfers must be a single number$")
  expect_error(call_transit_ttm(net, o, o, scenario = list(), output = 1),
               "^scenario\\$carspeed_scale must be a double vector$")
  expect_error(call_transit_ttm(net, o, o, output = "x"), "^output must be NULL or a list$")
  # The output settings before any option is judged, and before anything is computed.
  expect_error(call_transit_ttm(net, o, o, date = 0L, output = modifyList(out, list(from_ids = c("a", "b/c")))),
               "cannot be part of a file name")
  expect_error(call_transit_ttm(net, o, o, date = 0L, output = modifyList(out, list(dir = ""))),
               "^output\\$dir is empty: give the directory to write the files into$")
  expect_error(call_transit_ttm(net, o, o, date = 0L, output = modifyList(out, list(to_ids = "x"))),
               "output\\$to_ids")
  expect_false(dir.exists(dir))
  # From here on the driver judges the options.
  expect_error(call_transit_ttm(net, o, o, max_rides = -1L), "^max_rides must be from 1 to 2147483647, got 0$")
  expect_error(call_transit_ttm(net, o, o, date = 20211131L),
               "^date must be a calendar date written yyyymmdd, got 20211131$")
  expect_error(call_transit_ttm(net, o, o, percentiles = c(50L, NA)), "^percentiles must be in 1\\.\\.=99, got -2147483648$")
  expect_error(call_transit_ttm(net, o, o, max_fare = 5), "^max_fare requires a fare_structure")
  # No origin id with no origin: nothing is checked or written.
  none <- list(lat = numeric(), lon = numeric())
  expect_null(call_transit_ttm(net, none, o, date = 0L, output = modifyList(out, list(from_ids = character()))))
  expect_false(dir.exists(dir))
  # Arguments of the wrong kind never reach the body.
  expect_error(call_transit_ttm(streets, list(lat = 1L, lon = 1), o), "Doubles")
  expect_error(call_transit_ttm(net, o, o, percentiles = 50), "Integers")
})

test_that("a file that cannot be written ends the run with its path and reason", {
  net <- transit_net("atlanta")
  o <- near_stops(net, 3, 7)
  d <- near_stops(net, 30, 8)
  dir <- local_dir()
  blocked <- file.path(dir, "not-a-dir")
  writeLines("x", blocked)
  out <- list(dir = blocked, from_ids = c("a", "b", "c"), to_ids = sprintf("d%02d", 1:30))
  expect_error(call_transit_ttm(net, o, d, output = out),
               paste0("^cannot write '", blocked, "/from_a\\.csv': "))
})

test_that("an interrupt during a file run keeps whole chunks, each equal to its in-memory rows", {
  skip_if_not_installed("data.table")
  net <- transit_net("cobb-county")
  n <- 20000
  o <- near_stops(net, n, 9)
  # 2 percentiles x 65,536 destinations make chunks of 64 origins; all but
  # the first 20 destinations lie far from every street.
  nd <- 65536
  d20 <- near_stops(net, 20, 10)
  d <- pad_far(d20, nd)
  dir <- local_dir()
  out <- list(dir = dir, from_ids = sprintf("o%05d", seq_len(n)), to_ids = sprintf("d%05d", seq_len(nd)))
  r <- area_request[["cobb-county"]]
  interrupt_after(3)
  t <- system.time(res <- call_transit_ttm(net, o, d, date = r$date, departure_time = r$departure_time,
                                           percentiles = c(50L, 90L), output = out, n_threads = 4L))
  run <- interrupted_run_files(res, t, dir, n, 30)
  upto <- run$upto
  mem <- call_transit_ttm(net, list(lat = o$lat[1:upto], lon = o$lon[1:upto]), d20, date = r$date,
                          departure_time = r$departure_time, percentiles = c(50L, 90L), n_threads = 4L)
  expect_setequal(run$written, unique(mem[[1]]))
  got <- read_file_rows(dir)
  expect_identical(paste(got$from_id, got$to_id, got$travel_time_p50, got$travel_time_p90),
                   paste(sprintf("o%05d", mem[[1]]), sprintf("d%05d", mem[[2]]), mem[[3]],
                         ifelse(is.na(mem[[4]]), "", mem[[4]])))
})
