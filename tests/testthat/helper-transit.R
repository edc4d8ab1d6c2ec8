# Shared helpers of the public-transport routine tests: networks built from
# the shared area directories, a date and departure within each area's
# services, and points near stops.

# The area's .pbf and feeds, linked into a temporary directory.
transit_net <- local({
  nets <- list()
  function(area, feeds = TRUE) {
    skip_without_shared_data()
    key <- paste(area, feeds)
    if (is.null(nets[[key]])) {
      dir <- tempfile(paste0("velkora-", area, "-"))
      dir.create(dir)
      pattern <- if (feeds) "\\.(pbf|zip)$" else "\\.pbf$"
      for (f in list.files(shared_data(area), pattern = pattern, full.names = TRUE))
        file.symlink(f, file.path(dir, basename(f)))
      nets[[key]] <<- velkora:::rs_build_network(dir, 4L, "NONE")
    }
    nets[[key]]
  }
})

# A date and a departure within each area's services.
area_request <- list(
  atlanta = list(date = 20211011L, departure_time = 8L * 3600L),
  `cobb-county` = list(date = 20211011L, departure_time = 7L * 3600L),
  beatty = list(date = 20071203L, departure_time = 7L * 3600L)
)

# Points near the area's stops (each within a few hundred metres of one).
near_stops <- function(net, n, seed) {
  s <- velkora:::rs_transit_stops(net)
  set.seed(seed)
  i <- sample(length(s$lat), n, replace = TRUE)
  list(lat = s$lat[i] + runif(n, -0.003, 0.003), lon = s$lon[i] + runif(n, -0.003, 0.003))
}
