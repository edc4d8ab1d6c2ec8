# Scenarios from R: the conversion of the `scenario` list, the street edges a
# scenario makes on portland, and street matrices under a scenario.

convert <- function(s) frame_call("frame_scenario", s)

sc <- function(..., carspeed_scale = 1, car = "none", lts = "none") {
  c(list(carspeed_scale = carspeed_scale, car = car, lts = lts), list(...))
}

identity_scenario <- list(carspeed_scale = 1, car = "none", car_ids = character(), car_values = numeric(),
                          features = list(), lts = "none", lts_ids = character(), lts_values = integer(),
                          lines = list())

# ---- conversion ------------------------------------------------------------------------

test_that("NULL and the list that changes nothing read no other key", {
  expect_identical(convert(NULL), identity_scenario)
  # Malformed keys of branches that are not taken are never read.
  expect_identical(convert(sc(car_ids = 3, car_values = NULL, line_x = "a", ring_len = 1.5)),
                   identity_scenario)
  # A symbol passes as its name.
  expect_identical(convert(list(carspeed_scale = 1, car = as.name("none"), lts = as.name("none"))),
                   identity_scenario)
})

test_that("carspeed_scale is the first element rounded to a 32-bit float", {
  expect_identical(convert(sc(carspeed_scale = c(2, 3)))$carspeed_scale, 2)
  expect_identical(convert(sc(carspeed_scale = 0.1))$carspeed_scale, 0.100000001490116119384765625)
  expect_identical(convert(sc(carspeed_scale = 1e39))$carspeed_scale, Inf)
  expect_identical(convert(sc(carspeed_scale = NA_real_))$carspeed_scale, NaN)
  expect_error(convert(sc(carspeed_scale = numeric())), "^scenario\\$carspeed_scale is empty$")
  expect_error(convert(sc(carspeed_scale = 1L)), "^scenario\\$carspeed_scale must be a double vector$")
  expect_error(convert(list(car = "none", lts = "none")),
               "^scenario\\$carspeed_scale must be a double vector$")
})

test_that("car and lts choose their branch, byte for byte", {
  cases <- list(
    list(sc(car = "Scale"), "^unknown scenario\\$car 'Scale'$"),
    list(sc(car = NA_character_), "^unknown scenario\\$car 'NA'$"),
    list(sc(car = c("none", "none")), "^scenario\\$car must be a string$"),
    list(list(carspeed_scale = 1, lts = "none"), "^scenario\\$car must be a string$"),
    list(sc(lts = "Way"), "^unknown scenario\\$lts 'Way'$"),
    list(sc(lts = 1), "^scenario\\$lts must be a string$"),
    list(5, "\\$ operator is invalid for atomic vectors"))
  for (k in cases) expect_error(convert(k[[1]]), k[[2]])
})

