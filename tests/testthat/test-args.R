test_that("street modes are the exact upper-case names", {
  for (m in c("WALK", "BICYCLE", "CAR")) expect_identical(frame_call("frame_parse_street_mode", m), m)
  for (m in c("walk", "Walk", "", " WALK", "BUS"))
    expect_error(frame_call("frame_parse_street_mode", m),
                 paste0("^unsupported street mode '", m, "'$"))
})

test_that("transit mode lists split at ';' and skip empty pieces and TRANSIT", {
  ok <- list(
    "BUS;RAIL" = c("BUS", "RAIL"), "RAIL;BUS;BUS" = c("RAIL", "BUS", "BUS"),
    "TRANSIT" = character(0), "TRANSIT;FERRY;" = "FERRY", "BUS;;TRAM" = c("BUS", "TRAM"),
    ";" = character(0), "CABLE_CAR;GONDOLA;FUNICULAR;SUBWAY" = c("CABLE_CAR", "GONDOLA", "FUNICULAR", "SUBWAY"))
  for (k in names(ok)) expect_identical(frame_call("frame_parse_transit_modes", k), ok[[k]], info = k)
  expect_identical(frame_call("frame_parse_transit_modes", ""), character(0))
  bad <- list("BUS; RAIL" = " RAIL", "bus" = "bus", "AIR" = "AIR", "BUS;AIR;XX" = "AIR")
  for (k in names(bad))
    expect_error(frame_call("frame_parse_transit_modes", k),
                 paste0("unknown transit mode '", bad[[k]], "'"), fixed = TRUE)
})

test_that("n_threads below 1 means all processors, and each request gets its own flag", {
  for (case in list(c(-5, 0), c(0, 0), c(1, 1), c(7, 7))) {
    r <- frame_call("frame_street_options", as.integer(case[1]))
    expect_identical(r$n_threads, as.integer(case[2]))
    expect_true(r$distinct_flags)
  }
})

test_that("logical vectors are checked for NA; opportunities must be doubles", {
  expect_identical(frame_call("frame_check_no_na", c(TRUE, FALSE)), c(TRUE, FALSE))
  expect_error(frame_call("frame_check_no_na", c(TRUE, NA)), "^fare_structure\\$x must not hold NA$")
  expect_identical(frame_call("frame_check_opportunities", list()), 0L)
  expect_identical(frame_call("frame_check_opportunities", list(c(1, NA), NaN)), 2L)
  expect_error(frame_call("frame_check_opportunities", list(c(1, 2), 1:2)),
               "^opportunities must be double vectors$")
})

test_that("output settings: NULL, lists, data frames and partial matching", {
  out <- function(x) frame_call("frame_output", x)
  expect_null(out(NULL))
  cases <- list(
    list("a", "output must be NULL or a list"),
    list(1, "output must be NULL or a list"),
    list(list(), "output$dir must be a string"),
    list(list(dir = c("a", "b")), "output$dir must be a string"),
    list(list(dir = character(0)), "output$dir must be a string"),
    list(list(dir = 1), "output$dir must be a string"),
    list(list(dir = "d"), "output$from_ids must be a character vector"),
    list(list(dir = "d", from_ids = "a"), "output$to_ids must be a character vector"),
    list(list(dir = "d", from_ids = 1:2, to_ids = "b"), "output$from_ids must be a character vector"),
    list(list(dir = "d", from_ids = factor("a"), to_ids = "b"), "output$from_ids must be a character vector"),
    list(list(dir = "d", from_ids = list("a"), to_ids = "b"), "output$from_ids must be a character vector"))
  for (case in cases) expect_error(out(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  r <- out(list(dir = NA_character_, from_ids = c("a", NA), to_ids = character(0)))
  expect_identical(r, list(dir = "NA", from_ids = c("a", "NA"), to_ids = character(0)))
  r <- out(list(directory = "/tmp/x", from_ids = "o", to_ids = "d"))
  expect_identical(r$dir, "/tmp/x")
  df <- data.frame(dir = "/d", from_ids = "1", to_ids = "2")
  expect_identical(out(df), list(dir = "/d", from_ids = "1", to_ids = "2"))
  expect_identical(out(list(dir = as.name("here"), from_ids = "1", to_ids = "2"))$dir, "here")
})

test_that("output strings of itinerary-style outputs", {
  s <- function(x, n) frame_call("frame_output_strings", x, n)
  expect_identical(s(list(dir = c("a", "b")), "dir"), c("a", "b"))
  expect_identical(s(list(dir = character(0)), "dir"), character(0))
  expect_error(s(list(), "dir"), "^output\\$dir must be a character vector$")
  expect_error(s(c(dir = "a"), "dir"), "^output\\$dir must be a character vector$")
  expect_error(s(list(from_ids = factor("a")), "from_ids"), "^output\\$from_ids must be a character vector$")
})
