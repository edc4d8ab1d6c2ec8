#include "street/link.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "street/builder.hpp"
#include "street/parkride.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// A latitude or longitude in degrees whose saturating conversion to units
// gives exactly `units` (the plain quotient can come out one unit short).
double deg(int64_t units) {
  double d = static_cast<double>(units) / 1e7;
  while (static_cast<int64_t>(d * 1e7) < units) d = std::nextafter(d, 1e9);
  while (static_cast<int64_t>(d * 1e7) > units) d = std::nextafter(d, -1e9);
  return d;
}

// Millimetres of a distance in units, as the linker converts them.
int32_t mm_of_units(int64_t units) { return static_cast<int32_t>(units / 1e7 * 111111.111 * 1000); }

constexpr int64_t kLat = 450000000, kLon = 70000000;  // 45 N, 7 E

uint32_t vertex_at(StreetFixture& f, int64_t lat, int64_t lon) {
  return f.vertex(static_cast<double>(lat) / 1e7, static_cast<double>(lon) / 1e7);
}

Linkage link(const StreetLayer& l, int64_t lat, int64_t lon, double radius, StreetMode m = StreetMode::Walk) {
  std::vector<uint32_t> scratch;
  return link_point_to_street(l, deg(lat), deg(lon), radius, m, scratch);
}

// ---- the linking rule ---------------------------------------------------------------------

// One east-west street; points due north of its from vertex. 300 m is
// 27,000 units, 1,600 m 144,000: a point exactly at the radius is not linked.
TEST(LinkPoint, DistanceIsStrictlyBelowTheRadiusAndTheWideStepFindsFartherStreets) {
  StreetFixture f;
  f.pair(vertex_at(f, kLat, kLon), vertex_at(f, kLat, kLon + 200000));
  const StreetLayer l = f.build();
  struct Case {
    int64_t north;  // units north of the from vertex
    bool within_300, standard;
  };
  for (const Case& c : {Case{0, true, true}, Case{26999, true, true}, Case{27000, false, true},
                        Case{143999, false, true}, Case{144000, false, false}}) {
    SCOPED_TRACE(c.north);
    const Linkage a = link(l, kLat + c.north, kLon, kLinkRadiusM);
    EXPECT_EQ(a.found, c.within_300 ? 1u : 0u);
    std::vector<uint32_t> scratch;
    const Linkage s = link_point_standard(l, deg(kLat + c.north), deg(kLon), StreetMode::Walk, scratch);
    ASSERT_EQ(s.found, c.standard ? 1u : 0u);
    if (!s.found) continue;
    EXPECT_EQ(s.edge, 0u);
    EXPECT_EQ(s.snap_lat, kLat);
    EXPECT_EQ(s.snap_lon, kLon);
    EXPECT_EQ(s.off_street_mm, mm_of_units(c.north));
    EXPECT_EQ(s.along_from_mm, 0);
    EXPECT_EQ(s.along_to_mm, l.length_mm[0]);
  }
  EXPECT_EQ(link(l, kLat, kLon + 100000, 0.0).found, 0u);  // a zero radius finds nothing
  EXPECT_EQ(link(l, kLat, kLon + 100000, -5.0).found, 0u);
}

