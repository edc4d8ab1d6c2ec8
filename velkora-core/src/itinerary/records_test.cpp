// From planned to reported itineraries: minutes with one decimal, clock
// texts, cleaned geometry, fares in currency units, option numbers, and the
// equality that the replays of a pair rely on.
#include "itinerary/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace velkora {
namespace {

// Runs assemble_segments and minutes_one_decimal on small hand-built plans and compares the
// reported records with literal values. leg and plan_of build the input, and assemble_one passes a
// single plan through the assembly. The tests cover rounding, geometry, fares, distances, option
// numbers and the fault for missing fares, then equality of whole itineraries. NaN appears both as
// input and as a field value, because it must survive thinning and break equality.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a walking leg with empty route, ids and stops; tests that need a ride overwrite those
// fields afterwards.
LegPlan leg(int32_t duration, int32_t wait = 0, int32_t distance = 0, std::vector<Point> points = {}) {
  LegPlan l;
  l.mode = "WALK";
  l.duration = duration;
  l.wait = wait;
  l.distance = distance;
  l.points = std::move(points);
  return l;
}

// Leaves the cumulative fares absent, so a plan has no fares until a test sets them. The duration
// is independent of the legs' durations.
ItineraryPlan plan_of(std::vector<LegPlan> legs, int32_t departure = 0, int32_t duration = 0) {
  ItineraryPlan p;
  p.legs = std::move(legs);
  p.departure = departure;
  p.duration = duration;
  return p;
}

// The size check does not stop the test, so at(0) is used: on an empty result it throws instead of
// reading past the end.
Itinerary assemble_one(ItineraryPlan p) {
  std::vector<ItineraryPlan> plans;
  plans.push_back(std::move(p));
  auto out = assemble_segments(std::move(plans));
  EXPECT_EQ(out.size(), 1u);
  return out.at(0);
}

// Exact comparison works because both sides end in the same division by 10. 3597 s gives
// floor(599.5 + 0.5) = 600, hence 60.0, while 3596 s gives floor(599.83) = 599, hence 59.9. The
// saturated cases expect 2^63 / 10 because the largest 64-bit integer, 2^63 - 1, becomes 2^63 as a
// double.
TEST(MinutesOneDecimal, RoundsTenthsHalfUpFromSeconds) {
  const std::pair<double, double> cases[] = {
      {90, 1.5},   {100, 1.7},  {29, 0.5},    {2, 0.0},    {59, 1.0},    {3, 0.1},
      {0, 0.0},    {3599, 60.0}, {3597, 60.0}, {3596, 59.9}, {-90, -1.5}, {-3, -0.0},
      {kNaN, 0.0}, {1e300, 0x1p63 / 10.0}, {-1e300, -0x1p63 / 10.0},  // saturated
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(minutes_one_decimal(s), want) << s;
}

TEST(AssembleSegments, MinutesAndClockTexts) {
  // Each plan's legs take the seconds of the table as durations and, in
  // reverse, as waits; the departures give the clock texts.
  const int32_t seconds[] = {90, 100, 29, 2, 59, 3, 0};
  // Parallel to seconds: entry k is the rounded value of seconds[k], so both arrays must change
  // together.
  const double minutes[] = {1.5, 1.7, 0.5, 0.0, 1.0, 0.1, 0.0};
  const std::pair<int32_t, const char*> clocks[] = {
      {0, "00:00:00"}, {3600, "01:00:00"}, {29100, "08:05:00"}, {90600, "25:10:00"}, {360000, "100:00:00"}};
  std::vector<ItineraryPlan> plans;
  for (const auto& [departure, text] : clocks) {
    std::vector<LegPlan> legs;
    // Reversing the waits gives a leg two different values, 90 s moving and 0 s waiting for k = 0,
    // so swapped fields would show.
    for (size_t k = 0; k < 7; ++k) legs.push_back(leg(seconds[k], seconds[6 - k]));
    // The legs' durations add up to 283 s, yet the plan says 100 s; the expected total of 1.7
    // minutes proves that the plan's own value is reported.
    plans.push_back(plan_of(std::move(legs), departure, 100));
  }
  const auto its = assemble_segments(std::move(plans));
  ASSERT_EQ(its.size(), 5u);
  for (size_t i = 0; i < its.size(); ++i) {
    const Itinerary& it = its[i];
    EXPECT_EQ(it.departure_time, clocks[i].second);
    EXPECT_EQ(it.departure, clocks[i].first);
    // Options count from 1, while i counts from 0.
    EXPECT_EQ(it.option, i + 1);
    EXPECT_EQ(it.duration, 100);
    EXPECT_EQ(it.total_duration, 1.7);
    ASSERT_EQ(it.segments.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
      const Segment& s = it.segments[k];
      EXPECT_EQ(s.segment_duration, minutes[k]) << k;
      EXPECT_EQ(s.wait, minutes[6 - k]) << k;
      EXPECT_EQ(s.duration_seconds, seconds[k]);
      EXPECT_EQ(s.wait_seconds, seconds[6 - k]);
    }
  }
}

// A point that returns later is kept: in the case (1,2), (3,4), (1,2) no neighbours are equal.
// Five points in two runs shrink to one point for each run.
TEST(AssembleSegments, GeometryLosesConsecutiveRepeatsOnly) {
  const struct {
    std::vector<Point> points;
    std::vector<Point> want;
  } cases[] = {
      {{{1, 2}, {1, 2}, {3, 4}}, {{1, 2}, {3, 4}}},
      {{{1, 2}, {1, 2}}, {{1, 2}, {1, 2}}},  // one point left: all stay
      {{{1, 2}}, {{1, 2}}},
      {{}, {}},
      {{{1, 2}, {3, 4}, {1, 2}}, {{1, 2}, {3, 4}, {1, 2}}},
      {{{1, 2}, {1, 2}, {1, 2}, {5, 6}, {5, 6}}, {{1, 2}, {5, 6}}},
  };
  for (const auto& c : cases) {
    // c.points is copied into the leg, so the table stays intact for the comparison that follows.
    const Itinerary it = assemble_one(plan_of({leg(0, 0, 0, c.points)}));
    EXPECT_EQ(it.segments.at(0).geometry, c.want);
  }
  // A NaN ordinate equals nothing, not even itself: its repeats stay.
  const Itinerary it = assemble_one(plan_of({leg(0, 0, 0, {{1, 2}, {1, 2}, {kNaN, 3}, {kNaN, 3}})}));
  const auto& g = it.segments.at(0).geometry;
  // Of the four points only the second (1,2) goes, which leaves three. The size must hold before
  // g[2] is read, hence ASSERT.
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0], (Point{1, 2}));
  // Comparing these points with == would fail even when they are right, so the ordinates are
  // tested with isnan.
  EXPECT_TRUE(std::isnan(g[1].x) && std::isnan(g[2].x));
}

