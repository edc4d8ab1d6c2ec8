# rs_street_ttm: what can be checked without a built network.

call_street_ttm <- function(ptr = NULL, olat = 45, olon = 7, dlat = 45, dlon = 7, mode = "WALK",
                            walk_speed = 3.6, bike_speed = 12, max_lts = 2L,
                            max_trip_duration = 120L, n_threads = 1L, scenario = NULL,
                            output = NULL) {
  velkora:::rs_street_ttm(ptr, olat, olon, dlat, dlon, mode, walk_speed, bike_speed, max_lts,
                          max_trip_duration, n_threads, scenario, output)
}

test_that("anything but a live network is refused first", {
  msg <- "^not a velkora network \\(was it saved and reloaded\\? build it again\\)$"
  expect_error(call_street_ttm(NULL), msg)
  expect_error(call_street_ttm(list(), mode = "walk", output = 3), msg)
})

test_that("arguments of the wrong kind are refused before the body runs", {
  expect_error(call_street_ttm(olat = 45L), "Doubles")
  expect_error(call_street_ttm(mode = NA_character_))
  expect_error(call_street_ttm(max_lts = 2.5))
})

# ---- on a network built from the shared atlanta streets -------------------------------

atlanta <- local({
  net <- NULL
  function() {
    skip_without_shared_data()
    if (is.null(net)) {
      dir <- tempfile("velkora-atlanta-")
      dir.create(dir)
      file.symlink(shared_data("atlanta", "central-atlanta-filtered.osm.pbf"),
                   file.path(dir, "atlanta.osm.pbf"))
      net <<- velkora:::rs_build_network(dir, 4L, "NONE")
    }
    net
  }
})

atlanta_points <- function(n, seed) {
  set.seed(seed)
  list(lat = runif(n, 33.745, 33.780), lon = runif(n, -84.430, -84.350))
}

street_ttm <- function(net, o, d, mode = "WALK", max_lts = 2L, max_trip_duration = 60L,
                       n_threads = 2L, output = NULL, walk_speed = 3.6, scenario = NULL) {
  call_street_ttm(net, o$lat, o$lon, d$lat, d$lon, mode, walk_speed, 12, max_lts, max_trip_duration,
                  n_threads, scenario, output)
}

test_that("walk, bicycle at every stress level and car matrices are named integer columns", {
  net <- atlanta()
  o <- atlanta_points(40, 1)
  d <- atlanta_points(30, 2)
  for (run in list(list("WALK", 2L), list("BICYCLE", 1L), list("BICYCLE", 2L),
                   list("BICYCLE", 3L), list("BICYCLE", 4L), list("CAR", 2L))) {
    res <- street_ttm(net, o, d, mode = run[[1]], max_lts = run[[2]])
    expect_named(res, c("from", "to", "time"))
    expect_true(all(vapply(res, is.integer, TRUE)))
    expect_false(anyNA(unlist(res)))
    expect_gt(length(res$from), 0)
    expect_true(all(res$time >= 0 & res$time <= 60))
    expect_false(is.unsorted((res$from - 1) * 30 + res$to, strictly = TRUE))
    expect_identical(street_ttm(net, o, d, mode = run[[1]], max_lts = run[[2]], n_threads = 1L), res)
  }
  # More stress allowed never makes a bicycle trip longer.
  b1 <- street_ttm(net, o, d, mode = "BICYCLE", max_lts = 1L)
  b4 <- street_ttm(net, o, d, mode = "BICYCLE", max_lts = 4L)
  k1 <- paste(b1$from, b1$to)
  k4 <- paste(b4$from, b4$to)
  expect_true(all(k1 %in% k4))
  expect_true(all(b4$time[match(k1, k4)] <= b1$time))
})

test_that("points are paired up to the shorter vector and n_threads below 1 means all", {
  net <- atlanta()
  o <- atlanta_points(5, 3)
  d <- atlanta_points(4, 4)
  full <- street_ttm(net, list(lat = o$lat[1:3], lon = o$lon[1:3]), d)
  expect_identical(street_ttm(net, list(lat = o$lat[1:3], lon = o$lon), d), full)
  expect_identical(street_ttm(net, list(lat = o$lat[1:3], lon = o$lon), d, n_threads = -3L),
                   street_ttm(net, list(lat = o$lat[1:3], lon = o$lon), d, n_threads = 0L))
  expect_identical(street_ttm(net, o, list(lat = numeric(), lon = numeric())),
                   list(from = integer(), to = integer(), time = integer()))
})