test_that("way ids and values are read as texts, up to the shorter list", {
  s <- convert(sc(car = "scale", car_ids = c("+12", "007", "-3"), car_values = c("1e2", "Infinity")))
  expect_identical(s$car, "scale")
  expect_identical(s$car_ids, c("12", "7"))
  expect_identical(s$car_values, c(100, Inf))
  s <- convert(sc(car = "km/h", car_ids = c("9223372036854775807", "1"), car_values = c(" 50.5f ", "NaN")))
  expect_identical(s$car, "km/h")
  expect_identical(s$car_ids, c("9223372036854775807", "1"))
  expect_identical(s$car_values, c(50.5, NaN))
  # An empty list still chooses its kind: it is not the scenario that changes nothing.
  s <- convert(sc(car = "scale", car_ids = character(), car_values = character()))
  expect_identical(s$car, "scale")
  expect_length(s$car_ids, 0)

  for (id in c("1e5", "12.0", " 12", "", "9223372036854775808", NA))
    expect_error(convert(sc(car = "scale", car_ids = c("1", id), car_values = c("1", "1"))),
                 paste0("^'new_carspeeds': osm_id '", if (is.na(id)) "NA" else id,
                        "' is not an integer as R writes it$"))
  # A bad id is reported before the values are read.
  expect_error(convert(sc(car = "km/h", car_ids = "x")), "osm_id 'x'")
  expect_error(convert(sc(car = "km/h", car_ids = "1")), "^scenario\\$car_values must be a character vector$")
  expect_error(convert(sc(car = "km/h", car_ids = 1, car_values = "1")),
               "^scenario\\$car_ids must be a character vector$")
  expect_error(convert(sc(car = "km/h", car_ids = "1", car_values = "50 km/h")),
               "^'new_carspeeds': max_speed '50 km/h' is not a number$")

  s <- convert(sc(lts = "way", lts_ids = c("1", "2", "3"), lts_values = c("+3", "-2147483648", "0")))
  expect_identical(s$lts, "way")
  expect_identical(s$lts_ids, c("1", "2", "3"))
  expect_identical(s$lts_values, c(3L, NA_integer_, 0L))
  for (v in c("2.0", "2147483648", "four"))
    expect_error(convert(sc(lts = "way", lts_ids = "1", lts_values = v)),
                 paste0("^'new_lts': lts '", v, "' is not an integer$"))
  expect_error(convert(sc(lts = "way", lts_ids = "0x1", lts_values = "1")),
               "^'new_lts': osm_id '0x1' is not an integer as R writes it$")
})

polygon_scenario <- function(...) {
  args <- modifyList(list(poly_x = as.numeric(0:9), poly_y = as.numeric(10:19), ring_len = c(4L, 5L),
                          ring_polygon = c(0L, 0L), polygon_feature = 0L, scale = 2, priority = 1),
                     list(...))
  do.call(sc, c(list(car = "polygon"), args))
}

ring <- function(first, last) list(x = as.numeric(first:last), y = as.numeric(first:last + 10))

test_that("rings are grouped into polygons and features by their lengths and indexes", {
  s <- convert(polygon_scenario())
  expect_identical(s$car, "polygon")
  expect_identical(s$features, list(list(scale = 2, priority = 1, polygons = list(list(ring(0, 3), ring(4, 8))))))
  empty <- list(x = numeric(), y = numeric())
  # A negative length gives an empty ring and moves the offset back.
  s <- convert(polygon_scenario(ring_len = c(5L, -2L, 4L), ring_polygon = c(0L, 1L, 1L),
                                polygon_feature = c(0L, 1L), scale = c(2, 3), priority = c(1, 5)))
  expect_identical(s$features[[1]]$polygons, list(list(ring(0, 4))))
  expect_identical(s$features[[2]], list(scale = 3, priority = 5, polygons = list(list(empty, ring(3, 6)))))
  # A ring of no points at the very end reads nothing.
  s <- convert(polygon_scenario(ring_len = c(10L, 0L)))
  expect_identical(s$features[[1]]$polygons, list(list(ring(0, 9), empty)))
  # Features beyond the shorter of scale and priority are dropped with their polygons.
  s <- convert(polygon_scenario(polygon_feature = 1L, scale = c(2, 3), priority = 1))
  expect_identical(s$features, list(list(scale = 2, priority = 1, polygons = list())))

  errors <- list(
    list(polygon_scenario(ring_len = c(2L, -3L)), "^scenario\\$ring_len: ring 2 would end before the first point$"),
    list(polygon_scenario(ring_len = c(4L, 7L)),
         "^scenario\\$ring_len: ring 2 ends at point 11, past the end of scenario\\$poly_x or scenario\\$poly_y \\(10 points\\)$"),
    list(polygon_scenario(poly_y = as.numeric(1:8)), "past the end .* \\(8 points\\)$"),
    list(polygon_scenario(ring_polygon = c(0L, 1L)),
         "^scenario\\$ring_polygon: ring 2 names polygon 1, but there are 1 polygons \\(numbered from 0\\)$"),
    list(polygon_scenario(ring_polygon = c(0L, NA)), "names polygon NA"),
    list(polygon_scenario(polygon_feature = -1L),
         "^scenario\\$polygon_feature: polygon 1 names feature -1, but there are 1 features \\(numbered from 0\\)$"),
    list(polygon_scenario(poly_x = 0:9), "^scenario\\$poly_x must be a double vector$"),
    list(polygon_scenario(ring_len = c(4, 5)), "^scenario\\$ring_len must be an integer vector$"),
    list(polygon_scenario(priority = NULL), "^scenario\\$priority must be a double vector$"))
  for (e in errors) expect_error(convert(e[[1]]), e[[2]])
})

