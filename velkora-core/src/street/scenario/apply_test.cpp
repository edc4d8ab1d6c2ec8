// Applying a request's scenario: the network's own layer for the identity,
// a copy otherwise, and the refusal of car speeds that cannot be used.
#include "street/scenario/apply.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "street/routing/router.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// Way 41 (one pair, both directions open to cars at 1341 cm/s), way 42 (a
// one-way pair whose backward edge is closed to cars), and a connector pair.
StreetLayer three_pairs() {
  StreetFixture f;
  const uint32_t a = f.vertex(45, 7), b = f.vertex(45, 7.01), c = f.vertex(45, 7.02), d = f.vertex(45.01, 7.02);
  f.pair(a, b, {.osm_id = 41});
  f.pair(b, c, {.backward = ff::kWalkOnly, .osm_id = 42});
  f.pair(c, d, {.forward = edge_flags::kConnectorFlags, .backward = edge_flags::kConnectorFlags, .osm_id = -3});
  return f.build();
}

Scenario ways(NewCarSpeeds cars) {
  Scenario s;
  s.new_carspeeds = std::move(cars);
  return s;
}

std::string refusal(int count, long long way, long long cms) {
  return "the scenario leaves " + std::to_string(count) + " street edges open to cars with a speed " +
         (cms > 32767 ? "above 32767 cm/s" : "of 0 or less") + " (such as an edge of OSM way " +
         std::to_string(way) + ", at " + std::to_string(cms) +
         " cm/s): car speeds are kept in cm/s as 16-bit integers, so a factor or speed that brings a "
         "speed below 1 cm/s, or above 32767 cm/s (about 1180 km/h), cannot be represented and would "
         "give wrong or negative travel times; use another factor or speed, or a factor or speed of 0 "
         "to close the road";
}

TEST(ApplyScenario, IdentityRoutesOnTheNetworksOwnLayer) {
  const StreetLayer l = three_pairs();
  for (bool cars : {false, true}) {
    auto r = apply_scenario(l, Scenario{}, cars);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), nullptr);
  }
}