// The fields are set on one leg and read back from the segment at the same position, which checks
// both the move and the order.
TEST(AssembleSegments, FaresDistancesAndMovedFields) {
  ItineraryPlan p = plan_of({leg(60, 0, 100), leg(120, 30, 2000), leg(30, 0, 7)}, 28800, 240);
  // The values are running totals: the second leg adds nothing to the 150 cents of the first, and
  // the third brings them to 300, reported as 1.5, 1.5 and 3.0.
  p.cumulative_fares_cents = std::vector<int32_t>{150, 150, 300};
  p.total_fare_cents = 300;
  p.legs[1].mode = "BUS";
  p.legs[1].route = "r1";
  p.legs[1].board_stop_id = "s1";
  p.legs[1].alight_stop_id = "s2";
  p.legs[0].osm_id_list = {-5, 7};
  p.legs[0].edge_id_list = {EdgeIdx(4), EdgeIdx(5)};
  const Itinerary it = assemble_one(std::move(p));
  EXPECT_EQ(it.total_fare, 3.0);
  ASSERT_EQ(it.segments.size(), 3u);
  EXPECT_EQ(it.segments[0].cumulative_fare, 1.5);
  EXPECT_EQ(it.segments[1].cumulative_fare, 1.5);
  EXPECT_EQ(it.segments[2].cumulative_fare, 3.0);
  // 100 + 2000 + 7 metres.
  EXPECT_EQ(it.total_distance, 2107);
  EXPECT_EQ(it.segments[1].mode, "BUS");
  EXPECT_EQ(it.segments[1].route, "r1");
  EXPECT_EQ(it.segments[1].board_stop_id, "s1");
  EXPECT_EQ(it.segments[1].alight_stop_id, "s2");
  EXPECT_EQ(it.segments[1].distance, 2000);
  EXPECT_EQ(it.segments[0].osm_id_list, (std::vector<int64_t>{-5, 7}));
  EXPECT_EQ(it.segments[0].edge_id_list, (std::vector<EdgeIdx>{EdgeIdx(4), EdgeIdx(5)}));

  // Without cumulative fares every fare is absent, whatever the total says.
  ItineraryPlan q = plan_of({leg(60), leg(60)});
  q.total_fare_cents = 500;
  const Itinerary free = assemble_one(std::move(q));
  EXPECT_FALSE(free.total_fare.has_value());
  for (const Segment& s : free.segments) EXPECT_FALSE(s.cumulative_fare.has_value());

  // The total distance wraps like the 32-bit sums of the builders.
  EXPECT_EQ(assemble_one(plan_of({leg(0, 0, 2147483647), leg(0, 0, 1)})).total_distance, -2147483647 - 1);
}

