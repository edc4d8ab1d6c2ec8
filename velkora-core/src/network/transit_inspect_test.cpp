/*
 * Checks the transit inspection routines in two ways: on networks built from shared sample data,
 * where results are compared with the layer's own arrays, and on tiny hand-made layers that hold
 * awkward states such as short lists, stray indices and impossible dates. The hand-made layers
 * start from small_network, and services_network adds one pattern whose trips decide which
 * services count as used. Expected points and modes come from expected_points and mode_name, which
 * work them out apart from the routines under test. Tests on sample data begin with
 * VK_REQUIRE_SHARED_DATA, and one of them alters the loaded layer before it calls transit_routes.
 */
#include "network/transit_inspect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "network/build.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// Directory names for testing::shared_data. Some tests single out atlanta and beatty by name for
// checks that hold only there.
const char* const kAreas[] = {"atlanta", "cobb-county", "beatty"};

// Gives null after recording a failure, so a caller must assert on the pointer before using it.
// EXPECT is used because ASSERT cannot return from a function that has a result.
std::unique_ptr<Network> shared_network(const char* area, int32_t threads = 1) {
  auto r = network_from_directory(testing::shared_data(area), threads, "NONE");
  EXPECT_TRUE(r) << r.error();
  return r ? std::move(r).value() : nullptr;
}

// A network with an empty street layer and a transit layer of one feed.
Network small_network() {
  // The one feed matters: the inspection routines do not read the transit layer of a network
  // without feeds, so an empty list here would turn tests built on this into checks of empty
  // output.
  Network n;
  n.transit_layer.emplace();
  n.transit_layer->feeds = {"f"};
  return n;
}

// Both directions are checked: a linked stop must carry its own vertex's degrees, and a stop with
// vertex -1 must have neither coordinate.
TEST(TransitStops, AreTheStopsWithTheirOwnStreetVertex) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : kAreas) {
    SCOPED_TRACE(area);
    auto n = shared_network(area);
    ASSERT_TRUE(n);
    const TransitLayer& t = *n->transit_layer;
    const StreetLayer& s = n->street_layer;
    const TransitStopColumns c = transit_stops(*n);
    // The column lengths are asserted first because the loop below indexes them by the layer's
    // stop count.
    ASSERT_EQ(c.stop_id.size(), t.stop_ids.size());
    ASSERT_EQ(c.stop_index.size(), t.stop_ids.size());
    ASSERT_EQ(c.lat.size(), t.stop_ids.size());
    ASSERT_EQ(c.lon.size(), t.stop_ids.size());
    ASSERT_EQ(c.linked.size(), t.stop_ids.size());
    size_t unlinked = 0;
    for (size_t i = 0; i < t.stop_ids.size(); ++i) {
      EXPECT_EQ(c.stop_index[i], static_cast<int32_t>(i));
      EXPECT_EQ(c.stop_id[i], t.stop_ids[i]);
      EXPECT_EQ(c.stop_name[i], t.stop_names[i]);
      const int32_t v = t.stop_vertex[i];
      EXPECT_EQ(c.linked[i], v != -1);
      if (v == -1) {
        ++unlinked;
        EXPECT_FALSE(c.lat[i]);
        EXPECT_FALSE(c.lon[i]);
      } else {
        ASSERT_TRUE(c.lat[i] && c.lon[i]);
        // Exact equality is sound because both sides divide the same integer by 1e7, so the
        // doubles agree to the last bit.
        EXPECT_EQ(*c.lat[i], s.vertex_lat[static_cast<size_t>(v)] / 1e7);
        EXPECT_EQ(*c.lon[i], s.vertex_lon[static_cast<size_t>(v)] / 1e7);
      }
    }
    // Most of atlanta's stops lie outside its streets.
    if (std::string(area) == "atlanta") EXPECT_GT(unlinked, 100u);
  }
}

