#include "street/routing/search.hpp"
#include "street/routing/detail/search_internals.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr uint32_t kSignBit = 0x80000000u;

inline uint32_t bucket_of(uint32_t key, uint32_t last) noexcept {
  return key == last ? 0u : 32u - static_cast<uint32_t>(std::countl_zero(key ^ last));
}

constexpr int32_t turn_cost_of_angle(int32_t a) noexcept {
  if (a < 27) return 0;
  if (a < 153) return 30;
  if (a < 207) return 90;
  if (a < 333) return 10;
  return 0;
}

// turn_cost(in, out) at kTurnCosts[in - out + 360]: bearings lie in
// -180 .. 178, so the difference lies in -358 .. 358.
constexpr auto kTurnCosts = [] {
  std::array<int8_t, 720> t{};
  for (int32_t d = -360; d < 360; ++d) t[static_cast<size_t>(d + 360)] =
      static_cast<int8_t>(turn_cost_of_angle(d < 0 ? d + 360 : d));
  return t;
}();

inline int32_t table_turn_cost(int32_t in, int32_t out) noexcept {
  return kTurnCosts[static_cast<size_t>(in - out + 360)];
}

// The float m/s of a partial edge: the mode's speed, or the car speed of the edge.
inline float seed_speed(const StreetLayer& l, const StreetRouter& r, uint32_t edge) noexcept {
  switch (r.mode) {
    case StreetMode::Walk: return r.speeds.walk_mps;
    case StreetMode::Bicycle: return r.speeds.bike_mps;
    case StreetMode::Car: break;
  }
  return static_cast<float>(l.car_speed_cms[edge] / 100.0);
}

void check_search_inputs(const StreetLayer& layer, const StreetRouter& router, const Linkage& o,
                         const StreetSearchState& s, const SearchTargets* targets) {
  const size_t E = layer.edge_count(), V = layer.vertex_count();
  if (router.edges.size() != E || router.positions.size() != E || router.edge_ids.size() != E ||
      s.vertex_times.size() != V || (!s.edge_times.empty() && s.edge_times.size() != E) ||
      (!s.vertex_labels.empty() && s.vertex_labels.size() != 2 * V) ||
      layer.out_edge_offsets.size() != V + 1)
    internal_error("the street router or search state does not belong to this street layer");
  if (E >= kSideLabelBit || V >= kSideLabelBit)
    internal_error("a street layer too large for the search's labels");
  if ((o.edge | 1u) >= E)
    internal_error("origin edge " + std::to_string(o.edge) + " outside the street layer");
  if (router.speeds.walk_mms <= 0) internal_error("a walking speed below 1 mm/s reached the search");
  if (targets && targets->is_target.size() != V)
    internal_error("search targets that do not belong to this street layer");
}

inline void radix_push(RadixHeap& h, int32_t time, uint32_t label) {
  uint32_t key = static_cast<uint32_t>(time) ^ kSignBit;
  if (key < h.last) key = h.last;
  h.buckets[bucket_of(key, h.last)].emplace_back(key, label);
  ++h.count;
}

// A smallest key's (time, label) into t and label, the last pushed among
// equal keys; false when the heap is empty.
inline bool radix_pop(RadixHeap& h, int32_t& t, uint32_t& label) {
  if (h.count == 0) return false;
  if (h.buckets[0].empty()) {
    size_t i = 1;
    while (i <= 32 && h.buckets[i].empty()) ++i;
    if (i > 32) internal_error("a non-empty bucket");
    std::vector<std::pair<uint32_t, uint32_t>>& taken = h.buckets[i];
    uint32_t m = taken[0].first;
    for (const auto& p : taken) m = std::min(m, p.first);
    h.last = m;
    // Every key of bucket i goes to a lower bucket, so the list can be read
    // while the others grow.
    for (const auto& p : taken) h.buckets[bucket_of(p.first, m)].push_back(p);
    taken.clear();
    if (h.buckets[0].empty()) internal_error("bucket 0 is non-empty");
  }
  const auto p = h.buckets[0].back();
  h.buckets[0].pop_back();
  --h.count;
  t = static_cast<int32_t>(p.first ^ kSignBit);
  label = p.second;
  return true;
}

// When a search with targets may stop: once every target is reached, the
// largest of their times bounds them all (times only fall), and once the
// queue hands out a time at or beyond it, every later label is later still,
// so none of them can lower a target's time.
class StopRule {
 public:
  StopRule(const SearchTargets* t, const std::vector<int32_t>& vertex_times)
      : marks_(t ? t->is_target.data() : nullptr),
        vertices_(t ? t->vertices : std::span<const uint32_t>()),
        times_(vertex_times) {
    restart();
  }
  // Back to no target reached, for a search that starts again.
  void restart() noexcept {
    remaining_ = vertices_.size();
    stop_ = marks_ && remaining_ == 0 ? std::numeric_limits<int32_t>::min()
                                      : std::numeric_limits<int32_t>::max();
  }
  // Whether the search keeps v's time: with targets, only theirs.
  bool keeps(uint32_t v) const noexcept { return !marks_ || marks_[v]; }
  // Vertex v was reached for the first time.
  void reached(uint32_t v) noexcept {
    if (marks_ && marks_[v] && --remaining_ == 0) {
      int32_t m = std::numeric_limits<int32_t>::min();
      for (uint32_t x : vertices_) m = std::max(m, times_[x]);
      stop_ = m;
    }
  }
  bool done(int32_t popped) const noexcept { return popped >= stop_; }
  // The time at and beyond which done() holds.
  int32_t stop_time() const noexcept { return stop_; }

