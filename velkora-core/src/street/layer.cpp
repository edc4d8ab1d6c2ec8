/*
 * Reads single pairs and directed edges out of the parallel arrays of a street layer, empties its
 * caches and checks that the arrays agree. Pair k owns the directed edges 2k and 2k + 1, so
 * per-pair arrays are indexed by k and per-edge arrays by the edge id. The check reports the first
 * broken rule as text, while a bad pair id or geometry range in PairGeometry goes to
 * internal_error.
 */
#include "street/layer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace velkora {

// The ends come from the vertex arrays and only the points between them from geometry_points, so
// an empty range means a straight line. The span borrows those points: the layer must outlive this
// object, and its point vector must not be reallocated meanwhile.
PairGeometry::PairGeometry(const StreetLayer& l, uint32_t pair) {
  if (pair >= l.pair_count()) internal_error("pair id out of range: " + std::to_string(pair));
  const GeometryRange r = l.geometry_range[pair];
  if (r.first > r.end || r.end > l.geometry_points.size())
    internal_error("geometry range of pair " + std::to_string(pair) + " outside the points");
  uint32_t f = l.from_vertex[pair], t = l.to_vertex[pair];
  first_ = {l.vertex_lat[f], l.vertex_lon[f]};
  last_ = {l.vertex_lat[t], l.vertex_lon[t]};
  mid_ = std::span<const LatLon>(l.geometry_points.data() + r.first, r.end - r.first);
}

// Edge 7, for example, belongs to pair 3 and is its backward edge. The id, length and geometry
// side are shared by both directions, while flags and speed are read per direction. The edge id
// must be below twice the pair count; it is not tested here.
DirectedEdgeRecord directed_edge_record(const StreetLayer& l, uint32_t e) {
  uint32_t k = e >> 1;
  uint32_t tail = edge_tail(l, e), head = edge_head(l, e);
  return {l.osm_id[k],   l.vertex_lat[tail], l.vertex_lon[tail], l.vertex_lat[head],
          l.vertex_lon[head], l.length_mm[k], l.edge_flags[e], l.car_speed_cms[e]};
}

void clear_caches(StreetLayer& l) noexcept {
  l.ch_cache.clear();
  l.grid_link_cache.clear();
}

// Returns nothing when every test passes. Array lengths are compared first because the later steps
// index the arrays by V and P without testing their sizes again.
std::optional<std::string> check_street_layer(const StreetLayer& l) {
  const size_t V = l.vertex_lat.size(), P = l.from_vertex.size();
  if (l.vertex_lon.size() != V || l.vertex_flags.size() != V) return "vertex arrays differ in length";
  if (l.to_vertex.size() != P || l.length_mm.size() != P || l.osm_id.size() != P ||
      l.street_class.size() != P || l.geometry_range.size() != P || l.bearing_in.size() != P ||
      l.bearing_out.size() != P)
    return "pair arrays differ in length";
  if (l.edge_flags.size() != 2 * P || l.car_speed_cms.size() != 2 * P)
    return "directed edge arrays are not twice the pairs";
  if (!l.slope_factors.empty() && l.slope_factors.size() != 2 * P)
    return "slope factors are not one per directed edge";
  // Must run before the index checks, which look up the tail and head vertex of edges. A range
  // with first equal to end is valid.
  for (size_t k = 0; k < P; ++k) {
    if (l.from_vertex[k] >= V || l.to_vertex[k] >= V)
      return "pair " + std::to_string(k) + " names a vertex out of range";
    const auto r = l.geometry_range[k];
    if (r.first > r.end || r.end > l.geometry_points.size())
      return "pair " + std::to_string(k) + " has a geometry range outside the points";
  }
  // The edges of vertex v are ids[off[v]] up to, but not including, ids[off[v + 1]]. With 3
  // vertices and 2 pairs there are 4 offsets and 4 ids; offsets 0, 2, 3, 4 give vertex 0 two edges
  // and the others one each.
  auto check_index = [&](const std::vector<uint32_t>& off, const std::vector<uint32_t>& ids,
                         bool by_tail) -> std::optional<std::string> {
    const char* what = by_tail ? "out-edge" : "in-edge";
    if (off.size() != V + 1 || ids.size() != 2 * P || off[0] != 0 || off[V] != 2 * P)
      return std::string(what) + " index does not describe the current edges";
    std::vector<uint8_t> seen(2 * P, 0);
    for (size_t v = 0; v < V; ++v) {
      if (off[v] > off[v + 1]) return std::string(what) + " offsets decrease";
      for (uint32_t i = off[v]; i < off[v + 1]; ++i) {
        uint32_t e = ids[i];
        // There are as many ids as directed edges, so if none repeats, none is missing. The range
        // test comes first to protect seen[e].
        if (e >= 2 * P || seen[e]++) return std::string(what) + " index repeats or misses an edge";
        if ((by_tail ? edge_tail(l, e) : edge_head(l, e)) != v)
          return std::string(what) + " index puts an edge under the wrong vertex";
        // The first id of a group has no predecessor within it and is skipped.
        if (i > off[v] && ids[i - 1] >= e) return std::string(what) + " group not ascending";
      }
    }
    return std::nullopt;
  };
  if (auto e = check_index(l.out_edge_offsets, l.out_edge_ids, true)) return e;
  if (auto e = check_index(l.in_edge_offsets, l.in_edge_ids, false)) return e;
  if (l.restriction_starts.size() != l.turn_restrictions.size())
    return "restriction starts do not index the restrictions";
  for (auto [edge, idx] : l.restriction_starts)
    if (idx >= l.turn_restrictions.size() || l.turn_restrictions[idx].from_edge != edge)
      return "a restriction start does not match its restriction";
  // Order is by edge, then by index; the binary search further down relies on it.
  if (!std::is_sorted(l.restriction_starts.begin(), l.restriction_starts.end()))
    return "restriction starts are not sorted";
  // Both directions of a pair collapse to one entry, as edges 6 and 7 both name pair 3. After
  // sorting and removing duplicates the list must equal restricted_pairs exactly, so that array
  // has to be ascending and free of repeats.
  std::vector<uint32_t> named;
  for (const auto* list : {&l.turn_restrictions, &l.no_turn_restrictions})
    for (const TurnRestriction& r : *list) {
      if (r.from_edge >= 2 * P || r.to_edge >= 2 * P) return "a turn restriction names an edge out of range";
      named.push_back(r.from_edge / 2);
      named.push_back(r.to_edge / 2);
      for (uint32_t e : r.via_edges) {
        if (e >= 2 * P) return "a turn restriction names an edge out of range";
        named.push_back(e / 2);
      }
    }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  if (named != l.restricted_pairs) return "restricted pairs are not the pairs the restrictions name";
  for (size_t e = 0; e < 2 * P; ++e) {
    // The comparison looks at the edge alone, so the 0 in the search key has no effect. The test
    // works both ways: a bit without a start fails, and so does a start without its bit.
    const bool starts = std::binary_search(
        l.restriction_starts.begin(), l.restriction_starts.end(), std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(e), 0),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    if (starts != ((l.edge_flags[e] & edge_flags::kRestrictionStart) != 0))
      return "edge " + std::to_string(e) + " has a restriction-start bit that the starts do not match";
  }
  return std::nullopt;
}

}  // namespace velkora
