# The fare routines as a user meets them: a structure set up for a network,
# written to a file with rs_fwrite and rs_zip_texts (or Debian's zip, or
# Python's zipfile), read back, edited and checked.

# The five member texts of a fare-structure file, as the package writes them.
fare_members <- function(s) {
  settings <- list(setting = c("max_discounted_transfers", "transfer_time_allowance", "fare_cap"),
                   value = c(s$max_discounted_transfers, s$transfer_time_allowance, s$fare_cap))
  debug <- list(setting = c("output_file", "trip_info"),
                value = c(s$debug_settings$output_file, s$debug_settings$trip_info))
  tables <- list(settings, s$fares_per_type, s$fares_per_transfer, s$fares_per_route, debug)
  stats::setNames(vapply(tables, velkora:::rs_fwrite, ""),
                  c("global_settings.csv", "fares_per_type.csv", "fares_per_transfer.csv",
                    "fares_per_route.csv", "debug_settings.csv"))
}
fare_file <- function(s) velkora:::rs_zip_texts(names(fare_members(s)), unname(fare_members(s)))
read_fares <- function(bytes, encoding = "UTF-8") velkora:::rs_read_fare_structure(bytes, encoding)
check_fares <- function(ptr, s) velkora:::rs_check_fare_structure(ptr, s)
message_of <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)

# The members written to files in a new directory.
member_dir <- function(members) {
  dir <- tempfile("velkora-fare-members-")
  dir.create(dir)
  for (n in names(members)) writeBin(charToRaw(enc2utf8(members[[n]])), file.path(dir, n))
  dir
}

test_that("set-up structures go through a file and back unchanged, by every grouping", {
  for (area in c("beatty", "cobb-county")) {
    net <- transit_net(area)
    routes <- velkora:::rs_transit_routes(net)
    for (by in c("MODE", "AGENCY", "AGENCY_ID", "AGENCY_NAME", "mode")) {
      s <- velkora:::rs_setup_fare_structure(net, 2.5, by)
      info <- paste(area, by)
      expect_identical(s$max_discounted_transfers, 1L, info = info)
      expect_identical(s$transfer_time_allowance, 120L, info = info)
      expect_identical(s$fare_cap, Inf, info = info)
      expect_identical(s$debug_settings, list(output_file = "", trip_info = "MODE"), info = info)
      r <- s$fares_per_route
      expect_setequal(r$route_id, unique(routes$route_id))
      expect_true(all(r$route_fare == 2.5), info = info)
      expect_true(all(r$fare_type %in% s$fares_per_type$type), info = info)
      expect_false(anyDuplicated(s$fares_per_type$type) > 0, info = info)
      expect_equal(length(s$fares_per_transfer$fare), length(s$fares_per_type$type)^2, info = info)
      if (by == "mode") expect_identical(s$fares_per_type$type, "GENERIC")
      if (by == "MODE") expect_identical(s$fares_per_type$type, "BUS")
      expect_null(check_fares(net, s), info = info)
      back <- read_fares(fare_file(s))
      expect_identical(back, s, info = info)
      expect_identical(read_fares(fare_file(s), "unknown"), s, info = info)
    }
  }
  cobb <- velkora:::rs_setup_fare_structure(transit_net("cobb-county"), 1, "AGENCY_NAME")
  expect_setequal(cobb$fares_per_type$type, c("CobbLinc", "Metropolitan Atlanta Rapid Transit Authority"))
})

test_that("the same members zipped by Debian's zip and by Python's zipfile read alike", {
  skip_if(Sys.which("zip") == "", "zip is not installed")
  skip_if(Sys.which("python3") == "", "python3 is not installed")
  s <- velkora:::rs_setup_fare_structure(transit_net("cobb-county"), 1.75, "AGENCY")
  s$fares_per_route$route_long_name[1] <- "Z\u00fcrich, \"centre\""
  s$fares_per_type$unlimited_transfers[1] <- TRUE
  members <- fare_members(s)
  dir <- member_dir(members)
  on.exit(unlink(dir, recursive = TRUE))
  by_zip <- file.path(dir, "by-zip.zip")
  by_python <- file.path(dir, "by-python.zip")
  old <- setwd(dir)
  system2("zip", c("-q", "-X", "-9", shQuote(by_zip), shQuote(names(members))))
  setwd(old)
  script <- "
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for n in sys.argv[3:]:
        z.write(os.path.join(sys.argv[2], n), n)
"
  system2("python3", c("-c", shQuote(script), shQuote(by_python), shQuote(dir), shQuote(names(members))))
  ours <- read_fares(fare_file(s))
  expect_identical(ours, s)
  expect_identical(read_fares(readBin(by_zip, "raw", file.size(by_zip))), ours)
  expect_identical(read_fares(readBin(by_python, "raw", file.size(by_python))), ours)
})