test_that("lines take their points by length, up to the shorter of line_len and line_lts", {
  s <- convert(sc(lts = "line", line_x = c(1, 2, 3, 4, 5), line_y = c(6, 7, 8, 9, 10), line_len = c(2L, 3L),
                  line_lts = 4L))
  expect_identical(s$lts, "line")
  expect_identical(s$lines, list(list(points = list(x = c(1, 2), y = c(6, 7)), lts = 4L)))
  expect_error(convert(sc(lts = "line", line_x = 1, line_y = 1, line_len = 2L, line_lts = 1L)),
               "^scenario\\$line_len: line 1 ends at point 2, past the end of scenario\\$line_x or scenario\\$line_y \\(1 points\\)$")
  expect_error(convert(sc(lts = "line", line_x = 1, line_y = 1, line_len = -1L, line_lts = 1L)),
               "^scenario\\$line_len: line 1 would end before the first point$")
  expect_error(convert(sc(lts = "line", line_x = 1, line_y = 1, line_len = 1L, line_lts = 1)),
               "^scenario\\$line_lts must be an integer vector$")
})

# ---- the street edges a scenario makes, on portland -------------------------------------

portland <- local({
  net <- NULL
  function() {
    skip_without_shared_data()
    if (is.null(net)) {
      dir <- tempfile("velkora-portland-")
      dir.create(dir)
      file.symlink(shared_data("portland", "portland-central-filtered.osm.pbf"), file.path(dir, "portland.osm.pbf"))
      net <<- velkora:::rs_build_network(dir, 4L, "NONE")
    }
    net
  }
})

scenario_edges <- function(s) velkora:::rs_scenario_street_edges(portland(), s)

# The rows (named by edge index) where two edge tables differ in a column.
changed <- function(a, b, column) sort(a$edge_index[a[[column]] != b[[column]]])

# Every row but those named keeps all its columns.
expect_rest_unchanged <- function(base, got, rows) {
  keep <- !(base$edge_index %in% rows)
  for (col in setdiff(names(base), c("n_points", "x", "y")))
    expect_identical(got[[col]][keep], base[[col]][keep], label = col)
  expect_identical(got[c("n_points", "x", "y")], base[c("n_points", "x", "y")])
}

cms_of <- function(kmh) round(kmh / 3.6 * 100)
# km/h of a cm/s value through a 32-bit float, as the table shows it.
kmh_of <- function(cms) cms / 100 * 3.6

test_that("scenarios that change nothing give NULL; an empty way list gives the whole table", {
  base <- velkora:::rs_street_edges(portland())
  expect_null(scenario_edges(NULL))
  expect_null(scenario_edges(sc(car_ids = "junk", lts_values = 1)))
  expect_identical(scenario_edges(sc(car = "scale", car_ids = character(), car_values = character())), base)
  expect_error(scenario_edges(sc(carspeed_scale = -1)),
               "^carspeed_scale must be a finite number of at least 0, got -1$")
  expect_error(scenario_edges(sc(car = "bogus")), "^unknown scenario\\$car 'bogus'$")
  expect_error(velkora:::rs_scenario_street_edges(NULL, sc(car = "bogus")), "^not a velkora network")
})

