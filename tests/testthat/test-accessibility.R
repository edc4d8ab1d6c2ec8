# rs_accessibility by public transport and on the streets alone, checked
# against sums recomputed here from the matrix routines of the same points.

# Whole numbers, some 0 or negative (they add nothing).
opportunity_columns <- function(n, m, seed) {
  set.seed(seed)
  lapply(seq_len(m), function(i) as.numeric(sample(c(-2, 0, 0:40), n, replace = TRUE)))
}

call_access <- function(net, o, d, opportunities, mode = "WALK", transit_modes = "BUS;RAIL;TRAM;SUBWAY",
                        egress_mode = "WALK", decay_function = "step", decay_value = 0,
                        cutoffs = c(30L, 15L), percentiles = 50L, date = 20211011L,
                        departure_time = 28800L, time_window = 10L, max_walk_time = 20L,
                        max_bike_time = 30L, max_car_time = 30L, max_trip_duration = 60L,
                        walk_speed = 3.6, bike_speed = 12, max_lts = 2L, max_rides = 3L,
                        draws_per_minute = 5L, has_seed = TRUE, seed = 11L, n_threads = 2L,
                        scenario = NULL, output = NULL, fare_structure = NULL, max_fare = Inf) {
  velkora:::rs_accessibility(net, o$lat, o$lon, d$lat, d$lon, opportunities, mode, transit_modes,
                             egress_mode, decay_function, decay_value, cutoffs, percentiles, date,
                             departure_time, time_window, max_walk_time, max_bike_time, max_car_time,
                             max_trip_duration, walk_speed, bike_speed, max_lts, max_rides,
                             draws_per_minute, has_seed, seed, n_threads, scenario, output,
                             fare_structure, max_fare)
}

area_access <- function(area, o, d, opportunities, ...) {
  r <- area_request[[area]]
  call_access(transit_net(area), o, d, opportunities, date = r$date, departure_time = r$departure_time, ...)
}

# The files of a run as a data.table in the order of the in-memory vector.
read_access_files <- function(dir) {
  files <- sort(list.files(dir, full.names = TRUE))
  data.table::rbindlist(lapply(files, data.table::fread,
                               colClasses = list(character = c("id", "opportunity"))))
}

# The step sums of `cols` from a matrix's rows (origin, destination,
# minutes), for each origin, column, percentile (one matrix per
# percentile) and cutoff: positive values whose minutes are below the cutoff.
step_sums <- function(matrices, cols, n_origins, cutoffs) {
  cutoffs <- sort(cutoffs)
  out <- numeric()
  grid <- data.table::CJ(o = seq_len(n_origins), c = seq_along(cols), p = seq_along(matrices),
                         k = seq_along(cutoffs), sorted = FALSE)
  data.table::setorder(grid, o, c, p, k)
  rows <- data.table::rbindlist(lapply(seq_along(matrices), function(p) {
    m <- matrices[[p]]
    data.table::data.table(o = m[[1]], d = m[[2]], minutes = m[[3]], p = p)
  }))
  vapply(seq_len(nrow(grid)), function(i) {
    g <- grid[i]
    r <- rows[o == g$o & p == g$p & !is.na(minutes) & minutes < cutoffs[g$k]]
    v <- cols[[g$c]][r$d]
    sum(v[v > 0])
  }, 0)
}

