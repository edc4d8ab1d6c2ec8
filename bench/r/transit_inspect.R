# The transit inspection routines on their heaviest inputs:
# - rs_transit_service_dates on a feed of 100 used services whose calendars
#   run from 10000101 to 99991231 (each with its own weekdays and a few
#   removed and added dates; 3.3 M days per calendar), beside the same dates
#   made in R (as.Date, seq, weekdays: the weekdays of all days once, then
#   per service the days of its weekdays less its removed dates plus its
#   added ones, or-ed into one logical vector);
# - rs_transit_routes on cobb-county's two feeds (13 patterns, 11,291 line
#   points), beside data.table::fread of the two feeds' shapes.txt.
# Then each case alone in a fresh R process under /usr/bin/time for its peak
# RSS, beside the same process that only makes the fixture or builds the
# network.
# Usage: Rscript bench/r/transit_inspect.R [DATA_DIR]
library(velkora)
args <- commandArgs(trailingOnly = TRUE)
data <- if (length(args) && !startsWith(args[[1]], "--")) args[[1]] else "../shared/data"
rss_case <- if ("--rss" %in% args) args[[which(args == "--rss") + 1]] else ""

weekday_columns <- c("monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday")

# The services of the dates feed: service i runs on the weekdays of the bits
# of i (1 to 100, Monday the lowest), less 10 removed dates, plus 10 added.
bench_services <- function() {
  set.seed(31)
  lapply(1:100, function(i) {
    days <- bitwAnd(i, 2^(0:6)) > 0
    pick <- function() as.Date("1000-01-01") + sample.int(3287181L, 10)
    list(id = sprintf("S%03d", i), days = days, removed = pick(), added = pick())
  })
}

dates_dir <- function() {
  dir <- tempfile("velkora-bench-dates-")
  dir.create(dir)
  file.copy(list.files(file.path(data, "beatty"), pattern = "\\.pbf$", full.names = TRUE), dir)
  s <- bench_services()
  ids <- vapply(s, `[[`, "", "id")
  cal <- c(paste(c("service_id", weekday_columns, "start_date", "end_date"), collapse = ","),
           vapply(s, function(x) paste(c(x$id, as.integer(x$days), "10000101", "99991231"), collapse = ","), ""))
  cd <- c("service_id,date,exception_type", unlist(lapply(s, function(x)
    c(paste(x$id, format(x$removed, "%Y%m%d"), 2, sep = ","), paste(x$id, format(x$added, "%Y%m%d"), 1, sep = ",")))))
  trips <- c("route_id,service_id,trip_id", paste0("R,", ids, ",T", seq_along(ids)))
  st <- c("trip_id,arrival_time,departure_time,stop_id,stop_sequence",
          paste0("T", seq_along(ids), ",08:00:00,08:00:00,S1,1"), paste0("T", seq_along(ids), ",08:10:00,08:10:00,S2,2"))
  tables <- list(
    agency.txt = "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://example.com,America/Los_Angeles",
    stops.txt = "stop_id,stop_name,stop_lat,stop_lon\nS1,One,36.868446,-116.784582\nS2,Two,36.88108,-116.81797",
    routes.txt = "route_id,agency_id,route_short_name,route_long_name,route_type\nR,A,1,Line,3",
    trips.txt = paste(trips, collapse = "\n"), stop_times.txt = paste(st, collapse = "\n"),
    calendar.txt = paste(cal, collapse = "\n"), calendar_dates.txt = paste(cd, collapse = "\n"))
  writeBin(velkora:::rs_zip_texts(names(tables), unname(unlist(tables))), file.path(dir, "feed.zip"))
  dir
}

beatty_dir <- function() {
  dir <- tempfile("velkora-bench-beatty-")
  dir.create(dir)
  file.copy(list.files(file.path(data, "beatty"), pattern = "\\.pbf$", full.names = TRUE), dir)
  dir
}

