// The options of one detailed-itineraries request, and their check. The R
// routine fills a request from its arguments; the trip-options driver
// derives one from its own request. check_itinerary_options runs before any
// work, so that every later step can rely on the values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fares/structure.hpp"
#include "parallel/workers.hpp"
#include "street/mode.hpp"
#include "street/scenario/scenario.hpp"
#include "transit/mode.hpp"

namespace velkora {

struct ItineraryRequest {
  std::vector<TransitMode> transit_modes;  // empty: street-only itineraries
  StreetMode mode = StreetMode::Walk;         // street-only mode, and the access mode
  StreetMode egress_mode = StreetMode::Walk;  // from the last stop; only with transit modes
  uint32_t date = 0;                          // service date, yyyymmdd
  int32_t departure_time = 0;                 // s after midnight: start of the window
  int32_t time_window = 10;                   // minutes
  int32_t max_walk_time = 120;                // minutes of one walking leg
  int32_t max_bike_time = 120;                // minutes of one cycling leg
  int32_t max_car_time = 120;                 // minutes of one driving leg
  int32_t max_trip_duration = 120;            // minutes of the whole trip
  double walk_speed = 3.6;                    // km/h
  double bike_speed = 12.0;                   // km/h
  size_t max_rides = 3;                       // public transport rides of one itinerary
  uint32_t max_lts = 2;                       // highest bicycle level of traffic stress, 1 to 4
  bool shortest_path = true;                  // only the fastest itinerary of each pair
  size_t n_threads = 0;                       // 0: all available processors
  Scenario scenario;                          // identity by default
  bool osm_link_ids = false;                  // fill way, edge and board/alight stop ids
  int32_t suboptimal_minutes = 0;             // slack of the multi-criteria router
  std::shared_ptr<const FareStructure> fare_structure;  // absent: no fares
  double max_fare = std::numeric_limits<double>::infinity();  // money of the fare structure
  bool fail_fast_raptor = false;  // hand fastest-trip pairs to the multi-criteria router
  CancelFlag cancel_flag;         // raised by the R side on an interrupt
};

// The defaults above, with a new, unraised cancel flag of its own.
inline ItineraryRequest default_itinerary_request() { return ItineraryRequest{}; }

// None, or the first failure as the text for the R user, in this order: the
// transit search options built from the request (validate_search_options;
// a street-only request is checked with all eight modes and a valid date, so
// that only the checks that matter to it can fail), the request's scenario,
// then suboptimal_minutes (below 0; non-zero with fares; non-zero with
// shortest_path) and max_fare (check_max_fare). mode, egress_mode,
// n_threads, osm_link_ids, fail_fast_raptor and the cancel flag are not
// checked. Changes nothing.
std::optional<std::string> check_itinerary_options(const ItineraryRequest& request);

}  // namespace velkora
