// The street layer a scenario makes: what the copy holds, car speeds by way
// and by polygon, and how polygons that cover one edge are decided.
#include "street/scenario/layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "street/scenario/lts.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// The ring is closed by repeating its first corner, and its x values are longitudes, y values
// latitudes, so a box over the equator needs a negative y0 and a positive y1.
Ring box(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// The copy, failing the test when the scenario is refused or changes nothing.
ScenarioStreetLayer made(const StreetLayer& l, const Scenario& s) {
  // ADD_FAILURE records a failure without ending the test, so a refused scenario reports both its
  // error text and "no copy".
  auto r = scenario_street_layer(l, s);
  if (!r.ok()) ADD_FAILURE() << r.error().text();
  if (!r.ok() || !r.value()) {
    ADD_FAILURE() << "no copy";
    // A plain copy of the input layer stands in after a failure, so callers may dereference the
    // layer without checking it.
    return {std::make_unique<StreetLayer>(l), {}};
  }
  return std::move(*r.value());
}

// An identity scenario also yields "(no error)", so this tells refusals apart from everything else
// but does not prove that a copy was made.
std::string refused(const StreetLayer& l, const Scenario& s) {
  auto r = scenario_street_layer(l, s);
  return r.ok() ? std::string("(no error)") : r.error().text();
}

Scenario scale_only(float f) {
  Scenario s;
  s.carspeed_scale = f;
  return s;
}

// With the default scale of 1, edges on ways the list does not name keep their speed.
Scenario by_way(NewCarSpeeds cars, float scale = 1.0f) {
  Scenario s;
  s.carspeed_scale = scale;
  s.new_carspeeds = std::move(cars);
  return s;
}

// ---- the copy ---------------------------------------------------------------------

TEST(ScenarioStreetLayer, IdentityMakesNoCopyAndInvalidScenariosAreRefused) {
  StreetFixture f;
  f.pair(f.vertex(0, 0), f.vertex(0, 0.01));
  const StreetLayer l = f.build();
  // Success and "a copy was made" are separate answers: the result is ok while the optional inside
  // it is empty.
  auto same = scenario_street_layer(l, Scenario{});
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same.value().has_value());
  EXPECT_EQ(refused(l, scale_only(-1)), "carspeed_scale must be a finite number of at least 0, got -1");
  Scenario nan_way = by_way(NewCarSpeeds::way_speeds({{1000, std::numeric_limits<float>::quiet_NaN()}}));
  EXPECT_EQ(refused(l, nan_way), "new_carspeeds: the max_speed of OSM way 1000 is NaN");
}

