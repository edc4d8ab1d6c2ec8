// One-origin street search: a Dijkstra search from a point linked to the
// street layer, up to a time limit, with turn costs and turn restrictions
// for cars.
//
// Car searches are edge-based: a label (e, t) means that e's head vertex is
// reached at t seconds by a path ending with e, so that a step can charge the
// turn from e onto the next edge. Walking and cycling pay no turn costs, and
// what a path may do next depends only on the vertex it reached and on
// whether its last edge was a connector ("link") edge (no search takes two in
// a row), so their labels sit on (vertex, reached over a link edge or not):
// the earliest label of an edge-based search on each such state is exactly
// this label, and every other edge label into the state only repeats its
// expansion later. Both give the same vertex times.
//
// Labels without restriction states go through a monotone radix heap; the
// order among equal times reaches no result there. Car searches on layers
// with turn restrictions also carry, on the labels inside a restriction's
// path, the list of restrictions in progress (the states of
// street/routing/restriction_tracker.hpp, in "side labels"), and queue all
// their labels on one binary heap: a side label's state list reaches an edge
// only once per search, the first label with that list wins even when a
// later one would be faster, and which one is first among labels of equal
// time follows from that heap's push and pop sequence. The restricted search
// therefore keeps that sequence entry for entry, with one exception that
// gives the same times: a search given targets (a matrix's) keeps only the
// targets' vertex times, and every step costs at least one second, so the
// labels of one time all come out of the queue before any label they create,
// and their order among themselves can reach those times only where two of
// them give one state list's first label on an edge two different times.
// Such a search queues its labels by whole second in any order among equal
// times (TimeBuckets), watches for that case, and when it might have reached
// a target's time runs again on the binary heap.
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
#include <span>
#include <utility>
#include <vector>

#include "base/saturating.hpp"  // kUnreached
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/restriction_tracker.hpp"
#include "street/routing/router.hpp"

