// Routines whose bodies are not built yet: each answers with one error.
#include "bodies.h"

namespace vk {

namespace {
// Each caller passes its own name as a literal, so the text in a body has to be kept in step with
// the function's name by hand. The failure goes back as an RResult value, not as an exception
// thrown here. The name must not be null, because a std::string is built from it.
RResult pending(const char* name) {
  // The std::string has to come first, since two plain C strings cannot be joined with +. For
  // "rs_transit_stops" the text becomes "rs_transit_stops is not available yet".
  return velkora::err(RoutineError(std::string(name) + " is not available yet"));
}
}  // namespace

// Neither argument is read, so a null handle or a missing date gives the same error as good input.
RResult rs_transit_availability(SEXP ptr, int32_t date) { return pending("rs_transit_availability"); }
// bike_speed comes well before walk_speed here, while rs_accessibility has walk_speed first. Both
// are double, so a call with the two swapped still compiles.
RResult rs_transit_ttm(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& transit_modes, const std::string& access_mode, const std::string& egress_mode, double bike_speed, int32_t max_lts, int32_t max_bike_time, int32_t max_car_time, int32_t date, int32_t departure_time, int32_t time_window, IntView percentiles, int32_t max_walk_time, int32_t max_trip_duration, double walk_speed, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads, SEXP scenario, SEXP output, SEXP fare_structure, double max_fare) { return pending("rs_transit_ttm"); }
// The cutoffs are an IntView here but a DoubleView in rs_isochrone_polygons and
// rs_isochrone_lines, so the view has to be chosen per routine.
RResult rs_accessibility(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, SEXP opportunities, const std::string& mode, const std::string& transit_modes, const std::string& egress_mode, const std::string& decay_function, double decay_value, IntView cutoffs, IntView percentiles, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads, SEXP scenario, SEXP output, SEXP fare_structure, double max_fare) { return pending("rs_accessibility"); }
// The bool arrival stands directly before the int32_t date. The two types convert to each other
// silently, so a swap is not caught by the compiler.
RResult rs_expanded(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& transit_modes, const std::string& access_mode, const std::string& egress_mode, double bike_speed, int32_t max_lts, int32_t max_bike_time, int32_t max_car_time, bool arrival, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_trip_duration, double walk_speed, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads, SEXP scenario, SEXP output) { return pending("rs_expanded"); }
RResult rs_isochrone_polygons(SEXP ptr, DoubleView olat, DoubleView olon, const std::string& mode, const std::string& transit_modes, const std::string& egress_mode, DoubleView cutoffs, int32_t zoom, IntView percentiles, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed, int32_t n_threads) { return pending("rs_isochrone_polygons"); }
// No handle among the parameters. The two counts share one type, so their order has to be watched
// at the call.
RResult rs_isochrone_lines(int32_t n_origins, int32_t n_edges, IntView minutes, DoubleView cutoffs) { return pending("rs_isochrone_lines"); }
RResult rs_transit_stops(SEXP ptr) { return pending("rs_transit_stops"); }
RResult rs_transit_routes(SEXP ptr) { return pending("rs_transit_routes"); }
RResult rs_transit_service_dates(SEXP ptr) { return pending("rs_transit_service_dates"); }
RResult rs_check_fare_structure(SEXP ptr, SEXP fare_structure) { return pending("rs_check_fare_structure"); }
RResult rs_setup_fare_structure(SEXP ptr, double base_fare, const std::string& by) { return pending("rs_setup_fare_structure"); }
RResult rs_read_fare_structure(RawView bytes, const std::string& encoding) { return pending("rs_read_fare_structure"); }
// The parameter list makes this a separate overload from the rs_pareto_frontier that takes a
// TransitSearchArgs, and the arguments at the call decide which one is meant.
RResult rs_pareto_frontier(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, const std::string& transit_modes, const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window, IntView percentiles, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_lts, int32_t max_rides, bool has_seed, int32_t seed, int32_t n_threads, SEXP fare_structure, DoubleView fare_cutoffs) { return pending("rs_pareto_frontier"); }
// max_rides comes before max_lts here and in rs_trip_options, but after it in rs_accessibility,
// rs_isochrone_polygons and rs_pareto_frontier. Both are int32_t, so an order copied from the
// wrong signature compiles and exchanges the two limits.
RResult rs_detailed_itineraries(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, const std::string& transit, const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_rides, int32_t max_lts, bool shortest_path, int32_t n_threads, bool drop_geometry, SEXP scenario, bool osm_link_ids, SEXP output, int32_t suboptimal_minutes, SEXP fare_structure, double max_fare, bool fail_fast_raptor) { return pending("rs_detailed_itineraries"); }
// itineraries, drop_geometry and osm_link_ids are three bools in a row, told apart by position
// alone. In rs_detailed_itineraries the scenario stands between the last two.
RResult rs_trip_options(SEXP ptr, DoubleView olat, DoubleView olon, DoubleView dlat, DoubleView dlon, const std::string& mode, const std::string& transit, const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window, const std::vector<std::string>& criteria, int32_t max_walk_time, int32_t max_bike_time, int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed, int32_t max_rides, int32_t max_lts, int32_t n_threads, SEXP scenario, SEXP fare_structure, double max_fare, int32_t max_options, bool itineraries, bool drop_geometry, bool osm_link_ids, SEXP output, int32_t walk_resolution) { return pending("rs_trip_options"); }

}  // namespace vk
