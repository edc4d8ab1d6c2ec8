# The 19 columns of detailed itineraries, from hand-made records (pair 1: two
# itineraries of 3 and 2 segments; pair 2: none; pair 3: one segment, then an
# itinerary without segments).

columns <- function(empty = FALSE, fares = FALSE, ids = FALSE, drop = FALSE)
  frame_call("frame_itinerary_columns", empty, fares, ids, drop)

test_that("rows follow pairs, itineraries and segments, under the 19 names", {
  r <- columns(ids = TRUE)
  expect_identical(names(r), c(
    "total_fare", "cumulative_fare", "pair", "option", "departure_time", "total_duration",
    "total_distance", "segment", "mode", "segment_duration", "wait", "distance", "route",
    "osm_id_list", "edge_id_list", "board_stop_id", "alight_stop_id", "geometry", "warnings"))
  expect_identical(names(attributes(r)), "names")  # a plain list: no class, no row names
  expect_identical(r$pair, c(1L, 1L, 1L, 1L, 1L, 3L))
  expect_identical(r$option, c(1L, 1L, 1L, 2L, 2L, 1L))
  expect_identical(r$segment, c(1L, 2L, 3L, 1L, 2L, 1L))
  expect_identical(r$departure_time, c(rep("07:30:00", 3), rep("07:31:00", 2), "25:00:00"))
  expect_identical(r$total_duration, c(42.5, 42.5, 42.5, 50, 50, 0.5))
  expect_identical(r$total_distance, c(12000L, 12000L, 12000L, 9000L, 9000L, 40L))
  expect_identical(r$mode, c("WALK", "BUS", "WALK", "WALK", "RAIL", "CAR"))
  expect_identical(r$segment_duration, c(4, 30, 8.5, 10, 40, 0.5))
  expect_identical(r$wait, c(0.4, 3, 0.85, 1, 4, 0.05))
  expect_identical(r$distance, c(300L, 11000L, 700L, 800L, 8200L, 40L))
  expect_identical(r$route, c("", "10", "", "", "r,1", ""))
  expect_identical(r$osm_id_list, c("[10, 11]", "[]", "[]", "[]", "[]", "[]"))
  expect_identical(r$edge_id_list, c("[3]", "[]", "[]", "[]", "[]", "[]"))
  expect_identical(r$board_stop_id, c("", "s1", "", "", "", ""))
  expect_identical(r$alight_stop_id, c("", "s2", "", "", "", ""))
  expect_identical(r$geometry, c(
    "LINESTRING (-84.5 33.75, -84.4 33.8)", "LINESTRING (-84.4 33.8, -84.3 33.85, -84.2 33.9)",
    "LINESTRING EMPTY", "LINESTRING (1.5 2.5)", "LINESTRING EMPTY", "LINESTRING EMPTY"))
  expect_identical(r$warnings, "a warning")
})

test_that("columns not asked for stay in their place as NULL", {
  cases <- list(
    list(fares = FALSE, ids = FALSE, drop = FALSE, null = c("total_fare", "cumulative_fare",
      "osm_id_list", "edge_id_list", "board_stop_id", "alight_stop_id")),
    list(fares = TRUE, ids = FALSE, drop = TRUE, null = c("osm_id_list", "edge_id_list",
      "board_stop_id", "alight_stop_id", "geometry")),
    list(fares = TRUE, ids = TRUE, drop = FALSE, null = character(0)))
  for (empty in c(FALSE, TRUE)) for (k in cases) {
    r <- columns(empty, k$fares, k$ids, k$drop)
    expect_length(r, 19L)
    is_null <- vapply(r, is.null, TRUE)
    expect_identical(names(r)[is_null], k$null)
    # Every other column but warnings has one element per row, none without rows.
    lens <- lengths(r[!is_null & names(r) != "warnings"])
    expect_true(all(lens == if (empty) 0L else 6L), info = paste(names(lens), lens))
    expect_type(r$warnings, "character")
    expect_length(r$warnings, if (empty) 0L else 1L)
  }
})

test_that("fares show 0 where the records have none", {
  r <- columns(fares = TRUE)
  expect_identical(r$total_fare, c(2.5, 2.5, 2.5, 3.75, 3.75, 0))
  expect_identical(r$cumulative_fare, c(0, 2.5, 2.5, 1.25, 0, 0))
  types <- vapply(r[!vapply(r, is.null, TRUE)], typeof, "")
  expect_identical(types[c("total_fare", "pair", "departure_time", "total_duration",
                           "total_distance", "segment_duration", "wait", "distance")],
                   c(total_fare = "double", pair = "integer", departure_time = "character",
                     total_duration = "double", total_distance = "integer",
                     segment_duration = "double", wait = "double", distance = "integer"))
})
