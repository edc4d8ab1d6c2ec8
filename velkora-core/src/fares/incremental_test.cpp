#include "fares/incremental.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "fare_fixture.hpp"
#include "fares/rules.hpp"

namespace velkora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using testing::built_calculator;
using testing::fare_layer;
using testing::fare_route;
using testing::fare_row;

// Types A (route fares, no same-route transfers), B (1.50, same-route
// transfers allowed), C (no pattern) and D (no pair). Patterns: 0 on r1 (A,
// 2.00), 1 on r2 (A, 3.00), 2 on r3 (B), 3 on r1 (A), 4 on r4 (D, 1.00).
// Pairs: (A, A) 4.00, (A, B) 2.00, (B, A) 5.50 are counted; (B, C) and
// (C, C) are present but not counted.
FareStructure abcd() {
  FareStructure s = default_fare_structure();
  s.fares_per_type = {{"A", false, false, true, 9},
                      {"B", false, true, false, 1.5},
                      {"C", false, false, false, 1},
                      {"D", false, false, false, 1}};
  s.fares_per_transfer = {{"A", "A", 4}, {"A", "B", 2}, {"B", "A", 5.5}, {"B", "C", 1}, {"C", "C", 1}};
  s.fares_per_route = {fare_row("ag", "r1", "A", 2), fare_row("ag", "r2", "A", 3), fare_row("ag", "r3", "B"),
                       fare_row("ag", "r4", "D")};
  return s;
}
const TransitLayer kLayer =
    fare_layer({fare_route("r1"), fare_route("r2"), fare_route("r3"), fare_route("r4")}, {0, 1, 2, 0, 3});

