// Public-transport travel-time surfaces: the whole minutes from every origin
// to the centre of every cell of the network's grid at each requested
// percentile of the departure window, for polygon isochrones by transit.
//
// A cell's minutes are computed exactly as the transit matrix computes a
// destination's (analysis/transit_matrix.hpp): the origin's access search
// and range RAPTOR (search_transit_origin), then per cell the iteration
// times of its direct street time and its egress stops
// (destination_iteration_times), sorted, and the percentile picked by the
// one index rule. Unlike the matrix nothing is cut at max_trip_duration: a
// cell reached only on the street keeps its direct minutes whatever they
// are, while transit candidates are held below the trip limit.
//
// With a fare structure (from the core only: R never sets one for an
// isochrone) each origin's transit search is the fare-aware search of
// sampled departures that the matrix uses.
//
// The driver prepares the request's context with the grid's cells as its
// destinations (prepare_transit_search: grid links from the layer's cache,
// egress to the cells of each stop's grid window) and routes the origins on
// worker threads that take them one at a time from a shared counter
// (route_origins_ordered); blocks are put back by origin index, so the
// surface never depends on the thread count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/transit_matrix.hpp"
#include "base/core_error.hpp"
#include "base/result.hpp"
#include "isochrone/surface.hpp"
#include "network/network.hpp"
#include "raptor/context.hpp"
#include "raptor/options.hpp"
#include "street/link.hpp"

namespace velkora {

// One origin's block on a context whose destinations are the grid's cells:
// percentiles.size() x cells minutes, percentile-major (slot l of cell c at
// l x cells + c), 2147483647 where unreached and everywhere for an origin
// that cannot be linked; each the chosen iteration time / 60, truncated.
// `percentiles` ascending. With fare tables in the context the origin's
// transit search is the fare-aware one (search_transit_origin), whose
// refusal is the origin's error. Tests the options' flag before each cell; a
// raised flag ends the block where it stands (the run then ends cancelled).
Result<std::vector<int32_t>, CoreError> transit_surface_worker(const TransitSearchContext& ctx,
                                                               std::span<const int32_t> percentiles,
                                                               GeoPoint origin,
                                                               TransitOriginBuffers& b);

// The surface of `origins` on the network's grid at `zoom`, or the first
// refusal, in this order: "the network has no public transport (no GTFS
// feed)"; a scenario that changes anything (is_identity_scenario); the
// grid's (grid_for_network); prepare_transit_search's (the options' check
// first, the fare tables' set-up); the first origin's error in origin order
// (a fare-aware search refused); Cancelled when the options' flag is raised
// by the end of the run.
// Percentiles are stored ascending, duplicates kept.
Result<TravelTimeSurface, CoreError> transit_travel_time_surface(const Network& network,
                                                                 std::span<const GeoPoint> origins,
                                                                 const SearchOptions& options,
                                                                 int32_t zoom);

}  // namespace velkora
