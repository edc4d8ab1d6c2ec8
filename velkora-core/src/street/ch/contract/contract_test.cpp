#include "street/ch/contract/contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <functional>
#include <random>
#include <vector>

namespace velkora {
namespace {

std::vector<uint32_t> dijkstra(const std::vector<WeightedArc>& arcs, size_t n, uint32_t source) {
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out(n);
  for (const auto& a : arcs) out[a.from].emplace_back(a.to, a.weight);
  std::vector<uint32_t> d(n, kInfiniteWeight);
  std::vector<std::pair<uint32_t, uint32_t>> heap{{0, source}};
  d[source] = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>());
    auto [t, v] = heap.back();
    heap.pop_back();
    if (t > d[v]) continue;
    for (auto [x, w] : out[v])
      if (add_weight(t, w) < d[x]) {
        d[x] = add_weight(t, w);
        heap.emplace_back(d[x], x);
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
      }
  }
  return d;
}

// Distances from `source` to every node through the hierarchy: a Dijkstra
// search over the upward arcs, then one pass down in rank order.
std::vector<uint32_t> hierarchy_distances(const ContractedGraph& g, uint32_t source) {
  const size_t n = g.rank.size();
  std::vector<uint32_t> up(n, kInfiniteWeight);
  std::vector<std::pair<uint32_t, uint32_t>> heap{{0, g.rank[source]}};
  up[g.rank[source]] = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>());
    auto [t, r] = heap.back();
    heap.pop_back();
    if (t > up[r]) continue;
    for (uint32_t i = g.up_offsets[r]; i < g.up_offsets[r + 1]; ++i) {
      const RankArc a = g.up_arcs[i];
      if (add_weight(t, a.weight) < up[a.rank]) {
        up[a.rank] = add_weight(t, a.weight);
        heap.emplace_back(up[a.rank], a.rank);
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
      }
    }
  }
  for (uint32_t r = 0; r < n; ++r)
    for (uint32_t i = g.down_offsets[r]; i < g.down_offsets[r + 1]; ++i)
      up[r] = std::min(up[r], add_weight(up[g.down_arcs[i].rank], g.down_arcs[i].weight));
  std::vector<uint32_t> by_node(n);
  for (uint32_t v = 0; v < n; ++v) by_node[v] = up[g.rank[v]];
  return by_node;
}

// A sparse random graph: near neighbours on a ring with random weights,
// some parallel arcs, self-loops and long jumps.
std::vector<WeightedArc> random_graph(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<WeightedArc> arcs;
  for (uint32_t v = 0; v < n; ++v)
    for (int k = 0; k < 3; ++k) {
      uint32_t to = static_cast<uint32_t>(rng() % 7 == 0 ? rng() % n : (v + 1 + rng() % 6) % n);
      arcs.push_back({v, to, static_cast<uint32_t>(1 + rng() % 40)});
      if (rng() % 10 == 0) arcs.push_back({to, v, static_cast<uint32_t>(1 + rng() % 40)});
    }
  return arcs;
}

// A k x k grid, street-like: arcs between horizontal and vertical
// neighbours, each direction present with probability 0.9, random weights.
std::vector<WeightedArc> grid_graph(uint32_t k, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<WeightedArc> arcs;
  auto both = [&](uint32_t a, uint32_t b) {
    if (rng() % 10) arcs.push_back({a, b, static_cast<uint32_t>(1 + rng() % 60)});
    if (rng() % 10) arcs.push_back({b, a, static_cast<uint32_t>(1 + rng() % 60)});
  };
  for (uint32_t r = 0; r < k; ++r)
    for (uint32_t c = 0; c < k; ++c) {
      if (c + 1 < k) both(r * k + c, r * k + c + 1);
      if (r + 1 < k) both(r * k + c, (r + 1) * k + c);
    }
  return arcs;
}

ContractedGraph contract(const std::vector<WeightedArc>& arcs, size_t n, size_t threads = 1) {
  auto g = contract_graph(arcs, n, threads, CancelFlag());
  EXPECT_TRUE(g.has_value());
  if (auto broken = check_contracted_graph(*g)) ADD_FAILURE() << *broken;
  return *g;
}

