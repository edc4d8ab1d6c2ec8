// The registered wrappers: convert the arguments in order (the first that
// fails ends the call), call the body, and turn every failure into one R
// error (see guarded()).
#include "bodies.h"
#include "metadata.h"
#include "routines.h"

using namespace vk;

extern "C" {

// Turns the arguments of R calls into C++ values and hands them to the routine bodies, with one
// wrapper per routine. Control runs from R through the wrapper, guarded, the lambda, the arg_
// converters, the body and finish, then back out through guarded, which stands between C++
// exceptions and the C frames of R. Network handles, scenarios, output settings and fare
// structures cross as raw SEXPs, so the bodies read those themselves. The pairs at the end serve
// metadata tables, as an R list or as wrapper text. No state is kept here between calls, and the
// parameter order is the contract with the R side.
SEXP wrap__rs_check_output_ids(SEXP ids) {
  // The name given to guarded is a plain string that the compiler does not tie to the body called
  // below, so a copied wrapper needs it changed by hand. Capturing by reference works because the
  // lambda runs before the wrapper returns, while the parameters still exist.
  return guarded("rs_check_output_ids", [&]() -> SEXP {
    // Converted values are locals of the lambda, so an exception from a later step destroys them
    // on its way out to guarded. An R error raised directly from here would jump over their
    // destructors.
    auto ids_ = arg_strings(ids);
    // finish unwraps the body's result: a value comes out as the SEXP to return, and an error
    // leaves the lambda as a failure for guarded to report.
    return finish(rs_check_output_ids(ids_));
  });
}

SEXP wrap__rs_build_network(SEXP data_path, SEXP n_threads, SEXP elevation) {
  return guarded("rs_build_network", [&]() -> SEXP {
    auto data_path_ = arg_string(data_path);
    auto n_threads_ = arg_int(n_threads);
    // elevation is read as text, not as a logical flag. It is converted last, so an unusable
    // data_path or n_threads is reported before it.
    auto elevation_ = arg_string(elevation);
    return finish(rs_build_network(data_path_, n_threads_, elevation_));
  });
}

// ptr has no arg_ converter. The body receives the very SEXP that R passed, so a wrong handle can
// only be noticed there and not in the wrapper.
SEXP wrap__rs_network_build_warnings(SEXP ptr) {
  return guarded("rs_network_build_warnings", [&]() -> SEXP {
    return finish(rs_network_build_warnings(ptr));
  });
}

SEXP wrap__rs_network_info(SEXP ptr) {
  return guarded("rs_network_info", [&]() -> SEXP {
    return finish(rs_network_info(ptr));
  });
}

SEXP wrap__rs_transit_availability(SEXP ptr, SEXP date) {
  return guarded("rs_transit_availability", [&]() -> SEXP {
    // A date crosses as one int, not as text, in each wrapper that has a date parameter. It is
    // converted before the body sees ptr, so a bad date is reported ahead of a bad handle.
    auto date_ = arg_int(date);
    return finish(rs_transit_availability(ptr, date_));
  });
}

// Points arrive as separate latitude and longitude vectors, and their lengths are not compared
// here. With 3 values in olat and 2 in olon both convert, and the mismatch reaches the body.
SEXP wrap__rs_street_ttm(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode, SEXP walk_speed, SEXP bike_speed, SEXP max_lts, SEXP max_trip_duration, SEXP n_threads, SEXP scenario, SEXP output) {
  return guarded("rs_street_ttm", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    // The order of these lines decides which error the user sees. If mode and n_threads are both
    // unusable, mode fails first and n_threads is never converted.
    auto mode_ = arg_string(mode);
    // Speeds go through arg_number and can carry a fraction such as 3.6, while max_lts, the trip
    // duration and the thread count go through arg_int.
    auto walk_speed_ = arg_number(walk_speed);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_lts_ = arg_int(max_lts);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto n_threads_ = arg_int(n_threads);
    // scenario and output are passed on as they came, so a complaint about either appears only
    // after all ten conversions above have succeeded.
    return finish(rs_street_ttm(ptr, olat_, olon_, dlat_, dlon_, mode_, walk_speed_, bike_speed_, max_lts_, max_trip_duration_, n_threads_, scenario, output));
  });
}

