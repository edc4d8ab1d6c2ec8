/*
 * Checks the vertex listing and the snapping against small hand-made layers. The bucket sort and
 * the capacity rule are tested alone first, then through street_vertices. The snapping tests cover
 * the radius check with nothing to link, then a two-street layer on which walking and driving give
 * different answers.
 */
#include "network/inspect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics/fastmath.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

using namespace edge_flags;

TEST(StreetVertices, JavaHashMapBucketOrder) {
  struct Case {
    std::vector<uint32_t> first_met;
    uint32_t mask;
    std::vector<uint32_t> expected;
  };
  // With mask 15, 17 falls in bucket 1, 3 in bucket 3 and 20 in bucket 4, hence 17, 3, 20.
  const std::vector<Case> cases = {
      {{3, 17, 20}, 15, {17, 3, 20}},
      {{33, 1}, 15, {33, 1}},          // one bucket: first-met order stays
      {{65536, 0, 2}, 15, {0, 65536, 2}},  // 65536 ^ 1 falls in bucket 1
      {{}, 15, {}},
  };
  for (auto c : cases) {
    sort_java_bucket_order(c.first_met, c.mask);
    EXPECT_EQ(c.first_met, c.expected);
  }
  // 12 is three quarters of 16 and 24 is three quarters of 32, so one entry more doubles the
  // capacity.
  EXPECT_EQ(java_hash_map_capacity(0), 16u);
  EXPECT_EQ(java_hash_map_capacity(12), 16u);
  EXPECT_EQ(java_hash_map_capacity(13), 32u);
  EXPECT_EQ(java_hash_map_capacity(24), 32u);
  EXPECT_EQ(java_hash_map_capacity(25), 64u);
  EXPECT_EQ(java_hash_map_capacity(48), 64u);
}

TEST(StreetVertices, ListsVerticesThatStreetEdgesTouch) {
  // Vertices 0..4; pair 0 joins 3 -> 1, pair 1 joins 1 -> 0, pair 2 is a
  // connector 4 -> 0 (vertex 4 is touched by it alone), vertex 2 has no edge.
  StreetLayer l;
  l.vertex_lat = {10000000, 20000000, 30000000, 40000000, 50000000};
  l.vertex_lon = {-10000000, -20000000, -30000000, -40000000, -50000000};
  l.vertex_flags = {vertex_flags::kParkAndRide, 0, 0, 0, vertex_flags::kParkAndRide};
  l.from_vertex = {3, 1, 4};
  l.to_vertex = {1, 0, 0};
  // Two directed edges per pair. The second edge of pair 0 has no flags at all and still counts,
  // since only the connector bit is tested.
  l.edge_flags = {kWalk, 0, kCar, kCar, kConnectorFlags, kConnectorFlags};
  const StreetVertexTable t = street_vertices(l);
  // First met 3, 1, 0; buckets 3, 1, 0.
  EXPECT_EQ(t.index, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ(t.lat, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_EQ(t.lon, (std::vector<double>{-1.0, -2.0, -4.0}));
  EXPECT_EQ(t.park_and_ride, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(t.bike_sharing, (std::vector<bool>{false, false, false}));

  // A vertex without edges gets no entry.
  StreetLayer empty;
  empty.vertex_lat = {1};
  empty.vertex_lon = {1};
  empty.vertex_flags = {0};
  EXPECT_TRUE(street_vertices(empty).index.empty());
}

// ---- snapping ----------------------------------------------------------------------------

TEST(FindSnap, RefusesRadiiThatAreNotFiniteAndAtLeastZeroBeforeLinking) {
  // An empty layer and no points are enough, because the radius is judged before the loop over the
  // points.
  const StreetLayer l;
  const std::vector<GeoPoint> none;
  struct Case {
    double radius;
    const char* shown;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{-1, "-1"}, Case{-0.5, "-0.5"}, Case{-0.0000001, "-0.0000001"}, Case{-1e20, "-100000000000000000000"},
                        Case{std::nan(""), "NaN"}, Case{inf, "inf"}, Case{-inf, "-inf"}}) {
    auto r = find_snap(l, none, c.radius, StreetMode::Walk);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), std::string("the radius must be a finite number of metres >= 0, got ") + c.shown);
  }
  for (double ok : {0.0, -0.0, 5.0, 1e9}) EXPECT_TRUE(find_snap(l, none, ok, StreetMode::Walk).ok()) << ok;
}

TEST(FindSnap, SnappedPointsInDegreesWithTheirGreatCircleDistance) {
  testing::StreetFixture f;
  const uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.0, 7.01);
  f.pair(a, b);
  // A parallel street 0.01 degree further north, about 1.1 km, open to walkers only, so the two
  // modes can disagree about the same point.
  f.pair(f.vertex(45.01, 7.0), f.vertex(45.01, 7.01), {.forward = testing::fixture_flags::kWalkOnly,
                                                       .backward = testing::fixture_flags::kWalkOnly});
  const StreetLayer l = f.build();
  // The second point is 0.002 degree from the footway but 0.008 from the road. The third lies
  // midway, about 556 m from both. The last is about 110 km away, far outside the radius.
  const std::vector<GeoPoint> points = {{45.002, 7.005}, {45.008, 7.005}, {45.005, 7.005}, {46.0, 7.0}};
  auto walk = find_snap(l, points, 1000, StreetMode::Walk);
  auto car = find_snap(l, points, 1000, StreetMode::Car);
  ASSERT_TRUE(walk.ok() && car.ok());
  ASSERT_EQ(walk->size(), 4u);
  EXPECT_TRUE((*walk)[0].found && (*walk)[1].found && (*walk)[2].found);
  EXPECT_FALSE((*walk)[3].found);
  EXPECT_NEAR((*walk)[0].lat, 45.0, 1e-7);
  EXPECT_NEAR((*walk)[1].lat, 45.01, 1e-7);  // the footway
  EXPECT_NEAR((*car)[1].lat, 45.0, 1e-7);    // the road, 890 m away
  for (const SnapResult& s : *car) {
    if (!s.found) continue;
    // The latitude is a whole number divided by 1e7, so scaling it back must give a whole number
    // again.
    EXPECT_EQ(s.lat * 1e7, std::trunc(s.lat * 1e7 + 0.5));  // whole units
  }
  const GeoPoint p = points[1];
  const SnapResult& c = (*car)[1];
  // Exact equality holds because the distance is taken to the returned degrees with this same
  // function.
  EXPECT_EQ(c.distance, fast_spherical_distance(p.lat, p.lon, c.lat, c.lon));
  EXPECT_NEAR(c.distance, 889.5, 1);
  // Within 300 m only the nearer points.
  auto near = find_snap(l, points, 300, StreetMode::Car);
  ASSERT_TRUE(near.ok());
  EXPECT_TRUE((*near)[0].found);
  EXPECT_FALSE((*near)[1].found);
}

}  // namespace
}  // namespace velkora
