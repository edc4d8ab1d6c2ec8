// The pieces of the expanded search that work on one destination: its egress
// list in hash-set order (replayed with trove4j), the best time per
// iteration with its ties, and the two row rules.
#include "analysis/expanded_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crafted_paths.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

constexpr int32_t kNone = 2147483647;

// egress-order.txt: per line a destination's egress stops (ascending), ";",
// and the iteration order of a trove4j TIntHashSet made with its default
// capacity that received them in that order
// (tests/reference/expanded/make_reference.sh).
TEST(ExpandedEgress, ListFollowsTroveOrder) {
  std::ifstream in(testing::reference_file("expanded/egress-order.txt"));
  ASSERT_TRUE(in) << "missing reference file";
  std::string line;
  size_t n = 0, grown = 0;
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    ASSERT_NE(semi, std::string::npos);
    std::istringstream a(line.substr(0, semi)), b(line.substr(semi + 1));
    std::vector<std::pair<StopIdx, int32_t>> amounts;
    for (uint32_t s; a >> s;) amounts.emplace_back(StopIdx(s), static_cast<int32_t>(s * 7919 % 9000));
    std::vector<uint32_t> java;
    for (uint32_t s; b >> s;) java.push_back(s);
    ASSERT_EQ(java.size(), amounts.size());
    grown += amounts.size() > 11;

    // Walking at 1,300 mm/s below 5 s keeps amounts up to 6,499 mm.
    std::vector<uint8_t> targets(100000, 0);
    const ExpandedEgress list = egress_list_in_hash_order(amounts, 1300, 5, targets);
    std::vector<std::pair<StopIdx, int32_t>> expected;
    for (uint32_t s : java) {
      const int32_t seconds = static_cast<int32_t>(s * 7919 % 9000) / 1300;
      if (seconds < 5) expected.emplace_back(StopIdx(s), seconds);
    }
    EXPECT_EQ(list, expected) << line;
    for (const auto& [s, amount] : amounts) EXPECT_EQ(targets[s.value()], 1);
    EXPECT_EQ(static_cast<size_t>(std::count(targets.begin(), targets.end(), 1)), amounts.size());
    ++n;
  }
  EXPECT_EQ(n, 600u);
  EXPECT_GT(grown, 200u);
}

// A search of `iterations` iterations over `stops` stops whose targets are
// every stop, each (iteration, stop) reached by ride at rows[..] holding its
// own path.
struct Search {
  size_t stops;
  uint64_t iterations;
  std::vector<int32_t> rows;
  std::vector<int32_t> minimum;
  PathPool pool;

  Search(size_t s, uint64_t n) : stops(s), iterations(n), rows(s * n, kNone) {}
  void reach(uint64_t i, size_t s, int32_t t) { rows[i * stops + s] = t; }
  // Paths for every reached (iteration, stop): path number i x stops + s.
  void finish() {
    std::vector<uint8_t> targets(stops, 1);
    reset_path_pool(pool, targets);
    pool.path_index.assign(iterations * stops, -1);
    for (uint64_t i = 0; i < iterations; ++i)
      for (size_t s = 0; s < stops; ++s)
        if (rows[i * stops + s] != kNone) pool.path_index[i * stops + s] = static_cast<int32_t>(i * stops + s);
    pool.iterations = iterations;
    minimum.assign(stops, kNone);
    for (uint64_t i = 0; i < iterations; ++i)
      for (size_t s = 0; s < stops; ++s) minimum[s] = std::min(minimum[s], rows[i * stops + s]);
  }
  DestinationTrips trips(int32_t direct) const {
    DestinationTrips t;
    t.time.assign(iterations, direct);
    t.path.assign(iterations, -1);
    t.egress.assign(iterations, 0);
    return t;
  }
};

TEST(ExpandedBestTime, TiesAndLimit) {
  Search s(3, 4);
  // Iteration 0: stops 1 (100 + 50) and 2 (120 + 30) both give 150.
  s.reach(0, 1, 100);
  s.reach(0, 2, 120);
  // Iteration 1: 150 by stop 2, level with the direct time.
  s.reach(1, 2, 120);
  // Iteration 2: stop 0 arrives at 560, 40 s of egress meet the limit of
  // 600 exactly; stop 1 gives 599.
  s.reach(2, 0, 560);
  s.reach(2, 1, 549);
  // Iteration 3: a ride arrival already at the limit is no trip.
  s.reach(3, 2, 600);
  s.finish();
  const ExpandedEgress egress = {{StopIdx(2), 30}, {StopIdx(0), 40}, {StopIdx(1), 50}};
  DestinationTrips t = s.trips(kNone);
  t.time[1] = 150;  // the direct time of iteration 1 (all iterations share it in a search)
  best_destination_time(s.rows, s.stops, s.minimum, s.pool, egress, 600, t);
  EXPECT_EQ(t.time, (std::vector<int32_t>{150, 150, 599, kNone}));
  EXPECT_EQ(t.path, (std::vector<int32_t>{0 * 3 + 2, -1, 2 * 3 + 1, -1}));
  EXPECT_EQ(t.egress, (std::vector<int32_t>{30, 0, 50, 0}));
}

