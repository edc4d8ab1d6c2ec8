# The street matrix routine converts 13 arguments of several kinds; its body is
# reached only when all of them convert, so the error text tells which step
# failed.
street_args <- function(...) {
  a <- list(ptr = NULL, olat = c(1, 2), olon = c(1, 2), dlat = 1, dlon = 1, mode = "WALK",
            walk_speed = 3.6, bike_speed = 12, max_lts = 2L, max_trip_duration = 120L,
            n_threads = 1L, scenario = NULL, output = NULL)
  over <- list(...)
  a[names(over)] <- over
  a
}
call_street <- function(...) do.call(velkora:::rs_street_ttm, street_args(...), quote = TRUE)
body_reached <- function(e) grepl("not available yet|not a velkora network", conditionMessage(e))

test_that("argument conversion follows the rules of each kind", {
  cases <- list(
    list(list(olat = 1:2), "Expected Doubles got c(1L, 2L)"),
    list(list(olat = "a"), 'Expected Doubles got "a"'),
    list(list(olat = numeric(0)), NA),
    list(list(olat = c(NA_real_, NaN)), NA),
    list(list(n_threads = 4.5), "Failed to convert a float to a whole number: not a whole number. Actual value received: 4.5"),
    list(list(n_threads = 3e9), "Failed to convert a float to a whole number: overflow. Actual value received: 3000000000"),
    list(list(n_threads = -Inf), "Failed to convert a float to a whole number: underflow. Actual value received: -Inf"),
    list(list(n_threads = NaN), "Failed to convert a float to a whole number: not a whole number. Actual value received: NaN"),
    list(list(n_threads = 5e-324), "Failed to convert a float to a whole number: not a whole number. Actual value received: 4.94065645841247e-324"),
    list(list(n_threads = 4), NA),
    list(list(n_threads = -0), NA),
    list(list(n_threads = -2147483648), NA),
    list(list(n_threads = NA_integer_), "Must not be NA."),
    list(list(n_threads = NA_real_), "Must not be NA."),
    list(list(n_threads = integer(0)), "Expected non zero length"),
    list(list(n_threads = 1:2), "Expected Scalar, got c(1L, 2L)"),
    list(list(n_threads = "4"), 'Expected Numeric, got "4"'),
    list(list(n_threads = TRUE), "Expected Numeric, got TRUE"),
    list(list(mode = c("WALK", "CAR")), 'Expected Scalar, got c("WALK", "CAR")'),
    list(list(mode = NA_character_), "Must not be NA."),
    list(list(mode = NA), "Must not be NA."),
    list(list(mode = character(0)), "Expected non zero length"),
    list(list(mode = 1), "Expected Strings got 1"),
    list(list(mode = quote(WALK)), NA),
    list(list(walk_speed = 5L), NA),
    list(list(walk_speed = NaN), NA),
    list(list(walk_speed = NA_real_), "Must not be NA."),
    list(list(walk_speed = "fast"), 'Expected Numeric, got "fast"'),
    list(list(walk_speed = c(1, 2)), "Expected Scalar, got c(1, 2)")
  )
  for (case in cases) {
    err <- tryCatch({ do.call(call_street, case[[1]], quote = TRUE); NULL }, error = function(e) e)
    expect_false(is.null(err))
    if (is.na(case[[2]])) {
      expect_true(body_reached(err), info = paste(deparse(case[[1]]), conditionMessage(err)))
    } else {
      expect_identical(conditionMessage(err), case[[2]], info = deparse(case[[1]]))
    }
  }
})

test_that("the first failing argument in call order decides the error", {
  expect_error(call_street(olat = 1L, mode = 2, n_threads = 0.5), "Expected Doubles got 1L", fixed = TRUE)
  expect_error(call_street(mode = 2, n_threads = 0.5), "Expected Strings got 2", fixed = TRUE)
})