 private:
  const uint8_t* marks_;
  std::span<const uint32_t> vertices_;
  const std::vector<int32_t>& times_;
  size_t remaining_;
  int32_t stop_ = std::numeric_limits<int32_t>::max();  // never: no popped time reaches it
};

inline void lower_vertex(StreetSearchState& s, uint32_t v, int32_t t, StopRule& stop) {
  if (!stop.keeps(v)) return;
  int32_t& cur = s.vertex_times[v];
  if (t < cur) {
    const bool first = cur == kUnreached;
    cur = t;
    if (first) {
      s.touched_vertices.push_back(v);
      stop.reached(v);
    }
  }
}

// The time after a step of `cost` seconds at `t`: saturating, and at least
// one second more.
inline int32_t step_time(int32_t t, int32_t cost) noexcept {
  int32_t t2 = saturating_add_i32(t, cost);
  if (t2 == t && t < kUnreached) t2 = t + 1;
  return t2;
}

// Walking and cycling: label (v, via_link) at vertex_labels[2v + via_link],
// queued on the radix heap when it improves.
inline void relax_vertex(StreetSearchState& s, uint32_t v, uint32_t via_link, int32_t t,
                         StopRule& stop) {
  const uint32_t id = 2 * v + via_link;
  int32_t& cur = s.vertex_labels[id];
  if (t < cur) {
    if (cur == kUnreached) s.touched_labels.push_back(id);
    cur = t;
    lower_vertex(s, v, t, stop);
    radix_push(s.radix, t, id);
  }
}

// Walking and cycling: the labels on the radix heap expanded until it is
// empty or the stop rule ends the search.
void expand_vertices(const StreetLayer& layer, const StreetRouter& router, int32_t limit,
                     StreetSearchState& s, StopRule& stop) {
  const RouterEdge* table = router.edges.data();
  const uint32_t* offsets = layer.out_edge_offsets.data();
  const int32_t* labels = s.vertex_labels.data();
  int32_t t;
  uint32_t id;
  while (radix_pop(s.radix, t, id)) {
    if (t > labels[id]) continue;  // stale
    if (stop.done(t)) break;
    const uint32_t v = id >> 1;
    const bool from_link = (id & 1u) != 0;
    for (uint32_t i = offsets[v], end = offsets[v + 1]; i < end; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0) continue;
      if (from_link && x.is_link) continue;
      const int32_t t2 = step_time(t, x.seconds);
      if (t2 >= limit) continue;
      relax_vertex(s, x.head, x.is_link, t2, stop);
    }
  }
}

// Walking and cycling: labels on (vertex, reached over a link edge), on the
// radix heap.
void search_vertices(const StreetLayer& layer, const StreetRouter& router,
                     const std::array<Seed, 2>& seeds, int32_t limit, StreetSearchState& s,
                     StopRule& stop) {
  for (const Seed& seed : seeds) {
    const RouterEdge& x = router.edges[router.positions[seed.edge]];
    relax_vertex(s, x.head, x.is_link, seed.time, stop);
  }
  expand_vertices(layer, router, limit, s, stop);
}

// Cars without restriction states: one label per edge, on the radix heap.
void search_edges(const StreetLayer& layer, const StreetRouter& router,
                  const std::array<Seed, 2>& seeds, int32_t limit, StreetSearchState& s,
                  StopRule& stop) {
  const RouterEdge* table = router.edges.data();
  const uint32_t* offsets = layer.out_edge_offsets.data();
  int32_t* labels = s.edge_times.data();
  auto relax = [&](uint32_t p, uint32_t head, int32_t t) {
    int32_t& cur = labels[p];
    if (t < cur) {
      if (cur == kUnreached) s.touched_edges.push_back(p);
      cur = t;
      lower_vertex(s, head, t, stop);
      radix_push(s.radix, t, p);
    }
  };
  for (const Seed& seed : seeds) {
    const uint32_t p = router.positions[seed.edge];
    relax(p, table[p].head, seed.time);
  }
  int32_t t;
  uint32_t p;
  while (radix_pop(s.radix, t, p)) {
    if (t > labels[p]) continue;  // stale
    if (stop.done(t)) break;
    const RouterEdge& in = table[p];
    const bool from_link = in.is_link != 0;
    for (uint32_t i = offsets[in.head], end = offsets[in.head + 1]; i < end; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0) continue;
      if (from_link && x.is_link) continue;
      const int32_t t2 =
          step_time(t, saturating_add_i32(x.seconds, table_turn_cost(in.arrival, x.bearing)));
      if (t2 >= limit) continue;
      relax(i, x.head, t2);
    }
  }
}

// The side label of (position, states) unless the edge has one with exactly
// these states (whose index goes to `match` when given).
Relaxed relax_with_states(StreetSearchState& s, uint32_t position, uint32_t edge, uint32_t head,
                          int32_t time, std::span<const RestrictionState> states, uint8_t marker,
                          StopRule& stop, uint32_t* match = nullptr) {
  uint32_t last = kNoSideLabel;
  for (uint32_t i = s.side_first[position]; i != kNoSideLabel; i = s.side_next[i]) {
    const SideLabel& l = s.side_labels[i];
    if (l.state_count == states.size() &&
        std::equal(states.begin(), states.end(), s.side_states.begin() + l.first_state)) {
      if (match) *match = i;
      return {};
    }
    last = i;
  }
  const size_t idx = s.side_labels.size();
  if (idx >= kSideLabelBit) internal_error("too many side labels in one street search");
  const uint32_t label = static_cast<uint32_t>(idx);
  s.side_labels.push_back({edge, position, static_cast<uint32_t>(s.side_states.size()),
                           static_cast<uint32_t>(states.size())});
  s.side_states.insert(s.side_states.end(), states.begin(), states.end());
  s.side_times.push_back(time);
  s.side_markers.push_back(marker);
  s.side_next.push_back(kNoSideLabel);
  if (last == kNoSideLabel)
    s.side_first[position] = label;
  else
    s.side_next[last] = label;
  lower_vertex(s, head, time, stop);
  return {true, label};
}