test_that("result files read back with fread equal the in-memory result", {
  skip_if_not_installed("data.table")
  net <- atlanta()
  o <- atlanta_points(25, 5)
  d <- atlanta_points(20, 6)
  mem <- street_ttm(net, o, d, mode = "CAR")
  dir <- tempfile("velkora-street-ttm-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out <- list(dir = dir, from_ids = sprintf("o%02d", 1:25), to_ids = sprintf("d%02d", 1:20),
              percentiles = c(50L, 95L))
  expect_null(street_ttm(net, o, d, mode = "CAR", output = out))
  files <- file.path(dir, sprintf("from_o%02d.csv", sort(unique(mem$from))))
  expect_setequal(list.files(dir, full.names = TRUE), files)
  raw <- readBin(files[1], "raw", file.size(files[1]))
  expect_false(any(raw[which(raw == as.raw(10)) - 1] != as.raw(13)))
  got <- data.table::rbindlist(lapply(files, data.table::fread, colClasses = "character"))
  expect_identical(names(got), c("from_id", "to_id", "travel_time_p50", "travel_time_p95"))
  expect_identical(got$from_id, sprintf("o%02d", mem$from))
  expect_identical(got$to_id, sprintf("d%02d", mem$to))
  expect_identical(as.integer(got$travel_time_p50), mem$time)
  expect_identical(got$travel_time_p95, got$travel_time_p50)

  # The walking matrix too, one percentile column; no percentile: only the ids.
  walk <- street_ttm(net, o, d)
  unlink(dir, recursive = TRUE)
  dir.create(dir)
  expect_null(street_ttm(net, o, d, output = modifyList(out, list(percentiles = 50L))))
  files <- file.path(dir, sprintf("from_o%02d.csv", sort(unique(walk$from))))
  expect_setequal(list.files(dir, full.names = TRUE), files)
  got <- data.table::rbindlist(lapply(files, data.table::fread, colClasses = "character"))
  expect_identical(names(got), c("from_id", "to_id", "travel_time_p50"))
  expect_identical(paste(got$from_id, got$to_id, got$travel_time_p50),
                   paste(sprintf("o%02d", walk$from), sprintf("d%02d", walk$to), walk$time))
  unlink(dir, recursive = TRUE)
  dir.create(dir)
  expect_null(street_ttm(net, o, d, output = modifyList(out, list(percentiles = integer()))))
  expect_setequal(list.files(dir, full.names = TRUE), files)
  expect_identical(readLines(files[1], n = 1), "from_id,to_id")
  got <- data.table::rbindlist(lapply(files, data.table::fread, colClasses = "character"))
  expect_identical(paste(got$from_id, got$to_id), paste(sprintf("o%02d", walk$from), sprintf("d%02d", walk$to)))
})

