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
constexpr int32_t kUnset = std::numeric_limits<int32_t>::max();
}  // namespace

DistanceScratch new_distance_scratch(const StreetLayer& layer) {
  DistanceScratch s;
  s.edge_label.assign(layer.edge_count(), kUnset);
  s.vertex_best.assign(layer.vertex_count(), kUnset);
  return s;
}

WalkTable walk_table(const StreetLayer& layer, DistanceScratch& s, uint32_t origin) {
  using namespace edge_flags;
  s.heap.last = 0;
  uint32_t vertex = origin;
  int32_t distance = 0;
  bool at_origin = true;
  bool entered_by_link = false;
  while (true) {
    for (uint32_t e : out_edges(layer, vertex)) {
      const uint32_t flags = layer.edge_flags[e];
      if (!(flags & kWalk)) continue;
      if (!at_origin && entered_by_link && (flags & kConnector)) continue;
      int32_t d = saturating_add_i32(distance, layer.length_mm[e / 2]);
      if (d == distance) d = distance + 1;
      if (d > kWalkTableLimitMm) continue;
      int32_t& label = s.edge_label[e];
      if (d < label) {
        if (label == kUnset) s.labelled.push_back(e);
        label = d;
        radix_heap_push(s.heap, d, e);
      }
    }
    std::optional<std::pair<int32_t, uint32_t>> top;
    while ((top = radix_heap_pop(s.heap)) && top->first > s.edge_label[top->second]) {
    }
    if (!top) break;
    const uint32_t e = top->second;
    vertex = edge_head(layer, e);
    distance = s.edge_label[e];
    entered_by_link = (layer.edge_flags[e] & kConnector) != 0;
    at_origin = false;
  }
  WalkTable table;
  for (uint32_t e : s.labelled) {
    const uint32_t v = edge_head(layer, e);
    if (s.vertex_best[v] == kUnset) table.emplace_back(v, 0);
    s.vertex_best[v] = std::min(s.vertex_best[v], s.edge_label[e]);
    s.edge_label[e] = kUnset;
  }
  for (auto& [v, d] : table) {
    d = s.vertex_best[v];
    s.vertex_best[v] = kUnset;
  }
  s.labelled.clear();
  std::sort(table.begin(), table.end());
  return table;
}

StopOrder stop_order_of(const TransitLayer& t) {
  const size_t n = t.stop_vertex.size();
  TroveIntSet set(n);
  for (int32_t v : t.stop_vertex) trove_add(set, v);
  std::unordered_map<int32_t, uint32_t> stop_of_vertex;
  stop_of_vertex.reserve(n);
  for (size_t i = 0; i < n; ++i) stop_of_vertex[t.stop_vertex[i]] = static_cast<uint32_t>(i);
  StopOrder o;
  set.for_each([&](int32_t v) {
    if (v != -1) o.stop_order.push_back(v);
  });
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
      if (d > kTransferLimitMm || int64_t{v} > last_vertex) continue;
      const int32_t position = order.position_of_vertex[v];
      if (position != -1) candidates.emplace_back(position, d);
    }
    std::sort(candidates.begin(), candidates.end());
    TroveIntSet set;
    for (const auto& [position, d] : candidates) {
      const uint32_t target = order.stop_at_position[static_cast<size_t>(position)];
      trove_add(set, static_cast<int32_t>(target));
      distance_to_stop[target] = d;
    }
    distance_to_stop[s] = kUnset;
    reached.clear();
    set.for_each([&](int32_t target) {
      if (distance_to_stop[static_cast<size_t>(target)] != kUnset)
        reached.push_back(static_cast<uint32_t>(target));
    });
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
    for (uint32_t p : touched) kept[static_cast<size_t>(best_stop_of_pattern[p])] = 1;
    auto& list = out.transfers[s];
    for (uint32_t target : reached)
      if (kept[target]) list.emplace_back(target, distance_to_stop[target]);
    for (uint32_t target : reached) kept[target] = 0;
    for (uint32_t p : touched) best_stop_of_pattern[p] = -1;
    touched.clear();
    for (const auto& [position, d] : candidates)
      distance_to_stop[order.stop_at_position[static_cast<size_t>(position)]] = kUnset;
  }
  return out;
}

}  // namespace velkora
