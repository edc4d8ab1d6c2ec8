#include "itinerary/hops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/jts.hpp"
#include "numerics/fastmath.hpp"
#include "numerics/fdlibm.hpp"
#include "numerics_reference.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

// ---- hand-made layers --------------------------------------------------------------------------

// A transit layer of one pattern over `stops` (lon, lat), with an optional
// shape and stored positions; stop k has street vertex k of `street` unless
// `unlinked` names it.
struct RideNet {
  StreetLayer street;
  TransitLayer transit;
};

RideNet ride_net(const std::vector<Point>& stops, std::optional<std::vector<ShapePoint>> shape,
                 std::optional<std::vector<ShapePosition>> positions = std::nullopt,
                 std::vector<size_t> unlinked = {}) {
  testing::StreetFixture f;
  RideNet n;
  Pattern p;
  for (size_t k = 0; k < stops.size(); ++k) {
    // The vertex lies a little off the stop, so that the two points differ.
    const uint32_t v = f.vertex(stops[k].y + 0.0001, stops[k].x + 0.0001);
    n.transit.stop_ids.push_back("f:" + std::to_string(k));
    n.transit.stop_lat.push_back(stops[k].y);
    n.transit.stop_lon.push_back(stops[k].x);
    const bool linked = std::find(unlinked.begin(), unlinked.end(), k) == unlinked.end();
    n.transit.stop_vertex.push_back(linked ? static_cast<int32_t>(v) : -1);
    p.stops.push_back(static_cast<uint32_t>(k));
  }
  if (stops.size() >= 2) f.pair(0, 1);
  n.street = f.build();
  n.transit.patterns.push_back(p);
  if (shape) {
    n.transit.shapes.push_back(*shape);
    n.transit.pattern_shape.push_back(ShapeIdx(0));
  } else {
    n.transit.pattern_shape.push_back(std::nullopt);
  }
  n.transit.pattern_shape_positions.push_back(positions);
  return n;
}

Point vertex_point(const StreetLayer& l, uint32_t v) {
  return {l.vertex_lon[v] / 10000000.0, l.vertex_lat[v] / 10000000.0};
}

std::vector<Point> cut(const RideNet& n, size_t a, size_t b) {
  auto r = cut_shape_at_stops(n.street, n.transit, PatternIdx(0), a, b);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : std::vector<Point>{};
}

TEST(CutShapeAtStops, WithoutShapeTheStopVerticesHopByHop) {
  const std::vector<Point> stops = {{7.0, 45.0}, {7.01, 45.0}, {7.02, 45.0}, {7.03, 45.0}, {7.04, 45.0}, {7.05, 45.0}};
  const RideNet n = ride_net(stops, std::nullopt, std::nullopt, {4});
  const std::vector<Point> line = cut(n, 2, 5);
  const Point v2 = vertex_point(n.street, 2), v3 = vertex_point(n.street, 3), v5 = vertex_point(n.street, 5);
  // Stop 4 has no street vertex: its own coordinates stand for it.
  const Point s4 = stops[4];
  EXPECT_EQ(line, (std::vector<Point>{v2, v3, v3, s4, s4, v5}));
  EXPECT_TRUE(cut(n, 3, 3).empty());
}

// A shape along latitude 45: points at longitudes 7.00, 7.01, 7.02, 7.03.
const std::vector<ShapePoint> kStraight = {{7.00, 45.0}, {7.01, 45.0}, {7.02, 45.0}, {7.03, 45.0}};