// A plan without legs still yields an itinerary: its distance is 0, but its duration comes from
// the plan, 90 s or 1.5 minutes.
TEST(AssembleSegments, PlansWithoutLegsAndOptionOrder) {
  const Itinerary empty = assemble_one(plan_of({}, 3600, 90));
  EXPECT_TRUE(empty.segments.empty());
  EXPECT_EQ(empty.total_distance, 0);
  EXPECT_EQ(empty.total_duration, 1.5);
  EXPECT_EQ(empty.option, 1u);

  std::vector<ItineraryPlan> plans;
  // d is both the leg's duration and the departure, so the departure identifies the plan in the
  // result.
  for (int32_t d : {300, 100, 200}) plans.push_back(plan_of({leg(d)}, d));
  const auto its = assemble_segments(std::move(plans));
  ASSERT_EQ(its.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(its[i].option, i + 1);
  EXPECT_EQ(its[0].departure, 300);  // never reordered
  EXPECT_EQ(its[1].departure, 100);
  EXPECT_TRUE(assemble_segments({}).empty());
}

// Two legs with one fare must stop the assembly. internal_error is expected to surface as a
// std::logic_error.
TEST(AssembleSegments, FewerCumulativeFaresThanLegsIsAFault) {
  ItineraryPlan p = plan_of({leg(60), leg(60)});
  p.cumulative_fares_cents = std::vector<int32_t>{100};
  std::vector<ItineraryPlan> plans;
  plans.push_back(std::move(p));
  EXPECT_THROW(assemble_segments(std::move(plans)), std::logic_error);
}

// make builds equal but separate itineraries, and each copy then differs from a in one place, so
// an inequality can be traced to that field.
TEST(ItineraryEquality, EveryFieldNumerically) {
  auto make = [] {
    ItineraryPlan p = plan_of({leg(60, 61, 10, {{1, 2}, {3, 4}}), leg(30)}, 600, 151);
    p.cumulative_fares_cents = std::vector<int32_t>{0, 250};
    p.total_fare_cents = 250;
    return assemble_one(std::move(p));
  };
  const Itinerary a = make();
  EXPECT_EQ(a, make());

  // 61 s and 62 s are both 1.0 minute, yet the itineraries differ.
  Itinerary b = make();
  // Both round down to ten tenths: floor(10.17 + 0.5) = 10 and floor(10.33 + 0.5) = 10. Only the
  // whole seconds tell the two itineraries apart.
  b.segments[0].wait_seconds = 62;
  EXPECT_EQ(b.segments[0].wait, a.segments[0].wait);
  EXPECT_NE(a, b);

  Itinerary c = make();
  // An empty optional differs from one that holds a value, here 2.5.
  c.total_fare.reset();
  EXPECT_NE(a, c);
  Itinerary d = make();
  // The next double above 4, so equality has no tolerance.
  d.segments[0].geometry[1].y = 4.000000000000001;
  EXPECT_NE(a, d);
  Itinerary e = make();
  e.segments.pop_back();
  EXPECT_NE(a, e);

  // A NaN makes an itinerary unequal even to itself.
  Itinerary f = make();
  // The NaN sits inside a point of a segment, so the inequality has to pass up through the nested
  // comparisons.
  f.segments[1].geometry = {{kNaN, 1}};
  EXPECT_FALSE(f == f);
  Itinerary g = make();
  g.total_duration = kNaN;
  EXPECT_FALSE(g == g);
}

}  // namespace
}  // namespace velkora
