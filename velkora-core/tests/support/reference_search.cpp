/*
 * Finds the earliest second at which each vertex can be reached from an origin, by settling
 * directed edges whose labels hold the time at the edge's head. Seeds and steps both go through
 * relax, which accepts or refuses a label and lowers the head's time in the same call. Without
 * restrictions, run keeps one time per edge and uses the radix heap. With them, labels that carry
 * restriction states are stored beside the edge times and queued in the binary heap. The tables
 * are only ever lowered, so a Search serves a single run.
 */
#include "reference_search.hpp"

#include "java_queue.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/saturating.hpp"
#include "street/routing/restriction_tracker.hpp"
#include "street/routing/search.hpp"

namespace velkora::testing {

namespace {

constexpr int32_t kNone = 2147483647;
// Marks a queue entry whose time is held in edge_times rather than in side_labels.
constexpr uint32_t kNoLabel = 4294967295u;

struct Entry {
  int32_t time;
  uint32_t edge;
  uint32_t label;
};

constexpr auto kTime = [](const Entry& e) { return e.time; };
void java_push(std::vector<Entry>& q, Entry e) { java_offer(q, e, kTime); }
std::optional<Entry> java_poll(std::vector<Entry>& q) { return testing::java_poll(q, kTime); }

// A radix heap for keys that do not fall below the last minimum. Bucket 0 holds keys equal to
// `last`, and bucket i those whose highest bit differing from `last` is bit i - 1, so a lower
// bucket holds smaller keys.
struct Radix {
  std::array<std::vector<std::pair<uint32_t, uint32_t>>, 33> buckets;
  size_t count = 0;
  uint32_t last = 0;
  static uint32_t bucket(uint32_t key, uint32_t last) {
    // With last 8 and key 13 the xor is 5, which has 29 leading zeros, giving bucket 3.
    return key == last ? 0u : 32u - static_cast<uint32_t>(std::countl_zero(key ^ last));
  }
  void push(int32_t t, uint32_t edge) {
    // Flipping the sign bit makes unsigned order agree with signed order; pop flips it back.
    uint32_t key = static_cast<uint32_t>(t) ^ 0x80000000u;
    // A smaller key would break the bucket order, so it is raised and comes out with the time of
    // `last`.
    if (key < last) key = last;
    buckets[bucket(key, last)].emplace_back(key, edge);
    ++count;
  }
  std::optional<std::pair<int32_t, uint32_t>> pop() {
    if (count == 0) return std::nullopt;
    if (buckets[0].empty()) {
      size_t i = 1;
      while (buckets[i].empty()) ++i;
      std::vector<std::pair<uint32_t, uint32_t>> taken;
      // The entries agree on the bit that put them here, so measured from their minimum they all
      // land in lower buckets, and the minimum itself in bucket 0.
      taken.swap(buckets[i]);
      uint32_t m = taken[0].first;
      for (const auto& p : taken) m = std::min(m, p.first);
      last = m;
      for (const auto& p : taken) buckets[bucket(p.first, m)].push_back(p);
    }
    auto p = buckets[0].back();
    buckets[0].pop_back();
    --count;
    return std::make_pair(static_cast<int32_t>(p.first ^ 0x80000000u), p.second);
  }
};

struct Search {
  const StreetLayer& layer;
  const StreetRouter& router;
  int32_t limit;
  std::vector<int32_t> edge_times, vertex_times;
  std::vector<std::pair<uint32_t, RestrictionStates>> side_labels;  // (edge, states)
  std::unordered_map<uint32_t, std::vector<uint32_t>> side_index;

  Search(const StreetLayer& l, const StreetRouter& r, int32_t lim)
      : layer(l), router(r), limit(lim), edge_times(l.edge_count(), kNone),
        vertex_times(l.vertex_count(), kNone) {}

