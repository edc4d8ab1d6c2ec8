#include "street/bearings.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace velkora
