/*
 * Runs a label-correcting shortest-path search over directed street edges, forward from an origin
 * or backward from a destination, and keeps every label so a path can be read back. Seeding calls
 * put first labels in the label list, the edge lists and the heap; the main loop then pops the
 * smallest key and expands it, pricing each step, dropping steps that lose to a standing label and
 * queueing the rest. All working state lives in the search object, where labels refer to each
 * other, to edges and to stored restriction lists by index. Create the search, set its limits and
 * destination, seed it, run it, and then ask for results.
 */
#include "street/routing/p2p.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/binary_heap.hpp"
#include "base/saturating.hpp"
#include "numerics/fastmath_trig.hpp"
#include "street/routing/router.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

// Serves as the time limit when none is set. Because a new label's time must be strictly below the
// limit, a step whose time has saturated at 2147483647 is still dropped.
constexpr int32_t kMaxI32 = std::numeric_limits<int32_t>::max();
// Keeps index-based keys apart from relation ids in one choice map: record 5 without a shared id
// gets 2^63 + 5, which no non-negative 64-bit id can equal.
constexpr uint64_t kIndexKeyBit = uint64_t{1} << 63;


// Whole mm/s of a float m/s: the float product, truncated.
inline int32_t mm_per_s(float mps) noexcept { return speed_mms(mps); }

// Bearings in whole degrees where an edge starts and where it ends.
inline int32_t start_bearing(const StreetLayer& l, uint32_t e) noexcept {
  // Edges 2k and 2k+1 are the two directions of one pair and share its bearings. The odd direction
  // starts where the even one ends, facing the other way, so half a turn (128 of 256) is added and
  // the cast wraps it: 200 + 128 = 328 becomes 72.
  const uint32_t k = e >> 1;
  return bearing_degrees((e & 1u) ? static_cast<uint8_t>(l.bearing_out[k] + 128) : l.bearing_in[k]);
}
inline int32_t end_bearing(const StreetLayer& l, uint32_t e) noexcept {
  const uint32_t k = e >> 1;
  return bearing_degrees((e & 1u) ? static_cast<uint8_t>(l.bearing_in[k] + 128) : l.bearing_out[k]);
}

// Speed is stored per directed edge, not per pair, so the index is e and not e >> 1. A stored 1389
// gives 13.89 m/s.
inline float car_mps(const StreetLayer& l, uint32_t e) noexcept {
  return static_cast<float>(l.car_speed_cms[e] / 100.0);
}

// Edge ids index the layer's arrays directly, so an id that comes from a caller or a linkage goes
// through here before it is used.
void check_edge(const StreetLayer& l, uint32_t e) {
  if (e >= l.edge_count()) internal_error("edge " + std::to_string(e) + " outside the street layer");
}
void check_vertex(const StreetLayer& l, uint32_t v) {
  if (v >= l.vertex_count())
    internal_error("vertex " + std::to_string(v) + " outside the street layer");
}

// Lists the relation ids a forward search can use as choice keys. It is built once per search and
// kept, so the layer's restrictions must not change while the search lives.
const std::vector<uint64_t>& via_keys(P2pSearch& s) {
  if (!s.via_keys) {
    std::vector<uint64_t> keys;
    for (const TurnRestriction& r : s.layer->turn_restrictions)
      if (!r.is_only && r.via_edges.size() >= 2) keys.push_back(static_cast<uint64_t>(r.osm_relation_id));
    // unique drops just adjacent repeats and the later binary search needs order, so the sort has
    // to come first.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    s.via_keys = std::move(keys);
  }
  return *s.via_keys;
}

// A shared map couples two searches only if both derive the same key for a relation. A backward
// record therefore takes its id only when a forward search could have stored a choice under that
// id.
uint64_t choice_key(P2pSearch& s, uint32_t index, const RestrictionRecord& rec) {
  const uint64_t id = static_cast<uint64_t>(rec.r->osm_relation_id);
  if (!s.backward) return id;
  const auto& keys = via_keys(s);
  return std::binary_search(keys.begin(), keys.end(), id) ? id : (kIndexKeyBit | index);
}

