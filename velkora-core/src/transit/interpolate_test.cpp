#include "transit/interpolate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "numerics/fastmath.hpp"
#include "numerics_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Distances of 10^4 pairs against PROJ's geod (tests/reference/ellipsoid):
// the pairs are drawn here as make_reference.sh draws them.
TEST(EllipsoidDistance, AgreesWithGeodWithinOneMillimetre) {
  const auto lines = testing::read_reference_lines(testing::reference_file("ellipsoid/geod.ref.gz"));
  ASSERT_EQ(lines.size(), 10000u);
  testing::SplitMix64 rng(23);
  double worst = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    double lat1, lon1, lat2, lon2;
    while (true) {
      const double u1 = rng.unit(), u2 = rng.unit(), u3 = rng.unit(), u4 = rng.unit();
      lat1 = -89.9 + 179.8 * u1;
      lon1 = -180 + 360 * u2;
      if (k % 2 == 0) {
        lat2 = std::max(-89.99, std::min(89.99, lat1 + (u3 - 0.5)));
        lon2 = lon1 + (u4 - 0.5);
        break;
      }
      lat2 = -89.9 + 179.8 * u3;
      lon2 = -180 + 360 * u4;
      if (!(std::fabs(lat1 + lat2) < 5 && std::fabs(std::fabs(lon2 - lon1) - 180) < 10)) break;
    }
    const double want = std::stod(lines[k]);
    const double got = ellipsoid_distance_m(lat1, lon1, lat2, lon2);
    worst = std::max(worst, std::fabs(got - want));
    ASSERT_NEAR(got, want, 1e-3) << "pair " << k << ": " << lat1 << " " << lon1 << " " << lat2 << " " << lon2;
  }
  RecordProperty("worst_difference_m", std::to_string(worst));
}

TEST(EllipsoidDistance, EqualPointsAndTheNonConvergingFallback) {
  EXPECT_EQ(ellipsoid_distance_m(45.5, -122.6, 45.5, -122.6), 0.0);
  EXPECT_EQ(ellipsoid_distance_m(0, 0, 0, 0), 0.0);
  // Nearly antipodal on the equator: the iteration does not settle in 200
  // passes, and the distance is the spherical one.
  const double d = ellipsoid_distance_m(0, 0, 0.5, 179.7);
  EXPECT_EQ(d, fast_spherical_distance(0, 0, 0.5, 179.7));
  EXPECT_GT(d, 19e6);
  // Meridian distances of the three-stop example below.
  EXPECT_NEAR(ellipsoid_distance_m(0, 0, 0.001, 0), 110.574, 1e-3);
  EXPECT_NEAR(ellipsoid_distance_m(0.001, 0, 0.003, 0), 221.149, 1e-3);
}

StopTimeInput at(std::optional<int32_t> arr, std::optional<int32_t> dep, double lat, double lon = 0,
                 std::string_view id = "s") {
  return StopTimeInput{arr, dep, id, lat, lon};
}

TEST(TimedStopTimes, RunsBetweenTimedStopsFollowTheDistance) {
  std::vector<int32_t> a, d;
  // Distances 110.574 m and 221.149 m: the quotient is a little below one
  // third, the time about 1099.9999999992, truncated to 1099.
  std::vector<StopTimeInput> three = {at(std::nullopt, 1000, 0), at(std::nullopt, std::nullopt, 0.001),
                                      at(1300, std::nullopt, 0.003)};
  auto r = timed_stop_times(three, "T", a, d);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(a, (std::vector<int32_t>{1000, 1099, 1300}));
  EXPECT_EQ(d, (std::vector<int32_t>{1000, 1099, 1300}));

  // A run of two, two stops at one point: distance 0 between them, so both
  // get the same second.
  std::vector<StopTimeInput> four = {at(100, 100, 0), at(std::nullopt, std::nullopt, 0.001),
                                     at(std::nullopt, std::nullopt, 0.001), at(400, 500, 0.002)};
  r = timed_stop_times(four, "T", a, d);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(a[1], a[2]);
  EXPECT_EQ(a[1], d[1]);
  EXPECT_GT(a[1], 100);
  EXPECT_LT(a[1], 400);
  EXPECT_EQ(d[3], 500);

  // A run whose stops and ends all lie at one point: the quotient is not a
  // number, and the time becomes 0.
  std::vector<StopTimeInput> still = {at(100, 100, 1), at(std::nullopt, std::nullopt, 1), at(300, 300, 1)};
  r = timed_stop_times(still, "T", a, d);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(a, (std::vector<int32_t>{100, 0, 300}));
}