TEST(CutShapeAtStops, StopsOnPointsOnOneSegmentAndBackwards) {
  struct Case {
    const char* what;
    std::vector<Point> stops;
    size_t a, b;
    std::vector<Point> line;
  } cases[] = {
      // The end of segment 0 is location (1, 0): no point is interpolated.
      {"on a shape point", {{7.0, 45.0}, {7.01, 45.0}, {7.02, 45.0}}, 1, 2, {{7.01, 45.0}, {7.02, 45.0}}},
      {"two stops on one segment", {{7.012, 45.001}, {7.017, 44.999}}, 0, 1, {{7.012, 45.0}, {7.017, 45.0}}},
      {"the same place twice", {{7.015, 45.0}, {7.015, 45.0}}, 0, 1, {{7.015, 45.0}, {7.015, 45.0}}},
      {"a stop before the one before it", {{7.025, 45.0}, {7.005, 45.0}}, 0, 1,
       {{7.025, 45.0}, {7.02, 45.0}, {7.01, 45.0}, {7.005, 45.0}}},
      {"hops in full, shared points repeated", {{7.005, 45.0}, {7.015, 45.0}, {7.025, 45.0}}, 0, 2,
       {{7.005, 45.0}, {7.01, 45.0}, {7.015, 45.0}, {7.015, 45.0}, {7.02, 45.0}, {7.025, 45.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Point> line = cut(ride_net(c.stops, kStraight), c.a, c.b);
    ASSERT_EQ(line.size(), c.line.size());
    for (size_t i = 0; i < line.size(); ++i) {
      EXPECT_NEAR(line[i].x, c.line[i].x, 1e-9) << i;
      EXPECT_EQ(line[i].y, c.line[i].y) << i;
    }
  }
  // The interpolated point is start + (end - start) x fraction, with the
  // fraction the float of the projection.
  const std::vector<Point> one = cut(ride_net({{7.012, 45.0}, {7.02, 45.0}}, kStraight), 0, 1);
  const double c = shape_scale(kStraight);
  const double f = static_cast<float>(segment_fraction({7.012 / c, 45.0}, {7.01 / c, 45.0}, {7.02 / c, 45.0}));
  EXPECT_EQ(one.front().x, 7.01 + (7.02 - 7.01) * f);
}

TEST(CutShapeAtStops, ShapesOfFewerThanTwoPointsFail) {
  for (const auto& shape : {std::vector<ShapePoint>{}, std::vector<ShapePoint>{{7.0, 45.0}}}) {
    const RideNet n = ride_net({{7.0, 45.0}, {7.01, 45.0}}, shape);
    auto r = cut_shape_at_stops(n.street, n.transit, PatternIdx(0), 0, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kShapeTooShort);
  }
  // So does a stop that cannot be located (no coordinates).
  const RideNet n = ride_net({{7.0, 45.0}, {std::nan(""), 45.0}}, kStraight);
  auto r = cut_shape_at_stops(n.street, n.transit, PatternIdx(0), 0, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kShapeTooShort);
}

TEST(CutShapeAtStops, EveryHopIsCutAndAStoredPositionPastTheShapeFails) {
  // Stored positions: the third lies inside the last segment's end, past
  // the shape, so its hop cannot be cut; a ride over the first hop fails
  // too, since every hop is cut.
  const std::vector<ShapePosition> positions = {{0, 0.5f}, {1, 0.25f}, {3, 0.5f}};
  const RideNet n = ride_net({{7.005, 45.0}, {7.0125, 45.0}, {7.03, 45.0}}, kStraight, positions);
  auto r = cut_shape_at_stops(n.street, n.transit, PatternIdx(0), 0, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kShapeNotCut);
}

TEST(CutShapeAtStops, StoredPositionsAreUsedAsTheyAre) {
  // Positions that projection would not give: the line follows them.
  const std::vector<ShapePosition> positions = {{0, 0.25f}, {2, 0.75f}};
  const RideNet n = ride_net({{7.03, 45.0}, {7.0, 45.0}}, kStraight, positions);
  const std::vector<Point> line = cut(n, 0, 1);
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[0].x, 7.00 + (7.01 - 7.00) * 0.25);
  EXPECT_EQ(line[1].x, 7.01);
  EXPECT_EQ(line[2].x, 7.02);
  EXPECT_EQ(line[3].x, 7.02 + (7.03 - 7.02) * 0.75);
}

TEST(NearestShapePoint, HighLatitudesDivideLongitudesByTheCosine) {
  // At latitude 70 a stop q lies 222 m south of segment 0 and 152 m west of
  // segment 2 on the ground; longitudes divided by cos 70 (instead of
  // multiplied) put segment 0 nearer.
  const std::vector<ShapePoint> shape = {{19.99, 70.002}, {20.01, 70.002}, {20.004, 70.0015}, {20.004, 69.99}};
  const Point q{20.0, 70.0};
  const double c = shape_scale(shape);
  EXPECT_EQ(c, std::fabs(fdlibm_cos(70.002 * 0.017453292519943295)));
  const auto at = nearest_shape_point(q, scaled_shape(shape, c), c);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->segment, 0);
  EXPECT_LT(fast_spherical_distance(q.y, q.x, 70.0, 20.004), fast_spherical_distance(q.y, q.x, 70.002, 20.0));
}

TEST(ShapeLocations, NormalizeAndOrderAsJts) {
  EXPECT_EQ(normalize_location({-1, 0.5}), (ShapeLocation{0, 0.0}));
  EXPECT_EQ(normalize_location({2, 1.0}), (ShapeLocation{3, 0.0}));
  EXPECT_EQ(normalize_location({2, 1.5}), (ShapeLocation{3, 0.0}));
  EXPECT_EQ(normalize_location({2, -0.5}), (ShapeLocation{2, 0.0}));
  EXPECT_TRUE(std::isnan(normalize_location({2, std::nan("")}).fraction));
  EXPECT_TRUE(location_before({1, 0.9}, {2, 0.0}));
  EXPECT_TRUE(location_before({1, 0.1}, {1, 0.2}));
  EXPECT_FALSE(location_before({1, 0.2}, {1, 0.2}));
  EXPECT_FALSE(location_before({1, std::nan("")}, {1, 0.2}));
  EXPECT_FALSE(location_before({1, 0.2}, {1, std::nan("")}));
}

TEST(CutBetween, TheCutsThatGiveNothing) {
  std::vector<Point> out{{1, 1}};
  // Ending inside a segment after the last point was appended.
  EXPECT_FALSE(cut_between(kStraight, {1, 0.0}, {3, 0.5}, out));
  // Inside the "segment" of the last point: that point for each end.
  EXPECT_TRUE(cut_between(kStraight, {3, 0.5}, {3, 0.5}, out));
  EXPECT_EQ(out, (std::vector<Point>{{1, 1}, {7.03, 45.0}, {7.03, 45.0}}));
  // Nothing to append: a start past the shape.
  EXPECT_FALSE(cut_between(kStraight, {4, 0.0}, {4, 0.0}, out));
  EXPECT_EQ(out.size(), 3u);
  // One point: given twice.
  out.clear();
  EXPECT_TRUE(cut_between(kStraight, {2, 0.0}, {2, 0.0}, out));
  EXPECT_EQ(out, (std::vector<Point>{{7.02, 45.0}, {7.02, 45.0}}));
}

// ---- the JTS reference --------------------------------------------------------------------------

std::vector<std::vector<std::string>> reference_records() {
  std::vector<std::vector<std::string>> records;
  for (const std::string& line :
       testing::read_reference_lines(testing::reference_file("shape_cuts/shape_cuts.ref.gz")))
    records.push_back(testing::fields(line));
  return records;
}

double hex_double(const std::string& s) { return testing::double_from_hex_bits(s); }

bool has_repeats(const std::vector<Point>& p) {
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i] == p[i - 1]) return true;
  return false;
}