test_that("the error texts, in the order of the arguments", {
  net <- atlanta()
  o <- atlanta_points(2, 7)
  dir <- tempfile("velkora-street-ttm-")
  out <- list(dir = dir, from_ids = c("a", "b"), to_ids = c("x", "y"), percentiles = 50L)
  expect_error(street_ttm(net, o, o, mode = "walk"), "^unsupported street mode 'walk'$")
  expect_error(street_ttm(net, o, o, mode = "TRANSIT"), "^unsupported street mode 'TRANSIT'$")
  # The scenario is converted before the mode is read.
  expect_error(street_ttm(net, o, o, mode = "walk", scenario = list()),
               "^scenario\\$carspeed_scale must be a double vector$")
  expect_error(street_ttm(net, o, o, output = "x"), "^output must be NULL or a list$")
  expect_error(street_ttm(net, o, o, output = out[-4]), "^output\\$percentiles must be an integer vector$")
  expect_error(street_ttm(net, o, o, output = modifyList(out, list(percentiles = c(50, 90)))),
               "^output\\$percentiles must be an integer vector$")
  expect_error(street_ttm(net, o, o, output = modifyList(out, list(from_ids = c("a", "b/c")))),
               "cannot be part of a file name")
  expect_error(street_ttm(net, o, o, output = modifyList(out, list(from_ids = "a"))), "output\\$from_ids")
  expect_error(street_ttm(net, o, o, max_trip_duration = 0L),
               "^max_trip_duration must be from 1 to 35791394 minutes, got 0$")
  expect_error(street_ttm(net, o, o, walk_speed = 0),
               "^walk_speed must be at least 0\\.0036 km/h \\(1 mm/s\\), got 0$")
  expect_error(street_ttm(net, o, o, walk_speed = NaN),
               "^walk_speed must be at least 0\\.0036 km/h \\(1 mm/s\\), got NaN$")
  expect_error(call_street_ttm(net, o$lat, o$lon, o$lat, o$lon, bike_speed = 0.0035),
               "^bike_speed must be at least 0\\.0036 km/h \\(1 mm/s\\), got 0\\.0035$")
  for (lts in c(0L, 5L, -7L))
    expect_error(street_ttm(net, o, o, mode = "BICYCLE", max_lts = lts),
                 paste0("^max_lts must be from 1 to 4 \\(the highest level of traffic stress\\), got ", lts, "$"))
  expect_error(street_ttm(net, o, o, max_lts = NA_integer_), "^Must not be NA\\.$")
  expect_error(street_ttm(net, o, o, max_trip_duration = 35791395L),
               "^max_trip_duration must be from 1 to 35791394 minutes, got 35791395$")
  # Speeds are checked first, in the order walk_speed, bike_speed, whatever the mode.
  expect_error(call_street_ttm(net, o$lat, o$lon, o$lat, o$lon, mode = "CAR", walk_speed = -1, bike_speed = 0,
                               max_lts = 9L), "^walk_speed must be")
  expect_false(dir.exists(dir))
  # No origin id for two origins is a count that differs; with no origin
  # nothing is computed or written.
  expect_error(street_ttm(net, o, o, walk_speed = 0, output = modifyList(out, list(from_ids = character()))),
               "^output\\$from_ids must hold one id per origin: it holds 0 ids for 2 origins$")
  none <- list(lat = numeric(), lon = numeric())
  expect_null(street_ttm(net, none, o, walk_speed = 0, output = modifyList(out, list(from_ids = character()))))
  expect_error(street_ttm(net, none, o, output = modifyList(out, list(from_ids = "a"))),
               "^output\\$from_ids must hold one id per origin: it holds 1 id for 0 origins$")
  expect_false(dir.exists(dir) && length(list.files(dir)) > 0)
  # An empty directory is refused before anything is computed (the files
  # would go to the root of the file system).
  expect_error(street_ttm(net, o, o, output = modifyList(out, list(dir = ""))),
               "^output\\$dir is empty: give the directory to write the files into$")
})

test_that("an interrupt during a long matrix returns the stopped result", {
  net <- atlanta()
  o <- atlanta_points(50000, 8)
  d <- atlanta_points(5, 9)
  interrupt_after(0.5)
  t <- system.time(res <- street_ttm(net, o, d, max_trip_duration = 120L, n_threads = 1L))
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(t[["elapsed"]], 10)
})

test_that("an interrupt while result files are written keeps the files already written, each whole", {
  skip_if_not_installed("data.table")
  net <- atlanta()
  n <- 50000
  o <- atlanta_points(n, 10)
  # 131,072 destinations make chunks of 64 origins (8,388,608 cells at most);
  # all but the first five lie far from every street and are never reached.
  nd <- 131072
  d5 <- atlanta_points(5, 11)
  d <- pad_far(d5, nd)
  dir <- local_dir()
  out <- list(dir = dir, from_ids = sprintf("o%05d", seq_len(n)), to_ids = sprintf("d%06d", seq_len(nd)),
              percentiles = 50L)
  interrupt_after(2)  # the first chunks are written well before
  t <- system.time(res <- street_ttm(net, o, d, output = out))
  # Whole chunks only: the origins up to the end of the last chunk written,
  # with the five streets' destinations, give exactly these files and rows.
  run <- interrupted_run_files(res, t, dir, n, 15)
  upto <- run$upto
  mem <- street_ttm(net, list(lat = o$lat[1:upto], lon = o$lon[1:upto]), d5)
  expect_setequal(run$written, unique(mem$from))
  got <- read_file_rows(dir)
  expect_identical(paste(got$from_id, got$to_id, got$travel_time_p50),
                   paste(sprintf("o%05d", mem$from), sprintf("d%06d", mem$to), mem$time))
})