TEST(ContractGraph, WithoutArcsEveryNodeIsContractedInTheFirstRoundInIdOrder) {
  ContractedGraph g = contract({}, 5);
  EXPECT_EQ(g.rounds, 1u);
  EXPECT_EQ(g.rank, (std::vector<uint32_t>{4, 3, 2, 1, 0}));
  EXPECT_TRUE(g.up_arcs.empty());
  EXPECT_TRUE(g.down_arcs.empty());
  EXPECT_EQ(g.up_offsets, std::vector<uint32_t>(6, 0));
  EXPECT_EQ(g.shortcuts, 0u);
}

// 0 and 1 both have priority -2: only the smaller id is taken in round 1.
TEST(ContractGraph, ParallelArcsKeepTheSmallerWeightSelfLoopsAreDroppedAndTiesGoToTheSmallerId) {
  ContractedGraph g = contract({{0, 1, 5}, {0, 0, 1}, {0, 1, 3}}, 2);
  EXPECT_EQ(g.rounds, 2u);
  EXPECT_EQ(g.rank, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(g.up_offsets, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(g.up_arcs, (std::vector<RankArc>{{0, 3}}));
  EXPECT_EQ(g.down_offsets, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(g.shortcuts, 0u);
}

// Removing b from a -> b -> c (2 + 3 s) needs a -> c unless a witness path
// of at most 5 s is found within the settled limit.
TEST(WitnessSearch, ShortcutUnlessAWitnessIsFoundWithinTheLimit) {
  struct Case {
    const char* what;
    std::vector<WeightedArc> extra;  // besides 0 -> 1 -> 2
    uint32_t settled_limit;
    bool shortcut;
  };
  auto chain = [](uint32_t length, uint32_t weight_each) {
    // 0 -> 10 -> 11 -> ... -> 2 through `length` arcs
    std::vector<WeightedArc> a;
    uint32_t prev = 0;
    for (uint32_t i = 0; i + 1 < length; ++i) {
      a.push_back({prev, 10 + i, weight_each});
      prev = 10 + i;
    }
    a.push_back({prev, 2, weight_each});
    return a;
  };
  const std::vector<Case> cases = {
      {"no other path", {}, 32, true},
      {"witness of equal length", {{0, 3, 4}, {3, 2, 1}}, 32, false},
      {"witness one second longer", {{0, 3, 4}, {3, 2, 2}}, 32, true},
      {"witness within 32 settled nodes", chain(5, 1), 32, false},
      {"witness beyond 32 settled nodes", chain(40, 0), 32, true},
      {"witness beyond the priority limit", chain(3, 1), 2, true},
  };
  for (const Case& c : cases) {
    std::vector<WeightedArc> arcs = {{0, 1, 2}, {1, 2, 3}};
    arcs.insert(arcs.end(), c.extra.begin(), c.extra.end());
    // A chain of weight-0 arcs is not a valid input, but shows the limit
    // without letting the distance bound stop the search first.
    ContractionGraph g = contraction_graph(arcs, 60);
    WitnessWorkspace w = new_witness_workspace(60);
    w.settled_limit = c.settled_limit;
    witness_search(w, g, 1);
    if (c.shortcut)
      EXPECT_EQ(w.shortcuts, (std::vector<WeightedArc>{{0, 2, 5}})) << c.what;
    else
      EXPECT_TRUE(w.shortcuts.empty()) << c.what;
  }
}

TEST(WitnessSearch, NodesOfTheRoundAreNotWitnesses) {
  ContractionGraph g = contraction_graph(std::vector<WeightedArc>{{0, 1, 2}, {1, 2, 3}, {0, 3, 1}, {3, 2, 1}}, 4);
  WitnessWorkspace w = new_witness_workspace(4);
  witness_search(w, g, 1);
  EXPECT_TRUE(w.shortcuts.empty());
  g.in_round[3] = 1;
  witness_search(w, g, 1);
  EXPECT_EQ(w.shortcuts, (std::vector<WeightedArc>{{0, 2, 5}}));
  // With b -> a too, a is no target of its own search: one shortcut a -> c,
  // and b has three list entries.
  ContractionGraph h = contraction_graph(std::vector<WeightedArc>{{0, 1, 2}, {1, 2, 3}, {1, 0, 2}}, 3);
  EXPECT_EQ(node_priority(w, h, 0, 0, 1), 4 - 2 * 3);
  EXPECT_EQ(node_priority(w, h, 3, 2, 1), 4 + 6 + 2 - 2 * 3);
}

// The priority counts the shortcuts of a search that settles two nodes; its
// short form must count exactly what the search finds, also with equal
// weights (ties by id), weight-0 arcs and nodes of the round excluded.
TEST(NodePriority, CountsWhatTheTwoNodeWitnessSearchFinds) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    auto arcs = random_graph(300, seed);
    for (auto& a : arcs) a.weight = seed == 3 ? static_cast<uint32_t>(rng() % 3) : 1 + a.weight % 4;
    ContractionGraph g = contraction_graph(arcs, 300);
    for (uint32_t v = 0; v < 300; ++v) g.in_round[v] = seed == 2 && rng() % 5 == 0;
    WitnessWorkspace w = new_witness_workspace(300), fast = new_witness_workspace(300);
    for (uint32_t v = 0; v < 300; ++v) {
      w.settled_limit = kPrioritySettledLimit;
      witness_search(w, g, v);
      ASSERT_EQ(priority_shortcut_count(fast, g, v), w.shortcuts.size()) << "seed " << seed << " node " << v;
    }
  }
}

TEST(ContractGraph, HierarchyDistancesEqualDijkstraOnRandomGraphs) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const uint32_t n = 40 + seed * 37;
    auto arcs = random_graph(n, seed);
    ContractedGraph g = contract(arcs, n, seed % 2 ? 1 : 4);
    for (uint32_t s = 0; s < n; s += 3)
      ASSERT_EQ(hierarchy_distances(g, s), dijkstra(arcs, n, s)) << "seed " << seed << " source " << s;
    auto grid = grid_graph(12, seed);
    ContractedGraph h = contract(grid, 144, 2);
    for (uint32_t s = 0; s < 144; s += 5)
      ASSERT_EQ(hierarchy_distances(h, s), dijkstra(grid, 144, s)) << "grid seed " << seed << " source " << s;
  }
}

