// Point-to-point street search: the street search that keeps every label it
// creates, with a back pointer, so that a path can be read back edge by edge.
// Detailed itineraries and trip options use it for their street legs (forward
// from an origin), for access to stops (forward) and for egress from stops
// (backward from a destination), in every street mode, with the speeds,
// permissions, LTS rule, slope factors and turn costs of the street router and
// with turn restrictions that a car obeys in both directions.
//
// Life of a search (one thread; the layer is shared read-only):
//   P2pSearch s = new_p2p_search(layer, mode, speeds, backward);
//   // optional, set directly: destination, vertex_stops + min_stop_time,
//   // time_limit_s, distance_limit_m, replay_choices, choice_map
//   set_origin(s, linkage);             // forward searches: two seeds
//   add_origin_edge(s, v, e, part, off); // either direction: one seed each
//   add_origin_vertex(s, v);            // either direction: a seed without edge
//   run_p2p_search(s);
//   best_label_at_linkage(s, target) / best_label_at_vertex(s, v) / label_path(s, i)
//   // afterwards: recorded_choices, choice_map (handed back to the caller),
//   // found_stops + reached_stops, note
//
// Labels. A forward label stands at the head of the directed edge it came by,
// a backward label at the tail of the edge it leaves by; times (seconds) and
// distances (millimetres, off-street distance included) count from the
// search's start point, backwards in time for a backward search. Every step
// costs at least 1 s and 1 mm. Sums of times, distances and bounds saturate
// at 2147483647 instead of wrapping.
//
// Edge lists. Each directed edge keeps the labels currently standing for it:
// at most one label without turn-restriction states (the fastest so far) and
// one label per distinct state list (the first to arrive with that list, even
// when a later one would be faster). A label that loses its place stays in
// the label list (paths may point through it) but is no longer expanded.
//
// Turn restrictions (car searches only). A forward search follows the layer's
// restrictions as stated (`turn_restrictions`, started from
// `restriction_starts`); a backward search follows `no_turn_restrictions`,
// started at their to edge, meeting the via edges last to first and refused
// at the from edge. Restrictions with two or more via edges make via-order
// choices (below), so that a caller can replay and compare the searches
// whose result depends on the order in which the via edges are matched.
//
// Via-order choices. A state whose via position l is below the number n >= 2
// of via edges V matches V[l] or, by choice, V[n-1-l]. Choices are made for
// "no" restrictions in a forward search and for every such record in a
// backward search. A step is ambiguous when V[l] != V[n-1-l] and the next edge
// is exactly one of them. Per state, in this order of precedence:
//   - with a `choice_map`: the bit stored under the restriction's key (0 when
//     the key is new, then stored; a backward search inverts the stored bit at
//     every use); bit 1 means V[n-1-l]; an ambiguous step records the bit;
//   - else with `replay_choices`: an ambiguous step takes the replay byte at
//     the index equal to the number of choices recorded so far (past the end:
//     1 backward, 0 forward), records it and matches V[n-1-l] when it is 1;
//     any other step matches V[l];
//   - else V[l], and a backward search sets `note` to
//     "a car search backwards through a turn restriction with two or more via ways"
//     (the caller reports that pair as not supported).
// The key of a forward record is its relation id; a backward record uses its
// relation id when that id is the key of a forward "no" restriction with two
// or more via edges, else its index in `no_turn_restrictions` with the top bit
// set. So one choice map couples the forward and backward searches of a pair:
// the caller moves its map in before a search and takes it back afterwards.
//
// What the itinerary and trip-option code relies on:
//   - its via-way recorder maps onto the search as: script -> replay_choices
//     (the part not used yet), memo -> choice_map (moved in, taken back after
//     the run), decisions made -> recorded_choices, refusal reason -> note;
//   - a choice map takes precedence over replay choices when both are given;
//   - forward searches given a map or replay choices record choices too (at
//     "no" restrictions with two or more via edges), not only backward ones;
//   - a backward car search given neither leaves `note` set and goes on as if
//     matching in meeting order; the caller fails the pair with
//     "not supported: " and the note;
//   - a bicycle seed on an edge it may not ride at max_lts becomes a walked
//     label when walking is allowed there, else a ridden label when the
//     edge is open to bicycles at all (the cyclist may ride the street it
//     starts on whatever its level), else nothing.
//
// Destination bound. With a destination the heap key is time + a straight-
// line estimate of the remaining time at 2.22 m/s for cars (the walking or
// cycling speed otherwise). For cars this estimate usually exceeds the real
// remaining time, so a search towards a destination can settle for a path
// slower than the fastest one; that is this search's known behaviour, which
// callers and their expected results rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"
#include "street/routing/restriction_tracker.hpp"
#include "street/routing/search.hpp"