// The via position that a state at position l (< n) matches next, after the
// choice rules of the header; x is the edge being stepped onto.
size_t via_position(P2pSearch& s, uint32_t index, const RestrictionRecord& rec, size_t l, EdgeIdx x) {
  const size_t n = rec.via_count();
  // With one via edge the mirrored position is the same position, so there is nothing to choose.
  // The early return also keeps n - 1 - l from wrapping when n is 0.
  if (n < 2 || (!s.backward && rec.r->is_only)) return l;
  // With three via edges, position 0 mirrors to 2 and position 1 to itself, so the middle edge
  // offers no choice.
  const size_t mirror = n - 1 - l;
  const EdgeIdx a = rec.via(l), b = rec.via(mirror);
  const bool differ = a != b;
  // When x is neither candidate, the step fails to match under either choice, so the outcome does
  // not depend on the bit and nothing is recorded.
  const bool ambiguous = differ && ((x == a) != (x == b));
  if (s.choice_map) {
    // try_emplace leaves an existing bit alone and starts a new key at 0. A backward search flips
    // before use, so a new key yields 1, then 0, then 1. The flip happens on unambiguous steps
    // too, so an extra or missing call changes later choices.
    auto [it, inserted] = s.choice_map->try_emplace(choice_key(s, index, rec), uint8_t{0});
    uint8_t bit = it->second;
    if (s.backward) {
      bit = bit == 0 ? 1 : 0;
      it->second = bit;
    }
    if (ambiguous) s.recorded_choices.push_back(bit);
    return differ && bit == 1 ? mirror : l;
  }
  if (s.replay_choices) {
    if (!ambiguous) return l;
    // The number of recorded choices doubles as the read position in the replay bytes. With replay
    // {1, 0} and one choice already recorded, this step reads 0; recorded_choices must start empty
    // for the replay to start at its first byte.
    const size_t at = s.recorded_choices.size();
    const auto& replay = *s.replay_choices;
    const uint8_t bit = at < replay.size() ? replay[at] : (s.backward ? 1 : 0);
    s.recorded_choices.push_back(bit);
    return bit == 1 ? mirror : l;
  }
  if (s.backward && !s.note) s.note = kBackwardViaNote;
  return l;
}

// Entries are added and not removed during a search, so an index held by a label stays valid while
// the vector grows. An empty list takes no entry.
uint32_t store_states(P2pSearch& s, RestrictionStates&& states) {
  if (states.empty()) return kP2pNone;
  s.state_store.push_back(std::move(states));
  return static_cast<uint32_t>(s.state_store.size() - 1);
}

// The reference is good only until the next store_states call, which may move the store. Callers
// test for kP2pNone first, as that value does not name a list.
const RestrictionStates& states_of(const P2pSearch& s, const P2pLabel& l) {
  if (l.states >= s.state_store.size())
    internal_error("state list " + std::to_string(l.states) + " outside the search's store");
  return s.state_store[l.states];
}

// Compares contents, not indices: each step stores its own list, so two equal lists usually sit at
// different indices.
inline bool same_states(const P2pSearch& s, const P2pLabel& a, const P2pLabel& b) {
  return states_of(s, a) == states_of(s, b);
}

// Appends `l` as a new label, records it under its edge and queues it.
uint32_t add_label(P2pSearch& s, const P2pLabel& l) {
  const uint32_t index = static_cast<uint32_t>(s.labels.size());
  // Index 4294967295 is the "none" marker, so no label may receive it.
  if (index == kP2pNone) internal_error("more than 4294967294 labels in one street search");
  s.labels.push_back(l);
  // The main loop takes a queued label with an edge as replaced unless it stands in its edge's
  // list, so without this entry the label would be skipped when popped.
  push_edge_label(s, l.edge, index);
  p2p_heap_push(s, saturating_add_i32(l.time, l.bound), index);
  return index;
}

