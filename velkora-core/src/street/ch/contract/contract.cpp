/*
 * Contracts a weighted directed graph node by node into an upward and a downward arc list indexed
 * by rank, adding shortcut arcs where removing a node would otherwise lose a shortest path.
 * contract_graph works in rounds: it selects nodes whose priority is below that of their
 * neighbours, runs witness searches on the unchanged graph in parallel, then removes the nodes and
 * merges the shortcuts one after another. The searches share the graph read-only and keep their
 * scratch state in one workspace per thread. The results are put together in a fixed order, so
 * they do not depend on the thread count. check_contracted_graph tests the finished structure
 * separately.
 */
#include "street/ch/contract/contract.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>

#include "base/binary_heap.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

// (distance, node) entries, least first; the order is total, so the pop
// order does not depend on the heap's sift rules.
inline void heap_push(std::vector<std::pair<uint32_t, uint32_t>>& h, uint32_t d, uint32_t node) {
  binary_heap_push(h, std::pair{d, node}, std::less<>());
}

inline std::pair<uint32_t, uint32_t> heap_pop(std::vector<std::pair<uint32_t, uint32_t>>& h) {
  return binary_heap_take(h, std::less<>());
}

// merge_arc keeps at most one entry per neighbour, so erasing the first match removes the arc
// entirely. A miss means that the out and in lists no longer mirror each other.
void remove_neighbour(std::vector<AdjacentNode>& list, uint32_t node) {
  auto it = std::find_if(list.begin(), list.end(), [&](const AdjacentNode& a) { return a.node == node; });
  if (it == list.end()) internal_error("a contracted node is missing from its neighbour's list");
  list.erase(it);
}

// Runs body(workspace, position) for every position < items. Several threads
// (one per workspace) share the positions in blocks of kParallelStepBlock;
// small steps, and contractions with one workspace, run in order on
// workspace 0. The body writes its result at its position; a position left
// without a result is a fault.
template <class Body>
void for_each_position(std::vector<WitnessWorkspace>& ws, size_t items, Body&& body) {
  if (items < kParallelStepMinItems || ws.size() == 1) {
    for (size_t p = 0; p < items; ++p) body(ws[0], p);
    return;
  }
  // One byte per position rather than vector<bool>, whose packed bits would make threads writing
  // neighbouring positions race.
  std::vector<uint8_t> done(items, 0);
  for_each_index(
      ws.size(), items,
      [&](size_t t, size_t p) {
        body(ws[t], p);
        done[p] = 1;
      },
      kParallelStepBlock);
  for (uint8_t d : done)
    if (!d) internal_error("every item is mapped");
}

}  // namespace

ContractionGraph contraction_graph(std::span<const WeightedArc> arcs, size_t node_count) {
  ContractionGraph g;
  g.out.resize(node_count);
  g.in.resize(node_count);
  g.in_round.assign(node_count, 0);
  for (const WeightedArc& a : arcs) {
    if (a.from >= node_count || a.to >= node_count)
      internal_error("arc " + std::to_string(a.from) + " -> " + std::to_string(a.to) +
                     " outside a graph of " + std::to_string(node_count) + " nodes");
    // A self-arc is never part of a shortest path, and it would make the node its own neighbour:
    // before(v, v) is false, so the node could never be selected.
    if (a.from == a.to) continue;
    merge_arc(g, a.from, a.to, a.weight);
  }
  return g;
}

// Each arc is stored twice, in the out list of its tail and the in list of its head, and both must
// change together. Parallel arcs collapse to the lightest: adding 5 and then 3 between the same
// nodes leaves one entry of weight 3 on each side.
void merge_arc(ContractionGraph& g, uint32_t from, uint32_t to, uint32_t weight) {
  auto merge = [](std::vector<AdjacentNode>& list, uint32_t node, uint32_t w) {
    for (AdjacentNode& a : list)
      if (a.node == node) {
        a.weight = std::min(a.weight, w);
        return;
      }
    list.push_back({node, w});
  };
  merge(g.out[from], to, weight);
  merge(g.in[to], from, weight);
}

WitnessWorkspace new_witness_workspace(size_t node_count) {
  WitnessWorkspace w;
  w.distance.assign(node_count, kInfiniteWeight);
  w.target_mark.assign(node_count, 0);
  return w;
}

