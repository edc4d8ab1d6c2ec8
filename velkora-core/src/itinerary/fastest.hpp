// The itinerary builder of detailed itineraries: one origin-destination pair
// planned as its direct street trip and, with public transport, either the
// fastest transit trip found by the fastest-trip router or the itineraries
// of the multi-criteria builder (itinerary/mc.hpp).
//
// The fastest-trip router runs when only the fastest trip is wanted and no
// fares are computed: a backward egress search from the destination, a
// forward access search from the origin, range RAPTOR with paths over the
// departure window, the choice of one egress stop and one departure minute,
// and fixed checks on the path RAPTOR kept. A path that fails a check (or
// `fail_fast_raptor`) hands the pair to the multi-criteria builder and sets
// the recorder's `multi_criteria` flag.
//
// The street searches of a run meet the recorder in a fixed order: the
// direct trip, the egress search, the access search; after a hand-over the
// direct trip again and the multi-criteria builder's searches. Replays of a
// pair (itinerary/detailed.hpp) rely on that order.
//
// Runs on the worker that plans the pair; everything shared is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "itinerary/records.hpp"
#include "itinerary/request.hpp"
#include "itinerary/transit.hpp"
#include "itinerary/via.hpp"
#include "raptor/range_raptor.hpp"
#include "street/layer.hpp"

namespace velkora {

// (latitude, longitude) in WGS 84 degrees.
using PairPoint = std::pair<double, double>;

// What the detailed-itineraries worker hands the builder for one pair.
struct PairContext {
  const StreetLayer* street = nullptr;                // the layer in use (a scenario's copy or the network's)
  const ItineraryTransitContext* transit = nullptr;   // present exactly with transit modes
  const ItineraryRequest* request = nullptr;
  std::span<const PairPoint> origins;
  std::span<const PairPoint> destinations;
  size_t pair = 0;
  std::vector<uint32_t>* scratch = nullptr;  // the worker's linking scratch list
};

// The plan step of a pair: its plans in their final order, the access and
// egress stops of the fastest-trip router (empty when it did not reach
// them), and whether the pair went to the multi-criteria builder.
struct FastestPlanStep {
  std::vector<ItineraryPlan> plans;
  AccessStops access_stops;  // below max_trip_duration, ascending by stop
  AccessStops egress_stops;  // likewise
  bool multi_criteria = false;
};

// A pair's itineraries and the recorder's multi_criteria flag.
struct PairItineraries {
  std::vector<Itinerary> itineraries;
  bool multi_criteria = false;
};

// The plans of the pair: non-finite coordinates give none; then the direct
// street trip; with a transit context the multi-criteria builder (with fares,
// or without shortest_path), whose plans stand as they are, or the
// fastest-trip router; the router's and the street-only plans are limited by
// the trip limit, ordered (street-only first, leg count, travel time), cut
// to the fastest and given zero fares when the request has a fare structure.
// Errors: Cancelled, "not supported: " + the egress search's refusal or a
// ride geometry error, and those of the multi-criteria builder.
Result<FastestPlanStep, CoreError> plan_fastest_itinerary(const PairContext& pair, ViaWayRecorder& recorder);

// plan_fastest_itinerary followed by assemble_segments.
Result<PairItineraries, CoreError> build_fastest_itinerary(const PairContext& pair, ViaWayRecorder& recorder);

// The walking speed of RAPTOR in mm/s: float(walk_speed x 5 / 18) x 1000 in
// single precision, truncated to 32 bits (saturating, NaN 0).
int32_t raptor_walk_speed_mm_s(double walk_speed_kmh) noexcept;

}  // namespace velkora