Relaxed relax_any(StreetSearchState& s, uint32_t position, uint32_t edge, uint32_t head,
                  int32_t time, std::span<const RestrictionState> states, uint8_t marker,
                  StopRule& stop) {
  if (!states.empty())
    return relax_with_states(s, position, edge, head, time, states, marker, stop);
  int32_t& cur = s.edge_times[position];
  if (!(time < cur)) return {};
  if (cur == kUnreached) s.touched_edges.push_back(position);
  cur = time;
  lower_vertex(s, head, time, stop);
  return {true, kNoSideLabel};
}

// What the restricted search's steps share.
struct RestrictedRun {
  const RouterEdge* table;
  const uint32_t* edge_ids;
  const uint32_t* offsets;
  int32_t* labels;  // edge_times
  int32_t limit;
  RestrictionTracker restrictions;
  StreetSearchState& s;
  StopRule& stop;
  RestrictionStates states, next;
  const uint32_t* start_offsets;  // the router's lists of what starts on an edge
  const RestrictionState* start_states;
  // With targets, the labels go to these buckets instead of the binary heap
  // (see restricted_bucket_loop): side labels from level_first on were made
  // by labels of the time being expanded; `from_contested` says that the
  // label being expanded is a contested side label or descends from one.
  TimeBuckets* buckets = nullptr;
  uint32_t level_first = 0;
  bool from_contested = false;
};

// The ring's slot of time t.
inline uint32_t bucket_slot(int32_t t) noexcept {
  return static_cast<uint32_t>(t) & (kTimeBucketCount - 1);
}

// Adds (t, id) to the buckets: t is at least q.now.
inline void bucket_push(TimeBuckets& q, int32_t t, uint32_t id) {
  if (int64_t{t} - q.now >= int64_t{kTimeBucketCount}) [[unlikely]] {
    q.far.push_back({t, id});
    std::push_heap(q.far.begin(), q.far.end(),
                   [](const HeapEntry& a, const HeapEntry& b) { return a.time > b.time; });
    return;
  }
  uint32_t e = q.free;
  if (e == kNoBucketEntry) [[unlikely]] {
    e = static_cast<uint32_t>(q.entries.size());
    q.entries.emplace_back();
  } else {
    q.free = q.entries[e].next;
  }
  uint32_t& head = q.heads[bucket_slot(t)];
  q.entries[e] = {id, head};
  head = e;
  ++q.live;
}

// The entries of `far` that the ring now covers, into their buckets.
inline void bucket_take_far(TimeBuckets& q) {
  const auto later = [](const HeapEntry& a, const HeapEntry& b) { return a.time > b.time; };
  while (!q.far.empty() && int64_t{q.far.front().time} - q.now < int64_t{kTimeBucketCount}) {
    const HeapEntry x = q.far.front();
    std::pop_heap(q.far.begin(), q.far.end(), later);
    q.far.pop_back();
    bucket_push(q, x.time, x.id);
  }
}

// The buckets empty from time `now` on, keeping their room.
inline void bucket_clear(TimeBuckets& q, int32_t now) {
  if (q.heads.empty()) q.heads.assign(kTimeBucketCount, kNoBucketEntry);
  if (q.live != 0) std::fill(q.heads.begin(), q.heads.end(), kNoBucketEntry);
  q.entries.clear();
  q.far.clear();
  q.side_kinds.clear();
  for (uint32_t p : q.descendant_edges) {
    q.descendant_marks[p] = 0;
    q.descendant_times[p] = kUnreached;
  }
  q.descendant_edges.clear();
  q.descendant_vertices.clear();
  q.free = kNoBucketEntry;
  q.live = 0;
  q.now = now;
}

// Moves q.now on to the next time with entries; false when there are none.
inline bool bucket_advance(TimeBuckets& q) {
  if (q.live == 0) {
    if (q.far.empty()) return false;
    q.now = q.far.front().time;
    bucket_take_far(q);
    return true;
  }
  do {
    ++q.now;
    if (!q.far.empty()) bucket_take_far(q);
  } while (q.heads[bucket_slot(q.now)] == kNoBucketEntry);
  return true;
}

// An entry of time q.now off its bucket, which is not empty.
inline uint32_t bucket_pop(TimeBuckets& q) {
  uint32_t& head = q.heads[bucket_slot(q.now)];
  const uint32_t e = head;
  BucketEntry& x = q.entries[e];
  head = x.next;
  x.next = q.free;
  q.free = e;
  --q.live;
  return x.id;
}

// What the buckets know of a side label (TimeBuckets::side_kinds).
inline constexpr uint8_t kClearLabel = 0, kContestedLabel = 1, kDescendantLabel = 2;

inline uint8_t side_kind(const TimeBuckets& q, uint32_t label) noexcept {
  return label < q.side_kinds.size() ? q.side_kinds[label] : kClearLabel;
}
inline void set_side_kind(TimeBuckets& q, uint32_t label, uint8_t kind) {
  if (label >= q.side_kinds.size()) q.side_kinds.resize(label + 1, kClearLabel);
  q.side_kinds[label] = kind;
}

