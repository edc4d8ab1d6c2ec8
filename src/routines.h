// The registered entry points, one per routine (wrap__ + routine name).
#pragma once

#include <Rinternals.h>

extern "C" {
// velkora
SEXP wrap__rs_core_version();
// C linkage gives each routine its plain name as symbol, so two routines cannot share a name even
// with different parameters. Every parameter in this header is a SEXP, so the compiler cannot
// notice two arguments in the wrong order; position alone carries the meaning.
SEXP wrap__rs_check_output_ids(SEXP ids);
// The first argument is a path, not the handle that the routines right below start with.
SEXP wrap__rs_build_network(SEXP data_path, SEXP n_threads, SEXP elevation);
SEXP wrap__rs_network_valid(SEXP ptr);
SEXP wrap__rs_network_build_warnings(SEXP ptr);
SEXP wrap__rs_network_info(SEXP ptr);
SEXP wrap__rs_transit_availability(SEXP ptr, SEXP date);
// A search without date, time window or transit modes, hence 13 arguments against the 28 of
// rs_transit_ttm. R refuses a .Call whose argument count differs from the registered one, so
// adding a parameter here also changes the registration.
SEXP wrap__rs_street_ttm(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode,
                         SEXP walk_speed, SEXP bike_speed, SEXP max_lts, SEXP max_trip_duration,
                         SEXP n_threads, SEXP scenario, SEXP output);
// bike_speed is the 9th argument and walk_speed the 19th; in rs_street_ttm they are neighbours
// with walk_speed first.
SEXP wrap__rs_transit_ttm(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP transit_modes,
                          SEXP access_mode, SEXP egress_mode, SEXP bike_speed, SEXP max_lts,
                          SEXP max_bike_time, SEXP max_car_time, SEXP date, SEXP departure_time,
                          SEXP time_window, SEXP percentiles, SEXP max_walk_time,
                          SEXP max_trip_duration, SEXP walk_speed, SEXP max_rides,
                          SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads,
                          SEXP scenario, SEXP output, SEXP fare_structure, SEXP max_fare);
// opportunities takes the 6th place, which moves mode to the 7th; in rs_street_ttm mode is the
// 6th.
SEXP wrap__rs_accessibility(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon,
                            SEXP opportunities, SEXP mode, SEXP transit_modes, SEXP egress_mode,
                            SEXP decay_function, SEXP decay_value, SEXP cutoffs, SEXP percentiles,
                            SEXP date, SEXP departure_time, SEXP time_window, SEXP max_walk_time,
                            SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration,
                            SEXP walk_speed, SEXP bike_speed, SEXP max_lts, SEXP max_rides,
                            SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads,
                            SEXP scenario, SEXP output, SEXP fare_structure, SEXP max_fare);
// Follows rs_transit_ttm up to max_car_time, then has arrival before date and no percentiles, so
// from the 13th argument on the positions of the two differ.
SEXP wrap__rs_expanded(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP transit_modes,
                       SEXP access_mode, SEXP egress_mode, SEXP bike_speed, SEXP max_lts,
                       SEXP max_bike_time, SEXP max_car_time, SEXP arrival, SEXP date,
                       SEXP departure_time, SEXP time_window, SEXP max_walk_time,
                       SEXP max_trip_duration, SEXP walk_speed, SEXP max_rides,
                       SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads,
                       SEXP scenario, SEXP output);
// Only origins are passed, so mode is the 4th argument and not the 6th as in searches that also
// take destinations.
SEXP wrap__rs_isochrone_polygons(SEXP ptr, SEXP olat, SEXP olon, SEXP mode, SEXP transit_modes,
                                 SEXP egress_mode, SEXP cutoffs, SEXP zoom, SEXP percentiles,
                                 SEXP date, SEXP departure_time, SEXP time_window,
                                 SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time,
                                 SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed,
                                 SEXP max_lts, SEXP max_rides, SEXP draws_per_minute,
                                 SEXP has_seed, SEXP seed, SEXP n_threads);
SEXP wrap__rs_street_edges(SEXP ptr);
SEXP wrap__rs_scenario_street_edges(SEXP ptr, SEXP scenario);
SEXP wrap__rs_isochrone_lines(SEXP n_origins, SEXP n_edges, SEXP minutes, SEXP cutoffs);
// By the table's role in registration, a routine becomes callable from R through its entry there,
// so declaration, definition and table entry have to change together.
SEXP wrap__get_velkora_metadata();
// The two arguments carry the names of the settings of render_wrapper_text, which writes no R
// function for a routine marked hidden.
SEXP wrap__make_velkora_wrappers(SEXP use_symbols, SEXP package_name);
// inspect
SEXP wrap__rs_find_snap(SEXP ptr, SEXP lat, SEXP lon, SEXP radius, SEXP mode);
SEXP wrap__rs_street_bbox(SEXP ptr);
SEXP wrap__rs_street_vertices(SEXP ptr);
SEXP wrap__rs_transit_stops(SEXP ptr);
SEXP wrap__rs_transit_routes(SEXP ptr);
SEXP wrap__rs_transit_service_dates(SEXP ptr);
SEXP wrap__rs_feed_paths(SEXP ptr);
SEXP wrap__rs_gtfs_files(SEXP dir);
// Like rs_gtfs_files, this takes file system locations and no network handle.
SEXP wrap__rs_gtfs_errors(SEXP paths);
SEXP wrap__get_inspect_metadata();
SEXP wrap__make_inspect_wrappers(SEXP use_symbols, SEXP package_name);
// fares
SEXP wrap__rs_check_fare_structure(SEXP ptr, SEXP fare_structure);
// The body makes its result with fare_structure_to_list, as rs_read_fare_structure does, and the
// routines that accept a fare structure read it with fare_structure_from_list, so the two
// conversions have to agree.
SEXP wrap__rs_setup_fare_structure(SEXP ptr, SEXP base_fare, SEXP by);
// bytes is the content of a zip file, not its path; the body passes encoding on to the zip reader.
SEXP wrap__rs_read_fare_structure(SEXP bytes, SEXP encoding);
SEXP wrap__rs_fwrite(SEXP df);
SEXP wrap__rs_zip_texts(SEXP names, SEXP texts);
// There is no draws_per_minute because the body fixes it at 1. A non-empty transit_modes is an
// error on a network without public transport. In the result, from and to count from 1, so the
// core's index 0 arrives in R as 1.
SEXP wrap__rs_pareto_frontier(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode,
                              SEXP transit_modes, SEXP egress_mode, SEXP date,
                              SEXP departure_time, SEXP time_window, SEXP percentiles,
                              SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time,
                              SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed,
                              SEXP max_lts, SEXP max_rides, SEXP has_seed, SEXP seed,
                              SEXP n_threads, SEXP fare_structure, SEXP fare_cutoffs);
SEXP wrap__get_fares_metadata();
SEXP wrap__make_fares_wrappers(SEXP use_symbols, SEXP package_name);
// itinerary
SEXP wrap__rs_detailed_itineraries(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon,
                                   SEXP mode, SEXP transit, SEXP egress_mode, SEXP date,
                                   SEXP departure_time, SEXP time_window, SEXP max_walk_time,
                                   SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration,
                                   SEXP walk_speed, SEXP bike_speed, SEXP max_rides,
                                   SEXP max_lts, SEXP shortest_path, SEXP n_threads,
                                   SEXP drop_geometry, SEXP scenario, SEXP osm_link_ids,
                                   SEXP output, SEXP suboptimal_minutes, SEXP fare_structure,
                                   SEXP max_fare, SEXP fail_fast_raptor);
// The table entry of a routine lists its arguments in args, so rs_detailed_itineraries above needs
// 29 of them, in the order declared.
SEXP wrap__get_itinerary_metadata();
SEXP wrap__make_itinerary_wrappers(SEXP use_symbols, SEXP package_name);
// options
SEXP wrap__rs_trip_options(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode,
                           SEXP transit, SEXP egress_mode, SEXP date, SEXP departure_time,
                           SEXP time_window, SEXP criteria, SEXP max_walk_time,
                           SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration,
                           SEXP walk_speed, SEXP bike_speed, SEXP max_rides, SEXP max_lts,
                           SEXP n_threads, SEXP scenario, SEXP fare_structure, SEXP max_fare,
                           SEXP max_options, SEXP itineraries, SEXP drop_geometry,
                           SEXP osm_link_ids, SEXP output, SEXP walk_resolution);
SEXP wrap__get_options_metadata();
// Takes the same two arguments in the same order as the makers of the other modules, so one
// calling pattern serves them all.
SEXP wrap__make_options_wrappers(SEXP use_symbols, SEXP package_name);
}
