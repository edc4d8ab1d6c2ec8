#include "street/ch/query.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/binary_heap.hpp"
#include "street/ch/graph.hpp"
#include "street/routing/search.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

struct SweepArc {
  uint32_t slot = 0;  // source slot
  uint32_t weight = 0;
};

// The ranks from which some destination vertex can be reached going down,
// renumbered as slots in ascending rank order, with their downward arcs.
// Every source slot of a slot's arcs is smaller than the slot, so one pass in
// slot order settles all of them.
struct RestrictedSweep {
  std::vector<uint32_t> rank_slot;     // per rank its slot, kNoNode when not selected
  std::vector<uint32_t> sweep_offsets; // slots + 1
  std::vector<SweepArc> sweep_arcs;
  std::vector<uint32_t> targets;       // street vertices of the destination links, ascending
  std::vector<uint32_t> target_offsets;
  std::vector<uint32_t> target_slots;  // per target the slots of its hierarchy nodes
  size_t slot_count() const noexcept { return sweep_offsets.size() - 1; }
};

RestrictedSweep restricted_sweep(const ContractionHierarchy& h, const StreetLayer& layer,
                                 const std::vector<Linkage>& dest_links) {
  const ContractedGraph& g = h.graph;
  const size_t n = g.rank.size();
  RestrictedSweep s;
  for (const Linkage& d : dest_links)
    if (d.found) {
      s.targets.push_back(d.from_vertex);
      s.targets.push_back(d.to_vertex);
    }
  std::sort(s.targets.begin(), s.targets.end());
  s.targets.erase(std::unique(s.targets.begin(), s.targets.end()), s.targets.end());

  // The ranks of each target's nodes: car, the edges that end at the vertex;
  // walking and cycling, the vertex and its link copy.
  std::vector<uint32_t> node_ranks;
  std::vector<uint32_t> node_offsets{0};
  for (uint32_t v : s.targets) {
    if (v >= layer.vertex_count()) internal_error("destination vertex outside the street layer");
    if (h.edge_based) {
      for (uint32_t e : in_edges(layer, v)) node_ranks.push_back(g.rank[e]);
    } else {
      node_ranks.push_back(g.rank[v]);
      if (h.node_map[v] != kNoNode) node_ranks.push_back(g.rank[h.node_map[v]]);
    }
    node_offsets.push_back(static_cast<uint32_t>(node_ranks.size()));
  }

  std::vector<uint8_t> marked(n, 0);
  std::vector<uint32_t> stack;
  for (uint32_t r : node_ranks)
    if (!marked[r]) {
      marked[r] = 1;
      stack.push_back(r);
    }
  while (!stack.empty()) {
    const uint32_t r = stack.back();
    stack.pop_back();
    for (uint32_t i = g.down_offsets[r]; i < g.down_offsets[r + 1]; ++i) {
      const uint32_t src = g.down_arcs[i].rank;
      if (!marked[src]) {
        marked[src] = 1;
        stack.push_back(src);
      }
    }
  }

  s.rank_slot.assign(n, kNoNode);
  s.sweep_offsets.push_back(0);
  uint32_t slots = 0;
  for (uint32_t r = 0; r < n; ++r)
    if (marked[r]) s.rank_slot[r] = slots++;
  for (uint32_t r = 0; r < n; ++r) {
    if (!marked[r]) continue;
    for (uint32_t i = g.down_offsets[r]; i < g.down_offsets[r + 1]; ++i)
      s.sweep_arcs.push_back({s.rank_slot[g.down_arcs[i].rank], g.down_arcs[i].weight});
    s.sweep_offsets.push_back(static_cast<uint32_t>(s.sweep_arcs.size()));
  }
  s.target_offsets.push_back(0);
  for (size_t t = 0; t < s.targets.size(); ++t) {
    for (uint32_t i = node_offsets[t]; i < node_offsets[t + 1]; ++i)
      s.target_slots.push_back(s.rank_slot[node_ranks[i]]);
    s.target_offsets.push_back(static_cast<uint32_t>(s.target_slots.size()));
  }
  return s;
}

// One query thread's state, reused for every batch it takes.
struct QueryWorkspace {
  StreetSearchState search;          // only the targets' vertex_times are ever set
  std::vector<uint32_t> up_distance; // per rank; kInfiniteWeight when unreached
  std::vector<uint32_t> touched;
  std::vector<std::pair<uint32_t, uint32_t>> heap;  // (distance, rank), min first
  std::vector<uint32_t> lanes;       // per slot kQueryLanes values
  std::vector<uint32_t> scratch;     // the linker's
};

