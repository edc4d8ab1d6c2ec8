/*
 * Builds each stop's walk table and, from it, the stop's transfers. A search labels directed edges
 * through a radix heap, then reduces the labels to one distance per vertex; a single scratch
 * serves all searches, so each must leave it unset. The transfer pass turns table vertices into
 * stop positions, gathers the stops in a Trove set and keeps the nearest stop of each pattern.
 * Insertion order and set sizes affect the resulting order, so they are part of the outcome.
 */
#include "transit/walk.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/jcompat.hpp"
#include "street/routing/detail/search_internals.hpp"

namespace velkora {

namespace {
// Being the largest value, it also acts as infinity: any smaller distance replaces it without a
// special case.
constexpr int32_t kUnset = std::numeric_limits<int32_t>::max();
}  // namespace

DistanceScratch new_distance_scratch(const StreetLayer& layer) {
  DistanceScratch s;
  s.edge_label.assign(layer.edge_count(), kUnset);
  s.vertex_best.assign(layer.vertex_count(), kUnset);
  return s;
}

// A radix heap takes no key below the last one popped, so the last key must return to 0 before a
// new search starts with short distances.
void empty_distance_heap(DistanceScratch& s) noexcept {
  for (auto& b : s.heap.buckets) b.clear();
  s.heap.count = 0;
  s.heap.last = 0;
}

void label_edge(DistanceScratch& s, uint32_t edge, int32_t d) {
  int32_t& label = s.edge_label[edge];
  if (!(d < label)) return;
  // An edge is recorded only at its first label, so later improvements do not list it twice.
  if (label == kUnset) s.labelled.push_back(edge);
  label = d;
  radix_heap_push(s.heap, d, edge);
}

void label_out_edges(const StreetLayer& layer, DistanceScratch& s, uint32_t vertex, int32_t d,
                     bool after_connector, uint32_t allowed, int32_t limit_mm) {
  for (uint32_t e : out_edges(layer, vertex)) {
    const uint32_t flags = layer.edge_flags[e];
    if (!(flags & allowed)) continue;
    if (after_connector && (flags & edge_flags::kConnector)) continue;
    int32_t nd = saturating_add_i32(d, layer.length_mm[e / 2]);
    // Counting 1 mm keeps labels strictly growing along a path: from 910000 an edge of length 0
    // gives 910001. This precedes the limit check, so the extra millimetre counts there too.
    if (nd == d) nd = d + 1;
    if (nd > limit_mm) continue;
    label_edge(s, e, nd);
  }
}

void expand_distance_search(const StreetLayer& layer, DistanceScratch& s, uint32_t allowed,
                            int32_t limit_mm) {
  while (auto top = radix_heap_pop(s.heap)) {
    const auto [d, e] = *top;
    // An improved edge is queued again and its old entry stays. With 500 then 400 queued, 400 is
    // expanded and 500 is skipped here.
    if (d > s.edge_label[e]) continue;  // stale
    // Labels belong to edges because the way a vertex was reached decides whether a connector may
    // follow; one vertex may thus be expanded from several edges.
    label_out_edges(layer, s, edge_head(layer, e), d,
                    (layer.edge_flags[e] & edge_flags::kConnector) != 0, allowed, limit_mm);
  }
}

void collect_vertex_distances(const StreetLayer& layer, DistanceScratch& s,
                              std::vector<uint32_t>& reached) {
  for (uint32_t e : s.labelled) {
    const uint32_t v = edge_head(layer, e);
    int32_t& best = s.vertex_best[v];
    if (best == kUnset) reached.push_back(v);
    best = std::min(best, s.edge_label[e]);
    s.edge_label[e] = kUnset;
  }
  s.labelled.clear();
}

WalkTable walk_table(const StreetLayer& layer, DistanceScratch& s, uint32_t origin) {
  empty_distance_heap(s);
  // The origin itself gets no label, so it enters the table only if an edge leads back to it.
  label_out_edges(layer, s, origin, 0, false, edge_flags::kWalk, kWalkTableLimitMm);
  expand_distance_search(layer, s, edge_flags::kWalk, kWalkTableLimitMm);
  std::vector<uint32_t> reached;
  collect_vertex_distances(layer, s, reached);
  WalkTable table;
  table.reserve(reached.size());
  for (uint32_t v : reached) {
    table.emplace_back(v, s.vertex_best[v]);
    // Resetting just the reached vertices readies the scratch for the next search without a pass
    // over the whole layer.
    s.vertex_best[v] = kUnset;
  }
  std::sort(table.begin(), table.end());
  return table;
}

StopOrder stop_order_of(const TransitLayer& t) {
  const size_t n = t.stop_vertex.size();
  TroveIntSet set(n);
  for (int32_t v : t.stop_vertex) trove_add(set, v);
  std::unordered_map<int32_t, uint32_t> stop_of_vertex;
  stop_of_vertex.reserve(n);
  // A later stop overwrites an earlier one: if stops 3 and 7 share a vertex, 7 remains.
  for (size_t i = 0; i < n; ++i) stop_of_vertex[t.stop_vertex[i]] = static_cast<uint32_t>(i);
  StopOrder o;
  set.for_each([&](int32_t v) {
    if (v != -1) o.stop_order.push_back(v);
  });
  // Starting at 0 gives the position table one entry even when no stop is linked.
  int32_t largest = 0;
  for (int32_t v : o.stop_order) largest = std::max(largest, v);
  o.position_of_vertex.assign(static_cast<size_t>(largest) + 1, -1);
  o.stop_at_position.reserve(o.stop_order.size());
  for (size_t j = 0; j < o.stop_order.size(); ++j) {
    o.position_of_vertex[static_cast<size_t>(o.stop_order[j])] = static_cast<int32_t>(j);
    auto it = stop_of_vertex.find(o.stop_order[j]);
    if (it == stop_of_vertex.end()) internal_error("a stop vertex without its stop");
    o.stop_at_position.push_back(it->second);
  }
  return o;
}

WalkTransfers build_walk_transfers(const StreetLayer& street, const TransitLayer& t) {
  const size_t n = t.stop_vertex.size();
  WalkTransfers out;
  out.stop_walk_tables.resize(n);
  out.transfers.resize(n);
  DistanceScratch scratch = new_distance_scratch(street);
  for (size_t s = 0; s < n; ++s)
    if (t.stop_vertex[s] >= 0)
      out.stop_walk_tables[s] = walk_table(street, scratch, static_cast<uint32_t>(t.stop_vertex[s]));

  const StopOrder order = stop_order_of(t);
  const int64_t last_vertex = static_cast<int64_t>(order.position_of_vertex.size()) - 1;
  std::vector<int32_t> distance_to_stop(n, kUnset);
  std::vector<int64_t> best_stop_of_pattern(t.patterns.size(), -1);
  std::vector<uint8_t> kept(n, 0);
  std::vector<uint32_t> touched;
  std::vector<std::pair<int32_t, int32_t>> candidates;  // (position, mm)
  std::vector<uint32_t> reached;
  for (size_t s = 0; s < n; ++s) {
    if (!out.stop_walk_tables[s]) continue;
    candidates.clear();
    for (const auto& [v, d] : *out.stop_walk_tables[s]) {
      // The position table ends at the highest stop vertex, so larger vertices must be skipped
      // before indexing.
      if (d > kTransferLimitMm || int64_t{v} > last_vertex) continue;
      const int32_t position = order.position_of_vertex[v];
      if (position != -1) candidates.emplace_back(position, d);
    }
    // The table is ordered by vertex; sorting by position makes the set receive the stops in
    // stop_order's sequence.
    std::sort(candidates.begin(), candidates.end());
    TroveIntSet set;
    for (const auto& [position, d] : candidates) {
      const uint32_t target = order.stop_at_position[static_cast<size_t>(position)];
      trove_add(set, static_cast<int32_t>(target));
      distance_to_stop[target] = d;
    }
    // The search may return to the stop's own vertex. The stop stays in the set, where it can
    // influence the order, but is dropped from the reached stops.
    distance_to_stop[s] = kUnset;
    reached.clear();
    set.for_each([&](int32_t target) {
      if (distance_to_stop[static_cast<size_t>(target)] != kUnset)
        reached.push_back(static_cast<uint32_t>(target));
    });
    // With F at 915000 on pattern 0 and B at 920000 on patterns 0 and 1, F wins pattern 0 and B
    // stays for pattern 1. The strict comparison leaves a tie to the stop met first in set order.
    for (uint32_t target : reached)
      for (uint32_t p : t.patterns_of_stop[target]) {
        int64_t& best = best_stop_of_pattern[p];
        if (best == -1) {
          best = target;
          touched.push_back(p);
        } else if (distance_to_stop[target] < distance_to_stop[static_cast<size_t>(best)]) {
          best = target;
        }
      }
    // A stop that is nearest for several patterns is marked once, and so listed once.
    for (uint32_t p : touched) kept[static_cast<size_t>(best_stop_of_pattern[p])] = 1;
    auto& list = out.transfers[s];
    for (uint32_t target : reached)
      if (kept[target]) list.emplace_back(target, distance_to_stop[target]);
    // The work arrays are shared by all stops, so what this stop changed is undone before the
    // next.
    for (uint32_t target : reached) kept[target] = 0;
    for (uint32_t p : touched) best_stop_of_pattern[p] = -1;
    touched.clear();
    for (const auto& [position, d] : candidates)
      distance_to_stop[order.stop_at_position[static_cast<size_t>(position)]] = kUnset;
  }
  return out;
}

}  // namespace velkora