TEST(TransitStops, NamesPastTheEndOfTheirListAreAbsentAndNoFeedsGiveNoRows) {
  Network n = small_network();
  TransitLayer& t = *n.transit_layer;
  t.stop_ids = {"f:a", "f:b", "f:c"};
  // The vertices are out of stop order on purpose. Stop 0 uses vertex 1, so its latitude is
  // -123456789 / 1e7 = -12.3456789, and a lookup by stop index instead of vertex index would give
  // 45.0.
  t.stop_vertex = {1, -1, 0};
  // Two names for three stops: the second is absent by value and the third by lying past the end,
  // and both must read the same.
  t.stop_names = {std::string("A"), std::nullopt};
  n.street_layer.vertex_lat = {450000000, -123456789};
  n.street_layer.vertex_lon = {70000000, 1};
  const TransitStopColumns c = transit_stops(n);
  EXPECT_EQ(c.stop_name, (std::vector<std::optional<std::string>>{"A", std::nullopt, std::nullopt}));
  EXPECT_EQ(c.lat, (std::vector<std::optional<double>>{-12.3456789, std::nullopt, 45.0}));
  EXPECT_EQ(c.lon, (std::vector<std::optional<double>>{1e-7, std::nullopt, 7.0}));
  EXPECT_EQ(c.linked, (std::vector<bool>{true, false, true}));

  // No feed is set here, so all three routines must succeed with empty results.
  Network none;
  const TransitStopColumns e = transit_stops(none);
  EXPECT_TRUE(e.stop_index.empty() && e.stop_id.empty() && e.stop_name.empty() && e.lat.empty() &&
              e.lon.empty() && e.linked.empty());
  auto routes = transit_routes(none);
  ASSERT_TRUE(routes);
  EXPECT_TRUE(routes->rows.empty() && routes->points.empty());
  // The leading offset stays even without rows, which keeps the rule of one more offset than rows.
  EXPECT_EQ(routes->point_offsets, std::vector<size_t>{0});
  auto dates = service_dates(none);
  ASSERT_TRUE(dates);
  EXPECT_TRUE(dates->empty());
}

// The points a pattern's row must have: its shape, else its linked stops.
std::vector<ShapePoint> expected_points(const Network& n, size_t pattern) {
  const TransitLayer& t = *n.transit_layer;
  // The list of shapes may be shorter than the list of patterns, so the bound is tested before the
  // entry is read.
  if (pattern < t.pattern_shape.size() && t.pattern_shape[pattern]) return t.shapes[*t.pattern_shape[pattern]];
  std::vector<ShapePoint> out;
  for (uint32_t stop : t.patterns[pattern].stops) {
    const int32_t v = t.stop_vertex[stop];
    // Unlinked stops are dropped, not replaced by a placeholder, so a line can have fewer points
    // than the pattern has stops. The pair is longitude first.
    if (v >= 0)
      out.emplace_back(n.street_layer.vertex_lon[static_cast<size_t>(v)] / 1e7,
                       n.street_layer.vertex_lat[static_cast<size_t>(v)] / 1e7);
  }
  return out;
}

