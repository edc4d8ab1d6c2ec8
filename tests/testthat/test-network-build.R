# Building a street network from a data directory, and the routines that
# describe and inspect it.

# A data directory holding a copy of one shared area's .pbf (no feeds, no
# raster).
area_dir <- function(area) {
  src <- list.files(shared_data(area), pattern = "\\.pbf$", full.names = TRUE)
  dir <- tempfile(paste0("velkora-", area, "-"))
  dir.create(dir)
  file.copy(src, dir)
  dir
}

# Great-circle length in metres of each line of an edge table, on the
# build's sphere.
line_lengths <- function(e) {
  row <- rep(seq_along(e$n_points), e$n_points)
  rad <- pi / 180
  x <- e$x * rad
  y <- e$y * rad
  same <- c(row[-1] == row[-length(row)], FALSE)
  i <- which(same)
  h <- sin((y[i + 1] - y[i]) / 2)^2 + cos(y[i]) * cos(y[i + 1]) * sin((x[i + 1] - x[i]) / 2)^2
  seg <- 2 * 6367450 * asin(sqrt(h))
  out <- numeric(length(e$n_points))
  s <- tapply(seg, row[i], sum)
  out[as.integer(names(s))] <- s
  out
}

routable_ways <- function(area, pbf) {
  f <- source_dir("velkora-core", "tests", "reference", "street", paste0(area, "__", pbf, ".ways.gz"))
  if (!nzchar(f) || !file.exists(f)) skip("reference way lists not available")
  con <- gzfile(f)
  on.exit(close(con))
  as.numeric(readLines(con))
}

test_that("shared areas build the same streets on 1 and 8 threads, from routable ways, in pairs", {
  skip_without_shared_data()
  for (area in c("atlanta", "beatty", "portland", "andorra")) {
    dir <- area_dir(area)
    one <- velkora:::rs_build_network(dir, 1L, "NONE")
    eight <- velkora:::rs_build_network(dir, 8L, "NONE")
    expect_true(velkora:::rs_network_valid(one))
    e <- velkora:::rs_street_edges(one)
    v <- velkora:::rs_street_vertices(one)
    expect_identical(velkora:::rs_street_edges(eight), e, info = area)
    expect_identical(velkora:::rs_street_vertices(eight), v, info = area)
    expect_named(e, c("edge_index", "osm_id", "from_vertex", "to_vertex", "street_class", "length", "walk",
                      "car", "car_speed", "bicycle", "bicycle_lts", "lat", "lon", "n_points", "x", "y"))
    expect_named(v, c("index", "lat", "lon", "park_and_ride", "bike_sharing"))
    expect_true(all(e$osm_id %in% routable_ways(area, basename(list.files(dir)))), info = area)
    # Forward edge 2k then backward edge 2k + 1, one way, swapped ends.
    fwd <- seq(1, length(e$edge_index), by = 2)
    expect_identical(e$edge_index[fwd] %% 2L, rep(0L, length(fwd)))
    expect_identical(e$edge_index[fwd + 1], e$edge_index[fwd] + 1L)
    expect_identical(e$osm_id[fwd], e$osm_id[fwd + 1])
    expect_identical(e$from_vertex[fwd], e$to_vertex[fwd + 1])
    expect_identical(e$length[fwd], e$length[fwd + 1])
    # Lengths are the great-circle length of the stored geometry, within the
    # unit that vertices move by when stored.
    expect_lt(max(abs(line_lengths(e) - e$length)), 0.03)
    expect_length(e$x, sum(e$n_points))
    expect_true(all(c(e$from_vertex, e$to_vertex) %in% v$index))
    expect_false(anyDuplicated(v$index) > 0)
    expect_false(any(v$bike_sharing))
    info <- velkora:::rs_network_info(one)
    # The layer's count includes the park-and-ride connectors, which the
    # edge table leaves out.
    expect_identical(info$edges %% 2, 0)
    expect_gte(info$edges, as.numeric(length(e$edge_index)))
    # The box is that of the way nodes; a vertex may lie one unit off its node.
    bbox <- velkora:::rs_street_bbox(one) + c(-2e-7, -2e-7, 2e-7, 2e-7)
    expect_true(all(e$x >= bbox[1] & e$x <= bbox[3] & e$y >= bbox[2] & e$y <= bbox[4]))
  }
})

