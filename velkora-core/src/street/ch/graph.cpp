/*
 * Lists the weighted arcs for a contraction from the router's edge table, either between vertices
 * or between edges, depending on the travel mode. Both builders first match the router against the
 * layer, then walk each vertex's slice of the table. Edges with negative seconds are never
 * entered, and parallel arcs stay in the list.
 */
#include "street/ch/graph.hpp"

#include <algorithm>
#include <string>

#include "street/routing/search.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

// The builders index the table through the layer's offsets without bounds checks, so the sizes
// must agree first.
void check_router(const StreetLayer& layer, const StreetRouter& router) {
  if (router.edges.size() != layer.edge_count() || router.positions.size() != layer.edge_count() ||
      layer.out_edge_offsets.size() != layer.vertex_count() + 1)
    internal_error("the street router does not belong to this street layer");
}

}  // namespace

HierarchyInput vertex_hierarchy_input(const StreetLayer& layer, const StreetRouter& router) {
  check_router(layer, router);
  const size_t V = layer.vertex_count();
  // Each vertex can gain one copy, so ids may reach 2V - 1, which this bound keeps below kNoNode.
  if (V >= kNoNode / 2) internal_error("too many street vertices for a hierarchy");
  const uint32_t* off = layer.out_edge_offsets.data();
  const RouterEdge* table = router.edges.data();
  HierarchyInput in;
  in.node_map.assign(V, kNoNode);
  uint32_t next = static_cast<uint32_t>(V);
  // Copies are numbered before arcs are written, because an arc may lead to the copy of a later
  // vertex. With V = 4 and three link heads, copies get ids 4 to 6.
  for (uint32_t v = 0; v < V; ++v)
    for (uint32_t i = off[v]; i < off[v + 1]; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds >= 0 && x.is_link && in.node_map[x.head] == kNoNode) in.node_map[x.head] = next++;
    }
  in.node_count = next;
  for (uint32_t v = 0; v < V; ++v) {
    const uint32_t copy = in.node_map[v];
    for (uint32_t i = off[v]; i < off[v + 1]; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0) continue;
      const uint32_t w = x.seconds == 0 ? 1u : static_cast<uint32_t>(x.seconds);
      if (x.is_link) {
        in.arcs.push_back({v, in.node_map[x.head], w});
      } else {
        in.arcs.push_back({v, x.head, w});
        if (copy != kNoNode) in.arcs.push_back({copy, x.head, w});
      }
    }
  }
  return in;
}

HierarchyInput edge_hierarchy_input(const StreetLayer& layer, const StreetRouter& router) {
  check_router(layer, router);
  const size_t E = layer.edge_count();
  if (E >= kNoNode) internal_error("too many street edges for a hierarchy");
  const uint32_t* off = layer.out_edge_offsets.data();
  const RouterEdge* table = router.edges.data();
  HierarchyInput in;
  in.edge_based = true;
  in.node_count = E;
  for (uint32_t e = 0; e < E; ++e) {
    // Edge ids are not table rows: positions maps e to its row, edge_ids maps row i back.
    const RouterEdge& from = table[router.positions[e]];
    for (uint32_t i = off[from.head]; i < off[from.head + 1]; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0 || (from.is_link && x.is_link)) continue;
      // The minimum applies to the sum: 0 s plus a 30 s turn stays 30, 0 s without turn cost
      // becomes 1.
      const uint32_t w = static_cast<uint32_t>(x.seconds) +
                         static_cast<uint32_t>(turn_cost(from.arrival, x.bearing));
      in.arcs.push_back({e, router.edge_ids[i], std::max(w, 1u)});
    }
  }
  return in;
}

HierarchyInput hierarchy_input(const StreetLayer& layer, const StreetRouter& router) {
  return router.mode == StreetMode::Car ? edge_hierarchy_input(layer, router)
                                        : vertex_hierarchy_input(layer, router);
}

}  // namespace velkora