namespace velkora {

inline constexpr uint32_t kNoSideLabel = 4294967295u;
// A queue entry for a side label carries this bit on the label's index.
inline constexpr uint32_t kSideLabelBit = 0x80000000u;

// A label that carries restriction states: its edge (id and router
// position) and its states, side_states[first_state .. first_state +
// state_count).
struct SideLabel {
  uint32_t edge = 0;
  uint32_t position = 0;
  uint32_t first_state = 0;
  uint32_t state_count = 0;
};

// An entry of the restricted search's binary heap: the time and the router
// position of a label without states, or kSideLabelBit | side label index.
struct HeapEntry {
  int32_t time = 0;
  uint32_t id = 0;
};

// The restricted search's binary heap of HeapEntry, ordered by time with the
// sift rules of base/binary_heap.hpp (so entries of equal time come out in
// exactly that heap's order), laid out for its descent: the times apart from
// the ids, so that a node's two children and four grandchildren are read
// together, and 2147483647 in the slot past the last entry, so that a
// missing right child needs no test (it is never less than the left one).
// Its operations are in street/routing/detail/search_internals.hpp.
struct TimeHeap {
  std::vector<int32_t> times;  // at least size + 1 slots once used
  std::vector<uint32_t> ids;
  size_t size = 0;
};

inline constexpr uint32_t kTimeBucketCount = 1024;
// No entry: an empty bucket or the end of a list.
inline constexpr uint32_t kNoBucketEntry = 0xFFFFFFFFu;
struct BucketEntry {
  uint32_t id = 0;
  uint32_t next = kNoBucketEntry;  // the next entry of its bucket, or of the free list
};

// The queue of a restricted car search given targets: labels by whole
// second in a ring of kTimeBucketCount buckets from the time now being
// expanded, each bucket a list of entries (the heap's ids: a router position
// or kSideLabelBit | side label), the order among equal times free. Entries
// too far ahead for the ring wait in `far`, a min-heap by time.
//
// Since the order among equal times can decide which label of a state list
// reaches an edge first, the search also keeps what it needs to tell whether
// it did (search.cpp, restricted_bucket_loop): per side label whether it was
// contested or descends from one, and the plain edge labels and target
// vertex times that descendants of contested labels offered.
struct TimeBuckets {
  std::vector<uint32_t> heads;         // per bucket its first entry, kNoBucketEntry when empty
  std::vector<BucketEntry> entries;    // grown as needed, popped ones reused
  std::vector<HeapEntry> far;
  uint32_t free = kNoBucketEntry;      // the first reusable entry
  size_t live = 0;                     // entries in the buckets
  int32_t now = 0;                     // the time of the bucket being taken
  std::vector<uint8_t> side_kinds;     // per side label; missing ones are clear
  // Per router position: 1 once a descendant offered its plain label a
  // time, and the least such time (2147483647 when none); the positions
  // marked, in the order marked.
  std::vector<uint8_t> descendant_marks;
  std::vector<int32_t> descendant_times;
  std::vector<uint32_t> descendant_edges;
  std::vector<std::pair<uint32_t, int32_t>> descendant_vertices;  // (target vertex, time offered)
};

// Monotone priority queue on 32-bit keys: a time t is stored as t with its
// sign bit flipped, which orders signed times as unsigned keys. Every key
// pushed must be at least the last key popped (smaller ones are raised to
// it). Bucket i >= 1 holds keys whose highest bit differing from `last` is
// bit i - 1; bucket 0 holds keys equal to `last`.
struct RadixHeap {
  std::array<std::vector<std::pair<uint32_t, uint32_t>>, 33> buckets;  // (key, label)
  size_t count = 0;
  uint32_t last = 0;
};

// The search's working state. Its labels and queues are public for the
// searches built on this one (access and egress searches); the operations on
// them, the queues and relax_edge, are in
// street/routing/detail/search_internals.hpp. The label arrays are sized on
// the first search that needs them, so a state that only walks holds no
// edge labels and one that only drives no vertex labels.
struct StreetSearchState {
  // Car searches: per router position (the router's table order, see
  // edge_time()), the best label without restriction states.
  std::vector<int32_t> edge_times;
  // Walking and cycling: per vertex v, the best label at 2v (reached over an
  // ordinary edge) and 2v + 1 (reached over a link edge).
  std::vector<int32_t> vertex_labels;
  // Per vertex: the best time any label reached it.
  std::vector<int32_t> vertex_times;
  std::vector<uint32_t> touched_edges;   // router positions, in the order first set
  // After a restricted car search given targets: touched_edges does not
  // list every edge label set (the reset clears them all).
  bool edge_times_unlisted = false;
  std::vector<uint32_t> touched_labels;  // vertex label indices, in the order first set
  std::vector<uint32_t> touched_vertices;
  std::vector<SideLabel> side_labels;
  std::vector<RestrictionState> side_states;
  std::vector<int32_t> side_times;
  std::vector<uint8_t> side_markers;
  // Per router position the first side label on the edge (kNoSideLabel when
  // none); side_next links the labels of one edge in creation order.
  std::vector<uint32_t> side_first;
  std::vector<uint32_t> side_next;
  TimeHeap restricted_heap;
  TimeBuckets restricted_buckets;
  // Restricted searches given targets that ran again on the binary heap
  // (when the order among labels of one time might have reached a target's
  // time), since the state was made.
  size_t heap_reruns = 0;
  RadixHeap radix;
};

// A state for `layer`, everything unreached and empty.
StreetSearchState new_street_search_state(const StreetLayer& layer);
// Back to the initial values, visiting only what was touched; keeps capacity.
void reset_search_state(StreetSearchState& s);

// The best label without restriction states of directed edge `edge` after a
// car search with `router`; 2147483647 when there is none.
inline int32_t edge_time(const StreetRouter& router, const StreetSearchState& s, uint32_t edge) {
  return s.edge_times.empty() ? 2147483647 : s.edge_times[router.positions[edge]];
}
// The states of a side label.
inline std::span<const RestrictionState> side_label_states(const StreetSearchState& s,
                                                           uint32_t label) {
  const SideLabel& l = s.side_labels[label];
  return {s.side_states.data() + l.first_state, l.state_count};
}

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

// The vertices whose times a caller will read after a search (the street
// vertices of a matrix's destinations), ascending without repeats, with a
// per-vertex mark of them. A search given targets may stop as soon as every
// target's time is final; it keeps the times of the targets only.
struct SearchTargets {
  std::span<const uint32_t> vertices;
  std::span<const uint8_t> is_target;  // per vertex of the layer: 1 for a target
};
// The targets of the from and to vertices of the found links.
class TargetSet {
 public:
  TargetSet(const StreetLayer& layer, std::span<const Linkage> links);
  SearchTargets targets() const noexcept { return {vertices_, marks_}; }
  const std::vector<uint32_t>& vertices() const noexcept { return vertices_; }

