// rs_trip_options: the ranked trip options of origin-destination pairs
// (origin i with destination i) as three tables (options, departures, legs),
// or one CSV file per pair.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert_fares.h"
#include "convert_itinerary.h"
#include "convert_scenario.h"
#include "frame_handle.h"
#include "frame_jobs.h"
#include "routines_bodies.h"
#include "base/core_error.hpp"
#include "base/text.hpp"
#include "itinerary/wkt.hpp"
#include "network/network.hpp"
#include "numerics/number_text.hpp"
#include "options/driver.hpp"
#include "options/files.hpp"
#include "options/request.hpp"

namespace vk {

namespace {

using velkora::CoreError;
using velkora::GeoPoint;
using velkora::Result;
using velkora::TripOption;
using velkora::TripOptionsRequest;
using PairOptions = std::vector<std::vector<TripOption>>;

// The request of the arguments, filled in the order the refusals come.
Result<TripOptionsRequest, RoutineError> trip_options_request(const TransitSearchArgs& a) {
  // The defaults cover what is not assigned below, among it the cancel_flag that rs_trip_options
  // later hands to run_interruptible. Each VK_TRY returns at once, so of several bad arguments the
  // first in this order is the one reported.
  TripOptionsRequest r = velkora::default_trip_options_request();
  VK_TRY(r.scenario, scenario_from_list(a.scenario));
  VK_TRY(r.mode, parse_street_mode(a.mode));
  VK_TRY(r.transit_modes, parse_transit_modes(a.transit));
  // Without public transport the egress mode is not read at all.
  if (!r.transit_modes.empty()) {
    VK_TRY(r.egress_mode, parse_street_mode(a.egress_mode));
  }
  // Negative values, which include R's integer NA, become 0 here and for the ride, option and
  // thread counts below. A plain cast would turn a date of -1 into 4294967295.
  r.date = a.date < 0 ? 0u : static_cast<uint32_t>(a.date);
  r.departure_time = a.departure_time;
  r.time_window = a.time_window;
  r.criteria.reserve(a.criteria.size());
  // Criteria are appended in the order given, and a repeated one is kept twice. One unknown name
  // refuses the whole request instead of being skipped.
  for (const std::string& c : a.criteria) {
    const std::optional<velkora::Criterion> k = velkora::parse_criterion(c);
    if (!k) return velkora::err(error_from_string("unknown criterion '" + c + "'"));
    r.criteria.push_back(*k);
  }
  r.max_walk_time = a.max_walk_time;
  r.max_bike_time = a.max_bike_time;
  r.max_car_time = a.max_car_time;
  r.max_trip_duration = a.max_trip_duration;
  r.walk_speed = a.walk_speed;
  r.bike_speed = a.bike_speed;
  r.max_lts = static_cast<uint32_t>(a.max_lts);  // a negative level shows as its unsigned value
  r.max_rides = a.max_rides < 0 ? 0u : static_cast<size_t>(a.max_rides);
  // Whether this pointer is null also shapes the result: rs_trip_options passes the test on as
  // has_fares, which decides about the fare columns.
  VK_TRY(r.fare_structure, fare_structure_from_list(a.fare_structure));
  r.max_fare = a.max_fare;
  r.walk_resolution = a.walk_resolution;
  r.itineraries = a.itineraries;
  r.osm_link_ids = a.osm_link_ids;
  r.max_options = a.max_options < 0 ? 0u : static_cast<size_t>(a.max_options);
  r.n_threads = a.n_threads < 0 ? 0u : static_cast<size_t>(a.n_threads);
  return r;
}

// Takes and returns core types alone; the R tables are made later, in the outcome_result callback.
// An error travels inside r, so done.finish() is reached on success and on failure alike.
Result<PairOptions, CoreError> trip_options_job(JobCompletion& done, const velkora::Network& net,
                                                std::span<const GeoPoint> origins,
                                                std::span<const GeoPoint> destinations,
                                                const TripOptionsRequest& request) {
  auto r = velkora::trip_options(net, origins, destinations, request);
  done.finish();
  return r;
}

// seconds + total with 32-bit wrapping, as the core adds its times.
int32_t add_seconds(int32_t seconds, int32_t total) noexcept {
  // The sum is taken unsigned because signed overflow is undefined in C++. 28800 + 1500 gives
  // 30300, that is 08:00 plus 25 minutes, and 2147483647 + 1 wraps to -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(seconds) + static_cast<uint32_t>(total));
}

// list(options, departures, legs): the options of every pair (pair j is
// numbered j + 1, also when an earlier pair has none), each option's
// departures, and with itineraries one legs row per segment; the fare
// columns with a fare structure (an absent fare shows 0), the id columns
// with osm_link_ids, the geometry unless drop_geometry.
SEXP trip_options_result(const PairOptions& pairs, bool has_fares, bool itineraries,
                         bool osm_link_ids, bool drop_geometry) {
  // This first pass only counts, so that the vectors below can be reserved at their final size.
  // Its rules for what makes a row must follow those of the filling loop: the same minimum of
  // three lengths for departures, and no legs for an option without an itinerary.
  size_t n_options = 0, n_departures = 0, n_legs = 0;
  for (const auto& options : pairs)
    for (const TripOption& o : options) {
      ++n_options;
      n_departures += std::min({o.departures.size(), o.departure_total_seconds.size(),
                                o.departure_total_times.size()});
      if (o.itinerary) n_legs += o.itinerary->segments.size();
    }

  // options
  std::vector<int> pair, option, transfers, count;
  std::vector<double> total_time, fare, walk_time;
  std::vector<std::string> departure_time, arrival_time, first_departure, last_departure,
      description;
  for (auto* v : {&pair, &option, &transfers, &count}) v->reserve(n_options);
  for (auto* v : {&total_time, &walk_time}) v->reserve(n_options);
  // Without fares this vector stays empty, and doubles_or_null gets the same flag, so the two
  // conditions have to change together.
  if (has_fares) fare.reserve(n_options);
  for (auto* v : {&departure_time, &arrival_time, &first_departure, &last_departure, &description})
    v->reserve(n_options);
  // departures
  std::vector<int> d_pair, d_option;
  // The departures rows carry the pair and option numbers, which link them to their row in the
  // options table; the legs do the same.
  std::vector<std::string> d_departure, d_arrival;
  std::vector<double> d_total;
  for (auto* v : {&d_pair, &d_option}) v->reserve(n_departures);
  for (auto* v : {&d_departure, &d_arrival}) v->reserve(n_departures);
  d_total.reserve(n_departures);
  // legs
  std::vector<int> l_pair, l_option, l_segment, l_distance;
  std::vector<double> l_fare, l_duration, l_wait;
  std::vector<std::string> l_mode, l_route, l_geometry;
  // Filled only with osm_link_ids, the flag that itinerary_columns_to_robjs receives as well.
  ItineraryIdColumns ids;
  if (itineraries) {
    for (auto* v : {&l_pair, &l_option, &l_segment, &l_distance}) v->reserve(n_legs);
    for (auto* v : {&l_duration, &l_wait}) v->reserve(n_legs);
    for (auto* v : {&l_mode, &l_route}) v->reserve(n_legs);
    if (has_fares) l_fare.reserve(n_legs);
    if (osm_link_ids)
      for (auto* v : {&ids.osm_id_list, &ids.edge_id_list, &ids.board_stop_id, &ids.alight_stop_id})
        v->reserve(n_legs);
    if (!drop_geometry) l_geometry.reserve(n_legs);
  }

  // Three pairs with 2, 0 and 1 options give the pair column 1, 1, 3: the number is the position
  // in the input, not a count of the pairs that have results.
  for (size_t j = 0; j < pairs.size(); ++j) {
    const int p = static_cast<int>(j + 1);
    for (const TripOption& o : pairs[j]) {
      // front() and back() below are undefined on an empty vector, so an option without departures
      // is treated as a broken promise of the core and not as an empty row.
      if (o.departures.empty())
        velkora::internal_error("trip option " + std::to_string(o.option) + " of pair " +
                                std::to_string(p) + " has no departure");
      pair.push_back(p);
      option.push_back(o.option);
      total_time.push_back(o.total_time);
      if (has_fares) fare.push_back(o.fare.value_or(0.0));
      transfers.push_back(o.transfers);
      walk_time.push_back(o.walk_time);
      departure_time.push_back(velkora::clock_text(o.departure_time));
      arrival_time.push_back(velkora::clock_text(o.arrival_time));
      // Counts all departures of the option, while its rows in the departures table number n
      // below. The two agree when the three departure vectors have the same length.
      count.push_back(static_cast<int32_t>(o.departures.size()));
      // First and last are taken by position, with no search for the smallest or largest time, so
      // they rely on the order in which the core lists the departures.
      first_departure.push_back(velkora::clock_text(o.departures.front()));
      last_departure.push_back(velkora::clock_text(o.departures.back()));
      description.push_back(o.description);

      // The three vectors are read with one index, and the shortest sets the limit: lengths 3, 3
      // and 2 give 2 rows.
      const size_t n = std::min({o.departures.size(), o.departure_total_seconds.size(),
                                 o.departure_total_times.size()});
      for (size_t k = 0; k < n; ++k) {
        d_pair.push_back(p);
        d_option.push_back(o.option);
        d_departure.push_back(velkora::clock_text(o.departures[k]));
        // The arrival is derived from the departure and its total in seconds. The total_time
        // column comes from departure_total_times instead, so it is not recomputed from the two
        // clock texts.
        d_arrival.push_back(
            velkora::clock_text(add_seconds(o.departures[k], o.departure_total_seconds[k])));
        d_total.push_back(o.departure_total_times[k]);
      }

      // Skips the legs alone; the rows of this option in the other two tables are already written.
      // The segment number starts again at 1 for every option.
      if (!itineraries || !o.itinerary) continue;
      int number = 0;
      for (const velkora::Segment& s : o.itinerary->segments) {
        l_pair.push_back(p);
        l_option.push_back(o.option);
        l_segment.push_back(++number);
        l_mode.push_back(s.mode);
        if (has_fares) l_fare.push_back(s.cumulative_fare.value_or(0.0));
        l_duration.push_back(s.segment_duration);
        l_wait.push_back(s.wait);
        l_distance.push_back(s.distance);
        l_route.push_back(s.route);
        // The four id vectors grow together, one entry per leg, which keeps them in line with the
        // other legs columns.
        if (osm_link_ids) {
          ids.osm_id_list.push_back(velkora::format_osm_id_list(s));
          ids.edge_id_list.push_back(velkora::format_edge_id_list(s));
          ids.board_stop_id.push_back(s.board_stop_id);
          ids.alight_stop_id.push_back(s.alight_stop_id);
        }
        // The text of the line is built only when it is wanted. Otherwise l_geometry stays empty
        // and the geometry entry is given as NULL below.
        if (!drop_geometry) l_geometry.push_back(velkora::write_wkt_linestring(s));
      }
    }
  }

  ListBuilder options;
  options.add("pair", make_ints(pair));
  options.add("option", make_ints(option));
  options.add("total_time", make_doubles(total_time));
  options.add("fare", doubles_or_null(has_fares, fare));
  options.add("transfers", make_ints(transfers));
  options.add("walk_time", make_doubles(walk_time));
  options.add("departure_time", make_strings(departure_time));
  options.add("arrival_time", make_strings(arrival_time));
  options.add("n_departures", make_ints(count));
  options.add("first_departure", make_strings(first_departure));
  options.add("last_departure", make_strings(last_departure));
  options.add("description", make_strings(description));
  // R may collect an unprotected object at any allocation, so each finished table is held in a
  // Protected while the next ones are built.
  Protected options_list(options.build());

  ListBuilder departures;
  departures.add("pair", make_ints(d_pair));
  departures.add("option", make_ints(d_option));
  departures.add("departure_time", make_strings(d_departure));
  departures.add("arrival_time", make_strings(d_arrival));
  departures.add("total_time", make_doubles(d_total));
  Protected departures_list(departures.build());

  // Without itineraries the legs entry stays NULL. With itineraries but no segment it is a table
  // of zero rows, so R code can tell the two cases apart.
  Protected legs_list(R_NilValue);
  if (itineraries) {
    // The positions in this array are fixed: OSM ids, edge ids, boarding stop, alighting stop. The
    // indices 0 to 3 below depend on that order. The array also keeps the columns protected until
    // the legs list is built.
    std::array<Protected, 4> id_columns = itinerary_columns_to_robjs(ids, osm_link_ids);
    ListBuilder legs;
    legs.add("pair", make_ints(l_pair));
    legs.add("option", make_ints(l_option));
    legs.add("segment", make_ints(l_segment));
    legs.add("mode", make_strings(l_mode));
    legs.add("cumulative_fare", doubles_or_null(has_fares, l_fare));
    legs.add("segment_duration", make_doubles(l_duration));
    legs.add("wait", make_doubles(l_wait));
    legs.add("distance", make_ints(l_distance));
    legs.add("route", make_strings(l_route));
    legs.add("osm_id_list", id_columns[0].get());
    legs.add("edge_id_list", id_columns[1].get());
    legs.add("board_stop_id", id_columns[2].get());
    legs.add("alight_stop_id", id_columns[3].get());
    legs.add("geometry", drop_geometry ? R_NilValue : make_strings(l_geometry));
    legs_list = Protected(legs.build());
  }

  // The three lists are still held by their Protected objects here, as creating the outer list
  // allocates too.
  ListBuilder result;
  result.add("options", options_list.get());
  result.add("departures", departures_list.get());
  result.add("legs", legs_list.get());
  return result.build();
}

}  // namespace

// Checks the handle, the request and the output settings in turn, and only then starts the job.
// The result is the list of three tables, or NULL when the options went to files.
RResult rs_trip_options(const TransitSearchArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  const std::vector<GeoPoint> origins = points_from_coords(args.olat, args.olon);
  const std::vector<GeoPoint> destinations = points_from_coords(args.dlat, args.dlon);
  VK_TRY(const TripOptionsRequest request, trip_options_request(args));
  // The output settings are checked before the run, so that a bad setting
  // never costs the computation.
  VK_TRY(const std::optional<PairFiles> files,
         optional_pair_files(args.output, origins.size(), destinations.size()));

  // The job captures the points and the request by reference, so these locals must outlive it. The
  // cancel_flag is that of the same request the search gets.
  auto o = run_interruptible<PairOptions>(request.cancel_flag, [&](JobCompletion& done) {
    return trip_options_job(done, *net, origins, destinations, request);
  });
  // The callback gets the finished options and chooses the output: without files the tables are
  // built in memory, otherwise nothing but the files is produced.
  return outcome_result(o, [&](const PairOptions& pairs) -> RResult {
    if (!files)
      return trip_options_result(pairs, request.fare_structure != nullptr, request.itineraries,
                                 request.osm_link_ids, args.drop_geometry);
    // Origin j belongs to destination j, so the shorter side limits the points: 3 origins with 2
    // destinations give 2. The write is handed the same drop_geometry and osm_link_ids settings as
    // the tables.
    const size_t n = std::min(origins.size(), destinations.size());
    std::vector<velkora::PairPoints> points(n);
    for (size_t j = 0; j < n; ++j)
      points[j] = {origins[j].lat, origins[j].lon, destinations[j].lat, destinations[j].lon};
    auto w = velkora::write_trip_options(files->dir, files->from_ids, files->to_ids, points, pairs,
                                         args.drop_geometry, request.osm_link_ids);
    // A failed write is reported with the directory, and the computed options are not returned in
    // its place.
    if (!w.ok()) return velkora::err(cannot_write_error(files->dir, w.error()));
    return R_NilValue;
  });
}

}  // namespace vk
