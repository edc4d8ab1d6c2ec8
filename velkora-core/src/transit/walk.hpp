// The walking transfers between the stops of a network, and the walk tables
// of the stops that the walking egress reads. For every stop joined to the
// streets: a bounded walk search (2 km along the edges, no two link edges in
// a row, an edge of length 0 counting 1 mm) gives its walk table; among the
// stops within 1 km of it, the nearest stop of each pattern becomes a
// transfer. The reached stops are gathered in Trove-ordered sets, whose
// iteration order decides ties and the order of each transfer list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "street/layer.hpp"
#include "street/routing/search.hpp"
#include "transit/layer.hpp"

namespace velkora {

// Walks longer than this (mm) are not followed.
inline constexpr int32_t kWalkTableLimitMm = 2000000;
// Stops farther than this (mm) are no transfer targets.
inline constexpr int32_t kTransferLimitMm = 1000000;

// The workspace of a bounded street distance search, reused from search to
// search: a label per directed edge and a best distance per vertex (both
// 2147483647 when unset), the edges labelled by the current search in the
// order of their first label, and the radix heap. Between searches every
// label is unset and the heap is empty.
struct DistanceScratch {
  std::vector<int32_t> edge_label;
  std::vector<uint32_t> labelled;
  std::vector<int32_t> vertex_best;
  RadixHeap heap;
};

DistanceScratch new_distance_scratch(const StreetLayer& layer);

// The steps of a bounded distance search on a DistanceScratch, shared by the
// walk tables and the cycling egress (transit/egress.hpp): seed with
// label_edge or label_out_edges, run expand_distance_search, then
// collect_vertex_distances. Lengths are the pairs' millimetres; an edge of
// length 0 counts 1 mm; a connector edge (0x2000) never follows another one.

// Empties the heap: every bucket, the count and the last key.
void empty_distance_heap(DistanceScratch& s) noexcept;
// Labels `edge` at `d` mm when that is below its label (first labels are
// recorded in `labelled`) and queues it.
void label_edge(DistanceScratch& s, uint32_t edge, int32_t d);
// Labels the edges out of `vertex`, reached at `d` mm, whose flags share a
// bit with `allowed`, within `limit_mm`; `after_connector`: the vertex was
// reached by a connector edge, so no connector edge follows.
void label_out_edges(const StreetLayer& layer, DistanceScratch& s, uint32_t vertex, int32_t d,
                     bool after_connector, uint32_t allowed, int32_t limit_mm);
// Pops the heap until it is empty, expanding from the head of every entry
// that is not stale (label_out_edges with the same rules).
void expand_distance_search(const StreetLayer& layer, DistanceScratch& s, uint32_t allowed,
                            int32_t limit_mm);
// Ends a search: each labelled edge's label lowers its head vertex's best
// distance and goes back to unset; `reached` gets each such vertex once, in
// the order of the labels. The vertices' best distances are left for the
// caller to read and reset.
void collect_vertex_distances(const StreetLayer& layer, DistanceScratch& s,
                              std::vector<uint32_t>& reached);

// (vertex, mm) entries of a walk table, ascending by vertex.
using WalkTable = std::vector<std::pair<uint32_t, int32_t>>;

// The walk table of a search from `origin`: every vertex that an edge
// reached within kWalkTableLimitMm, with its shortest distance (1 mm or
// more). Edges without the walk bit are not used; a link edge (0x2000) never
// follows another one, except out of the origin.
WalkTable walk_table(const StreetLayer& layer, DistanceScratch& scratch, uint32_t origin);

// The stop vertices in the iteration order of a Trove set of all of them
// (sized for the number of stops, -1 added like any vertex and left out of
// the list), with the position of each vertex in that list and the stop at
// each position (of stops sharing a vertex, the last).
struct StopOrder {
  std::vector<int32_t> stop_order;
  std::vector<int32_t> position_of_vertex;  // vertex -> position, -1 for other vertices
  std::vector<uint32_t> stop_at_position;
};
StopOrder stop_order_of(const TransitLayer& transit);

// The walk tables and the transfers of every stop (one entry per stop, empty
// or absent for stops not joined to the streets).
WalkTransfers build_walk_transfers(const StreetLayer& street, const TransitLayer& transit);

}  // namespace velkora
