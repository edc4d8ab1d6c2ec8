/*
 * Tests the starting fare structure on small made-up networks, on name lists chosen for their hash
 * order, on shared networks and on a feed built from text tables. Helpers flatten the type and
 * transfer tables into lists of strings, so that a whole order is compared at once. The expected
 * Java orders come from reference files, read into maps whose keys join a case name with "types"
 * or "pairs". The last test carries the result on through the structure checks and into a
 * calculator.
 */
#include "fares/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fare_fixture.hpp"
#include "fares/calculator.hpp"
#include "network/network.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

// A network whose transit layer has one route per (route_type, agency_id,
// agency_name); setup reads nothing else.
struct RouteSpec {
  // The defaults let a case name only the fields it is about; route_type 3 has the mode text BUS.
  int32_t route_type = 3;
  std::optional<std::string> agency_id = "ag";
  std::optional<std::string> agency_name = "Agency";
};
// emplace makes the transit layer present even when `specs` is empty. Route ids follow position
// (r0, r1, ...), so a test can tell from the index which row to expect.
Network network_of(const std::vector<RouteSpec>& specs) {
  Network n;
  n.transit_layer.emplace();
  for (size_t i = 0; i < specs.size(); ++i) {
    Route r = testing::fare_route("r" + std::to_string(i), specs[i].agency_id);
    r.agency_name = specs[i].agency_name;
    r.route_short_name = std::to_string(i);
    r.route_type = specs[i].route_type;
    n.transit_layer->routes.push_back(r);
  }
  return n;
}

// An absent name is written \N, the mark the reference files use, which keeps it apart from an
// empty name and from the text "null".
std::vector<std::string> types_of(const FareStructure& s) {
  std::vector<std::string> out;
  for (const FareTypeRow& r : s.fares_per_type) out.push_back(r.type.value_or("\\N"));
  return out;
}
// Joins the legs again in table order. The legs A and "" appear as "A&", so tests that care about
// the split read the legs themselves.
std::vector<std::string> pairs_of(const FareStructure& s) {
  std::vector<std::string> out;
  for (const FareTransferRow& r : s.fares_per_transfer) out.push_back(r.first_leg.value_or("\\N") + "&" + r.second_leg.value_or("\\N"));
  return out;
}

TEST(SetupFareStructure, RowsAndBaseFare) {
  // Three route types with three different modes, so grouping by MODE yields one type per route.
  // Two of the routes also lack one agency field each: the second its name, the third its id.
  Network n = network_of({{3, "ag", "Agency"}, {2, "ag", std::nullopt}, {1100, std::nullopt, "Air"}});
  // RouteSpec has no route names, so the missing short name and the long name are set on the
  // finished layer.
  n.transit_layer->routes[1].route_short_name.reset();
  n.transit_layer->routes[1].route_long_name = "Long";
  const auto s = setup_fare_structure(n, 3.14159265358979, "MODE");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->max_discounted_transfers, 1);
  EXPECT_EQ(s->transfer_time_allowance, 120);
  EXPECT_EQ(s->fare_cap, std::numeric_limits<double>::infinity());
  EXPECT_EQ(s->output_file, "");
  EXPECT_EQ(s->trip_info, "MODE");
  ASSERT_EQ(s->fares_per_route.size(), 3u);
  const RouteFareRow& r1 = s->fares_per_route[1];
  EXPECT_EQ(r1.agency_id, "ag");
  EXPECT_EQ(r1.agency_name, "");  // absent names are written as the empty text
  EXPECT_EQ(r1.route_id, "r1");
  EXPECT_EQ(r1.route_short_name, "");
  EXPECT_EQ(r1.route_long_name, "Long");
  EXPECT_EQ(r1.mode, "RAIL");
  EXPECT_EQ(r1.fare_type, "RAIL");
  EXPECT_EQ(r1.route_fare, 3.1415927);  // the float's shortest text, read as a double
  EXPECT_EQ(s->fares_per_route[2].mode, "AIR");
  EXPECT_EQ(s->fares_per_route[2].agency_id, std::nullopt);  // kept absent
  for (const FareTypeRow& t : s->fares_per_type) {
    EXPECT_EQ(t.fare, 3.1415927);
    EXPECT_FALSE(t.unlimited_transfers || t.allow_same_route_transfer || t.use_route_fare);
  }
  EXPECT_EQ(s->fares_per_type.size(), 3u);
  // Each type is paired with each type, itself included: 3 * 3 = 9.
  EXPECT_EQ(s->fares_per_transfer.size(), 9u);
  for (const FareTransferRow& t : s->fares_per_transfer) EXPECT_EQ(t.fare, 3.1415927);
  // Neither 2.675 nor 0.1 is exact as a float, so both comparisons would fail if the float were
  // widened without going through its text.
  EXPECT_EQ(setup_fare_structure(n, 2.675, "GENERIC")->fares_per_type[0].fare, 2.675);
  EXPECT_EQ(setup_fare_structure(n, 0.1, "GENERIC")->fares_per_type[0].fare, 0.1);

  // Without public transport: the defaults and three empty tables.
  const auto empty = setup_fare_structure(Network{}, 1, "MODE");
  // The default-built network has no transit layer, which is a success with empty tables and not
  // an error.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->fares_per_type.empty() && empty->fares_per_transfer.empty() && empty->fares_per_route.empty());
}

