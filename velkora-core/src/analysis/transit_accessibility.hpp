// Public-transport accessibility: for every origin, the opportunities of all
// destinations weighted by the decay of the destination's travel time, per
// opportunity column, percentile and cutoff.
//
// Each origin is searched as for the travel-time matrix
// (search_transit_origin), and each destination's iteration times
// (destination_iteration_times) go to accumulate_accessibility. Unlike the
// matrix, no time is cut at max_trip_duration: a direct street time a little
// beyond it still counts wherever its decay weight does.
#pragma once

#include <span>
#include <vector>

#include "analysis/accessibility.hpp"
#include "analysis/decay.hpp"
#include "analysis/transit_matrix.hpp"

namespace velkora {

// The M x P x K values of one origin (zeros when it cannot be linked).
// Tests the flag before each destination.
Result<std::vector<double>, CoreError> transit_accessibility_worker(const TransitSearchContext& ctx,
                                                                    const AccessibilityOptions& access,
                                                                    GeoPoint origin,
                                                                    TransitOriginBuffers& b,
                                                                    std::vector<int32_t>& picked);

// The request, or its first refusal: no public transport, then the
// accessibility options (with the search options' percentiles), then
// prepare_transit_search's errors; Cancelled when the options' flag is
// raised by the end of the run. Identical on every thread count.
Result<AccessibilityArray, CoreError> transit_accessibility(
    const Network& network, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, std::span<const std::vector<double>> opportunities,
    const SearchOptions& options, const std::vector<int32_t>& cutoffs, const DecayRequest& decay);

}  // namespace velkora
