golden <- function(name) {
  p <- test_path("golden", name)
  paste(readLines(p, warn = FALSE), collapse = "\n")
}

test_that("the main table lists all 42 routines in registration order", {
  m <- .Call(velkora:::wrap__get_velkora_metadata)
  expect_named(m, c("name", "functions", "impls"))
  expect_identical(m$name, "velkora")
  expect_length(m$functions, 42)
  expect_identical(m$impls, list())
  regs <- vapply(getDLLRegisteredRoutines("velkora")$.Call, function(x) x$name, "")
  expect_identical(vapply(m$functions, function(f) f$c_name, ""), unname(regs))
  for (f in m$functions) {
    expect_named(f, c("doc", "native_name", "mod_name", "r_name", "c_name", "args",
                      "return_type", "hidden", "invisible"))
    expect_identical(f$c_name, paste0("wrap__", f$r_name))
    expect_identical(f$mod_name, f$r_name)
    expect_identical(f$native_name, f$r_name)
    expect_identical(f$invisible, NA)
    rs <- startsWith(f$r_name, "rs_")
    expect_identical(f$hidden, !rs)
    if (rs) expect_match(f$doc, "^ .*\n @noRd$")
    for (a in f$args) expect_named(a, c("name", "arg_type"))
  }
  hidden <- vapply(m$functions, function(f) f$hidden, NA)
  expect_equal(sum(hidden), 10)
})

test_that("rs_pareto_frontier's doc names its five columns", {
  m <- .Call(velkora:::wrap__get_velkora_metadata)
  f <- Filter(function(f) f$r_name == "rs_pareto_frontier", m$functions)[[1]]
  expect_identical(f$doc, paste(c(
    " `pareto_frontier()`: `list(from, to, percentile, travel_time,",
    " monetary_cost)`, `from`/`to` 1-based. `transit_modes` empty routes by",
    " `mode` alone.",
    " @noRd"), collapse = "\n"))
  expect_length(f$args, 25)
})

test_that("rs_trip_options's doc names its three tables and their columns", {
  m <- .Call(velkora:::wrap__get_velkora_metadata)
  f <- Filter(function(f) f$r_name == "rs_trip_options", m$functions)[[1]]
  expect_identical(f$doc, paste(c(
    " Options between `origins[i]` and `destinations[i]` as",
    " `list(options = list(pair, option, total_time, fare, transfers,",
    " walk_time, departure_time, arrival_time, n_departures, first_departure,",
    " last_departure, description), departures = list(pair, option,",
    " departure_time, arrival_time, total_time), legs = list(pair, option,",
    " segment, mode, cumulative_fare, segment_duration, wait, distance, route,",
    " osm_id_list, edge_id_list, board_stop_id, alight_stop_id, geometry))`",
    " (`pair` 1-based; `fare` and `cumulative_fare` `NULL` without a fare",
    " structure, the id columns `NULL` without `osm_link_ids`, `geometry`",
    " `NULL` with `drop_geometry`, `legs` `NULL` without `itineraries`).",
    " @noRd"), collapse = "\n"))
  expect_length(f$args, 30)
})

test_that("each sub-module lists only its own routines", {
  counts <- c(inspect = 11, fares = 8, itinerary = 3, options = 3)
  for (mod in names(counts)) {
    m <- .Call(paste0("wrap__get_", mod, "_metadata"), PACKAGE = "velkora")
    expect_identical(m$name, mod)
    expect_length(m$functions, counts[[mod]])
    n <- length(m$functions)
    expect_identical(m$functions[[n - 1]]$r_name, paste0("get_", mod, "_metadata"))
    expect_identical(m$functions[[n]]$r_name, paste0("make_", mod, "_wrappers"))
    expect_identical(m$functions[[n]]$doc, "Wrapper generator.")
    expect_identical(m$functions[[n - 1]]$doc, "Metadata access function.")
  }
})

