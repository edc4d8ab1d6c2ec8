#include "options/driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "fares/setup.hpp"
#include "fares/structure.hpp"
#include "itinerary/mc.hpp"
#include "itinerary/transit.hpp"
#include "line_network.hpp"
#include "options/plan.hpp"
#include "street/routing/p2p.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

// ---- the fixture: one street and three stops --------------------------------------------------------
//
// The street of line_network.hpp (along latitude 45 from longitude 7.000 to
// 7.030), stops S1, S2, S3 22 m north of it at 7.002, 7.006 and 7.010. The
// origin lies near S1, the destination near S3 (about 12 minutes on foot).
// Bus "42" (route B42) leaves S1 at 08:05 and reaches S3 at 08:07; rail route
// R-7 (no short name) leaves S1 at 08:10 and reaches S3 at 08:11.

constexpr uint32_t kDate = 20190513;
constexpr int32_t kStart = 8 * 3600;
const GeoPoint kOrigin{45.0, 7.0015};
const GeoPoint kDestination{45.0, 7.0105};

std::string feed_zip() {
  return testing::zip_tables({
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nag,Agency,http://example.com,Europe/Rome\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon\nS1,S1,45.0002,7.002\nS2,S2,45.0002,7.006\nS3,S3,45.0002,7.010\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_long_name,route_type\nB42,ag,42,,3\nR-7,ag,,Regional,2\n"},
      {"trips.txt", "route_id,service_id,trip_id\nB42,daily,bus\nR-7,daily,rail\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "bus,08:05:00,08:05:00,S1,1\nbus,08:06:00,08:06:00,S2,2\nbus,08:07:00,08:07:00,S3,3\n"
       "rail,08:10:00,08:10:00,S1,1\nrail,08:11:00,08:11:00,S3,2\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "daily,1,1,1,1,1,1,1,20190101,20191231\n"},
  });
}

const Network& transit_fixture() {
  static const std::unique_ptr<Network> n = testing::line_feed_network(feed_zip());
  return *n;
}
const Network& street_fixture() {
  static const std::unique_ptr<Network> n = testing::line_street_network();
  return *n;
}

TripOptionsRequest fixture_request() {
  TripOptionsRequest r = default_trip_options_request();
  r.transit_modes = {TransitMode::BUS, TransitMode::RAIL};
  r.date = kDate;
  r.departure_time = kStart;
  r.time_window = 10;
  r.n_threads = 1;
  return r;
}

const TripOption* find_option(const std::vector<TripOption>& options, const std::string& description) {
  for (const TripOption& o : options)
    if (o.description == description) return &o;
  return nullptr;
}

Result<std::vector<std::vector<TripOption>>, CoreError> run(const Network& n, const TripOptionsRequest& r,
                                                            std::vector<GeoPoint> from = {kOrigin},
                                                            std::vector<GeoPoint> to = {kDestination}) {
  return trip_options(n, from, to, r);
}

std::string error_of(const Network& n, const TripOptionsRequest& r, std::vector<GeoPoint> from = {kOrigin},
                     std::vector<GeoPoint> to = {kDestination}) {
  auto x = run(n, r, std::move(from), std::move(to));
  return x ? std::string("(no error)") : x.error().text();
}

TEST(TripOptions, PreparationFailsInOrder) {
  const Network& n = transit_fixture();
  const Network& bare = street_fixture();
  ASSERT_TRUE(n.has_transit());
  ASSERT_FALSE(bare.has_transit());
  TripOptionsRequest r = fixture_request();
  r.criteria = {Criterion::FARE};
  r.walk_resolution = 0;
  const std::string fare_error = error_of(n, r, {kOrigin, kOrigin, kOrigin}, {kDestination});
  {
    TripOptionsRequest only = fixture_request();
    only.criteria = {Criterion::FARE};
    EXPECT_EQ(fare_error, check_fare_criterion(only).error());  // FARE first
  }
  r.criteria.clear();  // an empty list without a fare structure is fine
  EXPECT_EQ(error_of(n, r, {kOrigin, kOrigin, kOrigin}, {kDestination}), "walk_resolution must be at least 1 second, got 0");
  r.walk_resolution = -5;
  EXPECT_EQ(error_of(n, r), "walk_resolution must be at least 1 second, got -5");
  r.walk_resolution = 60;
  EXPECT_EQ(error_of(n, r, {kOrigin, kOrigin, kOrigin}, {kDestination, kDestination}),
            "origins and destinations must pair up: 3 origins, 2 destinations");
  // Transit modes on a feed-less network: refused (after the scenario).
  EXPECT_EQ(error_of(bare, r), "public transport options need the network's transit layer");
}

TEST(TripOptions, FareStructureOnAFeedLessNetworkIsOnlyValidated) {
  const Network& bare = street_fixture();
  TripOptionsRequest r = fixture_request();
  r.transit_modes.clear();
  r.time_window = 3;
  FareStructure bad = default_fare_structure();
  bad.fare_cap = -1;
  const auto validated = validate_fare_structure(bad);
  ASSERT_TRUE(validated);
  r.fare_structure = std::make_shared<FareStructure>(bad);
  EXPECT_EQ(error_of(bare, r), *validated);
  r.fare_structure = std::make_shared<FareStructure>(default_fare_structure());
  auto x = run(bare, r);
  ASSERT_TRUE(x) << x.error().text();
  ASSERT_EQ(x->size(), 1u);
  ASSERT_EQ((*x)[0].size(), 1u);
  EXPECT_EQ((*x)[0][0].fare, 0.0);  // the direct trip costs nothing
}

TEST(TripOptions, DirectTripsWithoutTransitModes) {
  for (const Network* n : {&street_fixture(), &transit_fixture()}) {
    TripOptionsRequest r = fixture_request();
    r.transit_modes.clear();
    for (const StreetMode m : {StreetMode::Walk, StreetMode::Bicycle}) {
      r.mode = m;
      auto x = run(*n, r, {kOrigin, {45.1, 7.0}, {std::nan(""), 7.0}}, {kDestination, kDestination, kDestination});
      ASSERT_TRUE(x) << x.error().text();
      ASSERT_EQ(x->size(), 3u);
      ASSERT_EQ((*x)[0].size(), 1u);
      const TripOption& o = (*x)[0][0];
      EXPECT_EQ(o.description, m == StreetMode::Walk ? "WALK" : "BICYCLE");
      ASSERT_EQ(o.departures.size(), 10u);
      for (int k = 0; k < 10; ++k) EXPECT_EQ(o.departures[k], kStart + 60 * k);
      EXPECT_EQ(o.departure_time, kStart);
      EXPECT_EQ(o.transfers, 0);
      EXPECT_EQ(o.walk_seconds, m == StreetMode::Walk ? o.total_seconds : 0);
      EXPECT_FALSE(o.fare);
      ASSERT_TRUE(o.itinerary);
      EXPECT_EQ(o.itinerary->duration, o.total_seconds);
      EXPECT_TRUE((*x)[1].empty());  // 11 km from the street
      EXPECT_TRUE((*x)[2].empty());  // not a finite point
    }
    // Longer than max_trip_duration: nothing.
    r.mode = StreetMode::Walk;
    r.max_trip_duration = 5;
    auto x = run(*n, r);
    ASSERT_TRUE(x);
    EXPECT_TRUE((*x)[0].empty());
  }
}

TEST(TripOptions, BusRailAndTheDirectTrip) {
  const Network& n = transit_fixture();
  TripOptionsRequest r = fixture_request();
  auto x = run(n, r);
  ASSERT_TRUE(x) << x.error().text();
  ASSERT_EQ(x->size(), 1u);
  const std::vector<TripOption>& options = (*x)[0];
  const TripOption* bus = find_option(options, "WALK > BUS 42 > WALK");
  const TripOption* rail = find_option(options, "WALK > RAIL R-7 > WALK");
  const TripOption* walk = find_option(options, "WALK");
  ASSERT_TRUE(bus);
  ASSERT_TRUE(rail);
  ASSERT_TRUE(walk);
  // The bus is caught from the departures up to 08:04, the rail after.
  EXPECT_EQ(bus->departures.front(), kStart);
  EXPECT_LT(bus->departures.back(), kStart + 5 * 60);
  EXPECT_GT(rail->departures.front(), bus->departures.back());
  EXPECT_EQ(rail->departures.back(), kStart + 7 * 60);  // 08:10 less the walk and the 60 s margin
  EXPECT_EQ(bus->departure_time, bus->departures.back());  // the latest is the fastest
  EXPECT_EQ(bus->arrival_time, bus->departure_time + bus->total_seconds);
  for (const TripOption* o : {bus, rail}) {
    EXPECT_EQ(o->transfers, 0);
    EXPECT_FALSE(o->fare);
    EXPECT_EQ(o->total_seconds, *std::min_element(o->departure_total_seconds.begin(), o->departure_total_seconds.end()));
    ASSERT_TRUE(o->itinerary);
    EXPECT_EQ(o->itinerary->duration, o->total_seconds);
    ASSERT_EQ(o->itinerary->segments.size(), 3u);
    EXPECT_EQ(o->itinerary->segments[0].mode, "WALK");
    EXPECT_EQ(o->itinerary->segments[1].route, o == bus ? "B42" : "R-7");
    EXPECT_EQ(o->itinerary->segments[2].mode, "WALK");
  }
  // Ranked by total time; options numbered from 1.
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].option, static_cast<int32_t>(i + 1));
    if (i > 0) EXPECT_LE(options[i - 1].total_seconds, options[i].total_seconds);
    if (options[i].itinerary) EXPECT_EQ(options[i].itinerary->option, i + 1);
  }

  // max_options 1 keeps the fastest; itineraries off builds none.
  r.max_options = 1;
  r.itineraries = false;
  auto one = run(n, r);
  ASSERT_TRUE(one);
  ASSERT_EQ((*one)[0].size(), 1u);
  EXPECT_EQ((*one)[0][0].description, options[0].description);
  EXPECT_FALSE((*one)[0][0].itinerary);
}