cobb_dir <- function() {
  dir <- tempfile("velkora-bench-cobb-")
  dir.create(dir)
  file.copy(list.files(file.path(data, "cobb-county"), pattern = "\\.(pbf|zip)$", full.names = TRUE), dir)
  dir
}

# The dates of the services, made in R.
r_service_dates <- function(services) {
  d <- seq(as.Date("1000-01-01"), as.Date("9999-12-31"), by = "day")
  wd <- match(weekdays(d), c("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"))
  keep <- logical(length(d))
  for (s in services) {
    own <- s$days[wd]
    own[match(s$removed, d)] <- FALSE
    own[match(s$added, d)] <- TRUE
    keep <- keep | own
  }
  as.integer(format(d[keep], "%Y%m%d"))
}

if (nzchar(rss_case)) {
  # One case in this process; /usr/bin/time of the parent reads its peak RSS.
  invisible(Sys.setlocale("LC_TIME", "C"))
  switch(rss_case,
         "dates-feed" = dates_dir(),
         "dates-build" = velkora:::rs_build_network(dates_dir(), 1L, "NONE"),
         "dates" = velkora:::rs_transit_service_dates(velkora:::rs_build_network(dates_dir(), 1L, "NONE")),
         "dates-r" = r_service_dates(bench_services()),
         "routes-build" = velkora:::rs_build_network(cobb_dir(), 1L, "NONE"),
         "routes" = velkora:::rs_transit_routes(velkora:::rs_build_network(cobb_dir(), 1L, "NONE")),
         "beatty-build" = velkora:::rs_build_network(beatty_dir(), 1L, "NONE"),
         "nothing" = NULL)
  quit(save = "no")
}

invisible(Sys.setlocale("LC_TIME", "C"))
median_time <- function(f, n) median(replicate(n, system.time(f())[["elapsed"]]))
cat(sprintf("load average %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))

net <- velkora:::rs_build_network(dates_dir(), 1L, "NONE")
ours <- velkora:::rs_transit_service_dates(net)
t_ours <- median_time(function() velkora:::rs_transit_service_dates(net), 5)
t_r <- system.time(theirs <- r_service_dates(bench_services()))[["elapsed"]]
cat(sprintf("rs_transit_service_dates, 100 services over 10000101-99991231: %.3f s (median of 5), %d dates\n",
            t_ours, length(ours)))
cat(sprintf("the same dates in R (as.Date, seq, weekdays, one logical vector): %.2f s (one run); identical: %s\n",
            t_r, identical(ours, theirs)))

cobb <- velkora:::rs_build_network(cobb_dir(), 1L, "NONE")
r <- velkora:::rs_transit_routes(cobb)
# Medians of 11 runs of 100 calls.
t_routes <- median_time(function() for (i in 1:100) velkora:::rs_transit_routes(cobb), 11) / 100
shapes <- tempfile("velkora-bench-shapes-")
dir.create(shapes)
files <- vapply(list.files(file.path(data, "cobb-county"), pattern = "\\.zip$", full.names = TRUE), function(z)
  utils::unzip(z, files = "shapes.txt", exdir = file.path(shapes, basename(z))), "")
t_fread <- median_time(function() for (i in 1:100) lapply(files, data.table::fread, nThread = 1), 11) / 100
cat(sprintf("rs_transit_routes, cobb-county (%d rows, %d points): %.3f ms per call\n",
            length(r$route_id), length(r$x), 1000 * t_routes))
cat(sprintf("data.table::fread of its two shapes.txt (nThread = 1): %.3f ms per call\n", 1000 * t_fread))

self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
for (case in c("nothing", "beatty-build", "dates-feed", "dates-build", "dates", "dates-r", "routes-build", "routes")) {
  err <- tempfile()
  system2("/usr/bin/time", c("-f", "%M", file.path(R.home("bin"), "Rscript"), self, data, "--rss", case),
          stdout = FALSE, stderr = err)
  cat(sprintf("peak RSS, %s: %s KiB\n", case, tail(readLines(err), 1)))
}