struct QueryContext {
  const ContractionHierarchy& h;
  const StreetLayer& layer;
  const StreetRouter& router;
  const RestrictedSweep& sweep;
  const std::vector<Linkage>& dest_links;
  std::span<const GeoPoint> origins;
  const PointLinker& link;
  uint32_t limit;  // seconds
  int32_t max_minutes;
};

// The hierarchy node of a seed edge: car, the edge; otherwise its head
// vertex, or the vertex's link copy when the edge is a link edge.
uint32_t seed_node(const QueryContext& c, uint32_t edge) {
  if (c.h.edge_based) return edge;
  const uint32_t head = edge_head(c.layer, edge);
  if ((c.layer.edge_flags[edge] & edge_flags::kConnector) && c.h.node_map[head] != kNoNode)
    return c.h.node_map[head];
  return head;
}

// Dijkstra over the upward arcs from the seeds, recording in `lane` the
// distance of every settled rank that has a slot. Nothing at or beyond the
// limit is reached.
void upward_search(const QueryContext& c, QueryWorkspace& w, const std::array<Seed, 2>& seeds,
                   size_t lane) {
  const ContractedGraph& g = c.h.graph;
  for (uint32_t r : w.touched) w.up_distance[r] = kInfiniteWeight;
  w.touched.clear();
  w.heap.clear();
  // (distance, rank) pairs: a total order, popped least first.
  const auto less = std::less<>();
  for (const Seed& s : seeds) {
    if (s.time < 0 || static_cast<uint32_t>(s.time) >= c.limit) continue;
    const uint32_t r = g.rank[seed_node(c, s.edge)];
    const uint32_t t = static_cast<uint32_t>(s.time);
    if (t < w.up_distance[r]) {
      if (w.up_distance[r] == kInfiniteWeight) w.touched.push_back(r);
      w.up_distance[r] = t;
      binary_heap_push(w.heap, std::pair{t, r}, less);
    }
  }
  const uint32_t* slot_of = c.sweep.rank_slot.data();
  while (!w.heap.empty()) {
    const auto [d, r] = binary_heap_take(w.heap, less);
    if (w.up_distance[r] < d) continue;
    if (slot_of[r] != kNoNode) w.lanes[static_cast<size_t>(slot_of[r]) * kQueryLanes + lane] = d;
    for (uint32_t i = g.up_offsets[r]; i < g.up_offsets[r + 1]; ++i) {
      const RankArc a = g.up_arcs[i];
      const uint32_t t = add_weight(d, a.weight);
      if (t < c.limit && t < w.up_distance[a.rank]) {
        if (w.up_distance[a.rank] == kInfiniteWeight) w.touched.push_back(a.rank);
        w.up_distance[a.rank] = t;
        binary_heap_push(w.heap, std::pair{t, a.rank}, less);
      }
    }
  }
}

// One pass in slot order: every slot takes the best of its sources plus the
// arc, for all lanes at once.
void downward_sweep(const RestrictedSweep& s, uint32_t* lanes) {
  const size_t slots = s.slot_count();
  const uint32_t* off = s.sweep_offsets.data();
  const SweepArc* arcs = s.sweep_arcs.data();
  for (size_t slot = 0; slot < slots; ++slot) {
    uint32_t* dst = lanes + slot * kQueryLanes;
    for (uint32_t i = off[slot]; i < off[slot + 1]; ++i) {
      const uint32_t* src = lanes + static_cast<size_t>(arcs[i].slot) * kQueryLanes;
      const uint32_t w = arcs[i].weight;
      for (size_t j = 0; j < kQueryLanes; ++j) {
        uint32_t t = src[j] + w;
        if (t < w) t = kInfiniteWeight;
        dst[j] = std::min(dst[j], t);
      }
    }
  }
}