// Looks for paths from the i-th in-neighbour u to the out-neighbours of v that avoid v, and
// appends a shortcut for each target without one that is short enough. It does not clear
// w.shortcuts, so the caller must do that, and the caller also chooses w.settled_limit.
void witness_search_from(WitnessWorkspace& w, const ContractionGraph& g, uint32_t v, size_t i) {
  const std::vector<AdjacentNode>& outs = g.out[v];
  const uint32_t u = g.in[v][i].node, d = g.in[v][i].weight;
  // Raising the generation invalidates all old target marks without touching them. When the
  // counter wraps to 0 the marks are really cleared, since stamps from the previous cycle could
  // otherwise match again.
  if (++w.generation == 0) {
    std::fill(w.target_mark.begin(), w.target_mark.end(), 0);
    w.generation = 1;
  }
  uint32_t targets = 0, max_via = 0;
  for (const AdjacentNode& o : outs) {
    if (o.node == u) continue;
    w.target_mark[o.node] = w.generation;
    ++targets;
    max_via = std::max(max_via, add_weight(d, o.weight));
  }
  // Here u is the sole out-neighbour of v, or there is none, so no path leads through v to another
  // node.
  if (targets == 0) return;

  // Only entries listed in touched can differ from infinity, so undoing those costs as much as the
  // last search rather than the whole graph. Every write to distance must therefore record its
  // node.
  for (uint32_t t : w.touched) w.distance[t] = kInfiniteWeight;
  w.touched.clear();
  w.heap.clear();
  w.distance[u] = 0;
  w.touched.push_back(u);
  heap_push(w.heap, 0, u);
  uint32_t settled = 0;
  while (!w.heap.empty()) {
    const auto [dist, x] = heap_pop(w.heap);
    // A node is pushed again when its distance drops, and the older, larger entry is skipped here.
    // With the strict comparison below, each node is settled at most once, which keeps the target
    // countdown right.
    if (w.distance[x] < dist) continue;
    // Beyond max_via no target can gain a witness. Stopping early at the settled limit can only
    // leave distances too high, which adds needless shortcuts but never omits a needed one.
    if (dist > max_via || settled >= w.settled_limit) break;
    if (w.target_mark[x] == w.generation && --targets == 0) break;
    for (const AdjacentNode& y : g.out[x]) {
      // Nodes of the current round vanish together, so none may serve as a witness. If a and b
      // both offer a path of length 4 from u to t and each counted on the other, contracting both
      // would lose the connection.
      if (y.node == v || g.in_round[y.node]) continue;
      const uint32_t t = add_weight(dist, y.weight);
      uint32_t& cur = w.distance[y.node];
      if (t < cur) {
        if (cur == kInfiniteWeight) w.touched.push_back(y.node);
        cur = t;
        heap_push(w.heap, t, y.node);
      }
    }
    ++settled;
  }
  for (const AdjacentNode& o : outs) {
    if (o.node == u) continue;
    const uint32_t via = add_weight(d, o.weight);
    // A tie needs no shortcut. With arcs 3 and 4 through v, via is 7: another path of 7 suffices,
    // while a best known distance of 8 yields the shortcut. Distances of unsettled nodes count
    // too, as they belong to real paths.
    if (via < w.distance[o.node]) w.shortcuts.push_back({u, o.node, via});
  }
}

void witness_search(WitnessWorkspace& w, const ContractionGraph& g, uint32_t v) {
  w.shortcuts.clear();
  for (size_t i = 0; i < g.in[v].size(); ++i) witness_search_from(w, g, v, i);
}

