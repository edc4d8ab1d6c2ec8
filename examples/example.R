# A small tour of velkora on a sample town that the project makes itself.
# Run from the repository root after installing the package:
#   Rscript examples/example.R
library(velkora)

cat("velkora core", velkora:::rs_core_version(), "\n")

# The sample: a small OpenStreetMap town (an 8 x 8 grid of streets about 100 m
# apart, with a primary road, a one-way avenue, a cycleway and a footway)
# turned into a .pbf with osmium.
data_dir <- file.path(tempdir(), "velkora-town")
dir.create(data_dir, showWarnings = FALSE)
pbf <- file.path(data_dir, "town.osm.pbf")
status <- system2("osmium", c("cat", "--no-progress", "-O", "examples/town.osm", "-o", pbf))
stopifnot(status == 0, file.exists(pbf))
cat("sample town written to", pbf, "\n")

routines <- vapply(getDLLRegisteredRoutines("velkora")$.Call, function(r) r$name, "")
cat(length(routines), "registered routines, for example:\n")
print(unname(head(sub("^wrap__", "", routines), 8)))

# The street network of the town (no GTFS feed, no elevation).
net <- velkora:::rs_build_network(data_dir, 0L, "NONE")
str(velkora:::rs_network_info(net))

# Where three places join the streets, and the travel times between them
# (minutes, at most 60) on foot, by bicycle and by car, on one thread.
places <- data.frame(id = c("school", "market", "station"),
                     lat = c(45.0501, 45.0530, 45.0560), lon = c(7.6501, 7.6540, 7.6580))
print(cbind(places, as.data.frame(velkora:::rs_find_snap(net, places$lat, places$lon, 300, "WALK"))))
for (mode in c("WALK", "BICYCLE", "CAR")) {
  ttm <- velkora:::rs_street_ttm(net, places$lat, places$lon, places$lat, places$lon, mode,
                                 3.6, 12, 2L, 60L, 1L, NULL, NULL)
  cat("\n", mode, "travel times (minutes)\n")
  print(data.frame(from = places$id[ttm$from], to = places$id[ttm$to], minutes = ttm$time))
}
