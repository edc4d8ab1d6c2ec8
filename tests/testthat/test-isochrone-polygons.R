# rs_isochrone_polygons: polygon isochrones over the network's web-mercator
# grid, as a new user would ask for them, on the shared atlanta and portland
# streets (street branch) and on atlanta and cobb-county with their GTFS
# feeds (public-transport branch), with the refusals of both.

call_polygons <- function(ptr, olat = 33.749, olon = -84.388, mode = "WALK", transit_modes = "",
                          egress_mode = "WALK", cutoffs = c(10, 20, 30), zoom = 10L,
                          percentiles = 50L, date = 20210901L, departure_time = 28800L,
                          time_window = 10L, max_walk_time = 30L, max_bike_time = 30L,
                          max_car_time = 30L, max_trip_duration = 40L, walk_speed = 3.6,
                          bike_speed = 12, max_lts = 2L, max_rides = 3L, draws_per_minute = 5L,
                          has_seed = FALSE, seed = 0L, n_threads = 2L) {
  velkora:::rs_isochrone_polygons(ptr, olat, olon, mode, transit_modes, egress_mode, cutoffs, zoom,
                                  percentiles, date, departure_time, time_window, max_walk_time,
                                  max_bike_time, max_car_time, max_trip_duration, walk_speed,
                                  bike_speed, max_lts, max_rides, draws_per_minute, has_seed, seed,
                                  n_threads)
}

# The streets of one shared area, built once (its GTFS feeds left out).
street_network <- local({
  nets <- list()
  function(area) {
    skip_without_shared_data()
    if (is.null(nets[[area]])) {
      dir <- tempfile(paste0("velkora-", area, "-"))
      dir.create(dir)
      pbf <- list.files(shared_data(area), pattern = "\\.pbf$", full.names = TRUE)
      file.symlink(pbf, file.path(dir, basename(pbf)))
      nets[[area]] <<- velkora:::rs_build_network(dir, 4L, "NONE")
    }
    nets[[area]]
  }
})

columns <- c("origin", "isochrone", "percentile", "n_polygons", "n_rings", "n_points", "x", "y")

expect_counts_add_up <- function(res) {
  expect_named(res, columns)
  expect_true(all(vapply(res[c(1, 3:6)], is.integer, TRUE)))
  expect_true(all(vapply(res[c(2, 7, 8)], is.double, TRUE)))
  expect_identical(length(res$isochrone), length(res$origin))
  expect_identical(length(res$percentile), length(res$origin))
  expect_identical(length(res$n_polygons), length(res$origin))
  expect_identical(sum(res$n_polygons), length(res$n_rings))
  expect_identical(sum(res$n_rings), length(res$n_points))
  expect_identical(sum(res$n_points), length(res$x))
  expect_identical(length(res$y), length(res$x))
  expect_false(anyNA(unlist(res)))
}

# One sf MULTIPOLYGON per band, rings closed as they come.
band_geometries <- function(res) {
  ring_end <- cumsum(res$n_points)
  ring_start <- ring_end - res$n_points + 1
  poly_end <- cumsum(res$n_rings)
  poly_start <- poly_end - res$n_rings + 1
  band_end <- cumsum(res$n_polygons)
  band_start <- band_end - res$n_polygons + 1
  ring <- function(k) cbind(res$x[ring_start[k]:ring_end[k]], res$y[ring_start[k]:ring_end[k]])
  polygon <- function(p) lapply(seq(poly_start[p], length.out = res$n_rings[p]), ring)
  sf::st_sfc(lapply(seq_along(res$origin), function(b) {
    sf::st_multipolygon(lapply(seq(band_start[b], length.out = res$n_polygons[b]), polygon))
  }))
}

# The requests whose columns the core's street surface test commits
# (velkora-core/tests/reference/isochrone_routine/), made here through R.
committed_requests <- list(
  list(name = "atlanta-walk", area = "atlanta", mode = "WALK", olat = c(33.7490, 33.7625),
       olon = c(-84.3880, -84.3920), cutoffs = c(10, 20, 30), percentiles = 50L, zoom = 10L,
       max_trip_duration = 40L, max_lts = 2L),
  list(name = "portland-bicycle", area = "portland", mode = "BICYCLE", olat = c(45.5231, 45.5120),
       olon = c(-122.6765, -122.6500), cutoffs = c(15, 30), percentiles = c(25L, 75L), zoom = 10L,
       max_trip_duration = 40L, max_lts = 3L)
)