TEST(SetupFareStructure, Failures) {
  const Network n = network_of({{3}});
  // 1e39 is a finite double but lies above the float range. The message shows the double that was
  // passed in, not the infinity it became.
  EXPECT_EQ(setup_fare_structure(n, 1e39, "MODE").error(),
            "base_fare must be finite, got 1000000000000000000000000000000000000000");
  EXPECT_EQ(setup_fare_structure(n, std::nan(""), "MODE").error(), "base_fare must be finite, got NaN");
  EXPECT_EQ(setup_fare_structure(n, -std::numeric_limits<double>::infinity(), "MODE").error(),
            "base_fare must be finite, got -inf");
  // Just under the largest float, about 3.4028e38, so the largest accepted fares are covered as
  // well.
  EXPECT_TRUE(setup_fare_structure(n, 3.4e38, "MODE").ok());
  // An unsupported route type fails whatever the grouping.
  EXPECT_EQ(setup_fare_structure(network_of({{3}, {8}}), 1, "GENERIC").error(), "unsupported GTFS route_type 8");
  // The smallest 32-bit value checks that the sign and all digits reach the message.
  EXPECT_EQ(setup_fare_structure(network_of({{-2147483648}}), 1, "MODE").error(),
            "unsupported GTFS route_type -2147483648");
}

TEST(SetupFareStructure, Groupings) {
  // The first and third routes agree in every field, so a repeated name must still give one type.
  // The second route differs in mode, agency id and agency name.
  const Network n = network_of({{3, "a1", "One"}, {2, "a2", "Two"}, {3, "a1", "One"}});
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"MODE", {"BUS", "RAIL"}}, {"AGENCY", {"a1", "a2"}}, {"AGENCY_ID", {"a1", "a2"}},
      {"AGENCY_NAME", {"One", "Two"}}, {"GENERIC", {"GENERIC"}}, {"mode", {"GENERIC"}}, {"", {"GENERIC"}},
  };
  // The match is exact: lower-case "mode" and the empty text both fall back to GENERIC.
  for (const auto& [by, want] : cases) {
    const auto s = setup_fare_structure(n, 1, by);
    ASSERT_TRUE(s.ok()) << by;
    EXPECT_EQ(types_of(*s), want) << by;
    // Route 1 is the one that brings in the second name, so its type is want[1], except where all
    // routes share one type.
    EXPECT_EQ(s->fares_per_route[1].fare_type, want.size() == 1 ? want[0] : want[1]) << by;
  }
  // BUS and RAIL in this order of first appearance: HashMap's order of 16
  // buckets.
  const auto s = setup_fare_structure(n, 1, "MODE");
  // Walking the types in two nested loops would put BUS&RAIL second. The expected list has
  // RAIL&BUS there, which shows that the pairs are ordered by their own hashes.
  EXPECT_EQ(pairs_of(*s), (std::vector<std::string>{"BUS&BUS", "RAIL&BUS", "BUS&RAIL", "RAIL&RAIL"}));
}

