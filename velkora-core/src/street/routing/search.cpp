#include "street/routing/search.hpp"
#include "street/routing/detail/search_internals.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/binary_heap.hpp"
#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr uint32_t kSignBit = 0x80000000u;

inline uint32_t bucket_of(uint32_t key, uint32_t last) noexcept {
  return key == last ? 0u : 32u - static_cast<uint32_t>(std::countl_zero(key ^ last));
}

// The bearing (degrees) at the end of e, where a search arrives at its head.
inline int32_t arrival_bearing(const StreetLayer& l, uint32_t e) noexcept {
  uint32_t k = e >> 1;
  uint8_t b = (e & 1u) ? static_cast<uint8_t>(l.bearing_in[k] + 128) : l.bearing_out[k];
  return bearing_degrees(b);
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
                         const StreetSearchState& s) {
  if (router.edges.size() != layer.edge_count() || s.edge_times.size() != layer.edge_count() ||
      s.vertex_times.size() != layer.vertex_count() ||
      layer.out_edge_offsets.size() != layer.vertex_count() + 1)
    internal_error("the street router or search state does not belong to this street layer");
  if ((o.edge | 1u) >= layer.edge_count())
    internal_error("origin edge " + std::to_string(o.edge) + " outside the street layer");
  if (router.speeds.walk_mms <= 0) internal_error("a walking speed below 1 mm/s reached the search");
}

inline void lower_vertex(StreetSearchState& s, uint32_t v, int32_t t) {
  int32_t& cur = s.vertex_times[v];
  if (t < cur) {
    if (cur == kUnreached) s.touched_vertices.push_back(v);
    cur = t;
  }
}

// Without restriction states: one label per edge, on the radix heap.
template <bool kCar>
void search_plain(const StreetLayer& layer, const StreetRouter& router,
                  const std::array<Seed, 2>& seeds, int32_t limit, StreetSearchState& s) {
  const RouterEdge* table = router.edges.data();
  const uint32_t* offsets = layer.out_edge_offsets.data();
  const uint32_t* flags = layer.edge_flags.data();
  const RestrictionStates none;
  for (const Seed& seed : seeds) {
    uint32_t head = edge_head(layer, seed.edge);
    if (relax_edge(s, seed.edge, head, seed.time, none, 0).improved)
      radix_heap_push(s.radix, seed.time, seed.edge);
  }
  while (auto top = radix_heap_pop(s.radix)) {
    const auto [t, e] = *top;
    if (t > s.edge_times[e]) continue;  // stale
    const uint32_t h = edge_head(layer, e);
    const bool from_link = (flags[e] & edge_flags::kConnector) != 0;
    int32_t b_in = 0;
    if constexpr (kCar) b_in = arrival_bearing(layer, e);
    for (uint32_t i = offsets[h], end = offsets[h + 1]; i < end; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0) continue;
      if (from_link && x.is_link) continue;
      int32_t cost = x.seconds;
      if constexpr (kCar) cost = saturating_add_i32(cost, turn_cost(b_in, x.bearing));
      int32_t t2 = saturating_add_i32(t, cost);
      if (t2 == t && t < kUnreached) t2 = t + 1;
      if (t2 >= limit) continue;
      int32_t& cur = s.edge_times[x.edge];
      if (t2 < cur) {
        if (cur == kUnreached) s.touched_edges.push_back(x.edge);
        cur = t2;
        lower_vertex(s, x.head, t2);
        radix_heap_push(s.radix, t2, x.edge);
      }
    }
  }
}