committed_columns <- function(name) {
  path <- source_dir("velkora-core", "tests", "reference", "isochrone_routine", paste0(name, ".txt"))
  if (!nzchar(path) || !file.exists(path)) stop("committed columns not found at ", path, call. = FALSE)
  rows <- strsplit(readLines(path), " ", fixed = TRUE)
  stats::setNames(lapply(rows, `[`, -1), vapply(rows, `[`, "", 1))
}

# The columns of request `q` (two origins) bit for bit as committed, the
# bands by origin, then percentile, then cutoff descending.
expect_as_committed <- function(res, q) {
  expect_counts_add_up(res)
  want <- committed_columns(q$name)
  expect_named(want, columns)
  for (col in columns) {
    got <- if (is.integer(res[[col]])) as.character(res[[col]]) else sprintf("%a", res[[col]])
    expect_identical(got, want[[col]], info = paste(q$name, col))
  }
  n_c <- length(q$cutoffs)
  n_p <- length(q$percentiles)
  expect_identical(res$origin, rep(1:2, each = n_p * n_c))
  expect_identical(res$percentile, rep(rep(sort(q$percentiles), each = n_c), 2))
  expect_identical(res$isochrone, rep(sort(q$cutoffs, decreasing = TRUE), 2 * n_p))
}

test_that("anything but a live network is refused first", {
  msg <- "^not a velkora network \\(was it saved and reloaded\\? build it again\\)$"
  expect_error(call_polygons(NULL), msg)
  expect_error(call_polygons(list(), mode = "walk", transit_modes = "BUS"), msg)
})

test_that("street isochrones are the core's polygons of the same surface, bit for bit", {
  for (q in committed_requests) {
    res <- call_polygons(street_network(q$area), olat = q$olat, olon = q$olon, mode = q$mode,
                         cutoffs = q$cutoffs, percentiles = q$percentiles, zoom = q$zoom,
                         max_trip_duration = q$max_trip_duration, max_lts = q$max_lts, n_threads = 3L)
    expect_as_committed(res, q)
  }
})

test_that("sf makes one MULTIPOLYGON per band whose area never shrinks as the cutoff grows", {
  skip_if_not_installed("sf")
  for (run in list(list("atlanta", "WALK", c(33.7490, 33.7700), c(-84.3880, -84.3650)),
                   list("atlanta", "CAR", 33.7550, -84.4100),
                   list("portland", "BICYCLE", c(45.5231, 45.5300), c(-122.6765, -122.6600)))) {
    res <- call_polygons(street_network(run[[1]]), olat = run[[3]], olon = run[[4]], mode = run[[2]],
                         cutoffs = c(45, 5, 15, 30, 15), percentiles = c(80L, 20L), zoom = 11L,
                         max_trip_duration = 55L)
    expect_counts_add_up(res)
    g <- band_geometries(res)
    expect_identical(length(g), length(res$origin))
    expect_true(all(sf::st_geometry_type(g) == "MULTIPOLYGON"))
    area <- as.numeric(sf::st_area(g))  # planar: no CRS
    expect_true(all(area[res$isochrone == 45] > 0))
    for (o in unique(res$origin)) for (p in unique(res$percentile)) {
      k <- which(res$origin == o & res$percentile == p)
      expect_identical(res$isochrone[k], c(45, 30, 15, 5))
      expect_false(is.unsorted(rev(area[k])), info = paste(run[[1]], run[[2]], o, p))
    }
    # One street search per origin: every percentile has the same polygons.
    for (o in unique(res$origin)) {
      a <- which(res$origin == o & res$percentile == 20L)
      b <- which(res$origin == o & res$percentile == 80L)
      expect_identical(area[a], area[b])
    }
  }
})

