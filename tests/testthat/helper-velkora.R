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

# Sends SIGINT to this R process after `delay` seconds, from a child process.
interrupt_after <- function(delay) {
  system(sprintf("(sleep %s; kill -INT %d)", format(delay), Sys.getpid()), wait = FALSE)
}
