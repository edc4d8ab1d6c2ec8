// Joining the stops of a transit layer to the street layer: every stop gets a
// street vertex of its own (in stop order) and, when a walkable street lies
// within reach, one connector pair to it. From then on a street search
// reaches a stop exactly when it reaches the stop's vertex.
#pragma once

#include <cstddef>

#include "street/layer.hpp"
#include "transit/layer.hpp"

namespace velkora {

// For each stop: a vertex at its coordinates (1e-7 degree, truncated and
// saturated, NaN as 0; flags 0), recorded in `stop_vertex`; then the street
// vertex that link_park_ride finds for walking (splitting the pair when the
// snapped point lies at least 5 m from both ends), joined by a pair from the
// stop's vertex to it whose length is the spherical distance in mm from the
// stop's coordinates to the street vertex, way id -1 and EdgeFlags 0x2007 both
// ways. Connectors never enter the spatial index. A stop without a street
// within 1,600 m (or without coordinates) keeps its vertex without edges and
// gets -1. Empties the street layer's caches first and rebuilds its vertex-edge
// lists once at the end, also when there are no stops.
void link_stops_to_streets(TransitLayer& transit, StreetLayer& street);

// The stops joined to the streets (stop_vertex 0 or more).
size_t linked_stop_count(const TransitLayer& transit) noexcept;

}  // namespace velkora
