#include "fares/calculator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "network/network.hpp"
#include "fare_fixture.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::fare_layer;
using testing::fare_route;

using testing::fare_row;
FareCalculator build(const FareStructure& s, const TransitLayer& layer) { return testing::built_calculator(s, layer); }

FareStructure two_types() {
  FareStructure s = default_fare_structure();
  s.fares_per_type = {{"T", false, false, false, 2}, {"U", true, true, true, 3}};
  return s;
}

std::string failure(const FareStructure& s, const TransitLayer& layer) {
  auto c = build_fare_calculator(s, layer);
  return c.ok() ? std::string("(built)") : c.error();
}

std::vector<int32_t> fares_of(const FareCalculator& c) {
  std::vector<int32_t> v;
  for (const RouteFare& f : c.pattern_fares) v.push_back(f.fare);
  return v;
}

// The settings as integers: infinite settings, whole numbers by their
// four-decimal text, the allowance saturated, the cap on only above 0.
TEST(BuildFareCalculator, Settings) {
  struct Case {
    double transfers, allowance, cap;
    int32_t want_transfers, want_seconds, want_cap_cents;
    bool want_cap_on;
  };
  const Case cases[] = {
      {1, 120, kInf, 1, 7200, -100, false},  // the defaults: an infinite cap leaves -100, off
      {kInf, kInf, 0, -1, -60, 0, false},     // infinite settings become -1
      {1.5, 0.5, 0.004, 1, 0, 0, true},      // cap 0.004: its float is above 0, 0 cents
      {2.99999, 2.99999, 5, 3, 180, 500, true},
      {0, 35791394, 21474836.47, 0, 2147483640, 2147483647, true},
      {0, 35791395, 1e300, 0, 2147483647, 2147483647, true},  // minutes x 60 saturates
      {2147483647, 2147483647, 0.005, 2147483647, 2147483647, 1, true},
  };
  for (const Case& k : cases) {
    FareStructure s = default_fare_structure();
    s.max_discounted_transfers = k.transfers;
    s.transfer_time_allowance = k.allowance;
    s.fare_cap = k.cap;
    const FareCalculator c = build(s, TransitLayer{});
    EXPECT_EQ(c.max_discounted_transfers, k.want_transfers) << k.transfers;
    EXPECT_EQ(c.transfer_allowance_seconds, k.want_seconds) << k.allowance;
    EXPECT_EQ(c.fare_cap_cents, k.want_cap_cents) << k.cap;
    EXPECT_EQ(c.fare_cap_on, k.want_cap_on) << k.cap;
  }
}

TEST(BuildFareCalculator, FailuresInOrder) {
  const TransitLayer layer = fare_layer({fare_route("r1"), fare_route("r2", std::nullopt), fare_route("q\"\t")}, {0, 1, 2});
  FareStructure s = two_types();
  s.fares_per_route = {fare_row("ag", "r1", "T"), fare_row("ag", "q\"\t", "T")};
  // Validation first, unchanged.
  FareStructure invalid = s;
  invalid.max_discounted_transfers = 3e9;
  invalid.fares_per_type[0].fare = -1;
  EXPECT_EQ(failure(invalid, layer), "fare_structure$fares_per_type row 1: fares must be finite and >= 0, got -1");
  // Then the settings, then the routes.
  invalid.fares_per_type[0].fare = 1;
  EXPECT_EQ(failure(invalid, layer), "max_discounted_transfers (3.0000000000000e9) is out of the range of a 32-bit integer");
  invalid = s;
  invalid.transfer_time_allowance = 1e10;
  EXPECT_EQ(failure(invalid, layer), "transfer_time_allowance (1.0000000000000e10) is out of the range of a 32-bit integer");
  // A route without agency_id shows it as NA.
  EXPECT_EQ(failure(s, layer),
            "fare_structure$fares_per_route has no row for agency_id \"NA\" and route_id \"r2\" of the network");
  // It matches only the agency_id text null, not an empty one.
  s.fares_per_route.push_back(fare_row("", "r2", "U"));
  EXPECT_EQ(failure(s, layer),
            "fare_structure$fares_per_route has no row for agency_id \"NA\" and route_id \"r2\" of the network");
  s.fares_per_route.push_back(fare_row("null", "r2", "U"));
  EXPECT_EQ(failure(s, layer), "(built)");
  // The first pattern without a row names itself, texts quoted.
  s.fares_per_route.erase(s.fares_per_route.begin() + 1);
  EXPECT_EQ(failure(s, layer),
            "fare_structure$fares_per_route has no row for agency_id \"ag\" and route_id \"q\\\"\\t\" of the network");
  // No rows at all: the first pattern fails.
  s.fares_per_route.clear();
  EXPECT_EQ(failure(s, layer),
            "fare_structure$fares_per_route has no row for agency_id \"ag\" and route_id \"r1\" of the network");
}