// Of the 28 parameters 24 are converted, and ptr, scenario, output and fare_structure go through
// raw. R checks a call against the argument count given at registration, so that count has to
// change together with this signature.
SEXP wrap__rs_transit_ttm(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP transit_modes, SEXP access_mode, SEXP egress_mode, SEXP bike_speed, SEXP max_lts, SEXP max_bike_time, SEXP max_car_time, SEXP date, SEXP departure_time, SEXP time_window, SEXP percentiles, SEXP max_walk_time, SEXP max_trip_duration, SEXP walk_speed, SEXP max_rides, SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads, SEXP scenario, SEXP output, SEXP fare_structure, SEXP max_fare) {
  return guarded("rs_transit_ttm", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    auto transit_modes_ = arg_string(transit_modes);
    auto access_mode_ = arg_string(access_mode);
    auto egress_mode_ = arg_string(egress_mode);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_lts_ = arg_int(max_lts);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    // percentiles is read as a vector, so one call can ask for several, while time_window just
    // before it is a single value.
    auto percentiles_ = arg_integers(percentiles);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto max_rides_ = arg_int(max_rides);
    auto draws_per_minute_ = arg_int(draws_per_minute);
    // has_seed and seed cross as a pair, and seed is converted whatever has_seed says. With
    // has_seed FALSE the R side must still pass something arg_int accepts, or the call ends at the
    // next line.
    auto has_seed_ = arg_bool(has_seed);
    auto seed_ = arg_int(seed);
    auto n_threads_ = arg_int(n_threads);
    // max_fare is converted although its neighbour fare_structure is not, so an unusable max_fare
    // is reported before the structure has been looked at.
    auto max_fare_ = arg_number(max_fare);
    // The call is positional. max_lts_, max_bike_time_, max_car_time_, date_, departure_time_ and
    // time_window_ follow one another and all come from arg_int, so two swapped names would still
    // compile and merely give wrong results.
    return finish(rs_transit_ttm(ptr, olat_, olon_, dlat_, dlon_, transit_modes_, access_mode_, egress_mode_, bike_speed_, max_lts_, max_bike_time_, max_car_time_, date_, departure_time_, time_window_, percentiles_, max_walk_time_, max_trip_duration_, walk_speed_, max_rides_, draws_per_minute_, has_seed_, seed_, n_threads_, scenario, output, fare_structure, max_fare_));
  });
}

// The longest signature here, with 32 parameters, 28 of them converted. It has mode where
// rs_transit_ttm has access_mode, and it keeps bike_speed and max_lts after walk_speed rather than
// after egress_mode, so the argument list of one cannot be pasted into the other.
SEXP wrap__rs_accessibility(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP opportunities, SEXP mode, SEXP transit_modes, SEXP egress_mode, SEXP decay_function, SEXP decay_value, SEXP cutoffs, SEXP percentiles, SEXP date, SEXP departure_time, SEXP time_window, SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed, SEXP max_lts, SEXP max_rides, SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads, SEXP scenario, SEXP output, SEXP fare_structure, SEXP max_fare) {
  return guarded("rs_accessibility", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    // opportunities is read as a list, unlike the coordinates, which are numeric vectors. Nothing
    // here compares its contents with the number of destinations.
    auto opportunities_ = arg_list(opportunities);
    auto mode_ = arg_string(mode);
    auto transit_modes_ = arg_string(transit_modes);
    auto egress_mode_ = arg_string(egress_mode);
    auto decay_function_ = arg_string(decay_function);
    // The number is converted for every decay_function, so the R side has to supply one even where
    // the chosen function has no use for it.
    auto decay_value_ = arg_number(decay_value);
    // These cutoffs are an integer vector. The isochrone wrappers have a parameter of the same
    // name but read it with arg_doubles, so the two cannot share one converter line.
    auto cutoffs_ = arg_integers(cutoffs);
    auto percentiles_ = arg_integers(percentiles);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_lts_ = arg_int(max_lts);
    auto max_rides_ = arg_int(max_rides);
    auto draws_per_minute_ = arg_int(draws_per_minute);
    auto has_seed_ = arg_bool(has_seed);
    auto seed_ = arg_int(seed);
    auto n_threads_ = arg_int(n_threads);
    auto max_fare_ = arg_number(max_fare);
    return finish(rs_accessibility(ptr, olat_, olon_, dlat_, dlon_, opportunities_, mode_, transit_modes_, egress_mode_, decay_function_, decay_value_, cutoffs_, percentiles_, date_, departure_time_, time_window_, max_walk_time_, max_bike_time_, max_car_time_, max_trip_duration_, walk_speed_, bike_speed_, max_lts_, max_rides_, draws_per_minute_, has_seed_, seed_, n_threads_, scenario, output, fare_structure, max_fare_));
  });
}