  void lower(uint32_t v, int32_t t) { vertex_times[v] = std::min(vertex_times[v], t); }
  // (improved, label)
  std::pair<bool, uint32_t> relax(uint32_t edge, int32_t t, const RestrictionStates& states) {
    const uint32_t head = edge_head(layer, edge);
    if (states.empty()) {
      // Plain labels must improve strictly, so an equal time is not queued again.
      if (!(t < edge_times[edge])) return {false, kNoLabel};
      edge_times[edge] = t;
      lower(head, t);
      return {true, kNoLabel};
    }
    // The first label with a given state list stays, whatever the time of a later one, so the
    // order of pushes matters.
    std::vector<uint32_t>& on_edge = side_index[edge];
    for (uint32_t i : on_edge)
      if (side_labels[i].second == states) return {false, kNoLabel};
    const uint32_t idx = static_cast<uint32_t>(side_labels.size());
    side_labels.emplace_back(edge, states);
    on_edge.push_back(idx);
    lower(head, t);
    return {true, idx};
  }
  // The next time after stepping from a label at t on `from` onto table entry i.
  int32_t step(int32_t t, uint32_t from, size_t i) const {
    const RouterEdge& x = router.edges[i];
    int32_t cost = x.seconds;
    if (router.mode == StreetMode::Car)
      cost = saturating_add_i32(cost, turn_cost(arrival_bearing(layer, from), x.bearing));
    int32_t t2 = saturating_add_i32(t, cost);
    // A step that costs nothing still takes a second: from 40 it arrives at 41.
    if (t2 == t && t < kNone) t2 = t + 1;
    return t2;
  }

  void run(const std::array<Seed, 2>& seeds) {
    const uint32_t* off = layer.out_edge_offsets.data();
    if (!router.restrictions) {
      Radix q;
      for (const Seed& s : seeds)
        if (relax(s.edge, s.time, {}).first) q.push(s.time, s.edge);
      while (auto top = q.pop()) {
        const auto [t, e] = *top;
        // Entries are not removed when an edge improves. One queued at 50 and then at 42 is
        // expanded at 42, and the copy at 50 is dropped here.
        if (t > edge_times[e]) continue;
        const uint32_t h = edge_head(layer, e);
        const bool from_link = (layer.edge_flags[e] & edge_flags::kConnector) != 0;
        for (uint32_t i = off[h]; i < off[h + 1]; ++i) {
          const RouterEdge& x = router.edges[i];
          if (x.seconds < 0 || (from_link && x.is_link)) continue;
          const int32_t t2 = step(t, e, i);
          // The limit is exclusive and applies to steps only; seeds are entered without this test.
          if (t2 >= limit) continue;
          if (relax(router.edge_ids[i], t2, {}).first) q.push(t2, router.edge_ids[i]);
        }
      }
      return;
    }
    const RestrictionTracker tracker = RestrictionTracker::forward(layer);
    std::vector<Entry> q;
    for (const Seed& s : seeds) {
      RestrictionStates st;
      tracker.start(st, EdgeIdx(s.edge));
      auto [improved, label] = relax(s.edge, s.time, st);
      if (improved) java_push(q, {s.time, s.edge, label});
    }
    while (auto top = java_poll(q)) {
      const Entry e = *top;
      RestrictionStates states;
      if (e.label == kNoLabel) {
        if (e.time > edge_times[e.edge]) continue;
      } else {
        // This has to be a copy, because relax may grow side_labels during the loop and move its
        // elements.
        states = side_labels[e.label].second;
      }
      const uint32_t h = edge_head(layer, e.edge);
      const bool from_link = (layer.edge_flags[e.edge] & edge_flags::kConnector) != 0;
      for (uint32_t i = off[h]; i < off[h + 1]; ++i) {
        const RouterEdge& x = router.edges[i];
        const uint32_t xe = router.edge_ids[i];
        if (x.seconds < 0 || (from_link && x.is_link)) continue;
        RestrictionStates next;
        if (!states.empty()) {
          auto adv = tracker.advance(states, EdgeIdx(xe));
          if (!adv) continue;
          next = std::move(*adv);
        }
        // Starting comes after advancing, since the assignment above would overwrite states begun
        // earlier.
        tracker.start(next, EdgeIdx(xe));
        const int32_t t2 = step(e.time, e.edge, i);
        if (t2 >= limit) continue;
        auto [improved, label] = relax(xe, t2, next);
        if (improved) java_push(q, {t2, xe, label});
      }
    }
  }
};

}  // namespace

std::vector<int32_t> reference_vertex_times(const StreetLayer& layer, const StreetRouter& router,
                                            const Linkage& origin, int32_t limit_s) {
  Search s(layer, router, limit_s);
  s.run(seed_origin_edge(layer, router, origin));
  // A member is not moved implicitly on return, so the move avoids copying the table.
  return std::move(s.vertex_times);
}

}  // namespace velkora::testing