namespace velkora {

inline constexpr uint32_t kP2pNone = 4294967295u;  // no label, no edge, no state list
inline constexpr uint8_t kP2pWalked = 0;  // walking, also a pushed bicycle
inline constexpr uint8_t kP2pRidden = 1;
inline constexpr uint8_t kP2pDriven = 2;
inline constexpr uint8_t kP2pNoLabel = 3;  // a refused step, or no label reaches the target
// A search with a stop table stops once this many distinct stops are recorded.
inline constexpr size_t kMaxP2pStops = 200;
// Millimetres per 1e-7 degree of latitude, the bound's earth.
inline constexpr double kBoundMmPerUnit = 11.122621805555555;
// The speed of the car bound, m/s.
inline constexpr double kCarBoundSpeedMps = 2.22;
inline constexpr const char* kBackwardViaNote =
    "a car search backwards through a turn restriction with two or more via ways";

struct P2pLabel {
  int32_t vertex = -1;      // -1 for a label synthesised at a destination point
  uint32_t edge = kP2pNone;  // came by (forward) or leaves by (backward)
  int32_t time = 0;         // seconds from the start point
  int32_t distance = 0;     // millimetres from the start point, off-street included
  uint32_t back = kP2pNone;  // previous label, kP2pNone for a first label
  uint32_t states = kP2pNone;  // index into the state store, kP2pNone for none
  int32_t bound = 0;        // lower estimate of the seconds still needed (0 without destination)
  uint8_t mode = kP2pNoLabel;  // kP2pWalked, kP2pRidden, kP2pDriven, or kP2pNoLabel
};

struct P2pSpeeds {
  float walk_mps = 0;  // m/s (callers: km/h * 5 / 18 in double, rounded to float)
  float bike_mps = 0;
  uint32_t max_lts = 2;
};

// Edge -> the labels standing for it, in arrival order. An open-addressing
// table of list ends; the lists run through `next` (one entry per label).
class EdgeLabelLists {
 public:
  // Appends label `label` (the next label index or an older one) to e's list.
  void push(uint32_t edge, uint32_t label);
  // The first label of e's list, kP2pNone when empty.
  uint32_t first(uint32_t edge) const noexcept;
  uint32_t next(uint32_t label) const noexcept { return label < next_.size() ? next_[label] : kP2pNone; }
  // Removes `label` from e's list; `prev` is the label before it (kP2pNone
  // when it is the first).
  void unlink(uint32_t edge, uint32_t prev, uint32_t label);
  bool contains(uint32_t label) const noexcept { return label < live_.size() && live_[label]; }
  std::vector<uint32_t> list(uint32_t edge) const;

 private:
  struct Slot {
    uint32_t edge = kP2pNone;
    uint32_t head = kP2pNone;
    uint32_t tail = kP2pNone;
  };
  Slot* find(uint32_t edge) noexcept;
  const Slot* find(uint32_t edge) const noexcept;
  Slot& find_or_insert(uint32_t edge);
  std::vector<Slot> slots_;  // power-of-two size, at most half full
  size_t used_ = 0;
  std::vector<uint32_t> next_;  // per label
  std::vector<uint8_t> live_;   // per label: in its edge's list
};

struct P2pHeapEntry {
  int32_t key = 0;  // time + bound
  uint32_t label = 0;
};

struct P2pSearch {
  const StreetLayer* layer = nullptr;
  StreetMode mode = StreetMode::Walk;
  bool backward = false;
  P2pSpeeds speeds;

  // results and working state
  std::vector<P2pLabel> labels;
  std::vector<RestrictionStates> state_store;
  std::vector<P2pHeapEntry> heap;  // binary min-heap on key
  EdgeLabelLists edge_labels;
  std::vector<uint32_t> found_stops;                // in order of first reach
  std::unordered_map<int32_t, int32_t> reached_stops;  // stop -> earliest time
  int32_t best_destination_time = kUnreached;
  std::optional<std::string> note;                  // see "Via-order choices"
  std::vector<uint8_t> recorded_choices;

  // set by the caller before the run
  std::optional<Linkage> destination;
  // Per street vertex its stop id, -1 for none; the caller's table, which must
  // outlive the run. Without it no stop is recorded.
  std::optional<std::span<const int32_t>> vertex_stops;
  int32_t min_stop_time = 0;    // stops reached earlier are not recorded
  int32_t time_limit_s = 0;     // labels at or beyond it are not made; 0 or less: none
  int32_t distance_limit_m = 0; // labels beyond it are not made; below 1: none
  std::optional<std::vector<uint8_t>> replay_choices;
  std::optional<std::unordered_map<uint64_t, uint8_t>> choice_map;