// Matches rs_transit_ttm up to max_car_time and then shifts: arrival is parameter 13, which moves
// date from 13 to 14. As there is no percentiles parameter, max_walk_time is number 17 in both
// again.
SEXP wrap__rs_expanded(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP transit_modes, SEXP access_mode, SEXP egress_mode, SEXP bike_speed, SEXP max_lts, SEXP max_bike_time, SEXP max_car_time, SEXP arrival, SEXP date, SEXP departure_time, SEXP time_window, SEXP max_walk_time, SEXP max_trip_duration, SEXP walk_speed, SEXP max_rides, SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads, SEXP scenario, SEXP output) {
  return guarded("rs_expanded", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    auto transit_modes_ = arg_string(transit_modes);
    auto access_mode_ = arg_string(access_mode);
    auto egress_mode_ = arg_string(egress_mode);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_lts_ = arg_int(max_lts);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto arrival_ = arg_bool(arrival);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto max_rides_ = arg_int(max_rides);
    auto draws_per_minute_ = arg_int(draws_per_minute);
    auto has_seed_ = arg_bool(has_seed);
    auto seed_ = arg_int(seed);
    auto n_threads_ = arg_int(n_threads);
    return finish(rs_expanded(ptr, olat_, olon_, dlat_, dlon_, transit_modes_, access_mode_, egress_mode_, bike_speed_, max_lts_, max_bike_time_, max_car_time_, arrival_, date_, departure_time_, time_window_, max_walk_time_, max_trip_duration_, walk_speed_, max_rides_, draws_per_minute_, has_seed_, seed_, n_threads_, scenario, output));
  });
}

// Only origins are passed, with no dlat or dlon. Scenario, output and fare parameters are absent
// too, which leaves ptr as the one raw value.
SEXP wrap__rs_isochrone_polygons(SEXP ptr, SEXP olat, SEXP olon, SEXP mode, SEXP transit_modes, SEXP egress_mode, SEXP cutoffs, SEXP zoom, SEXP percentiles, SEXP date, SEXP departure_time, SEXP time_window, SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed, SEXP max_lts, SEXP max_rides, SEXP draws_per_minute, SEXP has_seed, SEXP seed, SEXP n_threads) {
  return guarded("rs_isochrone_polygons", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto mode_ = arg_string(mode);
    auto transit_modes_ = arg_string(transit_modes);
    auto egress_mode_ = arg_string(egress_mode);
    // Read as doubles, so a cutoff of 7.5 keeps its fraction on the way to the body.
    auto cutoffs_ = arg_doubles(cutoffs);
    auto zoom_ = arg_int(zoom);
    auto percentiles_ = arg_integers(percentiles);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_lts_ = arg_int(max_lts);
    auto max_rides_ = arg_int(max_rides);
    auto draws_per_minute_ = arg_int(draws_per_minute);
    auto has_seed_ = arg_bool(has_seed);
    auto seed_ = arg_int(seed);
    auto n_threads_ = arg_int(n_threads);
    // mode_, transit_modes_ and egress_mode_ all come from arg_string, so the compiler cannot
    // notice if their order here stops matching the body.
    return finish(rs_isochrone_polygons(ptr, olat_, olon_, mode_, transit_modes_, egress_mode_, cutoffs_, zoom_, percentiles_, date_, departure_time_, time_window_, max_walk_time_, max_bike_time_, max_car_time_, max_trip_duration_, walk_speed_, bike_speed_, max_lts_, max_rides_, draws_per_minute_, has_seed_, seed_, n_threads_));
  });
}

