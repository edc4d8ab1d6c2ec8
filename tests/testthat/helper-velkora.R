# Shared helpers of the R tests.

# The directory looked for: $VELKORA_TEST_DATA, or shared/data beside the
# source tree ($VELKORA_SOURCE_DIR).
shared_data_looked_at <- function() {
  root <- Sys.getenv("VELKORA_TEST_DATA", "")
  if (!nzchar(root)) {
    src <- Sys.getenv("VELKORA_SOURCE_DIR", "")
    root <- if (nzchar(src)) file.path(dirname(normalizePath(src)), "shared", "data") else
      "(neither VELKORA_TEST_DATA nor VELKORA_SOURCE_DIR is set)"
  }
  root
}

# Directory of the shared OSM, GTFS and raster test files, or "" when absent.
shared_data <- function(...) {
  root <- shared_data_looked_at()
  if (!dir.exists(root)) return("")
  file.path(normalizePath(root), ...)
}

# A test that needs the shared data fails without it: it never passes
# without having run.
skip_without_shared_data <- function() {
  if (!nzchar(shared_data())) stop("shared test data not found at ", shared_data_looked_at(), call. = FALSE)
}

# The source tree (for fixtures that live in the repository), or "".
source_dir <- function(...) {
  src <- Sys.getenv("VELKORA_SOURCE_DIR", "")
  if (!nzchar(src)) return("")
  file.path(src, ...)
}

# The test-only library that links the routine frame with test routines.
frame_lib <- local({
  loaded <- NULL
  function() {
    so <- Sys.getenv("VELKORA_FRAME_TEST_SO", "")
    if (!nzchar(so) || !file.exists(so)) skip("frame test library not built (run tools/run-tests.sh)")
    if (is.null(loaded)) loaded <<- dyn.load(so)
    "velkora_frame_test"
  }
})

frame_call <- function(name, ...) .Call(name, ..., PACKAGE = frame_lib())

# Sends SIGINT to this R process from a child process, `delay` seconds after
# the next routine call has started its job (the job runs on a thread of its
# own, so the process then has more threads than now), and only while that
# job still runs and the calling test has not ended. A signal that reached R
# outside a call (the call not yet entered on a loaded machine, or already
# returned) would stop the whole test run instead of failing one test. So the
# count to exceed is the lowest one seen while waiting (a thread of an earlier
# call can still be leaving when this one is armed), and arming a new
# interrupt disarms every earlier one that has not fired yet (one whose call
# ended before its delay must not fire into a later call or between calls).
interrupt_after <- local({
  last_armed <- NULL
  function(delay, envir = parent.frame()) {
    if (!is.null(last_armed)) unlink(last_armed)
    pid <- Sys.getpid()
    task <- sprintf("/proc/%d/task", pid)
    base <- length(list.files(task))
    armed <- tempfile("velkora-interrupt-")
    file.create(armed)
    last_armed <<- armed
    withr::defer(unlink(armed), envir = envir)
    threads <- sprintf("$(ls %s | wc -l)", task)
    script <- sprintf(paste(
      "b=%d; i=0; while n=%s; [ $n -le $b ]; do [ $n -lt $b ] && b=$n;",
      "[ $i -ge 6000 ] && exit 0; sleep 0.01; i=$((i+1)); done;",
      "sleep %s; if [ -e '%s' ] && [ %s -gt $b ]; then kill -INT %d; fi"),
      base, threads, format(delay), armed, threads, pid)
    system(sprintf("(%s) >/dev/null 2>&1", script), wait = FALSE)
  }
})

# `near` (a list of lat and lon) followed by points at (0, 0), far from every
# street and never reached, up to `n` points in all: destinations that make
# long rows of cells but few result rows.
pad_far <- function(near, n) {
  far <- n - length(near$lat)
  list(lat = c(near$lat, rep(0, far)), lon = c(near$lon, rep(0, far)))
}

# The result files of a file run stopped by interrupt_after(): checks that
# `res` is the stop of the interrupt, that it came within `limit` seconds
# (`t` from system.time), and that `dir` holds the files "from_o<number>.csv"
# of some but not all of the `n` origins. Returns the file names, the origin
# numbers written and `upto`, the end of the last chunk of 64 origins
# written: whole chunks only are written, so the origins up to `upto` give
# exactly these files.
interrupted_run_files <- function(res, t, dir, n, limit) {
  expect_stopped_by_interrupt(res, t, limit)
  files <- list.files(dir)
  expect_gt(length(files), 0)
  written <- as.integer(sub("^from_o([0-9]+)\\.csv$", "\\1", files))
  last <- max(written)
  expect_lt(last, n)
  list(files = files, written = written, upto = ceiling(last / 64) * 64)
}

# `res` is the stop of an interrupt that came within `limit` seconds (`t`
# from system.time).
expect_stopped_by_interrupt <- function(res, t, limit) {
  expect_s3_class(res, "velkora_stopped")
  expect_s3_class(res$condition, "interrupt")
  expect_lt(t[["elapsed"]], limit)
}

# The per-pair files of a run (itineraries, trip options) against the
# committed folder `want`: the same names, byte for byte. With
# VELKORA_UPDATE_GOLDEN set the folder is written from `dir` first.
expect_golden_files <- function(dir, want, info) {
  files <- sort(list.files(dir))
  if (nzchar(Sys.getenv("VELKORA_UPDATE_GOLDEN"))) {
    dir.create(want, recursive = TRUE, showWarnings = FALSE)
    file.copy(file.path(dir, files), want, overwrite = TRUE)
  }
  expect_identical(sort(list.files(want)), files, info = info)
  for (f in files) {
    got <- readBin(file.path(dir, f), "raw", file.size(file.path(dir, f)))
    expect_identical(got, readBin(file.path(want, f), "raw", file.size(file.path(want, f))),
                     info = paste(info, f))
  }
}

# One per-pair file read back as text: it ends in CR LF and has no bare LF,
# every line has the header's field count, and data.table reads it with
# that many columns.
read_pair_file <- function(path, info = basename(path)) {
  txt <- rawToChar(readBin(path, "raw", file.size(path)))
  expect_true(endsWith(txt, "\r\n"), info = info)
  expect_identical(lengths(gregexpr("\r\n", txt)), lengths(gregexpr("\n", txt)), info = info)
  fields <- count.fields(path, sep = ",", quote = "\"")
  expect_true(all(fields == fields[1]), info = info)
  t <- data.table::fread(path, colClasses = "character", na.strings = NULL, fill = FALSE)
  expect_identical(ncol(t), fields[1], info = info)
  t
}

# The result files of a run as text, one row per line, in file order.
read_file_rows <- function(dir) {
  files <- sort(list.files(dir, full.names = TRUE))
  data.table::rbindlist(lapply(files, data.table::fread, colClasses = "character", na.strings = NULL))
}

# A directory for result files, removed when the calling test ends.
local_dir <- function(env = parent.frame()) {
  d <- tempfile("velkora-out-")
  dir.create(d)
  withr::defer(unlink(d, recursive = TRUE), envir = env)
  normalizePath(d)
}
