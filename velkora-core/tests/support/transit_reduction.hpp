// A reference for the transit matrix and accessibility tests: every
// destination's iteration times written out from range RAPTOR's stop times
// (with a fare structure, those of the fare-aware search of each origin),
// the context's egress tables and the direct street times, with none of the
// drivers' shortcuts (every egress pair is tried, no bound skips a stop);
// and the random points of the accessibility and matrix tests.
#pragma once

#include <cstdint>
#include <vector>

#include "network/network.hpp"
#include "raptor/options.hpp"
#include "street/link.hpp"

namespace velkora::testing {

// Per origin, per destination: one value per iteration, the direct time
// lowered by every stop time plus egress below max_trip_duration x 60 (the
// direct time alone when the origin reaches no stop); empty for an origin
// that cannot be linked. A refused preparation fails the test.
using IterationValues = std::vector<std::vector<std::vector<int32_t>>>;
IterationValues transit_iteration_values(const Network& network, const std::vector<GeoPoint>& origins,
                                         const std::vector<GeoPoint>& destinations,
                                         const SearchOptions& options);

// ceil(q / 100.0 x n) - 1 within 0 .. n - 1, spelled out.
size_t reference_percentile_index(int32_t q, size_t n);

// Random points in the street layer's box.
std::vector<GeoPoint> points_in_box(const StreetLayer& layer, size_t count, uint32_t seed);
// Random points within about 1 km of random stops linked to the streets
// (north and south, east and west, up to 0.009 degree).
std::vector<GeoPoint> points_near_stops(const Network& network, size_t count, uint32_t seed);

}  // namespace velkora::testing