SEXP wrap__rs_street_edges(SEXP ptr) {
  return guarded("rs_street_edges", [&]() -> SEXP {
    return finish(rs_street_edges(ptr));
  });
}

// Both arguments are raw, so there is nothing to convert and a failure can only come from the body
// or from finish.
SEXP wrap__rs_scenario_street_edges(SEXP ptr, SEXP scenario) {
  return guarded("rs_scenario_street_edges", [&]() -> SEXP {
    return finish(rs_scenario_street_edges(ptr, scenario));
  });
}

// There is no ptr: the routine works from two counts and two vectors alone. Whether the length of
// minutes fits n_origins and n_edges is not tested in the wrapper.
SEXP wrap__rs_isochrone_lines(SEXP n_origins, SEXP n_edges, SEXP minutes, SEXP cutoffs) {
  return guarded("rs_isochrone_lines", [&]() -> SEXP {
    auto n_origins_ = arg_int(n_origins);
    auto n_edges_ = arg_int(n_edges);
    auto minutes_ = arg_integers(minutes);
    auto cutoffs_ = arg_doubles(cutoffs);
    return finish(rs_isochrone_lines(n_origins_, n_edges_, minutes_, cutoffs_));
  });
}

// lat and lon are vectors, while radius and mode are single values that hold for every point of
// the call.
SEXP wrap__rs_find_snap(SEXP ptr, SEXP lat, SEXP lon, SEXP radius, SEXP mode) {
  return guarded("rs_find_snap", [&]() -> SEXP {
    auto lat_ = arg_doubles(lat);
    auto lon_ = arg_doubles(lon);
    auto radius_ = arg_number(radius);
    auto mode_ = arg_string(mode);
    return finish(rs_find_snap(ptr, lat_, lon_, radius_, mode_));
  });
}

// With ptr alone the lambda is just the call. A new parameter would need its converter line above
// the finish line, so that a bad value stops the call before the body starts.
SEXP wrap__rs_street_bbox(SEXP ptr) {
  return guarded("rs_street_bbox", [&]() -> SEXP {
    return finish(rs_street_bbox(ptr));
  });
}

SEXP wrap__rs_street_vertices(SEXP ptr) {
  return guarded("rs_street_vertices", [&]() -> SEXP {
    return finish(rs_street_vertices(ptr));
  });
}

SEXP wrap__rs_transit_stops(SEXP ptr) {
  return guarded("rs_transit_stops", [&]() -> SEXP {
    return finish(rs_transit_stops(ptr));
  });
}

SEXP wrap__rs_transit_routes(SEXP ptr) {
  return guarded("rs_transit_routes", [&]() -> SEXP {
    return finish(rs_transit_routes(ptr));
  });
}

SEXP wrap__rs_transit_service_dates(SEXP ptr) {
  return guarded("rs_transit_service_dates", [&]() -> SEXP {
    return finish(rs_transit_service_dates(ptr));
  });
}

SEXP wrap__rs_feed_paths(SEXP ptr) {
  return guarded("rs_feed_paths", [&]() -> SEXP {
    return finish(rs_feed_paths(ptr));
  });
}

// Takes a directory and no network handle, so it can be called before a network exists.
SEXP wrap__rs_gtfs_files(SEXP dir) {
  return guarded("rs_gtfs_files", [&]() -> SEXP {
    auto dir_ = arg_string(dir);
    return finish(rs_gtfs_files(dir_));
  });
}

// Takes a string vector, so one call covers several paths, again without a network handle.
SEXP wrap__rs_gtfs_errors(SEXP paths) {
  return guarded("rs_gtfs_errors", [&]() -> SEXP {
    auto paths_ = arg_strings(paths);
    return finish(rs_gtfs_errors(paths_));
  });
}