test_that("the street branch reads no public-transport argument", {
  net <- street_network("atlanta")
  want <- call_polygons(net)
  expect_identical(call_polygons(net, egress_mode = "nonsense", date = -1L, departure_time = -5L,
                                 time_window = 0L, max_walk_time = -1L, max_bike_time = -1L,
                                 max_car_time = -1L, max_rides = -1L, draws_per_minute = 0L,
                                 has_seed = TRUE, seed = -9L), want)
  # Three latitudes and two longitudes make two origins.
  res <- call_polygons(net, olat = c(33.749, 33.7625, 33.77), olon = c(-84.388, -84.392))
  expect_identical(unique(res$origin), 1:2)
  # n_threads -1 is all processors, as 0.
  expect_identical(call_polygons(net, n_threads = -1L), want)
  expect_identical(call_polygons(net, n_threads = 0L), want)
  expect_identical(call_polygons(net, n_threads = 1L), want)
  # An origin far from every street gives bands without polygons.
  far <- call_polygons(net, olat = 0, olon = 0)
  expect_identical(far$n_polygons, c(0L, 0L, 0L))
  expect_identical(far$x, double())
})

test_that("refusals carry their texts, the cutoffs checked after the surface", {
  net <- street_network("atlanta")
  expect_error(call_polygons(net, mode = "walk"), "^unsupported street mode 'walk'$")
  expect_error(call_polygons(net, zoom = 13L), "^zoom must be from 9 to 12, got 13$")
  expect_error(call_polygons(net, zoom = 8L), "^zoom must be from 9 to 12, got 8$")
  expect_error(call_polygons(net, cutoffs = c(30, -1)), "^cutoffs must be finite and at least 0, got -1$")
  expect_error(call_polygons(net, cutoffs = 0), "^cutoffs must contain at least one value greater than 0$")
  # The surface's checks come before the cutoffs.
  expect_error(call_polygons(net, cutoffs = -1, zoom = 13L), "^zoom must be from 9 to 12, got 13$")
  expect_error(call_polygons(net, cutoffs = -1, percentiles = 1:6),
               "^between 1 and 5 percentiles are allowed, got 6$")
  expect_error(call_polygons(net, percentiles = c(50L, 100L)), "^percentiles must be in 1..=99, got 100$")
  expect_error(call_polygons(net, max_lts = 0L),
               "^max_lts must be from 1 to 4 \\(the highest level of traffic stress\\), got 0$")
  expect_error(call_polygons(net, max_trip_duration = 0L), "^max_trip_duration must be from 1 to 35791394 minutes, got 0$")
  # Conversions come before the body.
  expect_error(call_polygons(net, percentiles = 50), "^Expected Integers got")
  expect_error(call_polygons(net, cutoffs = 30L), "^Expected Doubles got")
  expect_error(call_polygons(net, zoom = 10.5), "not a whole number")
})

test_that("public transport is refused on a network without feeds before anything else is read", {
  net <- street_network("atlanta")
  expect_error(call_polygons(net, transit_modes = "BUS"), "^the network has no public transport \\(no GTFS feed\\)$")
  expect_error(call_polygons(net, transit_modes = "NOPE", mode = "walk", egress_mode = "x", zoom = 99L,
                             cutoffs = -1, percentiles = integer()),
               "^the network has no public transport \\(no GTFS feed\\)$")
})

# The network of one shared area with its GTFS feeds, built once.
transit_network <- local({
  nets <- list()
  function(area) {
    skip_without_shared_data()
    if (is.null(nets[[area]])) {
      dir <- tempfile(paste0("velkora-", area, "-gtfs-"))
      dir.create(dir)
      for (f in list.files(shared_data(area), pattern = "\\.(pbf|zip)$", full.names = TRUE))
        file.symlink(f, file.path(dir, basename(f)))
      nets[[area]] <<- velkora:::rs_build_network(dir, 4L, "NONE")
    }
    nets[[area]]
  }
})

