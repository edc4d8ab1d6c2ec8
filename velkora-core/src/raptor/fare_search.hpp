// The fare-aware searches of a transit request: the tables a request with a
// fare structure prepares once (FareSearch), and the per-origin step that
// the matrix, accessibility, surface and pareto workers run instead of range
// RAPTOR: sample the origin's departure times, run the multi-criteria search
// for each, and store each departure's best times as one iteration of the
// worker's StopTravelTimes.
//
// The FareSearch is built on the driver's thread and then shared read-only
// by every worker; each origin's McRaptorState belongs to one worker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "fares/calculator.hpp"
#include "fares/structure.hpp"
#include "raptor/mc_pattern_table.hpp"
#include "raptor/mcraptor.hpp"
#include "raptor/round_state.hpp"
#include "transit/layer.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora {

struct TransitSearchContext;

struct FareSearch {
  FareCalculator calculator;      // the structure set up for the network's patterns
  ServiceFlags services;          // services running on the date
  PatternFlags pattern_active;    // pattern_modes for the date and modes
  McPatternTables pattern_tables; // mc_pattern_table
};

// The fare tables of a request, or the first failure: the calculator's
// (build_fare_calculator), then pattern_modes'.
Result<FareSearch, std::string> prepare_fare_search(const FareStructure& structure,
                                                    const TransitLayer& layer, uint32_t date,
                                                    std::span<const TransitMode> transit_modes);

// The McRaptorParams of a fare-aware worker for the origin at (lat, lon):
// the options' seed, max_rides, window and draws (time_window x
// draws_per_minute), the context's walking speed in mm/s and trip limit,
// slack 0, and `max_fare` cents (the context's limit, or a pareto cutoff).
McRaptorParams fare_search_params(const TransitSearchContext& ctx, double lat, double lon,
                                  int32_t max_fare);

// The fare-aware search of one origin into `out`, sized for the layer's stops
// and `draws` iterations: iteration j holds the best times of the j-th
// sampled departure (kUnreached where none) and `best` the smallest per stop.
// Stops early, leaving later iterations unreached, when the options' cancel
// flag is raised before a departure. The error is the sampler's or the
// search's text. The context must hold a fare search.
Status<std::string> fare_origin_travel_times(const TransitSearchContext& ctx, double lat,
                                             double lon,
                                             std::span<const std::pair<StopIdx, int32_t>> access,
                                             int32_t max_fare, StopTravelTimes& out);

}  // namespace velkora