SEXP wrap__rs_check_fare_structure(SEXP ptr, SEXP fare_structure) {
  return guarded("rs_check_fare_structure", [&]() -> SEXP {
    // Both parameters are plain SEXPs, so exchanging them would compile. The handle comes first.
    return finish(rs_check_fare_structure(ptr, fare_structure));
  });
}

SEXP wrap__rs_setup_fare_structure(SEXP ptr, SEXP base_fare, SEXP by) {
  return guarded("rs_setup_fare_structure", [&]() -> SEXP {
    auto base_fare_ = arg_number(base_fare);
    auto by_ = arg_string(by);
    return finish(rs_setup_fare_structure(ptr, base_fare_, by_));
  });
}

SEXP wrap__rs_read_fare_structure(SEXP bytes, SEXP encoding) {
  return guarded("rs_read_fare_structure", [&]() -> SEXP {
    // The content arrives as raw bytes together with the name of its encoding, so this wrapper
    // never treats it as text.
    auto bytes_ = arg_raw(bytes);
    auto encoding_ = arg_string(encoding);
    return finish(rs_read_fare_structure(bytes_, encoding_));
  });
}

SEXP wrap__rs_fwrite(SEXP df) {
  return guarded("rs_fwrite", [&]() -> SEXP {
    // An R data frame is a list with one element per column, which is why a list converter fits
    // here.
    auto df_ = arg_list(df);
    return finish(rs_fwrite(df_));
  });
}

// The two vectors convert independently of each other, so 3 names with 2 texts get as far as the
// body.
SEXP wrap__rs_zip_texts(SEXP names, SEXP texts) {
  return guarded("rs_zip_texts", [&]() -> SEXP {
    auto names_ = arg_strings(names);
    auto texts_ = arg_strings(texts);
    return finish(rs_zip_texts(names_, texts_));
  });
}

// Carries a seed pair like the transit matrix, but no draws_per_minute, scenario or output.
SEXP wrap__rs_pareto_frontier(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode, SEXP transit_modes, SEXP egress_mode, SEXP date, SEXP departure_time, SEXP time_window, SEXP percentiles, SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed, SEXP max_lts, SEXP max_rides, SEXP has_seed, SEXP seed, SEXP n_threads, SEXP fare_structure, SEXP fare_cutoffs) {
  return guarded("rs_pareto_frontier", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    auto mode_ = arg_string(mode);
    auto transit_modes_ = arg_string(transit_modes);
    auto egress_mode_ = arg_string(egress_mode);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    auto percentiles_ = arg_integers(percentiles);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto bike_speed_ = arg_number(bike_speed);
    // max_lts comes before max_rides here, whereas the two itinerary wrappers below have max_rides
    // first. Both are ints, so a call line copied between them would exchange the two values
    // without an error.
    auto max_lts_ = arg_int(max_lts);
    auto max_rides_ = arg_int(max_rides);
    auto has_seed_ = arg_bool(has_seed);
    auto seed_ = arg_int(seed);
    auto n_threads_ = arg_int(n_threads);
    // A vector of fares rather than the single max_fare of the other fare-aware wrappers, so
    // several limits fit into one call.
    auto fare_cutoffs_ = arg_doubles(fare_cutoffs);
    return finish(rs_pareto_frontier(ptr, olat_, olon_, dlat_, dlon_, mode_, transit_modes_, egress_mode_, date_, departure_time_, time_window_, percentiles_, max_walk_time_, max_bike_time_, max_car_time_, max_trip_duration_, walk_speed_, bike_speed_, max_lts_, max_rides_, has_seed_, seed_, n_threads_, fare_structure, fare_cutoffs_));
  });
}