// A step of a descendant of a contested label reached vertex v at t: the
// search must run again if that is v's time in the end.
inline void note_descendant_time(RestrictedRun& r, uint32_t v, int32_t t) {
  if (r.stop.keeps(v)) r.buckets->descendant_vertices.push_back({v, t});
}

// On the buckets, a step met side label m (of the edge ending at `head`)
// with its states at t2: whether and when the heap's order could give m
// that time instead (restricted_bucket_loop). A clear label made at an
// earlier time, or at this time with this time, refuses it in every order;
// made at this time with another time, m is contested and takes the least.
// A contested label is made at its time in every order: it takes the least
// of the times offered then. A descendant's label may be made later in the
// heap's order: it takes the least time offered before it is expanded.
void meet_side_label(RestrictedRun& r, uint32_t m, uint32_t head, int32_t t2) {
  TimeBuckets& q = *r.buckets;
  const uint8_t kind = side_kind(q, m);
  int32_t& time = r.s.side_times[m];
  if (kind != kDescendantLabel && (m < r.level_first || time == t2)) return;
  if (kind == kClearLabel) set_side_kind(q, m, kContestedLabel);
  if (t2 < time) {
    // Not expanded yet: its time is later than the one being expanded.
    time = t2;
    lower_vertex(r.s, head, t2, r.stop);
    bucket_push(q, t2, kSideLabelBit | m);
  }
  note_descendant_time(r, head, time);
}

// Queues label `id` at t2 on the run's queue.
inline void queue_label(RestrictedRun& r, int32_t t2, uint32_t id) {
  if (r.buckets)
    bucket_push(*r.buckets, t2, id);
  else
    time_heap_push(r.s.restricted_heap, t2, id);
}

// The time of a step of `cost` >= 0 seconds from t below the limit, or -1:
// step_time's rule (at least one second), its saturation falling at or
// beyond the limit anyway.
[[gnu::always_inline]] inline int64_t step_below(int32_t t, int64_t cost, int32_t limit) noexcept {
  const int64_t t2 = int64_t{t} + std::max<int64_t>(cost, 1);
  return t2 < limit ? t2 : -1;
}

// The time of the step at t onto entry x from an edge arriving on bearing
// `arrival` (a link edge when from_link is 1), or -1 when x is closed to
// cars, would be a second link edge in a row or reaches the limit: one test
// for the three.
[[gnu::always_inline]] inline int64_t entry_step(const RouterEdge& x, int32_t t, int32_t arrival,
                                                 uint8_t from_link, int32_t limit) noexcept {
  const int64_t cost = int64_t{x.seconds} + table_turn_cost(arrival, x.bearing);
  const int64_t reach = int64_t{t} + std::max<int64_t>(cost, 1);
  const bool closed = (x.seconds < 0) | ((from_link & x.is_link) != 0);
  return (closed ? int64_t{limit} : reach) >= limit ? -1 : reach;
}

[[gnu::always_inline]] inline void relax_plain(RestrictedRun& r, uint32_t i, uint32_t head,
                                               int32_t t2) {
  int32_t& cur = r.labels[i];
  if (t2 < cur) {
    if (cur == kUnreached) r.s.touched_edges.push_back(i);
    cur = t2;
    lower_vertex(r.s, head, t2, r.stop);
    queue_label(r, t2, i);
  }
}

// The label (i, t2) with `states`: a side label, or a plain one when there
// are none.
void relax_with(RestrictedRun& r, uint32_t i, int32_t t2, std::span<const RestrictionState> states) {
  const uint32_t head = r.table[i].head;
  if (states.empty()) {
    if (r.from_contested) {
      TimeBuckets& q = *r.buckets;
      if (!q.descendant_marks[i]) {
        q.descendant_marks[i] = 1;
        q.descendant_edges.push_back(i);
      }
      q.descendant_times[i] = std::min(q.descendant_times[i], t2);
      note_descendant_time(r, head, t2);
    }
    relax_plain(r, i, head, t2);
    return;
  }
  uint32_t match = kNoSideLabel;
  const Relaxed q = relax_with_states(r.s, i, r.edge_ids[i], head, t2, states, 0, r.stop, &match);
  if (q.improved) {
    if (r.buckets) {
      set_side_kind(*r.buckets, q.label, r.from_contested ? kDescendantLabel : kClearLabel);
      if (r.from_contested) note_descendant_time(r, head, t2);
    }
    queue_label(r, t2, kSideLabelBit | q.label);
  } else if (r.buckets) {
    meet_side_label(r, match, head, t2);
  }
}

// A step from a label without states onto position i, where a restriction
// starts: the router's list of what starts there, or the tracker's.
[[gnu::noinline]] void step_onto_start(RestrictedRun& r, uint32_t i, int32_t t2) {
  if (const uint32_t list = r.table[i].start_list; list != 0) {
    const uint32_t begin = r.start_offsets[list - 1], end = r.start_offsets[list];
    relax_with(r, i, t2, {r.start_states + begin, end - begin});
    return;
  }
  r.next.clear();
  r.restrictions.start(r.next, EdgeIdx(r.edge_ids[i]));
  relax_with(r, i, t2, r.next);
}