test_that("a factor and a speed by way change exactly the edges of their ways", {
  base <- velkora:::rs_street_edges(portland())
  ways <- unique(base$osm_id[base$car & base$osm_id > 0])
  w1 <- ways[10]
  w2 <- ways[200]
  rows1 <- base$edge_index[base$osm_id == w1]
  rows2 <- base$edge_index[base$osm_id == w2]

  got <- scenario_edges(sc(car = "scale", car_ids = format(c(w1, w2), scientific = FALSE),
                           car_values = c("0.5", "0")))
  expect_identical(changed(base, got, "car_speed"), sort(rows1))
  expect_identical(changed(base, got, "car"), sort(rows2))
  i1 <- match(rows1, base$edge_index)
  expect_equal(got$car_speed[i1], kmh_of(trunc(cms_of(base$car_speed[i1]) * 0.5)), tolerance = 1e-6)
  expect_false(any(got$car[match(rows2, base$edge_index)]))
  expect_rest_unchanged(base, got, c(rows1, rows2))

  got <- scenario_edges(sc(car = "km/h", car_ids = format(w1, scientific = FALSE), car_values = "30",
                           carspeed_scale = 1))
  expect_identical(changed(base, got, "car_speed"), sort(rows1[cms_of(base$car_speed[i1]) != 833]))
  expect_equal(unique(got$car_speed[i1]), kmh_of(833), tolerance = 1e-6)  # 30 / 3.6 * 100 truncated
  expect_rest_unchanged(base, got, rows1)
})

test_that("a polygon changes the car speeds of exactly the edges it touches", {
  skip_if_not_installed("sf")
  base <- velkora:::rs_street_edges(portland())
  # A hexagon over part of downtown, and a hole in it.
  cx <- -122.676; cy <- 45.52; r <- 0.006
  a <- seq(0, 2 * pi, length.out = 7)
  hx <- cx + r * cos(a); hy <- cy + 0.7 * r * sin(a)
  hx[7] <- hx[1]; hy[7] <- hy[1]
  hole_x <- cx + c(-1, 1, 1, -1, -1) * 0.0015; hole_y <- cy + c(-1, -1, 1, 1, -1) * 0.001
  s <- sc(car = "polygon", poly_x = c(hx, hole_x), poly_y = c(hy, hole_y), ring_len = c(7L, 5L),
          ring_polygon = c(0L, 0L), polygon_feature = 0L, scale = 2, priority = 1, carspeed_scale = 1)
  got <- scenario_edges(s)

  # What sf (GEOS) says the polygon touches: boundary included, the inside of
  # the hole excluded.
  ends <- cumsum(base$n_points)
  lines <- lapply(seq_along(ends), function(i) {
    k <- (ends[i] - base$n_points[i] + 1):ends[i]
    sf::st_linestring(cbind(base$x[k], base$y[k]))
  })
  poly <- sf::st_polygon(list(cbind(hx, hy), cbind(hole_x, hole_y)))
  touched <- lengths(sf::st_intersects(sf::st_sfc(lines), sf::st_sfc(poly))) > 0
  expect_gt(sum(touched), 100)
  expect_gt(sum(base$car_speed[touched] > 0), 100)
  doubled <- base$edge_index[touched & base$car_speed != 0]
  expect_identical(changed(base, got, "car_speed"), sort(doubled))
  i <- match(doubled, base$edge_index)
  expect_equal(got$car_speed[i], kmh_of(2 * cms_of(base$car_speed[i])), tolerance = 1e-6)
  expect_rest_unchanged(base, got, doubled)
})