// Car on a layer with turn restrictions: labels inside a restriction carry
// their states as side labels; the queue is the binary heap.
void search_restricted(const StreetLayer& layer, const StreetRouter& router,
                       const std::array<Seed, 2>& seeds, int32_t limit, StreetSearchState& s) {
  const RouterEdge* table = router.edges.data();
  const uint32_t* offsets = layer.out_edge_offsets.data();
  const uint32_t* flags = layer.edge_flags.data();
  const RestrictionTracker restrictions = RestrictionTracker::forward(layer);
  for (const Seed& seed : seeds) {
    RestrictionStates states;
    restrictions.start(states, EdgeIdx(seed.edge));
    Relaxed r = relax_edge(s, seed.edge, edge_head(layer, seed.edge), seed.time, states, 0);
    if (r.improved) heap_push(s.restricted_heap, {seed.time, seed.edge, r.label});
  }
  RestrictionStates states, next;
  while (auto top = heap_pop_min(s.restricted_heap)) {
    const HeapEntry q = *top;
    if (q.label == kNoSideLabel) {
      if (q.time > s.edge_times[q.edge]) continue;
      states.clear();
    } else {
      states = s.side_labels[q.label].states;
    }
    const int32_t t = q.time;
    const uint32_t e = q.edge;
    const uint32_t h = edge_head(layer, e);
    const bool from_link = (flags[e] & edge_flags::kConnector) != 0;
    const int32_t b_in = arrival_bearing(layer, e);
    for (uint32_t i = offsets[h], end = offsets[h + 1]; i < end; ++i) {
      const RouterEdge& x = table[i];
      if (x.seconds < 0) continue;
      if (from_link && x.is_link) continue;
      if (!states.empty()) {
        auto adv = restrictions.advance(states, EdgeIdx(x.edge));
        if (!adv) continue;
        next = std::move(*adv);
      } else {
        next.clear();
      }
      restrictions.start(next, EdgeIdx(x.edge));
      int32_t t2 = saturating_add_i32(t, saturating_add_i32(x.seconds, turn_cost(b_in, x.bearing)));
      if (t2 == t && t < kUnreached) t2 = t + 1;
      if (t2 >= limit) continue;
      Relaxed r = relax_edge(s, x.edge, x.head, t2, next, 0);
      if (r.improved) heap_push(s.restricted_heap, {t2, x.edge, r.label});
    }
  }
}

}  // namespace

StreetSearchState new_street_search_state(const StreetLayer& layer) {
  StreetSearchState s;
  s.edge_times.assign(layer.edge_count(), kUnreached);
  s.vertex_times.assign(layer.vertex_count(), kUnreached);
  return s;
}

void reset_search_state(StreetSearchState& s) {
  for (uint32_t e : s.touched_edges) s.edge_times[e] = kUnreached;
  for (uint32_t v : s.touched_vertices) s.vertex_times[v] = kUnreached;
  s.touched_edges.clear();
  s.touched_vertices.clear();
  s.side_labels.clear();
  s.side_times.clear();
  s.side_markers.clear();
  s.side_index.clear();
  s.restricted_heap.clear();
  for (auto& b : s.radix.buckets) b.clear();
  s.radix.count = 0;
  s.radix.last = 0;
}

void radix_heap_push(RadixHeap& h, int32_t time, uint32_t edge) {
  uint32_t key = static_cast<uint32_t>(time) ^ kSignBit;
  if (key < h.last) key = h.last;
  h.buckets[bucket_of(key, h.last)].emplace_back(key, edge);
  ++h.count;
}

std::optional<std::pair<int32_t, uint32_t>> radix_heap_pop(RadixHeap& h) {
  if (h.count == 0) return std::nullopt;
  if (h.buckets[0].empty()) {
    size_t i = 1;
    while (i <= 32 && h.buckets[i].empty()) ++i;
    if (i > 32) internal_error("a non-empty bucket");
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    taken.swap(h.buckets[i]);
    uint32_t m = taken[0].first;
    for (const auto& p : taken) m = std::min(m, p.first);
    h.last = m;
    for (const auto& p : taken) h.buckets[bucket_of(p.first, m)].push_back(p);
    taken.clear();
    h.buckets[i].swap(taken);  // the storage goes back to bucket i
    if (h.buckets[0].empty()) internal_error("bucket 0 is non-empty");
  }
  auto p = h.buckets[0].back();
  h.buckets[0].pop_back();
  --h.count;
  return std::make_pair(static_cast<int32_t>(p.first ^ kSignBit), p.second);
}