TEST(TransitRoutes, ShapedPatternsGiveTheirShapeAndOthersTheirLinkedStops) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : kAreas) {
    SCOPED_TRACE(area);
    auto n = shared_network(area);
    ASSERT_TRUE(n);
    TransitLayer& t = *n->transit_layer;
    // Every other shaped pattern loses its shape, and the last ones their
    // entries in the shape and route lists altogether: those are read as
    // absent.
    size_t shaped = 0;
    // The counter moves only when a pattern has a shape, because && stops early otherwise. With
    // five shaped patterns it reads 0 to 4, so the second and fourth lose their shape and shaped
    // ends at 5.
    for (size_t i = 0; i < t.patterns.size(); ++i)
      if (t.pattern_shape[i] && shaped++ % 2 == 1) t.pattern_shape[i].reset();
    // Beatty's sample feed has no shapes.
    if (std::string(area) != "beatty") ASSERT_GT(shaped, 1u);
    // Four patterns are needed so that rows with and without a route entry both remain after the
    // lists are cut.
    ASSERT_GE(t.patterns.size(), 4u);
    // With four patterns the shape list then covers 0 to 2 and the route list 0 and 1. Pattern 2
    // has a shape entry but no route, and pattern 3 has neither.
    t.pattern_shape.resize(t.patterns.size() - 1);
    t.pattern_route.resize(t.patterns.size() - 2);
    auto r = transit_routes(*n);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->rows.size(), t.patterns.size());
    ASSERT_EQ(r->point_offsets.size(), t.patterns.size() + 1);
    // The last offset closes the last row, so any point beyond it would belong to no row.
    EXPECT_EQ(r->point_offsets.back(), r->points.size());
    size_t from_stops = 0;
    for (size_t i = 0; i < t.patterns.size(); ++i) {
      SCOPED_TRACE(i);
      const auto points = route_points(*r, i);
      const auto expected = expected_points(*n, i);
      EXPECT_EQ(std::vector<ShapePoint>(points.begin(), points.end()), expected);
      // Counts the rows whose line had to come from stops, by the same test as expected_points.
      from_stops += i >= t.pattern_shape.size() || !t.pattern_shape[i];
      const TransitRouteRow& row = r->rows[i];
      // A pattern past the end of the route list must fall back on its own route_id and route_type
      // and leave the four optional columns absent.
      if (i < t.pattern_route.size()) {
        const Route& route = t.routes[t.pattern_route[i]];
        EXPECT_EQ(row.route_id, route.route_id);
        EXPECT_EQ(row.agency_id, route.agency_id);
        EXPECT_EQ(row.agency_name, route.agency_name);
        EXPECT_EQ(row.long_name, route.route_long_name);
        EXPECT_EQ(row.short_name, route.route_short_name);
        EXPECT_EQ(row.mode, mode_of_route_type(route.route_type));
      } else {
        EXPECT_EQ(row.route_id, t.patterns[i].route_id);
        EXPECT_FALSE(row.agency_id || row.agency_name || row.long_name || row.short_name);
        EXPECT_EQ(row.mode, mode_of_route_type(t.patterns[i].route_type));
      }
    }
    // The last pattern always counts, since its shape entry was cut off, so a count above one
    // shows that another pattern without a shape was covered too.
    EXPECT_GT(from_stops, 1u);
  }
}

TEST(TransitRoutes, AtlantaRailAndBuses) {
  VK_REQUIRE_SHARED_DATA();
  auto n = shared_network("atlanta");
  ASSERT_TRUE(n);
  auto r = transit_routes(*n);
  ASSERT_TRUE(r);
  // Collecting distinct pairs checks that both kinds of route occur and that no other type or mode
  // does.
  std::set<std::pair<int32_t, TransitMode>> seen;
  const TransitLayer& t = *n->transit_layer;
  for (size_t i = 0; i < r->rows.size(); ++i) seen.emplace(t.routes[t.pattern_route[i]].route_type, r->rows[i].mode);
  EXPECT_EQ(seen, (std::set<std::pair<int32_t, TransitMode>>{{1, TransitMode::SUBWAY}, {3, TransitMode::BUS}}));
}

// The modes of GTFS route types, typed from the table of basic and extended
// types; 0 where a type has none.
const char* mode_name(int32_t type) {
  struct Range {
    int32_t lo, hi;
    const char* mode;
  };
  // Bounds are inclusive and the ranges do not overlap, so their order has no effect. For example
  // 1150 lies in 1100 to 1199 and gives AIR, while 8, 13 and 1500 fall in gaps or past the end and
  // give null.
  static const Range kTable[] = {
      {0, 0, "TRAM"},        {1, 1, "SUBWAY"},      {2, 2, "RAIL"},        {3, 3, "BUS"},
      {4, 4, "FERRY"},       {5, 5, "CABLE_CAR"},   {6, 6, "GONDOLA"},     {7, 7, "FUNICULAR"},
      {11, 11, "BUS"},       {12, 12, "TRAM"},      {100, 199, "RAIL"},    {200, 299, "BUS"},
      {300, 499, "RAIL"},    {500, 699, "SUBWAY"},  {700, 899, "BUS"},     {900, 999, "TRAM"},
      {1000, 1099, "FERRY"}, {1100, 1199, "AIR"},   {1200, 1299, "FERRY"}, {1300, 1399, "GONDOLA"},
      {1400, 1499, "FUNICULAR"},
  };
  for (const Range& r : kTable)
    if (type >= r.lo && type <= r.hi) return r.mode;
  return nullptr;
}