test_that("an LTS line sets the edges in its envelope, and nothing else", {
  base <- velkora:::rs_street_edges(portland())
  ends <- cumsum(base$n_points)
  first <- ends - base$n_points + 1
  bbox <- cbind(
    vapply(seq_along(ends), function(i) min(base$x[first[i]:ends[i]]), 0),
    vapply(seq_along(ends), function(i) max(base$x[first[i]:ends[i]]), 0),
    vapply(seq_along(ends), function(i) min(base$y[first[i]:ends[i]]), 0),
    vapply(seq_along(ends), function(i) max(base$y[first[i]:ends[i]]), 0))
  # A short diagonal across a few blocks: with one line, every pair whose
  # envelope meets the line's envelope takes its value.
  lx <- c(-122.680, -122.672); ly <- c(45.515, 45.521)
  got <- scenario_edges(sc(lts = "line", line_x = lx, line_y = ly, line_len = 2L, line_lts = 4L))
  inside <- bbox[, 1] <= max(lx) & bbox[, 2] >= min(lx) & bbox[, 3] <= max(ly) & bbox[, 4] >= min(ly)
  expect_gt(sum(inside), 50)
  expect_true(all(got$bicycle_lts[inside] == 4L))
  set <- base$edge_index[inside & base$bicycle_lts != 4L]
  expect_identical(changed(base, got, "bicycle_lts"), sort(set))
  expect_rest_unchanged(base, got, set)
})

# ---- street matrices under a scenario ---------------------------------------------------

portland_points <- function(n, seed) {
  set.seed(seed)
  list(lat = runif(n, 45.505, 45.535), lon = runif(n, -122.70, -122.64))
}

ttm <- function(mode, scenario, o = portland_points(30, 1), d = portland_points(25, 2), n_threads = 4L) {
  velkora:::rs_street_ttm(portland(), o$lat, o$lon, d$lat, d$lon, mode, 3.6, 12, 2L, 40L, n_threads, scenario, NULL)
}

test_that("a car matrix under a scenario routes on the scenario's streets", {
  plain <- ttm("CAR", NULL)
  expect_gt(length(plain$time), 100)
  # A copy whose car speeds are the network's answers as the network does.
  same <- ttm("CAR", sc(lts = "way", lts_ids = character(), lts_values = character()))
  expect_identical(same, plain)
  # Half the speed everywhere: no trip is faster, many are slower, and the
  # answer does not depend on the thread count.
  slow <- ttm("CAR", sc(carspeed_scale = 0.5))
  expect_identical(ttm("CAR", sc(carspeed_scale = 0.5), n_threads = 1L), slow)
  key <- function(m) paste(m$from, m$to)
  expect_true(all(key(slow) %in% key(plain)))
  t0 <- plain$time[match(key(slow), key(plain))]
  expect_true(all(slow$time >= t0))
  expect_gt(sum(slow$time > t0), length(slow$time) / 2)
})

test_that("car speeds the store cannot hold are refused for cars only", {
  base <- velkora:::rs_street_edges(portland())
  w <- base$osm_id[base$car & base$osm_id > 0][1]
  s <- sc(car = "scale", car_ids = format(w, scientific = FALSE), car_values = "100")
  table <- scenario_edges(s)  # the listing shows what is stored
  expect_false(is.null(table))
  # A factor of 100 makes speeds too large for the store; a factor of 0.00001 rounds them to 0.
  expect_error(ttm("CAR", s), paste0("^the scenario leaves [0-9]+ street edges open to cars with a speed above ",
                                    "32767 cm/s \\(such as an edge of OSM way ", format(w, scientific = FALSE),
                                    ", at [0-9]+ cm/s\\)"))
  expect_error(ttm("CAR", modifyList(s, list(car_values = "0.00001"))),
               paste0("^the scenario leaves [0-9]+ street edges open to cars with a speed of 0 ",
                      "or less \\(such as an edge of OSM way ", format(w, scientific = FALSE), ", at 0 cm/s\\)"))
  # Walking does not read car speeds.
  expect_identical(ttm("WALK", s), ttm("WALK", NULL))
  # The scenario is converted before the mode is read.
  expect_error(ttm("walk", sc(car = "x")), "^unknown scenario\\$car 'x'$")
})