test_that("the street road equals step sums of the street matrix, on every thread count and in the files", {
  skip_if_not_installed("data.table")
  for (area in c("atlanta", "beatty")) {
    net <- transit_net(area, feeds = FALSE)
    set.seed(20)
    bb <- velkora:::rs_street_bbox(net)
    pts <- function(n) list(lat = runif(n, bb[[2]], bb[[4]]), lon = runif(n, bb[[1]], bb[[3]]))
    o <- if (area == "beatty") near_stops(transit_net(area), 12, 21) else pts(12)
    d <- if (area == "beatty") near_stops(transit_net(area), 80, 22) else pts(80)
    cols <- opportunity_columns(80, 2, 23)
    for (mode in c("WALK", "CAR")) {
      res <- call_access(net, o, d, cols, mode = mode, transit_modes = "", cutoffs = c(45L, 10L, 25L),
                         percentiles = c(75L, 25L), n_threads = 1L)
      expect_length(res, 12 * 2 * 2 * 3)
      st <- velkora:::rs_street_ttm(net, o$lat, o$lon, d$lat, d$lon, mode, 3.6, 12, 2L, 60L, 2L, NULL, NULL)
      m <- list(st$from, st$to, st$time)
      expect_identical(res, step_sums(list(m, m), cols, 12, c(45L, 10L, 25L)), info = paste(area, mode))
      expect_gt(sum(res), 0)
      for (threads in c(2L, 8L))
        expect_identical(call_access(net, o, d, cols, mode = mode, transit_modes = "", cutoffs = c(45L, 10L, 25L),
                                     percentiles = c(75L, 25L), n_threads = threads), res)
    }
  }
})

test_that("the transit road equals step sums of the transit matrix at each percentile, and its files", {
  skip_if_not_installed("data.table")
  for (area in c("atlanta", "cobb-county", "beatty")) {
    net <- transit_net(area)
    o <- near_stops(net, 15, 31)
    d <- near_stops(net, 60, 32)
    cols <- opportunity_columns(60, 2, 33)
    r <- area_request[[area]]
    percentiles <- c(75L, 25L, 50L)
    res <- area_access(area, o, d, cols, percentiles = percentiles, cutoffs = c(60L, 20L, 40L), n_threads = 1L)
    expect_length(res, 15 * 2 * 3 * 3)
    ms <- lapply(sort(percentiles), function(p)
      velkora:::rs_transit_ttm(net, o$lat, o$lon, d$lat, d$lon, "BUS;RAIL;TRAM;SUBWAY", "WALK", "WALK", 12,
                               2L, 30L, 30L, r$date, r$departure_time, 10L, p, 20L, 60L, 3.6, 3L, 5L,
                               TRUE, 11L, 2L, NULL, NULL, NULL, Inf))
    expect_identical(res, step_sums(ms, cols, 15, c(60L, 20L, 40L)), info = area)
    expect_gt(sum(res), 0)
    for (threads in c(2L, 8L))
      expect_identical(area_access(area, o, d, cols, percentiles = percentiles, cutoffs = c(60L, 20L, 40L),
                                   n_threads = threads), res, info = paste(area, threads))

    # The files: one per origin, every value (zeros too), an extra name ignored.
    dir <- local_dir()
    out <- list(dir = dir, from_ids = sprintf("o%02d", 1:15), to_ids = sprintf("d%02d", 1:60),
                opportunities = c("jobs", "schools", "unused"))
    expect_null(area_access(area, o, d, cols, percentiles = percentiles, cutoffs = c(60L, 20L, 40L),
                            output = out, n_threads = 8L))
    expect_setequal(list.files(dir), sprintf("from_o%02d.csv", 1:15))
    expect_identical(readLines(file.path(dir, "from_o01.csv"), n = 1), "id,opportunity,percentile,cutoff,accessibility")
    got <- read_access_files(dir)
    expect_identical(got$id, rep(sprintf("o%02d", 1:15), each = 18))
    expect_identical(got$opportunity, rep(rep(c("jobs", "schools"), each = 9), 15))
    expect_identical(got$percentile, rep(rep(c(25L, 50L, 75L), each = 3), 30))
    expect_identical(got$cutoff, rep(c(20L, 40L, 60L), 90))
    expect_identical(as.numeric(got$accessibility), res)
  }
})

