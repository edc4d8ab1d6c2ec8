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
