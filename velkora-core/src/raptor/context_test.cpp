/*
 * Checks the step that turns a transit request into its prepared context, first through the two
 * pure conversions (buffer size and fare limit) and then on the shared Atlanta network. The
 * Atlanta tests build options with atlanta_options, change a few fields and pass them through
 * prepare. What comes back is compared with tables built directly from the lower-level functions,
 * with a second preparation that differs in one option, or with the expected refusal text. The
 * network is shared between tests, so a test that needs a broken timetable works on its own copy.
 */
#include "raptor/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fares/setup.hpp"
#include "network/network.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// ---- conversions and the buffer size --------------------------------------------

TEST(TransitBufferSize, DrawsWindowAndStopsMultiplyInSixtyFourBits) {
  // The limit is 2^61 values and the boundary itself is refused. With 65535 x 32768 draws, 2^30 +
  // 2^14 stops give 2^61 - 2^29, which passes, while 2^30 + 2^15 stops give 2^61 + 2^45 - 2^30,
  // which is refused. These products also exceed 32 bits by far, so narrower arithmetic would wrap
  // and accept them.
  const struct {
    int32_t window, draws;
    bool frequencies;
    uint64_t stops;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {1, 5, false, (uint64_t{1} << 61) - 1, nullptr},
      {1, 5, false, uint64_t{1} << 61,
       "time_window x draws_per_minute x stops (2305843009213693952) is too large to allocate"},
      {65535, 32768, true, (uint64_t{1} << 30) + (1 << 14), nullptr},  // just below 2^61
      {65535, 32768, true, (uint64_t{1} << 30) + (1 << 15),
       "time_window x draws_per_minute x stops (2305878192512040960) is too large to allocate"},
      // The draws count only with frequency-based trips.
      {65535, 32768, false, (uint64_t{1} << 30) + (1 << 15), nullptr},
      {2147483647, 1, true, (uint64_t{1} << 30) + 1,
       "time_window x draws_per_minute x stops (2305843010287435775) is too large to allocate"},
      {10, 5, true, 0, nullptr},
  };
  // The number in the text is the product that was compared, so without frequency trips it leaves
  // the draws out: window 1, draws 5 and 2^61 stops report 2^61, not five times that.
  for (const auto& c : cases) {
    const auto e = travel_time_buffer_error(c.window, c.draws, c.frequencies, c.stops);
    if (c.error)
      EXPECT_EQ(e, std::optional<std::string>(c.error)) << c.window << " " << c.stops;
    else
      EXPECT_FALSE(e) << *e;
  }
}