test_that("values are laid out by origin, column, percentile and cutoff, cutoff fastest", {
  net <- transit_net("atlanta", feeds = FALSE)
  o <- list(lat = c(33.755, 33.765, 33.77), lon = c(-84.39, -84.38))  # 2 origins
  set.seed(40)
  d <- list(lat = runif(50, 33.745, 33.780), lon = runif(50, -84.430, -84.350))
  cols <- opportunity_columns(50, 1, 41)
  res <- call_access(net, o, d, cols, transit_modes = "", percentiles = c(50L, 25L), cutoffs = c(30L, 15L))
  expect_length(res, 2 * 1 * 2 * 2)
  one <- function(p, k) call_access(net, o, d, cols, transit_modes = "", percentiles = p, cutoffs = k)
  expect_identical(res[c(1, 5)], one(25L, 15L))
  expect_identical(res[c(2, 6)], one(25L, 30L))
  expect_identical(res[c(3, 7)], one(50L, 15L))
  expect_identical(res[c(4, 8)], one(50L, 30L))
  # Street trips have one time: every percentile has the same value.
  expect_identical(res[c(1, 2, 5, 6)], res[c(3, 4, 7, 8)])
  expect_gt(res[2], res[1])
})

test_that("decay_value: the linear width truncated and saturated, the rest passed as given", {
  net <- transit_net("atlanta", feeds = FALSE)
  set.seed(50)
  o <- list(lat = runif(4, 33.745, 33.780), lon = runif(4, -84.430, -84.350))
  d <- list(lat = runif(60, 33.745, 33.780), lon = runif(60, -84.430, -84.350))
  cols <- list(runif(60, 0, 10))
  lin <- function(v) call_access(net, o, d, cols, transit_modes = "", decay_function = "linear", decay_value = v)
  expect_identical(lin(10.9), lin(10))
  expect_false(identical(lin(10), lin(0)))
  expect_identical(lin(-0.5), lin(0))
  expect_identical(lin(NaN), lin(0))
  expect_identical(lin(0), call_access(net, o, d, cols, transit_modes = ""))  # width 0: the step
  expect_error(lin(1e12), "^the linear decay width must be 0 to 59 minutes, got 2147483647$")
  expect_error(lin(60), "^the linear decay width must be 0 to 59 minutes, got 60$")
  expect_identical(call_access(net, o, d, cols, transit_modes = "", decay_function = "exponential", decay_value = NaN),
                   call_access(net, o, d, cols, transit_modes = "", decay_function = "exponential"))
  expect_error(call_access(net, o, d, cols, transit_modes = "", decay_function = "logistic", decay_value = 120),
               "^the logistic standard deviation must be positive and under 120 minutes, got 120$")
  expect_error(call_access(net, o, d, cols, transit_modes = "", decay_function = "fixed_exponential", decay_value = 1),
               "^the fixed_exponential decay constant must be between 0 and 1 \\(exclusive\\), got 1$")
})

