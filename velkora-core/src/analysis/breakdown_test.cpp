// Trip breakdowns: the minutes and their rounding, the trip order (with
// Java's String.compareTo replayed by openjdk-17), and the summaries of one
// departure minute made from crafted paths.
#include "analysis/breakdown.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "numerics/jcompat.hpp"
#include "crafted_paths.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

PathSummary parts(int32_t access, int32_t wait, int32_t ride, int32_t transfer, int32_t egress,
                  int32_t total, std::string_view routes = "1", int32_t rides = 1) {
  PathSummary s;
  s.routes = routes;
  s.access_time = seconds_to_minutes(access);
  s.wait_time = seconds_to_minutes(wait);
  s.ride_time = seconds_to_minutes(ride);
  s.transfer_time = seconds_to_minutes(transfer);
  s.egress_time = seconds_to_minutes(egress);
  s.total_time = seconds_to_minutes(total);
  s.n_rides = rides;
  return s;
}

TEST(Breakdown, MinutesRoundFromSinglePrecisionHalfUp) {
  struct Case {
    int32_t seconds;
    double shown;        // the rounded minutes
    double from_double;  // what a double-precision quotient would show
  };
  const Case cases[] = {
      {21, 0.3, 0.4}, {27, 0.4, 0.5}, {39, 0.6, 0.7}, {57, 0.9, 1.0},
      {63, 1.0, 1.1}, {3, 0.1, 0.1},  {30, 0.5, 0.5}, {0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(round_tenth(seconds_to_minutes(c.seconds)), c.shown);
    EXPECT_EQ(round_tenth(c.seconds / 60.0), c.from_double);
  }
  EXPECT_EQ(seconds_to_minutes(21), 0.3499999940395355);
  EXPECT_TRUE(std::isnan(round_tenth(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(round_tenth(-0.05), -0.0);  // half up, toward +infinity
  EXPECT_EQ(round_tenth(-0.06), -0.1);
}

TEST(Breakdown, RowsRoundPartsAndTotalUnderTheLimit) {
  struct Case {
    const char* name;
    PathSummary summary;
    int32_t limit;
    bool has_row;
    double access, wait, ride, transfer, egress, total;
  };
  const Case cases[] = {
      // The parts add up to 14.0 shown minutes, not to the 13.9 of 834 s.
      {"parts", parts(90, 100, 599, 0, 45, 834), 120, true, 1.5, 1.7, 10.0, 0.0, 0.8, 14.0},
      // A direct trip: all parts 0, its own total rounded.
      {"direct", direct_trip_summary("[WALK]", seconds_to_minutes(1234)), 120, true, 0, 0, 0, 0, 0,
       20.6},
      {"at the limit", parts(0, 0, 7200, 0, 0, 7200), 120, true, 0, 0, 120.0, 0, 0, 120.0},
      {"over the limit", parts(0, 0, 7206, 0, 0, 7206), 120, false, 0, 0, 0, 0, 0, 0},
      // 7203 s show as 120.1 min (7203 / 60 in float rounds up its tenth).
      {"a tenth over", parts(0, 0, 7203, 0, 0, 7203), 120, false, 0, 0, 0, 0, 0, 0},
      // The total is the rounded sum of the shown parts (0.3 + 0.3), not 42 s = 0.7.
      {"sum of parts", parts(21, 21, 0, 0, 0, 42), 120, true, 0.3, 0.3, 0, 0, 0, 0.6},
      {"zero trip", direct_trip_summary("[CAR]", 0.0), 0, true, 0, 0, 0, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = breakdown_row(c.summary, c.limit);
    ASSERT_EQ(row.has_value(), c.has_row);
    if (!row) continue;
    EXPECT_EQ(row->routes, c.summary.routes);
    EXPECT_EQ(row->access_time, c.access);
    EXPECT_EQ(row->wait_time, c.wait);
    EXPECT_EQ(row->ride_time, c.ride);
    EXPECT_EQ(row->transfer_time, c.transfer);
    EXPECT_EQ(row->egress_time, c.egress);
    EXPECT_EQ(row->total_time, c.total);
    EXPECT_EQ(row->n_rides, c.summary.n_rides);
  }
  const auto walk = breakdown_row(direct_trip_summary("[WALK]", seconds_to_minutes(1234)), 120);
  EXPECT_EQ(walk->routes, "[WALK]");
  EXPECT_EQ(walk->n_rides, 0);
}

TEST(Breakdown, TripOrder) {
  // Equal totals rank by routes in UTF-16 order: "10" before "9", "Z" before "a".
  std::vector<PathSummary> trips = {parts(0, 0, 60, 0, 0, 600, "9"), parts(0, 0, 60, 0, 0, 600, "a"),
                                    parts(0, 0, 60, 0, 0, 600, "10"),
                                    parts(0, 0, 60, 0, 0, 600, "Z"),
                                    parts(0, 0, 60, 0, 0, 540, "zz")};
  sort_trips(trips);
  std::vector<std::string_view> routes;
  for (const auto& t : trips) routes.push_back(t.routes);
  EXPECT_EQ(routes, (std::vector<std::string_view>{"zz", "10", "9", "Z", "a"}));

  // Then access, wait, ride, transfer and egress in turn; n_rides is no key.
  const PathSummary base = parts(60, 60, 60, 60, 60, 300);
  const std::vector<PathSummary> later = {parts(61, 60, 60, 60, 60, 300), parts(60, 61, 60, 60, 60, 300),
                                          parts(60, 60, 61, 60, 60, 300), parts(60, 60, 60, 61, 60, 300),
                                          parts(60, 60, 60, 60, 61, 300)};
  for (size_t i = 0; i < later.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(trip_before(base, later[i]));
    EXPECT_FALSE(trip_before(later[i], base));
  }
  PathSummary more_rides = base;
  more_rides.n_rides = 7;
  EXPECT_FALSE(trip_before(base, more_rides));
  EXPECT_FALSE(trip_before(more_rides, base));

  // IEEE total order: -0.0 before 0.0; NaN after every number.
  PathSummary neg = base, pos = base, nan = base;
  neg.total_time = -0.0;
  pos.total_time = 0.0;
  nan.total_time = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(trip_before(neg, pos));
  EXPECT_FALSE(trip_before(pos, neg));
  EXPECT_TRUE(trip_before(base, nan));
  EXPECT_FALSE(trip_before(nan, base));

  // Stable: trips equal in every key keep their order.
  std::vector<PathSummary> equal(5, base);
  for (int32_t i = 0; i < 5; ++i) equal[i].n_rides = i;
  equal.insert(equal.begin() + 2, parts(0, 0, 0, 0, 0, 60));
  sort_trips(equal);
  EXPECT_EQ(equal[0].total_time, seconds_to_minutes(60));
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(equal[i + 1].n_rides, i);
}

// route-compare.txt: "a<TAB>b<TAB>sign" from openjdk-17's String.compareTo
// (tests/reference/expanded/make_reference.sh).
TEST(Breakdown, RoutesCompareAsJavaStrings) {
  std::ifstream in(testing::reference_file("expanded/route-compare.txt"));
  ASSERT_TRUE(in) << "missing reference file";
  std::string line;
  size_t n = 0, surrogate_cases = 0;
  while (std::getline(in, line)) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos) << line;
    const std::string a = line.substr(0, t1), b = line.substr(t1 + 1, t2 - t1 - 1);
    const int sign = std::stoi(line.substr(t2 + 1));
    const int got = java_string_compare(a, b);
    EXPECT_EQ((got > 0) - (got < 0), sign) << n << ": " << a << " | " << b;
    EXPECT_EQ(-java_string_compare(b, a) < 0, sign < 0);
    surrogate_cases += (a.compare(b) > 0) - (a.compare(b) < 0) != sign;
    PathSummary sa = parts(0, 0, 0, 0, 0, 60, a), sb = parts(0, 0, 0, 0, 0, 60, b);
    EXPECT_EQ(trip_before(sa, sb), sign < 0);
    ++n;
  }
  EXPECT_EQ(n, 3000u);
  EXPECT_GT(surrogate_cases, 50u);  // byte order would fail these
  // U+FF21 (one unit, FF21) after U+1F600 (D83D DE00); byte order says the reverse.
  EXPECT_GT(java_string_compare("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"), 0);
  // Invalid UTF-8 compares as U+FFFD, which is after every surrogate pair.
  EXPECT_EQ(java_string_compare("a\xFF", "a\xEF\xBF\xBD"), 0);
  EXPECT_GT(java_string_compare("\xC3", "\xF0\x9F\x98\x80"), 0);
}

// ---- summaries of a minute from crafted paths --------------------------------

TEST(Breakdown, SummariesOfAMinute) {
  // Two minutes of two draws: iterations 0 and 1 belong to minute index 1
  // (36060), iterations 2 and 3 to minute index 0 (36000).
  testing::CraftedOrigin c(4, {"12", "7A", "5"}, 2, 2);
  c.access[0] = 90;
  c.access[1] = 30;
  // Stop 0 at 36090 (from 36000) waits to 36190, rides to stop 2 (599 s),
  // walks 120 s to stop 3 and waits 11 s for route 7A (300 s) to stop 1.
  const int32_t two_rides = c.add_path({{0, 0, 2, 36190, 599, 0}, {1, 3, 1, 36920, 300, 120}});
  const int32_t one_ride = c.add_path({{2, 1, 2, 36100, 500, 0}});
  c.choose(2, two_rides, 1265, 45);
  c.choose(3, one_ride, 620, 20);
  c.choose(1, one_ride, 560, 20);  // minute 36060: boards at 36100 after 10 s of waiting

  auto m0 = c.minute(0);
  ASSERT_TRUE(m0.ok()) << m0.error();
  ASSERT_EQ(m0.value().size(), 2u);
  const PathSummary& fast = m0.value()[0];
  EXPECT_EQ(fast.routes, "5");
  EXPECT_EQ(fast.access_time, seconds_to_minutes(30));
  EXPECT_EQ(fast.wait_time, seconds_to_minutes(70));
  EXPECT_EQ(fast.total_time, seconds_to_minutes(620));
  const PathSummary& slow = m0.value()[1];
  EXPECT_EQ(slow.routes, "12|7A");
  EXPECT_EQ(slow.access_time, seconds_to_minutes(90));
  EXPECT_EQ(slow.wait_time, seconds_to_minutes(100 + 11));
  EXPECT_EQ(slow.ride_time, seconds_to_minutes(899));
  EXPECT_EQ(slow.transfer_time, seconds_to_minutes(120));
  EXPECT_EQ(slow.egress_time, seconds_to_minutes(45));
  EXPECT_EQ(slow.total_time, seconds_to_minutes(1265));
  EXPECT_EQ(slow.n_rides, 2);
  // A second call gives the made list.
  auto again = describe_path(c.origin, c.routes, c.trips, 0);
  EXPECT_EQ(again.value().data(), m0.value().data());

  auto m1 = describe_path(c.origin, c.routes, c.trips, 1);
  ASSERT_TRUE(m1.ok());
  ASSERT_EQ(m1.value().size(), 1u);  // iteration 0 has no path
  EXPECT_EQ(m1.value()[0].wait_time, seconds_to_minutes(10));

  // The next destination starts afresh.
  c.trips.clear_minutes(2);
  c.trips.path.assign(4, -1);
  auto none = describe_path(c.origin, c.routes, c.trips, 0);
  EXPECT_TRUE(none.value().empty());
}

TEST(Breakdown, PathChecks) {
  struct Case {
    const char* name;
    std::vector<RaptorPathLeg> legs;
    int32_t access_at_board;
    const char* error;
  };
  const Case cases[] = {
      {"no legs", {}, 60, "path without access to its first boarding stop"},
      {"no access", {{0, 0, 1, 36500, 60, 0}}, -1, "path without access to its first boarding stop"},
      {"boards before arriving", {{0, 0, 1, 36059, 60, 0}}, 60, "path with a negative wait"},
      {"walk makes it late", {{0, 0, 1, 36100, 60, 0}, {0, 1, 0, 36200, 60, 41}}, 60,
       "path with a negative wait"},
      {"no wait at all", {{0, 0, 1, 36060, 60, 0}, {0, 1, 0, 36160, 60, 40}}, 60, nullptr},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    testing::CraftedOrigin c(2, {"r"}, 1, 1);
    c.access[0] = t.access_at_board;
    c.choose(0, c.add_path(t.legs), 500, 0);
    auto m = c.minute(0);
    if (t.error) {
      ASSERT_FALSE(m.ok());
      EXPECT_EQ(m.error(), t.error);
    } else {
      ASSERT_TRUE(m.ok()) << m.error();
      EXPECT_EQ(m.value()[0].wait_time, 0.0);
    }
  }
}

}  // namespace
}  // namespace velkora
