# The five member texts of a fare structure as data.table::fwrite writes them
# (eol = "\r\n"), for the comparison in src/fares/zipio_test.cpp. The
# structure is the test's fwrite_structure(): no empty texts (fwrite writes
# them as "", the fare files as an empty field), absent texts NA.
# Run from this directory: Rscript make_fwrite_members.R
library(data.table)
out <- "fwrite"
dir.create(out, showWarnings = FALSE)
w <- function(d, name) fwrite(d, file.path(out, name), eol = "\r\n")
w(data.table(setting = c("max_discounted_transfers", "transfer_time_allowance", "fare_cap"),
             value = c(2, 90.5, 12.75)), "global_settings.csv")
w(data.table(type = c("bus", "rail, express", "q\"uote", NA),
             unlimited_transfers = c(FALSE, TRUE, FALSE, TRUE),
             allow_same_route_transfer = c(TRUE, FALSE, FALSE, TRUE),
             use_route_fare = c(FALSE, TRUE, FALSE, TRUE),
             fare = c(2.5, 1 / 3, 1e-5, 123456789012345)), "fares_per_type.csv")
w(data.table(first_leg = c("bus", "rail, express", "NA", "bus"),
             second_leg = c("rail, express", "bus", NA, "bus"),
             fare = c(NaN, 1.5e20, Inf, -0)), "fares_per_transfer.csv")
w(data.table(agency_id = c("ag", "ag", NA),
             agency_name = c("Agency, Inc.", "A \"B\"", "\u00e9 \u00fc"),
             route_id = c("r1", "r2", "r:3"),
             route_short_name = c(" 1 ", "2", "NA"),
             route_long_name = c("line\r\nbreak", "\tTabbed", "x"),
             mode = c("BUS", "RAIL", "TRAM"),
             route_fare = c(0.1 + 0.2, 1e-7, 1e15),
             fare_type = c("bus", "rail, express", NA)), "fares_per_route.csv")
w(data.table(setting = c("output_file", "trip_info"), value = c("debug.csv", "ROUTE")), "debug_settings.csv")
