# The transit inspection routines (stops, routes, service dates, availability)
# and the network description routines on networks with GTFS feeds, against
# references read from the feeds with data.table and R's calendar.

# A data directory holding copies of one shared area's .pbf and feeds.
feeds_dir <- function(area) {
  dir <- tempfile(paste0("velkora-", area, "-"))
  dir.create(dir)
  file.copy(list.files(shared_data(area), pattern = "\\.(pbf|zip)$", full.names = TRUE), dir)
  dir
}

# One table of a feed as character columns, or NULL when the feed lacks it.
feed_table <- function(zip, table) {
  name <- paste0(table, ".txt")
  if (!name %in% utils::unzip(zip, list = TRUE)$Name) return(NULL)
  out <- tempfile()
  on.exit(unlink(out, recursive = TRUE))
  path <- utils::unzip(zip, files = name, exdir = out)
  as.data.frame(data.table::fread(path, colClasses = "character", na.strings = NULL, encoding = "UTF-8"))
}

na_if_empty <- function(x) ifelse(nzchar(x), x, NA_character_)

# The name a feed gets: its feed_id, else its file name without ".zip".
feed_name_of <- function(zip) {
  info <- feed_table(zip, "feed_info")
  if (!is.null(info) && "feed_id" %in% names(info) && nzchar(info$feed_id[1])) return(info$feed_id[1])
  sub("\\.zip$", "", basename(zip))
}

as_date <- function(yyyymmdd) as.Date(as.character(yyyymmdd), "%Y%m%d")
yyyymmdd <- function(d) as.integer(format(d, "%Y%m%d"))
# Weekday 0 for Monday to 6 for Sunday.
weekday0 <- function(d) (as.POSIXlt(d)$wday + 6L) %% 7L
weekday_columns <- c("monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday")

# The services of a set of feeds: per service its calendar (or NULL) and its
# added and removed dates.
feed_services <- function(zips) {
  out <- list()
  for (zip in zips) {
    cal <- feed_table(zip, "calendar")
    cd <- feed_table(zip, "calendar_dates")
    trips <- feed_table(zip, "trips")
    ids <- unique(c(cal$service_id, cd$service_id))
    for (id in ids) {
      row <- if (!is.null(cal)) cal[cal$service_id == id, ] else NULL
      ex <- if (!is.null(cd)) cd[cd$service_id == id, ] else NULL
      out[[length(out) + 1]] <- list(
        used = id %in% trips$service_id,
        calendar = if (NROW(row)) list(start = as.integer(row$start_date), end = as.integer(row$end_date),
                                       days = as.integer(unlist(row[, weekday_columns])) == 1L),
        added = as.integer(ex$date[ex$exception_type == "1"]),
        removed = as.integer(ex$date[ex$exception_type == "2"]))
    }
  }
  out
}

# The dates on which the used services run: each calendar walked with seq(),
# kept by weekday, less its removed dates, plus its added ones.
reference_service_dates <- function(services) {
  dates <- integer(0)
  for (s in services) {
    if (!s$used) next
    own <- integer(0)
    if (!is.null(s$calendar) && s$calendar$start <= s$calendar$end) {
      d <- seq(as_date(s$calendar$start), as_date(s$calendar$end), by = "day")
      own <- yyyymmdd(d[s$calendar$days[weekday0(d) + 1L]])
    }
    dates <- c(dates, setdiff(own, s$removed), s$added)
  }
  sort(unique(dates))
}

# How many services run on a date: an exception decides, else the calendar's
# range and weekday.
reference_availability <- function(services, date) {
  d <- as_date(date)
  runs <- vapply(services, function(s) {
    if (date %in% s$added) return(TRUE)
    if (date %in% s$removed) return(FALSE)
    !is.null(s$calendar) && date >= s$calendar$start && date <= s$calendar$end &&
      s$calendar$days[weekday0(d) + 1L]
  }, logical(1))
  c(length(services), sum(runs))
}

# A GTFS mode name by route type, typed from the table of basic and extended
# types.
mode_of_type <- function(type) {
  basic <- c("TRAM", "SUBWAY", "RAIL", "BUS", "FERRY", "CABLE_CAR", "GONDOLA", "FUNICULAR", NA, NA, NA, "BUS", "TRAM")
  ranges <- list(c(100, 199, "RAIL"), c(200, 299, "BUS"), c(300, 499, "RAIL"), c(500, 699, "SUBWAY"),
                 c(700, 899, "BUS"), c(900, 999, "TRAM"), c(1000, 1099, "FERRY"), c(1100, 1199, "AIR"),
                 c(1200, 1299, "FERRY"), c(1300, 1399, "GONDOLA"), c(1400, 1499, "FUNICULAR"))
  vapply(type, function(t) {
    if (t >= 0 && t <= 12) return(basic[t + 1])
    for (r in ranges) if (t >= as.numeric(r[1]) && t <= as.numeric(r[2])) return(r[3])
    NA_character_
  }, "")
}