test_that("logical, integer-vector, character-vector, list and raw kinds", {
  tt <- function(...) {
    a <- list(NULL, 1, 1, 1, 1, "BUS", "WALK", "WALK", 12, 2L, 30L, 30L, 20240101L, 25200L, 60L,
              50L, 30L, 120L, 3.6, 3L, 5L, FALSE, 1L, 1L, NULL, NULL, NULL, 1)
    over <- list(...)
    for (k in names(over)) a[[as.integer(k)]] <- over[[k]]
    tryCatch({ do.call(velkora:::rs_transit_ttm, a); "" }, error = conditionMessage)
  }
  expect_match(tt(), "not available yet|not a velkora network")
  expect_identical(tt(`22` = NA), "Must not be NA.")
  expect_identical(tt(`22` = 1L), "Expected Logicals got 1L")
  expect_identical(tt(`22` = logical(0)), "Expected non zero length")
  expect_identical(tt(`22` = c(TRUE, FALSE)), "Expected Scalar, got c(TRUE, FALSE)")
  expect_identical(tt(`16` = 50), "Expected Integers got 50")
  expect_match(tt(`16` = c(5L, NA)), "not available yet|not a velkora network")
  expect_identical(velkora:::rs_gtfs_errors(NULL) |> tryCatch(error = conditionMessage),
                   "Expected Strings got NULL")
  expect_identical(velkora:::rs_gtfs_errors(c("a", NA)) |> tryCatch(error = conditionMessage),
                   "Must not be NA.")
  # A factor passes as its labels: the first one names no file.
  expect_identical(velkora:::rs_gtfs_errors(factor(c("a", "b"))) |> tryCatch(error = conditionMessage),
                   "a: No such file or directory")
  expect_identical(velkora:::rs_fwrite(1:3) |> tryCatch(error = conditionMessage),
                   "Expected List got c(1L, 2L, 3L)")
  expect_identical(velkora:::rs_read_fare_structure("x", "UTF-8") |> tryCatch(error = conditionMessage),
                   'Expected Raw got "x"')
})

test_that("an error text with format directives reaches R unchanged", {
  msg <- "100% of %d and %s stay"
  expect_identical(tryCatch(frame_call("frame_body_error", msg), error = conditionMessage), msg)
  expect_identical(tryCatch(frame_call("frame_fault_text", msg), error = conditionMessage), msg)
})

test_that("faults become R errors: text payloads as they are, others name the routine", {
  expect_error(frame_call("frame_fault_text", "blob 17 is broken"), "^blob 17 is broken$")
  expect_error(frame_call("frame_fault_opaque"), "^User function panicked: frame_fault_opaque$")
})

test_that("a thousand errors in a row leave the library working", {
  for (i in 1:1000) {
    e <- tryCatch(velkora:::rs_street_ttm(NULL, 1L, 1, 1, 1, "WALK", 1, 1, 1L, 1L, 1L, NULL, NULL),
                  error = conditionMessage)
    if (!identical(e, "Expected Doubles got 1L")) break
  }
  expect_identical(e, "Expected Doubles got 1L")
  expect_identical(velkora:::rs_core_version(), "0.1.0")
})

test_that("the fault report is printed only when the backtrace switch is on", {
  skip_if(!nzchar(Sys.getenv("VELKORA_FRAME_TEST_SO")))
  so <- Sys.getenv("VELKORA_FRAME_TEST_SO")
  run <- function(value) {
    env <- if (is.na(value)) character() else paste0("VELKORA_BACKTRACE=", value)
    script <- sprintf('dyn.load("%s"); try(.Call("frame_fault_text", "boom", PACKAGE = "velkora_frame_test"), silent = TRUE)', so)
    out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(script)), env = env,
                   stdout = TRUE, stderr = TRUE)
    any(grepl("velkora: fault in frame_fault_text: boom", out, fixed = TRUE))
  }
  expect_false(run(NA))
  expect_false(run("0"))
  expect_false(run("yes"))
  expect_true(run("1"))
  expect_true(run("TrUe"))
})
