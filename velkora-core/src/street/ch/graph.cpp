#include "street/ch/graph.hpp"

#include <algorithm>
#include <string>

#include "street/routing/search.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

void check_router(const StreetLayer& layer, const StreetRouter& router) {
  if (router.edges.size() != layer.edge_count() ||
      layer.out_edge_offsets.size() != layer.vertex_count() + 1)
    internal_error("the street router does not belong to this street layer");
}

// The search's arrival bearing at the head of e, in whole degrees.
int32_t arrival_degrees(const StreetLayer& l, uint32_t e) noexcept {
  const uint32_t k = e >> 1;
  const uint8_t b = (e & 1u) ? static_cast<uint8_t>(l.bearing_in[k] + 128) : l.bearing_out[k];
  return bearing_degrees(b);
}

}  // namespace

HierarchyInput vertex_hierarchy_input(const StreetLayer& layer, const StreetRouter& router) {
  check_router(layer, router);
  const size_t V = layer.vertex_count();
  if (V >= kNoNode / 2) internal_error("too many street vertices for a hierarchy");
  const uint32_t* off = layer.out_edge_offsets.data();
  const RouterEdge* table = router.edges.data();
  HierarchyInput in;
  in.node_map.assign(V, kNoNode);
  uint32_t next = static_cast<uint32_t>(V);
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
    const uint32_t h = edge_head(layer, e);
    const bool from_link = (layer.edge_flags[e] & edge_flags::kConnector) != 0;
    const int32_t arrival = arrival_degrees(layer, e);
    for (uint32_t i = off[h]; i < off[h + 1]; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0 || (from_link && x.is_link)) continue;
      const uint32_t w = static_cast<uint32_t>(x.seconds) +
                         static_cast<uint32_t>(turn_cost(arrival, x.bearing));
      in.arcs.push_back({e, x.edge, std::max(w, 1u)});
    }
  }
  return in;
}

HierarchyInput hierarchy_input(const StreetLayer& layer, const StreetRouter& router) {
  return router.mode == StreetMode::Car ? edge_hierarchy_input(layer, router)
                                        : vertex_hierarchy_input(layer, router);
}

}  // namespace velkora