areas <- c("atlanta", "cobb-county", "beatty")

test_that("stops are the feeds' stops in byte order of stop_id, linked where the streets reach", {
  skip_without_shared_data()
  for (area in areas) {
    dir <- feeds_dir(area)
    one <- velkora:::rs_build_network(dir, 1L, "NONE")
    s <- velkora:::rs_transit_stops(one)
    expect_identical(velkora:::rs_transit_stops(velkora:::rs_build_network(dir, 8L, "NONE")), s, info = area)
    expect_named(s, c("stop_index", "stop_id", "stop_name", "lat", "lon", "linked_to_street"))
    paths <- velkora:::rs_feed_paths(one)
    ref <- do.call(rbind, lapply(paths, function(p) {
      t <- feed_table(p, "stops")
      t <- t[order(t$stop_id, method = "radix"), ]
      data.frame(id = paste0(feed_name_of(p), ":", t$stop_id), name = na_if_empty(t$stop_name),
                 lat = as.numeric(t$stop_lat), lon = as.numeric(t$stop_lon))
    }))
    expect_identical(s$stop_index, seq_len(nrow(ref)) - 1L, info = area)
    expect_identical(s$stop_id, ref$id, info = area)
    expect_identical(s$stop_name, ref$name, info = area)
    expect_equal(velkora:::rs_network_info(one)$stops, nrow(ref))
    linked <- s$linked_to_street
    expect_identical(is.na(s$lat), !linked)
    expect_identical(is.na(s$lon), !linked)
    expect_true(all(abs(s$lat[linked] - ref$lat[linked]) <= 1e-7 + 1e-12), info = area)
    expect_true(all(abs(s$lon[linked] - ref$lon[linked]) <= 1e-7 + 1e-12), info = area)
    # Stops more than 2 km outside the streets' envelope are not linked.
    box <- velkora:::rs_street_bbox(one)
    dx <- pmax(box[1] - ref$lon, 0, ref$lon - box[3]) * 111320 * cos(ref$lat * pi / 180)
    dy <- pmax(box[2] - ref$lat, 0, ref$lat - box[4]) * 110574
    far <- sqrt(dx^2 + dy^2) > 2000
    expect_false(any(linked[far]), info = area)
    if (area == "atlanta") expect_gt(sum(far), 100)
  }
})

test_that("routes give one row per pattern with the route's names, its mode and its line", {
  skip_without_shared_data()
  for (area in areas) {
    dir <- feeds_dir(area)
    one <- velkora:::rs_build_network(dir, 1L, "NONE")
    r <- velkora:::rs_transit_routes(one)
    expect_identical(velkora:::rs_transit_routes(velkora:::rs_build_network(dir, 8L, "NONE")), r, info = area)
    expect_named(r, c("agency_id", "agency_name", "route_id", "long_name", "short_name", "mode", "n_points", "x", "y"))
    expect_length(r$route_id, velkora:::rs_network_info(one)$patterns)
    expect_identical(sum(r$n_points), length(r$x))
    expect_identical(length(r$y), length(r$x))
    # The rows' routes are those that the trips name, with their names,
    # agencies and modes from routes.txt and agency.txt.
    routes <- do.call(rbind, lapply(velkora:::rs_feed_paths(one), function(p) {
      t <- feed_table(p, "routes")
      a <- feed_table(p, "agency")
      trips <- feed_table(p, "trips")
      t <- t[t$route_id %in% trips$route_id, ]
      data.frame(route_id = t$route_id, agency_id = t$agency_id,
                 agency_name = a$agency_name[match(t$agency_id, a$agency_id)],
                 long_name = na_if_empty(t$route_long_name), short_name = na_if_empty(t$route_short_name),
                 mode = mode_of_type(as.integer(t$route_type)))
    }))
    expect_setequal(r$route_id, routes$route_id)
    at <- match(r$route_id, routes$route_id)
    for (col in c("agency_id", "agency_name", "long_name", "short_name", "mode"))
      expect_identical(r[[col]], routes[[col]][at], info = paste(area, col))
    # Lines lie around the network.
    box <- velkora:::rs_street_bbox(one)
    expect_true(all(r$x > box[1] - 1 & r$x < box[3] + 1 & r$y > box[2] - 1 & r$y < box[4] + 1))
  }
  n <- velkora:::rs_build_network(feeds_dir("atlanta"), 1L, "NONE")
  r <- velkora:::rs_transit_routes(n)
  expect_setequal(r$mode, c("SUBWAY", "BUS"))
  expect_identical(unique(r$mode[r$long_name %in% c("BLUE", "GREEN")]), "SUBWAY")
})