TEST(TransitRoutes, EveryRouteTypeGivesItsModeOrTheRefusal) {
  // One pattern with a route, and one whose trips name no route of the layer
  // (its own route type decides), on a layer no validator has seen.
  for (bool with_route : {true, false}) {
    SCOPED_TRACE(with_route);
    Network n = small_network();
    TransitLayer& t = *n.transit_layer;
    t.patterns.resize(1);
    t.patterns[0].route_id = "R";
    t.routes.resize(1);
    t.routes[0].route_id = "R";
    // Index 7 lies past the single route, so the pattern counts as having none even though its
    // route_id matches that route's.
    t.pattern_route = {with_route ? RouteIdx(0) : RouteIdx(7)};
    // The sweep runs past both ends of the table and through its gaps. Only the field that should
    // decide is changed, so reading the other one would give the wrong mode.
    for (int32_t type = -1; type <= 1800; ++type) {
      (with_route ? t.routes[0].route_type : t.patterns[0].route_type) = type;
      auto r = transit_routes(n);
      if (const char* mode = mode_name(type)) {
        ASSERT_TRUE(r) << type;
        ASSERT_EQ(r->rows.size(), 1u);
        EXPECT_EQ(transit_mode_text(r->rows[0].mode), mode) << type;
      } else {
        ASSERT_FALSE(r) << type;
        EXPECT_EQ(r.error().text(), "Unknown GTFS route_type code: " + std::to_string(type));
      }
    }
  }
  // These pin a few entries of the table itself, since a slip in it would otherwise shift the
  // expectation of the loop above.
  EXPECT_STREQ(mode_name(5), "CABLE_CAR");
  EXPECT_STREQ(mode_name(1100), "AIR");
  EXPECT_STREQ(mode_name(715), "BUS");
  for (int32_t refused : {8, -1, 1500, 1702}) EXPECT_EQ(mode_name(refused), nullptr);
}

TEST(ServiceDates, CalendarDates) {
  struct Case {
    uint32_t value;
    bool calendar;
  };
  // The leap-year cases cover each branch of the rule: 2024 divides by 4, 2100 by 100 but not by
  // 400, and 2000 by 400. The others sit on or just beyond the limits of year, month and day, and
  // 4294967295 is the largest value the type holds.
  const Case cases[] = {
      {10000101, true},  {10000100, false}, {9991231, false},  {99991231, true},  {99991232, false},
      {20240229, true},  {20230229, false}, {21000229, false}, {20000229, true},  {20241301, false},
      {20240001, false}, {20240431, false}, {20240430, true},  {0, false},        {4294967295u, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_calendar_date(c.value), c.calendar) << c.value;
}

// A layer of the given services, each used by one trip unless `used` says not.
Network services_network(std::vector<Service> services, std::vector<bool> used,
                         std::vector<std::string> ids = {}) {
  Network n = small_network();
  TransitLayer& t = *n.transit_layer;
  t.patterns.resize(1);
  for (size_t i = 0; i < services.size(); ++i) {
    // A skipped service stays in the layer at its index; it merely has no trip. This needs an
    // entry in used for each service, whereas ids may be empty.
    if (!used[i]) continue;
    Trip trip;
    trip.service = static_cast<uint32_t>(i);
    t.patterns[0].trips.push_back(trip);
  }
  t.services.assign(services.begin(), services.end());
  t.service_ids.assign(ids.begin(), ids.end());
  return n;
}

// Weekdays run from Monday at index 0 to Sunday at index 6, and both bounds are part of the
// calendar. By default the service runs daily.
Service calendar(int32_t start, int32_t end, std::array<bool, 7> weekdays = {1, 1, 1, 1, 1, 1, 1}) {
  Service s;
  s.has_calendar = true;
  s.start_date = start;
  s.end_date = end;
  s.weekdays = weekdays;
  return s;
}

TEST(ServiceDates, UsedServicesOnly) {
  // The unused service has bounds that are no dates; a trip naming a
  // service past the end is ignored.
  Network n = services_network({calendar(20240226, 20240302), calendar(0, 20240230)}, {true, false});
  Trip stray;
  stray.service = 9;
  n.transit_layer->patterns[0].trips.push_back(stray);
  auto d = service_dates(n);
  ASSERT_TRUE(d) << d.error().text();
  // Both bounds are included, and the walk passes through 29 February because 2024 is a leap year.
  EXPECT_EQ(*d, (std::vector<int32_t>{20240226, 20240227, 20240228, 20240229, 20240301, 20240302}));
}

// The first service is valid and the other two are not, so the error must name the second. Its
// end, 30 February, is the faulty bound; its start is a real date.
TEST(ServiceDates, TheFirstUsedServiceWithBoundsThatAreNoDatesNamesItself) {
  Service late = calendar(20240101, 20240230);
  Service zero = calendar(0, 20240101);
  auto d = service_dates(services_network({calendar(20240101, 20240110), late, zero}, {true, true, true},
                                          {"ok", "late", "zero"}));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(),
            "Cannot discover operating dates for service 'late': invalid calendar bounds 20240101 to 20240230. "
            "Specify dates explicitly or correct the GTFS calendar.");
  // Without its id, and with an end that was not an integer.
  d = service_dates(services_network({calendar(20240101, INT32_MIN)}, {true}));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(),
            "Cannot discover operating dates for service '': invalid calendar bounds 20240101 to -2147483648. "
            "Specify dates explicitly or correct the GTFS calendar.");
  // Years below 1000 are no calendar dates here, though requests take them.
  EXPECT_FALSE(service_dates(services_network({calendar(9991231, 10000102)}, {true})));
}

