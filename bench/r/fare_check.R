# rs_check_fare_structure against cobb-county's network: the structure set up
# for it (4 routes), and the same with 10^5 extra route rows, so that the time
# of reading the R list shows beside the checks. It runs on the R thread and
# does not poll for interrupts, so this is also how long a check cannot be
# interrupted. Each case is also run against the network built without feeds
# (the validation alone, no fare calculator).
#   R_LIBS=<lib with velkora> VELKORA_TEST_DATA=<shared data> Rscript bench/r/fare_check.R [repeats]
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 21L
suppressPackageStartupMessages(library(velkora))
data <- Sys.getenv("VELKORA_TEST_DATA", "/work/shared/data")
network <- function(feeds) {
  dir <- tempfile("farebench")
  dir.create(dir)
  pattern <- if (feeds) "\\.(pbf|zip)$" else "\\.pbf$"
  file.copy(list.files(file.path(data, "cobb-county"), pattern = pattern, full.names = TRUE), dir)
  velkora:::rs_build_network(dir, 4L, "NONE")
}
net <- network(TRUE)
streets <- network(FALSE)
small <- velkora:::rs_setup_fare_structure(net, 2.5, "AGENCY")
n_extra <- 100000L
large <- small
large$fares_per_route <- Map(function(col, name) {
  extra <- if (is.character(col)) paste0(name, "_", seq_len(n_extra)) else rep(2.5, n_extra)
  if (name == "fare_type") extra <- rep(small$fares_per_type$type[1], n_extra)
  c(col, extra)
}, small$fares_per_route, names(small$fares_per_route))
time_us <- function(f) {
  t <- vapply(seq_len(reps), function(i) {
    t0 <- proc.time()[["elapsed"]]
    k <- 0L
    repeat {  # at least 50 ms per sample
      f()
      k <- k + 1L
      e <- proc.time()[["elapsed"]] - t0
      if (e >= 0.05) break
    }
    e / k
  }, 0)
  c(median = median(t), min = min(t)) * 1e6
}
report <- function(name, t) cat(sprintf("%-58s median %10.1f us  min %10.1f us\n", name, t[1], t[2]))
cat(sprintf("%d samples of at least 50 ms each\n", reps))
report("check, set-up structure (4 routes), cobb-county", time_us(function() velkora:::rs_check_fare_structure(net, small)))
report("check, set-up structure, network without feeds", time_us(function() velkora:::rs_check_fare_structure(streets, small)))
report(sprintf("check, %d extra route rows, cobb-county", n_extra),
       time_us(function() velkora:::rs_check_fare_structure(net, large)))
report(sprintf("check, %d extra route rows, network without feeds", n_extra),
       time_us(function() velkora:::rs_check_fare_structure(streets, large)))
report("R NULL (the call itself)", time_us(function() velkora:::rs_check_fare_structure(net, NULL)))
# The reading alone: a structure without debug_settings is refused after
# every table has been read, before any check.
no_debug <- large
no_debug$debug_settings <- NULL
report(sprintf("reading the list alone, %d extra route rows", n_extra),
       time_us(function() try(velkora:::rs_check_fare_structure(net, no_debug), silent = TRUE)))
