#include "raptor/access.hpp"

#include <algorithm>
#include <string>

#include "base/binary_heap.hpp"
#include "base/saturating.hpp"
#include "base/text.hpp"
#include "street/routing/detail/search_internals.hpp"
#include "street/routing/restriction_tracker.hpp"

namespace velkora {

namespace {

// Heap entries of the restricted continuation that it pushed itself without
// a side label. They step on with no restriction states, where the entries
// of the car search's own edges (kNoSideLabel) start the restrictions of
// their step.
constexpr uint32_t kWalkedOn = kNoSideLabel - 1;
// The marker of the side labels that the continuation creates: such a label
// walks on with no restriction states.
constexpr uint8_t kContinuationMarker = 1;

inline int32_t step_time(int32_t t, int32_t seconds) noexcept {
  int32_t t2 = saturating_add_i32(t, seconds);
  if (t2 == t && t < kUnreached) t2 = t + 1;
  return t2;
}

// Without restriction states: walking on depends only on the vertex reached
// and on whether the last edge was a connector, so the continuation labels
// (vertex, reached over a connector) like the walking search, seeded with
// the first search's labels: a car search's edges at their heads, a bicycle
// search's own (vertex, connector) labels. The least seed of such a node
// dominates the others, so every vertex gets the time that walking on from
// each edge the first search reached would give it.
void continue_plain(const StreetLayer& layer, const StreetRouter& access,
                    const StreetRouter& walking, int32_t limit, StreetSearchState& s) {
  if (s.vertex_labels.empty()) s.vertex_labels.assign(2 * layer.vertex_count(), kUnreached);
  for (auto& b : s.radix.buckets) b.clear();
  s.radix.count = 0;
  s.radix.last = 0;
  if (access.mode == StreetMode::Car) {
    const RouterEdge* table = access.edges.data();
    for (const uint32_t p : s.touched_edges)
      relax_vertex_label(s, table[p].head, table[p].is_link != 0, s.edge_times[p]);
  } else {
    const size_t seeds = s.touched_labels.size();
    for (size_t i = 0; i < seeds; ++i) {
      const uint32_t id = s.touched_labels[i];
      radix_heap_push(s.radix, s.vertex_labels[id], id);
    }
  }
  continue_vertex_search(layer, walking, limit, s);
}

// An entry of the restricted continuation's binary heap: a router position
// and how its step makes states (a side label, kNoSideLabel or kWalkedOn).
struct ContinuationEntry {
  int32_t time = 0;
  uint32_t position = 0;
  uint32_t label = kNoSideLabel;
};
constexpr auto kEarlier = [](const ContinuationEntry& a, const ContinuationEntry& b) {
  return a.time < b.time;
};

// After a car search with turn restrictions: its edges and its side labels
// walk on through the binary heap. A side label of the car search carries its
// restrictions on to the first step; restrictions that begin on a step's edge
// are started on steps out of the car search (its edges and labels) only.
// The walking router's positions are the car router's (both follow the
// layer's outgoing-edge index), so the car search's labels are read as they
// are.
void continue_restricted(const StreetLayer& layer, const StreetRouter& walking, int32_t limit,
                         StreetSearchState& s) {
  const RouterEdge* table = walking.edges.data();
  const uint32_t* edge_ids = walking.edge_ids.data();
  const uint32_t* offsets = layer.out_edge_offsets.data();
  const RestrictionTracker restrictions = RestrictionTracker::forward(layer);
  // One heap per thread, reused from origin to origin.
  thread_local std::vector<ContinuationEntry> heap;
  heap.clear();
  const size_t edge_seeds = s.touched_edges.size();
  for (size_t i = 0; i < edge_seeds; ++i) {
    const uint32_t p = s.touched_edges[i];
    binary_heap_push(heap, {s.edge_times[p], p, kNoSideLabel}, kEarlier);
  }
  const size_t label_seeds = s.side_labels.size();
  for (size_t l = 0; l < label_seeds; ++l)
    binary_heap_push(heap, {s.side_times[l], s.side_labels[l].position, static_cast<uint32_t>(l)},
                     kEarlier);

  RestrictionStates states, next;
  while (!heap.empty()) {
    const ContinuationEntry q = binary_heap_take(heap, kEarlier);
    // How the step's states are made: from none, starting the step's
    // restrictions (an edge of the car search); advancing the label's states
    // and then starting (a side label of the car search); none at all
    // (anything this continuation made).
    enum class Kind { kSeedEdge, kCarLabel, kWalked } kind;
    if (q.label == kNoSideLabel || q.label == kWalkedOn) {
      if (q.time > s.edge_times[q.position]) continue;
      kind = q.label == kNoSideLabel ? Kind::kSeedEdge : Kind::kWalked;
    } else {
      if (q.label >= s.side_labels.size()) internal_error("a side label outside the search state");
      if (s.side_markers[q.label] != 0) {
        kind = Kind::kWalked;
      } else {
        kind = Kind::kCarLabel;
        const auto st = side_label_states(s, q.label);
        states.assign(st.begin(), st.end());
      }
    }
    const int32_t t = q.time;
    const RouterEdge& in = table[q.position];
    const bool from_link = in.is_link != 0;
    for (uint32_t i = offsets[in.head], end = offsets[in.head + 1]; i < end; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0) continue;
      if (from_link && x.is_link) continue;
      const EdgeIdx e(edge_ids[i]);
      switch (kind) {
        case Kind::kSeedEdge:
          next.clear();
          restrictions.start(next, e);
          break;
        case Kind::kCarLabel:
          if (!restrictions.advance_into(states, e, next)) continue;
          restrictions.start(next, e);
          break;
        case Kind::kWalked:
          next.clear();
          break;
      }
      const int32_t t2 = step_time(t, x.seconds);
      if (t2 >= limit) continue;
      const Relaxed r = relax_edge(s, walking, edge_ids[i], t2, next, kContinuationMarker);
      if (r.improved)
        binary_heap_push(heap, {t2, i, r.label == kNoSideLabel ? kWalkedOn : r.label}, kEarlier);
    }
  }
}

}  // namespace