TEST(ContractGraph, SameGraphForEveryThreadCount) {
  const uint32_t n = 60 * 60;
  auto arcs = grid_graph(60, 9);
  ContractedGraph one = contract(arcs, n, 1);
  EXPECT_GT(one.rounds, 3u);
  EXPECT_GT(one.shortcuts, 0u);
  for (size_t t : {2u, 8u}) EXPECT_TRUE(contract(arcs, n, t) == one) << t << " threads";
}

TEST(ContractGraph, RaisedFlagGivesNothing) {
  CancelFlag f;
  f.cancel();
  EXPECT_FALSE(contract_graph(random_graph(100, 1), 100, 2, f).has_value());
}

// A 100 x 100 grid takes seconds to contract; the flag raised after 50 ms
// stops it at the start of the next round.
TEST(ContractGraph, FlagRaisedDuringTheContractionStopsItAtTheNextRound) {
  auto arcs = grid_graph(100, 3);
  CancelFlag f;
  std::optional<ContractedGraph> g;
  {
    ScopedThread worker([&] { g = contract_graph(arcs, 100 * 100, 2, f); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.cancel();
  }
  EXPECT_FALSE(g.has_value());
}

TEST(ContractGraph, ArcOutsideTheGraphIsAFault) {
  std::vector<WeightedArc> arcs = {{0, 7, 1}};
  EXPECT_THROW((void)contract_graph(arcs, 3, 1, CancelFlag()), std::exception);
}

}  // namespace
}  // namespace velkora