// Has no percentiles, draws or seed parameters, unlike the matrix wrappers for transit. Of its 29
// parameters 25 are converted.
SEXP wrap__rs_detailed_itineraries(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode, SEXP transit, SEXP egress_mode, SEXP date, SEXP departure_time, SEXP time_window, SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed, SEXP max_rides, SEXP max_lts, SEXP shortest_path, SEXP n_threads, SEXP drop_geometry, SEXP scenario, SEXP osm_link_ids, SEXP output, SEXP suboptimal_minutes, SEXP fare_structure, SEXP max_fare, SEXP fail_fast_raptor) {
  return guarded("rs_detailed_itineraries", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    auto mode_ = arg_string(mode);
    auto transit_ = arg_string(transit);
    auto egress_mode_ = arg_string(egress_mode);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_rides_ = arg_int(max_rides);
    auto max_lts_ = arg_int(max_lts);
    auto shortest_path_ = arg_bool(shortest_path);
    auto n_threads_ = arg_int(n_threads);
    auto drop_geometry_ = arg_bool(drop_geometry);
    auto osm_link_ids_ = arg_bool(osm_link_ids);
    auto suboptimal_minutes_ = arg_int(suboptimal_minutes);
    auto max_fare_ = arg_number(max_fare);
    auto fail_fast_raptor_ = arg_bool(fail_fast_raptor);
    // Flags, whole numbers and raw SEXPs are interleaved in this list. C++ converts between bool
    // and int without a cast, so a shift such as shortest_path_ trading places with n_threads_ can
    // compile; compare the order with the body's declaration after any change.
    return finish(rs_detailed_itineraries(ptr, olat_, olon_, dlat_, dlon_, mode_, transit_, egress_mode_, date_, departure_time_, time_window_, max_walk_time_, max_bike_time_, max_car_time_, max_trip_duration_, walk_speed_, bike_speed_, max_rides_, max_lts_, shortest_path_, n_threads_, drop_geometry_, scenario, osm_link_ids_, output, suboptimal_minutes_, fare_structure, max_fare_, fail_fast_raptor_));
  });
}

SEXP wrap__rs_trip_options(SEXP ptr, SEXP olat, SEXP olon, SEXP dlat, SEXP dlon, SEXP mode, SEXP transit, SEXP egress_mode, SEXP date, SEXP departure_time, SEXP time_window, SEXP criteria, SEXP max_walk_time, SEXP max_bike_time, SEXP max_car_time, SEXP max_trip_duration, SEXP walk_speed, SEXP bike_speed, SEXP max_rides, SEXP max_lts, SEXP n_threads, SEXP scenario, SEXP fare_structure, SEXP max_fare, SEXP max_options, SEXP itineraries, SEXP drop_geometry, SEXP osm_link_ids, SEXP output, SEXP walk_resolution) {
  return guarded("rs_trip_options", [&]() -> SEXP {
    auto olat_ = arg_doubles(olat);
    auto olon_ = arg_doubles(olon);
    auto dlat_ = arg_doubles(dlat);
    auto dlon_ = arg_doubles(dlon);
    auto mode_ = arg_string(mode);
    auto transit_ = arg_string(transit);
    auto egress_mode_ = arg_string(egress_mode);
    auto date_ = arg_int(date);
    auto departure_time_ = arg_int(departure_time);
    auto time_window_ = arg_int(time_window);
    // criteria is a string vector, so several can be named in one call, while the mode parameters
    // are single strings.
    auto criteria_ = arg_strings(criteria);
    auto max_walk_time_ = arg_int(max_walk_time);
    auto max_bike_time_ = arg_int(max_bike_time);
    auto max_car_time_ = arg_int(max_car_time);
    auto max_trip_duration_ = arg_int(max_trip_duration);
    auto walk_speed_ = arg_number(walk_speed);
    auto bike_speed_ = arg_number(bike_speed);
    auto max_rides_ = arg_int(max_rides);
    auto max_lts_ = arg_int(max_lts);
    auto n_threads_ = arg_int(n_threads);
    auto max_fare_ = arg_number(max_fare);
    auto max_options_ = arg_int(max_options);
    auto itineraries_ = arg_bool(itineraries);
    auto drop_geometry_ = arg_bool(drop_geometry);
    auto osm_link_ids_ = arg_bool(osm_link_ids);
    // walk_resolution is the last parameter, after the raw output. It is converted before the body
    // runs, so an unusable value is reported before output is read.
    auto walk_resolution_ = arg_int(walk_resolution);
    // scenario and fare_structure are neighbours of the same type here, while output stands six
    // places after fare_structure, unlike in rs_transit_ttm, where scenario, output and
    // fare_structure follow one another.
    return finish(rs_trip_options(ptr, olat_, olon_, dlat_, dlon_, mode_, transit_, egress_mode_, date_, departure_time_, time_window_, criteria_, max_walk_time_, max_bike_time_, max_car_time_, max_trip_duration_, walk_speed_, bike_speed_, max_rides_, max_lts_, n_threads_, scenario, fare_structure, max_fare_, max_options_, itineraries_, drop_geometry_, osm_link_ids_, output, walk_resolution_));
  });
}

