// Bodies of the registered routines. Each receives its converted arguments
// (in the order of the routine table) and returns its R result or the error
// to raise. Bodies whose features are not built yet live in pending.cpp.
#pragma once

#include <string>
#include <vector>

#include "binding.h"

namespace vk {

// Looks at the ids alone: it takes no network and no points, so matching the number of ids to the
// points is left to open_output_writer. A refusal is a single error for the whole vector, not one
// per id.
RResult rs_check_output_ids(const std::vector<std::string>& ids);
RResult rs_build_network(const std::string& data_path, int32_t n_threads, const std::string& elevation);
RResult rs_network_build_warnings(SEXP ptr);
RResult rs_network_info(SEXP ptr);
RResult rs_transit_availability(SEXP ptr, int32_t date);
// The four coordinate vectors share a type, so a swapped pair still compiles: latitude comes
// before longitude, origins before destinations. points_from_coords pairs them by index and stops
// at the shorter vector, so it raises no error when the lengths differ.
RResult rs_street_ttm(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_trip_duration, int32_t n_threads, SEXP scenario, SEXP output);
// Arguments arrive by position, and neighbours of one type can be exchanged without a compile
// error. Here bike_speed and max_lts stand before date while walk_speed follows max_trip_duration;
// search_options_from_args takes the two speeds side by side, so match the arguments by name when
// passing them on.
RResult rs_transit_ttm(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& transit_modes, const std::string& access_mode, const std::string& egress_mode, double bike_speed, int32_t max_lts, int32_t max_bike_time, int32_t max_car_time, int32_t date, int32_t departure_time, int32_t time_window, IntView percentiles, int32_t max_walk_time, int32_t max_trip_duration, double walk_speed, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads, SEXP scenario, SEXP output, SEXP fare_structure, double max_fare);
// The street mode is `mode` and comes before transit_modes, whereas rs_transit_ttm has
// transit_modes first and access_mode after it. All are strings, so a call copied from one to the
// other compiles with the modes exchanged. The cutoffs are integers here but doubles in
// rs_isochrone_polygons.
RResult rs_accessibility(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, SEXP opportunities, const std::string& mode, const std::string& transit_modes, const std::string& egress_mode, const std::string& decay_function, double decay_value, IntView cutoffs, IntView percentiles, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads, SEXP scenario, SEXP output, SEXP fare_structure, double max_fare);
// arrival stands right before date, and bool and int32_t convert into each other silently, so
// exchanging the two compiles. There is no percentiles argument, although search_options_from_args
// requires a vector for it.
RResult rs_expanded(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& transit_modes, const std::string& access_mode, const std::string& egress_mode, double bike_speed, int32_t max_lts, int32_t max_bike_time, int32_t max_car_time, bool arrival, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_trip_duration, double walk_speed, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads, SEXP scenario, SEXP output);
RResult rs_isochrone_polygons(SEXP ptr, DoubleView olat, DoubleView olon, const std::string& mode, const std::string& transit_modes, const std::string& egress_mode, DoubleView cutoffs, int32_t zoom, IntView percentiles, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads);
RResult rs_street_edges(SEXP ptr);
RResult rs_scenario_street_edges(SEXP ptr, SEXP scenario);
// Takes no network pointer: the counts and the minutes come from the caller, the number of origins
// first.
RResult rs_isochrone_lines(int32_t n_origins, int32_t n_edges, IntView minutes, DoubleView cutoffs);
RResult rs_find_snap(SEXP ptr, DoubleView lat, DoubleView lon, double radius, const std::string& mode);
RResult rs_street_bbox(SEXP ptr);
RResult rs_street_vertices(SEXP ptr);
RResult rs_transit_stops(SEXP ptr);
RResult rs_transit_routes(SEXP ptr);
RResult rs_transit_service_dates(SEXP ptr);
RResult rs_feed_paths(SEXP ptr);
RResult rs_gtfs_files(const std::string& dir);
RResult rs_gtfs_errors(const std::vector<std::string>& paths);
RResult rs_check_fare_structure(SEXP ptr, SEXP fare_structure);
RResult rs_setup_fare_structure(SEXP ptr, double base_fare, const std::string& by);
RResult rs_read_fare_structure(RawView bytes, const std::string& encoding);
RResult rs_fwrite(SEXP df);
// Both vectors have the same type, so only the position tells the names from the texts.
RResult rs_zip_texts(const std::vector<std::string>& names, const std::vector<std::string>& texts);
RResult rs_pareto_frontier(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, const std::string& transit_modes, const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window, IntView percentiles, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_rides, bool has_seed, int32_t seed, int32_t n_threads, SEXP fare_structure, DoubleView fare_cutoffs);
// max_rides stands before max_lts here and in rs_trip_options, the reverse of rs_pareto_frontier,
// rs_accessibility and search_options_from_args. Both are int32_t: with 3 rides and max_lts 2,
// passing them on in the declared order would search with 2 rides and max_lts 3, and the compiler
// would not object.
RResult rs_detailed_itineraries(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, const std::string& transit, const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_rides, int32_t max_lts, bool shortest_path, int32_t n_threads, bool drop_geometry, SEXP scenario, bool osm_link_ids, SEXP output, int32_t suboptimal_minutes, SEXP fare_structure, double max_fare, bool fail_fast_raptor);
// itineraries, drop_geometry and osm_link_ids are three bools in a row, while
// rs_detailed_itineraries has scenario between the last two. Check each position when carrying a
// change from one list to the other.
RResult rs_trip_options(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, const std::string& transit, const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window, const std::vector<std::string>& criteria, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_rides, int32_t max_lts, int32_t n_threads, SEXP scenario, SEXP fare_structure, double max_fare, int32_t max_options, bool itineraries, bool drop_geometry, bool osm_link_ids, SEXP output, int32_t walk_resolution);

}  // namespace vk
