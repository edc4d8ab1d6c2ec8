// One-origin street search: an edge-based Dijkstra search from a point
// linked to the street layer, up to a time limit, with turn costs and turn
// restrictions for cars.
//
// Labels sit on directed edges: a label (e, t) means that e's head vertex is
// reached at t seconds by a path ending with e. Labels without restriction
// states live in `edge_times`, one per edge, and go through a monotone radix
// heap. Car searches on layers with turn restrictions also carry, on the
// labels inside a restriction's path, the list of restrictions in progress
// (the states of street/routing/restriction_tracker.hpp, in "side labels"),
// queued on a binary heap. A side label's state list reaches
// an edge only once per search: the first label with that list wins, even
// when a later one would be faster.
//
// All times are signed 32-bit seconds after the departure at the origin point;
// 2147483647 means unreached. Sums of times saturate instead of wrapping.
//
// Each worker thread creates one StreetSearchState for the layer it routes on
// and reuses it for every origin: a search resets only what the previous one
// touched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/saturating.hpp"  // kUnreached
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/restriction_tracker.hpp"
#include "street/routing/router.hpp"

namespace velkora {

inline constexpr uint32_t kNoSideLabel = 4294967295u;

struct SideLabel {
  uint32_t edge = 0;
  RestrictionStates states;
};

struct HeapEntry {
  int32_t time = 0;
  uint32_t edge = 0;
  uint32_t label = kNoSideLabel;  // side-label index
};

// Monotone priority queue on 32-bit keys: a time t is stored as t with its
// sign bit flipped, which orders signed times as unsigned keys. Every key
// pushed must be at least the last key popped (smaller ones are raised to
// it). Bucket i >= 1 holds keys whose highest bit differing from `last` is
// bit i - 1; bucket 0 holds keys equal to `last`.
struct RadixHeap {
  std::array<std::vector<std::pair<uint32_t, uint32_t>>, 33> buckets;  // (key, edge)
  size_t count = 0;
  uint32_t last = 0;
};

// The search's working state. Its labels (touched_edges, side_labels,
// side_times, side_markers) and queues are public for the searches built on
// this one (access and egress searches); the operations on them, the queues
// and relax_edge, are in street/routing/detail/search_internals.hpp.
struct StreetSearchState {
  std::vector<int32_t> edge_times;    // per directed edge: best label without states
  std::vector<int32_t> vertex_times;  // per vertex: best time any label reached it
  std::vector<uint32_t> touched_edges;
  std::vector<uint32_t> touched_vertices;
  std::vector<SideLabel> side_labels;
  std::vector<int32_t> side_times;
  std::vector<uint8_t> side_markers;
  std::unordered_map<uint32_t, std::vector<uint32_t>> side_index;  // edge -> side labels
  std::vector<HeapEntry> restricted_heap;
  RadixHeap radix;
};

// A state sized for `layer`, everything unreached and empty.
StreetSearchState new_street_search_state(const StreetLayer& layer);
// Back to the initial values, visiting only what was touched; keeps capacity.
void reset_search_state(StreetSearchState& s);

// The two seeds of a search from `origin`: the backward edge 2k+1 with the
// time to walk off the street and along to the pair's from vertex, then the
// forward edge 2k with the time to its to vertex. Partial edges are charged
// in whole metres and truncated seconds.
struct Seed {
  uint32_t edge;
  int32_t time;
};
std::array<Seed, 2> seed_origin_edge(const StreetLayer& layer, const StreetRouter& router,
                                     const Linkage& origin);

// The turn cost in seconds of leaving on a bearing `out` after arriving on
// bearing `in` (whole degrees): 0 straight on, 30 for a turn of 27 .. 152
// degrees one way, 90 for turning back, 10 for a turn the other way.
int32_t turn_cost(int32_t in, int32_t out) noexcept;

// Searches from `origin` (found) up to `limit_s`: no label is created at or
// beyond the limit, but the seeds are stored whatever their time. Afterwards
// the state's vertex_times hold the earliest time of every reached vertex.
void route_from_origin(const StreetLayer& layer, const StreetRouter& router,
                       const Linkage& origin, int32_t limit_s, StreetSearchState& s);

// Seconds from the origin to a destination linked to the same layer, after a
// search from the origin, or nothing when neither end of the destination's
// edge was reached. On the origin's own pair the along-edge time is given
// whatever the search found (also against a one-way direction). A car
// destination on an edge whose car speed is below 1 cm/s is never reached.
std::optional<int64_t> time_to_linkage(const StreetLayer& layer, const StreetRouter& router,
                                       const Linkage& origin, const Linkage& destination,
                                       const StreetSearchState& s);

}  // namespace velkora
