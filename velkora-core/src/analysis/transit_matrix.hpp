// Public-transport travel-time matrices: for every origin and destination,
// the minutes of a trip at each requested percentile of the travel times
// over the departure window, NA beyond max_trip_duration.
//
// One origin is searched in two steps that the matrix, accessibility and
// the travel-time surfaces share (search_transit_origin): the origin access
// search (direct street times to every destination, access times to the
// stops), then, when a stop is reached, range RAPTOR over the window. Each
// destination then gets one time per iteration (destination_iteration_times):
// the best of its direct street time and, over its egress stops, the stop's
// ride arrival plus the egress time, counted only below the trip limit.
// Percentiles pick from those times sorted (analysis/percentile.hpp).
//
// Origins run on worker threads that take them one at a time from a shared
// counter (route_origins_ordered); each worker owns its buffers and reuses
// them from origin to origin, and rows are put back by origin index, so the
// matrix never depends on the thread count. With a fare structure the
// lowest origin whose fare-aware search fails gives the request's error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/matrix.hpp"
#include "base/core_error.hpp"
#include "base/result.hpp"
#include "network/network.hpp"
#include "raptor/access.hpp"
#include "raptor/context.hpp"
#include "raptor/options.hpp"
#include "raptor/range_raptor.hpp"
#include "street/link.hpp"

namespace velkora {

// One worker's buffers for the transit searches of its origins.
struct TransitOriginBuffers {
  AccessBuffers access;            // direct times, access stops, street search state
  StopTravelTimes travel_times;    // range RAPTOR's output
  RaptorWorkspace workspace;       // range RAPTOR's round states
  std::vector<int32_t> iteration;  // one destination's times, one per iteration

  explicit TransitOriginBuffers(const TransitLayer& layer) : workspace(layer) {}
};

// What the search of one origin gave.
struct OriginSearch {
  bool linked = false;  // false: the origin is more than 1,600 m from the access mode's streets
  bool transit = false;  // range RAPTOR ran (some stop was reached on the street)
};

// Steps of one origin before its destinations: the access search on the
// context's access layer and, when it reaches a stop, the transit search
// from the access stops: range RAPTOR with the request's parameters, or,
// when the context holds fare tables, the fare-aware search of sampled
// departures (fare_origin_travel_times) under the request's fare limit,
// whose refusal is the origin's error. Unlinked: nothing else is to be read.
// A raised flag may end the search early; the caller's run then ends
// cancelled.
Result<OriginSearch, CoreError> search_transit_origin(const TransitSearchContext& ctx,
                                                      GeoPoint origin, TransitOriginBuffers& b);

// The iteration times of destination k after search_transit_origin linked
// the origin: without a transit search the one direct time, else one value
// per iteration, each the smallest of the direct time and every egress stop's
// time plus its egress seconds that is below max_trip_seconds. Egress stops
// whose best time cannot improve any iteration are skipped. The times are
// left in b.iteration.
std::span<int32_t> destination_iteration_times(const TransitSearchContext& ctx, size_t k,
                                               const OriginSearch& search, TransitOriginBuffers& b);

// The row of one origin: n_destinations x p cells (destination, then
// percentile in the order of `percentiles`, ascending), each the minutes of
// the percentile's time (truncated) when they do not exceed
// max_trip_duration, else NA; all NA for an origin that cannot be linked.
// Tests the flag before each destination.
Result<std::vector<std::optional<int32_t>>, CoreError> transit_matrix_worker(
    const TransitSearchContext& ctx, std::span<const int32_t> percentiles, GeoPoint origin,
    TransitOriginBuffers& b);

// The matrix, or the request's first refusal: "the network has no public
// transport (no GTFS feed)", then prepare_transit_search's errors; Cancelled
// when the options' flag is raised by the end of the run.
Result<TravelTimeMatrix, CoreError> transit_travel_time_matrix(const Network& network,
                                                               std::span<const GeoPoint> origins,
                                                               std::span<const GeoPoint> destinations,
                                                               const SearchOptions& options);

// The refusal of a network without GTFS feeds.
inline constexpr const char* kNoPublicTransport = "the network has no public transport (no GTFS feed)";

}  // namespace velkora