test_that("reading refuses bad encodings and bad files, but not bad values", {
  expect_identical(message_of(read_fares(raw(0), "latin1")),
                   "encoding must be one of \"unknown\", \"UTF-8\" and \"Latin-1\", got \"latin1\"")
  expect_identical(message_of(read_fares(as.raw(1:10), "utf-8")),
                   "encoding must be one of \"unknown\", \"UTF-8\" and \"Latin-1\", got \"utf-8\"")
  expect_match(message_of(read_fares(raw(0))), "^fare structure file: ")
  expect_match(message_of(read_fares(charToRaw("not a zip at all"))), "^fare structure file: ")
  expect_identical(message_of(read_fares(raw(0), NA_character_)), "Must not be NA.")
  expect_identical(message_of(read_fares(1:3)), "Expected Raw got c(1L, 2L, 3L)")

  s <- velkora:::rs_setup_fare_structure(transit_net("beatty"), 2, "MODE")
  m <- fare_members(s)
  expect_identical(message_of(read_fares(velkora:::rs_zip_texts(names(m)[-5], unname(m)[-5]))),
                   "the fare structure file has no debug_settings.csv")
  # A negative setting reads; the check refuses it.
  s$max_discounted_transfers <- -1L
  back <- read_fares(fare_file(s))
  expect_identical(back$max_discounted_transfers, -1L)
  expect_identical(message_of(check_fares(transit_net("beatty"), back)),
                   "fare_structure$max_discounted_transfers must be a number >= 0, got -1")
  # Latin-1 members: each byte is the character of the same code.
  m <- fare_members(s)
  m[["fares_per_route.csv"]] <- sub("Airport - Bullfrog", "Z\u00fcrich", m[["fares_per_route.csv"]], fixed = TRUE)
  latin <- iconv(m, "UTF-8", "latin1", toRaw = TRUE)
  latin <- vapply(latin, rawToChar, "")
  Encoding(latin) <- "bytes"
  z <- velkora:::rs_zip_texts(names(m), unname(latin))
  expect_true("Z\u00fcrich" %in% read_fares(z, "Latin-1")$fares_per_route$route_long_name)
  expect_true("Z\ufffdrich" %in% read_fares(z, "UTF-8")$fares_per_route$route_long_name)
})

test_that("the check's precedence: shape, then validation, then the handle, then the routes", {
  beatty <- transit_net("beatty")
  s <- velkora:::rs_setup_fare_structure(beatty, 2, "MODE")
  expect_null(check_fares("not a network", NULL))
  expect_null(check_fares(NULL, NULL))
  expect_identical(message_of(check_fares(5, s)), "not a velkora network (was it saved and reloaded? build it again)")
  bad_cap <- s
  bad_cap$fare_cap <- -1
  expect_identical(message_of(check_fares(5, bad_cap)), "fare_structure$fare_cap must be a number >= 0, got -1")
  bad_shape <- bad_cap
  bad_shape$fares_per_type$fare <- "x"
  expect_identical(message_of(check_fares(5, bad_shape)), "fares_per_type$fare must be numeric")
  # One route row fewer: the route has no row.
  drop <- s
  drop$fares_per_route <- lapply(s$fares_per_route, function(c) c[-1])
  expect_identical(message_of(check_fares(beatty, drop)),
                   sprintf("fare_structure$fares_per_route has no row for agency_id \"%s\" and route_id \"%s\" of the network",
                           s$fares_per_route$agency_id[1], s$fares_per_route$route_id[1]))
  # Another network's rows do not cover these routes.
  cobb <- velkora:::rs_setup_fare_structure(transit_net("cobb-county"), 2, "MODE")
  expect_match(message_of(check_fares(beatty, cobb)), "^fare_structure\\$fares_per_route has no row for agency_id \"DTA\"")
  # Without feeds only the validation counts: unknown routes pass.
  streets <- transit_net("beatty", feeds = FALSE)
  expect_null(check_fares(streets, cobb))
  expect_identical(message_of(check_fares(streets, bad_cap)), "fare_structure$fare_cap must be a number >= 0, got -1")
  empty <- velkora:::rs_setup_fare_structure(streets, 2, "MODE")
  expect_identical(lengths(empty$fares_per_route), setNames(rep(0L, 8), names(s$fares_per_route)))
  expect_null(check_fares(streets, empty))
})

test_that("set-up refuses a bad base fare, before the network when the conversion does", {
  beatty <- transit_net("beatty")
  expect_identical(message_of(velkora:::rs_setup_fare_structure("x", NA_real_, "MODE")), "Must not be NA.")
  expect_identical(message_of(velkora:::rs_setup_fare_structure("x", c(1, 2), "MODE")), "Expected Scalar, got c(1, 2)")
  expect_identical(message_of(velkora:::rs_setup_fare_structure("x", 1, NA_character_)), "Must not be NA.")
  expect_identical(message_of(velkora:::rs_setup_fare_structure("x", 1, "MODE")),
                   "not a velkora network (was it saved and reloaded? build it again)")
  expect_identical(message_of(velkora:::rs_setup_fare_structure(beatty, Inf, "MODE")), "base_fare must be finite, got inf")
  expect_identical(message_of(velkora:::rs_setup_fare_structure(beatty, NaN, "MODE")), "base_fare must be finite, got NaN")
  expect_identical(velkora:::rs_setup_fare_structure(beatty, 3L, "MODE")$fares_per_type$fare, 3)
})