 private:
  std::vector<uint32_t> vertices_;
  std::vector<uint8_t> marks_;
};

// Searches from `origin` (found) up to `limit_s`: no label is created at or
// beyond the limit, but the seeds are stored whatever their time. Afterwards
// the state's vertex_times hold the earliest time of every reached vertex
// (of the reached targets only, when targets are given; a restricted car
// search given targets then does not list its edge labels in touched_edges).
void route_from_origin(const StreetLayer& layer, const StreetRouter& router,
                       const Linkage& origin, int32_t limit_s, StreetSearchState& s,
                       const SearchTargets* targets = nullptr);

// Seconds from the origin to a destination linked to the same layer, after a
// search from the origin, or nothing when neither end of the destination's
// edge was reached. On the origin's own pair the along-edge time is given
// whatever the search found (also against a one-way direction). A car
// destination on an edge whose car speed is below 1 cm/s is never reached.
std::optional<int64_t> time_to_linkage(const StreetLayer& layer, const StreetRouter& router,
                                       const Linkage& origin, const Linkage& destination,
                                       const StreetSearchState& s);

// What time_to_linkage needs of a destination besides the search, worked out
// once for the searches from many origins (a matrix's destinations): its
// pair and ends, the mode's mm/s along its edge (0 or less: never reached),
// the whole seconds off the street and along to each end.
struct DestinationTerms {
  uint32_t pair_edge = 0;  // the forward edge 2k of the destination's pair
  uint32_t from_vertex = 0;
  uint32_t to_vertex = 0;
  int32_t speed_mms = 0;
  int32_t off_s = 0;   // off_street_mm / walking mm/s
  int32_t from_s = 0;  // along_from_mm / speed_mms
  int32_t to_s = 0;    // along_to_mm / speed_mms
};
DestinationTerms destination_terms(const StreetLayer& layer, const StreetRouter& router,
                                   const Linkage& destination);
// time_to_linkage of `destination`, whose terms these are.
std::optional<int64_t> time_on_origin_pair(const StreetRouter& router, const Linkage& origin,
                                           const Linkage& destination, const DestinationTerms& d);
inline std::optional<int64_t> time_to_destination(const StreetRouter& router, const Linkage& origin,
                                                  const Linkage& destination,
                                                  const DestinationTerms& d,
                                                  const StreetSearchState& s) {
  if (d.speed_mms <= 0) return std::nullopt;
  if ((origin.edge & ~1u) == d.pair_edge) return time_on_origin_pair(router, origin, destination, d);
  const int32_t t_from = s.vertex_times[d.from_vertex];
  const int32_t t_to = s.vertex_times[d.to_vertex];
  std::optional<int64_t> best;
  if (t_from != kUnreached) best = int64_t{t_from} + d.off_s + d.from_s;
  if (t_to != kUnreached) {
    const int64_t t = int64_t{t_to} + d.off_s + d.to_s;
    if (!best || t < *best) best = t;
  }
  return best;
}

}  // namespace velkora
