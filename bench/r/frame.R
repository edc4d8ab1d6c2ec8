# Cost of the routine frame: one .Call of rs_core_version, the conversion of a
# 10^7-element double argument (read in place), and, with the frame test
# library, the interrupt latency of the runner.
# Usage: Rscript bench/r/frame.R [path/to/velkora_frame_test.so]
library(velkora)

time_per_call <- function(f, n) {
  t <- system.time(for (i in seq_len(n)) f())[["elapsed"]]
  t / n
}

n <- 200000
t_call <- time_per_call(function() .Call(velkora:::wrap__rs_core_version), n)
t_r <- time_per_call(function() NULL, n)
cat(sprintf("rs_core_version: %.2f us per .Call (an empty R function: %.2f us)\n", t_call * 1e6, t_r * 1e6))

x <- runif(1e7)
small <- 1
conv <- function(v) tryCatch(.Call(velkora:::wrap__rs_street_ttm, NULL, v, small, small, small, "WALK",
                                   3.6, 12, 2L, 120L, 1L, NULL, NULL), error = function(e) NULL)
t_big <- time_per_call(function() conv(x), 20000)
t_small <- time_per_call(function() conv(small), 20000)
cat(sprintf("13-argument call with a 10^7-double argument: %.1f us; with a 1-double argument: %.1f us\n",
            t_big * 1e6, t_small * 1e6))
gc_before <- gc(reset = TRUE)[2, 6]
invisible(conv(x))
gc_after <- gc()[2, 6]
cat(sprintf("R memory growth while converting 76 MB of doubles: %.1f MB\n", gc_after - gc_before))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && file.exists(args[1])) {
  dyn.load(args[1])
  lat <- numeric(0)
  for (i in 1:40) {
    delay <- 0.2 + runif(1) * 0.1
    system(sprintf("(sleep %.3f; kill -INT %d)", delay, Sys.getpid()), wait = FALSE)
    t0 <- Sys.time()
    r <- .Call("frame_sleep", 10, PACKAGE = "velkora_frame_test")
    lat <- c(lat, as.numeric(Sys.time() - t0, units = "secs") - delay)
  }
  cat(sprintf("interrupt latency over %d interrupts: p50 %.1f ms, p99 %.1f ms (includes the shell's sleep)\n",
              length(lat), 1000 * median(lat), 1000 * quantile(lat, 0.99)))
}
