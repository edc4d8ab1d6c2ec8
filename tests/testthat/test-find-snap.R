# rs_find_snap: where points join the streets of a network.

find_snap <- function(ptr, lat, lon, radius = 300, mode = "WALK") {
  velkora:::rs_find_snap(ptr, lat, lon, radius, mode)
}

snap_net <- local({
  net <- NULL
  function() {
    skip_without_shared_data()
    if (is.null(net)) {
      dir <- tempfile("velkora-snap-")
      dir.create(dir)
      file.symlink(shared_data("atlanta", "central-atlanta-filtered.osm.pbf"), file.path(dir, "atlanta.osm.pbf"))
      net <<- velkora:::rs_build_network(dir, 2L, "NONE")
    }
    net
  }
})

# Points over the atlanta box and a little beyond it.
snap_points <- function(n, seed) {
  set.seed(seed)
  list(lat = runif(n, 33.735, 33.790), lon = runif(n, -84.445, -84.335))
}

test_that("the handle is checked first, then the mode, then the radius", {
  expect_error(find_snap(NULL, 33.75, -84.39, -1, "walk"),
               "^not a velkora network \\(was it saved and reloaded\\? build it again\\)$")
  net <- snap_net()
  expect_error(find_snap(net, 33.75, -84.39, -1, "walk"), "^unsupported street mode 'walk'$")
  expect_error(find_snap(net, 33.75, -84.39, 300, "TRANSIT"), "^unsupported street mode 'TRANSIT'$")
  for (r in list(c(-1, "-1"), c(NaN, "NaN"), c(Inf, "inf"), c(-Inf, "-inf"), c(-0.0000001, "-0\\.0000001"),
                 c(-0.5, "-0\\.5"))) {
    expect_error(find_snap(net, 33.75, -84.39, as.numeric(r[1]), "CAR"),
                 paste0("^the radius must be a finite number of metres >= 0, got ", r[2], "$"))
  }
  # The radius is checked before any point, also without points.
  expect_error(find_snap(net, numeric(), numeric(), -1), "got -1$")
  expect_error(find_snap(net, 33L, -84.39, 300), "Doubles")
  expect_error(find_snap(net, 33.75, -84.39, NA_real_))
})

test_that("columns, pairing, empty input and zero radii", {
  net <- snap_net()
  res <- find_snap(net, c(33.75, 33.76, 33.77), c(-84.39, -84.38))
  expect_named(res, c("snap_lat", "snap_lon", "distance", "found"))
  expect_type(res$snap_lat, "double")
  expect_type(res$found, "logical")
  expect_length(res$found, 2)
  empty <- find_snap(net, numeric(), numeric())
  expect_identical(empty, list(snap_lat = numeric(), snap_lon = numeric(), distance = numeric(),
                               found = logical()))
  for (r in c(0, -0)) {
    zero <- find_snap(net, c(33.75, 33.76), c(-84.39, -84.38), r)
    expect_identical(zero$found, c(FALSE, FALSE))
    expect_true(all(is.na(c(zero$snap_lat, zero$snap_lon, zero$distance))))
  }
  far <- find_snap(net, c(40, NA), c(-84.39, -84.39), 1600)
  expect_identical(far$found, c(FALSE, FALSE))
  expect_true(all(is.na(far$distance)))
  int_radius <- find_snap(net, 33.75, -84.39, 300L)
  expect_identical(int_radius, find_snap(net, 33.75, -84.39, 300))
})

test_that("a larger radius tries 300 m first and reaches farther points", {
  net <- snap_net()
  p <- snap_points(400, 11)
  near <- find_snap(net, p$lat, p$lon, 300, "CAR")
  wide <- find_snap(net, p$lat, p$lon, 1000, "CAR")
  expect_gt(sum(near$found), 100)
  expect_identical(wide$snap_lat[near$found], near$snap_lat[near$found])
  expect_identical(wide$snap_lon[near$found], near$snap_lon[near$found])
  farther <- wide$found & !near$found
  expect_gt(sum(farther), 5)
  expect_true(all(wide$distance[farther] >= 290))
  expect_true(all(wide$distance[wide$found] < 1001))
})

test_that("snapped points lie on street edges that the mode may use both ways", {
  skip_if_not_installed("sf")
  net <- snap_net()
  e <- velkora:::rs_street_edges(net)
  p <- snap_points(300, 12)
  row_of_point <- rep(seq_along(e$n_points), e$n_points)
  pair <- e$edge_index %/% 2L
  for (mode in c("WALK", "BICYCLE", "CAR")) {
    allowed <- switch(mode, WALK = e$walk, BICYCLE = e$bicycle, CAR = e$car)
    both <- tapply(allowed, pair, all)
    rows <- which(e$edge_index %% 2L == 0L & both[as.character(pair)])
    lines <- sf::st_sfc(lapply(rows, function(r) {
      i <- which(row_of_point == r)
      sf::st_linestring(cbind(e$x[i], e$y[i]))
    }), crs = 4326)
    res <- find_snap(net, p$lat, p$lon, 300, mode)
    expect_gt(sum(res$found), 100)
    f <- which(res$found)
    snapped <- sf::st_sfc(lapply(f, function(i) sf::st_point(c(res$snap_lon[i], res$snap_lat[i]))), crs = 4326)
    points <- sf::st_sfc(lapply(f, function(i) sf::st_point(c(p$lon[i], p$lat[i]))), crs = 4326)
    # On an allowed pair, within the centimetre that stored units round to.
    on_line <- lengths(sf::st_is_within_distance(snapped, lines, 0.05))
    expect_true(all(on_line > 0), info = mode)
    # The distance is the great-circle distance to the snapped point (on a
    # sphere 0.06 % smaller than the one s2 uses).
    d <- as.numeric(sf::st_distance(points, snapped, by_element = TRUE))
    expect_lt(max(abs(res$distance[f] - d) - 0.001 * d), 0.01, label = mode)
  }
  # Footways, service roads and motorways make the modes snap apart.
  walk <- find_snap(net, p$lat, p$lon, 300, "WALK")
  car <- find_snap(net, p$lat, p$lon, 300, "CAR")
  both <- walk$found & car$found
  expect_gt(sum(abs(car$distance[both] - walk$distance[both]) > 1), 10)
})