TEST(ExpandedBestTime, SkippingStopsChangesNothing) {
  std::mt19937 rng(34);
  for (int round = 0; round < 200; ++round) {
    const size_t stops = 1 + rng() % 12;
    const uint64_t n = 1 + rng() % 30;
    Search s(stops, n);
    for (uint64_t i = 0; i < n; ++i)
      for (size_t st = 0; st < stops; ++st)
        if (rng() % 3) s.reach(i, st, static_cast<int32_t>(rng() % 4000));
    s.finish();
    ExpandedEgress egress;
    for (size_t st = 0; st < stops; ++st)
      if (rng() % 2) egress.emplace_back(StopIdx::at(st), static_cast<int32_t>(rng() % 900));
    std::shuffle(egress.begin(), egress.end(), rng);
    const int32_t direct = rng() % 4 ? static_cast<int32_t>(rng() % 5000) : kNone;
    const int32_t limit = 1000 + static_cast<int32_t>(rng() % 3000);

    DestinationTrips got = s.trips(direct);
    best_destination_time(s.rows, s.stops, s.minimum, s.pool, egress, limit, got);
    // Every stop tried in every iteration, strict improvements only.
    DestinationTrips want = s.trips(direct);
    for (const auto& [stop, e] : egress)
      for (uint64_t i = 0; i < n; ++i) {
        const int32_t v = s.rows[i * stops + stop.value()];
        if (v == kNone) continue;
        const int32_t t = v + e;
        if (t < limit && t < want.time[i]) {
          want.time[i] = t;
          want.path[i] = static_cast<int32_t>(i * stops + stop.value());
          want.egress[i] = e;
        }
      }
    ASSERT_EQ(got.time, want.time) << round;
    ASSERT_EQ(got.path, want.path) << round;
    ASSERT_EQ(got.egress, want.egress) << round;
  }
}

// ---- row rules ---------------------------------------------------------------

std::string describe(const ExpandedRow& r) {
  std::ostringstream o;
  o << r.destination << " " << r.departure << " " << r.draw;
  if (r.breakdown) o << " " << r.breakdown->routes << " " << r.breakdown->total_time;
  return o.str();
}
std::vector<std::string> describe(const std::vector<ExpandedRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(describe(r));
  return out;
}

RowRule rule_of(const testing::CraftedOrigin& c, int32_t limit) {
  RowRule r;
  r.departure_time = 36000;
  r.time_window = c.origin.time_window;
  r.draws_per_minute = c.origin.draws_per_minute;
  r.limit = limit;
  r.deadline = 36000 + 60 * c.origin.time_window;
  return r;
}

// Two minutes of three draws; in minute index 0 two draws ride (route "b" in
// 10 min, route "a" in 20 min), in minute index 1 one draw rides (30 min,
// over a 25-minute limit).
struct TwoMinutes : testing::CraftedOrigin {
  TwoMinutes() : CraftedOrigin(2, {"a", "b"}, 2, 3) {
    access[0] = 60;
    // Route a: 1 min access, 1 min wait, 16 min ride, 2 min egress.
    const int32_t a = add_path({{0, 0, 1, 36120, 960, 0}});
    // Route b: 1 min access, 0.5 min wait, 7.5 min ride, 1 min egress.
    const int32_t b = add_path({{1, 0, 1, 36090, 450, 0}});
    // From 36060: 1 min access, 1 min wait, 27 min ride, 1 min egress.
    const int32_t late = add_path({{0, 0, 1, 36180, 1620, 0}});
    // Iterations 3 to 5 belong to minute index 0, 0 to 2 to minute index 1.
    choose(3, a, 1200, 120);
    choose(5, b, 600, 60);
    choose(1, late, 1800, 60);
    origin.access = access;
    routes.reset(pool.paths.size());
  }
};