// The float rounding decides the half-cent cases. Infinity and 1e12 end at the same largest value
// by different ways, the second through the clamp, and NaN has to be caught because converting it
// to an integer is undefined.
TEST(FareLimit, MaxFareInWholeCentsOfItsFloat) {
  const struct {
    double max_fare;
    int32_t cents;
  } cases[] = {
      {1.005, 101},  // float(1.005) x 100 is 100.5 in float; in double it would give 100
      {std::numeric_limits<double>::infinity(), 2147483647},
      {0.0, 0},
      {4.35, 435},
      {2.675, 268},
      {1e12, 2147483647},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  // The message prints the fare because the loop shares one expectation between the cases.
  for (const auto& c : cases) EXPECT_EQ(max_fare_in_cents(c.max_fare), c.cents) << c.max_fare;
  // Shows that the 1.005 case really tells the two arithmetics apart: in double the product stays
  // just under 100.5, so the floor gives 100 where the float path gives 101.
  EXPECT_EQ(std::floor(1.005 * 100 + 0.5), 100.0);
}

// ---- the preparation on atlanta ---------------------------------------------------------

const Network& atlanta() { return testing::shared_transit_network("atlanta"); }

// Base request of the Atlanta tests, departing at 28800 s. Each test changes its own copy, so a
// field not set there keeps the value from here or from the defaults.
SearchOptions atlanta_options() {
  SearchOptions o = default_search_options();
  o.date = 20211011;  // a Monday within the feed's calendar
  o.departure_time = 8 * 3600;
  o.n_threads = 4;
  return o;
}

// The last argument is fixed, so two calls with the same n are meant to give the same points and
// preparations can be compared destination by destination.
Destinations atlanta_points(size_t n) {
  return Destinations{testing::random_points_in_box(atlanta().street_layer, n, 3)};
}

// The context keeps a pointer to `o`, so the caller's options must live as long as the result. A
// non-null `transit` replaces the timetable alone; streets and walking tables still come from the
// shared network, so the replacement has to keep the same stops.
Result<TransitSearchContext, CoreError> prepare(const SearchOptions& o, const Destinations& d,
                                                const TransitLayer* transit = nullptr) {
  const Network& n = atlanta();
  return prepare_transit_search(n.street_layer, transit ? *transit : *n.transit_layer, n.walk_transfers,
                                d, o);
}

// The placeholder lets a preparation that unexpectedly succeeds fail the text comparison with a
// readable message, instead of reading an error that is not there.
std::string error_of(const Result<TransitSearchContext, CoreError>& r) {
  return r.ok() ? std::string("(no error)") : r.error().text();
}

// Order is proved by giving a request two or more faults at once and checking whose text comes
// back. A reordering of the steps in prepare_transit_search would show here as the wrong message.
TEST(TransitContext, RefusesInOrderOptionsTimetableLinkingFaresScenario) {
  VK_REQUIRE_SHARED_DATA();
  ASSERT_TRUE(atlanta().has_transit());
  const Destinations d = atlanta_points(50);
  TransitLayer bad_headway = *atlanta().transit_layer;
  bool changed = false;
  for (Pattern& p : bad_headway.patterns)
    for (Trip& t : p.trips)
      if (!changed && !t.frequencies.empty()) {
        // One zero headway is enough for the refusal, so `changed` stops after the first trip with
        // a frequency entry. The assertion below makes sure that the feed had one; otherwise the
        // headway checks would fail for an unrelated reason.
        t.frequencies[0].headway_secs = 0;
        changed = true;
      }
  ASSERT_TRUE(changed);
  CancelFlag raised;
  raised.cancel();

  // Three faults together: a zero date, a raised cancel flag and the bad headway. The date text
  // shows that the options are checked before the timetable is built.
  SearchOptions no_date = atlanta_options();
  no_date.date = 0;
  no_date.cancel = raised;
  EXPECT_EQ(error_of(prepare(no_date, d, &bad_headway)),
            "date must be a calendar date written yyyymmdd, got 0");

  SearchOptions cancelled = atlanta_options();
  cancelled.cancel = raised;
  // The flag is raised here too, yet the headway is reported, so the timetable is built before
  // cancellation is noticed. With the good layer the same options get past it and end as
  // cancelled.
  const std::string headway = error_of(prepare(cancelled, d, &bad_headway));
  EXPECT_NE(headway.find("headway_secs of 0"), std::string::npos) << headway;
  const auto stopped = prepare(cancelled, d);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.error().is_cancelled());

  SearchOptions limit = atlanta_options();
  limit.max_fare = 2;
  // `rfind(text, 0) == 0` is a starts-with test; the rest of the message is left open.
  EXPECT_EQ(error_of(prepare(limit, d)).rfind("max_fare requires a fare_structure: max_fare is 2 ", 0), 0u);

  SearchOptions fares = atlanta_options();
  fares.fare_structure = std::make_shared<const FareStructure>(default_fare_structure());
  // This scenario with car access is refused on its own further down, so it is the second fault
  // that the fare refusal must come before.
  fares.scenario.carspeed_scale = 1e-4f;
  fares.access_mode = StreetMode::Car;
  // The default structure has no fares_per_route row for the network's
  // routes: the calculator's refusal comes before the scenario's.
  const std::string no_row = error_of(prepare(fares, d));
  EXPECT_EQ(no_row.rfind("fare_structure$fares_per_route has no row for agency_id \"MARTA\" and route_id ", 0),
            0u)
      << no_row;

  // A scenario that leaves cars below 1 cm/s is refused only when the access
  // drives.
  SearchOptions closed = atlanta_options();
  closed.scenario.carspeed_scale = 1e-4f;
  // Car egress is chosen on purpose: it runs on the network's own street layer, so the slowed cars
  // do not make it fail. The changed layer is still built for walking access.
  closed.egress_mode = StreetMode::Car;
  const auto walk_access = prepare(closed, d);
  ASSERT_TRUE(walk_access.ok()) << error_of(walk_access);
  EXPECT_TRUE(walk_access->changed_street_layer);
  closed.access_mode = StreetMode::Car;
  const std::string refusal = error_of(prepare(closed, d));
  EXPECT_EQ(refusal.rfind("the scenario leaves ", 0), 0u) << refusal;
}

