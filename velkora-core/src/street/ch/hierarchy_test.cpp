/*
 * Checks profile equality and text, the layer statistics, and the order, limits and text of the
 * cache. The cache tests work on a default-constructed layer with hand-made hierarchies, since the
 * cache code looks only at their profiles, counts and array sizes. Their calls build on one
 * another: each expected list follows from the inserts and lookups before it.
 */
#include "street/ch/hierarchy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
using Kind = StreetProfile::Kind;

StreetProfile walk(double kmh) { return {Kind::Walk, speed_mps(kmh), 0, 0}; }
// Takes the cycling speed first, while the struct's fields, and so the braces below, have the
// walking speed first.
StreetProfile bicycle(double bike_kmh, double walk_kmh, int32_t lts) {
  return {Kind::Bicycle, speed_mps(walk_kmh), speed_mps(bike_kmh), lts};
}

TEST(StreetProfile, TextShowsTheShortestFloatOfEachSpeed) {
  // 12 km/h divided by 3.6 is 3.333... m/s, and seven decimals are enough to read back the same
  // float.
  EXPECT_EQ(fmt_street_profile(bicycle(12, 3.6, 2)), "bicycle 3.3333333 m/s, walk 1 m/s, max_lts 2");
  EXPECT_EQ(fmt_street_profile(walk(4.5)), "walk 1.25 m/s");
  EXPECT_EQ(fmt_street_profile({Kind::Car, 0, 0, 0}), "car");
}

TEST(StreetProfile, EqualityComparesOnlyTheFieldsOfItsKind) {
  StreetFixture f;
  f.pair(f.vertex(45, 7), f.vertex(45, 7.001));
  StreetLayer l = f.build();
  auto profile = [&](StreetMode m, double walk_kmh, double bike_kmh, uint32_t lts) {
    return street_profile(new_street_router(l, m, walk_kmh, bike_kmh, lts), lts);
  };
  // Same km/h, same profile; the router's float m/s is what counts.
  EXPECT_TRUE(profile(StreetMode::Walk, 3.6, 12, 2) == walk(3.6));
  // The cycling speed and max_lts differ, but street_profile does not copy them for walking and
  // the comparison does not look at them.
  EXPECT_TRUE(profile(StreetMode::Walk, 3.6, 12, 2) == profile(StreetMode::Walk, 3.6, 20, 4));
  EXPECT_FALSE(profile(StreetMode::Walk, 3.6, 12, 2) == profile(StreetMode::Walk, 3.7, 12, 2));
  EXPECT_TRUE(profile(StreetMode::Bicycle, 3.6, 12, 2) == bicycle(12, 3.6, 2));
  EXPECT_FALSE(profile(StreetMode::Bicycle, 3.6, 12, 2) == profile(StreetMode::Bicycle, 3.6, 12, 3));
  EXPECT_FALSE(profile(StreetMode::Bicycle, 3.6, 12, 2) == profile(StreetMode::Bicycle, 4, 12, 2));
  EXPECT_FALSE(profile(StreetMode::Bicycle, 3.6, 12, 2) == profile(StreetMode::Walk, 3.6, 12, 2));
  EXPECT_TRUE(profile(StreetMode::Car, 3.6, 12, 2) == profile(StreetMode::Car, 5, 30, 4));
  // 0.0 and -0.0 are different speeds bit for bit.
  EXPECT_FALSE(walk(0.0) == walk(-0.0));
}

TEST(LayerEdgeStats, BoxOfTheNonLinkPairsAndTheFastestCarSpeed) {
  StreetFixture f;
  uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.01, 7.02), far = f.vertex(46, 8);
  f.pair(a, b, {.forward_cms = 2000, .backward_cms = -5});
  f.pair(b, far, {.forward = edge_flags::kConnectorFlags, .backward = edge_flags::kConnectorFlags,
                  .forward_cms = 3000});
  StreetLayer l = f.build();
  LayerEdgeStats s = layer_edge_stats(l);
  // 0.02 degrees of longitude are 2223.9 m before the cosine of 45.005 degrees, and 0.01 degrees
  // of latitude are 1111.95 m. The vertex `far` has only a connector pair, so it does not widen
  // the box.
  EXPECT_NEAR(s.area_m2, 1748427.4392060575, 1e-6);
  EXPECT_EQ(s.max_car_speed_mps, 30.0);  // link edges count for the speed

  // Only link pairs, or every routable vertex on one point: no area.
  StreetFixture g;
  // Two vertices on one point: their pair counts for the box, which then has no extent.
  uint32_t p = g.vertex(45, 7), q = g.vertex(45, 7);
  g.pair(p, q, {.forward_cms = -7, .backward_cms = -3});
  g.pair(q, g.vertex(45.1, 7), {.forward = edge_flags::kConnectorFlags, .backward = edge_flags::kConnectorFlags});
  LayerEdgeStats t = layer_edge_stats(g.build());
  EXPECT_EQ(t.area_m2, 0.0);
  // The other pair has negative speeds both ways, so this value comes from the connector pair,
  // which keeps the fixture's default.
  EXPECT_EQ(t.max_car_speed_mps, 13.41);
  LayerEdgeStats empty = layer_edge_stats(StreetLayer{});
  EXPECT_EQ(empty.area_m2, 0.0);
  EXPECT_EQ(empty.max_car_speed_mps, 0.0);
}