TEST(ScenarioStreetLayer, CopyIsFullWithEmptyCachesAndNoSlopeFactors) {
  StreetFixture f;
  const uint32_t a = f.vertex(0, 0), b = f.vertex(0, 0.01), c = f.vertex(0.01, 0.01);
  // Intermediate points are (latitude, longitude) in 1e-7 degrees, so this one lies at latitude
  // 0.002 and longitude 0.005.
  f.pair(a, b, {.geometry = {{20000, 50000}}});
  f.pair(b, c, {.backward = ff::kWalkOnly});
  f.restriction({.from = 0, .to = 2});
  f.slope(0, 0.25f);
  StreetLayer l = f.build();
  l.elevation_model = ElevationModel::Tobler;
  l.elevation_warnings = {"a warning"};
  {
    // Any non-null state makes a cache count as filled, so a shared int is enough here. The state
    // is set under the cache's mutex, and the braces release the lock before the layer is copied.
    std::lock_guard<std::mutex> g(l.ch_cache.mutex());
    l.ch_cache.state() = std::make_shared<int>(1);
  }
  {
    std::lock_guard<std::mutex> g(l.grid_link_cache.mutex());
    l.grid_link_cache.state() = std::make_shared<int>(2);
  }

  Scenario s;
  s.new_lts = NewLts::by_ways({});  // changes no edge, but is not the identity
  const ScenarioStreetLayer m = made(l, s);
  const StreetLayer& copy = *m.layer;
  EXPECT_TRUE(copy.ch_cache.empty());
  EXPECT_TRUE(copy.grid_link_cache.empty());
  EXPECT_TRUE(copy.slope_factors.empty());
  EXPECT_EQ(copy.elevation_model, ElevationModel::None);
  EXPECT_EQ(check_street_layer(copy), std::nullopt);
  // Everything else is the network's, and the network keeps its caches.
  EXPECT_EQ(copy.vertex_lat, l.vertex_lat);
  EXPECT_EQ(copy.vertex_lon, l.vertex_lon);
  EXPECT_EQ(copy.from_vertex, l.from_vertex);
  EXPECT_EQ(copy.osm_id, l.osm_id);
  EXPECT_EQ(copy.length_mm, l.length_mm);
  EXPECT_EQ(copy.geometry_points.size(), l.geometry_points.size());
  EXPECT_EQ(copy.edge_flags, l.edge_flags);
  EXPECT_EQ(copy.car_speed_cms, l.car_speed_cms);
  EXPECT_EQ(copy.out_edge_ids, l.out_edge_ids);
  EXPECT_EQ(copy.in_edge_ids, l.in_edge_ids);
  EXPECT_EQ(copy.restriction_starts, l.restriction_starts);
  EXPECT_EQ(copy.turn_restrictions.size(), 1u);
  EXPECT_EQ(copy.spatial_index.cell_pairs, l.spatial_index.cell_pairs);
  EXPECT_EQ(copy.elevation_warnings, l.elevation_warnings);
  ASSERT_TRUE(copy.bbox.has_value());
  EXPECT_EQ(copy.bbox->max_lon, l.bbox->max_lon);
  EXPECT_FALSE(l.ch_cache.empty());
  EXPECT_FALSE(l.grid_link_cache.empty());
  // Two pairs make four directed edges, each with its slope factor still on the network's layer
  // after the copy dropped its own.
  EXPECT_EQ(l.slope_factors.size(), 4u);
  EXPECT_TRUE(m.wrapped_speeds.empty());
}

TEST(EdgeGeometryDegrees, ForwardPointsThenReversed) {
  StreetFixture f;
  const uint32_t a = f.vertex(45.5, -122.6), b = f.vertex(45.51, -122.61);
  f.pair(a, b, {.geometry = {{455050000, -1226050001}}});
  const StreetLayer l = f.build();
  std::vector<Point> p;
  edge_geometry_degrees(l, 0, p);
  ASSERT_EQ(p.size(), 3u);
  // Vertices are given latitude first, but a Point holds longitude first. The expected values use
  // the same division by 1e7 because the doubles are compared exactly; multiplying by 1e-7 could
  // round differently.
  EXPECT_EQ(p[0], (Point{-1226000000 / 1e7, 455000000 / 1e7}));
  EXPECT_EQ(p[1], (Point{-1226050001 / 1e7, 455050000 / 1e7}));
  EXPECT_EQ(p[2], (Point{-1226100000 / 1e7, 455100000 / 1e7}));
  // The stale point shows that the output is replaced: appending would give four points instead of
  // three.
  std::vector<Point> q{{9, 9}};
  edge_geometry_degrees(l, 1, q);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], p[2]);
  EXPECT_EQ(q[2], p[0]);
}

// ---- car speeds by way --------------------------------------------------------------

// Four pairs on ways 10, 20, 30 and a connector pair (way -1 for scenarios),
// every edge at 1341 cm/s; pair 2 is one-way, its backward edge closed to cars.
StreetLayer four_ways() {
  // Pair k holds directed edges 2k and 2k + 1, so way 10 has edges 0 and 1, way 20 has 2 and 3,
  // way 30 has 4 and 5, and the connectors are 6 and 7.
  StreetFixture f;
  const uint32_t a = f.vertex(0, 0), b = f.vertex(0, 0.01), c = f.vertex(0, 0.02), d = f.vertex(0, 0.03),
                 e = f.vertex(0.001, 0.03);
  f.pair(a, b, {.osm_id = 10});
  f.pair(b, c, {.osm_id = 20});
  f.pair(c, d, {.backward = ff::kWalkOnly, .osm_id = 30});
  f.pair(d, e, {.forward = edge_flags::kConnectorFlags, .backward = edge_flags::kConnectorFlags,
                .osm_id = -7});
  return f.build();
}

