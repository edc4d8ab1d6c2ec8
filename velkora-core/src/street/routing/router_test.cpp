/*
 * Pins the option checks, the speed conversions and the contents of the router table to exact
 * numbers and texts. The table tests share a fixture that hangs street pairs off one hub vertex,
 * builds a layer from them, makes a router through new_street_router and looks up single entries
 * by directed edge id. Most walk at 3.6 km/h, which is exactly 1 m/s, so a length in metres is
 * also the walking time in seconds before slopes.
 */
#include "street/routing/router.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// Success reads as an empty text, so a table row can expect acceptance with "".
std::string error_text(const Status<CoreError>& s) { return s.ok() ? "" : s.error().text(); }

// The lowest accepted speed and the one just below it sit side by side: 0.0036 converts to 1 mm/s,
// 0.0035 truncates to 0. The refused values also pin how the number is written: 1.234e-10 in plain
// digits, 1.234e-12 with an exponent.
TEST(StreetOptionsCheck, SpeedsAreRefusedBelowOneMillimetrePerSecond) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double kmh;
    const char* got;  // nullptr: accepted
  } cases[] = {
      {0.0036, nullptr}, {3.6, nullptr},   {1e6, nullptr},    {0.0035, "0.0035"},
      {0.0, "0"},        {-1.5, "-1.5"},   {nan, "NaN"},      {inf, "inf"},
      {-inf, "-inf"},    {1e-300, "1e-300"}, {1.234e-10, "0.0000000001234"}, {1.234e-12, "1.234e-12"},
  };
  for (const Case& c : cases) {
    auto r = check_speed("walk_speed", c.kmh);
    if (!c.got) {
      EXPECT_TRUE(r.ok()) << c.kmh;
    } else {
      EXPECT_EQ(error_text(r),
                std::string("walk_speed must be at least 0.0036 km/h (1 mm/s), got ") + c.got);
    }
  }
}

// The last three rows break several options at once and expect only the first failure in the order
// walk speed, bike speed, max_lts, duration.
TEST(StreetOptionsCheck, RangesAndTheOrderOfTheChecks) {
  struct Case {
    double walk, bike;
    uint32_t lts;
    int32_t minutes;
    const char* text;  // "" when accepted
  } cases[] = {
      {3.6, 12, 1, 1, ""},
      {3.6, 12, 4, 35791394, ""},
      {3.6, 12, 0, 120, "max_lts must be from 1 to 4 (the highest level of traffic stress), got 0"},
      {3.6, 12, 5, 120, "max_lts must be from 1 to 4 (the highest level of traffic stress), got 5"},
      {3.6, 12, 2, 0, "max_trip_duration must be from 1 to 35791394 minutes, got 0"},
      {3.6, 12, 2, 35791395, "max_trip_duration must be from 1 to 35791394 minutes, got 35791395"},
      {3.6, 12, 2, -7, "max_trip_duration must be from 1 to 35791394 minutes, got -7"},
      {0, 0, 0, 0, "walk_speed must be at least 0.0036 km/h (1 mm/s), got 0"},
      {3.6, -2, 0, 0, "bike_speed must be at least 0.0036 km/h (1 mm/s), got -2"},
      {3.6, 12, 9, 0, "max_lts must be from 1 to 4 (the highest level of traffic stress), got 9"},
  };
  for (const Case& c : cases) {
    // Starting from the defaults leaves the scenario valid, so the rows that expect "" also get
    // past the last check.
    StreetOptions o = default_street_options();
    o.walk_speed = c.walk;
    o.bike_speed = c.bike;
    o.max_lts = c.lts;
    o.max_trip_duration = c.minutes;
    EXPECT_EQ(error_text(check_street_options(o)), c.text);
  }
  EXPECT_TRUE(check_street_options(default_street_options()).ok());
}