TEST(TransitContext, LinksPerModeEgressTablesInSecondsAndTheRequestsConversions) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = atlanta();
  const Destinations d = atlanta_points(3000);
  SearchOptions o = atlanta_options();
  // 5 km/h is 1.3888888 m/s in float. The context keeps it twice, as about 1388.8888 mm/s and cut
  // to 1388, and the egress times below must use the cut value.
  o.walk_speed = 5.0;
  o.max_walk_time = 15;
  o.max_trip_duration = 90;
  const auto walk = prepare(o, d);
  ASSERT_TRUE(walk.ok()) << error_of(walk);
  const TransitSearchContext& c = *walk;
  EXPECT_FALSE(c.changed_street_layer);
  EXPECT_EQ(&c.access_layer(), &n.street_layer);
  EXPECT_EQ(c.max_trip_seconds, 5400);
  EXPECT_EQ(c.walk_speed_mm_s, static_cast<double>(1.3888888f * 1000.0f));
  EXPECT_EQ(c.walk_speed_mm_s_int, 1388);
  EXPECT_EQ(c.max_fare_cents, 2147483647);
  EXPECT_EQ(c.access_routers.access_limit, 900);
  EXPECT_FALSE(c.access_routers.walking);
  EXPECT_EQ(c.timetable.pattern_count(), n.transit_layer->patterns.size());

  const CancelFlag flag;
  const auto walk_links = link_destinations(d, n.street_layer, StreetMode::Walk, 1, flag);
  ASSERT_TRUE(walk_links.ok());
  EXPECT_EQ(*c.access_links, **walk_links);
  // Rebuilds the egress table from its parts. The conversion to seconds takes 1388 mm/s and the
  // limit of 15 x 60 = 900 s, and a time of exactly 900 is not kept.
  auto want = walk_egress_to_points(*n.transit_layer, n.walk_transfers.stop_walk_tables, n.street_layer,
                                    d.points, **walk_links, 1, flag);
  ASSERT_TRUE(want);
  egress_to_seconds(*want, 1388, 900);
  EXPECT_TRUE(c.egress_tables == *want);
  // Equality alone would also hold for two empty tables, so the counts require both destinations
  // without a stop in reach and destinations with some.
  size_t empty = 0, pairs = 0;
  for (const EgressList& l : c.egress_tables) {
    empty += l.empty();
    pairs += l.size();
    for (const auto& [stop, t] : l) EXPECT_LT(t, 900);
  }
  EXPECT_GT(empty, 0u);
  EXPECT_GT(pairs, 0u);

  // Cycling access, walking egress: the access links are the bicycle's.
  SearchOptions bike = o;
  bike.access_mode = StreetMode::Bicycle;
  const auto b = prepare(bike, d);
  ASSERT_TRUE(b.ok());
  const auto bike_links = link_destinations(d, n.street_layer, StreetMode::Bicycle, 1, flag);
  EXPECT_EQ(*b->access_links, **bike_links);
  EXPECT_NE(**bike_links, **walk_links);
  // The egress mode is still walking, so changing the access mode must leave the egress table as
  // it was.
  EXPECT_TRUE(b->egress_tables == c.egress_tables);
  EXPECT_TRUE(b->access_routers.walking);
}

TEST(TransitContext, BicycleEgressIgnoresTheStressLimit) {
  VK_REQUIRE_SHARED_DATA();
  const Destinations d = atlanta_points(2000);
  SearchOptions o = atlanta_options();
  o.egress_mode = StreetMode::Bicycle;
  o.max_bike_time = 10;
  std::optional<EgressTable> first;
  // The table for stress level 1 is the reference for the other levels. If the limit reached the
  // egress search, a stricter level would drop or lengthen some rides.
  for (uint32_t lts : {1u, 2u, 3u, 4u}) {
    o.max_lts = lts;
    const auto c = prepare(o, d);
    ASSERT_TRUE(c.ok()) << error_of(c);
    if (!first) first = c->egress_tables;
    EXPECT_TRUE(c->egress_tables == *first) << lts;
  }
  size_t pairs = 0;
  for (const EgressList& l : *first)
    for (const auto& [stop, t] : l) {
      ++pairs;
      // 10 minutes of cycling is 600 s, and the bound is exclusive as for walking.
      EXPECT_LT(t, 600);
    }
  EXPECT_GT(pairs, 0u);
}