TEST(ShapeCutReference, LocationsAndCutsEqualJts) {
  const auto records = reference_records();
  std::vector<ShapePoint> shape;
  std::vector<Point> scaled;
  double c = 0;
  std::vector<ShapeLocation> at;
  size_t cases = 0, located = 0, cuts = 0, repeats = 0;
  for (const auto& r : records) {
    if (r[0] == "C") {
      const size_t n = std::stoul(r[2]);
      ASSERT_EQ(r.size(), 4 + 2 * n);
      shape.clear();
      for (size_t i = 0; i < n; ++i) shape.push_back({hex_double(r[3 + 2 * i]), hex_double(r[4 + 2 * i])});
      c = shape_scale(shape);
      EXPECT_EQ(std::bit_cast<uint64_t>(c), std::bit_cast<uint64_t>(hex_double(r.back()))) << "case " << r[1];
      scaled = scaled_shape(shape, c);
      at.clear();
      ++cases;
    } else if (r[0] == "P") {
      const Point stop{hex_double(r[2]), hex_double(r[3])};
      const auto l = nearest_shape_point(stop, scaled, c);
      ASSERT_TRUE(l) << "case " << r[1];
      EXPECT_EQ(l->segment, std::stoll(r[4])) << "case " << r[1] << " stop " << at.size();
      EXPECT_EQ(l->fraction, static_cast<double>(static_cast<float>(hex_double(r[5]))))
          << "case " << r[1] << " stop " << at.size();
      at.push_back(*l);
      ++located;
    } else if (r[0] == "X") {
      const size_t i = std::stoul(r[2]), k = std::stoul(r[3]);
      ASSERT_LT(i + 1, at.size());
      ASSERT_GE(k, 2u) << "JTS gave no line in case " << r[1];
      std::vector<Point> want;
      for (size_t j = 0; j < k; ++j) want.push_back({hex_double(r[4 + 2 * j]), hex_double(r[5 + 2 * j])});
      const ShapeLocation from = normalize_location(at[i]), to = normalize_location(at[i + 1]);
      std::vector<Point> got;
      if (location_before(to, from)) {
        ASSERT_TRUE(cut_between(shape, to, from, got));
        std::reverse(got.begin(), got.end());
      } else {
        ASSERT_TRUE(cut_between(shape, from, to, got));
      }
      repeats += has_repeats(got);
      EXPECT_EQ(got, want) << "case " << r[1] << " hop " << i;
      ++cuts;
    }
  }
  EXPECT_GE(cases, 300u);
  EXPECT_GE(located, 1500u);
  EXPECT_GE(cuts, 1200u);
  EXPECT_GT(repeats, 0u);  // repeated points (kept, as JTS keeps them) are among the cases
}

