// The graphs that contraction hierarchies are built from: the street graph
// of one request's router, in the form whose shortest distances are exactly
// the times of the one-origin street search.
//
// Walking and cycling (vertex-based): the nodes are the street vertices
// 0 .. V-1, followed by one "link copy" per vertex that an open link edge
// (a connector, EdgeFlags 0x2000) leads into. The vertex node stands for the
// vertex reached over an ordinary edge and may go on along any edge; its
// copy stands for the vertex reached over a link edge and may go on only
// along ordinary edges, which is the search's rule that a path never takes
// two link edges in a row.
//
// Driving (edge-based): the nodes are the directed edges; an arc leads from
// an edge to every edge that may follow it at its head, weighted by the next
// edge's seconds plus the turn cost, so that the hierarchy charges turns as
// the search does.
//
// Every arc weighs at least 1 s, as every step of the search costs at least
// one second. The router must have been built on `layer`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "street/ch/contract/contract.hpp"
#include "street/layer.hpp"
#include "street/routing/router.hpp"

namespace velkora {

struct HierarchyInput {
  std::vector<WeightedArc> arcs;
  size_t node_count = 0;
  // Vertex-based: per street vertex its link copy node, kNoNode for none.
  // Edge-based: empty.
  std::vector<uint32_t> node_map;
  bool edge_based = false;
};

// The vertex-based graph (walking and cycling routers).
HierarchyInput vertex_hierarchy_input(const StreetLayer& layer, const StreetRouter& router);
// The edge-based graph (car routers; turn restrictions are not modelled).
HierarchyInput edge_hierarchy_input(const StreetLayer& layer, const StreetRouter& router);
// The graph of the router's mode.
HierarchyInput hierarchy_input(const StreetLayer& layer, const StreetRouter& router);

}  // namespace velkora