// The steps from side label `label` at t: its states advanced onto each
// edge, those of restrictions starting there added. (Closed entries are
// passed over before the states are advanced, so its test is its own.)
[[gnu::noinline]] void expand_side_label(RestrictedRun& r, uint32_t label, int32_t t) {
  const SideLabel& l = r.s.side_labels[label];
  r.states.assign(r.s.side_states.begin() + l.first_state,
                  r.s.side_states.begin() + l.first_state + l.state_count);
  const RouterEdge& in = r.table[l.position];
  const bool from_link = in.is_link != 0;
  for (uint32_t i = r.offsets[in.head], end = r.offsets[in.head + 1]; i < end; ++i) {
    const RouterEdge& x = r.table[i];
    if (x.seconds < 0) continue;
    if (from_link && x.is_link) continue;
    if (!r.restrictions.advance_into(r.states, EdgeIdx(r.edge_ids[i]), r.next)) continue;
    if (x.starts_restriction) r.restrictions.start(r.next, EdgeIdx(r.edge_ids[i]));
    const int64_t t2 =
        step_below(t, int64_t{x.seconds} + table_turn_cost(in.arrival, x.bearing), r.limit);
    if (t2 >= 0) relax_with(r, i, static_cast<int32_t>(t2), r.next);
  }
}

// A target vertex's label at t, in the restricted loop: lowers its time
// (the first time, the stop rule learns of it).
[[gnu::noinline]] void lower_target(RestrictedRun& r, uint32_t v, int32_t t) {
  lower_vertex(r.s, v, t, r.stop);
}

// The restricted search's loop from the seeds on the heap. Everything the
// steps of a label without states touch is held in locals (the heap's arrays
// and size too), so that the loop keeps them in registers; the rare steps
// (side labels, restriction starts, a target's time, a growing heap) go
// through the state and the locals are read again after them. With targets,
// the edges set are not listed (the reset clears all edge labels) and only
// the targets' vertex times are kept.
template <bool kTargets>
[[gnu::noinline]] void restricted_loop(RestrictedRun& r, const SearchTargets* targets) {
  const RouterEdge* const table = r.table;
  const uint32_t* const offsets = r.offsets;
  int32_t* const labels = r.labels;
  const int32_t limit = r.limit;
  const uint32_t n_positions = static_cast<uint32_t>(r.s.edge_times.size());
  const uint8_t* const marks = kTargets ? targets->is_target.data() : nullptr;
  int32_t* const vertex_times = r.s.vertex_times.data();
  TimeHeap& heap = r.s.restricted_heap;
  int32_t* hk = heap.times.data();
  uint32_t* hd = heap.ids.data();
  size_t hn = heap.size, hroom = heap.times.size();
  int32_t stop_at = r.stop.stop_time();
  // Before and after a step that goes through the state.
  const auto to_state = [&] { heap.size = hn; };
  const auto from_state = [&] {
    hk = heap.times.data();
    hd = heap.ids.data();
    hn = heap.size;
    hroom = heap.times.size();
    stop_at = r.stop.stop_time();
  };
  while (hn > 0) {
    const HeapEntry top = time_heap_sift_out(hk, hd, hn);
    const int32_t t = top.time;
    const uint32_t p = top.id;
    const bool side = (p & kSideLabelBit) != 0;
    if (!side && t > labels[p]) continue;  // stale
    if (t >= stop_at) break;
    // The next label's entries (the root's, which the next take returns
    // unless a step pushes something earlier) are fetched ahead while this
    // one is expanded, and again after it when the root changed.
    const uint32_t root = hn > 0 ? hd[0] : kNoSideLabel;
    if (root < n_positions) {
      const uint32_t next = root;
      __builtin_prefetch(labels + next);
      const uint32_t first_out = offsets[table[next].head];
      __builtin_prefetch(table + first_out);
      __builtin_prefetch(labels + first_out);
    }
    if (side) [[unlikely]] {
      to_state();
      expand_side_label(r, p & ~kSideLabelBit, t);
      from_state();
    } else {
      const RouterEdge& in = table[p];
      const uint8_t from_link = in.is_link;
      const int32_t arrival = in.arrival;
      const uint32_t begin = offsets[in.head], end = offsets[in.head + 1];
      // Room for a push per entry.
      if (hn + (end - begin) + 2 > hroom) [[unlikely]] {
        to_state();
        time_heap_reserve(heap, end - begin);
        from_state();
      }
      for (uint32_t i = begin; i < end; ++i) {
        const RouterEdge& x = table[i];
        const int64_t reach = entry_step(x, t, arrival, from_link, limit);
        if (reach < 0) continue;
        const int32_t t2 = static_cast<int32_t>(reach);
        if (x.starts_restriction) [[unlikely]] {
          to_state();
          step_onto_start(r, i, t2);
          from_state();
          continue;
        }
        int32_t& cur = labels[i];
        if (!(t2 < cur)) continue;
        if constexpr (!kTargets) {
          if (cur == kUnreached) r.s.touched_edges.push_back(i);
        }
        cur = t2;
        const uint32_t head = x.head;
        if constexpr (kTargets) {
          if ((marks[head] != 0) & (t2 < vertex_times[head])) [[unlikely]] {
            lower_target(r, head, t2);
            stop_at = r.stop.stop_time();
          }
        } else {
          lower_vertex(r.s, head, t2, r.stop);
        }
        time_heap_sift_in(hk, hd, hn, t2, i);
      }
    }
    if (hn > 0 && hd[0] != root && hd[0] < n_positions) {
      const uint32_t first_out = offsets[table[hd[0]].head];
      __builtin_prefetch(table + first_out);
      __builtin_prefetch(labels + first_out);
    }
  }
  to_state();
}

