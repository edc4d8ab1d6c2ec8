# A small tour of velkora on a sample town that the project makes itself.
# Run from the repository root after installing the package:
#   Rscript examples/example.R
library(velkora)

cat("velkora core", velkora:::rs_core_version(), "\n")

# The sample: a hand-written OpenStreetMap town turned into a .pbf with osmium.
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