test_that("a network built from a .pbf alone has no public transport", {
  skip_without_shared_data()
  n <- velkora:::rs_build_network(area_dir("beatty"), 1L, "tobler")
  info <- velkora:::rs_network_info(n)
  expect_named(info, c("vertices", "edges", "feeds", "stops", "patterns", "services", "frequencies", "elevation"))
  expect_identical(info[c("feeds", "stops", "patterns", "services", "frequencies", "elevation")],
                   list(feeds = character(0), stops = 0, patterns = 0, services = 0, frequencies = FALSE,
                        elevation = "NONE"))
  expect_type(info$vertices, "double")
  expect_identical(info$edges %% 2, 0)
  expect_identical(velkora:::rs_feed_paths(n), character(0))
  expect_identical(velkora:::rs_network_build_warnings(n), character(0))
  bbox <- velkora:::rs_street_bbox(n)
  expect_length(bbox, 4)
  expect_null(names(bbox))
  expect_true(bbox[1] < bbox[3] && bbox[2] < bbox[4])
})

test_that("build failures reach R with their texts", {
  dir <- tempfile("velkora-empty-")
  dir.create(dir)
  file.create(file.path(dir, "streets.PBF"))
  expect_error(velkora:::rs_build_network(dir, 1L, "NONE"), paste0(dir, ": the directory has no .pbf file"),
               fixed = TRUE)
  expect_error(velkora:::rs_build_network(dir, 1L, "slope"), 'unknown elevation model "slope"', fixed = TRUE)
  writeBin(as.raw(c(0, 0, 0, 5, 1, 2, 3)), file.path(dir, "streets.pbf"))
  expect_error(velkora:::rs_build_network(dir, 1L, "NONE"),
               paste0(file.path(dir, "streets.pbf"), ": malformed PBF file: "), fixed = TRUE)
  expect_error(velkora:::rs_build_network(file.path(dir, "nope"), 1L, "NONE"),
               paste0(file.path(dir, "nope"), ": No such file or directory"), fixed = TRUE)
  skip_without_shared_data()
  dir <- area_dir("beatty")
  file.create(file.path(dir, "feed.zip"))
  expect_error(velkora:::rs_build_network(dir, 1L, "NONE"),
               paste0(file.path(dir, "feed.zip"), ": malformed zip file: no end of central directory record"),
               fixed = TRUE)
  file.remove(file.path(dir, "feed.zip"))
  file.create(file.path(dir, "dem.tif"))
  expect_error(velkora:::rs_build_network(dir, 1L, "MINETTI"), paste0(file.path(dir, "dem.tif"), ": "), fixed = TRUE)
  expect_true(velkora:::rs_network_valid(velkora:::rs_build_network(dir, -5L, "NONE")))
})

test_that("the routines that take a network refuse anything else", {
  routines <- list(velkora:::rs_network_info, velkora:::rs_network_build_warnings, velkora:::rs_feed_paths,
                   velkora:::rs_street_bbox, velkora:::rs_street_vertices, velkora:::rs_street_edges)
  for (r in routines) {
    expect_error(r(1), "^not a velkora network \\(was it saved and reloaded\\? build it again\\)$")
    expect_error(r(NULL), "^not a velkora network")
  }
})

test_that("a handle is valid while alive, not after a reload, and is freed once", {
  skip_without_shared_data()
  dir <- area_dir("beatty")
  saved <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  run_child <- function(lines) {
    writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")), "library(velkora)", lines),
               script)
    system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE, stderr = TRUE)
  }
  build <- sprintf("velkora:::rs_build_network(%s, 1L, 'NONE')", deparse(dir))
  out <- run_child(c(
    paste("n <-", build),
    "stopifnot(velkora:::rs_network_valid(n))",
    sprintf("saveRDS(n, %s)", deparse(saved)),
    "m <- n; rm(n); invisible(gc())",
    "stopifnot(velkora:::rs_network_valid(m))",  # the other reference keeps it alive
    "rm(m); invisible(gc()); invisible(gc())",    # its finalizer frees it here...
    paste("k <-", build),                         # ...and this one's when R ends
    "cat('done', '\\n')"
  ))
  expect_null(attr(out, "status"))
  expect_identical(trimws(out), "done")
  out <- run_child(c(
    sprintf("n <- readRDS(%s)", deparse(saved)),
    "cat(velkora:::rs_network_valid(n), '\\n')",
    "cat(tryCatch(velkora:::rs_network_info(n), error = conditionMessage), '\\n')"
  ))
  expect_identical(trimws(out), c("FALSE", "not a velkora network (was it saved and reloaded? build it again)"))
})