TEST(TripOptions, FaresOfOptionsAndTheirItineraries) {
  const Network& n = transit_fixture();
  TripOptionsRequest r = fixture_request();
  auto s = setup_fare_structure(n, 2.5, "MODE");
  ASSERT_TRUE(s) << s.error();
  r.fare_structure = std::make_shared<FareStructure>(std::move(s).value());
  auto x = run(n, r);
  ASSERT_TRUE(x) << x.error().text();
  const TripOption* bus = find_option((*x)[0], "WALK > BUS 42 > WALK");
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->fare, 2.5);
  ASSERT_TRUE(bus->itinerary);
  EXPECT_EQ(bus->itinerary->total_fare, 2.5);
  if (const TripOption* walk = find_option((*x)[0], "WALK")) {
    EXPECT_EQ(walk->fare, 0.0);
    ASSERT_TRUE(walk->itinerary);
    EXPECT_EQ(walk->itinerary->total_fare, 0.0);
  }
}

TEST(TripOptions, CancelledBeforeOrDuringPlanning) {
  const Network& n = transit_fixture();
  TripOptionsRequest r = fixture_request();
  cancel(r.cancel_flag);
  auto x = run(n, r);
  ASSERT_FALSE(x);
  EXPECT_TRUE(x.error().is_cancelled());
  // No pairs: still Cancelled, and without cancel an empty list.
  auto none = run(n, r, {}, {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is_cancelled());
  TripOptionsRequest fresh = fixture_request();
  auto empty = run(n, fresh, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// ---- a car egress behind a restriction with two via ways ---------------------------------------------

// Car streets behind a "no" restriction with two via ways
// (two_via_car_network), the destination on the two-way street past it. A
// backward car search from it without memo meets the restriction and refuses
// it; the pair's recorder carries a memo, so the request goes through.
TEST(TripOptions, CarEgressThroughTwoViaWays) {
  const Network n = testing::two_via_car_network();
  TripOptionsRequest r = fixture_request();
  r.transit_modes = {TransitMode::BUS};
  r.mode = StreetMode::Car;
  r.egress_mode = StreetMode::Car;
  r.time_window = 2;
  const GeoPoint from{45.0005, 7.0}, to{45.0055, 7.0};

  // The search without memo really crosses the restriction.
  {
    ItineraryRequest ir = default_itinerary_request();
    ir.mode = ir.egress_mode = StreetMode::Car;
    ir.transit_modes = {TransitMode::BUS};
    ir.date = kDate;
    auto tc = prepare_itinerary_transit(n.street_layer, *n.transit_layer, n.walk_transfers, ir, std::nullopt, true);
    ASSERT_TRUE(tc) << tc.error();
    P2pSearch s = stop_search(*tc, StreetMode::Car, true);
    std::vector<uint32_t> scratch;
    const Linkage target = link_point_standard(n.street_layer, to.lat, to.lon, StreetMode::Car, scratch);
    ASSERT_TRUE(target.found);
    add_origin_edge(s, target.from_vertex, target.edge & ~1u, target.along_from_mm, target.off_street_mm);
    add_origin_edge(s, target.to_vertex, target.edge | 1u, target.along_to_mm, target.off_street_mm);
    run_p2p_search(s);
    ASSERT_TRUE(s.note);
    EXPECT_EQ(*s.note, kBackwardViaNote);
  }
  auto one = trip_options(n, std::vector<GeoPoint>{from, from}, std::vector<GeoPoint>{to, to}, r);
  ASSERT_TRUE(one) << one.error().text();
  ASSERT_EQ(one->size(), 2u);
  // Each pair keeps its direct drive (it starts on F, so the restriction
  // from F does not bind it), although its egress search met the restriction.
  for (const auto& pair : *one) {
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].description, "CAR");
    EXPECT_EQ(pair[0].departures.size(), 2u);
  }
  r.n_threads = 8;
  auto eight = trip_options(n, std::vector<GeoPoint>{from, from}, std::vector<GeoPoint>{to, to}, r);
  ASSERT_TRUE(eight) << eight.error().text();
  EXPECT_EQ(*one, *eight);
}

// ---- the shared feeds ----------------------------------------------------------------------------------

// 100 pairs beside two stops of one pattern, the second after the first
// (offsets of about 50 m), patterns and positions taken in turn.
void shared_pairs(const TransitLayer& t, std::vector<GeoPoint>& from, std::vector<GeoPoint>& to) {
  const auto [a, b] = testing::pattern_stop_pairs(t, 100, 1);
  for (const auto& [lat, lon] : a) from.push_back({lat, lon});
  for (const auto& [lat, lon] : b) to.push_back({lat, lon});
}

TEST(TripOptions, SharedFeedsOnAnyNumberOfThreads) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "cobb-county"}) {
    const Network& n = testing::shared_transit_network(area);
    ASSERT_TRUE(n.transit_layer) << area;
    std::vector<GeoPoint> from, to;
    shared_pairs(*n.transit_layer, from, to);
    TripOptionsRequest r = default_trip_options_request();
    r.transit_modes.assign(std::begin(kSelectableModes), std::end(kSelectableModes));
    r.date = 20211013;
    r.departure_time = 7 * 3600;
    r.time_window = 30;
    r.n_threads = 1;
    auto one = trip_options(n, from, to, r);
    ASSERT_TRUE(one) << area << ": " << one.error().text();
    ASSERT_EQ(one->size(), 100u);
    size_t options = 0, transit = 0, checked = 0;
    for (const auto& pair : *one)
      for (const TripOption& o : pair) {
        ++options;
        ASSERT_FALSE(o.departures.empty());
        EXPECT_TRUE(std::is_sorted(o.departures.begin(), o.departures.end()));
        EXPECT_EQ(std::adjacent_find(o.departures.begin(), o.departures.end()), o.departures.end());
        EXPECT_EQ(o.total_seconds,
                  *std::min_element(o.departure_total_seconds.begin(), o.departure_total_seconds.end()));
        if (o.transfers > 0 || o.description.find(" > ") != std::string::npos) ++transit;
        if (o.itinerary && o.itinerary->segments.size() >= 2 && o.itinerary->segments.front().mode == "WALK" &&
            o.itinerary->segments.back().mode == "WALK") {
          EXPECT_EQ(o.itinerary->duration, o.total_seconds) << area << " " << o.description;
          ++checked;
        }
      }
    EXPECT_GT(transit, 50u) << area;
    EXPECT_GT(checked, 50u) << area;
    // An interrupt while the pairs are planned gives Cancelled, or, when
    // the planning was already over, the whole list: never a part of it.
    {
      TripOptionsRequest c = r;
      c.cancel_flag = new_cancel_flag();
      c.n_threads = 4;
      std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel(c.cancel_flag);
      });
      auto x = trip_options(n, from, to, c);
      raiser.join();
      if (x) EXPECT_TRUE(*x == *one) << area;
      else EXPECT_TRUE(x.error().is_cancelled()) << area;
    }
    for (const size_t threads : {2u, 8u}) {
      r.n_threads = threads;
      auto other = trip_options(n, from, to, r);
      ASSERT_TRUE(other) << area;
      EXPECT_TRUE(*other == *one) << area << " on " << threads << " threads";
    }
    (void)options;

    // Street trips only: each pair its direct trip once per minute, or nothing.
    r.transit_modes.clear();
    r.n_threads = 4;
    auto direct = trip_options(n, from, to, r);
    ASSERT_TRUE(direct) << area;
    size_t with_trip = 0;
    for (const auto& pair : *direct) {
      if (pair.empty()) continue;
      ++with_trip;
      ASSERT_EQ(pair.size(), 1u);
      EXPECT_EQ(pair[0].description, "WALK");
      ASSERT_EQ(pair[0].departures.size(), 30u);
      EXPECT_EQ(pair[0].departures.back(), 7 * 3600 + 29 * 60);
      EXPECT_EQ(pair[0].walk_seconds, pair[0].total_seconds);
    }
    EXPECT_GT(with_trip, 10u) << area;
  }
}

}  // namespace
}  // namespace velkora