SEXP wrap__get_velkora_metadata() {
  // finish is not needed, as metadata_to_list already gives the value to return; exceptions still
  // end in guarded. The inner get_velkora_metadata() is the C++ function, which the wrap__ prefix
  // keeps apart from this entry point.
  return guarded("get_velkora_metadata", [&] { return metadata_to_list(get_velkora_metadata()); });
}

// Renders wrapper text from the same table that wrap__get_velkora_metadata lists, so the list and
// the text describe the same routines.
SEXP wrap__make_velkora_wrappers(SEXP use_symbols, SEXP package_name) {
  return guarded("make_velkora_wrappers", [&] {
    bool sym = arg_bool(use_symbols);
    std::string pkg = arg_string(package_name);
    // The text goes back to R as one string. Nothing is written to disk here, so saving it is up
    // to the caller.
    return make_string(render_wrapper_text(get_velkora_metadata(), sym, pkg));
  });
}

// This pair repeats the one above for another table. The five groups differ in their metadata
// function and their guarded label, and both have to be changed in a copy.
SEXP wrap__get_inspect_metadata() {
  return guarded("get_inspect_metadata", [&] { return metadata_to_list(get_inspect_metadata()); });
}

SEXP wrap__make_inspect_wrappers(SEXP use_symbols, SEXP package_name) {
  return guarded("make_inspect_wrappers", [&] {
    bool sym = arg_bool(use_symbols);
    std::string pkg = arg_string(package_name);
    // A copy that kept get_velkora_metadata() on this line would compile and return the text of
    // the wrong group.
    return make_string(render_wrapper_text(get_inspect_metadata(), sym, pkg));
  });
}

SEXP wrap__get_fares_metadata() {
  return guarded("get_fares_metadata", [&] { return metadata_to_list(get_fares_metadata()); });
}

// Both conversions come before rendering, so an unusable package_name ends the call with no text
// produced.
SEXP wrap__make_fares_wrappers(SEXP use_symbols, SEXP package_name) {
  return guarded("make_fares_wrappers", [&] {
    bool sym = arg_bool(use_symbols);
    std::string pkg = arg_string(package_name);
    return make_string(render_wrapper_text(get_fares_metadata(), sym, pkg));
  });
}

SEXP wrap__get_itinerary_metadata() {
  return guarded("get_itinerary_metadata", [&] { return metadata_to_list(get_itinerary_metadata()); });
}

// use_symbols comes first and package_name second, as in the other make_ wrappers, so R code can
// call them all in the same way.
SEXP wrap__make_itinerary_wrappers(SEXP use_symbols, SEXP package_name) {
  return guarded("make_itinerary_wrappers", [&] {
    bool sym = arg_bool(use_symbols);
    std::string pkg = arg_string(package_name);
    return make_string(render_wrapper_text(get_itinerary_metadata(), sym, pkg));
  });
}

// Another group would need a pair like this one, a metadata function of its own, and registrations
// with 0 and 2 arguments.
SEXP wrap__get_options_metadata() {
  return guarded("get_options_metadata", [&] { return metadata_to_list(get_options_metadata()); });
}

SEXP wrap__make_options_wrappers(SEXP use_symbols, SEXP package_name) {
  return guarded("make_options_wrappers", [&] {
    bool sym = arg_bool(use_symbols);
    std::string pkg = arg_string(package_name);
    return make_string(render_wrapper_text(get_options_metadata(), sym, pkg));
  });
}

}  // extern "C"