TEST(ApplyScenario, DrivingRequestsRefuseSpeedsTheStoreCannotUse) {
  const StreetLayer l = three_pairs();
  struct Case {
    const char* what;
    Scenario s;
    std::string car_error;  // empty: the copy is used
  };
  Scenario scale_and_lts;
  scale_and_lts.carspeed_scale = 0.5f;
  scale_and_lts.new_lts = NewLts::by_ways({{41, 4}});
  const Case cases[] = {
      // Stored as -25306; the text gives the speed as computed.
      {"a factor of 30 on 1341 cm/s", ways(NewCarSpeeds::way_factors({{41, 30}})), refusal(2, 41, 40230)},
      // Wraps to a positive 1514 cm/s, which would pass a test of the stored speed.
      {"a factor of 50 on 1341 cm/s", ways(NewCarSpeeds::way_factors({{41, 50}})), refusal(2, 41, 67050)},
      {"-10 km/h", ways(NewCarSpeeds::way_speeds({{41, -10}})), refusal(2, 41, -277)},
      {"a factor that rounds a speed to 0 cm/s", ways(NewCarSpeeds::way_factors({{41, 0.0001f}})),
       refusal(2, 41, 0)},
      {"an edge closed to cars is never counted", ways(NewCarSpeeds::way_factors({{42, 30}})),
       refusal(1, 42, 40230)},
      {"connector edges are way -1", ways(NewCarSpeeds::way_speeds({{-1, -1}})), refusal(2, -1, -27)},
      // Too fast first, too slow after it: the sentence counts the edges of the first kind.
      {"too fast and too slow", ways(NewCarSpeeds::way_factors({{41, 30}, {42, 0.0001f}})),
       refusal(2, 41, 40230)},
      {"0 km/h closes the road", ways(NewCarSpeeds::way_speeds({{41, 0}, {42, 0}})), ""},
      {"1179.6 km/h is the fastest usable speed", ways(NewCarSpeeds::way_speeds({{41, 1179.6f}})), ""},
      {"a scale with new LTS", scale_and_lts, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto car = apply_scenario(l, c.s, true);
    if (c.car_error.empty()) {
      ASSERT_TRUE(car.ok()) << car.error().text();
      EXPECT_NE(car.value(), nullptr);
    } else {
      ASSERT_FALSE(car.ok());
      EXPECT_EQ(car.error().text(), c.car_error);
    }
    // A request that does not drive gets the copy whatever its car speeds.
    auto walk = apply_scenario(l, c.s, false);
    ASSERT_TRUE(walk.ok()) << walk.error().text();
    ASSERT_NE(walk.value(), nullptr);
  }
  auto walk = apply_scenario(l, ways(NewCarSpeeds::way_factors({{41, 30}})), false);
  ASSERT_TRUE(walk.ok());
  EXPECT_EQ(walk.value()->car_speed_cms[0], -25306);
  EXPECT_EQ(walk.value()->car_speed_cms[1], -25306);
  EXPECT_EQ(l.car_speed_cms[0], 1341);
}

TEST(ApplyScenario, ValidationAndTieTextsPassThrough) {
  const StreetLayer l = three_pairs();
  Scenario bad;
  bad.carspeed_scale = std::numeric_limits<float>::infinity();
  const std::string too_large =
      "carspeed_scale is too large: it is read as a 32-bit float, in which it becomes infinite; use a "
      "smaller factor";
  ASSERT_FALSE(check_scenario(bad).ok());
  EXPECT_EQ(check_scenario(bad).error().text(), too_large);
  EXPECT_TRUE(check_scenario(Scenario{}).ok());
  for (bool cars : {false, true}) {
    auto r = apply_scenario(l, bad, cars);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), too_large);
  }
  // Two features of equal priority, different scales, each over half of way 41.
  auto half = [](double x0, double x1, double scale) {
    return SpeedPolygon{{{{{x0, 44.99}, {x1, 44.99}, {x1, 45.01}, {x0, 45.01}, {x0, 44.99}}}}, scale, 1};
  };
  Scenario tie;
  tie.new_carspeeds = NewCarSpeeds::by_polygons({half(6.99, 7.005, 2), half(7.005, 7.015, 3)});
  auto r = apply_scenario(l, tie, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "new_carspeeds: polygons 1 and 2 have the same priority, different scales and overlap OSM way "
            "41 by the same length; such a tie has no well-defined winner, so the scenario is not "
            "supported (give one of them a higher priority)");
}

TEST(ApplyScenario, WalkingAndCyclingOnACopyHaveNoSlopeCosts) {
  StreetFixture f;
  const uint32_t a = f.vertex(45, 7), b = f.vertex(45, 7.01), c = f.vertex(45.01, 7.01);
  f.pair(a, b, {.length_mm = 500'000});
  f.pair(b, c, {.length_mm = 900'000});
  const StreetLayer flat = f.build();
  for (uint32_t e = 0; e < 4; ++e) f.slope(e, 0.5f + 0.25f * e);
  StreetLayer hilly = f.build();
  hilly.elevation_model = ElevationModel::Tobler;
  Scenario s;
  s.carspeed_scale = 0.9f;
  auto r = apply_scenario(hilly, s, false);
  ASSERT_TRUE(r.ok() && r.value());
  for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle}) {
    const StreetRouter on_copy = new_street_router(*r.value(), mode, 3.6, 12, 4);
    const StreetRouter on_flat = new_street_router(flat, mode, 3.6, 12, 4);
    const StreetRouter on_hills = new_street_router(hilly, mode, 3.6, 12, 4);
    for (size_t i = 0; i < on_copy.edges.size(); ++i) {
      EXPECT_EQ(on_copy.edges[i].seconds, on_flat.edges[i].seconds);
      EXPECT_LT(on_copy.edges[i].seconds, on_hills.edges[i].seconds);
    }
  }
}

}  // namespace
}  // namespace velkora