test_that("service dates and availability follow R's calendar on the shared feeds", {
  skip_without_shared_data()
  for (area in areas) {
    dir <- feeds_dir(area)
    one <- velkora:::rs_build_network(dir, 1L, "NONE")
    eight <- velkora:::rs_build_network(dir, 8L, "NONE")
    services <- feed_services(velkora:::rs_feed_paths(one))
    dates <- velkora:::rs_transit_service_dates(one)
    expect_identical(dates, reference_service_dates(services), info = area)
    expect_identical(velkora:::rs_transit_service_dates(eight), dates)
    expect_equal(velkora:::rs_network_info(one)$services, length(services))
    # 30 dates from ten days before the first to ten days after the last.
    span <- as_date(range(dates)) + c(-10, 10)
    probe <- yyyymmdd(seq(span[1], span[2], length.out = 30))
    for (d in probe) {
      got <- velkora:::rs_transit_availability(one, d)
      expect_identical(got, as.numeric(reference_availability(services, d)), info = paste(area, d))
      expect_identical(velkora:::rs_transit_availability(eight, as.numeric(d)), got)
    }
    expect_error(velkora:::rs_transit_availability(one, 20210230L),
                 "^date must be a calendar date written yyyymmdd, got 20210230$")
    expect_error(velkora:::rs_transit_availability(one, -5L), "^date must be a calendar date written yyyymmdd, got 0$")
  }
})

# A one-route feed on the beatty streets, with the given calendar and
# calendar_dates rows; each service in `used` gets a trip.
calendar_feed <- function(calendar, calendar_dates = NULL, used = calendar$service_id) {
  dir <- tempfile("velkora-calendar-")
  dir.create(dir)
  file.copy(list.files(shared_data("beatty"), pattern = "\\.pbf$", full.names = TRUE), dir)
  csv <- function(df) paste(c(paste(names(df), collapse = ","), do.call(paste, c(df, sep = ","))), collapse = "\n")
  trips <- data.frame(route_id = "R", service_id = used, trip_id = paste0("T", seq_along(used)))
  stop_times <- data.frame(trip_id = rep(trips$trip_id, each = 2), arrival_time = c("08:00:00", "08:10:00"),
                           departure_time = c("08:00:00", "08:10:00"), stop_id = c("S1", "S2"), stop_sequence = 1:2)
  tables <- list(
    agency.txt = "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://example.com,America/Los_Angeles",
    stops.txt = "stop_id,stop_name,stop_lat,stop_lon\nS1,One,36.868446,-116.784582\nS2,Two,36.88108,-116.81797",
    routes.txt = "route_id,agency_id,route_short_name,route_long_name,route_type\nR,A,1,Line,3",
    trips.txt = csv(trips), stop_times.txt = csv(stop_times), calendar.txt = csv(calendar))
  if (!is.null(calendar_dates)) tables$calendar_dates.txt <- csv(calendar_dates)
  zip <- file.path(dir, "feed.zip")
  writeBin(velkora:::rs_zip_texts(names(tables), unname(unlist(tables))), zip)
  n <- velkora:::rs_build_network(dir, 1L, "NONE")
  list(network = n, services = feed_services(zip))
}

calendar_rows <- function(service_id, start, end, days = rep(1L, 7)) {
  df <- data.frame(service_id = service_id)
  for (i in 1:7) df[[weekday_columns[i]]] <- days[i]
  df$start_date <- start
  df$end_date <- end
  df
}