// A street north from A through q0 and q1 to B, 10,000 units (about 111 m)
// per segment, stored 300,000 mm long (shorter than its geometry, so the
// distance along it is clamped at its end).
TEST(LinkPoint, PointsProjectOntoTheNearestSegmentWithinThePolyline) {
  StreetFixture f;
  const uint32_t a = vertex_at(f, kLat, kLon), b = vertex_at(f, kLat + 30000, kLon);
  f.pair(a, b, {.length_mm = 300000, .geometry = {{int32_t(kLat + 10000), int32_t(kLon)}, {int32_t(kLat + 20000), int32_t(kLon)}}});
  const StreetLayer l = f.build();
  struct Case {
    const char* what;
    int64_t lat, lon;
    uint32_t segment;
    int32_t along;
    int64_t snap_lat;
  };
  const Case cases[] = {
      {"on the from vertex", kLat, kLon, 0, 0, kLat},
      {"on the second inner point", kLat + 20000, kLon, 1, mm_of_units(20000), kLat + 20000},
      // Equally near the end of segment 0 and the start of segment 1: the
      // earlier segment wins.
      {"west of the first inner point", kLat + 10000, kLon - 5000, 0, mm_of_units(10000), kLat + 10000},
      {"inside segment 2", kLat + 25000, kLon + 3000, 2, mm_of_units(25000), kLat + 25000},
      {"beyond the to vertex", kLat + 40000, kLon + 100, 2, 300000, kLat + 30000},
      {"south of the from vertex", kLat - 9000, kLon - 100, 0, 0, kLat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Linkage k = link(l, c.lat, c.lon, kLinkRadiusM);
    ASSERT_EQ(k.found, 1u);
    EXPECT_EQ(k.edge, 0u);
    EXPECT_EQ(k.from_vertex, a);
    EXPECT_EQ(k.to_vertex, b);
    EXPECT_EQ(k.segment_index, c.segment);
    EXPECT_EQ(k.along_from_mm, c.along);
    EXPECT_EQ(k.along_to_mm, 300000 - c.along);
    EXPECT_EQ(k.snap_lat, c.snap_lat);
    EXPECT_EQ(k.snap_lon, kLon);
  }
}

TEST(LinkPoint, EqualDistancesGoToTheLowestPairId) {
  // Two parallel streets 60,000 units (667 m) north and south of the point,
  // in index rows of their own (the southern one is met first), made in both
  // orders: pair 0 wins whichever side it lies on.
  for (bool north_first : {true, false}) {
    StreetFixture f;
    const int64_t first = north_first ? kLat + 60000 : kLat - 60000, second = 2 * kLat - first;
    f.pair(vertex_at(f, first, kLon), vertex_at(f, first, kLon + 20000));
    f.pair(vertex_at(f, second, kLon), vertex_at(f, second, kLon + 20000));
    const StreetLayer l = f.build();
    const Linkage k = link(l, kLat, kLon + 10000, kWideLinkRadiusM);
    ASSERT_EQ(k.found, 1u);
    EXPECT_EQ(k.edge, 0u);
    EXPECT_EQ(k.snap_lat, first);
  }
}

// Permissions: both directions must carry the mode's bit and 0x40.
TEST(LinkPoint, APairIsLinkedForAModeOnlyWhenBothDirectionsAllowItAndItIsLinkable) {
  using namespace edge_flags;
  struct Case {
    uint32_t forward, backward;
    bool walk, bicycle, car;
  };
  const Case cases[] = {
      {ff::kAll, ff::kAll, true, true, true},
      {ff::kAll, kWalk | kLinkable, true, false, false},  // one-way for bicycles and cars
      {kCar | kLinkable, 0, false, false, false},          // closed backwards to everyone
      {kWalk | kBicycle | kCar, kWalk | kBicycle | kCar, false, false, false},  // not linkable
      {kConnectorFlags, kConnectorFlags, false, false, false},
      {kBicycle | kLinkable, kBicycle | kLinkable, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.forward << " " << c.backward);
    StreetFixture f;
    f.pair(vertex_at(f, kLat, kLon), vertex_at(f, kLat, kLon + 20000), {.forward = c.forward, .backward = c.backward});
    const StreetLayer l = f.build();
    EXPECT_EQ(link(l, kLat + 100, kLon + 100, kLinkRadiusM, StreetMode::Walk).found, c.walk ? 1u : 0u);
    EXPECT_EQ(link(l, kLat + 100, kLon + 100, kLinkRadiusM, StreetMode::Bicycle).found, c.bicycle ? 1u : 0u);
    EXPECT_EQ(link(l, kLat + 100, kLon + 100, kLinkRadiusM, StreetMode::Car).found, c.car ? 1u : 0u);
  }
}

// Saturating a missing coordinate to 0 would snap it to streets on the
// equator or the prime meridian.
TEST(LinkPoint, APointWithAMissingCoordinateIsNeverLinked) {
  StreetFixture f;
  f.pair(vertex_at(f, -10000, 0), vertex_at(f, 10000, 0));        // along the prime meridian
  f.pair(vertex_at(f, 0, 20000), vertex_at(f, 0, 40000));         // along the equator
  const StreetLayer l = f.build();
  const double nan = std::nan("");
  std::vector<uint32_t> scratch;
  EXPECT_EQ(link_point_to_street(l, 0.0005, 0.0, kLinkRadiusM, StreetMode::Walk, scratch).found, 1u);
  EXPECT_EQ(link_point_to_street(l, 0.0, 0.003, kLinkRadiusM, StreetMode::Walk, scratch).found, 1u);
  EXPECT_EQ(link_point_to_street(l, 0.0005, nan, kLinkRadiusM, StreetMode::Walk, scratch).found, 0u);
  EXPECT_EQ(link_point_to_street(l, nan, 0.003, kLinkRadiusM, StreetMode::Walk, scratch).found, 0u);
  EXPECT_EQ(link_point_standard(l, nan, nan, StreetMode::Walk, scratch).found, 0u);
}

// A pair whose last segment lies on the far side of the globe: its
// east-west offset squared does not fit 64 bits, and must not wrap into a
// distance that beats the segment right beside the point.
TEST(LinkPoint, ASegmentAcrossTheGlobeIsNeverWithinTheRadius) {
  StreetFixture f;
  const uint32_t a = vertex_at(f, 0, -1790000000), b = vertex_at(f, 1000, 1790010000);
  f.pair(a, b, {.length_mm = 2000000000,
                .geometry = {{0, -1789990000}, {0, 1790000000}}});
  StreetLayer l = f.build();
  build_frozen_edge_index(l);  // the pair spans 71,600 cells: a wide pair
  ASSERT_EQ(l.spatial_index.wide_pairs.size(), 1u);
  const Linkage k = link(l, 1000, -1789995000, kLinkRadiusM);
  ASSERT_EQ(k.found, 1u);
  EXPECT_EQ(k.segment_index, 0u);
  EXPECT_EQ(k.snap_lon, -1789995000);
  EXPECT_EQ(k.off_street_mm, mm_of_units(1000));
}

// ---- the edge index -------------------------------------------------------------------------

// The pairs a box touches, as a set, read off an index that holds every pair
// in every cell of its box (no wide pairs): what the query must give.
std::set<uint32_t> query(const EdgeIndex& ix, int64_t a, int64_t b, int64_t c, int64_t d) {
  std::vector<uint32_t> out{99999};  // emptied first
  edges_in_envelope(ix, a, b, c, d, out);
  return {out.begin(), out.end()};
}

TEST(EdgeIndexQuery, WideAndAddedPairsComeBackExactlyAsThePlainGridWouldGiveThem) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> near(-400000, 400000), step(-30000, 30000), wide(3000000, 4000000);
  StreetFixture f;
  for (int i = 0; i < 150; ++i) {
    const int32_t la = int32_t(kLat) + near(rng), lo = int32_t(kLon) + near(rng);
    // Every tenth pair spans 60 to 80 cells both ways: over the grid's limit.
    const bool w = i % 10 == 0;
    const int32_t la2 = la + (w ? wide(rng) : step(rng)), lo2 = lo + (w ? wide(rng) : step(rng));
    f.pair(f.vertex(la / 1e7, lo / 1e7), f.vertex(la2 / 1e7, lo2 / 1e7));
  }
  const StreetLayer plain = f.build();  // every pair in every cell of its box
  StreetLayer l = plain;
  build_frozen_edge_index(l);
  ASSERT_EQ(l.spatial_index.wide_pairs.size(), 15u);
  ASSERT_LT(l.spatial_index.cell_pairs.size(), plain.spatial_index.cell_pairs.size());
  // Pairs added later, some of them wide; the plain form enters each added
  // pair in every cell of its box.
  StreetLayer plain_added = plain;
  for (int i = 0; i < 40; ++i) {
    const int32_t la = int32_t(kLat) + near(rng) * 2, lo = int32_t(kLon) + near(rng) * 2;
    const bool w = i % 8 == 0;  // 60 x 36 cells
    const int32_t la2 = la + (w ? 3000000 : 20000), lo2 = lo + (w ? 1800000 : -15000);
    for (StreetLayer* x : {&l, &plain_added}) {
      const uint32_t u = static_cast<uint32_t>(x->vertex_count());
      x->vertex_lat.insert(x->vertex_lat.end(), {la, la2});
      x->vertex_lon.insert(x->vertex_lon.end(), {lo, lo2});
      x->vertex_flags.insert(x->vertex_flags.end(), 2, 0);
      add_edge_pair(*x, u, u + 1, 1000, 1);
    }
    const uint32_t k = static_cast<uint32_t>(l.pair_count() - 1);
    index_edge_pair(l, k);
    const PairGeometry g = edge_pair_geometry(plain_added, k);
    EdgeIndex& px = plain_added.spatial_index;
    const int64_t r0 = EdgeIndex::cell_of(std::min(g[0].lat, g[1].lat), px.origin_lat);
    const int64_t r1 = EdgeIndex::cell_of(std::max(g[0].lat, g[1].lat), px.origin_lat);
    const int64_t c0 = EdgeIndex::cell_of(std::min(g[0].lon, g[1].lon), px.origin_lon);
    const int64_t c1 = EdgeIndex::cell_of(std::max(g[0].lon, g[1].lon), px.origin_lon);
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t c = c0; c <= c1; ++c) px.added[{r, c}].push_back(k);
  }
  ASSERT_EQ(l.spatial_index.added_wide.size(), 5u);
  std::uniform_int_distribution<int32_t> span(0, 300000);
  size_t nonempty = 0;
  for (int q = 0; q < 3000; ++q) {
    // Small and large boxes, inside and around the grid, some inverted.
    const int64_t la = kLat + near(rng) * 3, lo = kLon + near(rng) * 3;
    const int64_t h = q % 50 == 0 ? 5000000 : span(rng), w = q % 50 == 0 ? 5000000 : span(rng);
    const int64_t sign = q % 97 == 0 ? -1 : 1;
    const auto want = query(plain_added.spatial_index, la, lo, la + sign * h, lo + sign * w);
    ASSERT_EQ(query(l.spatial_index, la, lo, la + sign * h, lo + sign * w), want) << "query " << q;
    nonempty += !want.empty();
  }
  EXPECT_GT(nonempty, 1000u);
  // Far outside everything, and the extreme box.
  EXPECT_TRUE(query(l.spatial_index, -900000000, -1800000000, -800000000, -1700000000).empty());
  EXPECT_EQ(query(l.spatial_index, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).size(), l.pair_count());
}