TEST(FareTypeIndex, FindsOrQuotes) {
  const std::string a = "A";
  const FareTypeIndex types{{a, 4}};
  EXPECT_EQ(*fare_type_index(types, "A"), 4u);
  EXPECT_EQ(fare_type_index(types, "B").error(), "fare type \"B\" is not in fares_per_type");
  EXPECT_EQ(fare_type_index(types, std::nullopt).error(), "fare type \"NA\" is not in fares_per_type");
}

TEST(BuildFareCalculator, RowsAndRouteNumbers) {
  // Two agencies share the route_id text "x"; "a:b"/"c" and "a"/"b:c" share
  // one key.
  const TransitLayer layer = fare_layer(
      {fare_route("x", "ag1"), fare_route("x", "ag2"), fare_route("c", "a:b"), fare_route("b:c", "a"), fare_route("y", "ag1")}, {0, 1, 2, 3, 4, 0});
  FareStructure s = two_types();
  s.fares_per_route = {
      fare_row("ag1", "x", "T"), fare_row("ag2", "x", "T", 9),
      fare_row("ag2", "x", "U", 4.35),  // the later row of a key wins
      fare_row("a:b", "c", "T"),   fare_row("a", "b:c", "U", 1.25),  // the same key "a:b:c": this row serves both
      fare_row("ag1", "y", "U", 0.1),
  };
  const FareCalculator c = build(s, layer);
  ASSERT_EQ(c.pattern_fares.size(), 6u);
  const uint32_t want_rows[] = {0, 2, 4, 4, 5, 0};
  const uint32_t want_types[] = {0, 1, 1, 1, 1, 0};
  for (size_t p = 0; p < 6; ++p) {
    EXPECT_EQ(c.pattern_fares[p].route_row, want_rows[p]) << p;
    EXPECT_EQ(c.pattern_fares[p].fare_type, want_types[p]) << p;
  }
  EXPECT_EQ(fares_of(c), (std::vector<int32_t>{200, 435, 125, 125, 10, 200}));  // U uses route fares
  // Numbers by the rows' route_id texts: "x" for both agencies, and the two
  // patterns of the shared key are one route.
  EXPECT_EQ(std::vector<int32_t>(c.pattern_route_numbers.begin(), c.pattern_route_numbers.end()),
            (std::vector<int32_t>{0, 0, 1, 1, 2, 0}));
  EXPECT_EQ(c.row_route_ids.size(), 6u);
  EXPECT_EQ(c.row_route_ids[4], std::optional<std::string>("b:c"));
}