test_that("service dates of calendars across leap days, exceptions and reversed ranges", {
  skip_without_shared_data()
  dates_of <- function(...) {
    f <- calendar_feed(...)
    d <- velkora:::rs_transit_service_dates(f$network)
    expect_identical(d, reference_service_dates(f$services))
    d
  }
  expect_identical(dates_of(calendar_rows("LEAP", 20240226L, 20240302L)),
                   c(20240226L, 20240227L, 20240228L, 20240229L, 20240301L, 20240302L))
  expect_identical(dates_of(calendar_rows("COMMON", 20230226L, 20230302L)),
                   c(20230226L, 20230227L, 20230228L, 20230301L, 20230302L))
  # Start after end: no dates and no error.
  expect_identical(dates_of(calendar_rows("BACK", 20240302L, 20240226L)), integer(0))
  # Weekdays only (Monday to Friday), one day removed inside the range and
  # days added outside it, on a weekend and before the range.
  d <- dates_of(calendar_rows("WK", 20240101L, 20240131L, c(1, 1, 1, 1, 1, 0, 0)),
                data.frame(service_id = "WK", date = c(20240115L, 20240203L, 20231225L), exception_type = c(2L, 1L, 1L)))
  expect_false(20240115L %in% d)
  expect_true(all(c(20240203L, 20231225L) %in% d))
  expect_false(20240106L %in% d)
})

test_that("a used service with calendar bounds that are no dates stops the listing; an unused one is ignored", {
  skip_without_shared_data()
  good <- calendar_rows("GOOD", 20240301L, 20240303L)
  for (bad in list(c(0L, 20240301L), c(20240101L, 20240230L))) {
    cal <- rbind(good, calendar_rows("BAD", bad[1], bad[2]))
    used <- calendar_feed(cal)
    expect_error(velkora:::rs_transit_service_dates(used$network),
                 paste0("Cannot discover operating dates for service 'BAD': invalid calendar bounds ", bad[1], " to ",
                        bad[2], ". Specify dates explicitly or correct the GTFS calendar."), fixed = TRUE)
    unused <- calendar_feed(cal, used = "GOOD")
    expect_identical(velkora:::rs_transit_service_dates(unused$network), c(20240301L, 20240302L, 20240303L))
  }
})

test_that("a calendar over every calendar date rolls over months and years as R does", {
  skip_without_shared_data()
  # Every day: as many dates as R's sequence has days.
  every <- velkora:::rs_transit_service_dates(calendar_feed(calendar_rows("ALL", 10000101L, 99991231L))$network)
  all_days <- seq(as.Date("1000-01-01"), as.Date("9999-12-31"), by = "day")
  expect_identical(length(every), length(all_days))
  expect_identical(every[c(1, length(every))], c(10000101L, 99991231L))
  expect_false(is.unsorted(every, strictly = TRUE))
  # Mondays and Saturdays, checked in windows across month and year ends,
  # leap and century years.
  days <- c(1L, 0L, 0L, 0L, 0L, 1L, 0L)
  f <- calendar_feed(calendar_rows("MOSA", 10000101L, 99991231L, days))
  got <- velkora:::rs_transit_service_dates(f$network)
  starts <- as.Date(c("1000-01-01", "1000-02-20", "1582-10-01", "1600-02-20", "1700-02-20", "1899-12-20",
                      "1900-02-20", "1999-12-20", "2000-02-20", "2023-12-20", "2024-02-20", "2100-02-20",
                      "2400-02-20", "5000-06-25", "9999-11-20"))
  for (i in seq_along(starts)) {
    w <- seq(starts[i], min(starts[i] + 45, as.Date("9999-12-31")), by = "day")
    want <- yyyymmdd(w[days[weekday0(w) + 1L] == 1L])
    inside <- got[got >= yyyymmdd(w[1]) & got <= yyyymmdd(w[length(w)])]
    expect_identical(inside, want, info = format(starts[i]))
  }
  # The count over all days takes the weekday from R's day numbers (1970-01-01
  # was a Thursday): POSIXlt would take seconds for 3.3 million days.
  expect_identical(weekday0(all_days[1:7]), (as.integer(all_days[1:7]) + 3L) %% 7L)
  expect_identical(length(got), sum(days[(as.integer(all_days) + 3L) %% 7L + 1L]))
})