TEST(EdgeIndexQuery, ALayerWithoutPairsHasNoCandidates) {
  StreetLayer l;
  EXPECT_TRUE(query(l.spatial_index, 0, 0, 100, 100).empty());
  std::vector<uint32_t> scratch;
  EXPECT_EQ(link_point_standard(l, 45, 7, StreetMode::Car, scratch).found, 0u);
}

// ---- bulk linking ---------------------------------------------------------------------------

bool same(const Linkage& a, const Linkage& b) { return a == b; }

TEST(LinkPoints, EveryPointGetsItsStandardLinkInInputOrderForAnyThreadCount) {
  StreetFixture f;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> d(-150000, 150000), s(-8000, 8000);
  for (int i = 0; i < 400; ++i) {
    const int32_t la = int32_t(kLat) + d(rng), lo = int32_t(kLon) + d(rng);
    f.pair(f.vertex(la / 1e7, lo / 1e7), f.vertex((la + s(rng)) / 1e7, (lo + s(rng)) / 1e7),
           {.backward = i % 7 == 0 ? ff::kWalkOnly : ff::kAll});
  }
  const StreetLayer l = f.build();
  std::vector<GeoPoint> points;
  std::uniform_real_distribution<double> p(-0.04, 0.04);
  for (int i = 0; i < 1500; ++i) points.push_back({45 + p(rng), 7 + p(rng)});
  points.push_back({std::nan(""), 7});
  std::vector<uint32_t> scratch;
  for (StreetMode m : {StreetMode::Walk, StreetMode::Car}) {
    std::vector<Linkage> want;
    for (const GeoPoint& q : points) want.push_back(link_point_standard(l, q.lat, q.lon, m, scratch));
    ASSERT_GT(std::count_if(want.begin(), want.end(), [](const Linkage& k) { return k.found; }), 700);
    for (size_t threads : {1u, 3u, 8u}) {
      const auto got = link_points(l, points, m, threads, CancelFlag());
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(same(got[i], want[i])) << i << " threads " << threads;
    }
  }
  // A raised flag stops the workers before their first chunk.
  CancelFlag cancelled;
  cancelled.cancel();
  const auto none = link_points(l, points, StreetMode::Walk, 4, cancelled);
  EXPECT_TRUE(std::none_of(none.begin(), none.end(), [](const Linkage& k) { return k.found; }));
  EXPECT_TRUE(link_points(l, {}, StreetMode::Walk, 4, CancelFlag()).empty());
}

}  // namespace
}  // namespace velkora