TEST(SetupFareStructure, NamesThatDoNotSplit) {
  // Routes without agency_id: one absent type, its pair "null" & "null".
  auto s = setup_fare_structure(network_of({{3, std::nullopt}, {3, std::nullopt}}), 1, "AGENCY");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(types_of(*s), (std::vector<std::string>{"\\N"}));
  // The route row keeps the type name absent, while the transfer legs below carry the text "null",
  // because the pair was split out of joined text.
  EXPECT_EQ(s->fares_per_route[0].fare_type, std::nullopt);
  // Both routes have the same absent name, so there is one type and one pair.
  ASSERT_EQ(s->fares_per_transfer.size(), 1u);
  EXPECT_EQ(s->fares_per_transfer[0].first_leg, "null");
  EXPECT_EQ(s->fares_per_transfer[0].second_leg, "null");
  // "A&" with itself is "A&&A&": the pieces A, "" and A, so the legs A and "".
  s = setup_fare_structure(network_of({{3, "ag", "A&"}}), 1, "AGENCY_NAME");
  // Succeeds although the name contains the separator: at least two pieces are left once the empty
  // one at the end is dropped.
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->fares_per_transfer.size(), 1u);
  EXPECT_EQ(s->fares_per_transfer[0].first_leg, "A");
  EXPECT_EQ(s->fares_per_transfer[0].second_leg, "");
  // An empty name gives "X&" after X, which keeps only X, and "&" with
  // itself, which keeps nothing; "&" comes first in HashMap's order.
  EXPECT_EQ(setup_fare_structure(network_of({{3, "ag", "X"}, {3, "ag", ""}}), 1, "AGENCY_NAME").error(),
            "this fare structure cannot be built: the transfer & does not split into two fare types");
}

// Keeps empty fields, also at the end of a line, since an empty name is a valid entry. The result
// has at least one field, even for an empty line, so callers may read f[0] unchecked.
std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> f;
  size_t from = 0;
  for (;;) {
    const size_t at = line.find('\t', from);
    f.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return f;
    from = at + 1;
  }
}

// The orders of types and pairs of each case in tests/reference/fares/setup/
// setup_orders.tsv, replayed by SetupOrder.java with openjdk-17's HashMap.
std::map<std::string, std::vector<std::string>> java_orders() {
  // Maps "<case> types" and "<case> pairs" to the names in the expected order.
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(testing::read_file(testing::reference_file("fares/setup/setup_orders.tsv")));
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = tab_fields(line);
    // The size test protects f[1] and begin() + 2, and skips blank lines. A line with just two
    // fields is kept as an empty order.
    if (f.size() >= 2) out[f[0] + " " + f[1]] = std::vector<std::string>(f.begin() + 2, f.end());
  }
  return out;
}

// Maps a case name to its agency names, one per route in route order. Blank lines and lines
// starting with # are skipped; a case name that occurs twice keeps its last line.
std::map<std::string, std::vector<std::string>> synthetic_names() {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(testing::read_file(testing::reference_file("fares/setup/synthetic_names.tsv")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = tab_fields(line);
    out[f[0]] = std::vector<std::string>(f.begin() + 1, f.end());
  }
  return out;
}

TEST(SetupFareStructure, OrdersOfJavaHashMap) {
  const auto orders = java_orders();
  const auto names = synthetic_names();
  // Without this count, an empty names file would leave the loop with nothing to check and the
  // test would pass.
  ASSERT_EQ(names.size(), 4u);
  for (const auto& [name, agencies] : names) {
    std::vector<RouteSpec> specs;
    for (const std::string& a : agencies)
      specs.push_back({3, "ag", a == "\\N" ? std::nullopt : std::optional<std::string>(a)});
    // Grouping by agency name lets a case use any text as a type name, including an absent one.
    const auto s = setup_fare_structure(network_of(specs), 1, "AGENCY_NAME");
    ASSERT_TRUE(s.ok()) << name << ": " << s.error();
    // Checked first so that a case missing from the reference file fails with its name, where at()
    // would throw.
    ASSERT_TRUE(orders.contains(name + " types")) << name;
    EXPECT_EQ(types_of(*s), orders.at(name + " types")) << name;
    EXPECT_EQ(pairs_of(*s), orders.at(name + " pairs")) << name;
  }
}

// The shared networks with their feeds, by every grouping: each route's type
// name as network_names.tsv has it (made by tests/tools/fare_setup_names),
// the orders as SetupOrder.java replays them from those names.
TEST(SetupFareStructure, SharedNetworksInJavaHashMapOrder) {
  VK_REQUIRE_SHARED_DATA();
  const auto orders = java_orders();
  std::map<std::string, std::vector<std::string>> names;
  std::istringstream in(testing::read_file(testing::reference_file("fares/setup/network_names.tsv")));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = tab_fields(line);
    // A blank line would add an entry with an empty key and break the count below.
    names[f[0]] = std::vector<std::string>(f.begin() + 1, f.end());
  }
  // Three areas times four groupings. A missing key would otherwise be created empty by
  // names[name] further down.
  ASSERT_EQ(names.size(), 12u);
  for (const char* area : {"atlanta", "cobb-county", "beatty"}) {
    const Network& n = testing::shared_transit_network(area);
    ASSERT_TRUE(n.has_transit()) << area;
    for (const char* by : {"MODE", "AGENCY", "AGENCY_NAME", "GENERIC"}) {
      const std::string name = std::string(area) + ":" + by;
      const auto s = setup_fare_structure(n, 2.5, by);
      ASSERT_TRUE(s.ok()) << name << ": " << s.error();
      std::vector<std::string> route_types;
      // Collected in route order, unlike the type and pair lists, which follow the hash order.
      for (const RouteFareRow& r : s->fares_per_route) route_types.push_back(r.fare_type.value_or("\\N"));
      // Tests the input of the hash order first: if a route's type name differs here, the order
      // comparisons after it can fail for that reason alone.
      EXPECT_EQ(route_types, names[name]) << name;
      EXPECT_EQ(types_of(*s), orders.at(name + " types")) << name;
      EXPECT_EQ(pairs_of(*s), orders.at(name + " pairs")) << name;
      EXPECT_EQ(check_fare_structure_for_network(*s, n), std::nullopt) << name;
    }
  }
}