// Whether a search on the buckets gave the times the binary heap's order
// gives: no descendant of a contested label offered a target vertex the time
// it holds at the end.
bool contests_decided_nothing(const RestrictedRun& r) {
  for (const auto& [v, t] : r.buckets->descendant_vertices)
    if (r.s.vertex_times[v] == t) return false;
  return true;
}

// The steps from plain label (p, t) on the buckets when it descends from a
// contested label (a descendant offered it its time): those of
// restricted_bucket_loop, each one a descendant's.
[[gnu::noinline]] void expand_descendant_edge(RestrictedRun& r, uint32_t p, int32_t t) {
  r.from_contested = true;
  const RouterEdge& in = r.table[p];
  const uint8_t from_link = in.is_link;
  for (uint32_t i = r.offsets[in.head], end = r.offsets[in.head + 1]; i < end; ++i) {
    const RouterEdge& x = r.table[i];
    const int64_t t2 = entry_step(x, t, in.arrival, from_link, r.limit);
    if (t2 < 0) continue;
    if (x.starts_restriction)
      step_onto_start(r, i, static_cast<int32_t>(t2));
    else
      relax_with(r, i, static_cast<int32_t>(t2), {});
  }
  r.from_contested = false;
}

// The restricted search given targets on the buckets, from the seeds there:
// the steps of restricted_loop<true>, the labels of each time taken in any
// order. False when the order might reach the targets' times, and the search
// must run again on the binary heap.
//
// Why the times are the heap's otherwise. Every step costs at least one
// second, so all labels of time t are queued before the first of them is
// taken, whatever the order, and what they make is later. Labels without
// states keep the least time offered and vertices the least time reached,
// whatever the order; a side label's state list reaches an edge once, first
// come first served. So the order among labels of one time matters only
// where two of them offer one new side label different times. That label
// is "contested" here and takes the least of them; in the heap's order it is
// made at the same time and gets one of them, no less. What descends from
// it then comes no earlier in the heap's order than here: its expansion,
// the side labels that makes (which may be made later in the heap's order,
// so they take the least time offered to them before they are expanded,
// see meet_side_label), the plain labels whose time a descendant offered
// (also when a step of no contest offered the same time), and their
// expansions, and so on. The labels that descend from no contest get the
// same times in the heap's order; the descendants no earlier ones. So if no
// descendant offered a target vertex the time it holds at the end
// (contests_decided_nothing), none does in the heap's order either, and the
// targets' times are those of the steps of no contest.
[[gnu::noinline]] bool restricted_bucket_loop(RestrictedRun& r, const SearchTargets& targets) {
  const RouterEdge* const table = r.table;
  const uint32_t* const offsets = r.offsets;
  int32_t* const labels = r.labels;
  const int32_t limit = r.limit;
  const uint32_t n_positions = static_cast<uint32_t>(r.s.edge_times.size());
  const uint8_t* const marks = targets.is_target.data();
  int32_t* const vertex_times = r.s.vertex_times.data();
  TimeBuckets& q = *r.buckets;
  int32_t stop_at = r.stop.stop_time();
  r.level_first = static_cast<uint32_t>(r.s.side_labels.size());
  for (;;) {
    if (q.heads[bucket_slot(q.now)] == kNoBucketEntry) {
      if (!bucket_advance(q)) break;
      r.level_first = static_cast<uint32_t>(r.s.side_labels.size());
    }
    const int32_t t = q.now;
    const uint32_t p = bucket_pop(q);
    const bool side = (p & kSideLabelBit) != 0;
    if (!side && t > labels[p]) continue;  // stale
    if (side && t != r.s.side_times[p & ~kSideLabelBit]) continue;  // a contested label lowered
    if (t >= stop_at) break;
    const bool descendant = !side && q.descendant_marks[p] && q.descendant_times[p] == t;
    // The next entry of this time, which the next take returns (what the
    // steps push is later), fetched ahead while this one is expanded.
    if (const uint32_t e = q.heads[bucket_slot(t)]; e != kNoBucketEntry) {
      const uint32_t next = q.entries[e].id;
      if (next < n_positions) {
        __builtin_prefetch(labels + next);
        const uint32_t first_out = offsets[table[next].head];
        __builtin_prefetch(table + first_out);
        __builtin_prefetch(labels + first_out);
      }
    }
    if (side || descendant) [[unlikely]] {
      if (side) {
        const uint32_t label = p & ~kSideLabelBit;
        r.from_contested = side_kind(q, label) != kClearLabel;
        expand_side_label(r, label, t);
        r.from_contested = false;
      } else {
        expand_descendant_edge(r, p, t);
      }
      stop_at = r.stop.stop_time();
      continue;
    }
    const RouterEdge& in = table[p];
    const uint8_t from_link = in.is_link;
    const int32_t arrival = in.arrival;
    for (uint32_t i = offsets[in.head], end = offsets[in.head + 1]; i < end; ++i) {
      const RouterEdge& x = table[i];
      const int64_t reach = entry_step(x, t, arrival, from_link, limit);
      if (reach < 0) continue;
      const int32_t t2 = static_cast<int32_t>(reach);
      if (x.starts_restriction) [[unlikely]] {
        step_onto_start(r, i, t2);
        stop_at = r.stop.stop_time();
        continue;
      }
      int32_t& cur = labels[i];
      if (!(t2 < cur)) continue;
      cur = t2;
      const uint32_t head = x.head;
      if ((marks[head] != 0) & (t2 < vertex_times[head])) [[unlikely]] {
        lower_target(r, head, t2);
        stop_at = r.stop.stop_time();
      }
      bucket_push(q, t2, i);
    }
  }
  return contests_decided_nothing(r);
}