TEST(BuildFareCalculator, TransferTableAndDiscounts) {
  FareStructure s = two_types();
  s.fares_per_type.push_back({"V", false, false, false, 1});
  s.fares_per_transfer = {
      {"T", "U", 4}, {"T", "U", 4.5},  // the later fare stands
      {"T", "T", 3.5},                 // discount 0.5
      {"U", "V", 5},                   // more than the two fares: no discount below 0
      {"V", "V", 0},
  };
  const FareCalculator c = build(s, TransitLayer{});
  ASSERT_EQ(c.n_types, 3u);
  const auto cell = [&](uint32_t a, uint32_t b) {
    const TransferFare& t = c.transfer_fare(a, b);
    return std::vector<int32_t>{t.present, t.fare, t.first_fare, t.second_fare};
  };
  EXPECT_EQ(cell(0, 1), (std::vector<int32_t>{1, 450, 200, 300}));
  EXPECT_EQ(cell(1, 0), (std::vector<int32_t>{0, 0, 0, 0}));  // the reverse pair stays absent
  EXPECT_EQ(cell(0, 0), (std::vector<int32_t>{1, 350, 200, 200}));
  EXPECT_EQ(cell(1, 2), (std::vector<int32_t>{1, 500, 300, 100}));
  EXPECT_EQ(cell(2, 2), (std::vector<int32_t>{1, 0, 100, 100}));
  EXPECT_EQ(c.max_discounts, (std::vector<int32_t>{50, 0, 200}));
  EXPECT_TRUE(c.type_flags[1].unlimited_transfers && c.type_flags[1].allow_same_route_transfer);
  EXPECT_FALSE(c.type_flags[0].unlimited_transfers || c.type_flags[0].allow_same_route_transfer);
  EXPECT_TRUE(c.pattern_fares.empty());  // no patterns, and no rows needed
  // Sums near the 32-bit limit saturate instead of wrapping negative.
  std::vector<TransferFare> big{{1, 0, 2147483647, 2147483647}};
  EXPECT_EQ(max_transfer_discounts(big, 1), (std::vector<int32_t>{2147483647}));
}

TEST(TransferDiscountAllowed, SameRouteRule) {
  const TransitLayer layer = fare_layer({fare_route("r1"), fare_route("r2")}, {0, 0, 1, 0, 1});
  FareStructure s = two_types();
  s.fares_per_type.push_back({"V", false, true, false, 1});
  s.fares_per_route = {fare_row("ag", "r1", "T"), fare_row("ag", "r2", "T")};
  FareCalculator c = build(s, layer);
  const PatternIdx p0(0), p1(1), p2(2);
  EXPECT_FALSE(transfer_discount_allowed(c, p0, p1));  // same type and route_id
  EXPECT_TRUE(transfer_discount_allowed(c, p0, p2));   // another route_id
  s.fares_per_route[1].fare_type = "U";
  c = build(s, layer);
  EXPECT_TRUE(transfer_discount_allowed(c, p2, p0));  // different types
  s.fares_per_route[0].fare_type = "V";
  c = build(s, layer);
  EXPECT_TRUE(transfer_discount_allowed(c, p0, p1));  // V allows the same route
}

// beatty's sample feed: ten routes of the agency DTA in fourteen patterns
// (in pattern order: AAMV x2, AB x2, ABBFC, BFC x2, CITY x2, FUNNY_BLOCK_AB,
// FUNNY_BLOCK_BFC, FUNNY_BLOCK_FCAMV, FUNNY_BLOCK_NADAVAMV, STBA), under two
// fare types written by hand.
FareStructure beatty_structure() {
  FareStructure s = default_fare_structure();
  s.fare_cap = 6;
  s.fares_per_type = {{"LOCAL", false, false, false, 1.75}, {"EXPRESS", false, false, true, 2.5}};
  s.fares_per_transfer = {{"LOCAL", "LOCAL", 2.5}, {"LOCAL", "EXPRESS", 3}, {"EXPRESS", "LOCAL", 5}};
  const auto r = [](const char* id, const char* type, double fare) {
    return RouteFareRow{"DTA", "Demo Transit Authority", id, "", "", "BUS", fare, type};
  };
  s.fares_per_route = {r("AB", "LOCAL", 9),           r("BFC", "LOCAL", 9),
                       r("STBA", "LOCAL", 9),         r("CITY", "LOCAL", 9),
                       r("AAMV", "EXPRESS", 3.1),     r("ABBFC", "EXPRESS", 4.35),
                       r("FUNNY_BLOCK_AB", "EXPRESS", 2), r("FUNNY_BLOCK_BFC", "EXPRESS", 2),
                       r("FUNNY_BLOCK_NADAVAMV", "EXPRESS", 2), r("FUNNY_BLOCK_FCAMV", "EXPRESS", 2)};
  return s;
}