// A hierarchy without arcs whose array sizes fit its node count. The offset lists have one entry
// more than there are nodes, so even zero nodes give 8 bytes. It is returned non-const so that a
// test can fill in more.
std::shared_ptr<ContractionHierarchy> hierarchy(StreetProfile p, uint32_t nodes) {
  auto h = std::make_shared<ContractionHierarchy>();
  h->profile = p;
  h->node_count = nodes;
  h->graph.rank.assign(nodes, 0);
  h->graph.up_offsets.assign(nodes + 1, 0);
  h->graph.down_offsets.assign(nodes + 1, 0);
  return h;
}

// The profiles in list order, most recently used first. Reading them through a snapshot does not
// change that order.
std::vector<StreetProfile> cached_profiles(const StreetLayer& l) {
  std::vector<StreetProfile> out;
  for (const auto& h : hierarchy_cache_snapshot(l).hierarchies) out.push_back(h->profile);
  return out;
}

TEST(HierarchyCache, CarHierarchiesStayAndAtMostThreeOthersAreKept) {
  StreetLayer l;
  const StreetProfile car{Kind::Car, 0, 0, 0};
  const auto w1 = walk(3.6), w2 = bicycle(12, 3.6, 2), w3 = walk(4), w4 = walk(5);
  insert_hierarchy(l, hierarchy(w1, 1));
  insert_hierarchy(l, hierarchy(w2, 1));
  insert_hierarchy(l, hierarchy(car, 1));
  insert_hierarchy(l, hierarchy(w3, 1));
  // Four entries fit because the car does not count towards the three.
  EXPECT_EQ(cached_profiles(l), (std::vector<StreetProfile>{w3, car, w2, w1}));
  // A hit moves the hierarchy to the front.
  ASSERT_NE(take_cached_hierarchy(l, w1), nullptr);
  // A miss returns null and leaves the order untouched.
  EXPECT_EQ(take_cached_hierarchy(l, w4), nullptr);
  EXPECT_EQ(cached_profiles(l), (std::vector<StreetProfile>{w1, w3, car, w2}));
  // The fourth walking or cycling hierarchy drops the least recently used one.
  auto held = take_cached_hierarchy(l, w2);
  // After the lookups of w2, w3 and w1 the list is {w1, w3, w2, car}. So w2 is the oldest that
  // counts towards the limit and gives way to w4, while the car behind it stays.
  take_cached_hierarchy(l, w3);
  take_cached_hierarchy(l, w1);
  insert_hierarchy(l, hierarchy(w4, 1));
  EXPECT_EQ(cached_profiles(l), (std::vector<StreetProfile>{w4, w1, w3, car}));
  EXPECT_EQ(held->profile, w2);  // still alive for whoever holds it
  // A new car hierarchy replaces the old one.
  auto new_car = hierarchy(car, 9);
  insert_hierarchy(l, new_car);
  auto snap = hierarchy_cache_snapshot(l);
  ASSERT_EQ(snap.hierarchies.size(), 4u);
  // Comparing pointers shows that the new object is cached, as both cars have the same profile.
  EXPECT_EQ(snap.hierarchies[0], new_car);
  EXPECT_EQ(cached_profiles(l), (std::vector<StreetProfile>{car, w4, w1, w3}));
}

TEST(HierarchyCache, DemandIsKeptForTheEightMostRecentlyUpdatedProfiles) {
  StreetLayer l;
  for (int i = 0; i < 9; ++i) record_demand(l, walk(3 + i), 1.5);
  EXPECT_EQ(recorded_demand(l, walk(3)), 0.0);  // pushed out by the ninth
  EXPECT_EQ(recorded_demand(l, walk(4)), 1.5);
  // The nine inserts left walk(4) in last place with 1.5; this call adds 2.0 and brings it to the
  // front, ahead of walk(11).
  record_demand(l, walk(4), 2.0);
  auto snap = hierarchy_cache_snapshot(l);
  ASSERT_EQ(snap.demand.size(), 8u);
  EXPECT_EQ(snap.demand[0].profile, walk(4));
  EXPECT_EQ(snap.demand[0].demand, 3.5);
  EXPECT_EQ(snap.demand[1].profile, walk(11));
  // A built hierarchy takes its profile's demand away.
  insert_hierarchy(l, hierarchy(walk(4), 1));
  EXPECT_EQ(recorded_demand(l, walk(4)), 0.0);
  EXPECT_EQ(hierarchy_cache_snapshot(l).demand.size(), 7u);
  // Emptied with the layer's other caches.
  clear_caches(l);
  EXPECT_TRUE(hierarchy_cache_snapshot(l).demand.empty());
  EXPECT_EQ(fmt_ch_cache(l), "[]");
}

TEST(HierarchyCache, TextListsTheHierarchiesWithTheirSizes) {
  StreetLayer l;
  auto w = hierarchy(walk(3.6), 3);
  // Two map entries against three ranks, so that mixing up the two sizes would change the sum: 4 x
  // 13 + 8 x 10 = 132 bytes.
  w->node_map = {kNoNode, 5};
  w->input_arcs = 17;
  w->graph.up_arcs.resize(4);
  w->graph.down_arcs.resize(6);
  w->graph.shortcuts = 2;
  w->graph.rounds = 5;
  EXPECT_EQ(hierarchy_bytes(*w), 4u * (3 + 2 + 4 + 4) + 8u * (4 + 6));
  insert_hierarchy(l, w);
  insert_hierarchy(l, hierarchy({Kind::Car, 0, 0, 0}, 0));
  EXPECT_EQ(fmt_ch_cache(l),
            "[car: 0 nodes, 0 arcs, 0 shortcuts, 0 rounds, 8 bytes, "
            "walk 1 m/s: 3 nodes, 17 arcs, 2 shortcuts, 5 rounds, 132 bytes]");
}

}  // namespace
}  // namespace velkora