test_that("wrapper text matches the committed golden files", {
  sym <- .Call(velkora:::wrap__make_velkora_wrappers, TRUE, "velkora")
  str <- .Call(velkora:::wrap__make_velkora_wrappers, FALSE, "velkora")
  expect_identical(sym, paste0(golden("wrappers-symbols.txt"), "\n"))
  expect_identical(str, paste0(golden("wrappers-strings.txt"), "\n"))
  # 32 functions, none for the metadata routines.
  expect_equal(lengths(regmatches(sym, gregexpr("<- function\\(", sym))), 32)
  expect_false(grepl("metadata", gsub("#'[^\n]*", "", sym)))
  expect_true(grepl('rs_core_version <- function() .Call(wrap__rs_core_version)\n', sym, fixed = TRUE))
  expect_true(grepl('rs_core_version <- function() .Call("wrap__rs_core_version", PACKAGE = "velkora")',
                    str, fixed = TRUE))
})

test_that("the package's R code is the generated wrapper text", {
  skip_if(!nzchar(source_dir()))
  committed <- readLines(source_dir("R", "wrappers.R"), warn = FALSE)
  text <- .Call(velkora:::wrap__make_velkora_wrappers, TRUE, "velkora")
  expect_identical(sub("\n+$", "", paste(committed[-(1:2)], collapse = "\n")), sub("\n+$", "", text))
})

test_that("sub-module wrapper text holds only that module's routines", {
  t <- .Call(velkora:::wrap__make_fares_wrappers, FALSE, "pkg")
  expect_equal(lengths(regmatches(t, gregexpr("<- function\\(", t))), 6)
  expect_true(grepl('PACKAGE = "pkg")', t, fixed = TRUE))
})

# ---- the files generated from the routine table -------------------------------------------

make_wrappers <- function() {
  src <- source_dir()
  expect_true(nzchar(src), info = "VELKORA_SOURCE_DIR must name the source tree")
  e <- new.env()
  sys.source(file.path(src, "tools", "make-wrappers.R"), envir = e)
  e
}

test_that("the files generated from the routine table are up to date", {
  gen <- make_wrappers()
  expect_identical(gen$stale_routine_files(source_dir()), character(0))
})

test_that("changing one argument in a row of the table makes every generated file stale", {
  gen <- make_wrappers()
  root <- tempfile("velkora-table-")
  dir.create(file.path(root, "src"), recursive = TRUE)
  dir.create(file.path(root, "R"))
  on.exit(unlink(root, recursive = TRUE))
  files <- names(gen$generate_routine_files(source_dir()))
  for (f in c("src/metadata.cpp", files)) file.copy(source_dir(f), file.path(root, f))
  expect_identical(gen$stale_routine_files(root), character(0))
  rows <- readLines(file.path(root, "src/metadata.cpp"))
  at <- grep('"max_trip_duration:i n_threads:i scenario:R output:R"', rows, fixed = TRUE)
  expect_length(at, 1)  # the last line of rs_street_ttm's arguments
  edit <- function(line) {
    changed <- rows
    changed[at] <- line
    writeLines(changed, file.path(root, "src/metadata.cpp"))
  }
  # Another kind: the struct's field and the conversion change.
  edit(sub("n_threads:i", "n_threads:d", rows[at]))
  expect_identical(gen$stale_routine_files(root), c("src/routines_bodies.h", "src/routines_entries.cpp"))
  # Another argument: the R function and the entry point's parameters too.
  edit(sub("output:R\"", "output:R extra:b\"", rows[at]))
  expect_identical(gen$stale_routine_files(root),
                   c("R/wrappers.R", "src/routines_bodies.h", "src/routines_entries.h", "src/routines_entries.cpp"))
  # A routine marked pending gets a stub (and loses it when built again).
  built <- grep("E(wrap__rs_trip_options), kTransitSearch}", rows, fixed = TRUE)
  expect_length(built, 1)
  rows[built] <- sub("kTransitSearch}", "kTransitSearch, kPending}", rows[built], fixed = TRUE)
  writeLines(rows, file.path(root, "src/metadata.cpp"))
  expect_identical(gen$stale_routine_files(root), "src/routines_pending.cpp")
  stub <- gen$generate_routine_files(root)[["src/routines_pending.cpp"]]
  expect_true(any(grepl('rs_trip_options(const TransitSearchArgs&) { return pending("rs_trip_options"); }',
                        stub, fixed = TRUE)))
})