test_that("routes without a short name and with an empty long name set up as empty texts", {
  skip_without_shared_data()
  dir <- tempfile("velkora-fare-feed-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file.copy(list.files(shared_data("beatty"), pattern = "\\.pbf$", full.names = TRUE), dir)
  tables <- c(
    agency.txt = "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://example.com,America/Los_Angeles",
    stops.txt = "stop_id,stop_name,stop_lat,stop_lon\nS1,One,36.868446,-116.784582\nS2,Two,36.88108,-116.81797",
    routes.txt = "route_id,agency_id,route_long_name,route_type\nR1,A,,3\nR2,A,,3",
    trips.txt = "route_id,service_id,trip_id\nR1,S,T1\nR2,S,T2",
    stop_times.txt = paste0("trip_id,arrival_time,departure_time,stop_id,stop_sequence\n",
                            "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n",
                            "T2,09:00:00,09:00:00,S2,1\nT2,09:10:00,09:10:00,S1,2"),
    calendar.txt = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\nS,1,1,1,1,1,1,1,20240101,20241231")
  writeBin(velkora:::rs_zip_texts(names(tables), unname(tables)), file.path(dir, "feed.zip"))
  net <- velkora:::rs_build_network(dir, 1L, "NONE")
  s <- velkora:::rs_setup_fare_structure(net, 1, "AGENCY")
  expect_identical(s$fares_per_route$route_short_name, c("", ""))
  expect_identical(s$fares_per_route$route_long_name, c("", ""))
  expect_identical(s$fares_per_route$route_id, c("R1", "R2"))
  expect_identical(s$fares_per_type$type, "A")
  expect_null(check_fares(net, s))
  expect_identical(read_fares(fare_file(s)), s)
})

# ---- fare structures given to the transit matrix and accessibility ----------------------------

fare_ttm <- function(net, o, d, fare_structure, max_fare = Inf, draws_per_minute = 1L) {
  velkora:::rs_transit_ttm(net, o$lat, o$lon, d$lat, d$lon, "BUS", "WALK", "WALK", 12, 2L, 30L, 30L,
                           20211103L, 25200L, 30L, c(50L, 90L), 30L, 120L, 3.6, 3L, draws_per_minute,
                           TRUE, 7L, 2L, NULL, NULL, fare_structure, max_fare)
}
fare_access <- function(net, o, d, fare_structure, max_fare = Inf) {
  velkora:::rs_accessibility(net, o$lat, o$lon, d$lat, d$lon, list(rep(1, length(d$lat))), "WALK", "BUS",
                             "WALK", "step", 0, c(30L, 90L), 50L, 20211103L, 25200L, 30L, 30L, 30L, 30L,
                             120L, 3.6, 12, 2L, 3L, 1L, TRUE, 7L, 2L, NULL, NULL, fare_structure, max_fare)
}

test_that("a set-up structure reaches the transit matrix and accessibility of cobb-county", {
  cobb <- transit_net("cobb-county")
  s <- velkora:::rs_setup_fare_structure(cobb, 2.5, "AGENCY")
  stops <- velkora:::rs_transit_stops(cobb)
  set.seed(5)
  pick <- sample(which(!is.na(stops$lat)), 12)
  o <- list(lat = stops$lat[pick[1:6]], lon = stops$lon[pick[1:6]])
  d <- list(lat = stops$lat[pick[7:12]], lon = stops$lon[pick[7:12]])
  free <- fare_ttm(cobb, o, d, NULL)
  with_fares <- fare_ttm(cobb, o, d, s)
  expect_length(with_fares, 4)
  expect_gt(length(with_fares[[1]]), 0)
  # Without a fare limit the fares change which trips are kept, not that
  # pairs are reached: every pair of the plain matrix is reached.
  expect_setequal(paste(with_fares[[1]], with_fares[[2]]), paste(free[[1]], free[[2]]))
  # A limit below one fare leaves only walking.
  walk_only <- fare_ttm(cobb, o, d, s, max_fare = 2)
  expect_lte(length(walk_only[[1]]), length(with_fares[[1]]))
  bad <- s
  bad$fare_cap <- "x"
  expect_identical(message_of(fare_ttm(cobb, o, d, bad)), "fare_structure$fare_cap must be a single number")
  expect_identical(message_of(fare_access(cobb, o, d, bad)), "fare_structure$fare_cap must be a single number")
  a <- fare_access(cobb, o, d, s)
  expect_length(a, 6 * 2)
  expect_true(all(a >= 0))
  expect_true(all(fare_access(cobb, o, d, s, max_fare = 0) <= a))
})
