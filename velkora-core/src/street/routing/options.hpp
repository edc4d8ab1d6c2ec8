// Options of the street-only requests (matrices, accessibility, surfaces).
#pragma once

#include <cstddef>
#include <cstdint>

#include "street/scenario/scenario.hpp"
#include "parallel/workers.hpp"

namespace velkora {

// Whether a street matrix may be answered from a contraction hierarchy.
// Requests from R always leave it at Decide (the cost estimate chooses);
// tests and benchmarks force one path or the other: Always builds a
// hierarchy when none is cached and uses it (a request the hierarchy cannot
// model, such as a car request on a layer with turn restrictions, still runs
// the plain searches), Never runs the plain searches.
enum class HierarchyUse : uint8_t { Decide, Always, Never };

struct StreetOptions {
  Scenario scenario;               // identity by default
  CancelFlag cancel;               // raised by the R thread on an interrupt
  double walk_speed = 3.6;         // km/h
  double bike_speed = 12.0;        // km/h
  size_t n_threads = 0;            // 0: all processors
  uint32_t max_lts = 2;            // highest bicycle level of traffic stress, 1 to 4
  int32_t max_trip_duration = 120; // minutes, 1 to 35791394
  HierarchyUse hierarchy = HierarchyUse::Decide;  // core-side only
};

// The defaults above, with a fresh flag.
inline StreetOptions default_street_options() { return StreetOptions{}; }

}  // namespace velkora