// Must stay in step with witness_search_from, whose stopping rules it repeats by hand. It shares
// distance and touched with that search, and each undoes what the previous user of the workspace
// left.
uint32_t priority_shortcut_count(WitnessWorkspace& w, const ContractionGraph& g, uint32_t v) {
  static_assert(kPrioritySettledLimit == 2, "the count follows a search that settles two nodes");
  // witness_search with the settled limit 2, without its heap: the search
  // settles u, then the nearest (distance, id) of u's out-neighbours, so
  // the distances are u's arcs, lowered by the arcs of that second node
  // unless it was the last target.
  uint32_t count = 0;
  const std::vector<AdjacentNode>& outs = g.out[v];
  for (const AdjacentNode& in_arc : g.in[v]) {
    const uint32_t u = in_arc.node, d = in_arc.weight;
    uint32_t targets = 0, max_via = 0;
    for (const AdjacentNode& o : outs) {
      if (o.node == u) continue;
      ++targets;
      max_via = std::max(max_via, add_weight(d, o.weight));
    }
    if (targets == 0) continue;
    for (uint32_t t : w.touched) w.distance[t] = kInfiniteWeight;
    w.touched.clear();
    w.distance[u] = 0;
    w.touched.push_back(u);
    uint32_t second = kNoNode, second_dist = kInfiniteWeight;
    for (const AdjacentNode& y : g.out[u]) {
      if (y.node == v || g.in_round[y.node]) continue;
      // Plain assignment is enough: u's list names each neighbour once and never u itself, so
      // there is no earlier distance to compare with.
      w.distance[y.node] = y.weight;
      w.touched.push_back(y.node);
      // The tie on the smaller id matches the pop order of the heap, which compares distance first
      // and node second.
      if (y.weight < second_dist || (y.weight == second_dist && y.node < second)) {
        second = y.node;
        second_dist = y.weight;
      }
    }
    if (second != kNoNode && second_dist <= max_via) {
      bool last_target = false;
      // With one target left, the search stops on reaching it, before relaxing its arcs. As second
      // is never u, a match among outs must be that target.
      if (targets == 1)
        for (const AdjacentNode& o : outs)
          if (o.node == second) last_target = true;
      if (!last_target)
        for (const AdjacentNode& z : g.out[second]) {
          if (z.node == v || g.in_round[z.node]) continue;
          const uint32_t t = add_weight(second_dist, z.weight);
          uint32_t& cur = w.distance[z.node];
          if (t < cur) {
            if (cur == kInfiniteWeight) w.touched.push_back(z.node);
            cur = t;
          }
        }
    }
    for (const AdjacentNode& o : outs)
      if (o.node != u && add_weight(d, o.weight) < w.distance[o.node]) ++count;
  }
  return count;
}

// Lower values are contracted earlier. Shortcuts added, neighbours already removed and level raise
// the value, while arcs that would disappear lower it. The sum is formed in unsigned arithmetic,
// where passing below zero is defined, and then read as signed: 1 shortcut, degree 3 and zeros
// elsewhere give 4 - 6 = -2.
int32_t node_priority(WitnessWorkspace& w, const ContractionGraph& g, uint32_t deleted,
                      int32_t level, uint32_t v) {
  const uint32_t shortcuts = priority_shortcut_count(w, g, v);
  const uint32_t degree = static_cast<uint32_t>(g.in[v].size() + g.out[v].size());
  const uint32_t p = 4u * shortcuts + 2u * deleted + static_cast<uint32_t>(level) - 2u * degree;
  return static_cast<int32_t>(p);
}

