#include "street/components.hpp"

#include <gtest/gtest.h>

#include <random>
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
// and by two-way walking links that cars cannot use. Cars keep their bit on
// exactly the edges between two rings of at least forty vertices, on any
// number of threads.
TEST(SmallComponents, RingsInsideLargeWeakComponentsOnAnyThreadCount) {
  HandLayer h;
  std::mt19937 rng(47);
  std::vector<std::vector<uint32_t>> rings;
  std::vector<uint32_t> ring_of;
  while (h.l.vertex_count() < 60000) {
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
  const StreetLayer start = h.l;
  std::vector<uint32_t> expected = start.edge_flags;
  for (uint32_t k = 0; k < start.pair_count(); ++k) {
    const bool large = rings[ring_of[start.from_vertex[k]]].size() >= kMinComponentVertices &&
                       rings[ring_of[start.to_vertex[k]]].size() >= kMinComponentVertices;
    if (large) continue;
    expected[2 * k] &= ~kCar;
    expected[2 * k + 1] &= ~kCar;
  }
  for (unsigned threads : {1u, 2u, 15u}) {
    StreetLayer l = start;
    remove_small_components(l, kCar, kCar, threads);
    EXPECT_TRUE(l.edge_flags == expected) << threads;
  }
  // The walking links join every linked ring into one walking component.
  for (unsigned threads : {2u, 15u}) {
    StreetLayer one = start, many = start;
    remove_small_components_all_modes(one, 1);
    remove_small_components_all_modes(many, threads);
    EXPECT_TRUE(one.edge_flags == many.edge_flags) << threads;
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
