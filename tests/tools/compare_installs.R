# The R half of tests/tools/compare_installs.sh.
#
#   Rscript compare_installs.R run LIB DATA ZIPS WORK OUT
#     loads velkora from the library LIB and writes, for every case, the
#     serialized result (or error text) to OUT/results/<case>.rds and the
#     files a routine wrote to OUT/files/<case>/. DATA is the shared data
#     directory, ZIPS a directory of GTFS feeds zipped by the shell script,
#     WORK a scratch directory whose path must be the same for both installs
#     (paths show up in error texts).
#   Rscript compare_installs.R compare OUT_A OUT_B
#     compares two such trees; prints "identical" or the differences, and
#     exits with status 1 when there are any.
#
# The inputs (points, tables, scenarios) are made from fixed seeds, so both
# installs see the same calls.

args <- commandArgs(trailingOnly = TRUE)

# ---- run -----------------------------------------------------------------------------

run_cases <- function(lib, data, zips, work, out) {
  library(velkora, lib.loc = lib)
  ns <- asNamespace("velkora")
  rs <- function(name) get(name, envir = ns)
  dir.create(file.path(out, "results"), recursive = TRUE, showWarnings = FALSE)
  dir.create(file.path(out, "files"), recursive = TRUE, showWarnings = FALSE)
  dir.create(work, recursive = TRUE, showWarnings = FALSE)
  n_cases <- 0L

  # Runs `expr`, saves its value or its error text under `name`, and returns
  # the value (NULL after an error).
  record <- function(name, expr) {
    v <- tryCatch(list(value = expr), error = function(e) list(error = conditionMessage(e)))
    saveRDS(v, file.path(out, "results", paste0(name, ".rds")), version = 3, compress = FALSE)
    n_cases <<- n_cases + 1L
    v$value
  }
  # A directory for the files of one case: the same path for both installs,
  # moved under OUT/files afterwards.
  files_dir <- function(name) {
    d <- file.path(work, "files", name)
    unlink(d, recursive = TRUE)
    dir.create(d, recursive = TRUE)
    d
  }
  keep_files <- function(name) {
    from <- file.path(work, "files", name)
    to <- file.path(out, "files", name)
    dir.create(to, recursive = TRUE, showWarnings = FALSE)
    for (f in list.files(from, recursive = TRUE, all.files = TRUE))
      file.copy(file.path(from, f), file.path(to, f))
  }

  # ---- data directories -----------------------------------------------------------
  # Each area folder as it is, and a copy holding only its .pbf (and its
  # .tif, when it has one) so that the street routines run where a folder
  # also holds GTFS feeds. Each .pbf of osm-misc alone; the portland streets
  # with each raster of dem-variants.
  link_dir <- function(name, files) {
    d <- file.path(work, "dirs", name)
    unlink(d, recursive = TRUE)
    dir.create(d, recursive = TRUE)
    for (f in names(files)) file.symlink(files[[f]], file.path(d, f))
    d
  }
  areas <- sort(list.dirs(data, recursive = FALSE, full.names = FALSE))
  areas <- areas[vapply(areas, function(a) length(list.files(file.path(data, a), "\\.pbf$")) == 1, TRUE)]
  street_dirs <- list()
  for (a in areas) {
    files <- list.files(file.path(data, a))
    pbf <- files[grepl("\\.pbf$", files)]
    tif <- files[grepl("\\.tif$", files)]
    keep <- c(pbf, tif)
    street_dirs[[paste0(a, "-streets")]] <- list(dir = link_dir(paste0(a, "-streets"),
      setNames(file.path(data, a, keep), keep)), models = if (length(tif)) c("NONE", "TOBLER", "MINETTI") else "NONE")
    record(paste0("gtfs_files-", a), rs("rs_gtfs_files")(file.path(data, a)))
    for (model in c("NONE", "TOBLER"))
      record(paste0("build-", a, "-asis-", model), {
        n <- rs("rs_build_network")(file.path(data, a), 2L, model)
        list(info = rs("rs_network_info")(n), warnings = rs("rs_network_build_warnings")(n))
      })
  }
  for (f in sort(list.files(file.path(data, "osm-misc"), "\\.pbf$"))) {
    name <- paste0("osm-misc-", sub("\\.osm\\.pbf$", "", f))
    street_dirs[[name]] <- list(dir = link_dir(name, setNames(file.path(data, "osm-misc", f), f)), models = "NONE")
  }
  portland_pbf <- list.files(file.path(data, "portland"), "\\.pbf$", full.names = TRUE)
  for (f in sort(list.files(file.path(data, "dem-variants")))) {
    name <- paste0("dem-", f)
    files <- setNames(c(portland_pbf, file.path(data, "dem-variants", f)),
                      c(basename(portland_pbf), if (grepl("\\.tif$", f)) "dem.tif" else f))
    street_dirs[[name]] <- list(dir = link_dir(name, files), models = c("TOBLER", "MINETTI"), small = TRUE)
  }

  # ---- the street routines on every network ------------------------------------------------
  scenario <- function(..., carspeed_scale = 1, car = "none", lts = "none")
    c(list(carspeed_scale = carspeed_scale, car = car, lts = lts), list(...))
  points_in <- function(box, n, seed, margin = 0) {
    set.seed(seed)
    w <- box[3] - box[1]; h <- box[4] - box[2]
    list(lat = runif(n, box[2] - margin * h, box[4] + margin * h),
         lon = runif(n, box[1] - margin * w, box[3] + margin * w))
  }
  for (name in names(street_dirs)) {
    sd <- street_dirs[[name]]
    for (model in sd$models) {
      key <- paste0(name, "-", model)
      net <- NULL
      record(paste0("build-", key), {
        net <- rs("rs_build_network")(sd$dir, 4L, model)
        list(info = rs("rs_network_info")(net), warnings = rs("rs_network_build_warnings")(net),
             bbox = rs("rs_street_bbox")(net), vertices = rs("rs_street_vertices")(net))
      })
      if (is.null(net)) next
      box <- rs("rs_street_bbox")(net)
      if (box[3] < box[1]) next
      # Points near the middle of the box, where the streets are dense.
      mid <- c(box[1] + 0.3 * (box[3] - box[1]), box[2] + 0.3 * (box[4] - box[2]),
               box[1] + 0.7 * (box[3] - box[1]), box[2] + 0.7 * (box[4] - box[2]))
      o <- points_in(mid, 30, 1)
      d <- points_in(mid, 25, 2)
      ttm <- function(mode, max_lts = 2L, scenario = NULL, output = NULL, n_threads = 4L, o_ = o, d_ = d)
        rs("rs_street_ttm")(net, o_$lat, o_$lon, d_$lat, d_$lon, mode, 4.5, 14, max_lts, 60L, n_threads,
                            scenario, output)
      edges <- record(paste0("street_edges-", key), rs("rs_street_edges")(net))
      if (isTRUE(sd$small)) {
        record(paste0("ttm-", key, "-WALK"), ttm("WALK"))
        record(paste0("ttm-", key, "-BICYCLE-4"), ttm("BICYCLE", 4L))
        next
      }
      if (!is.null(edges)) {
        cols <- setdiff(names(edges), c("x", "y"))
        record(paste0("fwrite-street_edges-", key), rs("rs_fwrite")(edges[cols]))
        record(paste0("fwrite-street_lines-", key), rs("rs_fwrite")(edges[c("x", "y")]))
      }
      snap <- points_in(box, 300, 3, margin = 0.05)
      for (mode in c("WALK", "BICYCLE", "CAR"))
        for (radius in c(0, 50, 1600))
          record(sprintf("find_snap-%s-%s-%g", key, mode, radius),
                 rs("rs_find_snap")(net, snap$lat, snap$lon, radius, mode))
      record(paste0("find_snap-", key, "-errors"), rs("rs_find_snap")(net, 1, 1, -1, "WALK"))
      record(paste0("ttm-", key, "-WALK"), ttm("WALK"))
      for (lts in 1:4) record(paste0("ttm-", key, "-BICYCLE-", lts), ttm("BICYCLE", lts))
      record(paste0("ttm-", key, "-CAR"), ttm("CAR"))
      record(paste0("ttm-", key, "-CAR-1thread"), ttm("CAR", n_threads = 1L))
      record(paste0("ttm-", key, "-errors"), ttm("walk"))
      if (model != "NONE") next
      # Scenarios: every kind of car and stress change, on a sample of the
      # network's own ways and across the middle of its box.
      ways <- if (is.null(edges)) character() else
        format(unique(edges$osm_id[edges$osm_id > 0]), scientific = FALSE, trim = TRUE)
      set.seed(4)
      pick <- if (length(ways)) sample(ways, min(40L, length(ways))) else character()
      sq_x <- c(mid[1], mid[3], mid[3], mid[1], mid[1])
      sq_y <- c(mid[2], mid[2], mid[4], mid[4], mid[2])
      scenarios <- list(
        carspeed = scenario(carspeed_scale = 0.5),
        car_scale = scenario(car = "scale", car_ids = pick, car_values = rep(c("0.5", "1.5"), length.out = length(pick))),
        car_kmh = scenario(car = "km/h", car_ids = pick, car_values = rep(c("30", "7.5"), length.out = length(pick))),
        car_polygon = scenario(car = "polygon", poly_x = sq_x, poly_y = sq_y, ring_len = 5L, ring_polygon = 0L,
                               polygon_feature = 0L, scale = 0.3, priority = 1),
        lts_way = scenario(lts = "way", lts_ids = pick, lts_values = rep(c("1", "4"), length.out = length(pick))),
        lts_line = scenario(lts = "line", line_x = c(mid[1], mid[3]), line_y = c(mid[2], mid[4]), line_len = 2L,
                            line_lts = 1L),
        both = scenario(carspeed_scale = 2, car = "scale", car_ids = pick, car_values = rep("0.8", length(pick)),
                        lts = "line", line_x = c(mid[1], mid[3]), line_y = c(mid[4], mid[2]), line_len = 2L,
                        line_lts = 4L))
      for (s in names(scenarios)) {
        record(paste0("scenario_edges-", key, "-", s), rs("rs_scenario_street_edges")(net, scenarios[[s]]))
        record(paste0("ttm-", key, "-scenario-", s, "-CAR"), ttm("CAR", scenario = scenarios[[s]]))
        record(paste0("ttm-", key, "-scenario-", s, "-BICYCLE"), ttm("BICYCLE", 3L, scenario = scenarios[[s]]))
        record(paste0("ttm-", key, "-scenario-", s, "-WALK"), ttm("WALK", scenario = scenarios[[s]]))
      }
      # Per-origin result files, with and without a scenario.
      for (run in list(list("WALK", NULL, c(50L, 90L)), list("CAR", NULL, 50L), list("BICYCLE", NULL, integer()),
                       list("CAR", scenarios$car_polygon, c(5L, 50L, 95L)))) {
        case <- paste0("ttm_files-", key, "-", run[[1]], if (!is.null(run[[2]])) "-scenario", "-", length(run[[3]]))
        dir <- files_dir(case)
        output <- list(dir = dir, from_ids = sprintf("o%02d", seq_along(o$lat)), to_ids = sprintf("d%02d", seq_along(d$lat)),
                       percentiles = run[[3]])
        record(case, ttm(run[[1]], scenario = run[[2]], output = output))
        keep_files(case)
      }
    }
  }

  # ---- GTFS reports ------------------------------------------------------------------------
  feeds <- c(sort(list.files(data, "\\.zip$", recursive = TRUE, full.names = TRUE)),
             sort(list.files(zips, "\\.zip$", full.names = TRUE)))
  tables <- list()
  for (f in feeds) {
    name <- paste0("gtfs_errors-", if (startsWith(f, zips)) "folder-", gsub("/", "_", sub(paste0("^", data, "/|^", zips, "/"), "", f)))
    tables[[name]] <- record(name, rs("rs_gtfs_errors")(f))
  }
  all <- record("gtfs_errors-all", rs("rs_gtfs_errors")(feeds))
  record("gtfs_errors-missing", rs("rs_gtfs_errors")(c(feeds[1], file.path(work, "no-such-feed.zip"))))
  for (name in names(tables)) if (!is.null(tables[[name]])) record(paste0("fwrite-", name), rs("rs_fwrite")(tables[[name]]))
  if (!is.null(all)) record("fwrite-gtfs_errors-all", rs("rs_fwrite")(all))

  # ---- fwrite of made-up tables ---------------------------------------------------------------
  set.seed(11)
  n <- 5000
  fragments <- c("a", ",", "\"", "\n", "\r", " ", "\t", ";", "\u00e9", "NA", "", "'", "\\", "\u4e2d")
  txt <- vapply(seq_len(n), function(i) paste(sample(fragments, sample(0:4, 1), TRUE), collapse = ""), "")
  txt[sample(n, 50)] <- NA
  mags <- 10^sample(-320:308, n, TRUE)
  dbl <- runif(n, -1, 1) * mags
  dbl[sample(n, 40)] <- c(NA, NaN, Inf, -Inf, 0, -0, 0.1, 1 / 3, 2^53, 5e-324)
  int <- sample(c(-.Machine$integer.max, -1L, 0L, 7L, .Machine$integer.max, NA), n, TRUE)
  lgl <- sample(c(TRUE, FALSE, NA), n, TRUE)
  record("fwrite-mixed", rs("rs_fwrite")(list(t = txt, d = dbl, i = int, l = lgl)))
  record("fwrite-round", rs("rs_fwrite")(list(a = round(runif(n, 0, 1000), sample(0:6, n, TRUE)),
                                              b = seq_len(n) / 7, c = as.numeric(seq_len(n)) * 1e15)))
  record("fwrite-unnamed", rs("rs_fwrite")(list(1:3, c("x", "y,z", NA), c(1.5, NA, -2))))
  record("fwrite-empty", rs("rs_fwrite")(list()))
  record("fwrite-zero-rows", rs("rs_fwrite")(list(a = integer(), b = character())))
  record("fwrite-factor-date", rs("rs_fwrite")(list(f = factor(c("b", "a", "b")), d = as.Date("2024-02-29") + 0:2)))
  record("fwrite-bad-column", rs("rs_fwrite")(list(a = 1:2, b = list(1, 2))))
  record("fwrite-invalid-utf8", rs("rs_fwrite")(list(a = c("ok", rawToChar(as.raw(c(0x61, 0xff, 0xfe, 0x62)))))))
  n_cases
}

