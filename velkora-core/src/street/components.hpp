// The vertex-edge lists of a street layer, and the rule that takes a mode's
// permission away from edges of small strongly connected components.
#pragma once

#include <cstdint>

#include "street/layer.hpp"

namespace velkora {

// Rebuilds out_edge_offsets/out_edge_ids and in_edge_offsets/in_edge_ids
// from the current pairs: per vertex, the directed edges leaving (arriving
// at) it in ascending edge id. Every writer that adds pairs calls it after
// its additions. A pair naming a vertex out of range is an internal fault.
void build_vertex_edge_index(StreetLayer& layer, unsigned n_threads = 1);

// Components smaller than this many vertices lose a mode's permission.
inline constexpr uint64_t kMinComponentVertices = 40;

// For one mode: finds the strongly connected components of the graph of the
// usable directed edges (those with any bit of `usable_mask`) and clears
// `mode_bit` on every edge, usable or not, that leaves or reaches a vertex
// of a component of fewer than kMinComponentVertices vertices. Nothing else
// changes. Reads the vertex-edge lists, which must be current. Iterative (no
// recursion), so any number of vertices needs no deep call stack. Runs on up
// to `n_threads` workers (worker_count); the result is the same for any count.
void remove_small_components(StreetLayer& layer, uint32_t mode_bit, uint32_t usable_mask,
                             unsigned n_threads = 1);

// The three runs of the street build, in this order: car (usable with 0x4),
// walk (0x1), bicycle (0x2 or 0x1, since a bicycle can be pushed along a
// footway; this run sees the walk bits the walk run removed).
void remove_small_components_all_modes(StreetLayer& layer, unsigned n_threads = 1);

}  // namespace velkora
