/*
 * Lists the vertices that non-connector street edges touch, and snaps points to streets.
 * street_vertices gathers vertices in first-met order, sizes a table from their count and hands
 * the capacity minus one to the bucket sort as its mask. find_snap checks the radius once, then
 * links point by point, reusing one candidate vector.
 */
#include "network/inspect.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/number_text.hpp"
#include "numerics/fastmath.hpp"

namespace velkora {

uint64_t java_hash_map_capacity(uint64_t n) noexcept {
  uint64_t cap = 16;
  while (cap / 4 * 3 < n) cap *= 2;
  return cap;
}

void sort_java_bucket_order(std::vector<uint32_t>& v, uint32_t mask) {
  std::stable_sort(v.begin(), v.end(), [mask](uint32_t a, uint32_t b) {
    return ((a ^ (a >> 16)) & mask) < ((b ^ (b >> 16)) & mask);
  });
}

StreetVertexTable street_vertices(const StreetLayer& l) {
  std::vector<uint8_t> seen(l.vertex_count(), 0);
  std::vector<uint32_t> order;
  for (uint32_t e = 0; e < l.edge_count(); ++e) {
    if (l.edge_flags[e] & edge_flags::kConnector) continue;
    for (uint32_t v : {edge_tail(l, e), edge_head(l, e)})
      if (!seen[v]) {
        seen[v] = 1;
        order.push_back(v);
      }
  }
  const uint64_t cap = java_hash_map_capacity(order.size());
  // A power of two minus one has every low bit set, so it selects a bucket: 13 vertices give
  // capacity 32 and mask 31.
  sort_java_bucket_order(order, static_cast<uint32_t>(cap - 1));
  StreetVertexTable t;
  t.index = order;
  t.lat.reserve(order.size());
  t.lon.reserve(order.size());
  for (uint32_t v : order) {
    t.lat.push_back(l.vertex_lat[v] / 1e7);
    t.lon.push_back(l.vertex_lon[v] / 1e7);
    t.park_and_ride.push_back((l.vertex_flags[v] & vertex_flags::kParkAndRide) != 0);
  }
  t.bike_sharing.assign(order.size(), false);
  return t;
}

Result<std::vector<SnapResult>, CoreError> find_snap(const StreetLayer& layer,
                                                     std::span<const GeoPoint> points,
                                                     double radius_m, StreetMode mode) {
  // NaN < 0 is false, so only the finiteness test stops NaN.
  if (!std::isfinite(radius_m) || radius_m < 0)
    return err(CoreError::message("the radius must be a finite number of metres >= 0, got " +
                                  plain_number_text(radius_m)));
  // Sized up front: a point that links to nothing keeps its default entry, and out[i] stays the
  // answer for points[i].
  std::vector<SnapResult> out(points.size());
  std::vector<uint32_t> candidates;
  for (size_t i = 0; i < points.size(); ++i) {
    const GeoPoint p = points[i];
    Linkage l;
    if (radius_m > kLinkRadiusM) {
      l = link_point_to_street(layer, p.lat, p.lon, kLinkRadiusM, mode, candidates);
      if (!l.found) l = link_point_to_street(layer, p.lat, p.lon, radius_m, mode, candidates);
    } else {
      l = link_point_to_street(layer, p.lat, p.lon, radius_m, mode, candidates);
    }
    if (!l.found) continue;
    SnapResult& s = out[i];
    s.found = true;
    s.lat = l.snap_lat / 1e7;
    s.lon = l.snap_lon / 1e7;
    s.distance = fast_spherical_distance(p.lat, p.lon, s.lat, s.lon);
  }
  return out;
}

}  // namespace velkora