namespace {
constexpr auto kByTime = [](const HeapEntry& a, const HeapEntry& b) { return a.time < b.time; };
}  // namespace

void heap_push(std::vector<HeapEntry>& heap, HeapEntry e) { binary_heap_push(heap, e, kByTime); }

std::optional<HeapEntry> heap_pop_min(std::vector<HeapEntry>& heap) { return binary_heap_pop(heap, kByTime); }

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

Relaxed relax_edge(StreetSearchState& s, uint32_t edge, uint32_t head, int32_t time,
                   const RestrictionStates& states, uint8_t marker) {
  if (states.empty()) {
    int32_t& cur = s.edge_times[edge];
    if (!(time < cur)) return {};
    if (cur == kUnreached) s.touched_edges.push_back(edge);
    cur = time;
    lower_vertex(s, head, time);
    return {true, kNoSideLabel};
  }
  std::vector<uint32_t>& on_edge = s.side_index[edge];
  for (uint32_t i : on_edge)
    if (s.side_labels[i].states == states) return {};
  const uint32_t idx = static_cast<uint32_t>(s.side_labels.size());
  s.side_labels.push_back({edge, states});
  s.side_times.push_back(time);
  s.side_markers.push_back(marker);
  on_edge.push_back(idx);
  lower_vertex(s, head, time);
  return {true, idx};
}

int32_t turn_cost(int32_t in, int32_t out) noexcept {
  int32_t a = in - out;
  if (in < out) a += 360;
  if (a < 27) return 0;
  if (a < 153) return 30;
  if (a < 207) return 90;
  if (a < 333) return 10;
  return 0;
}

void route_from_origin(const StreetLayer& layer, const StreetRouter& router,
                       const Linkage& origin, int32_t limit_s, StreetSearchState& s) {
  check_search_inputs(layer, router, origin, s);
  reset_search_state(s);
  const auto seeds = seed_origin_edge(layer, router, origin);
  if (router.restrictions)
    search_restricted(layer, router, seeds, limit_s, s);
  else if (router.mode == StreetMode::Car)
    search_plain<true>(layer, router, seeds, limit_s, s);
  else
    search_plain<false>(layer, router, seeds, limit_s, s);
}

std::optional<int64_t> time_to_linkage(const StreetLayer& layer, const StreetRouter& router,
                                       const Linkage& o, const Linkage& d,
                                       const StreetSearchState& s) {
  const int32_t w = router.speeds.walk_mms;
  const uint32_t fwd = d.edge & ~1u;
  if (fwd >= layer.edge_count() || d.from_vertex >= s.vertex_times.size() ||
      d.to_vertex >= s.vertex_times.size())
    internal_error("destination edge " + std::to_string(d.edge) + " outside the street layer");
  int32_t v = router.speeds.mode_mms;
  if (router.mode == StreetMode::Car)
    v = saturating_i32(static_cast<float>(layer.car_speed_cms[fwd] / 100.0) * 1000.0f);
  if (w <= 0) internal_error("a walking speed below 1 mm/s reached the search");
  // A destination edge without a usable speed (a car speed of 0 or less, as
  // on an edge that a scenario closed to cars) cannot be travelled along.
  if (v <= 0) return std::nullopt;
  const int64_t d_off = d.off_street_mm / w;
  if ((o.edge & ~1u) == fwd) {
    const int32_t along =
        saturating_narrow_i32(std::abs(static_cast<int64_t>(o.along_from_mm) - d.along_from_mm));
    return static_cast<int64_t>(o.off_street_mm / w) + d_off + along / v;
  }
  const int32_t t_from = s.vertex_times[d.from_vertex];
  const int32_t t_to = s.vertex_times[d.to_vertex];
  std::optional<int64_t> best;
  if (t_from != kUnreached) best = static_cast<int64_t>(t_from) + d_off + d.along_from_mm / v;
  if (t_to != kUnreached) {
    int64_t t = static_cast<int64_t>(t_to) + d_off + d.along_to_mm / v;
    if (!best || t < *best) best = t;
  }
  return best;
}

}  // namespace velkora