test_that("what a new user may get wrong, with its text", {
  net <- transit_net("atlanta")
  streets <- transit_net("atlanta", feeds = FALSE)
  o <- near_stops(net, 2, 60)
  d <- near_stops(net, 3, 61)
  cols <- list(c(1, 2, 3))
  dir <- file.path(tempdir(), "velkora-access-errors")
  out <- list(dir = dir, from_ids = c("a", "b"), to_ids = c("x", "y", "z"), opportunities = "jobs")
  expect_error(call_access(net, o, d, cols, decay_function = "Linear"), "^unknown decay function 'Linear'$")
  expect_error(call_access(net, o, d, list(jobs = 1:3)), "^opportunities must be double vectors$")
  expect_error(call_access(net, o, d, NULL), "^at least one opportunity column is required$")
  expect_error(call_access(streets, o, d, NULL, transit_modes = ""), "^at least one opportunity column is required$")
  expect_error(call_access(net, o, d, cols, cutoffs = integer()), "^between 1 and 12 cutoffs are allowed, got 0$")
  expect_error(call_access(net, o, d, list(c(1, 2))), "^opportunity column 0 has 2 values for 3 destinations$")
  expect_error(call_access(net, o, d, cols, output = out[-4]), "^output\\$opportunities must be a character vector$")
  expect_error(call_access(net, o, d, list(cols[[1]], cols[[1]]), output = out),
               "^output\\$opportunities has 1 names for 2 opportunity columns$")
  # The output settings before the columns, the columns before the decay function.
  expect_error(call_access(net, o, d, list(1:3), decay_function = "Linear", output = out[-4]),
               "^output\\$opportunities must be a character vector$")
  expect_error(call_access(net, o, d, list(1:3), decay_function = "Linear", output = modifyList(out, list(dir = ""))),
               "^output\\$dir is empty: give the directory to write the files into$")
  expect_error(call_access(net, o, d, list(1:3), decay_function = "Linear"), "^opportunities must be double vectors$")
  expect_false(dir.exists(dir))
  # The roads: transit needs public transport, the streets do not.
  expect_error(call_access(streets, o, d, cols, transit_modes = "BOAT", date = 0L),
               "^the network has no public transport \\(no GTFS feed\\)$")
  expect_length(call_access(streets, o, d, cols, transit_modes = "", date = 0L), 2 * 2)
  expect_error(call_access(net, o, d, cols, transit_modes = "BOAT"), "^unknown transit mode 'BOAT'$")
  expect_error(call_access(net, o, d, cols, mode = "walk"), "^unsupported street mode 'walk'$")
  expect_error(call_access(net, o, d, cols, fare_structure = list()),
               "^fare_structure\\$max_discounted_transfers must be a single number$")
  expect_error(call_access(net, o, d, cols, date = 20210229L), "^date must be a calendar date written yyyymmdd, got 20210229$")
  expect_error(call_access(net, o, d, cols, percentiles = c(50L, 100L)), "^percentiles must be in 1\\.\\.=99, got 100$")
  # The street road: the scenario, then the mode, then the driver's checks.
  expect_error(call_access(net, o, d, cols, transit_modes = "", mode = "walk", scenario = list()),
               "^scenario\\$carspeed_scale must be a double vector$")
  expect_error(call_access(net, o, d, cols, transit_modes = "", mode = "walk"), "^unsupported street mode 'walk'$")
  expect_error(call_access(net, o, d, cols, transit_modes = "", walk_speed = 0, cutoffs = 130L),
               "^cutoffs must be 0 to 120 minutes, got 130$")
  expect_error(call_access(net, o, d, cols, transit_modes = "", walk_speed = 0),
               "^walk_speed must be at least 0\\.0036 km/h \\(1 mm/s\\), got 0$")
  # No origin id with no origin: nothing is computed or written.
  none <- list(lat = numeric(), lon = numeric())
  expect_null(call_access(net, none, d, cols, date = 0L, output = modifyList(out, list(from_ids = character()))))
  expect_false(dir.exists(dir))
})

# Every chunk of an accessibility run holds about 8.4 million values (64
# origins at least), so a run small enough for a test has one chunk: an
# interrupt inside it returns the stopped result and leaves no file.
test_that("an interrupt during a file run returns the stopped result before any file", {
  net <- transit_net("atlanta", feeds = FALSE)
  n <- 40000
  set.seed(70)
  o <- list(lat = runif(n, 33.745, 33.780), lon = runif(n, -84.430, -84.350))
  d <- list(lat = runif(400, 33.745, 33.780), lon = runif(400, -84.430, -84.350))
  dir <- local_dir()
  out <- list(dir = dir, from_ids = sprintf("o%05d", seq_len(n)), to_ids = sprintf("d%03d", 1:400),
              opportunities = "jobs")
  interrupt_after(1)
  t <- system.time(res <- call_access(net, o, d, list(rep(1, 400)), transit_modes = "", cutoffs = 120L,
                                      max_trip_duration = 120L, output = out, n_threads = 2L))
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(t[["elapsed"]], 15)
  expect_length(list.files(dir), 0)
})
