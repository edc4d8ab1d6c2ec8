// The itinerary request the tests and benchmarks ask of the shared feeds:
// every selectable mode, Wednesday 2021-10-13 from 07:30 over a 10-minute
// window, OSM link ids on. Header-only and without GoogleTest, so that the
// benchmarks include it too.
#pragma once

#include <iterator>

#include "itinerary/request.hpp"
#include "transit/mode.hpp"

namespace velkora::testing {

inline ItineraryRequest shared_feed_request() {
  ItineraryRequest r = default_itinerary_request();
  r.transit_modes.assign(std::begin(kSelectableModes), std::end(kSelectableModes));
  r.date = 20211013;
  r.departure_time = 7 * 3600 + 30 * 60;
  r.time_window = 10;
  r.osm_link_ids = true;
  return r;
}

}  // namespace velkora::testing
