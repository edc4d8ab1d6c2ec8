/*
 * Tests the fare rules with hand-worked ride lists, with values at the 32-bit limits, and with
 * random cases compared to a separate oracle. The worked and limit tests start from one small
 * structure and one layer, change the structure, build a calculator from it and step the rides
 * from the default state. The random test feeds the same rides to the stepping functions, to the
 * one-pass function and to the oracle, which reads the structure's texts and doubles directly and
 * so does not depend on the calculator's tables.
 */
#include "fares/rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fare_fixture.hpp"
#include "fares/cents.hpp"

namespace velkora {
namespace {

// As fare_cap this means no cap. For the two transfer settings it becomes -1, so an infinite
// setting grants no discount at all; two of the worked cases hold that down.
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::built_calculator;
using testing::fare_layer;
using testing::fare_route;

// route_fare counts only for a type with use_route_fare. Types A and B leave that flag false, so
// the default 0 does not reach a fare in the worked cases.
RouteFareRow row(const std::string& route_id, const std::string& type, double route_fare = 0) {
  return testing::fare_row("ag", route_id, type, route_fare);
}

FareCalculator build(const FareStructure& s, const TransitLayer& layer) { return built_calculator(s, layer); }

// Types A (2.50) and B (3.00), the pair (A, B) at 4.00; patterns 0 and 2 on
// route r1 of type A, 1 on r2 of type B, 3 on r3 of type A.
FareStructure ab_structure() {
  // The defaults supply the settings the worked cases rely on: one discounted transfer, an
  // allowance of 120 minutes (7200 s) and no cap.
  FareStructure s = default_fare_structure();
  s.fares_per_type = {{"A", false, false, false, 2.5}, {"B", false, false, false, 3}};
  // The pair is listed in one direction, so B then A finds no transfer fare unless a case adds the
  // row.
  s.fares_per_transfer = {{"A", "B", 4}};
  s.fares_per_route = {row("r1", "A"), row("r2", "B"), row("r3", "A")};
  return s;
}
// The second list gives each pattern's route by position. Patterns 0 and 2 are therefore one route
// to the same-route rule, while pattern 3 shares only their type.
const TransitLayer kAbLayer = fare_layer({fare_route("r1"), fare_route("r2"), fare_route("r3")}, {0, 1, 0, 2});

// An empty list returns the default state, whose last_pattern of -1 marks that no ride was taken.
FareState ride(const FareCalculator& c, std::initializer_list<std::pair<uint32_t, int32_t>> rides) {
  FareState s;
  for (const auto& [p, t] : rides) s = fare_after_boarding(c, s, PatternIdx(p), t);
  return s;
}

// The worked cases: {fare, last_pattern, window_start, discounts_used,
// last_boarding} and the allowance {capped_fare, max_discount,
// transfers_left, expiry}. A's discount bound is 250 + 300 - 400 = 150; B
// has no pair of its own.
TEST(FareAfterBoarding, WorkedCases) {
  // `change` is a plain function pointer, so the lambdas given for it must capture nothing. The
  // arrays behind the `rides` lists live as long as the `cases` array, because they are built in
  // its braces.
  struct Case {
    const char* what;
    void (*change)(FareStructure&);
    std::initializer_list<std::pair<uint32_t, int32_t>> rides;
    FareState want;
    TransferAllowance want_allowance;
  };
  const auto none = [](FareStructure&) {};
  // A discounted ride replaces the previous fare with the pair's fare: A then B is 250 + 400 - 250
  // = 400, and a further A adds the full 250 to give 650. At 36060 the window test sees 36060 -
  // 28800 = 7260, above 7200, so B costs 300 more and the total is 550; at 36000 the difference is
  // 7200 and still passes.
  const Case cases[] = {
      {"no ride", none, {}, {0, -1, 0, 0, -1}, {0, 0, 0, 0}},
      {"first ride: expiry is the allowance - 1", none, {{0, 28800}}, {250, 0, 28800, 0, -1}, {250, 150, 1, 7199}},
      {"A then B after 30 minutes: the pair's fare", none, {{0, 28800}, {1, 30600}}, {400, 1, 30600, 1, 30600}, {400, 0, 0, 0}},
      {"a third ride pays in full once the discount is used", none,
       {{0, 28800}, {1, 30600}, {0, 30700}}, {650, 0, 30700, 1, 30700}, {650, 0, 0, 0}},
      {"A then B 121 minutes after the window opened", none, {{0, 28800}, {1, 36060}}, {550, 1, 36060, 0, 36060},
       {550, 0, 1, 43260}},
      {"at exactly 120 minutes the discount still applies", none, {{0, 28800}, {1, 36000}},
       {400, 1, 36000, 1, 36000}, {400, 0, 0, 0}},
      {"reverse pair absent: B then A pays in full", none, {{1, 0}, {0, 60}}, {550, 0, 60, 0, 60}, {550, 150, 1, 7260}},
      {"unlimited A then A: the first fare only, the window stays",
       [](FareStructure& s) { s.fares_per_type[0].unlimited_transfers = true; },
       {{0, 100}, {2, 200}, {3, 300}}, {250, 3, 100, 0, 300}, {250, 150, 1, 7500}},
      {"same type and route: no discount",
       [](FareStructure& s) { s.fares_per_transfer = {{"A", "A", 3}}; }, {{0, 0}, {2, 60}},
       {500, 2, 60, 0, 60}, {500, 200, 1, 7260}},
      {"same type, another route: discount",
       [](FareStructure& s) { s.fares_per_transfer = {{"A", "A", 3}}; }, {{0, 0}, {3, 60}},
       {300, 3, 60, 1, 60}, {300, 0, 0, 0}},
      {"same route allowed by the type",
       [](FareStructure& s) {
         // The discounted total is 250 + 300 - 250 = 300. Without the flag on the next line the
         // same rides cost 250 + 250 = 500.
         s.fares_per_transfer = {{"A", "A", 3}};
         s.fares_per_type[0].allow_same_route_transfer = true;
       },
       {{0, 0}, {2, 60}}, {300, 2, 60, 1, 60}, {300, 0, 0, 0}},
      {"cap 5.00: the fare goes on, the allowance is capped",
       [](FareStructure& s) {
         // The state ignores the cap: three full fares give 300 + 300 + 250 = 850. Only
         // capped_fare is lowered to 500.
         s.fare_cap = 5;
         s.max_discounted_transfers = 2;
       },
       {{1, 0}, {1, 60}, {0, 120}}, {850, 0, 120, 0, 120}, {500, 150, 2, 7320}},
      {"infinite max_discounted_transfers grants no discount",
       [](FareStructure& s) { s.max_discounted_transfers = kInf; }, {{0, 0}, {1, 60}}, {550, 1, 60, 0, 60},
       {550, 0, 0, 0}},
      {"infinite allowance: -60 s, no later boarding within it",
       [](FareStructure& s) { s.transfer_time_allowance = kInf; }, {{0, 0}, {1, 0}}, {550, 1, 0, 0, 0},
       {550, 0, 1, -60}},
      {"two discounts, the second after a free ride",
       [](FareStructure& s) {
         // The free B ride uses no discount and keeps window_start at 600, so the last ride is
         // measured as 1800 - 600 = 1200 s and gets the second discount.
         s.max_discounted_transfers = 2;
         s.fares_per_type[1].unlimited_transfers = true;
         s.fares_per_transfer.push_back({"B", "A", 3.5});
       },
       // A, B (discount: 400), B free, A (discount from B: + 350 - 300).
       {{0, 0}, {1, 600}, {1, 1200}, {0, 1800}}, {450, 0, 1800, 2, 1800}, {450, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // Each case changes a fresh structure, so no setting carries over to the next one.
    FareStructure s = ab_structure();
    k.change(s);
    const FareCalculator c = build(s, kAbLayer);
    const FareState got = ride(c, k.rides);
    EXPECT_EQ(got, k.want) << k.what << ": " << got.fare << " " << got.last_pattern << " " << got.window_start << " "
                           << got.discounts_used << " " << got.last_boarding;
    const TransferAllowance a = transfer_allowance(c, got);
    EXPECT_EQ(a, k.want_allowance) << k.what << ": " << a.capped_fare << " " << a.max_discount << " "
                                   << a.transfers_left << " " << a.expiry;
    // The one-pass function works out its discount bound from the transfer table, while
    // transfer_allowance reads the stored max_discounts. Comparing them here checks that both
    // sources agree.
    std::vector<FareRide> rides;
    for (const auto& [p, t] : k.rides) rides.push_back({PatternIdx(p), t});
    EXPECT_EQ(allowance_of_rides(c, rides), a) << k.what;
  }
}

// An allowance of 35,791,395 minutes saturates at 2147483647 seconds, and so
// does the expiry; two fares of 21,474,836.47 (2147483647 cents each) add up
// to 2147483647 instead of wrapping negative.
TEST(FareAfterBoarding, SumsDoNotWrap) {
  FareStructure s = ab_structure();
  // 35791395 * 60 is 2147483700, which is 53 above the largest 32-bit value; one minute less would
  // still fit.
  s.transfer_time_allowance = 35791395;
  // With the default of one, the discount below would leave no transfer, and the expiry would be 0
  // instead of the saturated sum.
  s.max_discounted_transfers = 5;
  s.fares_per_transfer.push_back({"A", "A", 21474836.47});
  FareCalculator c = build(s, kAbLayer);
  EXPECT_EQ(c.transfer_allowance_seconds, 2147483647);
  FareState st = ride(c, {{0, -1}, {1, 2147483646}});  // 2147483647 s after: within
  EXPECT_EQ(st.discounts_used, 1);
  EXPECT_EQ(st.fare, 400);
  EXPECT_EQ(transfer_allowance(c, st).expiry, 2147483647);
  // Wrapped to 32 bits, the difference would be -294967296, which is below the allowance and would
  // grant the discount.
  st = ride(c, {{0, -2000000000}, {1, 2000000000}});  // 4e9 s apart (a wrapped difference would be within)
  EXPECT_EQ(st.discounts_used, 0);
  EXPECT_EQ(st.fare, 550);
  // The sum passes through 2147483897 before 250 is taken off, so it has to be formed in 64 bits
  // for the exact result.
  st = ride(c, {{0, 0}, {3, 10}});  // A to A on another route: 250 + 2147483647 - 250
  EXPECT_EQ(st.fare, 2147483647);
  EXPECT_EQ(transfer_allowance(c, st).max_discount, 150);  // the (A, A) cell gives less than 0

  s = ab_structure();
  s.fares_per_type[0].fare = 21474836.47;
  c = build(s, kAbLayer);
  EXPECT_EQ(c.pattern_fares[PatternIdx(0)].fare, 2147483647);
  // The fresh structure has no (A, A) pair, so the second ride adds a full fare and takes the
  // saturating_add_i32 branch, not the discount branch.
  st = ride(c, {{0, 0}, {2, 60}});
  EXPECT_EQ(st.fare, 2147483647);
  EXPECT_EQ(allowance_of_rides(c, std::vector<FareRide>{{PatternIdx(0), 0}, {PatternIdx(2), 60}}).capped_fare,
            2147483647);
}

// An oracle of the rules on the structure's own texts and doubles: type
// names looked up per ride, the last transfer row of a pair, route_id texts
// compared, sums in 64 bits.
struct Oracle {
  // Both members are borrowed, so the structure and the layer must outlive the oracle.
  const FareStructure& s;
  const TransitLayer& layer;

  // The scan does not stop at a match, so the last row for a route wins. Each route asked for
  // needs a row and an agency_id, since both are dereferenced unchecked.
  const RouteFareRow& row_of(uint32_t p) const {
    const Route& r = layer.routes[layer.pattern_route[PatternIdx(p)]];
    const RouteFareRow* found = nullptr;
    for (const RouteFareRow& row : s.fares_per_route)
      if (*row.agency_id == *r.agency_id && *row.route_id == r.route_id) found = &row;
    return *found;
  }
  // Takes the first row with the route's type name. The fallback to the first type needs a table
  // that is not empty.
  const FareTypeRow& type_of(uint32_t p) const {
    for (const FareTypeRow& t : s.fares_per_type)
      if (*t.type == *row_of(p).fare_type) return t;
    return s.fares_per_type.front();
  }
  int64_t cents_of(uint32_t p) const {
    const FareTypeRow& t = type_of(p);
    return fare_to_cents(t.use_route_fare ? row_of(p).route_fare : t.fare);
  }
  // Returns null when the pair is not listed, which the caller treats as no discount.
  const FareTransferRow* pair(const std::string& a, const std::string& b) const {
    const FareTransferRow* found = nullptr;
    for (const FareTransferRow& r : s.fares_per_transfer)
      if (*r.first_leg == a && *r.second_leg == b) found = &r;
    return found;
  }
  // Infinity becomes -1, so `used < max_used` fails from the start, and an infinite window becomes
  // -60 s.
  static int64_t setting(double v) { return v == kInf ? -1 : static_cast<int64_t>(v); }

  // Replays the rides with unsaturated 64-bit sums and narrows at the end, so it suits inputs
  // whose results fit in 32 bits.
  TransferAllowance allowance(const std::vector<FareRide>& rides) const {
    if (rides.empty()) return {};
    int64_t fare = 0, ws = 0, used = 0, last_boarding = -1;
    uint32_t last = 0;
    const int64_t max_used = setting(s.max_discounted_transfers);
    const int64_t window = setting(s.transfer_time_allowance) * 60;
    for (size_t i = 0; i < rides.size(); ++i) {
      const uint32_t p = rides[i].pattern.value();
      const int64_t t = rides[i].boarding_time;
      // The early `continue` leaves last_boarding at -1, so after one ride the expiry is the
      // window minus 1.
      if (i == 0) {
        fare = cents_of(p), ws = t, last = p;
        continue;
      }
      const FareTypeRow &a = type_of(last), &b = type_of(p);
      if (*a.type == *b.type && a.unlimited_transfers) {
        // free
      } else if (const FareTransferRow* pr = pair(*a.type, *b.type);
                 used < max_used && pr && (*a.type != *b.type || a.allow_same_route_transfer ||
                                           *row_of(last).route_id != *row_of(p).route_id) &&
                 t - ws <= window) {
        // `last` must still name the previous ride here, because its own fare is taken off; it
        // moves on after the branches.
        fare += fare_to_cents(pr->fare) - cents_of(last);
        ++used;
        ws = t;
      } else {
        fare += cents_of(p);
        ws = t;
      }
      // Runs for free rides too: they move the latest ride and boarding but not the window start.
      last = p;
      last_boarding = t;
    }
    const int64_t cap = fare_to_cents(s.fare_cap);
    const bool cap_on = s.fare_cap != kInf && s.fare_cap > 0;
    const int64_t capped = cap_on && cap < fare ? cap : fare;
    const int64_t left = max_used - used;
    if (left < 1) return {static_cast<int32_t>(capped), 0, 0, 0};
    // Starting at 0 drops pairs that cost more than the two fares together. The bound uses the
    // fares of the types, even where a type charges the route's fare.
    int64_t best = 0;
    const FareTypeRow& a = type_of(last);
    for (const FareTypeRow& b : s.fares_per_type)
      if (const FareTransferRow* pr = pair(*a.type, *b.type))
        best = std::max(best, int64_t{fare_to_cents(a.fare)} + fare_to_cents(b.fare) - fare_to_cents(pr->fare));
    return {static_cast<int32_t>(capped), static_cast<int32_t>(best), static_cast<int32_t>(left),
            static_cast<int32_t>(last_boarding + window)};
  }
};

// 10^4 random ride lists over random small structures (up to three types
// with random flags and pairs, four routes, six patterns, random settings):
// allowance_of_rides equals transfer_allowance after stepping
// fare_after_boarding, and both equal the oracle.
TEST(AllowanceOfRides, EqualsSteppingOnRandomRides) {
  // A constant seed repeats the same cases, so the structure and list numbers in a failure message
  // identify one case.
  std::mt19937_64 rng(20240611);
  size_t rides_total = 0;
  for (int structure = 0; structure < 500; ++structure) {
    // The oracle below refers to this object, so both live for one round of the loop.
    const testing::RandomFareCase k = testing::random_fare_case(rng);
    const FareCalculator c = build(k.structure, k.layer);
    const Oracle oracle{k.structure, k.layer};
    for (int list = 0; list < 20; ++list) {
      const std::vector<FareRide> rides = testing::random_rides(rng, k.layer);
      FareState st;
      for (const FareRide& r : rides) st = fare_after_boarding(c, st, r.pattern, r.boarding_time);
      const TransferAllowance stepped = transfer_allowance(c, st);
      const TransferAllowance once = allowance_of_rides(c, rides);
      const TransferAllowance want = oracle.allowance(rides);
      // Compared before the oracle, so a difference between the two implementations shows up apart
      // from a difference over the rules.
      ASSERT_EQ(once, stepped) << "structure " << structure << " list " << list;
      ASSERT_EQ(once, want) << "structure " << structure << " list " << list << ": " << once.capped_fare << " "
                            << once.max_discount << " " << once.transfers_left << " " << once.expiry << " vs "
                            << want.capped_fare << " " << want.max_discount << " " << want.transfers_left << " "
                            << want.expiry;
      rides_total += rides.size();
    }
  }
  // Demands more than 2.5 rides per list on average, so that the test cannot pass on mostly empty
  // or one-ride lists.
  EXPECT_GT(rides_total, 25000u);
}

}  // namespace
}  // namespace velkora