// Returns nullopt when cancelled, which is tested at the start and once per round, so a round in
// progress is finished first. A thread count of 0 is treated as 1.
std::optional<ContractedGraph> contract_graph(std::span<const WeightedArc> arcs, size_t node_count,
                                              size_t threads, const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return std::nullopt;
  if (node_count >= kInfiniteWeight)
    internal_error("a graph of " + std::to_string(node_count) + " nodes is too large to contract");
  const uint32_t n = static_cast<uint32_t>(node_count);
  ContractionGraph g = contraction_graph(arcs, n);
  std::vector<WitnessWorkspace> ws;
  ws.reserve(std::max<size_t>(threads, 1));
  for (size_t t = 0; t < std::max<size_t>(threads, 1); ++t) ws.push_back(new_witness_workspace(n));

  std::vector<uint32_t> deleted(n, 0);
  std::vector<int32_t> level(n, 0), priority(n, 0);
  std::vector<uint8_t> contracted(n, 0), queued(n, 0);
  std::vector<uint32_t> remaining(n);
  std::iota(remaining.begin(), remaining.end(), 0u);
  std::vector<uint32_t> order;
  order.reserve(n);
  std::vector<std::vector<AdjacentNode>> upward(n), downward(n);

  // Each call writes just its own priority entry and its own workspace, which is what allows the
  // positions to run in parallel.
  for_each_position(ws, n, [&](WitnessWorkspace& w, size_t p) {
    const uint32_t v = static_cast<uint32_t>(p);
    priority[v] = node_priority(w, g, deleted[v], level[v], v);
  });

  ContractedGraph out;
  std::vector<uint32_t> selected, queue;
  std::vector<std::vector<WeightedArc>> found, found_by_search;
  std::vector<std::pair<uint32_t, uint32_t>> searches;  // (position in selected, in-list index)
  std::vector<size_t> search_offsets;
  auto before = [&](uint32_t a, uint32_t b) {  // (priority, id) of a below that of b
    return priority[a] < priority[b] || (priority[a] == priority[b] && a < b);
  };
  while (!remaining.empty()) {
    if (cancel.is_cancelled()) return std::nullopt;
    ++out.rounds;

    // A selected node precedes all its neighbours, so no two selected nodes are adjacent. The
    // order is strict and total, hence the smallest remaining node always qualifies and every
    // round makes progress.
    selected.clear();
    for (uint32_t v : remaining) {
      bool minimum = true;
      for (const AdjacentNode& a : g.out[v])
        if (!before(v, a.node)) { minimum = false; break; }
      if (minimum)
        for (const AdjacentNode& a : g.in[v])
          if (!before(v, a.node)) { minimum = false; break; }
      if (minimum) selected.push_back(v);
    }
    if (selected.empty()) internal_error("a contraction round selected no node");
    // The marks must be complete before the first search and stay unchanged until the last one,
    // because all searches read them.
    for (uint32_t v : selected) g.in_round[v] = 1;

    // One search per (selected node, in-neighbour), so that a round of a
    // few dense nodes still spreads over the threads; the lists are put
    // together in node order and in-list order, as one search per node
    // would give them.
    searches.clear();
    // Searches of selected[p] occupy positions search_offsets[p] up to search_offsets[p + 1].
    // In-degrees 2, 0 and 3 give the offsets 0, 2, 2, 5.
    search_offsets.assign(1, 0);
    for (size_t p = 0; p < selected.size(); ++p) {
      for (uint32_t i = 0; i < g.in[selected[p]].size(); ++i)
        searches.push_back({static_cast<uint32_t>(p), i});
      search_offsets.push_back(searches.size());
    }
    found_by_search.resize(searches.size());
    for_each_position(ws, searches.size(), [&](WitnessWorkspace& w, size_t t) {
      w.settled_limit = kShortcutSettledLimit;
      w.shortcuts.clear();
      witness_search_from(w, g, selected[searches[t].first], searches[t].second);
      found_by_search[t].assign(w.shortcuts.begin(), w.shortcuts.end());
    });
    found.resize(selected.size());
    for (size_t p = 0; p < selected.size(); ++p)
      for (size_t t = search_offsets[p]; t < search_offsets[p + 1]; ++t) {
        found[p].insert(found[p].end(), found_by_search[t].begin(), found_by_search[t].end());
        found_by_search[t].clear();
      }

    for (size_t i = 0; i < selected.size(); ++i) {
      const uint32_t v = selected[i];
      g.in_round[v] = 0;
      contracted[v] = 1;
      order.push_back(v);
      // The neighbours left at this point are all contracted later, so these lists hold exactly
      // the arcs towards smaller ranks. Other selected nodes keep their lists untouched, as
      // neither the removals nor the shortcuts concern them.
      upward[v] = std::move(g.out[v]);
      downward[v] = std::move(g.in[v]);
      g.out[v] = {};
      g.in[v] = {};
      for (const AdjacentNode& a : upward[v]) remove_neighbour(g.in[a.node], v);
      for (const AdjacentNode& a : downward[v]) remove_neighbour(g.out[a.node], v);
      // A neighbour joined to v in both directions is touched twice, so deleted grows by 2, while
      // level and the queue are unaffected by the second call. The queued flag keeps each node in
      // the queue once, so no two threads recompute the same priority.
      auto touch = [&](uint32_t u) {
        ++deleted[u];
        level[u] = std::max(level[u], level[v] + 1);
        if (!queued[u]) {
          queued[u] = 1;
          queue.push_back(u);
        }
      };
      for (const AdjacentNode& a : upward[v]) touch(a.node);
      for (const AdjacentNode& a : downward[v]) touch(a.node);
      for (const WeightedArc& s : found[i]) merge_arc(g, s.from, s.to, s.weight);
      // Counts every shortcut found, including those that merge into an existing arc.
      out.shortcuts += found[i].size();
      found[i].clear();
    }
    std::erase_if(remaining, [&](uint32_t v) { return contracted[v] != 0; });

    // Only neighbours of contracted nodes are re-evaluated; other priorities keep their earlier
    // value even if arcs further away changed. This runs after all merges and after in_round is
    // cleared, so the counts see the finished graph of the round.
    for_each_position(ws, queue.size(), [&](WitnessWorkspace& w, size_t p) {
      const uint32_t u = queue[p];
      priority[u] = node_priority(w, g, deleted[u], level[u], u);
    });
    for (uint32_t u : queue) queued[u] = 0;
    queue.clear();
  }

  out.rank.assign(n, 0);
  // The last node contracted gets rank 0. For the order 2, 0, 1 the ranks of nodes 0, 1, 2 are 1,
  // 0, 2.
  for (uint32_t k = 0; k < n; ++k) out.rank[order[k]] = n - 1 - k;
  size_t n_up = 0, n_down = 0;
  for (uint32_t v = 0; v < n; ++v) {
    n_up += upward[v].size();
    n_down += downward[v].size();
  }
  // The offsets are 32-bit, so the arc totals must fit before they are narrowed below.
  if (n_up >= kInfiniteWeight || n_down >= kInfiniteWeight)
    internal_error("a contracted graph with more than 2^32 arcs");
  out.up_offsets.reserve(n + 1);
  out.down_offsets.reserve(n + 1);
  out.up_arcs.reserve(n_up);
  out.down_arcs.reserve(n_down);
  out.up_offsets.push_back(0);
  out.down_offsets.push_back(0);
  // Nodes are visited by rising rank, so the arcs of rank r lie between offsets r and r + 1. Arc
  // heads are rewritten from node ids to ranks.
  for (uint32_t r = 0; r < n; ++r) {
    const uint32_t v = order[n - 1 - r];
    for (const AdjacentNode& a : upward[v]) out.up_arcs.push_back({out.rank[a.node], a.weight});
    for (const AdjacentNode& a : downward[v]) out.down_arcs.push_back({out.rank[a.node], a.weight});
    out.up_offsets.push_back(static_cast<uint32_t>(out.up_arcs.size()));
    out.down_offsets.push_back(static_cast<uint32_t>(out.down_arcs.size()));
    // Swapping with an empty vector releases the memory, which clear() would keep, so the lists
    // shrink while the flat arrays fill.
    std::vector<AdjacentNode>().swap(upward[v]);
    std::vector<AdjacentNode>().swap(downward[v]);
  }
  return out;
}