# ---- compare -----------------------------------------------------------------------------

compare_trees <- function(a, b) {
  differences <- character()
  ra <- sort(list.files(file.path(a, "results")))
  rb <- sort(list.files(file.path(b, "results")))
  for (f in setdiff(ra, rb)) differences <- c(differences, paste0("only in ", a, ": ", f))
  for (f in setdiff(rb, ra)) differences <- c(differences, paste0("only in ", b, ": ", f))
  for (f in intersect(ra, rb)) {
    fa <- file.path(a, "results", f)
    fb <- file.path(b, "results", f)
    bytes_a <- readBin(fa, "raw", file.size(fa))
    bytes_b <- readBin(fb, "raw", file.size(fb))
    if (identical(bytes_a, bytes_b)) next
    va <- readRDS(fa)
    vb <- readRDS(fb)
    what <- if (!identical(names(va), names(vb))) {
      paste0("one is an error: ", if (!is.null(va$error)) va$error else vb$error)
    } else if (!is.null(va$error)) {
      paste0("error texts differ: '", va$error, "' vs '", vb$error, "'")
    } else if (identical(va, vb, num.eq = FALSE, single.NA = TRUE, attrib.as.set = FALSE)) {
      "values identical, serialized bytes differ (encoding marks?)"
    } else {
      paste(head(all.equal(va$value, vb$value), 5), collapse = "; ")
    }
    differences <- c(differences, paste0(sub("\\.rds$", "", f), ": ", what))
  }
  fa <- sort(list.files(file.path(a, "files"), recursive = TRUE, all.files = TRUE))
  fb <- sort(list.files(file.path(b, "files"), recursive = TRUE, all.files = TRUE))
  for (f in setdiff(fa, fb)) differences <- c(differences, paste0("file only in ", a, ": ", f))
  for (f in setdiff(fb, fa)) differences <- c(differences, paste0("file only in ", b, ": ", f))
  for (f in intersect(fa, fb)) {
    x <- file.path(a, "files", f)
    y <- file.path(b, "files", f)
    if (!identical(readBin(x, "raw", file.size(x)), readBin(y, "raw", file.size(y))))
      differences <- c(differences, paste0("file differs: ", f))
  }
  cat(sprintf("compared %d results and %d files\n", length(intersect(ra, rb)), length(intersect(fa, fb))))
  if (length(differences)) {
    cat(sprintf("%d differences:\n", length(differences)))
    cat(paste0("  ", differences), sep = "\n")
    quit(status = 1)
  }
  cat("identical\n")
}

if (length(args) >= 1 && args[1] == "run" && length(args) == 6) {
  n <- run_cases(args[2], normalizePath(args[3]), normalizePath(args[4]), args[5], args[6])
  cat(sprintf("%d cases recorded\n", n))
} else if (length(args) == 3 && args[1] == "compare") {
  compare_trees(args[2], args[3])
} else {
  cat("usage: compare_installs.R run LIB DATA ZIPS WORK OUT | compare OUT_A OUT_B\n")
  quit(status = 2)
}
