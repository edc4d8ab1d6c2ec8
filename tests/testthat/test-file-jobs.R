# The chunked file job shared by the matrix routines, run through the
# interruptible runner over made-up street matrices: origin o reaches
# destination d in o * 10 + d minutes unless (o + d) %% 3 == 0.

expected_rows <- function(origins, n_dest) {
  rows <- expand.grid(d = seq_len(n_dest) - 1L, o = origins - 1L)
  rows <- rows[(rows$o + rows$d) %% 3 != 0, ]
  data.frame(o = rows$o, d = rows$d, minutes = rows$o * 10L + rows$d)
}

file_output <- function(dir, n_orig, n_dest, percentiles = c(50L, 90L)) {
  list(dir = dir, from_ids = sprintf("o%03d", seq_len(n_orig)),
       to_ids = sprintf("d%d", seq_len(n_dest)), percentiles = percentiles)
}

test_that("every origin chunk is written as one CSV file per origin with CR LF lines", {
  skip_if_not_installed("data.table")
  dir <- local_dir()
  # 8,388,608 values per origin: chunks of 64 origins, four of them for 200.
  out <- file_output(dir, 200, 4)
  expect_null(frame_call("frame_street_files", out, 8388608, 0))
  expect_identical(frame_call("frame_chunks_computed"), 4L)
  files <- list.files(dir)
  expect_length(files, 200)  # every origin reaches at least one destination
  raw <- readBin(file.path(dir, "from_o003.csv"), "raw", 1e5)
  text <- rawToChar(raw)
  expect_true(startsWith(text, "from_id,to_id,travel_time_p50,travel_time_p90\r\n"))
  expect_equal(lengths(regmatches(text, gregexpr("\r\n", text))), lengths(regmatches(text, gregexpr("\n", text))))
  want <- expected_rows(1:200, 4)
  got <- data.table::rbindlist(lapply(sprintf("from_o%03d.csv", 1:200), function(f)
    data.table::fread(file.path(dir, f), colClasses = c(from_id = "character", to_id = "character"))))
  expect_identical(got$from_id, sprintf("o%03d", want$o + 1L))
  expect_identical(got$to_id, sprintf("d%d", want$d + 1L))
  expect_identical(got$travel_time_p50, want$minutes)
  expect_identical(got$travel_time_p90, want$minutes)
})

test_that("an empty percentile list writes the id columns only", {
  dir <- local_dir()
  expect_null(frame_call("frame_street_files", file_output(dir, 2, 3, integer()), 1, 0))
  expect_identical(readLines(file.path(dir, "from_o001.csv")), c("from_id,to_id", "o001,d2", "o001,d3"))
})

test_that("an interrupt in the third chunk stops the run and keeps the files already written", {
  dir <- local_dir()
  frame_lib()  # skip before arming the interrupt when the library is absent
  interrupt_after(0.75)
  res <- frame_call("frame_street_files", file_output(dir, 300, 2), 8388608, 0.3)
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_identical(frame_call("frame_chunks_computed"), 3L)
  written <- sort(list.files(dir))
  expect_identical(written, sprintf("from_o%03d.csv", 1:128))
})

test_that("a file that cannot be written ends the run before the next chunk", {
  dir <- local_dir()
  file.create(file.path(dir, "blocker"))
  out <- file_output(file.path(dir, "blocker"), 100, 2)
  expect_error(frame_call("frame_street_files", out, 8388608, 0),
               "^cannot write '.*/blocker/from_o00[12]\\.csv': Not a directory$")
  expect_identical(frame_call("frame_chunks_computed"), 1L)
})

test_that("ids that do not match the points or cannot name a file are refused before any chunk", {
  dir <- local_dir()
  out <- file_output(dir, 3, 2)
  out$from_ids <- c("a", "b/c", "d")
  expect_error(frame_call("frame_street_files", out, 1, 0), "cannot be part of a file name")
  expect_length(list.files(dir), 0)
})
