#include "street/components.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkora {
namespace {

using namespace edge_flags;

// A layer made by hand: vertices on a line, pairs with the given flags.
struct HandLayer {
  StreetLayer l;
  uint32_t vertex() {
    const auto v = static_cast<uint32_t>(l.vertex_count());
    l.vertex_lat.push_back(static_cast<int32_t>(v));
    l.vertex_lon.push_back(0);
    l.vertex_flags.push_back(0);
    return v;
  }
  std::vector<uint32_t> vertices(size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(vertex());
    return out;
  }
  uint32_t pair(uint32_t a, uint32_t b, uint32_t forward, uint32_t backward) {
    const auto k = static_cast<uint32_t>(l.pair_count());
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.length_mm.push_back(1000);
    l.osm_id.push_back(k + 1);
    l.street_class.push_back(4);
    l.geometry_range.push_back({0, 0});
    l.bearing_in.push_back(0);
    l.bearing_out.push_back(0);
    l.edge_flags.push_back(forward);
    l.edge_flags.push_back(backward);
    l.car_speed_cms.push_back(1000);
    l.car_speed_cms.push_back(1000);
    return k;
  }
  // Pairs v0 -> v1 -> ... -> v(n-1) (and back to v0 when closed).
  std::vector<uint32_t> chain(const std::vector<uint32_t>& v, bool closed, uint32_t forward, uint32_t backward) {
    std::vector<uint32_t> pairs;
    for (size_t i = 0; i + 1 < v.size(); ++i) pairs.push_back(pair(v[i], v[i + 1], forward, backward));
    if (closed) pairs.push_back(pair(v.back(), v.front(), forward, backward));
    return pairs;
  }
  uint32_t fwd(uint32_t k) const { return l.edge_flags[2 * k]; }
  uint32_t bwd(uint32_t k) const { return l.edge_flags[2 * k + 1]; }
  StreetLayer& index() {
    build_vertex_edge_index(l);
    return l;
  }
};

TEST(VertexEdgeIndex, GroupsEdgesByTailAndHeadInAscendingId) {
  HandLayer h;
  h.vertices(5);
  h.pair(0, 1, kWalk, kWalk);
  h.pair(1, 2, kWalk, kWalk);
  h.pair(2, 0, kWalk, kWalk);
  h.pair(1, 3, kWalk, 0);
  build_vertex_edge_index(h.l);
  const StreetLayer& l = h.l;
  EXPECT_EQ(l.out_edge_offsets, (std::vector<uint32_t>{0, 2, 5, 7, 8, 8}));
  EXPECT_EQ(l.out_edge_ids, (std::vector<uint32_t>{0, 5, 1, 2, 6, 3, 4, 7}));
  EXPECT_EQ(l.in_edge_offsets, (std::vector<uint32_t>{0, 2, 5, 7, 8, 8}));
  EXPECT_EQ(l.in_edge_ids, (std::vector<uint32_t>{1, 4, 0, 3, 7, 2, 5, 6}));
  EXPECT_TRUE(out_edges(l, 4).empty());  // a vertex without edges
  EXPECT_TRUE(in_edges(l, 4).empty());
  EXPECT_EQ(check_street_layer(l), std::nullopt);

  HandLayer empty;
  empty.vertices(3);
  build_vertex_edge_index(empty.l);
  EXPECT_EQ(empty.l.out_edge_offsets, (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(empty.l.in_edge_offsets, (std::vector<uint32_t>{0, 0, 0, 0}));
}

// Pairs between random vertices, with pairs from a vertex to itself and
// vertices of high degree, enough for several workers: the lists equal those
// made by walking the edges in ascending id, on any thread count.
TEST(VertexEdgeIndex, ListsOnTheWorkersEqualAScanInEdgeOrder) {
  HandLayer h;
  h.vertices(30000);
  std::mt19937 rng(8);
  for (int i = 0; i < 120000; ++i) {
    const uint32_t a = rng() % 30000, r = rng() % 50;
    const uint32_t b = r == 0 ? a : r == 1 ? rng() % 8 : rng() % 30000;  // to itself, to a hub, anywhere
    h.pair(a, b, kWalk, kWalk);
  }
  const size_t V = h.l.vertex_count();
  std::vector<std::vector<uint32_t>> out(V), in(V);
  for (uint32_t e = 0; e < h.l.edge_count(); ++e) {
    out[edge_tail(h.l, e)].push_back(e);
    in[edge_head(h.l, e)].push_back(e);
  }
  auto flat = [](const std::vector<std::vector<uint32_t>>& lists, std::vector<uint32_t>& offsets) {
    std::vector<uint32_t> ids;
    offsets.assign(1, 0);
    for (const auto& list : lists) {
      ids.insert(ids.end(), list.begin(), list.end());
      offsets.push_back(static_cast<uint32_t>(ids.size()));
    }
    return ids;
  };
  std::vector<uint32_t> out_offsets, in_offsets;
  const std::vector<uint32_t> out_ids = flat(out, out_offsets), in_ids = flat(in, in_offsets);
  for (unsigned threads : {1u, 2u, 8u}) {
    StreetLayer l = h.l;
    build_vertex_edge_index(l, threads);
    EXPECT_TRUE(l.out_edge_offsets == out_offsets) << threads;
    EXPECT_TRUE(l.out_edge_ids == out_ids) << threads;
    EXPECT_TRUE(l.in_edge_offsets == in_offsets) << threads;
    EXPECT_TRUE(l.in_edge_ids == in_ids) << threads;
  }
  // A pair naming a vertex out of range is a fault, the first such pair named.
  StreetLayer bad = h.l;
  bad.to_vertex[70001] = static_cast<uint32_t>(V);
  bad.from_vertex[90000] = static_cast<uint32_t>(V + 5);
  for (unsigned threads : {1u, 8u}) {
    StreetLayer l = bad;
    try {
      build_vertex_edge_index(l, threads);
      ADD_FAILURE() << threads;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("pair 70001 names a vertex out of range"), std::string::npos) << e.what();
    }
  }
}

TEST(SmallComponents, OneWayRingKeepsItsModeFromFortyVertices) {
  for (size_t n : {39u, 40u}) {
    HandLayer h;
    const auto pairs = h.chain(h.vertices(n), true, kCar | kWalk, kWalk);
    remove_small_components(h.index(), kCar, kCar);
    const bool kept = n >= kMinComponentVertices;
    for (uint32_t k : pairs) {
      EXPECT_EQ((h.fwd(k) & kCar) != 0, kept) << n;
      EXPECT_EQ(h.fwd(k) & kWalk, kWalk);  // other bits stay
    }
  }
}

// The ends of pairs usable both ways are joined before the search; what
// they join still counts its vertices, alone or joined by one-way pairs to
// more, whatever the split.
TEST(SmallComponents, TwoWayStretchesCountTheirVertices) {
  for (size_t n : {39u, 40u}) {
    const bool kept = n >= kMinComponentVertices;
    {  // a two-way ring for cars and walking
      HandLayer h;
      const auto pairs = h.chain(h.vertices(n), true, kCar | kWalk, kCar | kWalk);
      remove_small_components_all_modes(h.index());
      for (uint32_t k : pairs) EXPECT_EQ(h.fwd(k) & h.bwd(k), kept ? kCar | kWalk : 0u) << n;
    }
    for (size_t split : {size_t{1}, n / 2, n - 1}) {  // two two-way chains, one way into each other
      HandLayer h;
      const auto a = h.vertices(split), b = h.vertices(n - split);
      auto pairs = h.chain(a, false, kCar, kCar);
      for (uint32_t k : h.chain(b, false, kCar, kCar)) pairs.push_back(k);
      pairs.push_back(h.pair(a.back(), b.front(), kCar, 0));
      pairs.push_back(h.pair(b.back(), a.front(), kCar, 0));
      remove_small_components(h.index(), kCar, kCar);
      for (uint32_t k : pairs) EXPECT_EQ((h.fwd(k) & kCar) != 0, kept) << n << " " << split;
    }
  }
}

TEST(SmallComponents, OneWayExitDoesNotJoinAClusterToTheNetwork) {
  HandLayer h;
  const auto main = h.vertices(40);
  const auto main_pairs = h.chain(main, true, kCar, kCar);
  // A two-way cluster of three vertices whose only link is one-way into the
  // main network, and a two-way dead end hanging off it.
  const auto cluster = h.vertices(3);
  const auto cluster_pairs = h.chain(cluster, false, kCar, kCar);
  const uint32_t exit = h.pair(cluster[2], main[0], kCar, 0);
  const auto dead_end = h.vertices(2);
  const uint32_t d0 = h.pair(main[5], dead_end[0], kCar, kCar);
  const uint32_t d1 = h.pair(dead_end[0], dead_end[1], kCar, kCar);
  remove_small_components(h.index(), kCar, kCar);
  for (uint32_t k : main_pairs) EXPECT_EQ(h.fwd(k) & kCar, kCar);
  for (uint32_t k : {d0, d1}) EXPECT_EQ(h.fwd(k) & h.bwd(k) & kCar, kCar);
  for (uint32_t k : cluster_pairs) EXPECT_EQ((h.fwd(k) | h.bwd(k)) & kCar, 0u);
  EXPECT_EQ(h.fwd(exit) & kCar, 0u);
}

TEST(SmallComponents, BicyclesMayUseFootwaysToReachTheNetwork) {
  for (bool footway_walkable : {true, false}) {
    HandLayer h;
    const auto ring = h.vertices(40);
    h.chain(ring, true, kWalk | kBicycle, kWalk | kBicycle);
    const auto path = h.vertices(3);
    const uint32_t foot = footway_walkable ? kWalk : 0;
    h.pair(ring[0], path[0], foot, foot);
    const auto cycle = h.chain(path, false, kBicycle, kBicycle);
    remove_small_components_all_modes(h.index());
    for (uint32_t k : cycle) EXPECT_EQ((h.fwd(k) & kBicycle) != 0, footway_walkable);
  }
}

// Rings of random sizes (each its own strongly connected component) joined
// by one-way car links that only go from a lower ring to a higher one, so
// the rings stay separate components inside weak components of any size,
// and by two-way walking links that cars cannot use. With the car rule,
// `expected` holds the flags: cars keep their bit on exactly the edges
// between two rings of at least forty vertices.
struct RingLayer {
  StreetLayer l;
  std::vector<uint32_t> expected;
};

RingLayer ring_layer(size_t vertices, uint32_t seed) {
  HandLayer h;
  std::mt19937 rng(seed);
  std::vector<std::vector<uint32_t>> rings;
  std::vector<uint32_t> ring_of;
  while (h.l.vertex_count() < vertices) {
    const auto v = h.vertices(1 + rng() % 80);
    for (size_t i = 0; i < v.size(); ++i) ring_of.push_back(static_cast<uint32_t>(rings.size()));
    if (v.size() > 1) h.chain(v, true, kCar | kWalk, kWalk);
    rings.push_back(v);
  }
  auto any_vertex = [&](size_t ring) { return rings[ring][rng() % rings[ring].size()]; };
  for (size_t r = 1; r < rings.size(); ++r) {
    if (rng() % 4 == 0) continue;  // some rings start a weak component of their own
    const size_t earlier = r - 1 - rng() % std::min<size_t>(r, 5);
    if (rng() % 2)
      h.pair(any_vertex(earlier), any_vertex(r), kCar | kWalk, kWalk);
    else
      h.pair(any_vertex(r), any_vertex(earlier), kWalk, kCar | kWalk);
    if (rng() % 3 == 0) h.pair(any_vertex(r), any_vertex(earlier), kWalk, kWalk);
  }
  h.index();
  RingLayer out{h.l, h.l.edge_flags};
  for (uint32_t k = 0; k < out.l.pair_count(); ++k) {
    const bool large = rings[ring_of[out.l.from_vertex[k]]].size() >= kMinComponentVertices &&
                       rings[ring_of[out.l.to_vertex[k]]].size() >= kMinComponentVertices;
    if (large) continue;
    out.expected[2 * k] &= ~kCar;
    out.expected[2 * k + 1] &= ~kCar;
  }
  return out;
}

TEST(SmallComponents, RingsInsideLargeWeakComponentsOnAnyThreadCount) {
  const RingLayer rings = ring_layer(60000, 47);
  const StreetLayer& start = rings.l;
  for (unsigned threads : {1u, 2u, 15u}) {
    StreetLayer l = start;
    remove_small_components(l, kCar, kCar, threads);
    EXPECT_TRUE(l.edge_flags == rings.expected) << threads;
  }
  // The walking links join every linked ring into one walking component.
  for (unsigned threads : {2u, 15u}) {
    StreetLayer one = start, many = start;
    remove_small_components_all_modes(one, 1);
    remove_small_components_all_modes(many, threads);
    EXPECT_TRUE(one.edge_flags == many.edge_flags) << threads;
  }
}

// The vertices of a component usually have nearby ids, and the rule then
// searches ranges of ids that no pair crosses; ids in no order leave one
// range, and the rule searches the weak components instead. Both give the
// result of the layer numbered in order, pair for pair.
TEST(SmallComponents, VertexNumberingDoesNotChangeTheResult) {
  RingLayer rings = ring_layer(70000, 4711);
  // Bicycle bits on a third of the edges and walk bits off a sixth, so that
  // walking components break up and bicycles join them again, alone or
  // with the walking edges the walk rule keeps. The car bits stay.
  std::mt19937 rng(11);
  for (size_t e = 0; e < rings.expected.size(); ++e) {
    const uint32_t r = rng() % 6;
    const uint32_t set = r < 2 ? kBicycle : 0, clear = r == 2 ? kWalk : 0;
    rings.l.edge_flags[e] = (rings.l.edge_flags[e] | set) & ~clear;
    rings.expected[e] = (rings.expected[e] | set) & ~clear;
  }
  StreetLayer in_order = rings.l;
  remove_small_components_all_modes(in_order, 1);
  StreetLayer shuffled = rings.l;
  std::vector<uint32_t> id(shuffled.vertex_count());
  for (uint32_t v = 0; v < id.size(); ++v) id[v] = v;
  std::shuffle(id.begin(), id.end(), std::mt19937(5));
  for (uint32_t& v : shuffled.from_vertex) v = id[v];
  for (uint32_t& v : shuffled.to_vertex) v = id[v];
  build_vertex_edge_index(shuffled);
  for (unsigned threads : {1u, 2u, 8u}) {
    StreetLayer car = shuffled, all = shuffled;
    remove_small_components(car, kCar, kCar, threads);
    EXPECT_TRUE(car.edge_flags == rings.expected) << threads;
    remove_small_components_all_modes(all, threads);
    EXPECT_TRUE(all.edge_flags == in_order.edge_flags) << threads;
  }
}

// Weak components too large for one worker have their giant strongly
// connected component found on all workers, and the rest searched apart.
// Each case builds weak components of more than 65,536 vertices around a
// car core (a two-way ring, or none) with rings of random sizes hanging off
// it by one-way car links: a ring reached from the core is linked onwards
// only to rings reached from it; a ring that reaches the core is linked
// only to the core, to rings that reach it, or to rings reached from it. So
// every ring stays a strongly connected component of its own, large or
// small by its size. Some rings are footway-only (no car edge at all), and
// a walking link joins every ring to the first vertex of its weak
// component (one way, beside a two-way cycle link, for half of the
// footway-only rings). Cars keep their bit exactly on the edges between two parts of
// at least forty vertices, and all three modes match the one-thread run,
// on 1, 2, 8 and 15 threads.
TEST(SmallComponents, GiantComponentsFoundOnTheWorkers) {
  struct Case {
    const char* name;
    size_t weak_components;
    size_t core;         // vertices of the two-way car ring; 0: none
    size_t max_ring;     // ring sizes are 1 to max_ring
    bool pivot_in_ring;  // vertex 0, the likeliest pivot, is in a car component of two vertices
  };
  const Case cases[] = {
      {"rings off a core both ways", 1, 70000, 80, false},
      {"pivot inside a small component", 1, 70000, 80, true},
      {"three large weak components", 3, 68000, 80, false},
      {"rings only, some large", 1, 0, 80, false},
      {"no large car component", 1, 0, 39, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandLayer h;
    std::mt19937 rng(4747);
    std::vector<size_t> part_size;  // per vertex: vertices of its strongly connected component for cars
    auto add_part = [&](const std::vector<uint32_t>& v, size_t size) {
      part_size.resize(h.l.vertex_count(), 0);
      for (uint32_t x : v) part_size[x] = size;
    };
    auto pick = [&](const std::vector<uint32_t>& v) { return v[rng() % v.size()]; };
    auto earlier = [&](const std::vector<std::vector<uint32_t>>& rings, size_t r) -> const std::vector<uint32_t>& {
      return rings[r - 1 - rng() % std::min<size_t>(r, 5)];
    };
    for (size_t w = 0; w < c.weak_components; ++w) {
      const uint32_t anchor = static_cast<uint32_t>(h.l.vertex_count());
      std::vector<uint32_t> hub;
      if (c.pivot_in_ring && w == 0) {
        // Twenty two-way car pairs between two vertices make vertex 0 the
        // one with the most usable edges.
        hub = h.vertices(2);
        for (int i = 0; i < 20; ++i) h.pair(hub[0], hub[1], kCar | kWalk, kCar | kWalk);
        add_part(hub, 2);
      }
      std::vector<uint32_t> core;
      if (c.core) {
        core = h.vertices(c.core);
        h.chain(core, true, kCar | kWalk, kCar | kWalk);
        add_part(core, core.size());
      }
      // Kind 0: reached from the core; 1: reaching it; 2: footway only.
      std::vector<std::vector<uint32_t>> rings[3];
      while (h.l.vertex_count() - anchor < 70000 + c.core) {
        const size_t kind = rng() % 3;
        const auto v = h.vertices(1 + rng() % c.max_ring);
        if (v.size() > 1) h.chain(v, true, kind == 2 ? kWalk : kCar | kWalk, kWalk);
        add_part(v, kind == 2 ? 1 : v.size());
        rings[kind].push_back(v);
      }
      for (size_t r = 0; r < rings[0].size(); ++r) {
        const bool from_core = !core.empty() && (r == 0 || rng() % 2);
        if (from_core || r > 0)
          h.pair(from_core ? pick(core) : pick(earlier(rings[0], r)), pick(rings[0][r]), kCar | kWalk, kWalk);
      }
      for (size_t r = 0; r < rings[1].size(); ++r) {
        const bool to_core = !core.empty() && (r == 0 || rng() % 2);
        if (to_core || r > 0)
          h.pair(pick(rings[1][r]), to_core ? pick(core) : pick(earlier(rings[1], r)), kCar | kWalk, kWalk);
        if (!rings[0].empty() && rng() % 3 == 0)
          h.pair(pick(rings[1][r]), pick(rings[0][rng() % rings[0].size()]), kCar | kWalk, kWalk);
      }
      for (size_t kind = 0; kind < 3; ++kind)
        for (size_t r = 0; r < rings[kind].size(); ++r) {
          const auto& v = rings[kind][r];
          if (kind < 2 || r % 2 == 0) {
            h.pair(anchor, pick(v), kWalk, kWalk);
            continue;
          }
          // One way on foot, so a ring under forty vertices is small for
          // walking; two ways by bicycle, which may use the ring's
          // footways only if it is not. A bicycle pair inside the ring
          // keeps its bit only then.
          h.pair(anchor, v[0], kWalk, 0);
          h.pair(anchor, v[0], kBicycle, kBicycle);
          if (v.size() >= 3) h.pair(v[1], v[2], kBicycle, kBicycle);
        }
      if (!hub.empty()) {  // reached from a ring that reaches the core, on to one reached from it
        h.pair(hub[0], pick(rings[1][0]), 0, kCar | kWalk);
        h.pair(hub[1], pick(rings[0][0]), kCar | kWalk, kWalk);
      }
    }
    h.index();
    const StreetLayer start = h.l;
    std::vector<uint32_t> expected = start.edge_flags;
    for (uint32_t k = 0; k < start.pair_count(); ++k) {
      if (part_size[start.from_vertex[k]] >= kMinComponentVertices &&
          part_size[start.to_vertex[k]] >= kMinComponentVertices)
        continue;
      expected[2 * k] &= ~kCar;
      expected[2 * k + 1] &= ~kCar;
    }
    StreetLayer reference = start;
    remove_small_components_all_modes(reference, 1);
    for (unsigned threads : {1u, 2u, 8u, 15u}) {
      StreetLayer car = start, all = start;
      remove_small_components(car, kCar, kCar, threads);
      EXPECT_TRUE(car.edge_flags == expected) << threads;
      remove_small_components_all_modes(all, threads);
      EXPECT_TRUE(all.edge_flags == reference.edge_flags) << threads;
    }
  }
}

TEST(SmallComponents, IterativeSearchOverAMillionVertexPath) {
  HandLayer h;
  const auto v = h.vertices(1000000);
  h.chain(v, false, kCar, kCar);
  remove_small_components(h.index(), kCar, kCar);  // a recursive search would overflow the stack
  EXPECT_EQ(h.fwd(0) & kCar, kCar);
  EXPECT_EQ(h.bwd(999998) & kCar, kCar);
}

}  // namespace
}  // namespace velkora
