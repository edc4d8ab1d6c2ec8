/*
 * Gives each stop a street vertex, looks for a walkable street vertex near it and joins the two by
 * a connector pair. The stop's vertex is appended before the search, which may itself add a vertex
 * by splitting a street, so a stop's index comes before that of its split.
 */
#include "transit/link.hpp"

#include <algorithm>
#include <cstdint>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/fastmath.hpp"
#include "street/components.hpp"
#include "street/parkride.hpp"

namespace velkora {

namespace {
constexpr double kUnitsPerDegree = 10000000.0;
constexpr int64_t kStopConnectorWayId = -1;
}  // namespace

void link_stops_to_streets(TransitLayer& t, StreetLayer& street) {
  clear_caches(street);
  for (size_t i = 0; i < t.stop_ids.size(); ++i) {
    const double lat = t.stop_lat[i], lon = t.stop_lon[i];
    const uint32_t own = append_vertex(street, saturating_i32(lat * kUnitsPerDegree),
                                       saturating_i32(lon * kUnitsPerDegree), 0);
    // stop_vertex is signed and uses -1 for an unlinked stop; a larger index would turn negative
    // and read as unlinked.
    if (own > static_cast<uint32_t>(INT32_MAX)) internal_error("a stop vertex beyond 32-bit signed indexes");
    t.stop_vertex[i] = static_cast<int32_t>(own);
    const StreetVertexLink link = link_park_ride(street, lat, lon, StreetMode::Walk);
    if (!link.found) {
      t.stop_vertex[i] = -1;
      continue;
    }
    const double metres = fast_spherical_distance(lat, lon, street.vertex_lat[link.vertex] / kUnitsPerDegree,
                                                  street.vertex_lon[link.vertex] / kUnitsPerDegree);
    const uint32_t pair =
        add_edge_pair(street, own, link.vertex, saturating_i32(metres * 1000.0), kStopConnectorWayId);
    // Pair p owns edges 2p and 2p + 1. Widening before doubling keeps pair 2^31 from wrapping to
    // edge 0.
    street.edge_flags[2 * size_t{pair}] = edge_flags::kConnectorFlags;
    street.edge_flags[2 * size_t{pair} + 1] = edge_flags::kConnectorFlags;
  }
  build_vertex_edge_index(street);
}

size_t linked_stop_count(const TransitLayer& t) noexcept {
  return static_cast<size_t>(
      std::count_if(t.stop_vertex.begin(), t.stop_vertex.end(), [](int32_t v) { return v >= 0; }));
}

}  // namespace velkora