test_that("without feeds: empty typed columns, no dates, zero services, and the date still checked", {
  skip_without_shared_data()
  dir <- tempfile("velkora-streets-")
  dir.create(dir)
  file.copy(list.files(shared_data("beatty"), pattern = "\\.pbf$", full.names = TRUE), dir)
  n <- velkora:::rs_build_network(dir, 1L, "NONE")
  expect_identical(velkora:::rs_transit_stops(n),
                   list(stop_index = integer(0), stop_id = character(0), stop_name = character(0), lat = numeric(0),
                        lon = numeric(0), linked_to_street = logical(0)))
  expect_identical(velkora:::rs_transit_routes(n),
                   list(agency_id = character(0), agency_name = character(0), route_id = character(0),
                        long_name = character(0), short_name = character(0), mode = character(0),
                        n_points = integer(0), x = numeric(0), y = numeric(0)))
  expect_identical(velkora:::rs_transit_service_dates(n), integer(0))
  expect_identical(velkora:::rs_transit_availability(n, 20240301L), c(0, 0))
  expect_error(velkora:::rs_transit_availability(n, -5L), "^date must be a calendar date written yyyymmdd, got 0$")
  expect_error(velkora:::rs_transit_availability(n, 20210230L), "got 20210230$")
  for (f in list(velkora:::rs_transit_stops, velkora:::rs_transit_routes, velkora:::rs_transit_service_dates))
    expect_error(f(NULL), "velkora network")
  expect_error(velkora:::rs_transit_availability(NULL, 20240301L), "velkora network")
  expect_error(velkora:::rs_transit_availability(n, 2.5), "whole number")
})

test_that("network descriptions with feeds: names in build order beside their paths, counts and flags", {
  skip_without_shared_data()
  for (area in areas) {
    dir <- feeds_dir(area)
    n <- velkora:::rs_build_network(dir, 1L, "NONE")
    info <- velkora:::rs_network_info(n)
    paths <- velkora:::rs_feed_paths(n)
    expect_identical(paths, velkora:::rs_gtfs_files(dir))
    expect_identical(info$feeds, vapply(paths, feed_name_of, "", USE.NAMES = FALSE))
    expect_identical(info$frequencies, area != "cobb-county")
    expect_identical(info$edges %% 2, 0)
    expect_equal(info$stops, length(velkora:::rs_transit_stops(n)$stop_id))
    expect_equal(info$patterns, length(velkora:::rs_transit_routes(n)$route_id))
    expect_identical(velkora:::rs_network_build_warnings(n), character(0))
  }
  expect_identical(info$feeds, "sample-feed")
  cobb <- velkora:::rs_network_info(velkora:::rs_build_network(feeds_dir("cobb-county"), 8L, "NONE"))
  expect_setequal(cobb$feeds, c("cobblinc-bus-30-only.gtfs", "MARTA"))
})

test_that("a feed named with an invalid byte comes back repaired; feed warnings come before street warnings", {
  skip_without_shared_data()
  # The andorra streets with their raster (whose voids give an elevation
  # warning) and a feed of stops alone, without agency.txt or feed_info.txt,
  # under a file name that holds the byte 0xFF.
  dir <- tempfile("velkora-andorra-")
  dir.create(dir)
  file.copy(shared_data("andorra", "andorra.osm.pbf"), dir)
  file.copy(shared_data("andorra", "andorra-srtm3-4326-deflate-pred2-tiled.tif"), file.path(dir, "dem.tif"))
  stops <- "stop_id,stop_name,stop_lat,stop_lon\nA,Alpha,42.5063,1.5218\nB,,42.5100,1.5300"
  writeBin(velkora:::rs_zip_texts("stops.txt", stops), file.path(dir, "tmp.bin"))
  expect_identical(system(sprintf("cd %s && mv tmp.bin \"$(printf 'f\\377g.zip')\"", shQuote(dir))), 0L)
  n <- velkora:::rs_build_network(dir, 2L, "TOBLER")
  info <- velkora:::rs_network_info(n)
  expect_identical(info$feeds, "f\ufffdg")
  expect_equal(info$stops, 2)
  expect_identical(velkora:::rs_feed_paths(n), paste0(dir, "/f\ufffdg.zip"))
  s <- velkora:::rs_transit_stops(n)
  expect_identical(s$stop_id, c("f\ufffdg:A", "f\ufffdg:B"))
  expect_identical(s$stop_name, c("Alpha", NA))
  w <- velkora:::rs_network_build_warnings(n)
  expect_length(w, 2)
  expect_identical(w[1], paste0("GTFS feed '", dir, "/f\ufffdg.zip': it has no agency.txt. A network is built from ",
                                "this feed only because GTFS errors are ignored."))
  expect_match(w[2], "^of the [0-9]+ elevation samples on the network")
  # A stop-only feed has no services and no patterns.
  expect_identical(velkora:::rs_transit_service_dates(n), integer(0))
  expect_identical(velkora:::rs_transit_availability(n, 20240301L), c(0, 0))
  expect_length(velkora:::rs_transit_routes(n)$route_id, 0)
})
