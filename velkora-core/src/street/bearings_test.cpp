#include "street/bearings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace velkora {
namespace {

TEST(EdgeBearings, AnglesAtBothEnds) {
  // Identical points: pi for both.
  std::vector<LonLat> same = {{7.0, 45.0}, {7.0, 45.0}};
  EXPECT_EQ(edge_bearings(same).in, M_PI);
  EXPECT_EQ(edge_bearings(same).out, M_PI);
  // Fewer than two points.
  EXPECT_EQ(edge_bearings(std::vector<LonLat>{{1, 2}}).in, 0.0);
  // 8 m north, then 8 m east: neither segment alone is longer than 10 m, so
  // both angles reach across the corner to the far end.
  const double dlat = 8.0 / 111195.0, dlon = 8.0 / (111195.0 * std::cos(45.0 * M_PI / 180));
  std::vector<LonLat> corner = {{7.0, 45.0}, {7.0, 45.0 + dlat}, {7.0 + dlon, 45.0 + dlat}};
  const EdgeBearings b = edge_bearings(corner);
  EXPECT_NEAR(b.in, M_PI / 4, 0.01);   // first to third point
  EXPECT_NEAR(b.out, M_PI / 4, 0.01);  // first to last point
  // 20 m north then 20 m east: each end sees its own segment.
  std::vector<LonLat> long_corner = {{7.0, 45.0}, {7.0, 45.0 + 2.5 * dlat}, {7.0 + 2.5 * dlon, 45.0 + 2.5 * dlat}};
  const EdgeBearings c = edge_bearings(long_corner);
  EXPECT_NEAR(c.in, 0.0, 1e-6);
  EXPECT_NEAR(c.out, M_PI / 2, 1e-4);
  // A line shorter than 10 m with a kink: the first-to-last bearing both ways.
  std::vector<LonLat> short_kink = {{7.0, 45.0}, {7.0 + dlon / 4, 45.0 + dlat / 4}, {7.0, 45.0 + dlat / 2}};
  EXPECT_NEAR(edge_bearings(short_kink).in, 0.0, 1e-9);
  EXPECT_NEAR(edge_bearings(short_kink).out, 0.0, 1e-9);
}

TEST(EdgeBearings, StoredBytes) {
  EXPECT_EQ(bearing_byte(0.0), 0);
  EXPECT_EQ(bearing_byte(M_PI / 2), 64);
  EXPECT_EQ(bearing_byte(M_PI), 128);
  EXPECT_EQ(bearing_byte(-M_PI / 2), 192);
  EXPECT_EQ(bearing_byte(-M_PI), 128);
  EXPECT_EQ(bearing_byte(-M_PI / 128), 255);
  EXPECT_EQ(bearing_byte(M_PI / 256), 1);  // halves round up
  EXPECT_EQ(bearing_byte(std::nan("")), 0);
  EXPECT_EQ(bearing_byte(1e300), 255);  // saturates instead of overflowing
}

// direction_byte against bearing_byte(atan2) over a table of directions:
// random angles and lengths, the sectors' edges and points next to them
// (from one unit in the last place to well beyond the shortcut's margin),
// the axes, signed zeros, subnormal, infinite and NaN parts.
TEST(EdgeBearings, DirectionBytesAreThoseOfTheArcTangent) {
  std::vector<std::pair<double, double>> cases;  // y, x
  std::mt19937_64 rng(47);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI), exponent(-12.0, 0.5);
  for (int i = 0; i < 400000; ++i) {
    const double a = angle(rng), r = std::pow(10.0, exponent(rng));
    cases.emplace_back(r * std::sin(a), r * std::cos(a));
  }
  for (int k = 0; k < 256; ++k) {
    const double edge = (k - 0.5) * M_PI / 128.0;
    for (double r : {1.0, 3e-5, 1e-9}) {
      const double y = r * std::sin(edge), x = r * std::cos(edge);
      for (double scale : {1.0, 1e-14, 1e-13, 1e-12, 4e-12, 1e-11, 3e-11, 1e-10, 1e-8})
        for (int step : {-3, -1, 0, 1, 3}) {
          const double d = step * scale * r;
          cases.emplace_back(y + d * std::cos(edge), x - d * std::sin(edge));  // turned about the edge
        }
      double yn = y;
      for (int u = 0; u < 8; ++u) {  // ulps above and below along y
        yn = std::nextafter(yn, 1e300);
        cases.emplace_back(yn, x);
      }
      yn = y;
      for (int u = 0; u < 8; ++u) {
        yn = std::nextafter(yn, -1e300);
        cases.emplace_back(yn, x);
      }
    }
  }
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan(""), tiny = 4.9e-324;
  for (double y : {0.0, -0.0, 1.0, -1.0, 1e-300, tiny, -tiny, inf, -inf, nan})
    for (double x : {0.0, -0.0, 1.0, -1.0, 1e-300, tiny, -tiny, inf, -inf, nan}) cases.emplace_back(y, x);
  for (const auto& [y, x] : cases) ASSERT_EQ(direction_byte(y, x), bearing_byte(std::atan2(y, x))) << y << ' ' << x;
}

// edge_bearing_bytes against the bytes of edge_bearings on street-like lines
// (steps of 0 to 40 m, some repeated points, lines on both sides of the
// antimeridian and near a pole), with the first point's terms given or
// not; the last point's terms are those bearing_point gives.
TEST(EdgeBearings, LineBytesAreThoseOfTheAngles) {
  std::mt19937_64 rng(4747);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double starts[][2] = {{7.0, 45.0}, {-122.68, 45.52}, {179.9999, -16.8}, {-179.9999, 64.1}, {12.0, 89.9999}};
  for (int i = 0; i < 100000; ++i) {
    const auto& s = starts[i % 5];
    std::vector<LonLat> line{{s[0] + unit(rng) * 1e-3, s[1] + unit(rng) * 1e-3}};
    const int n = 1 + static_cast<int>(unit(rng) * 7);
    for (int q = 1; q < n; ++q) {
      const double m = unit(rng) < 0.1 ? 0.0 : 40.0 * unit(rng), a = 2 * M_PI * unit(rng);
      line.push_back({line.back().lon + m * std::sin(a) / 78000.0, line.back().lat + m * std::cos(a) / 111000.0});
    }
    const EdgeBearings angles = edge_bearings(line);
    const BearingPoint first = bearing_point(line[0]);
    for (const BearingPoint* given : {static_cast<const BearingPoint*>(nullptr), &first}) {
      BearingPoint last{};
      const EdgeBearingBytes b = edge_bearing_bytes(line, given, &last);
      ASSERT_EQ(b.in, bearing_byte(angles.in)) << i;
      ASSERT_EQ(b.out, bearing_byte(angles.out)) << i;
      if (line.size() < 2) continue;
      const BearingPoint want = bearing_point(line.back());
      ASSERT_EQ(std::memcmp(&last, &want, sizeof last), 0) << i;
    }
  }
}

}  // namespace
}  // namespace velkora
