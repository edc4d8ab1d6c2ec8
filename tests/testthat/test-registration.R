test_that("the library registers exactly its 42 .Call routines with their argument counts", {
  r <- getDLLRegisteredRoutines("velkora")
  expect_length(r$.C, 0)
  expect_length(r$.Fortran, 0)
  expect_length(r$.External, 0)
  calls <- r$.Call
  expected <- c(
    rs_core_version = 0, rs_check_output_ids = 1, rs_build_network = 3, rs_network_valid = 1,
    rs_network_build_warnings = 1, rs_network_info = 1, rs_transit_availability = 2,
    rs_street_ttm = 13, rs_transit_ttm = 28, rs_accessibility = 32, rs_expanded = 26,
    rs_isochrone_polygons = 24, rs_street_edges = 1, rs_scenario_street_edges = 2,
    rs_isochrone_lines = 4, rs_find_snap = 5, rs_street_bbox = 1, rs_street_vertices = 1,
    rs_transit_stops = 1, rs_transit_routes = 1, rs_transit_service_dates = 1, rs_feed_paths = 1,
    rs_gtfs_files = 1, rs_gtfs_errors = 1, get_inspect_metadata = 0, make_inspect_wrappers = 2,
    rs_check_fare_structure = 2, rs_setup_fare_structure = 3, rs_read_fare_structure = 2,
    rs_fwrite = 1, rs_zip_texts = 2, rs_pareto_frontier = 25, get_fares_metadata = 0,
    make_fares_wrappers = 2, rs_detailed_itineraries = 29, get_itinerary_metadata = 0,
    make_itinerary_wrappers = 2, rs_trip_options = 30, get_options_metadata = 0,
    make_options_wrappers = 2, get_velkora_metadata = 0, make_velkora_wrappers = 2)
  expect_equal(length(calls), 42L)
  got <- vapply(calls, function(x) x$numParameters, integer(1))
  names(got) <- vapply(calls, function(x) x$name, character(1))
  expect_equal(names(got), paste0("wrap__", names(expected)))
  expect_equal(unname(got), as.integer(unname(expected)))
})

test_that("rs_core_version answers by name and by registered symbol", {
  expect_identical(.Call("wrap__rs_core_version", PACKAGE = "velkora"), "0.1.0")
  expect_identical(.Call(velkora:::wrap__rs_core_version), "0.1.0")
  expect_identical(velkora:::rs_core_version(), "0.1.0")
})

test_that("unregistered names and wrong argument counts are refused by R", {
  expect_error(.Call("R_init_velkora", PACKAGE = "velkora"))
  expect_error(.Call("wrap__rs_core_version", 1, PACKAGE = "velkora"), "argument")
})

test_that("only the entry point is exported from the shared object", {
  so <- system.file("libs", "velkora.so", package = "velkora")
  skip_if(Sys.which("nm") == "" || !nzchar(so))
  syms <- system2("nm", c("-D", "--defined-only", so), stdout = TRUE)
  syms <- sub("^.* ", "", syms)
  expect_equal(syms, "R_init_velkora")
})
