/*
 * Checks the street build's tag predicates and the search for park-and-ride ways against small
 * hand-written inputs. Tables of string pairs go through a helper that asks a predicate about
 * borrowed and owned tags, so one row covers both overloads. The last two tests go further: one
 * asks the filter objects inside the read options, the other walks a list of ways with a cursor
 * carried from call to call. The tests share helpers but no state, so they can run in any order.
 */
#include "osm/filters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkora {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The views borrow the strings of p, so p has to live until the owned list is built.
OwnedTagList owned(const Pairs& p) {
  std::vector<TagView> views;
  for (const auto& [k, v] : p) views.push_back({k, v});
  return OwnedTagList(TagList(views));
}

// Runs a predicate on both tag forms and checks they agree.
template <class Pred>
bool both(Pred pred, const Pairs& p) {
  // The borrowed views are taken from o rather than from p, so both overloads see the same pairs
  // in the same order; o must outlive them.
  OwnedTagList o = owned(p);
  std::vector<TagView> views;
  for (const auto& t : o) views.push_back({t.key, t.value});
  bool a = pred(TagList(views));
  bool b = pred(o);
  // A disagreement is recorded without stopping the test. The caller then compares only the
  // borrowed answer with its expected value.
  EXPECT_EQ(a, b) << "borrowed and owned tags disagree";
  return a;
}

// The brackets make stray spaces visible in a failure: type = "restriction " prints as
// [type=restriction ].
std::string show(const Pairs& p) {
  std::string s;
  for (const auto& [k, v] : p) s += "[" + k + "=" + v + "]";
  return s.empty() ? "(no tags)" : s;
}

// The tags are a vector of pairs, not a map, because rows repeat keys and depend on which pair
// comes first.
struct Case {
  Pairs tags;
  bool expected;
};