// Returns the first fault as text, or nullopt if none is found.
std::optional<std::string> check_contracted_graph(const ContractedGraph& g) {
  const size_t n = g.rank.size();
  std::vector<uint8_t> seen(n, 0);
  for (uint32_t r : g.rank) {
    // n values below n without a repeat must cover every rank, so no separate test for gaps is
    // needed.
    if (r >= n || seen[r]) return "ranks are not a permutation of the nodes";
    seen[r] = 1;
  }
  auto check_side = [&](const std::vector<uint32_t>& off, const std::vector<RankArc>& arcs,
                        const char* side) -> std::optional<std::string> {
    // The size is tested first because off[0] and off[n] may be read only when there are n + 1
    // entries.
    if (off.size() != n + 1 || off[0] != 0 || off[n] != arcs.size())
      return std::string(side) + " offsets do not cover the " + side + " arcs";
    for (size_t r = 0; r < n; ++r) {
      if (off[r] > off[r + 1]) return std::string(side) + " offsets decrease";
      for (uint32_t i = off[r]; i < off[r + 1]; ++i) {
        // Strictly smaller ranks rule out cycles on either side, and the node of rank 0 can have
        // no arcs at all.
        if (arcs[i].rank >= r)
          return std::string("a ") + side + " arc of rank " + std::to_string(r) +
                 " does not lead to a smaller rank";
        if (arcs[i].weight == 0) return std::string("a ") + side + " arc weighs 0";
      }
    }
    return std::nullopt;
  };
  if (auto e = check_side(g.up_offsets, g.up_arcs, "upward")) return e;
  if (auto e = check_side(g.down_offsets, g.down_arcs, "downward")) return e;
  return std::nullopt;
}

}  // namespace velkora