TEST(TransitContext, ACarSpeedScenarioChangesCarAccessButNotCarEgress) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = atlanta();
  const Destinations d = atlanta_points(1000);
  SearchOptions o = atlanta_options();
  o.access_mode = o.egress_mode = StreetMode::Car;
  o.max_car_time = 10;
  const auto plain = prepare(o, d);
  SearchOptions slow = o;
  slow.scenario.carspeed_scale = 0.5f;
  const auto scaled = prepare(slow, d);
  ASSERT_TRUE(plain.ok() && scaled.ok()) << error_of(plain) << error_of(scaled);
  EXPECT_FALSE(plain->changed_street_layer);
  ASSERT_TRUE(scaled->changed_street_layer);
  EXPECT_EQ(&scaled->access_layer(), scaled->changed_street_layer.get());
  // Halved speeds would lengthen car egress if it ran on the changed layer, so equal tables show
  // that it uses the network's own.
  EXPECT_TRUE(plain->egress_tables == scaled->egress_tables);
  EXPECT_EQ(*plain->access_links, *scaled->access_links);

  AccessBuffers a, b;
  int64_t sum_plain = 0, sum_scaled = 0;
  size_t slower = 0;
  for (const GeoPoint& p : atlanta_points(20).points) {
    const bool la = origin_access_search(plain->access_routers, plain->access_layer(), *n.transit_layer,
                                         p.lat, p.lon, *plain->access_links, a);
    const bool lb = origin_access_search(scaled->access_routers, scaled->access_layer(),
                                         *n.transit_layer, p.lat, p.lon, *scaled->access_links, b);
    // The scale changes speeds and not where streets lie, so both searches must agree on whether
    // the origin can be used.
    ASSERT_EQ(la, lb);
    if (!la) continue;
    for (size_t i = 0; i < a.direct_times.size(); ++i) {
      // Destinations missing on either side are left out: at half speed some fall outside the 10
      // minutes, and their kUnreached marker would distort the sums.
      if (a.direct_times[i] == kUnreached || b.direct_times[i] == kUnreached) continue;
      sum_plain += a.direct_times[i];
      sum_scaled += b.direct_times[i];
      slower += b.direct_times[i] > a.direct_times[i];
    }
  }
  EXPECT_GT(slower, 100u);
  EXPECT_GT(sum_scaled, sum_plain);
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// A fare structure makes the fare tables: the calculator for the network's
// patterns, the date's services, the pattern flags of the modes and the
// multi-criteria tables; without one there are none.
TEST(TransitContext, FareTablesOfAStructure) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = atlanta();
  const Destinations d = atlanta_points(20);
  SearchOptions o = atlanta_options();
  const auto plain = prepare(o, d);
  ASSERT_TRUE(plain.ok()) << error_of(plain);
  EXPECT_FALSE(plain->fare_search);
  auto s = setup_fare_structure(n, 2.5, "MODE");
  ASSERT_TRUE(s.ok()) << s.error();
  o.fare_structure = std::make_shared<const FareStructure>(std::move(s).value());
  // Restricting the modes makes the pattern flags depend on the mode as well as on the date.
  o.transit_modes = {TransitMode::BUS};
  const auto with = prepare(o, d);
  ASSERT_TRUE(with.ok()) << error_of(with);
  ASSERT_TRUE(with->fare_search);
  const FareSearch& f = *with->fare_search;
  const TransitLayer& layer = *n.transit_layer;
  EXPECT_EQ(f.calculator.pattern_fares.size(), layer.patterns.size());
  EXPECT_EQ(f.services, active_services(layer, o.date, weekday_index(o.date)));
  ASSERT_EQ(f.pattern_active.size(), layer.patterns.size());
  ASSERT_EQ(f.pattern_tables.size(), layer.patterns.size());
  size_t buses = 0;
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    const PatternIdx pi = PatternIdx::at(p);
    // The flags are the timetable's: mode and a running service.
    EXPECT_EQ(f.pattern_active[p] == 1, with->timetable.runs(pi)) << p;
    buses += f.pattern_active[p];
    // Checked in one direction: a pattern that has a table must be active and free of frequency
    // trips. An active pattern without a table is accepted.
    if (f.pattern_tables[p]) {
      EXPECT_EQ(f.pattern_active[p], 1);
      EXPECT_FALSE(layer.patterns[pi].has_frequency_trips);
    }
  }
  EXPECT_GT(buses, 0u);
  // A bad structure is the calculator's text.
  FareStructure bad = *o.fare_structure;
  // The structure is held as const and shared, so the invalid cap goes into a copy that is wrapped
  // anew.
  bad.fare_cap = -1;
  o.fare_structure = std::make_shared<const FareStructure>(bad);
  EXPECT_EQ(error_of(prepare(o, d)), "fare_structure$fare_cap must be a number >= 0, got -1");
}

}  // namespace
}  // namespace velkora
