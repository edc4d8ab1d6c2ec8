// Options of the street-only requests (matrices, accessibility, surfaces).
#pragma once

#include <cstddef>
#include <cstdint>

#include "street/scenario.hpp"
#include "sys.hpp"

namespace velkora {

struct StreetOptions {
  Scenario scenario;               // identity by default
  CancelFlag cancel;               // raised by the R thread on an interrupt
  double walk_speed = 3.6;         // km/h
  double bike_speed = 12.0;        // km/h
  size_t n_threads = 0;            // 0: all processors
  uint32_t max_lts = 2;            // highest bicycle level of traffic stress, 1 to 4
  int32_t max_trip_duration = 120; // minutes, 1 to 35791394
};

// The defaults above, with a fresh flag.
inline StreetOptions default_street_options() { return StreetOptions{}; }

}  // namespace velkora
