# The street matrix job through the interruptible runner, on a synthetic grid
# city built by the frame test library (points are linked to seeded random
# places of its streets): the in-memory columns, the result files and the
# interrupt of a long matrix.

street_matrix <- function(mode, n_orig, n_dest, threads = 1L, side = 40L, output = NULL) {
  frame_call("frame_street_matrix", mode, as.integer(n_orig), as.integer(n_dest),
             as.integer(threads), as.integer(side), output)
}

test_that("the in-memory result is three named integer columns of reached pairs, origin-major", {
  for (mode in c("WALK", "BICYCLE", "CAR")) {
    res <- street_matrix(mode, 60, 50)
    expect_named(res, c("from", "to", "time"))
    expect_true(all(vapply(res, is.integer, TRUE)))
    expect_false(anyNA(unlist(res)))
    expect_gt(length(res$from), 0)
    expect_lte(length(res$from), 60 * 50)
    expect_true(all(res$time >= 0 & res$time <= 120))
    key <- (res$from - 1) * 50 + res$to
    expect_false(is.unsorted(key, strictly = TRUE))
    expect_identical(street_matrix(mode, 60, 50, threads = 4L), res)
  }
})

test_that("no destinations give three empty integer columns", {
  expect_identical(street_matrix("CAR", 5, 0), list(from = integer(), to = integer(), time = integer()))
})

test_that("result files read back with fread equal the in-memory result", {
  skip_if_not_installed("data.table")
  dir <- local_dir()
  mem <- street_matrix("WALK", 70, 40)
  out <- list(dir = dir, from_ids = sprintf("o%d", 1:70), to_ids = sprintf("d%d", 1:40),
              percentiles = c(50L, 90L))
  expect_null(street_matrix("WALK", 70, 40, output = out))
  files <- file.path(dir, sprintf("from_o%d.csv", sort(unique(mem$from))))
  expect_setequal(list.files(dir, full.names = TRUE), files)
  raw <- readBin(files[1], "raw", file.size(files[1]))
  expect_false(any(raw[which(raw == as.raw(10)) - 1] != as.raw(13)))  # every LF after a CR
  got <- data.table::rbindlist(lapply(files, data.table::fread, colClasses = "character"))
  expect_identical(names(got), c("from_id", "to_id", "travel_time_p50", "travel_time_p90"))
  expect_identical(got$from_id, sprintf("o%d", mem$from))
  expect_identical(got$to_id, sprintf("d%d", mem$to))
  expect_identical(as.integer(got$travel_time_p50), mem$time)
  expect_identical(got$travel_time_p90, got$travel_time_p50)
})

test_that("an interrupt during a long matrix returns the stopped result promptly", {
  frame_lib()  # skip before arming the interrupt when the library is absent
  interrupt_after(0.5)
  t <- system.time(res <- street_matrix("CAR", 20000, 10, side = 120L))
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(t[["elapsed"]], 5)
  expect_named(street_matrix("CAR", 3, 3), c("from", "to", "time"))
})