TEST(StreetFilters, RoutableWays) {
  const std::vector<Case> cases = {
      {{{"highway", "residential"}}, true},
      {{{"highway", "Raceway"}}, true},
      {{{"highway", "raceway"}}, false},
      {{{"highway", "services"}}, false},
      {{{"highway", "rest_area"}}, false},
      {{{"highway", "construction"}}, false},
      {{{"highway", "proposed"}}, false},
      {{{"highway", "abandoned"}}, false},
      {{{"highway", "removed"}}, false},
      {{{"highway", "propossed"}}, false},
      {{{"highway", "unbuilt"}}, false},
      {{{"highway", "residential"}, {"highway", "raceway"}}, true},  // first pair counts
      {{{"highway", "footway"}, {"construction", "no"}}, false},
      {{{"highway", "footway"}, {"proposed", ""}}, false},
      {{{"highway", "path"}, {"cycleway", "removed"}}, false},
      {{{"highway", "path"}, {"cycleway", "lane"}}, true},
      {{{"railway", "platform"}}, true},
      {{{"railway", "platform"}, {"usage", "tourism"}}, false},
      {{{"public_transport", "stop_position"}, {"railway", "platform"}}, true},
      {{{"public_transport", "platform"}}, true},
      {{{"public_transport", "platform"}, {"usage", "tourism"}}, false},
      {{{"highway", "primary"}, {"usage", "tourism"}}, true},  // usage only matters for platforms
      {{{"railway", "rail"}}, false},
      {{{"building", "yes"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.tags));
    // The predicates are overloaded, so their bare names could not be deduced as Pred; the generic
    // lambda picks the overload at each of the two calls.
    EXPECT_EQ(both([](auto t) { return is_routable_way(t); }, c.tags), c.expected);
  }
}

// The rows separate the two ways in: a service road stays despite park_ride = "no", while a car
// park without a highway depends on its park_ride pairs alone.
TEST(StreetFilters, KeptWaysAreRoutableOrParkAndRide) {
  const std::vector<Case> cases = {
      {{{"highway", "service"}}, true},
      {{{"amenity", "parking"}, {"park_ride", "yes"}}, true},
      {{{"amenity", "parking"}, {"park_ride", "no"}}, false},
      {{{"amenity", "parking"}, {"park_ride", "No"}}, false},
      {{{"amenity", "parking"}, {"park_ride", "no"}, {"park_ride", "bus"}}, true},  // any pair
      {{{"highway", "service"}, {"park_ride", "no"}}, true},
      {{{"highway", "construction"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.tags));
    EXPECT_EQ(both([](auto t) { return keep_way_tags(t); }, c.tags), c.expected);
  }
}

TEST(StreetFilters, ParkAndRideValuesNoInAnyCaseOnly) {
  for (const char* no : {"no", "No", "NO", "nO"}) {
    SCOPED_TRACE(no);
    EXPECT_TRUE(is_park_ride_no(no));
    EXPECT_FALSE(both([](auto t) { return park_ride_allowed(t); }, {{"park_ride", no}}));
  }
  // Near misses of "no": "n" and "non" would expose a prefix comparison, "no " and " no" any
  // trimming.
  for (const char* yes : {"yes", "0", "", "no ", " no", "non", "n", "bus"}) {
    SCOPED_TRACE(yes);
    EXPECT_FALSE(is_park_ride_no(yes));
    EXPECT_TRUE(both([](auto t) { return park_ride_allowed(t); }, {{"park_ride", yes}}));
  }
  // Only the value ignores letter case; a key spelled "Park_ride" is a different key.
  EXPECT_FALSE(both([](auto t) { return park_ride_allowed(t); }, {{"Park_ride", "yes"}}));
  EXPECT_FALSE(both([](auto t) { return park_ride_allowed(t); }, {}));
}

TEST(StreetFilters, RestrictionRelationsNodesAndBuildings) {
  const std::vector<Case> restriction = {
      {{{"type", "restriction"}}, true},
      {{{"restriction", "no_left_turn"}, {"type", "restriction"}}, true},
      {{{"type", "Restriction"}}, false},
      {{{"type", "restriction "}}, false},
      {{{"type", "multipolygon"}, {"type", "restriction"}}, false},
      {{}, false},
  };
  for (const auto& c : restriction) {
    SCOPED_TRACE(show(c.tags));
    EXPECT_EQ(both([](auto t) { return is_restriction_relation(t); }, c.tags), c.expected);
  }
  // For nodes the key alone decides, so access = "no" and entrance = "no" are kept.
  const std::vector<Case> nodes = {
      {{{"highway", "traffic_signals"}}, true},
      {{{"access", "no"}}, true},
      {{{"entrance", "no"}}, true},
      {{{"name", "x"}, {"entrance", "yes"}}, true},
      {{{"Highway", "traffic_signals"}}, false},
      {{{"barrier", "gate"}}, false},
  };
  for (const auto& c : nodes) {
    SCOPED_TRACE(show(c.tags));
    EXPECT_EQ(both([](auto t) { return keep_node_tags(t); }, c.tags), c.expected);
  }
  const std::vector<Case> buildings = {
      {{{"highway", "footway"}}, true},
      {{}, true},
      {{{"building", "no"}}, false},
      {{{"highway", "footway"}, {"building", "yes"}}, false},
      {{{"Building", "yes"}}, true},
  };
  for (const auto& c : buildings) {
    SCOPED_TRACE(show(c.tags));
    EXPECT_EQ(both([](auto t) { return not_building(t); }, c.tags), c.expected);
  }
}

TEST(StreetFilters, FilterObjectsAndStreetOptionsUseThePredicates) {
  PbfReadOptions o = street_pbf_options(3);
  EXPECT_EQ(o.n_threads, 3u);
  // The lists are chosen so that exchanged filters show up. The way filter would accept signal,
  // since its highway value is not an excluded one, so the park-and-ride filter's refusal of it
  // tells the two apart.
  std::vector<TagView> parking = {{"amenity", "parking"}, {"park_ride", "yes"}, {"building", "yes"}};
  std::vector<TagView> signal = {{"highway", "traffic_signals"}};
  std::vector<TagView> restriction = {{"type", "restriction"}};
  EXPECT_TRUE(o.way_filter->accepts(parking));
  EXPECT_FALSE(o.way_filter->accepts(restriction));
  EXPECT_TRUE(o.relation_filter->accepts(restriction));
  EXPECT_FALSE(o.relation_filter->accepts(signal));
  EXPECT_TRUE(o.node_filter->accepts(signal));
  EXPECT_FALSE(o.node_filter->accepts(parking));
  EXPECT_TRUE(o.park_ride_filter->accepts(parking));
  EXPECT_FALSE(o.park_ride_filter->accepts(signal));
  EXPECT_FALSE(o.use_count_filter->accepts(parking));
  EXPECT_TRUE(o.use_count_filter->accepts(signal));
}

TEST(ParkRideWays, GivesCompleteWaysOnlyInOrder) {
  const std::vector<int64_t> node_ids = {1, 2, 3, 4, 5};
  // Longitudes are the negated latitudes, so swapped coordinates would fail the comparisons.
  const std::vector<int32_t> lat = {10, 20, MISSING_COORD, 40, 50};
  const std::vector<int32_t> lon = {-10, -20, MISSING_COORD, -40, -50};
  std::vector<OsmWay> ways = {
      {100, owned({{"park_ride", "yes"}}), {1, 2, 1}},
      {101, owned({{"highway", "service"}}), {1, 2}},               // not park-and-ride
      {102, owned({{"park_ride", "NO"}, {"park_ride", "yes"}}), {4, 5}},  // first pair decides
      {103, owned({{"park_ride", "bus"}}), {1, 3, 4}},               // node 3 has no coordinates
      {104, owned({{"park_ride", "yes"}}), {4, 9}},                  // node 9 not in the list
      {105, owned({{"park_ride", ""}}), {5, 4}},
  };
  using Points = std::vector<std::pair<int32_t, int32_t>>;
  auto points = [](const std::vector<LatLon>& v) {
    Points out;
    for (auto p : v) out.push_back({p.lat, p.lon});
    return out;
  };
  size_t cursor = 0;
  auto a = next_park_ride_way(ways, cursor, node_ids, lat, lon);
  // Fatal on purpose: the next line dereferences the optional.
  ASSERT_TRUE(a.has_value());
  // Refs 1, 2, 1 give three points: a repeated node is not merged, so a closed way stays closed.
  EXPECT_EQ(points(*a), (Points{{10, -10}, {20, -20}, {10, -10}}));
  EXPECT_EQ(cursor, 1u);
  auto b = next_park_ride_way(ways, cursor, node_ids, lat, lon);
  ASSERT_TRUE(b.has_value());
  // The search resumes at index 1, passes over ways 101 to 104 and stops at 105, index 5, leaving
  // the cursor at 6. Refs 5, 4 come back as 50 then 40, in way order and not id order.
  EXPECT_EQ(points(*b), (Points{{50, -50}, {40, -40}}));
  EXPECT_EQ(cursor, 6u);
  EXPECT_FALSE(next_park_ride_way(ways, cursor, node_ids, lat, lon).has_value());
  // A call at the end leaves the cursor at ways.size(), so repeating it is harmless.
  EXPECT_EQ(cursor, 6u);
}

}  // namespace
}  // namespace velkora