// The seeds' labels on the run's queue.
void seed_restricted(RestrictedRun& r, const StreetRouter& router, const std::array<Seed, 2>& seeds) {
  for (const Seed& seed : seeds) {
    const uint32_t p = router.positions[seed.edge];
    r.states.clear();
    r.restrictions.start(r.states, EdgeIdx(seed.edge));
    const Relaxed q = relax_any(r.s, p, seed.edge, r.table[p].head, seed.time, r.states, 0, r.stop);
    if (q.improved) queue_label(r, seed.time, q.label == kNoSideLabel ? p : kSideLabelBit | q.label);
  }
}

// Cars on a layer with turn restrictions: labels inside a restriction carry
// their states as side labels; every label goes through the binary heap, in
// the push and pop sequence that decides which label of a state list is
// first. While a label is expanded, the router entries of the next one are
// fetched ahead (the heap's root, which the next take returns unless a step
// pushes something earlier). Given targets, the search runs on the buckets
// first, and again on the heap only when the order among labels of one time
// could change a target's time.
void search_restricted(const StreetLayer& layer, const StreetRouter& router,
                       const std::array<Seed, 2>& seeds, int32_t limit, StreetSearchState& s,
                       StopRule& stop, const SearchTargets* targets) {
  const auto run = [&] {
    return RestrictedRun{router.edges.data(), router.edge_ids.data(), layer.out_edge_offsets.data(),
                         s.edge_times.data(), limit, RestrictionTracker::forward(layer), s, stop, {},
                         {}, router.start_offsets.data(), router.start_states.data()};
  };
  if (targets) {
    // The seeds' edges are listed; the labels the loop sets are not.
    s.edge_times_unlisted = true;
    RestrictedRun r = run();
    r.buckets = &s.restricted_buckets;
    bucket_clear(s.restricted_buckets, std::min(seeds[0].time, seeds[1].time));
    if (s.restricted_buckets.descendant_marks.size() != s.edge_times.size()) {
      s.restricted_buckets.descendant_marks.assign(s.edge_times.size(), 0);
      s.restricted_buckets.descendant_times.assign(s.edge_times.size(), kUnreached);
    }
    seed_restricted(r, router, seeds);
    if (restricted_bucket_loop(r, *targets)) return;
    ++s.heap_reruns;
    reset_search_state(s);
    stop.restart();
    s.edge_times_unlisted = true;
  }
  RestrictedRun r = run();
  time_heap_clear(s.restricted_heap);
  seed_restricted(r, router, seeds);
  if (targets)
    restricted_loop<true>(r, targets);
  else
    restricted_loop<false>(r, nullptr);
}

}  // namespace

StreetSearchState new_street_search_state(const StreetLayer& layer) {
  StreetSearchState s;
  s.vertex_times.assign(layer.vertex_count(), kUnreached);
  return s;
}

void reset_search_state(StreetSearchState& s) {
  if (s.edge_times_unlisted) {
    std::fill(s.edge_times.begin(), s.edge_times.end(), kUnreached);
    s.edge_times_unlisted = false;
  } else {
    for (uint32_t p : s.touched_edges) s.edge_times[p] = kUnreached;
  }
  for (uint32_t l : s.touched_labels) s.vertex_labels[l] = kUnreached;
  for (uint32_t v : s.touched_vertices) s.vertex_times[v] = kUnreached;
  for (const SideLabel& l : s.side_labels) s.side_first[l.position] = kNoSideLabel;
  s.touched_edges.clear();
  s.touched_labels.clear();
  s.touched_vertices.clear();
  s.side_labels.clear();
  s.side_states.clear();
  s.side_times.clear();
  s.side_markers.clear();
  s.side_next.clear();
  if (!s.restricted_heap.times.empty()) time_heap_clear(s.restricted_heap);
  for (auto& b : s.radix.buckets) b.clear();
  s.radix.count = 0;
  s.radix.last = 0;
}

void radix_heap_push(RadixHeap& h, int32_t time, uint32_t label) { radix_push(h, time, label); }

std::optional<std::pair<int32_t, uint32_t>> radix_heap_pop(RadixHeap& h) {
  int32_t t;
  uint32_t label;
  if (!radix_pop(h, t, label)) return std::nullopt;
  return std::make_pair(t, label);
}

void relax_vertex_label(StreetSearchState& s, uint32_t vertex, bool via_link, int32_t time) {
  if (s.vertex_labels.size() != 2 * s.vertex_times.size() || vertex >= s.vertex_times.size())
    internal_error("relax_vertex_label on a search state without this vertex's labels");
  StopRule never(nullptr, s.vertex_times);
  relax_vertex(s, vertex, via_link ? 1u : 0u, time, never);
}

void continue_vertex_search(const StreetLayer& layer, const StreetRouter& router, int32_t limit,
                            StreetSearchState& s) {
  if (router.edges.size() != layer.edge_count() || s.vertex_labels.size() != 2 * layer.vertex_count() ||
      layer.out_edge_offsets.size() != layer.vertex_count() + 1)
    internal_error("continue_vertex_search on a router or state of another street layer");
  StopRule never(nullptr, s.vertex_times);
  expand_vertices(layer, router, limit, s, never);
}