TEST(ExpandedRows, DepartureRowsRankAndPad) {
  TwoMinutes c;
  const RowRule rule = rule_of(c, 25);
  DestinationChoice with_walk{7, direct_trip_summary("[WALK]", seconds_to_minutes(1300)), true};
  std::vector<ExpandedRow> rows;
  ASSERT_TRUE(departure_rows(rule, c.origin, c.routes, c.trips, with_walk, rows).ok());
  EXPECT_EQ(describe(rows), (std::vector<std::string>{
                                "7 36000 1 b 10", "7 36000 2 a 20", "7 36000 3 [WALK] 21.7",
                                "7 36060 1",  // 30 min over the limit: no breakdown
                                "7 36060 2 [WALK] 21.7", "7 36060 3 [WALK] 21.7"}));

  // Without a direct trip the padding draws have no breakdown.
  c.trips.clear_minutes(2);
  rows.clear();
  ASSERT_TRUE(departure_rows(rule, c.origin, c.routes, c.trips, {7, std::nullopt, true}, rows).ok());
  EXPECT_EQ(describe(rows), (std::vector<std::string>{"7 36000 1 b 10", "7 36000 2 a 20", "7 36000 3",
                                                      "7 36060 1", "7 36060 2", "7 36060 3"}));

  // Neither a direct trip nor a chosen path: no rows.
  c.trips.clear_minutes(2);
  rows.clear();
  ASSERT_TRUE(departure_rows(rule, c.origin, c.routes, c.trips, {7, std::nullopt, false}, rows).ok());
  EXPECT_TRUE(rows.empty());
}

TEST(ExpandedRows, ArrivalRowIsTheLatestMinuteInTime) {
  struct Case {
    const char* name;
    int32_t deadline_after;  // s after departure_time
    bool direct;
    const char* row;  // nullptr: none
  };
  const Case cases[] = {
      // Minute index 1's ride ends at 36060 + 1800 s: in time for 2000 s.
      {"late ride in time", 2000, true, "7 36060 1 a 30"},
      // Not in time: minute index 1 falls back on the direct trip (it found
      // fewer than 3 trips) when that is in time, 36060 + 1300 s.
      {"direct in time", 1400, true, "7 36060 1 [WALK] 21.7"},
      {"no direct: an earlier minute", 1400, false, "7 36000 1 b 10"},
      {"direct too late: an earlier minute's ride", 1330, true, "7 36000 1 b 10"},
      {"nothing in time", 500, true, nullptr},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    TwoMinutes c;
    RowRule rule = rule_of(c, 30);
    rule.deadline = 36000 + t.deadline_after;
    DestinationChoice choice{7, std::nullopt, true};
    if (t.direct) choice.direct = direct_trip_summary("[WALK]", seconds_to_minutes(1300));
    std::vector<ExpandedRow> rows;
    ASSERT_TRUE(arrival_row(rule, c.origin, c.routes, c.trips, choice, rows).ok());
    if (!t.row) {
      EXPECT_TRUE(rows.empty());
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(describe(rows[0]), t.row);
    }
  }
}

TEST(ExpandedRows, ArrivalOfAWalkOnly) {
  // An origin that reaches no stop: no iterations, a direct trip of 10 whole
  // minutes; a 60-minute window ending at the deadline.
  testing::CraftedOrigin c(1, {}, 60, 1);
  c.origin.iterations = 0;
  c.origin.access = c.access;
  const RowRule rule = rule_of(c, 60);
  std::vector<ExpandedRow> rows;
  ASSERT_TRUE(
      arrival_row(rule, c.origin, c.routes, c.trips, {3, direct_trip_summary("[WALK]", 10.0), false}, rows)
          .ok());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(describe(rows[0]), "3 39000 1 [WALK] 10");  // minute index 50
  // 61 minutes never arrive in time.
  rows.clear();
  c.trips.clear_minutes(60);
  ASSERT_TRUE(
      arrival_row(rule, c.origin, c.routes, c.trips, {3, direct_trip_summary("[WALK]", 61.0), false}, rows)
          .ok());
  EXPECT_TRUE(rows.empty());
}

TEST(ExpandedRows, PathErrorsEndTheRows) {
  testing::CraftedOrigin c(2, {"r"}, 1, 1);
  c.choose(0, c.add_path({{0, 0, 1, 36500, 60, 0}}), 600, 0);  // stop 0 has no access time
  c.origin.access = c.access;
  c.routes.reset(1);
  const RowRule rule = rule_of(c, 60);
  std::vector<ExpandedRow> rows;
  auto d = departure_rows(rule, c.origin, c.routes, c.trips, {0, std::nullopt, true}, rows);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "path without access to its first boarding stop");
  c.trips.clear_minutes(1);
  auto a = arrival_row(rule, c.origin, c.routes, c.trips, {0, std::nullopt, true}, rows);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "path without access to its first boarding stop");
}

TEST(ExpandedRows, RowCount) {
  ExpandedRows rows(3);
  rows[0].resize(4);
  rows[2].resize(7);
  EXPECT_EQ(expanded_row_count(rows), 11u);
  EXPECT_EQ(expanded_row_count({}), 0u);
}

}  // namespace
}  // namespace velkora
