/*
 * Checks a request by copying its values into SearchOptions, validating those, then testing what
 * the search options do not cover. It returns at the first failure, so the order of the tests
 * decides which text is reported.
 */
#include "itinerary/request.hpp"

#include <iterator>

#include "raptor/options.hpp"

namespace velkora {

namespace {

// A date that passes the date check, for street-only requests.
constexpr uint32_t kStreetOnlyDate = 20190513;

}  // namespace

std::optional<std::string> check_itinerary_options(const ItineraryRequest& r) {
  SearchOptions o = default_search_options();
  if (r.transit_modes.empty()) {
    o.transit_modes.assign(std::begin(kSelectableModes), std::end(kSelectableModes));
    o.date = kStreetOnlyDate;
  } else {
    o.transit_modes = r.transit_modes;
    o.date = r.date;
  }
  o.departure_time = r.departure_time;
  o.time_window = r.time_window;
  o.max_walk_time = r.max_walk_time;
  o.max_bike_time = r.max_bike_time;
  o.max_car_time = r.max_car_time;
  o.max_trip_duration = r.max_trip_duration;
  o.max_lts = r.max_lts;
  o.walk_speed = r.walk_speed;
  o.bike_speed = r.bike_speed;
  o.max_rides = r.max_rides;
  // The request has no field for this, so a fixed value replaces whatever the defaults hold.
  o.draws_per_minute = 1;
  if (auto e = validate_search_options(o)) return e;
  // The options carry the default scenario: the request's own is checked here.
  if (auto e = validate_scenario(r.scenario)) return e;
  if (r.suboptimal_minutes < 0)
    return "suboptimal_minutes must be 0 or more, got " + std::to_string(r.suboptimal_minutes);
  // Tested before shortest_path, so a slack of 5 with both set reports the fare text.
  if (r.fare_structure && r.suboptimal_minutes != 0)
    return std::string("suboptimal_minutes must be 0 when calculating fares with detailed_itineraries()");
  if (r.suboptimal_minutes != 0 && r.shortest_path)
    return std::string("suboptimal_minutes must be 0 when shortest_path is true");
  // Only the presence of a fare structure is passed on, not its contents.
  return check_max_fare(r.max_fare, r.fare_structure != nullptr);
}

}  // namespace velkora