// Permission and speed are compared together because closing an edge clears the car bit but leaves
// the stored speed, so neither value alone shows what happened.
struct EdgeCar {
  bool open;
  int16_t cms;
  friend bool operator==(const EdgeCar&, const EdgeCar&) = default;
};

// The position in the result is the directed edge's index, which is how the expected lists below
// are read.
std::vector<EdgeCar> cars_of(const StreetLayer& l) {
  std::vector<EdgeCar> v;
  for (size_t e = 0; e < l.edge_count(); ++e)
    v.push_back({(l.edge_flags[e] & edge_flags::kCar) != 0, l.car_speed_cms[e]});
  return v;
}

// GoogleTest finds this by argument-dependent lookup, so a failed comparison of edge lists prints
// speeds instead of raw bytes.
void PrintTo(const EdgeCar& c, std::ostream* os) { *os << (c.open ? "open " : "closed ") << c.cms; }

TEST(ApplyWaySpeeds, FactorsSpeedsAndTheGlobalScale) {
  const StreetLayer l = four_ways();
  const EdgeCar o{true, 1341}, x{false, 1341};
  struct Case {
    const char* what;
    Scenario s;
    std::vector<EdgeCar> cars;  // edges 0 .. 7
  };
  // Expected speeds are truncated toward zero: 0.1 x 1341 = 134.1 gives 134, 0.5 x 1341 = 670.5
  // gives 670, 50 / 3.6 x 100 = 1388.9 gives 1388, and -10 / 3.6 x 100 = -277.8 gives -277. Edge 5
  // starts closed to cars and stays closed in every row, even where its speed changes.
  const Case cases[] = {
      {"scale 0 closes every edge and keeps speeds", scale_only(0), {x, x, x, x, x, x, x, x}},
      {"scale -0 closes as 0 does", scale_only(-0.0f), {x, x, x, x, x, x, x, x}},
      {"scale 2 doubles every speed, closed edges included",
       scale_only(2),
       {{true, 2682}, {true, 2682}, {true, 2682}, {true, 2682}, {true, 2682}, {false, 2682},
        {true, 2682}, {true, 2682}}},
      {"way factors replace the scale on their ways",
       by_way(NewCarSpeeds::way_factors({{10, 2}, {20, 0.1f}}), 0.5f),
       {{true, 2682}, {true, 2682}, {true, 134}, {true, 134}, {true, 670}, {false, 670},
        {true, 670}, {true, 670}}},
      {"50 km/h truncates to 1388 cm/s; 0 km/h closes; the later entry of a way wins",
       by_way(NewCarSpeeds::way_speeds({{10, 50}, {20, 30}, {20, 0}})),
       {{true, 1388}, {true, 1388}, x, x, o, {false, 1341}, o, o}},
      {"a connector edge is way -1, whatever its pair's id",
       by_way(NewCarSpeeds::way_speeds({{-1, 36}, {-7, 72}})),
       {o, o, o, o, o, {false, 1341}, {true, 1000}, {true, 1000}}},
      {"a negative km/h keeps the edge open with a negative speed",
       by_way(NewCarSpeeds::way_speeds({{30, -10}})),
       {o, o, o, o, {true, -277}, {false, -277}, o, o}},
      {"an empty list still applies the scale", by_way(NewCarSpeeds::way_factors({}), 0.5f),
       {{true, 670}, {true, 670}, {true, 670}, {true, 670}, {true, 670}, {false, 670}, {true, 670},
        {true, 670}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScenarioStreetLayer m = made(l, c.s);
    EXPECT_EQ(cars_of(*m.layer), c.cars);
    EXPECT_TRUE(m.wrapped_speeds.empty());
  }
  // All cases ran on the one shared layer, so this also shows that none of them changed it.
  EXPECT_EQ(cars_of(l), std::vector<EdgeCar>({o, o, o, o, o, {false, 1341}, o, o}));
}

TEST(ApplyWaySpeeds, SpeedsBeyondTheStoreWrapAndAreKeptBeside) {
  const StreetLayer l = four_ways();
  // 30 x 1341 = 40230 -> -25306; 50 x 1341 = 67050 -> 1514; 1e9 km/h saturates.
  const ScenarioStreetLayer m = made(
      l, by_way(NewCarSpeeds::way_factors({{10, 30}, {20, 50}, {30, std::numeric_limits<float>::infinity()}})));
  // Storing the low 16 bits takes 65536 off: 40230 - 65536 = -25306 and 67050 - 65536 = 1514. The
  // second looks like an ordinary speed, so only the list kept beside the layer reveals the wrap.
  const auto cars = cars_of(*m.layer);
  EXPECT_EQ(cars[0], (EdgeCar{true, -25306}));
  EXPECT_EQ(cars[1], (EdgeCar{true, -25306}));
  EXPECT_EQ(cars[2], (EdgeCar{true, 1514}));
  EXPECT_EQ(cars[4], (EdgeCar{true, -1}));  // 2147483647 keeps its low 16 bits
  // Both edges of the three named ways are listed, edge 5 included although it is closed to cars.
  // The connector edges keep 1341 under the scale of 1 and are absent.
  ASSERT_EQ(m.wrapped_speeds.size(), 6u);
  const int32_t expect[][2] = {{0, 40230}, {1, 40230}, {2, 67050}, {3, 67050}, {4, 2147483647}, {5, 2147483647}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(m.wrapped_speeds[i].edge, static_cast<uint32_t>(expect[i][0]));
    EXPECT_EQ(m.wrapped_speeds[i].cms, expect[i][1]);
  }
}

// ---- car speeds by polygon ---------------------------------------------------------------

// One straight pair along the equator from longitude 0 to 0.01 (way 77),
// at 1000 cm/s both ways.
StreetLayer one_edge() {
  // The edge is straight and runs along x only, so a box's share of its length is its share of the
  // longitudes: 0 to 0.003 is 30 %.
  StreetFixture f;
  f.pair(f.vertex(0, 0), f.vertex(0, 0.01), {.forward_cms = 1000, .backward_cms = 1000, .osm_id = 77});
  return f.build();
}

// A feature holds a list of polygons, and a polygon is a list of rings with the shell first and
// the holes after it. The extra braces in the return wrap the single polygon into that list.
SpeedPolygon poly(Ring shell, double scale, double priority, std::vector<Ring> holes = {}) {
  Polygon p{std::move(shell)};
  for (Ring& h : holes) p.push_back(std::move(h));
  return {{std::move(p)}, scale, priority};
}

Scenario polygons(std::vector<SpeedPolygon> f, float scale = 1.0f) {
  Scenario s;
  s.carspeed_scale = scale;
  s.new_carspeeds = NewCarSpeeds::by_polygons(std::move(f));
  return s;
}

TEST(PolygonSpeeds, WhichFeatureWinsAnEdge) {
  const StreetLayer l = one_edge();
  // The boxes reach to both sides of the equator, so the edge runs through their interior and not
  // along a side.
  const double y0 = -0.001, y1 = 0.001;
  struct Case {
    const char* what;
    Scenario s;
    int16_t forward, backward;
  };
  // Every edge starts at 1000 cm/s, so the result names the winner: 3000 means scale 3 and 500 the
  // fallback of 0.5. In the priority case the first box covers 90 % of the edge, yet the second
  // wins with 10 % because its priority is 2 against 1.
  const Case cases[] = {
      {"no feature near the edge: carspeed_scale", polygons({poly(box(0.02, 0.02, 0.03, 0.03), 3, 1)}, 0.5f),
       500, 500},
      {"a feature's scale replaces carspeed_scale", polygons({poly(box(-1, -1, 1, 1), 3, 1)}, 0.5f), 3000,
       3000},
      {"the higher priority wins though it covers less",
       polygons({poly(box(-0.001, y0, 0.009, y1), 2, 1), poly(box(0.009, y0, 0.011, y1), 3, 2)}), 3000, 3000},
      {"equal priorities, different scales: the longer cover wins (30 % against 70 %)",
       polygons({poly(box(-0.001, y0, 0.003, y1), 2, 1), poly(box(0.003, y0, 0.011, y1), 3, 1)}), 3000, 3000},
      {"equal priorities and scales are never a tie",
       polygons({poly(box(-0.001, y0, 0.005, y1), 2, 1), poly(box(0.005, y0, 0.011, y1), 2, 1)}), 2000, 2000},
      // Both contain the edge: the first in tree query order (smaller centre
      // x) keeps it, not the first in the list.
      {"an edge within two equal features keeps the first met",
       polygons({poly(box(-0.01, -0.01, 0.03, 0.01), 3, 1), poly(box(-0.02, -0.01, 0.03, 0.01), 2, 1)}),
       2000, 2000},
      {"touching the boundary at one point counts",
       polygons({poly({{0.005, 0}, {0.006, 0.001}, {0.005, 0.002}, {0.004, 0.001}, {0.005, 0}}, 4, 1)}),
       4000, 4000},
      {"an edge inside a hole is not touched",
       polygons({poly(box(-1, -1, 1, 1), 4, 1, {box(-0.1, -0.1, 0.1, 0.1)})}, 0.5f), 500, 500},
      {"a scale of 0 closes the edge and keeps its speed", polygons({poly(box(-1, -1, 1, 1), 0, 1)}), 1000,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScenarioStreetLayer m = made(l, c.s);
    EXPECT_EQ(m.layer->car_speed_cms[0], c.forward);
    EXPECT_EQ(m.layer->car_speed_cms[1], c.backward);
  }
  // The table compares speeds only, and a scale of 0 leaves those at 1000, so the car bit of both
  // directions is checked here.
  const ScenarioStreetLayer closed = made(l, polygons({poly(box(-1, -1, 1, 1), 0, 1)}));
  EXPECT_EQ(closed.layer->edge_flags[0] & edge_flags::kCar, 0u);
  EXPECT_EQ(closed.layer->edge_flags[1] & edge_flags::kCar, 0u);
}

TEST(PolygonSpeeds, EqualCoverIsATieNamedInQueryOrder) {
  const StreetLayer l = one_edge();
  // Each feature covers exactly half of way 77. The list puts the eastern
  // feature first; the tree meets the western one first.
  const Scenario s = polygons({poly(box(0.005, -0.001, 0.011, 0.001), 3, 1),
                               poly(box(-0.001, -0.001, 0.005, 0.001), 2, 1)});
  // The numbers in the text are list positions counted from 1, in the order the tree meets the
  // features: the western box is second in the list but has the smaller centre x (0.002 against
  // 0.008).
  EXPECT_EQ(refused(l, s),
            "new_carspeeds: polygons 2 and 1 have the same priority, different scales and overlap OSM way "
            "77 by the same length; such a tie has no well-defined winner, so the scenario is not "
            "supported (give one of them a higher priority)");
}

TEST(PolygonSpeeds, EveryEdgeOfAGridAgainstABruteForceWinner) {
  // A 12 x 12 grid of streets with diagonal intermediate points, and 40
  // overlapping boxes and triangles of three priorities and distinct scales:
  // every edge gets the winner that a search over all features without the
  // tree finds (highest priority, then longest cover).
  StreetFixture f;
  const int n = 12;
  // All vertices are added row by row before any pair, which is what lets the next loop address
  // them as i * n + j.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) f.vertex(i * 0.001, j * 0.001);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const uint32_t v = static_cast<uint32_t>(i * n + j);
      // The intermediate point lies halfway in longitude but 0.0002 degrees north, so these
      // streets bend and a feature can cover one segment and miss the other.
      if (j + 1 < n)
        f.pair(v, v + 1, {.geometry = {{testing::to_units(i * 0.001 + 0.0002), testing::to_units(j * 0.001 + 0.0005)}}});
      if (i + 1 < n) f.pair(v, v + n);
    }
  const StreetLayer l = f.build();
  std::vector<SpeedPolygon> features;
  uint32_t seed = 7;
  // A fixed seed and well-defined unsigned wraparound give the same features on every run. The low
  // 8 bits are dropped because they repeat with a short period in such a generator; the result is
  // 0 to 0.9999.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 10000) / 10000.0;
  };
  for (int k = 0; k < 40; ++k) {
    const double x = next() * 0.011, y = next() * 0.011, w = 0.0005 + next() * 0.004, h = 0.0005 + next() * 0.004;
    // Scales run from 0.5 to 2.45 without repeats, and none equals the fallback of 0.25, so a
    // speed points to the feature that set it.
    const double scale = 0.5 + k * 0.05, priority = k % 3;
    if (k % 2)
      features.push_back(poly(box(x, y, x + w, y + h), scale, priority));
    else
      features.push_back(poly({{x, y}, {x + w, y}, {x, y + h}, {x, y}}, scale, priority));
  }
  auto r = scenario_street_layer(l, polygons(features, 0.25f));
  // An exact tie would refuse the whole scenario, so the generated features must not produce one;
  // the copy is dereferenced only after this check.
  ASSERT_TRUE(r.ok()) << r.error().text();
  const StreetLayer& copy = *r.value()->layer;

  std::vector<Point> pts;
  size_t hits = 0;
  for (uint32_t e = 0; e < l.edge_count(); ++e) {
    edge_geometry_degrees(l, e, pts);
    // The highest priority among touching features, then the longest cover;
    // features that cover the edge equally long (both containing it) may
    // each be the one met first.
    std::vector<size_t> touching;
    std::vector<double> len(features.size(), 0);
    for (size_t c = 0; c < features.size(); ++c) {
      // Reading the first ring alone is enough because the generated features have one polygon and
      // no holes.
      const Ring& ring = features[c].polygons[0][0];
      len[c] = length_inside(features[c].polygons, pts);
      // A feature may touch an edge without covering any length of it, so three tests follow from
      // cheap to costly: covered length, a point of the edge in or on the ring, then crossing
      // segments.
      bool touches = len[c] > 0;
      for (const Point p : pts) touches = touches || locate_in_ring(ring, p) >= 0;
      for (size_t i = 0; !touches && i + 1 < pts.size(); ++i)
        for (size_t j = 0; !touches && j + 1 < ring.size(); ++j)
          touches = segments_intersect(pts[i], pts[i + 1], ring[j], ring[j + 1]);
      if (touches) touching.push_back(c);
    }
    // An edge no feature touches must show the fallback scale; once one touches, the list is
    // cleared and the fallback no longer passes.
    std::vector<double> factors{0.25};
    if (!touching.empty()) {
      double top = features[touching[0]].priority, longest = 0;
      for (size_t c : touching) top = std::max(top, features[c].priority);
      for (size_t c : touching)
        if (features[c].priority == top) longest = std::max(longest, len[c]);
      factors.clear();
      for (size_t c : touching)
        if (features[c].priority == top && len[c] == longest) factors.push_back(features[c].scale);
    }
    bool one_of = false;
    // The product is formed in double precision and truncated as the polygon step does it, so the
    // comparison can be exact.
    for (double factor : factors)
      one_of = one_of || copy.car_speed_cms[e] == static_cast<int16_t>(factor * l.car_speed_cms[e]);
    EXPECT_TRUE(one_of) << "edge " << e << " has " << copy.car_speed_cms[e];
    hits += !touching.empty();
  }
  // The grid has 264 pairs, hence 528 directed edges, and more than 132 must be touched; otherwise
  // the loop could pass on fallback speeds alone.
  EXPECT_GT(hits, l.edge_count() / 4);
}

}  // namespace
}  // namespace velkora