// Tries one step over each edge leaving the label's vertex, or entering it in a backward search. A
// step becomes a label only if it is permitted, within both limits and not beaten on its edge.
void expand(P2pSearch& s, uint32_t index, int32_t time_limit, int64_t distance_limit_mm) {
  const StreetLayer& layer = *s.layer;
  // A copy, because add_label appends to the label vector and may move it while the loop still
  // reads this label.
  const P2pLabel from = s.labels[index];
  const auto edges = s.backward ? in_edges(layer, static_cast<uint32_t>(from.vertex))
                                : out_edges(layer, static_cast<uint32_t>(from.vertex));
  for (const uint32_t x : edges) {
    // The step runs before any comparison, so its via-order choices are made and its state list is
    // stored even when the label is then discarded.
    P2pLabel n = step_label(s, from, index, x, s.speeds);
    if (n.mode == kP2pNoLabel) continue;
    // The distance limit is inclusive and the time limit exclusive: with 500 m and 600 s, a label
    // at 500000 mm passes, one at 599 s passes and one at 600 s does not.
    if (distance_limit_mm >= 0 && n.distance > distance_limit_mm) continue;
    if (!(n.time < time_limit)) continue;
    // Compare with the labels standing for x; drop the stateless one that N beats.
    bool discard = false;
    // The previous entry is tracked because unlink needs it in a singly linked list. One beaten
    // slot is enough, as an edge holds at most one label without states.
    uint32_t beaten = kP2pNone, beaten_prev = kP2pNone;
    for (uint32_t prev = kP2pNone, e = s.edge_labels.first(x); e != kP2pNone;
         prev = e, e = s.edge_labels.next(e)) {
      const P2pLabel& old = s.labels[e];
      const bool old_states = old.states != kP2pNone, new_states = n.states != kP2pNone;
      // Equal times keep the older label. A label with states and one without do not displace each
      // other, since the states may later forbid a turn that the other label can take.
      if (!old_states && !new_states) {
        if (old.time <= n.time) {
          discard = true;
          break;
        }
        beaten = e;
        beaten_prev = prev;
      } else if (old_states && new_states && same_states(s, old, n)) {
        discard = true;
        break;
      }
    }
    if (discard) continue;
    // This takes the beaten label out of its list only. Its heap entry stays and is skipped when
    // popped, and labels that point back to it remain readable.
    if (beaten != kP2pNone) s.edge_labels.unlink(x, beaten_prev, beaten);
    // Set before queueing because the heap key includes it, and after the comparison so that
    // discarded steps do not pay for the square root.
    if (s.destination) n.bound = p2p_bound(s, static_cast<uint32_t>(n.vertex));
    add_label(s, n);
  }
}

}  // namespace

// ---- edge lists ---------------------------------------------------------------------

namespace {
// Multiplying and keeping bits 32 to 63 mixes the whole edge id into the low bits that the table
// mask selects, so neighbouring ids do not fill neighbouring slots.
inline size_t slot_hash(uint32_t edge) noexcept {
  return static_cast<size_t>((static_cast<uint64_t>(edge) * 0x9E3779B97F4A7C15ull) >> 32);
}
}  // namespace

EdgeLabelLists::Slot* EdgeLabelLists::find(uint32_t edge) noexcept {
  return const_cast<Slot*>(std::as_const(*this).find(edge));
}

const EdgeLabelLists::Slot* EdgeLabelLists::find(uint32_t edge) const noexcept {
  // An unused table has no slots, and a mask of size - 1 would wrap. Past this point the probe is
  // sure to end, because the table is at most half full and so has an empty slot.
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = slot_hash(edge) & mask;; i = (i + 1) & mask) {
    if (slots_[i].edge == edge) return &slots_[i];
    if (slots_[i].edge == kP2pNone) return nullptr;
  }
}