TEST(BuildFareCalculator, BeattyNetwork) {
  VK_REQUIRE_SHARED_DATA();
  const Network& network = testing::shared_transit_network("beatty");
  ASSERT_TRUE(network.has_transit());
  const TransitLayer& layer = *network.transit_layer;
  ASSERT_EQ(layer.patterns.size(), 14u);
  const FareCalculator c = build(beatty_structure(), layer);
  // LOCAL 175 cents; EXPRESS routes charge their own fares.
  EXPECT_EQ(fares_of(c), (std::vector<int32_t>{310, 310, 175, 175, 435, 175, 175, 175, 175, 200, 200, 200, 200, 175}));
  std::vector<uint32_t> rows, types;
  for (const RouteFare& f : c.pattern_fares) rows.push_back(f.route_row), types.push_back(f.fare_type);
  EXPECT_EQ(rows, (std::vector<uint32_t>{4, 4, 0, 0, 5, 1, 1, 3, 3, 6, 7, 9, 8, 2}));
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(std::vector<int32_t>(c.pattern_route_numbers.begin(), c.pattern_route_numbers.end()),
            (std::vector<int32_t>{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 9}));
  // LOCAL-LOCAL 250 of 175 + 175, LOCAL-EXPRESS 300 of 175 + 250,
  // EXPRESS-LOCAL 500 of 250 + 175 (no discount), EXPRESS-EXPRESS absent.
  const TransferFare& ll = c.transfer_fare(0, 0);
  const TransferFare& le = c.transfer_fare(0, 1);
  const TransferFare& el = c.transfer_fare(1, 0);
  EXPECT_EQ((std::vector<int32_t>{ll.present, ll.fare, ll.first_fare, ll.second_fare}), (std::vector<int32_t>{1, 250, 175, 175}));
  EXPECT_EQ((std::vector<int32_t>{le.present, le.fare, le.first_fare, le.second_fare}), (std::vector<int32_t>{1, 300, 175, 250}));
  EXPECT_EQ((std::vector<int32_t>{el.present, el.fare, el.first_fare, el.second_fare}), (std::vector<int32_t>{1, 500, 250, 175}));
  EXPECT_EQ(c.transfer_fare(1, 1).present, 0);
  EXPECT_EQ(c.max_discounts, (std::vector<int32_t>{125, 0}));
  EXPECT_EQ(c.max_discounted_transfers, 1);
  EXPECT_EQ(c.transfer_allowance_seconds, 7200);
  EXPECT_EQ(c.fare_cap_cents, 600);
  EXPECT_TRUE(c.fare_cap_on);

  // A route left out, or an agency in another letter case, has no row.
  FareStructure s = beatty_structure();
  s.fares_per_route.erase(s.fares_per_route.begin() + 2);
  EXPECT_EQ(failure(s, layer),
            "fare_structure$fares_per_route has no row for agency_id \"DTA\" and route_id \"STBA\" of the network");
  s = beatty_structure();
  s.fares_per_route[4].agency_id = "dta";
  EXPECT_EQ(failure(s, layer),
            "fare_structure$fares_per_route has no row for agency_id \"DTA\" and route_id \"AAMV\" of the network");
  EXPECT_EQ(check_fare_structure_for_network(s, network).value_or(""),
            "fare_structure$fares_per_route has no row for agency_id \"DTA\" and route_id \"AAMV\" of the network");
  EXPECT_EQ(check_fare_structure_for_network(beatty_structure(), network), std::nullopt);
}

TEST(CheckFareStructureForNetwork, WithoutPublicTransportOnlyValidates) {
  VK_REQUIRE_SHARED_DATA();
  // beatty's streets without its feed, as the network build makes them.
  const Network& network = testing::shared_network("beatty");
  ASSERT_FALSE(network.has_transit());
  FareStructure s = two_types();
  s.fares_per_route = {fare_row("ag", "r1", "T")};  // a route the network does not have
  EXPECT_EQ(check_fare_structure_for_network(s, network), std::nullopt);
  s.fare_cap = -2;
  EXPECT_EQ(check_fare_structure_for_network(s, network).value_or(""),
            "fare_structure$fare_cap must be a number >= 0, got -2");
  s.fare_cap = 1;
  s.max_discounted_transfers = 3e9;  // only the calculator refuses it
  EXPECT_EQ(check_fare_structure_for_network(s, network), std::nullopt);
  EXPECT_EQ(check_fare_structure_for_network(s, Network{}), std::nullopt);
}

}  // namespace
}  // namespace velkora