// ---- stored positions from shape_dist_traveled ---------------------------------------------------

TEST(CutShapeAtStops, ShapeDistancesOfAFeedAreUsedUnchanged) {
  VK_REQUIRE_SHARED_DATA();
  testing::LayerBuild b = testing::build_shared_layer({"gtfs-misc/shape_dist_traveled_gtfs.zip"});
  const TransitLayer& t = b.layer;
  const StreetLayer street;  // stops without vertices are never looked up on a shape
  size_t checked = 0, differ = 0;
  for (size_t p = 0; p < t.patterns.size(); ++p) {
    const auto& stored = t.pattern_shape_positions[p];
    if (!stored || t.patterns[p].stops.size() < 2) continue;
    const std::vector<ShapePoint>& shape = t.shapes[*t.pattern_shape[p]];
    const size_t last = t.patterns[p].stops.size() - 1;
    auto line = cut_shape_at_stops(street, t, PatternIdx::at(p), 0, last);
    ASSERT_TRUE(line.ok()) << line.error();
    std::vector<Point> want;
    for (size_t j = 0; j < last; ++j) {
      const ShapeLocation from = normalize_location({(*stored)[j].segment, (*stored)[j].fraction});
      const ShapeLocation to = normalize_location({(*stored)[j + 1].segment, (*stored)[j + 1].fraction});
      const size_t begin = want.size();
      if (location_before(to, from)) {
        ASSERT_TRUE(cut_between(shape, to, from, want));
        std::reverse(want.begin() + static_cast<std::ptrdiff_t>(begin), want.end());
      } else {
        ASSERT_TRUE(cut_between(shape, from, to, want));
      }
    }
    EXPECT_EQ(line.value(), want) << "pattern " << p;
    // Where projection would place a stop elsewhere, the stored place wins.
    const double c = shape_scale(shape);
    const std::vector<Point> scaled = scaled_shape(shape, c);
    for (size_t j = 0; j <= last; ++j) {
      const uint32_t s = t.patterns[p].stops[j];
      const auto projected = nearest_shape_point({t.stop_lon[s], t.stop_lat[s]}, scaled, c);
      differ += projected && !(*projected == ShapeLocation{(*stored)[j].segment, (*stored)[j].fraction});
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u);
  EXPECT_GT(differ, 0u);
}

}  // namespace
}  // namespace velkora