EdgeLabelLists::Slot& EdgeLabelLists::find_or_insert(uint32_t edge) {
  if (Slot* s = find(edge)) return *s;
  // Growth comes before the table passes half full: with 64 slots, edge 32 fits (64 > 64 is false)
  // and edge 33 doubles it to 128 (66 > 64). Growing moves the slots, so earlier Slot pointers and
  // references are void.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    // The wider mask changes home positions, so each entry is placed afresh. The lists need no
    // work, as they run through label indices and not through slots.
    for (const Slot& o : old) {
      if (o.edge == kP2pNone) continue;
      size_t i = slot_hash(o.edge) & mask;
      while (slots_[i].edge != kP2pNone) i = (i + 1) & mask;
      slots_[i] = o;
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t i = slot_hash(edge) & mask;
  while (slots_[i].edge != kP2pNone) i = (i + 1) & mask;
  // Slots are not freed when their list empties, which keeps probe chains unbroken; used_
  // therefore counts edges ever inserted.
  slots_[i].edge = edge;
  ++used_;
  return slots_[i];
}

void EdgeLabelLists::push(uint32_t edge, uint32_t label) {
  if (edge == kP2pNone || label == kP2pNone) internal_error("an edge list entry without edge or label");
  // Both arrays are indexed by label, so labels that were never pushed, such as a vertex seed,
  // leave gaps that read as not live and without a successor.
  if (label >= next_.size()) {
    next_.resize(label + 1, kP2pNone);
    live_.resize(label + 1, 0);
  }
  if (live_[label]) internal_error("label " + std::to_string(label) + " is already in an edge list");
  Slot& s = find_or_insert(edge);
  next_[label] = kP2pNone;
  live_[label] = 1;
  if (s.tail == kP2pNone)
    s.head = label;
  else
    next_[s.tail] = label;
  s.tail = label;
}

uint32_t EdgeLabelLists::first(uint32_t edge) const noexcept {
  const Slot* s = find(edge);
  return s ? s->head : kP2pNone;
}

void EdgeLabelLists::unlink(uint32_t edge, uint32_t prev, uint32_t label) {
  Slot* s = find(edge);
  // Checks that the given predecessor, or the head, really points at the label, since relinking
  // from a stale position would cut other labels out of the list.
  if (!s || !contains(label) || (prev == kP2pNone ? s->head != label : next_[prev] != label))
    internal_error("label " + std::to_string(label) + " is not where its edge list has it");
  if (prev == kP2pNone)
    s->head = next_[label];
  else
    next_[prev] = next_[label];
  // Removing a sole label sets the tail to kP2pNone along with the head, which is how push
  // recognises an empty list.
  if (s->tail == label) s->tail = prev;
  // The successor is cleared, so a caller walking the list must have read it before unlinking.
  next_[label] = kP2pNone;
  live_[label] = 0;
}

std::vector<uint32_t> EdgeLabelLists::list(uint32_t edge) const {
  std::vector<uint32_t> out;
  for (uint32_t l = first(edge); l != kP2pNone; l = next(l)) out.push_back(l);
  return out;
}

// ---- labels and steps ------------------------------------------------------------------

P2pSearch new_p2p_search(const StreetLayer& layer, StreetMode mode, const P2pSpeeds& speeds,
                         bool backward) {
  // Offsets need one entry more than there are vertices to close the last range. Lengths are
  // stored once per pair, hence the factor of two against directed edges.
  if (layer.out_edge_offsets.size() != layer.vertex_count() + 1 ||
      layer.in_edge_offsets.size() != layer.vertex_count() + 1 ||
      layer.car_speed_cms.size() != layer.edge_count() || layer.length_mm.size() * 2 != layer.edge_count())
    internal_error("the street layer's arrays do not match for a street search");
  // Off-street distances are later divided by this whole-number speed, so a value truncated to 0
  // would be a division by zero.
  if (mm_per_s(speeds.walk_mps) <= 0) internal_error("a walking speed below 1 mm/s reached the search");
  P2pSearch s;
  s.layer = &layer;
  s.mode = mode;
  s.backward = backward;
  s.speeds = speeds;
  // Walking and cycling searches get the forward tracker in either direction; it has no effect
  // there, because just car labels advance or start restrictions.
  s.restrictions = backward && mode == StreetMode::Car ? RestrictionTracker::backward(layer)
                                                        : RestrictionTracker::forward(layer);
  return s;
}

RestrictionStates start_label_restrictions(const P2pSearch& s, RestrictionStates states,
                                           uint32_t edge) {
  if (s.mode == StreetMode::Car) s.restrictions.start(states, EdgeIdx(edge));
  return states;
}

std::optional<RestrictionStates> advance_label_restrictions(P2pSearch& s, const P2pLabel& l,
                                                            uint32_t x) {
  if (l.states == kP2pNone || l.mode != kP2pDriven) return RestrictionStates{};
  const RestrictionStates states = states_of(s, l);  // a copy: the store may grow meanwhile
  const EdgeIdx next(x);
  // The tracker calls back for the via position to match, and this is where choices are made and
  // recorded. A refusal comes back as an empty optional and is passed on.
  return s.restrictions.advance(states, next, [&](uint32_t index, const RestrictionRecord& rec, size_t followed) {
    return via_position(s, index, rec, followed, next);
  });
}

P2pLabel step_label(P2pSearch& s, const P2pLabel& l, uint32_t index, uint32_t x,
                    const P2pSpeeds& speeds) {
  const StreetLayer& layer = *s.layer;
  check_edge(layer, x);
  if (l.edge != kP2pNone) check_edge(layer, l.edge);
  P2pLabel n;
  n.vertex = static_cast<int32_t>(s.backward ? edge_tail(layer, x) : edge_head(layer, x));
  n.edge = x;
  auto advanced = advance_label_restrictions(s, l, x);
  if (!advanced) return P2pLabel{};
  // Restrictions that start on x are added after the advance, so that they are not matched against
  // x itself.
  RestrictionStates states = start_label_restrictions(s, std::move(*advanced), x);
  const uint32_t* flags = layer.edge_flags.data();
  // A seed has no back pointer, so a seed on a connector may step onto a second one; the label
  // made by that step may not take a third.
  if ((flags[x] & edge_flags::kConnector) && l.edge != kP2pNone && l.back != kP2pNone &&
      (flags[l.edge] & edge_flags::kConnector))
    return P2pLabel{};
  const EdgeTraversal t = traverse_edge(layer, x, s.mode, speeds.walk_mps, speeds.bike_mps, speeds.max_lts);
  if (t.how == EdgeTraversal::kClosed) return P2pLabel{};
  int32_t secs = t.seconds;
  // In a backward search x is driven before the label's edge, so the turn runs from the end of x
  // to the start of that edge. A label without an edge pays no turn.
  if (s.mode == StreetMode::Car && l.edge != kP2pNone)
    secs = saturating_add_i32(secs, s.backward ? turn_cost(end_bearing(layer, x), start_bearing(layer, l.edge))
                                    : turn_cost(end_bearing(layer, l.edge), start_bearing(layer, x)));
  n.time = saturating_add_i32(l.time, secs);
  // Forces progress on steps that cost nothing: a 0 s step from 40 gives 41. Times thus grow along
  // a path, and a stateless loop comes back too late to replace its own label.
  if (n.time == l.time) n.time = saturating_add_i32(n.time, 1);
  n.distance = saturating_add_i32(l.distance, layer.length_mm[x >> 1]);
  if (n.distance == l.distance) n.distance = saturating_add_i32(n.distance, 1);
  n.back = index;
  n.states = store_states(s, std::move(states));
  n.bound = 0;
  n.mode = t.how;
  return n;
}

void push_edge_label(P2pSearch& s, uint32_t edge, uint32_t label) { s.edge_labels.push(edge, label); }

namespace {
constexpr auto kByKey = [](const P2pHeapEntry& a, const P2pHeapEntry& b) { return a.key < b.key; };
}  // namespace

void p2p_heap_push(P2pSearch& s, int32_t key, uint32_t label) {
  binary_heap_push(s.heap, P2pHeapEntry{key, label}, kByKey);
}

std::optional<P2pHeapEntry> p2p_heap_pop(P2pSearch& s) { return binary_heap_pop(s.heap, kByKey); }

void set_origin(P2pSearch& s, const Linkage& o) {
  const StreetLayer& layer = *s.layer;
  if (s.backward) internal_error("a backward street search seeded from an origin linkage");
  const uint32_t fwd = o.edge & ~1u, bwd = fwd | 1u;
  check_edge(layer, bwd);
  // Whole seconds, truncated: 2500 mm at 1000 mm/s costs 2 s.
  const int32_t off = o.off_street_mm / mm_per_s(s.speeds.walk_mps);
  float fwd_mps = s.speeds.walk_mps, bwd_mps = s.speeds.walk_mps;
  if (s.mode == StreetMode::Bicycle) fwd_mps = bwd_mps = s.speeds.bike_mps;
  // The seed at the from vertex travels the odd edge and the other seed the even one, so each
  // needs the car speed of its own direction.
  if (s.mode == StreetMode::Car) {
    fwd_mps = car_mps(layer, fwd);
    bwd_mps = car_mps(layer, bwd);
  }
  // The cast relies on the StreetMode values being equal to kP2pWalked, kP2pRidden and kP2pDriven.
  const uint8_t mode = static_cast<uint8_t>(s.mode);
  P2pLabel a;
  a.vertex = static_cast<int32_t>(layer.from_vertex[fwd >> 1]);
  a.edge = bwd;
  // Metres are cut before the division: 25900 mm counts as 25 m, which at 2 m/s is 12.5 and
  // becomes 12 s.
  a.time = saturating_add_i32(saturating_i32(static_cast<float>(o.along_from_mm / 1000) / bwd_mps), off);
  a.distance = saturating_add_i32(o.off_street_mm, o.along_from_mm);
  a.mode = mode;
  a.states = store_states(s, start_label_restrictions(s, {}, bwd));
  P2pLabel b;
  b.vertex = static_cast<int32_t>(layer.to_vertex[fwd >> 1]);
  b.edge = fwd;
  b.time = saturating_add_i32(off, saturating_i32(static_cast<float>(o.along_to_mm / 1000) / fwd_mps));
  b.distance = saturating_add_i32(o.off_street_mm, o.along_to_mm);
  b.mode = mode;
  b.states = store_states(s, start_label_restrictions(s, {}, fwd));
  add_label(s, a);
  add_label(s, b);
  s.origin_set = true;
  s.origin = o;
  // Read when the run sets the longitude scale. Seeds added by edge or by vertex leave it at 0,
  // and the destination's latitude then decides the scale.
  s.origin_lat = o.snap_lat;
}

void add_origin_edge(P2pSearch& s, uint32_t vertex, uint32_t edge, int32_t part_mm,
                     int32_t off_street_mm) {
  const StreetLayer& layer = *s.layer;
  check_edge(layer, edge);
  check_vertex(layer, vertex);
  P2pLabel start;
  start.vertex = static_cast<int32_t>(edge_head(layer, edge));
  start.mode = static_cast<uint8_t>(s.mode);
  P2pLabel step = step_label(s, start, kP2pNone, edge, s.speeds);
  if (step.mode == kP2pNoLabel && s.mode == StreetMode::Bicycle && s.speeds.max_lts >= 1 &&
      s.speeds.max_lts <= 3) {
    P2pSpeeds any_lts = s.speeds;
    any_lts.max_lts = 4;
    step = step_label(s, start, kP2pNone, edge, any_lts);
  }
  if (step.mode == kP2pNoLabel) return;
  int32_t time = 0;
  // A share of the whole step: 30000 of 120000 mm on a 41 s step is 10.25, so 10 s. Skipping a
  // zero part avoids 0 / 0 on an edge of zero length.
  if (part_mm != 0)
    time = saturating_i32(static_cast<double>(part_mm) / static_cast<double>(layer.length_mm[edge >> 1]) *
                     static_cast<double>(step.time));
  time = saturating_add_i32(time, off_street_mm / mm_per_s(s.speeds.walk_mps));
  if (s.time_limit_s > 0 && time >= s.time_limit_s) return;
  P2pLabel l;
  l.vertex = static_cast<int32_t>(vertex);
  l.edge = edge;
  l.time = time;
  l.distance = saturating_add_i32(part_mm, off_street_mm);
  l.mode = step.mode;
  l.states = step.states;  // the restrictions that start on `edge`
  add_label(s, l);
}

void add_origin_vertex(P2pSearch& s, uint32_t vertex) {
  check_vertex(*s.layer, vertex);
  P2pLabel l;
  l.vertex = static_cast<int32_t>(vertex);
  l.mode = static_cast<uint8_t>(s.mode);
  // Does not go through add_label, because an edge list refuses an entry without an edge.
  const uint32_t index = static_cast<uint32_t>(s.labels.size());
  if (index == kP2pNone) internal_error("more than 4294967294 labels in one street search");
  s.labels.push_back(l);
  p2p_heap_push(s, 0, index);
}

// ---- the search loop and its results ------------------------------------------------------

int32_t p2p_bound(const P2pSearch& s, uint32_t v) noexcept {
  if (!s.destination) return 0;
  // Widened before subtracting, since two longitudes can lie further apart than 32 bits hold:
  // 1800000000 minus -1800000000 is 3600000000.
  const double dlat = static_cast<double>(static_cast<int64_t>(s.destination->snap_lat) - s.layer->vertex_lat[v]);
  const double dlon = static_cast<double>(static_cast<int64_t>(s.destination->snap_lon) - s.layer->vertex_lon[v]);
  const double a = dlat * kBoundMmPerUnit, b = dlon * s.lon_scale;
  // Flat-plane distance times seconds per millimetre. For a car, 10000 units of latitude are about
  // 111226 mm, which at 2.22 m/s gives 50 s.
  return saturating_i32(std::sqrt(a * a + b * b) * s.seconds_per_mm);
}

void run_p2p_search(P2pSearch& s) {
  const StreetLayer& layer = *s.layer;
  if (s.vertex_stops && s.vertex_stops->size() != layer.vertex_count())
    internal_error("the stop table does not have one entry per street vertex");
  if (s.destination) {
    const Linkage& d = *s.destination;
    check_edge(layer, d.edge | 1u);
    // The latitude further from the equator has the smaller cosine, so the east-west distance is
    // scaled down rather than up. At 60 degrees a longitude unit is about 5.56 mm, half a latitude
    // unit.
    const int64_t lat = std::max(std::llabs(d.snap_lat), std::llabs(static_cast<int64_t>(s.origin_lat)));
    s.lon_scale = fast_cos(static_cast<double>(lat) / 10000000.0 * 0.017453292519943295) * kBoundMmPerUnit;
    double speed = kCarBoundSpeedMps;
    if (s.mode == StreetMode::Walk) speed = static_cast<double>(s.speeds.walk_mps);
    if (s.mode == StreetMode::Bicycle) speed = static_cast<double>(s.speeds.bike_mps);
    s.seconds_per_mm = 1.0 / (speed * 1000.0);
  }
  const int32_t time_limit = s.time_limit_s > 0 ? s.time_limit_s : kMaxI32;
  // Widened before multiplying, as 3000000 m is 3000000000 mm and would not fit in 32 bits.
  const int64_t distance_limit_mm = s.distance_limit_m >= 1 ? int64_t{s.distance_limit_m} * 1000 : -1;
  while (auto top = p2p_heap_pop(s)) {
    const uint32_t index = top->label;
    const P2pLabel l = s.labels[index];
    if (l.edge != kP2pNone && !s.edge_labels.contains(index)) continue;  // replaced meanwhile
    // Tests the label's own time without the bound, though the heap is ordered by both; a label
    // that ties with the best time is still expanded.
    if (s.best_destination_time < l.time) break;
    if (l.vertex < 0) internal_error("a label without vertex in the search queue");
    const uint32_t v = static_cast<uint32_t>(l.vertex);
    check_vertex(layer, v);
    if (s.vertex_stops) {
      const int32_t stop = (*s.vertex_stops)[v];
      if (stop >= 0 && l.time >= s.min_stop_time) {
        // With a destination the heap is not ordered by time alone, so a stop may be met again at
        // an earlier time; the minimum is kept and the order of first reach stays as it was.
        auto [it, first] = s.reached_stops.try_emplace(stop, l.time);
        if (first)
          s.found_stops.push_back(static_cast<uint32_t>(stop));
        else
          it->second = std::min(it->second, l.time);
      }
      if (s.reached_stops.size() >= kMaxP2pStops) {
        s.heap.clear();
        break;
      }
    }
    if (s.destination && (v == s.destination->from_vertex || v == s.destination->to_vertex)) {
      // Rescans the labels standing at both ends, including ones still queued. Each call can
      // record via-order choices or flip map bits, so calling it more or less often alters a
      // replay.
      const P2pLabel at = best_label_at_linkage(s, *s.destination);
      if (at.mode != kP2pNoLabel && at.time < s.best_destination_time) s.best_destination_time = at.time;
    }
    expand(s, index, time_limit, distance_limit_mm);
  }
}

P2pLabel best_label_at_linkage(P2pSearch& s, const Linkage& d) {
  const StreetLayer& layer = *s.layer;
  const uint32_t fwd = d.edge & ~1u, bwd = fwd | 1u;
  check_edge(layer, bwd);
  check_vertex(layer, d.from_vertex);
  check_vertex(layer, d.to_vertex);
  struct End {
    uint32_t edge, vertex;
    int32_t part;
  };
  // Forward: a label arriving at f continues on 2k to the point; backward: the
  // point's label goes by 2k+1 to f and continues on a label leaving f.
  const End ends[2] = {{s.backward ? bwd : fwd, d.from_vertex, d.along_from_mm},
                       {s.backward ? fwd : bwd, d.to_vertex, d.along_to_mm}};
  P2pLabel best;
  for (const End& end : ends) {
    const uint32_t m = end.edge;
    const auto at = s.backward ? out_edges(layer, end.vertex) : in_edges(layer, end.vertex);
    for (const uint32_t u : at) {
      for (uint32_t i = s.edge_labels.first(u); i != kP2pNone; i = s.edge_labels.next(i)) {
        const P2pLabel l = s.labels[i];
        // The advanced states are dropped; this call matters for the refusal and for the choices
        // it makes.
        if (!advance_label_restrictions(s, l, m)) continue;
        int32_t turn = 0;
        if (l.mode == kP2pDriven && l.edge != kP2pNone)
          turn = s.backward ? turn_cost(end_bearing(layer, m), start_bearing(layer, l.edge))
                            : turn_cost(end_bearing(layer, l.edge), start_bearing(layer, m));
        double speed = static_cast<double>(s.speeds.walk_mps);
        if (l.mode == kP2pDriven) speed = static_cast<double>(car_mps(layer, m));
        if (l.mode == kP2pRidden) speed = static_cast<double>(s.speeds.bike_mps);
        // Rounds half up, unlike the truncated seed costs: 7000 mm at 2 m/s is 3.5 and becomes 4
        // s.
        const int32_t partial = saturating_i32(std::floor(static_cast<double>(end.part) / 1000.0 / speed + 0.5));
        P2pLabel c;
        c.vertex = -1;
        c.edge = m;
        c.time = saturating_add_i32(saturating_add_i32(l.time, turn), partial);
        c.distance = saturating_add_i32(l.distance, end.part);
        // The candidate is not added to the label list, so its path is read by giving this back
        // index to label_path.
        c.back = i;
        c.mode = l.mode;
        if (best.mode == kP2pNoLabel || c.time <= best.time) best = c;
      }
    }
  }
  return best;
}

// Picks the best standing label per edge, then the best edge. The result is an index into the
// label list and can go straight to label_path.
std::optional<uint32_t> best_label_at_vertex(const P2pSearch& s, uint32_t v) {
  check_vertex(*s.layer, v);
  const auto at = s.backward ? out_edges(*s.layer, v) : in_edges(*s.layer, v);
  std::optional<uint32_t> best;
  for (const uint32_t u : at) {
    std::optional<uint32_t> on_edge;
    for (uint32_t i = s.edge_labels.first(u); i != kP2pNone; i = s.edge_labels.next(i))
      if (!on_edge || s.labels[i].time <= s.labels[*on_edge].time) on_edge = i;
    if (on_edge && (!best || s.labels[*on_edge].time < s.labels[*best].time)) best = on_edge;
  }
  return best;
}

std::vector<uint32_t> label_path(const P2pSearch& s, uint32_t label) {
  std::vector<uint32_t> path;
  for (uint32_t i = label; i != kP2pNone; i = s.labels[i].back) {
    // A label is appended after the one it continues, so indices must fall at every step back, as
    // in 7, 3, 0. The check therefore also stops a loop in the pointers.
    if (i >= s.labels.size() || (!path.empty() && i >= path.back()))
      internal_error("label " + std::to_string(i) + " breaks the back pointers of a street search");
    path.push_back(i);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace velkora