TEST(RouterSpeeds, ConversionsFollowFloatArithmetic) {
  RouterSpeeds s = router_speeds(3.6, 12.0, StreetMode::Bicycle);
  EXPECT_EQ(s.walk_mps, 1.0f);
  EXPECT_EQ(s.bike_mps, static_cast<float>(12.0 * 5 / 18));
  EXPECT_EQ(s.walk_mms, 1000);
  // 12 km/h is 3333.33 mm/s, cut to 3333 and not rounded.
  EXPECT_EQ(s.mode_mms, 3333);
  EXPECT_EQ(router_speeds(3.6, 12.0, StreetMode::Walk).mode_mms, 1000);
  EXPECT_EQ(speed_mms(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(speed_mms(3e9f), 2147483647);
  // The lowest speed check_speed accepts must still give 1 after the trip through float; a product
  // just under 1 would truncate to 0.
  EXPECT_EQ(speed_mms(speed_mps(0.0036)), 1);
}

// One pair per case from a shared vertex; the router entry of its forward edge.
class RouterTable : public ::testing::Test {
 protected:
  StreetFixture f;
  uint32_t hub = f.vertex(45.0, 7.0);
  // Returns the pair index k, not an edge id: the edge leaving the hub is 2 * k and the one coming
  // back is 2 * k + 1. The latitude grows with the number of vertices, so that each new street
  // ends at a place of its own.
  uint32_t add(PairSpec s) {
    uint32_t v = f.vertex(45.0 + 0.001 * static_cast<double>(f.vertex_count()), 7.0);
    return f.pair(hub, v, std::move(s));
  }
  // Searches edge_ids instead of using `positions`, so the tests of times do not depend on that
  // array being right. The result refers into `r`, which must outlive it.
  static const RouterEdge& entry(const StreetRouter& r, uint32_t edge) {
    for (size_t i = 0; i < r.edges.size(); ++i)
      if (r.edge_ids[i] == edge) return r.edges[i];
    throw std::logic_error("edge not in router");
  }
};

// The same streets are built twice, first without slope factors and then with some, because the
// mere presence of factors changes a result: the edge of no length goes from 0 to 1 second.
TEST_F(RouterTable, WalkTimesWithAndWithoutSlopeFactors) {
  uint32_t plain = add({.length_mm = 100'000});
  uint32_t zero = add({.length_mm = 0});
  uint32_t up = add({.length_mm = 100'000});
  uint32_t down = add({.length_mm = 100'000});
  uint32_t half = add({.length_mm = 4'000});
  uint32_t closed = add({.length_mm = 100'000, .forward = ff::kCarOnly});
  {
    StreetLayer l = f.build();
    StreetRouter r = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
    EXPECT_EQ(entry(r, 2 * plain).seconds, 100);
    EXPECT_EQ(entry(r, 2 * zero).seconds, 0);
    EXPECT_EQ(entry(r, 2 * closed).seconds, -1);
    EXPECT_FALSE(r.restrictions);
  }
  // Only three edges get a factor, yet the layer then has one for the others too, which is why
  // `plain` and `zero` are checked again below.
  f.slope(2 * up, 0.25f);
  f.slope(2 * down, -0.125f);
  f.slope(2 * half, 0.125f);
  StreetLayer l = f.build();
  StreetRouter r = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
  EXPECT_EQ(entry(r, 2 * plain).seconds, 100);  // factor 0: a flat edge keeps its time
  EXPECT_EQ(entry(r, 2 * zero).seconds, 1);     // with factors, at least one second
  // 100 s plus 100 * 0.25.
  EXPECT_EQ(entry(r, 2 * up).seconds, 125);
  EXPECT_EQ(entry(r, 2 * down).seconds, 88);    // -12.5 rounds up to -12
  // 4 m take 4 s, and 4 * 0.125 = 0.5 adds a whole second.
  EXPECT_EQ(entry(r, 2 * half).seconds, 5);     // 0.5 rounds up
  EXPECT_EQ(entry(r, 2 * closed).seconds, -1);
}

// Shows that a level above max_lts closes an edge only when walking is not allowed there either.
// The two level 3 edges differ in the walk bit alone: with max_lts 1 or 2 one is pushed along in
// 100 s, the other is closed.
TEST_F(RouterTable, BicycleLevelsOfTrafficStress) {
  using namespace edge_flags;
  const uint32_t bike = kBicycle | kLinkable;
  uint32_t lts1 = add({.length_mm = 100'000, .forward = bike | kLts1});
  uint32_t lts2 = add({.length_mm = 100'000, .forward = bike | kLts2});
  uint32_t lts3_walk = add({.length_mm = 100'000, .forward = bike | kWalk | kLts3});
  uint32_t lts3 = add({.length_mm = 100'000, .forward = bike | kLts3});
  uint32_t lts4 = add({.length_mm = 100'000, .forward = bike | kLts4});
  uint32_t none = add({.length_mm = 100'000, .forward = bike});
  uint32_t walk_only = add({.length_mm = 100'000, .forward = ff::kWalkOnly});
  StreetLayer l = f.build();
  const int ride = 31;    // 100 m at float(12 km/h) = 3.3333333 m/s: ceil(30.0000007)
  const int push = 100;   // walked at 3.6 km/h
  struct Case {
    uint32_t max_lts;
    int lts1, lts2, lts3_walk, lts3, lts4;
  } cases[] = {
      {1, ride, -1, push, -1, -1},
      {2, ride, ride, push, -1, -1},
      {3, ride, ride, ride, ride, -1},
      {4, ride, ride, ride, ride, ride},
  };
  // The edge without a level and the walk-only edge are not in the table of cases, since their
  // times must be the same for every max_lts.
  for (const Case& c : cases) {
    StreetRouter r = new_street_router(l, StreetMode::Bicycle, 3.6, 12, c.max_lts);
    SCOPED_TRACE(c.max_lts);
    EXPECT_EQ(entry(r, 2 * lts1).seconds, c.lts1);
    EXPECT_EQ(entry(r, 2 * lts2).seconds, c.lts2);
    EXPECT_EQ(entry(r, 2 * lts3_walk).seconds, c.lts3_walk);
    EXPECT_EQ(entry(r, 2 * lts3).seconds, c.lts3);
    EXPECT_EQ(entry(r, 2 * lts4).seconds, c.lts4);
    EXPECT_EQ(entry(r, 2 * none).seconds, ride);
    EXPECT_EQ(entry(r, 2 * walk_only).seconds, push);
  }
}

TEST_F(RouterTable, CarTimesComeFromTheEdgeSpeeds) {
  uint32_t a = add({.length_mm = 100'000, .forward_cms = 1341, .backward_cms = 500});
  uint32_t b = add({.length_mm = 100'000, .forward = ff::kWalkOnly});
  uint32_t stopped = add({.length_mm = 100'000, .forward_cms = 0});
  uint32_t zero = add({.length_mm = 0, .forward_cms = 0});
  StreetLayer l = f.build();
  // A factor of 1 would double a walking time, so if it reached cars the 8 s below would become
  // 16.
  l.slope_factors.assign(l.edge_count(), 1.0f);  // never applied to cars
  StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  EXPECT_EQ(entry(r, 2 * a).seconds, 8);       // ceil(100 / 13.41)
  EXPECT_EQ(entry(r, 2 * a + 1).seconds, 20);  // ceil(100 / 5)
  EXPECT_EQ(entry(r, 2 * b).seconds, -1);
  // Speed 0 does not close the edge: it stays open with the largest time there is, unlike the
  // walk-only edge above.
  EXPECT_EQ(entry(r, 2 * stopped).seconds, 2147483647);  // 100 / 0 saturates
  EXPECT_EQ(entry(r, 2 * zero).seconds, 0);              // 0 / 0 is NaN: 0
}

TEST_F(RouterTable, BearingsHeadsLinksAndTableOrder) {
  uint32_t k = add({.forward = ff::kAll | edge_flags::kConnector, .bearing_in = 10, .bearing_out = 200});
  // Bytes 128 and 127 are the two ends of the signed range, -128 and 127. Turned around, 127
  // becomes 255, which reads as -1.
  uint32_t j = add({.bearing_in = 128, .bearing_out = 127});
  StreetLayer l = f.build();
  StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  ASSERT_EQ(r.edges.size(), l.out_edge_ids.size());
  ASSERT_EQ(r.edge_ids.size(), r.edges.size());
  ASSERT_EQ(r.positions.size(), r.edges.size());
  for (size_t i = 0; i < r.edges.size(); ++i) {
    EXPECT_EQ(r.edge_ids[i], l.out_edge_ids[i]);
    // `positions` has to undo `edge_ids`: looking up the edge of an entry leads back to that
    // entry.
    EXPECT_EQ(r.positions[r.edge_ids[i]], i);
    EXPECT_EQ(r.edges[i].head, edge_head(l, r.edge_ids[i]));
    EXPECT_EQ(r.edges[i].arrival, arrival_bearing(l, r.edge_ids[i]));
  }
  EXPECT_EQ(entry(r, 2 * k).bearing, 14);       // 10 * 180 / 128
  EXPECT_EQ(entry(r, 2 * k + 1).bearing, 101);  // byte 200 + 128 - 256 = 72
  EXPECT_EQ(entry(r, 2 * j).bearing, -180);
  EXPECT_EQ(entry(r, 2 * j + 1).bearing, -1);   // byte 255: -1 * 180 / 128 toward zero
  EXPECT_EQ(entry(r, 2 * k).is_link, 1);
  // Flags belong to a directed edge, not to the pair: only the forward edge was made a connector.
  EXPECT_EQ(entry(r, 2 * k + 1).is_link, 0);
  // Arrival: the end bearing forward, the start bearing turned around backward.
  EXPECT_EQ(entry(r, 2 * k).arrival, -78);      // byte 200 read as -56
  EXPECT_EQ(entry(r, 2 * k + 1).arrival, -165);  // byte 10 + 128 = 138, read as -118
  // 127 * 180 / 128 is 178.6, cut to 178, so 178 is the highest bearing and 180 appears only as
  // -180.
  EXPECT_EQ(bearing_degrees(127), 178);
}

// The restriction runs from 2 * a + 1, which enters the hub, to 2 * b, which leaves it. A car
// router is built before and after adding it, then routers of the other modes on the restricted
// layer.
TEST_F(RouterTable, RestrictionsApplyOnlyToCarsOnRestrictedLayers) {
  uint32_t a = add({}), b = add({});
  EXPECT_FALSE(new_street_router(f.build(), StreetMode::Car, 3.6, 12, 2).restrictions);
  f.restriction({.from = 2 * a + 1, .to = 2 * b});
  StreetLayer l = f.build();
  const StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  EXPECT_TRUE(car.restrictions);
  for (size_t i = 0; i < car.edges.size(); ++i)
    EXPECT_EQ(car.edges[i].starts_restriction, car.edge_ids[i] == 2 * a + 1 ? 1 : 0);
  // The edge where the restriction starts names its list: what the tracker
  // starts there on an empty list.
  RestrictionStates want;
  // The expected list comes from the tracker itself, because a search may use the stored list in
  // place of calling start().
  RestrictionTracker::forward(l).start(want, EdgeIdx(2 * a + 1));
  ASSERT_EQ(want.size(), 1u);
  const RouterEdge& from = car.edges[car.positions[2 * a + 1]];
  ASSERT_EQ(from.start_list, 1);
  // One list of one state: list 0 covers start_states[0 .. 1), and the edge names it as 1 because
  // 0 means no list.
  ASSERT_EQ(car.start_offsets, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(car.start_states, want);
  for (size_t i = 0; i < car.edges.size(); ++i)
    if (car.edge_ids[i] != 2 * a + 1) EXPECT_EQ(car.edges[i].start_list, 0);
  // Other modes skip the whole pass over the lists, so even the leading 0 offset is absent.
  EXPECT_TRUE(new_street_router(l, StreetMode::Walk, 3.6, 12, 2).start_offsets.empty());
  EXPECT_FALSE(new_street_router(l, StreetMode::Walk, 3.6, 12, 2).restrictions);
  EXPECT_FALSE(new_street_router(l, StreetMode::Bicycle, 3.6, 12, 2).restrictions);
}

}  // namespace
}  // namespace velkora