void ch_query_worker(const QueryContext& c, ChunkQueue& batches, StreetCell* cells,
                     const CancelFlag& cancel) {
  const RestrictedSweep& s = c.sweep;
  const size_t n_dest = c.dest_links.size();
  QueryWorkspace w;
  w.search = new_street_search_state(c.layer);
  w.up_distance.assign(c.h.graph.rank.size(), kInfiniteWeight);
  w.lanes.resize(s.slot_count() * kQueryLanes);
  std::array<Linkage, kQueryLanes> origin_links;
  std::array<std::array<Seed, 2>, kQueryLanes> seeds;
  while (!cancel.is_cancelled()) {
    auto batch = batches.take();
    if (!batch) break;
    const size_t first = batch->index * kQueryLanes;
    const size_t n_lanes = std::min(kQueryLanes, c.origins.size() - first);
    for (size_t j = 0; j < kQueryLanes; ++j) {
      origin_links[j] = j < n_lanes ? c.link(c.layer, c.origins[first + j], c.router.mode, w.scratch)
                                    : Linkage{};
    }
    std::fill(w.lanes.begin(), w.lanes.end(), kInfiniteWeight);
    for (size_t j = 0; j < kQueryLanes; ++j) {
      if (!origin_links[j].found) continue;
      seeds[j] = seed_origin_edge(c.layer, c.router, origin_links[j]);
      upward_search(c, w, seeds[j], j);
    }
    downward_sweep(s, w.lanes.data());
    for (size_t j = 0; j < n_lanes; ++j) {
      const Linkage& ol = origin_links[j];
      StreetCell* row = cells + (first + j) * n_dest;
      if (!ol.found) {
        std::fill(row, row + n_dest, StreetCell{});
        continue;
      }
      const uint32_t head0 = edge_head(c.layer, seeds[j][0].edge);
      const uint32_t head1 = edge_head(c.layer, seeds[j][1].edge);
      for (size_t t = 0; t < s.targets.size(); ++t) {
        uint32_t m = kInfiniteWeight;
        for (uint32_t i = s.target_offsets[t]; i < s.target_offsets[t + 1]; ++i)
          m = std::min(m, w.lanes[static_cast<size_t>(s.target_slots[i]) * kQueryLanes + j]);
        int32_t time = m < c.limit ? static_cast<int32_t>(m) : kUnreached;
        const uint32_t v = s.targets[t];
        if (v == head0) time = std::min(time, seeds[j][0].time);
        if (v == head1) time = std::min(time, seeds[j][1].time);
        w.search.vertex_times[v] = time;
      }
      for (size_t d = 0; d < n_dest; ++d) {
        row[d] = StreetCell{};
        const Linkage& dl = c.dest_links[d];
        if (!dl.found) continue;
        auto secs = time_to_linkage(c.layer, c.router, ol, dl, w.search);
        if (!secs) continue;
        const int64_t minutes = *secs / 60;
        if (minutes <= c.max_minutes) row[d] = {1, static_cast<int32_t>(minutes)};
      }
      for (uint32_t v : s.targets) w.search.vertex_times[v] = kUnreached;
    }
  }
}

}  // namespace

Result<StreetTimeMatrix, CoreError> query_hierarchy_matrix(
    const ContractionHierarchy& hierarchy, const StreetLayer& layer, const StreetRouter& router,
    std::span<const GeoPoint> origins, std::span<const GeoPoint> destinations,
    int32_t max_trip_duration, size_t n_threads, const CancelFlag& cancel, const PointLinker& link) {
  const ContractedGraph& g = hierarchy.graph;
  if (hierarchy.edge_based != (router.mode == StreetMode::Car) ||
      g.rank.size() != hierarchy.node_count ||
      (hierarchy.edge_based ? g.rank.size() != layer.edge_count()
                            : hierarchy.node_map.size() != layer.vertex_count()))
    internal_error("the contraction hierarchy does not belong to this street layer and mode");
  if (max_trip_duration < 1 || max_trip_duration > kMaxTripMinutes)
    internal_error("a trip limit of " + std::to_string(max_trip_duration) +
                   " minutes reached the hierarchy query");
  const size_t n_orig = origins.size(), n_dest = destinations.size();

  const std::vector<Linkage> dest_links =
      link_points_with(layer, destinations, router.mode, link, n_threads, cancel);
  if (cancel.is_cancelled()) return err(CoreError::cancelled());

  StreetTimeMatrix m;
  m.n_origins = n_orig;
  m.n_destinations = n_dest;
  // Each batch's rows are written whole by the worker that takes it.
  m.cells.resize(n_orig * n_dest);
  if (!m.cells.empty()) {
    const RestrictedSweep sweep = restricted_sweep(hierarchy, layer, dest_links);
    const QueryContext c{hierarchy, layer, router, sweep, dest_links, origins, link,
                         static_cast<uint32_t>(max_trip_duration) * 60u, max_trip_duration};
    ChunkQueue batches(m.cells.size(), kQueryLanes * n_dest, "batch queue");
    run_scoped_workers(chunk_worker_count(n_threads, n_orig, kQueryLanes),
                       [&](size_t) { ch_query_worker(c, batches, m.cells.data(), cancel); });
  }
  if (cancel.is_cancelled()) return err(CoreError::cancelled());
  return m;
}

}  // namespace velkora