  // derived
  RestrictionTracker restrictions;  // car searches: backward for a backward search
  std::optional<std::vector<uint64_t>> via_keys;  // sorted, built on first use
  bool origin_set = false;
  Linkage origin;
  int32_t origin_lat = 0;  // 1e-7 degree, for the bound
  double lon_scale = 0;    // mm per 1e-7 degree of longitude
  double seconds_per_mm = 0;
};

// An empty search. Backward car searches index `no_turn_restrictions` by to
// edge (RestrictionTracker::backward). The walking speed must be at least 1 mm/s (the option checks).
P2pSearch new_p2p_search(const StreetLayer& layer, StreetMode mode, const P2pSpeeds& speeds,
                         bool backward);

// Forward searches: two first labels from the linked point, one at the
// pair's from vertex by edge 2k+1 and one at its to vertex by edge 2k, each
// charged the off-street walk (whole mm / walking mm/s) and the partial edge
// (whole metres at the mode's speed, or the car speed of that direction,
// truncated). No time limit applies to them.
void set_origin(P2pSearch& s, const Linkage& origin);

// One first label at vertex v for edge e, charged `part_mm` of e's length
// (that share of e's whole step time, truncated) and the off-street walk.
// A bicycle that may not ride e at max_lts 1 to 3 may ride it at 4 (the
// cyclist starts on that street); nothing is added when the mode may not use
// e at all or when a set time limit is reached. Egress searches seed both
// directions of the destination's pair: (from vertex, 2k, along_from) and
// (to vertex, 2k+1, along_to), both with the off-street distance.
void add_origin_edge(P2pSearch& s, uint32_t vertex, uint32_t edge, int32_t part_mm,
                     int32_t off_street_mm);

// One first label at vertex v without an edge: time 0, distance 0, no
// restriction states, the search's mode, queued with key 0. It stands in no
// edge list, so no result reads it as a label at a vertex or at a target; its
// first step may take a connector. Transfer walks start so at a stop's vertex.
void add_origin_vertex(P2pSearch& s, uint32_t vertex);

// The label for continuing label `l` (index `index`) over edge x, or a label
// of mode kP2pNoLabel when the step is refused: by a turn restriction, as a
// second connector in a row (a first label may take one), or by the mode's
// permission. Advancing the restriction states makes the via-order choices,
// even when the step is then refused.
P2pLabel step_label(P2pSearch& s, const P2pLabel& l, uint32_t index, uint32_t x,
                    const P2pSpeeds& speeds);

// The states of a new car label on `edge` after `states`: the restrictions
// that start there (forward: from edge, backward: to edge) at progress 1.
RestrictionStates start_label_restrictions(const P2pSearch& s, RestrictionStates states,
                                           uint32_t edge);
// The states after stepping from `l` onto x, or nothing when a restriction
// forbids it. Non-car labels and labels without states give an empty list.
std::optional<RestrictionStates> advance_label_restrictions(P2pSearch& s, const P2pLabel& l,
                                                            uint32_t x);

void push_edge_label(P2pSearch& s, uint32_t edge, uint32_t label);
void p2p_heap_push(P2pSearch& s, int32_t key, uint32_t label);
std::optional<P2pHeapEntry> p2p_heap_pop(P2pSearch& s);

// Runs the seeded search until the heap is empty, until a popped label is
// slower than the best destination time, or until kMaxP2pStops stops are
// recorded. Labels without an edge (a caller's own vertex seed) are expanded
// like the others but stand in no edge list.
void run_p2p_search(P2pSearch& s);

// The best label that reaches the point of `target` (vertex -1, edge 2k from
// the from vertex or 2k+1 from the to vertex in a forward search; the
// reverse edges leaving the point in a backward search), or a label of mode
// kP2pNoLabel. The part of the edge is charged at the label's mode speed,
// rounded half up; a car label pays the turn onto (forward) or off (backward)
// the target edge. Ties go to the later candidate: the to-vertex end. The
// target edge's permissions and the connector rule play no part, and there
// is no along-edge candidate on the start pair. Advances restriction states,
// so it may record via-order choices.
P2pLabel best_label_at_linkage(P2pSearch& s, const Linkage& target);

// The fastest label standing at vertex v (in-edges of a forward search,
// out-edges of a backward one; ties: the later label of an edge, the earlier
// edge), or nothing.
std::optional<uint32_t> best_label_at_vertex(const P2pSearch& s, uint32_t v);

// The label indices from the first label to `label` (empty for kP2pNone).
std::vector<uint32_t> label_path(const P2pSearch& s, uint32_t label);

// The bound of a label at vertex v towards the destination (0 without one).
// Valid once run_p2p_search has set the scales.
int32_t p2p_bound(const P2pSearch& s, uint32_t v) noexcept;

}  // namespace velkora