test_that("the sample town of the examples builds", {
  town <- source_dir("examples", "town.osm")
  if (!nzchar(town) || !file.exists(town) || !nzchar(Sys.which("osmium"))) skip("needs the source tree and osmium")
  dir <- tempfile("velkora-town-")
  dir.create(dir)
  status <- system2("osmium", c("cat", "--no-progress", "-O", town, "-o", file.path(dir, "town.osm.pbf")))
  expect_identical(status, 0L)
  n <- velkora:::rs_build_network(dir, 0L, "NONE")
  info <- velkora:::rs_network_info(n)
  expect_identical(info$vertices, 64)
  # One street grid: every place reaches every other in each mode.
  lat <- c(45.0501, 45.0530, 45.0560)
  lon <- c(7.6501, 7.6540, 7.6580)
  for (mode in c("WALK", "BICYCLE", "CAR")) {
    ttm <- velkora:::rs_street_ttm(n, lat, lon, lat, lon, mode, 3.6, 12, 2L, 60L, 1L, NULL, NULL)
    expect_identical(length(ttm$time), 9L, info = mode)
    expect_true(all(ttm$time[ttm$from != ttm$to] > 0L), info = mode)
  }
})

# A GTFS feed as a .zip in `dir`, made from a folder of tables, with the
# named tables replaced by the given texts.
zip_feed <- function(dir, name, folder, replace = list()) {
  files <- sort(list.files(folder, pattern = "\\.txt$"))
  texts <- vapply(files, function(f) paste(readLines(file.path(folder, f), warn = FALSE), collapse = "\n"), "")
  for (f in names(replace)) texts[[f]] <- replace[[f]]
  path <- file.path(dir, name)
  writeBin(velkora:::rs_zip_texts(names(texts), unname(texts)), path)
  path
}

test_that("a data directory with GTFS feeds builds a network with public transport", {
  skip_without_shared_data()
  dir <- area_dir("atlanta")
  file.copy(shared_data("atlanta", "atlanta-blue-green-line.gtfs.zip"), dir)
  n <- velkora:::rs_build_network(dir, 2L, "NONE")
  expect_true(velkora:::rs_network_valid(n))
  info <- velkora:::rs_network_info(n)
  expect_identical(info$feeds, "atlanta-blue-green-line.gtfs")
  expect_equal(info$stops, 221)
  expect_equal(info$patterns, 16)
  expect_true(info$frequencies)
  expect_identical(velkora:::rs_feed_paths(n), file.path(dir, "atlanta-blue-green-line.gtfs.zip"))
  expect_identical(velkora:::rs_network_build_warnings(n), character(0))
})

test_that("feeds with errors of priority HIGH are named with the call that lists their errors", {
  skip_without_shared_data()
  tf <- shared_data("gtfs-invalid", "transitfeed")
  # Beside the atlanta streets, a feed whose stop_times name a stop that
  # stops.txt lacks.
  dir <- area_dir("atlanta")
  zip_feed(dir, "undefined_stop.zip", file.path(tf, "undefined_stop"))
  hint <- paste0("Use get_gtfs_errors(\"", dir, "\") to see them.")
  expect_error(velkora:::rs_build_network(dir, 1L, "NONE"),
               paste0("High priority GTFS errors found; network build failed (undefined_stop.zip: 1 error). ", hint),
               fixed = TRUE)
  errors <- velkora:::rs_gtfs_errors(velkora:::rs_gtfs_files(dir))
  expect_identical(sum(errors$priority == "HIGH"), 1L)

  # Three feeds with 3, 0 and 1 HIGH errors, beside the beatty streets: the
  # failing ones in the order the directory lists the feeds.
  dir <- area_dir("beatty")
  good <- file.path(tf, "good_feed")
  st <- readLines(file.path(good, "stop_times.txt"))
  for (i in 2:4) st[i] <- sub("^([^,]*,[^,]*,[^,]*,)[^,]*", paste0("\\1NOWHERE", i), st[i])
  zip_feed(dir, "three.zip", good, list(stop_times.txt = paste(st, collapse = "\n")))
  zip_feed(dir, "clean.zip", good)
  zip_feed(dir, "one.zip", file.path(tf, "undefined_stop"))
  counts <- c(three.zip = "three.zip: 3 errors", one.zip = "one.zip: 1 error")
  listed <- basename(velkora:::rs_gtfs_files(dir))
  items <- paste(counts[listed[listed != "clean.zip"]], collapse = ", ")
  for (threads in c(1L, 4L))
    expect_error(velkora:::rs_build_network(dir, threads, "NONE"),
                 paste0("High priority GTFS errors found; network build failed (", items,
                        "). Use get_gtfs_errors(\"", dir, "\") to see them."), fixed = TRUE)
  # Without them, the clean feed builds.
  file.remove(file.path(dir, c("three.zip", "one.zip")))
  n <- velkora:::rs_build_network(dir, 1L, "NONE")
  expect_identical(velkora:::rs_feed_paths(n), file.path(dir, "clean.zip"))
})