// Routes without short or long names, as GTFS allows one of the two: the
// set-up structure passes the checks and builds a calculator.
TEST(SetupFareStructure, PassesTheChecksOnFeedsWithoutRouteNames) {
  // r1 has no short name, r2 no long name and the agency an empty name, so each of the three name
  // fields that setup fills with empty text is absent at least once. The two trips run in opposite
  // directions on different routes.
  const testing::FeedTables tables = {
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nag,,http://a,UTC\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\n"
                     "r1,ag,,Long name,3\nr2,ag,7,,2\n"},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\ns1,S1,45.0,7.0\ns2,,45.01,7.01\n"},
      {"calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                       "sv,1,1,1,1,1,1,1,20240101,20241231\n"},
      {"trips.txt", "route_id,service_id,trip_id\nr1,sv,t1\nr2,sv,t2\n"},
      {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                         "t1,08:00:00,08:00:00,s1,1\nt1,08:10:00,08:10:00,s2,2\n"
                         "t2,09:00:00,09:00:00,s2,1\nt2,09:10:00,09:10:00,s1,2\n"},
  };
  // build_layer receives a pointer to the feed, so the feed is a named variable that outlives the
  // call.
  const GtfsFeed feed = testing::feed_of(tables);
  testing::LayerBuild built = testing::build_layer({{"f", &feed}});
  ASSERT_FALSE(built.error) << *built.error;
  ASSERT_EQ(built.layer.routes.size(), 2u);
  // Confirms that empty cells arrive as absent values. If they arrived as empty texts, the test
  // would not reach the replacement it is meant to cover.
  EXPECT_FALSE(built.layer.routes[0].route_short_name || built.layer.routes[1].route_long_name ||
               built.layer.routes[0].agency_name);
  Network n;
  // The layer is moved out, so `built.layer` must not be read after this line.
  n.transit_layer = std::move(built.layer);
  for (const char* by : {"MODE", "AGENCY", "GENERIC"}) {
    const auto s = setup_fare_structure(n, 2.5, by);
    ASSERT_TRUE(s.ok()) << s.error();
    // validate_fare_structure is called for its message; the verdict comes from
    // check_fare_structure.
    EXPECT_TRUE(check_fare_structure(*s).ok()) << by << ": " << validate_fare_structure(*s).value_or("");
    EXPECT_EQ(check_fare_structure_for_network(*s, n), std::nullopt) << by;
    const auto c = build_fare_calculator(*s, *n.transit_layer);
    ASSERT_TRUE(c.ok()) << c.error();
    // The base fare of 2.5 is 250 cents, and it is the same under each grouping because all types
    // start at the base fare.
    EXPECT_EQ(c->pattern_fares[PatternIdx(0)].fare, 250);
  }
}

}  // namespace
}  // namespace velkora