std::array<Seed, 2> seed_origin_edge(const StreetLayer& layer, const StreetRouter& router,
                                     const Linkage& o) {
  const int32_t w = router.speeds.walk_mms;
  if (w <= 0) internal_error("a walking speed below 1 mm/s reached the search");
  const int32_t off = o.off_street_mm / w;
  const uint32_t fwd = o.edge & ~1u, bwd = fwd | 1u;
  if (bwd >= layer.edge_count())
    internal_error("origin edge " + std::to_string(o.edge) + " outside the street layer");
  float to_m = static_cast<float>(o.along_to_mm / 1000);
  float from_m = static_cast<float>(o.along_from_mm / 1000);
  int32_t t_fwd = saturating_add_i32(saturating_i32(to_m / seed_speed(layer, router, fwd)), off);
  int32_t t_bwd = saturating_add_i32(saturating_i32(from_m / seed_speed(layer, router, bwd)), off);
  return {Seed{bwd, t_bwd}, Seed{fwd, t_fwd}};
}

Relaxed relax_edge(StreetSearchState& s, const StreetRouter& router, uint32_t edge, int32_t time,
                   std::span<const RestrictionState> states, uint8_t marker) {
  if (s.edge_times.size() != router.edges.size())
    internal_error("relax_edge on a search state without edge labels");
  if (!states.empty() && s.side_first.empty()) s.side_first.assign(router.edges.size(), kNoSideLabel);
  StopRule never(nullptr, s.vertex_times);
  const uint32_t p = router.positions[edge];
  return relax_any(s, p, edge, router.edges[p].head, time, states, marker, never);
}

int32_t turn_cost(int32_t in, int32_t out) noexcept {
  return turn_cost_of_angle(in < out ? in - out + 360 : in - out);
}

TargetSet::TargetSet(const StreetLayer& layer, std::span<const Linkage> links)
    : marks_(layer.vertex_count(), 0) {
  for (const Linkage& l : links) {
    if (!l.found) continue;
    if (l.from_vertex >= marks_.size() || l.to_vertex >= marks_.size())
      internal_error("destination edge " + std::to_string(l.edge) + " outside the street layer");
    marks_[l.from_vertex] = 1;
    marks_[l.to_vertex] = 1;
  }
  for (uint32_t v = 0; v < marks_.size(); ++v)
    if (marks_[v]) vertices_.push_back(v);
}

void route_from_origin(const StreetLayer& layer, const StreetRouter& router,
                       const Linkage& origin, int32_t limit_s, StreetSearchState& s,
                       const SearchTargets* targets) {
  check_search_inputs(layer, router, origin, s, targets);
  reset_search_state(s);
  const auto seeds = seed_origin_edge(layer, router, origin);
  StopRule stop(targets, s.vertex_times);
  if (router.mode != StreetMode::Car) {
    if (s.vertex_labels.empty()) s.vertex_labels.assign(2 * layer.vertex_count(), kUnreached);
    search_vertices(layer, router, seeds, limit_s, s, stop);
    return;
  }
  if (s.edge_times.empty()) s.edge_times.assign(layer.edge_count(), kUnreached);
  if (router.restrictions) {
    if (s.side_first.empty()) s.side_first.assign(layer.edge_count(), kNoSideLabel);
    search_restricted(layer, router, seeds, limit_s, s, stop, targets);
  } else {
    search_edges(layer, router, seeds, limit_s, s, stop);
  }
}

DestinationTerms destination_terms(const StreetLayer& layer, const StreetRouter& router,
                                   const Linkage& d) {
  const int32_t w = router.speeds.walk_mms;
  const uint32_t fwd = d.edge & ~1u;
  if (fwd >= layer.edge_count() || d.from_vertex >= layer.vertex_count() ||
      d.to_vertex >= layer.vertex_count())
    internal_error("destination edge " + std::to_string(d.edge) + " outside the street layer");
  int32_t v = router.speeds.mode_mms;
  if (router.mode == StreetMode::Car)
    v = saturating_i32(static_cast<float>(layer.car_speed_cms[fwd] / 100.0) * 1000.0f);
  if (w <= 0) internal_error("a walking speed below 1 mm/s reached the search");
  DestinationTerms t;
  t.pair_edge = fwd;
  t.from_vertex = d.from_vertex;
  t.to_vertex = d.to_vertex;
  // A destination edge without a usable speed (a car speed of 0 or less, as
  // on an edge that a scenario closed to cars) cannot be travelled along.
  t.speed_mms = v;
  if (v <= 0) return t;
  t.off_s = d.off_street_mm / w;
  t.from_s = d.along_from_mm / v;
  t.to_s = d.along_to_mm / v;
  return t;
}

std::optional<int64_t> time_on_origin_pair(const StreetRouter& router, const Linkage& o,
                                           const Linkage& d, const DestinationTerms& t) {
  const int32_t along =
      saturating_narrow_i32(std::abs(static_cast<int64_t>(o.along_from_mm) - d.along_from_mm));
  return static_cast<int64_t>(o.off_street_mm / router.speeds.walk_mms) + t.off_s +
         along / t.speed_mms;
}

std::optional<int64_t> time_to_linkage(const StreetLayer& layer, const StreetRouter& router,
                                       const Linkage& o, const Linkage& d,
                                       const StreetSearchState& s) {
  if (d.from_vertex >= s.vertex_times.size() || d.to_vertex >= s.vertex_times.size())
    internal_error("destination edge " + std::to_string(d.edge) + " outside the street layer");
  return time_to_destination(router, o, d, destination_terms(layer, router, d), s);
}

}  // namespace velkora