// min/max per type: A 200/300, B 150/150, D 100/100.
// largest_discount: (A, A) 300 + 300 - 400 = 200, (A, B) 300 + 150 - 200 =
// 250, (B, A) 150 + 300 - 550 < 0: 250. largest_surcharge: (A, A) 0, (A, B)
// -150, (B, A) 550 - 150 - 200 = 200: 200. smallest_increment: (A, A) 100,
// (A, B) 200 - 300 = -100, (B, A) 400: -100. d(A) = 250, d(B) = 0.
// surcharge_bounds[A]: m(A) = 0, m(B) = -150: {0, max(250, -150), max(250,
// 100)}; [B]: m(A) = 200: {200, 450, 450}; C and D none.
TEST(BuildIncrementalFares, BoundsByHand) {
  const FareCalculator c = built_calculator(abcd(), kLayer);
  const IncrementalFares inc = build_incremental_fares(c);
  EXPECT_EQ(inc.calculator, &c);
  EXPECT_EQ(inc.largest_discount, 250);
  EXPECT_EQ(inc.largest_surcharge, 200);
  EXPECT_EQ(inc.smallest_increment, -100);
  EXPECT_FALSE(inc.no_discounts);
  EXPECT_EQ(inc.type_has_transfers, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(inc.type_needs_distinct_routes, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(std::vector<int32_t>(inc.route_numbers.begin(), inc.route_numbers.end()),
            (std::vector<int32_t>{0, 1, 2, 0, 3}));
  using B = std::array<int64_t, 3>;
  EXPECT_EQ(inc.surcharge_bounds, (std::vector<B>{{0, 250, 250}, {200, 450, 450}, {0, 0, 0}, {0, 0, 0}}));

  // An absent route_id is one more text, numbered at its first pattern.
  FareCalculator missing = c;
  missing.row_route_ids[1].reset();
  missing.row_route_ids[2].reset();
  const IncrementalFares m = build_incremental_fares(missing);
  EXPECT_EQ(std::vector<int32_t>(m.route_numbers.begin(), m.route_numbers.end()),
            (std::vector<int32_t>{0, 1, 1, 0, 2}));
}

TEST(BuildIncrementalFares, NoDiscounts) {
  FareStructure s = abcd();
  s.fares_per_transfer.clear();
  IncrementalFares inc = build_incremental_fares(built_calculator(s, kLayer));
  EXPECT_TRUE(inc.no_discounts);
  EXPECT_EQ(inc.largest_discount, 0);
  EXPECT_EQ(inc.largest_surcharge, 0);
  EXPECT_EQ(inc.smallest_increment, 0);
  for (const auto& b : inc.surcharge_bounds) EXPECT_EQ(b, (std::array<int64_t, 3>{0, 0, 0}));
  EXPECT_EQ(inc.type_has_transfers, std::vector<bool>(4, false));
  for (auto change : {+[](FareStructure& x) { x.max_discounted_transfers = 0; },
                      +[](FareStructure& x) { x.max_discounted_transfers = kInf; },
                      +[](FareStructure& x) { x.transfer_time_allowance = kInf; }}) {
    s = abcd();
    change(s);
    const FareCalculator c = built_calculator(s, kLayer);
    EXPECT_TRUE(build_incremental_fares(c).no_discounts);
  }
}

// The four fields follow fare_after_boarding on random ride lists.
TEST(IncrementalBoard, FollowsFareAfterBoarding) {
  std::mt19937_64 rng(77);
  size_t lists = 0;
  for (int structure = 0; structure < 500; ++structure) {
    const testing::RandomFareCase k = testing::random_fare_case(rng);
    const FareCalculator c = built_calculator(k.structure, k.layer);
    const IncrementalFares inc = build_incremental_fares(c);
    for (int list = 0; list < 20; ++list, ++lists) {
      FareState full;
      OptionFareState four;
      for (const FareRide& r : testing::random_rides(rng, k.layer)) {
        full = fare_after_boarding(c, full, r.pattern, r.boarding_time);
        four = incremental_board(inc, four, r.pattern, r.boarding_time);
        ASSERT_EQ(four, (OptionFareState{full.fare, full.last_pattern, full.window_start, full.discounts_used}))
            << structure << " " << list;
      }
    }
  }
  EXPECT_EQ(lists, 10000u);
}

struct DominanceCase {
  const char* what;
  OptionFareState s1, s2;
  bool same_time;
  int32_t time;
  int64_t r1, r2;
  bool want;
};

void check(const IncrementalFares& inc, const DominanceCase& k) {
  EXPECT_EQ(fare_state_dominates(inc, k.s1, k.s2, k.same_time, k.time, 5000, k.r1, k.r2), k.want) << k.what;
}

// {fare, last_pattern, window_start, discounts_used}; the allowance is 0, so
// window_start is when the window closes; limit 5000.
TEST(FareStateDominates, StepByStep) {
  FareStructure s = abcd();
  s.max_discounted_transfers = 2;
  s.transfer_time_allowance = 0;
  const FareCalculator c = built_calculator(s, kLayer);
  const IncrementalFares inc = build_incremental_fares(c);
  const DominanceCase cases[] = {
      // 1. Different fare types never dominate.
      {"types differ", {0, 0, 0, 0}, {900, 2, 0, 0}, true, 0, 0, 0, false},
      {"ride against none", {0, -1, 0, 0}, {900, 0, 0, 0}, true, 0, 0, 0, false},
      // 2.1 Before any ride: the lower or equal fare.
      {"no rides, equal", {0, -1, 0, 0}, {0, -1, 0, 0}, false, 0, 3, 3, true},
      // 3. ... and not the higher.
      {"no rides, dearer", {10, -1, 0, 0}, {0, -1, 0, 0}, true, 0, 0, 0, false},
      // 2.2 Both exhausted.
      {"both exhausted", {300, 0, 0, 2}, {300, 1, 0, 2}, false, 0, 3, 3, true},
      {"exhausted but dearer", {301, 0, 0, 2}, {300, 1, 0, 2}, false, 0, 3, 3, false},
      // 2.3 Same time and discounts: a type without pairs, or alike with the
      // same window class.
      {"type without pairs", {100, 4, 1000, 0}, {100, 4, 4000, 0}, true, 900, 3, 3, true},
      {"alike, both open", {200, 0, 6000, 1}, {250, 3, 7000, 1}, true, 900, 3, 3, true},
      {"alike, same closing", {200, 0, 3000, 1}, {250, 3, 3000, 1}, true, 900, 3, 3, true},
      // Not alike: another pattern fare, or another route of A (which needs
      // distinct routes); step 5 then decides (discount 250 per ride of s2).
      {"another pattern fare", {200, 0, 3000, 1}, {250, 1, 3000, 1}, true, 900, 0, 1, false},
      {"another pattern fare, far dearer", {200, 0, 3000, 1}, {450, 1, 3000, 1}, true, 900, 0, 1, true},
      {"another route, no rides left", {200, 0, 3000, 1}, {200, 1, 3000, 1}, true, 900, 0, 0, true},
      // 4.2 s1's window closes later: its surcharge bound by s2's rides left.
      {"later window, one ride left", {300, 0, 2000, 0}, {300, 3, 1500, 0}, true, 900, 3, 1, true},
      {"later window, two rides left", {300, 0, 2000, 0}, {300, 3, 1500, 0}, true, 900, 3, 2, false},
      {"later window, bound covered", {300, 0, 2000, 0}, {550, 3, 1500, 0}, true, 900, 0, 2, true},
      {"s1's window closed, s2's open", {300, 0, 950, 0}, {300, 3, 3000, 0}, true, 900, 0, 1, false},
      {"both closed: alike", {300, 0, 950, 0}, {300, 3, 900, 0}, true, 900, 0, 1, true},
      // 5. Final test: a rides of discount for s2, b rides of surcharge for s1.
      {"s2 may gain a discount", {100, 0, 0, 1}, {350, 0, 0, 1}, false, 900, 0, 1, true},
      {"s2 may gain more", {100, 0, 0, 1}, {349, 0, 0, 1}, false, 900, 0, 1, false},
      {"s2's rides capped by its discounts", {100, 0, 0, 1}, {350, 0, 0, 1}, false, 900, 0, 9, true},
      {"s1 may pay a surcharge", {100, 0, 0, 0}, {500, 0, 0, 2}, false, 900, 2, 9, true},
      {"s1 may pay more", {100, 0, 0, 0}, {499, 0, 0, 2}, false, 900, 2, 9, false},
      {"negative rides count as none", {100, 0, 0, 0}, {100, 0, 0, 0}, false, 900, -3, -3, true},
  };
  for (const DominanceCase& k : cases) check(inc, k);

  // The two windows of 1000 and 1100 (equal fares, type A, the same route,
  // one discount used of two): at 1050 both have closed before 1110, so they
  // are alike; at 900 they close at 1000 and 1100, and the bounds decide.
  const OptionFareState w1{300, 0, 1000, 1}, w2{300, 3, 1100, 1};
  check(inc, {"both expired", w1, w2, true, 1050, 3, 3, true});
  check(inc, {"open windows, bounds with rides left", w1, w2, true, 900, 1, 1, false});
  check(inc, {"open windows, no rides left", w1, w2, true, 900, 0, 0, true});
  check(inc, {"the later window, surcharge bound 0", w2, w1, true, 900, 0, 1, true});

  // With no discounts the fares of states of one type decide alone.
  s.max_discounted_transfers = 0;
  const FareCalculator c0 = built_calculator(s, kLayer);
  const IncrementalFares none = build_incremental_fares(c0);
  ASSERT_TRUE(none.no_discounts);
  check(none, {"no discounts, cheaper", {100, 0, 0, 0}, {101, 1, 4000, 0}, false, 0, 3, 3, true});
  check(none, {"no discounts, equal", {101, 0, 9000, 0}, {101, 3, 0, 0}, true, 0, 3, 3, true});
  check(none, {"no discounts, dearer", {102, 0, 0, 0}, {101, 1, 0, 0}, true, 0, 3, 3, false});
}

}  // namespace
}  // namespace velkora