# The public-transport requests whose columns the core's transit surface
# test commits (velkora-core/tests/reference/isochrone_routine/).
transit_requests <- list(
  list(name = "atlanta-transit", area = "atlanta", transit_modes = "BUS;SUBWAY", olat = c(33.7490, 33.7550),
       olon = c(-84.3880, -84.4100), cutoffs = c(15, 30, 45), percentiles = c(25L, 75L),
       departure_time = 28800L),
  list(name = "cobb-county-transit", area = "cobb-county", transit_modes = "BUS", olat = c(33.7609, 33.7626),
       olon = c(-84.4623, -84.4440), cutoffs = c(20, 40), percentiles = 50L, departure_time = 25200L)
)

# The request's call; further arguments replace its values.
call_transit <- function(q, ...) {
  args <- list(ptr = transit_network(q$area), olat = q$olat, olon = q$olon, transit_modes = q$transit_modes,
               cutoffs = q$cutoffs, percentiles = q$percentiles, zoom = 11L, date = 20211011L,
               departure_time = q$departure_time, time_window = 20L, max_walk_time = 20L,
               max_bike_time = 30L, max_car_time = 30L, max_trip_duration = as.integer(max(q$cutoffs) + 10),
               has_seed = TRUE, seed = 39L, n_threads = 2L)
  do.call(call_polygons, utils::modifyList(args, list(...)))
}

test_that("transit isochrones are the core's polygons of the same surface, bit for bit", {
  for (q in transit_requests) {
    res <- call_transit(q, n_threads = 3L)
    expect_as_committed(res, q)
    expect_identical(call_transit(q, n_threads = 1L), res)
  }
})

test_that("sf areas of transit isochrones never shrink as the cutoff grows", {
  skip_if_not_installed("sf")
  for (q in transit_requests) {
    q$cutoffs <- c(50, 10, 20, 30, 40)
    q$percentiles <- c(75L, 25L)
    res <- call_transit(q, n_threads = 2L)
    expect_counts_add_up(res)
    g <- band_geometries(res)
    expect_true(all(sf::st_geometry_type(g) == "MULTIPOLYGON"))
    area <- as.numeric(sf::st_area(g))  # planar: no CRS
    expect_true(all(area[res$isochrone == 50] > 0))
    for (o in 1:2) for (p in c(25L, 75L)) {
      k <- which(res$origin == o & res$percentile == p)
      expect_identical(res$isochrone[k], c(50, 40, 30, 20, 10))
      expect_false(is.unsorted(rev(area[k])), info = paste(q$name, o, p))
    }
  }
})

test_that("transit arguments are checked in order on a network with feeds", {
  q <- transit_requests[[1]]
  expect_error(call_transit(modifyList(q, list(transit_modes = "BUS;TRANSITX"))),
               "^unknown transit mode 'TRANSITX'$")
  expect_error(call_transit(q, mode = "walk"), "^unsupported street mode 'walk'$")
  expect_error(call_transit(q, egress_mode = "BIKE"), "^unsupported street mode 'BIKE'$")
  expect_error(call_transit(q, max_walk_time = 0L), "^max_walk_time must be from 1 to ")
  expect_error(call_transit(q, zoom = 13L), "^zoom must be from 9 to 12, got 13$")
  # The cutoffs are checked after the surface.
  expect_error(call_transit(modifyList(q, list(cutoffs = c(30, -1)))),
               "^cutoffs must be finite and at least 0, got -1$")
})

test_that("an interrupt during a transit surface returns the stopped result", {
  q <- transit_requests[[1]]
  set.seed(4)
  n <- 4000
  q$olat <- runif(n, 33.745, 33.78)
  q$olon <- runif(n, -84.42, -84.36)
  q$cutoffs <- 60
  interrupt_after(0.5)
  t <- system.time(res <- call_transit(q, time_window = 60L, n_threads = 1L))
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(t[["elapsed"]], 5)
  expect_named(call_transit(transit_requests[[1]]), columns)
})

test_that("an interrupt during the surface returns the stopped result", {
  net <- street_network("portland")
  set.seed(3)
  n <- 8000
  interrupt_after(0.5)
  t <- system.time(res <- call_polygons(net, olat = runif(n, 45.49, 45.54), olon = runif(n, -122.70, -122.60),
                                        cutoffs = 120, max_trip_duration = 130L, n_threads = 1L))
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(t[["elapsed"]], 5)
  expect_named(call_polygons(net, olat = 45.5231, olon = -122.6765), columns)
})