TEST(ServiceDates, ExceptionsAndWeekdays) {
  // Mondays and Fridays of March 2024 (4 March is a Monday); 11 March removed,
  // 12 March (a Tuesday) and 1 May added; exceptions that are no dates skipped.
  Service s = calendar(20240301, 20240331, {1, 0, 0, 0, 1, 0, 0});
  // The last exception removes a Monday that lies before the calendar starts, so it has nothing to
  // take away and must not disturb the result.
  s.exceptions = {{20240311, false}, {20240312, true}, {20240501, true},
                  {20240230, true},  {-20240501, true}, {20231204, false}};
  // A service without a calendar: its added dates alone; a calendar that
  // ends before it starts adds nothing but its exceptions.
  Service only_dates;
  // Removing a date that was never added leaves nothing, so this service contributes 2 January
  // only.
  only_dates.exceptions = {{20240102, true}, {20240103, false}};
  Service reversed = calendar(20240310, 20240301);
  reversed.exceptions = {{20240601, true}};
  auto d = service_dates(services_network({s, only_dates, reversed}, {true, true, true}));
  ASSERT_TRUE(d) << d.error().text();
  // The Mondays and Fridays of March are 1, 4, 8, 11, 15, 18, 22, 25 and 29. Taking out 11 and
  // adding 12 March and 1 May gives the first service's dates; 2 January and 1 June come from the
  // other two.
  EXPECT_EQ(*d, (std::vector<int32_t>{20240102, 20240301, 20240304, 20240308, 20240312, 20240315, 20240318,
                                      20240322, 20240325, 20240329, 20240501, 20240601}));
  // A date that one service removes still comes from another.
  Service other = calendar(20240311, 20240311);
  // Removals act within one service before the dates are joined. Applying them to the joined set
  // would lose 11 March here.
  d = service_dates(services_network({s, other}, {true, true}));
  ASSERT_TRUE(d);
  EXPECT_TRUE(std::find(d->begin(), d->end(), 20240311) != d->end());
}

TEST(ServiceDates, YearAndMonthRollOvers) {
  auto d = service_dates(services_network({calendar(20231230, 20240102), calendar(21000227, 21000301)},
                                          {true, true}));
  ASSERT_TRUE(d);
  // 2100 is not a leap year, so 28 February is followed by 1 March. The two calendars lie far
  // apart, and the dates between them must not appear.
  EXPECT_EQ(*d, (std::vector<int32_t>{20231230, 20231231, 20240101, 20240102, 21000227, 21000228, 21000301}));
  // The whole range of calendar dates: every day once, Sundays one in seven.
  d = service_dates(services_network({calendar(10000101, 99991231, {0, 0, 0, 0, 0, 0, 1})}, {true}));
  ASSERT_TRUE(d);
  // front() and back() are undefined on an empty vector, so this must stop the test first.
  ASSERT_FALSE(d->empty());
  EXPECT_EQ(d->front(), 10000105);  // 1 January 1000 was a Wednesday
  EXPECT_EQ(d->back(), 99991226);
  // ASSERT ends the loop at the first wrong date instead of reporting a failure for each of the
  // many thousands.
  for (int32_t date : *d) ASSERT_EQ(weekday_index(static_cast<uint32_t>(date)), 6u) << date;
}

}  // namespace
}  // namespace velkora