TEST(TimedStopTimes, OneTimeServesForBothAndUntimedEndsLeaveTheTripOut) {
  std::vector<int32_t> a, d;
  // No distances needed: coordinates are not looked at.
  std::vector<StopTimeInput> filled = {at(10, std::nullopt, kNaN, kNaN), at(std::nullopt, 20, kNaN, kNaN)};
  auto r = timed_stop_times(filled, "T", a, d);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(a, (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(d, (std::vector<int32_t>{10, 20}));

  for (const auto& st : {std::vector<StopTimeInput>{at(std::nullopt, std::nullopt, 0), at(5, 5, 0)},
                         std::vector<StopTimeInput>{at(5, 5, 0), at(std::nullopt, std::nullopt, 0)},
                         std::vector<StopTimeInput>{at(std::nullopt, std::nullopt, 0)}}) {
    r = timed_stop_times(st, "T", a, d);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
  }
}

TEST(TimedStopTimes, StopsNextToARunNeedValidCoordinates) {
  std::vector<int32_t> a, d;
  struct Case {
    double lat1, lon1;  // the first stop, next to the run
    double lat3;        // the last stop
    std::string bad;    // the stop named, or empty
  } cases[] = {
      {91, 0, 0.002, "A"},   {-90.5, 0, 0.002, "A"},
      {0, kNaN, 0.002, "A"}, {0, std::numeric_limits<double>::infinity(), 0.002, "A"},
      {kNaN, 0, 0.002, "A"}, {0, 0, 90.0001, "C"},
      {90, 180, -90, ""},  // at the limits
  };
  for (const auto& c : cases) {
    std::vector<StopTimeInput> st = {at(0, 0, c.lat1, c.lon1, "A"),
                                     at(std::nullopt, std::nullopt, 0.001, 0, "B"),
                                     at(600, 600, c.lat3, 0, "C")};
    auto r = timed_stop_times(st, "T9", a, d);
    if (c.bad.empty()) {
      EXPECT_TRUE(r.ok());
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.lat1 << " " << c.lon1 << " " << c.lat3;
    EXPECT_EQ(r.error(), "stop '" + c.bad +
                             "' of trip 'T9', next to a stop time without a time, has no valid coordinates");
  }
  // A stop far from any run is not tested.
  std::vector<StopTimeInput> st = {at(0, 0, 91, kNaN, "A"), at(60, 60, 0, 0, "B"),
                                   at(std::nullopt, std::nullopt, 0.001, 0, "C"),
                                   at(600, 600, 0.002, 0, "D")};
  auto r = timed_stop_times(st, "T9", a, d);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
}

TEST(TimedStopTimes, ExtremeTimesSaturateAndTheSpanIsThirtyTwoBits) {
  std::vector<int32_t> a, d;
  // The span 2147483647 - (-2147483647) wraps in 32 bits to -2: the run's
  // time falls just below the start, which the order check then rejects.
  std::vector<StopTimeInput> st = {at(-2147483647, -2147483647, 0), at(std::nullopt, std::nullopt, 0.001),
                                   at(2147483647, 2147483647, 0.002)};
  auto r = timed_stop_times(st, "T", a, d);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(a[1], -2147483647 - 1);  // -2147483647 + 0.5 * -2, at the lower limit
  EXPECT_LT(a[1], d[0]);
}

}  // namespace
}  // namespace velkora
