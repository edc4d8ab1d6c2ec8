# Shared helpers of the R tests.

# Directory of the shared OSM, GTFS and raster test files, or "" when absent.
shared_data <- function(...) {
  root <- Sys.getenv("VELKORA_TEST_DATA", "")
  if (!nzchar(root)) {
    src <- Sys.getenv("VELKORA_SOURCE_DIR", "")
    if (nzchar(src)) root <- file.path(dirname(normalizePath(src)), "shared", "data")
  }
  if (!nzchar(root) || !dir.exists(root)) return("")
  file.path(normalizePath(root), ...)
}

skip_without_shared_data <- function() {
  if (!nzchar(shared_data())) skip("shared test data not available")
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