AccessRouters build_access_routers(const StreetLayer& layer, const SearchOptions& o) {
  const StreetMode m = o.access_mode;
  const int32_t mode_limit = m == StreetMode::Walk      ? o.max_walk_time
                             : m == StreetMode::Bicycle ? o.max_bike_time
                                                        : o.max_car_time;
  AccessRouters r;
  r.access = new_street_router(layer, m, o.walk_speed, o.bike_speed, o.max_lts);
  if (m != StreetMode::Walk)
    r.walking = new_street_router(layer, StreetMode::Walk, o.walk_speed, o.bike_speed, o.max_lts);
  r.access_limit = saturating_narrow_i32(int64_t{std::min(mode_limit, o.max_trip_duration)} * 60);
  return r;
}

void continue_on_foot(const StreetLayer& layer, const StreetRouter& access,
                      const StreetRouter& walking, int32_t limit, StreetSearchState& state) {
  if (walking.edges.size() != layer.edge_count() ||
      layer.out_edge_offsets.size() != layer.vertex_count() + 1)
    internal_error("the walking router does not belong to this street layer");
  if (access.edges.size() != walking.edges.size())
    internal_error("the access router does not belong to this street layer");
  if (access.restrictions)
    continue_restricted(layer, walking, limit, state);
  else
    continue_plain(layer, access, walking, limit, state);
}

bool origin_access_search(const AccessRouters& routers, const StreetLayer& layer,
                          const TransitLayer& transit, double lat, double lon,
                          std::span<const Linkage> access_links, AccessBuffers& b) {
  const Linkage origin = link_point_standard(layer, lat, lon, routers.access.mode, b.link_scratch);
  if (!origin.found) return false;
  if (!b.search_state) b.search_state = new_street_search_state(layer);
  StreetSearchState& s = *b.search_state;
  route_from_origin(layer, routers.access, origin, routers.access_limit, s);
  if (routers.walking) continue_on_foot(layer, routers.access, *routers.walking, routers.access_limit, s);

  b.direct_times.clear();
  for (const Linkage& d : access_links) {
    int32_t t = kUnreached;
    if (d.found) {
      if (auto v = time_to_linkage(layer, routers.access, origin, d, s))
        t = static_cast<int32_t>(std::min<int64_t>(*v, kMaxDirectTime));
    }
    b.direct_times.push_back(t);
  }

  b.access_stops.clear();
  for (size_t i = 0; i < transit.stop_vertex.size(); ++i) {
    const int32_t v = transit.stop_vertex[i];
    if (v < 0) continue;
    if (static_cast<size_t>(v) >= s.vertex_times.size())
      internal_error("stop " + std::to_string(i) + " has a vertex outside the street layer");
    const int32_t t = s.vertex_times[static_cast<size_t>(v)];
    if (t < routers.access_limit) b.access_stops.emplace_back(StopIdx::at(i), t);
  }
  return true;
}

}  // namespace velkora
