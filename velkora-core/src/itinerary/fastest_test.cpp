/*
 * Checks which plan the builder keeps for one pair, mostly on a small made-up bus line whose trips
 * are timed to the second. A fixture owns the network, request and transit context and lends them
 * to the builder as a PairContext. Because the street is the same in every fixture, access and
 * egress times measured by a probe run can be used to place departures and arrivals in a later
 * fixture, so that ties and one-second differences are exact. The last test takes a real feed
 * instead, runs RAPTOR again on the stop lists the builder returned and replays each transit plan
 * leg by leg.
 */
#include "itinerary/fastest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/setup.hpp"
#include "itinerary/links.hpp"
#include "line_network.hpp"
#include "network/network.hpp"
#include "raptor/range_raptor.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit/services.hpp"

namespace velkora {
namespace {

using testing::LineStop;
using testing::LineTrip;

// Stops S1 to S5 22 m north of the street, 315 m apart; the origin near S1,
// the destination near S3 (about 12 minutes apart on foot).
constexpr int32_t kStart = 8 * 3600;
constexpr PairPoint kOrigin{45.0, 7.0015};
constexpr PairPoint kDest{45.0, 7.0105};

// A network, its request and context, and one pair.
struct Fixture {
  std::unique_ptr<Network> network;
  std::unique_ptr<ItineraryRequest> request;
  std::optional<ItineraryTransitContext> ctx;
  std::vector<PairPoint> origins{kOrigin}, destinations{kDest};
  std::vector<uint32_t> scratch;

  // Borrows everything from the fixture: the pointers and spans hold only while it lives and its
  // vectors are not resized. It is built anew for each run, so a test may replace `origins` or
  // `destinations` after the fixture is made. Without a context the transit pointer is null and
  // the pair is planned on the street only.
  PairContext pair() {
    PairContext p;
    p.street = &network->street_layer;
    p.transit = ctx ? &*ctx : nullptr;
    p.request = request.get();
    p.origins = origins;
    p.destinations = destinations;
    p.pair = 0;
    p.scratch = &scratch;
    return p;
  }
  // A refused plan is recorded as a failure but does not stop the test; the empty step returned
  // then fails the caller's check on the number of plans. A test passes its own recorder only when
  // it looks at the flag or the choices afterwards.
  FastestPlanStep plan(ViaWayRecorder* rec = nullptr) {
    ViaWayRecorder own;
    auto step = plan_fastest_itinerary(pair(), rec ? *rec : own);
    EXPECT_TRUE(step) << (step ? "" : step.error().text());
    return step ? std::move(step).value() : FastestPlanStep{};
  }
};

// Every fixture has a night trip through all stops, so that every stop is
// linked and the street is the same in every case.
std::unique_ptr<Fixture> fixture(std::vector<LineTrip> trips, const ItineraryRequest& r, bool with_fares = false) {
  // `trips` is taken by value, so adding the night trip leaves the caller's list as it was for its
  // next case. The night trip starts at 22:00, 14 hours after kStart.
  auto f = std::make_unique<Fixture>();
  trips.push_back({"Z", {{0, 22 * 3600}, {1, 22 * 3600 + 60}, {2, 22 * 3600 + 120}, {3, 22 * 3600 + 180},
                         {4, 22 * 3600 + 240}}});
  f->network = testing::line_network(testing::line_bus_stops(), trips);
  f->request = std::make_unique<ItineraryRequest>(r);
  // Leaves `ctx` empty, which the callers' ASSERT_TRUE(f->ctx) catches before pair() would
  // dereference the null network.
  if (!f->network) return f;
  std::optional<FareCalculator> fares;
  if (with_fares) {
    auto s = setup_fare_structure(*f->network, 2.5, "GENERIC");
    EXPECT_TRUE(s) << s.error();
    // The structure has to be in the request before the context is prepared from that request
    // below; the calculator built from it moves into the context.
    f->request->fare_structure = std::make_shared<FareStructure>(std::move(s).value());
    auto c = build_fare_calculator(*f->request->fare_structure, *f->network->transit_layer);
    EXPECT_TRUE(c) << c.error();
    fares = std::move(c).value();
  }
  if (!f->request->transit_modes.empty()) {
    auto c = prepare_itinerary_transit(f->network->street_layer, *f->network->transit_layer,
                                       f->network->walk_transfers, *f->request, std::move(fares), false);
    EXPECT_TRUE(c) << c.error();
    if (c) f->ctx.emplace(std::move(c).value());
  }
  return f;
}

// Stops are numbered from 0 in these tests, so 0 is S1 and 2 is S3. A stop the street search did
// not record gives nullopt, not a time of 0.
std::optional<int32_t> time_of(const AccessStops& stops, uint32_t stop) {
  for (const auto& [s, t] : stops)
    if (s.value() == stop) return t;
  return std::nullopt;
}

std::string modes(const ItineraryPlan& p) {
  std::string s;
  for (const LegPlan& l : p.legs) s += (s.empty() ? "" : " ") + l.mode;
  return s;
}

// Bus A from S1 to S3 at 08:03 and 08:06: the bus beats the walk.
TEST(FastestItinerary, RoutesThePairWithRaptorAndChecksItsLegs) {
  auto f = fixture({{"A", {{0, kStart + 180}, {2, kStart + 360}}}}, testing::line_bus_request(1));
  ASSERT_TRUE(f->ctx);
  ViaWayRecorder rec;
  const FastestPlanStep step = f->plan(&rec);
  EXPECT_FALSE(step.multi_criteria);
  ASSERT_EQ(step.plans.size(), 1u);
  const ItineraryPlan& p = step.plans[0];
  EXPECT_EQ(modes(p), "WALK BUS WALK");
  EXPECT_FALSE(p.street_only);
  EXPECT_EQ(p.leg_count, 1u);
  EXPECT_EQ(p.departure, kStart);
  const auto a = time_of(step.access_stops, 0), e = time_of(step.egress_stops, 2);
  ASSERT_TRUE(a && e);
  EXPECT_EQ(p.legs[0].duration, *a);
  // The traveller leaves at kStart and reaches S1 after *a seconds; the bus leaves at 180, so the
  // rest is waiting.
  EXPECT_EQ(p.legs[1].wait, 180 - *a);
  EXPECT_EQ(p.legs[1].duration, 180);
  EXPECT_EQ(p.legs[1].route, "A");
  EXPECT_EQ(p.legs[1].board_stop_id, "feed:S1");
  EXPECT_EQ(p.legs[1].alight_stop_id, "feed:S3");
  EXPECT_EQ(p.legs[2].duration, *e);
  // Walk, wait and ride add up to *a + (180 - *a) + 180 = 360, whatever the access time is; only
  // the egress walk comes on top.
  EXPECT_EQ(p.travel_time, 360 + *e);
  EXPECT_EQ(p.duration, p.travel_time);
  EXPECT_FALSE(p.legs[0].osm_id_list.empty());
  EXPECT_FALSE(p.legs[2].edge_id_list.empty());
  EXPECT_TRUE(std::is_sorted(step.access_stops.begin(), step.access_stops.end()));
  EXPECT_TRUE(std::is_sorted(step.egress_stops.begin(), step.egress_stops.end()));
  for (const auto& [s, t] : step.egress_stops) EXPECT_LT(t, 60 * f->request->max_trip_duration);

  // Assembled: one itinerary, option 1.
  ViaWayRecorder again;
  auto built = build_fastest_itinerary(f->pair(), again);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->itineraries.size(), 1u);
  EXPECT_EQ(built->itineraries[0].segments.size(), 3u);
  EXPECT_EQ(built->itineraries[0].option, 1u);
  EXPECT_FALSE(built->multi_criteria);
}

TEST(FastestItinerary, NonFiniteCoordinatesGiveNoItinerary) {
  auto f = fixture({{"A", {{0, kStart + 180}, {2, kStart + 360}}}}, testing::line_bus_request(1));
  ASSERT_TRUE(f->ctx);
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (const double v : bad) {
    for (int k = 0; k < 4; ++k) {
      // Both points are reset first, so exactly one of the four coordinates is bad in each of the
      // 12 runs.
      f->origins = {kOrigin};
      f->destinations = {kDest};
      (k == 0 ? f->origins[0].first : k == 1 ? f->origins[0].second : k == 2 ? f->destinations[0].first
                                                                               : f->destinations[0].second) = v;
      ViaWayRecorder rec;
      rec.multi_criteria = true;  // the flag is left as the recorder holds it
      auto step = plan_fastest_itinerary(f->pair(), rec);
      ASSERT_TRUE(step);
      EXPECT_TRUE(step->plans.empty());
      EXPECT_TRUE(step->multi_criteria);
      // No recorded choice shows that the pair was turned away before any street search, the
      // direct trip included.
      EXPECT_TRUE(rec.choices.empty());
    }
  }
}

// The probe: the walk, the access time to S1 and the egress time from S3
// (and S2) of the pair, so that trips can be timed to the second.
struct Probe {
  int32_t walk = 0, access_s1 = 0, egress_s2 = 0, egress_s3 = 0;
};
// The times come from the street searches, not from the bus trips, so they hold for other fixtures
// with the same street and destination. The walk is measured by a direct call because the plan
// step keeps only the fastest plan.
Probe probe(const PairPoint& dest = kDest) {
  auto f = fixture({{"A", {{0, kStart + 600}, {2, kStart + 700}}}, {"B", {{0, kStart + 600}, {1, kStart + 700}}}},
                   testing::line_bus_request(1));
  Probe p;
  if (!f->ctx) return p;
  // Only the pair changes; network and context were built without the destination and stay valid.
  f->destinations = {dest};
  ItineraryRequest walk = *f->request;
  walk.transit_modes.clear();
  std::vector<uint32_t> scratch;
  ViaWayRecorder rec;
  const auto direct = direct_street_trip(f->network->street_layer, walk, kOrigin.first, kOrigin.second, dest.first,
                                         dest.second, scratch, rec);
  EXPECT_TRUE(direct);
  if (direct) p.walk = direct->travel_time;
  const FastestPlanStep step = f->plan();
  // -1 marks a stop missing from the list and fails a check such as ASSERT_GT(p.access_s1, 0)
  // before it can distort the trip times.
  p.access_s1 = time_of(step.access_stops, 0).value_or(-1);
  p.egress_s2 = time_of(step.egress_stops, 1).value_or(-1);
  p.egress_s3 = time_of(step.egress_stops, 2).value_or(-1);
  return p;
}

TEST(FastestItinerary, DirectTripWinsATieAndTheFasterPlanStays) {
  const Probe p = probe();
  ASSERT_GT(p.walk, 0);
  ASSERT_GT(p.access_s1, 0);
  ASSERT_GT(p.egress_s3, 0);
  // This is the length of the ride from S1 to S3 at delta 0. Being above 60 s, it leaves at least
  // 60 s at delta -1, so the trip never runs backwards.
  ASSERT_GT(p.walk - p.egress_s3 - p.access_s1 - 80, 60);
  // Arrival at S3 so that the bus trip takes exactly the walk's time, one
  // second less, one second more.
  for (const int delta : {0, -1, 1}) {
    SCOPED_TRACE(delta);
    // The bus plan takes (arrive - kStart) + egress_s3 = walk + delta. The departure 80 s after
    // the access time clears the 60 s boarding margin by 20 s.
    const int32_t arrive = kStart + p.walk - p.egress_s3 + delta;
    // A bus leaves strictly later than the arrival at its stop + 60 s.
    auto f = fixture({{"A", {{0, kStart + p.access_s1 + 80}, {2, arrive}}}}, testing::line_bus_request(1));
    ASSERT_TRUE(f->ctx);
    const FastestPlanStep step = f->plan();
    ASSERT_EQ(step.plans.size(), 1u);
    // At delta 0 both plans take the same time and the street trip stays; only at -1 does the bus
    // replace it.
    EXPECT_EQ(step.plans[0].street_only, delta >= 0);
    EXPECT_EQ(step.plans[0].travel_time, p.walk + std::min(delta, 0));
  }
}

TEST(FastestItinerary, OneStopBestAtTwoMinutesTakesTheEarlier) {
  const Probe p = probe();
  // Boarding needs the arrival + 60 s: from 08:00 the 08:02:30 trip, from
  // 08:01 only the 08:03:30 one, 330 s to S3 each.
  ASSERT_GT(p.access_s1, 30);
  // From 08:01 the stop is ready for boarding at 60 + access + 60 s. Above 30 s of access that is
  // past 150, so the first trip is missed; below 90 s it is before 210, so the second is caught.
  // The same bound of 90 s lets the 08:00 departure catch the trip at 150.
  ASSERT_LT(p.access_s1 + 120, 210);
  ItineraryRequest r = testing::line_bus_request(1);
  r.time_window = 2;
  auto f = fixture({{"A", {{0, kStart + 150}, {2, kStart + 330}}}, {"A", {{0, kStart + 210}, {2, kStart + 390}}}}, r);
  ASSERT_TRUE(f->ctx);
  const FastestPlanStep step = f->plan();
  ASSERT_EQ(step.plans.size(), 1u);
  // The only check that tells the two minutes apart: from 08:01 the travel time would be 390 - 60
  // + egress_s3 and the wait 210 - 60 - access_s1, the same values as from 08:00.
  EXPECT_EQ(step.plans[0].departure, kStart);
  EXPECT_EQ(step.plans[0].travel_time, 330 + p.egress_s3);
  EXPECT_EQ(step.plans[0].legs[1].wait, 150 - p.access_s1);
}

TEST(FastestItinerary, EqualEgressSumsTakeTheEarlierDepartureThenTheLowerStop) {
  // The destination halfway between S2 and S3.
  const PairPoint mid{45.0, 7.008};
  const Probe p = probe(mid);
  ASSERT_GT(p.egress_s2, 0);
  ASSERT_GT(p.egress_s3, 0);
  // With more than 30 s of access the 08:01 departure misses the trip at 08:02:30, which the
  // two-minute case below relies on.
  ASSERT_GT(p.access_s1, 30);
  // Arriving at S2 `d` seconds later than at S3 evens out the egress walks: 300 + d + egress_s2 =
  // 300 + egress_s3.
  const int32_t d = p.egress_s3 - p.egress_s2;
  {
    // One departure minute: equal sums at S2 and S3, S2 (lower) wins.
    auto f = fixture({{"A", {{0, kStart + 150}, {2, kStart + 300}}}, {"B", {{0, kStart + 150}, {1, kStart + 300 + d}}}},
                     testing::line_bus_request(1));
    ASSERT_TRUE(f->ctx);
    f->destinations = {mid};
    const FastestPlanStep step = f->plan();
    ASSERT_EQ(step.plans.size(), 1u);
    ASSERT_EQ(step.plans[0].legs.size(), 3u);
    EXPECT_EQ(step.plans[0].legs[1].alight_stop_id, "feed:S2");
    EXPECT_EQ(step.plans[0].travel_time, 300 + p.egress_s3);
  }
  {
    // Two minutes: S3 reached from 08:00 only (trip at 08:02:30), S2 best
    // from 08:01 (trip at 08:03:30), equal sums: S3 and its earlier
    // departure win.
    ItineraryRequest r = testing::line_bus_request(1);
    // S2 from 08:01 takes 360 + d - 60 + egress_s2 = 300 + egress_s3, the sum of S3 from 08:00.
    // From 08:00 S2 would take 60 s more. S3 wins although its number is higher, so the departure
    // is compared before the stop.
    r.time_window = 2;
    auto f = fixture({{"A", {{0, kStart + 150}, {2, kStart + 300}}}, {"B", {{0, kStart + 210}, {1, kStart + 360 + d}}}},
                     r);
    ASSERT_TRUE(f->ctx);
    f->destinations = {mid};
    const FastestPlanStep step = f->plan();
    ASSERT_EQ(step.plans.size(), 1u);
    ASSERT_EQ(step.plans[0].legs.size(), 3u);
    EXPECT_EQ(step.plans[0].legs[1].alight_stop_id, "feed:S3");
    EXPECT_EQ(step.plans[0].travel_time, 300 + p.egress_s3);
    EXPECT_EQ(step.plans[0].departure, kStart);
  }
}

TEST(FastestItinerary, FailFastRaptorHandsOverOnlyWithStopsOnBothSides) {
  const std::vector<LineTrip> trips = {{"A", {{0, kStart + 180}, {2, kStart + 360}}}};
  struct Case {
    const char* name;
    StreetMode mode, egress;
    bool handed_over;
    const char* plans;  // modes of the plans, "|" between plans
  };
  // A bicycle limited to 4 minutes never records a stop (only from 300 s).
  const Case cases[] = {
      {"both sides", StreetMode::Walk, StreetMode::Walk, true, ""},
      {"no egress stop", StreetMode::Walk, StreetMode::Bicycle, false, "WALK"},
      {"no access stop", StreetMode::Bicycle, StreetMode::Walk, false, "BICYCLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItineraryRequest r = testing::line_bus_request(1);
    r.mode = c.mode;
    r.egress_mode = c.egress;
    // The limit of 240 s lies below the 300 s from which a bicycle records stops, so that side's
    // list stays empty. The direct ride fits within it, hence the "BICYCLE" plan of the last case.
    r.max_bike_time = 4;
    r.fail_fast_raptor = true;
    auto f = fixture(trips, r);
    ASSERT_TRUE(f->ctx);
    ViaWayRecorder rec;
    const FastestPlanStep step = f->plan(&rec);
    // The step and the recorder each carry the flag, and they must agree.
    EXPECT_EQ(step.multi_criteria, c.handed_over);
    EXPECT_EQ(rec.multi_criteria, c.handed_over);
    std::string got;
    for (const ItineraryPlan& p : step.plans) got += (got.empty() ? "" : "|") + modes(p);
    if (c.handed_over) {
      // The multi-criteria builder: its one fastest plan, the bus.
      EXPECT_EQ(got, "WALK BUS WALK");
    } else {
      EXPECT_EQ(got, c.plans);
    }
  }
}

TEST(FastestItinerary, FaresOrAllItinerariesNeverReachTheRouter) {
  const std::vector<LineTrip> trips = {{"A", {{0, kStart + 180}, {2, kStart + 360}}}};
  for (const bool fares : {false, true}) {
    SCOPED_TRACE(fares);
    ItineraryRequest r = testing::line_bus_request(1);
    r.fail_fast_raptor = true;  // the router would hand the pair over
    // Each turn leaves one reason to pass the router by: without fares shortest_path is off, with
    // fares it is on and the fares alone decide.
    r.shortest_path = fares;
    auto f = fixture(trips, r, fares);
    ASSERT_TRUE(f->ctx);
    ASSERT_EQ(f->ctx->fares.has_value(), fares);
    const FastestPlanStep step = f->plan();
    // The flag marks a hand-over by the router, not the use of the multi-criteria builder, so it
    // stays false although that builder made these plans.
    EXPECT_FALSE(step.multi_criteria);
    EXPECT_TRUE(step.access_stops.empty());
    ASSERT_FALSE(step.plans.empty());
    // The multi-criteria builder's plans: with fares their own fare lists.
    for (const ItineraryPlan& p : step.plans) EXPECT_EQ(p.cumulative_fares_cents.has_value(), fares);
  }
}

TEST(FastestItinerary, StreetOnlyPlansAreLimitedAndGetZeroFares) {
  auto n = testing::line_street_network();
  ASSERT_TRUE(n);
  std::vector<uint32_t> scratch;
  ItineraryRequest r = default_itinerary_request();
  r.departure_time = kStart;
  std::vector<PairPoint> origins{kOrigin};
  // A destination 1 km north of the street links within 1,600 m.
  std::vector<PairPoint> destinations{{45.009, 7.0105}};
  // Holds a pointer to `r`, so the later changes to the request reach the next runs without a new
  // context.
  PairContext pc{&n->street_layer, nullptr, &r, origins, destinations, 0, &scratch};
  ViaWayRecorder rec;
  auto step = plan_fastest_itinerary(pc, rec);
  ASSERT_TRUE(step);
  ASSERT_EQ(step->plans.size(), 1u);
  const int32_t walk = step->plans[0].travel_time;
  EXPECT_FALSE(step->plans[0].cumulative_fares_cents);

  // A fare structure on a street-only request: fares of 0.
  r.fare_structure = std::make_shared<FareStructure>();
  step = plan_fastest_itinerary(pc, rec);
  ASSERT_TRUE(step);
  ASSERT_EQ(step->plans.size(), 1u);
  EXPECT_EQ(step->plans[0].total_fare_cents, 0);
  EXPECT_EQ(step->plans[0].cumulative_fares_cents, std::vector<int32_t>{0});
  r.fare_structure.reset();

  // The mode's limit below the walk: the search stops first.
  r.max_walk_time = walk / 60;
  step = plan_fastest_itinerary(pc, rec);
  ASSERT_TRUE(step);
  EXPECT_TRUE(step->plans.empty());
}

// ---- cobb-county: RAPTOR's best arrival, plans that replay -----------------------------------------------

TEST(FastestItinerary, CobbCountyPlansAreRaptorsBestAndReplay) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("cobb-county");
  ASSERT_TRUE(n.transit_layer);
  const TransitLayer& t = *n.transit_layer;
  ASSERT_FALSE(t.has_frequencies);
  ItineraryRequest r = testing::shared_feed_request();
  auto ctx = prepare_itinerary_transit(n.street_layer, t, n.walk_transfers, r, std::nullopt, false);
  ASSERT_TRUE(ctx) << ctx.error();

  // 200 pairs beside two stops of one pattern, the second after the first.
  const auto [origins, destinations] = testing::pattern_stop_pairs(t, 200, 5);
  const ServiceFlags active = active_services(t, r.date, weekday_index(r.date));
  auto ridden = [&](const LegPlan& leg, int32_t at) { return testing::leg_is_ridden(t, active, leg, at); };

  std::vector<uint32_t> scratch;
  RaptorWorkspace workspace(t);
  // These parameters repeat the pair's request; a different window, ride limit or duration would
  // make the second RAPTOR run answer another question and the comparison below meaningless.
  RaptorParams params;
  params.max_rides = r.max_rides;
  params.departure_time = r.departure_time;
  params.time_window = r.time_window;
  params.max_duration = 60 * r.max_trip_duration;
  params.walk_speed = raptor_walk_speed_mm_s(r.walk_speed);
  params.max_walk_time = r.max_walk_time;
  params.draws = r.time_window;
  // 1000 mm/s corresponds to 3.6 km/h: 3.6 x 5 / 18 = 1 m/s.
  EXPECT_EQ(params.walk_speed, 1000);
  size_t routed = 0, handed = 0;
  for (size_t k = 0; k < origins.size(); ++k) {
    SCOPED_TRACE("pair " + std::to_string(k));
    PairContext pc{&n.street_layer, &*ctx, &r, origins, destinations, k, &scratch};
    ViaWayRecorder rec;
    auto step = plan_fastest_itinerary(pc, rec);
    ASSERT_TRUE(step) << step.error().text();
    // These plans come from the multi-criteria builder and are not compared with RAPTOR's best;
    // they are only counted.
    if (step->multi_criteria) {
      ++handed;
      continue;
    }
    EXPECT_LE(step->plans.size(), 1u);
    for (const ItineraryPlan& plan : step->plans) {
      EXPECT_LE(plan.travel_time, 60 * r.max_trip_duration);
      if (plan.street_only) continue;
      ++routed;
      // RAPTOR again on the pair's stop lists.
      std::vector<uint8_t> marks(t.stop_ids.size(), 0);
      // One byte per stop of the network, set for the egress stops.
      for (const auto& [s, _] : step->egress_stops) marks[s.value()] = 1;
      std::vector<int32_t> rows;
      PathPool pool;
      params.origin_lat = origins[k].first;
      params.origin_lon = origins[k].second;
      range_raptor_with_paths(t, n.walk_transfers.transfers, ctx->timetable, step->access_stops, params,
                              r.cancel_flag, marks, rows, pool, workspace);
      int64_t best = std::numeric_limits<int64_t>::max();
      // `rows` is flat, with one value per stop in each row: with 1,000 stops, stop 5 of row 2 is
      // at 2,005. Unreached entries are skipped so that the marker value never enters a sum. If no
      // egress stop were reached, `best` would stay at its maximum and the check below would fail.
      for (size_t row = 0; row * t.stop_ids.size() < rows.size(); ++row)
        for (const auto& [s, e] : step->egress_stops) {
          const int32_t v = rows[row * t.stop_ids.size() + s.value()];
          if (v != kUnreached) best = std::min(best, int64_t{v} + e);
        }
      EXPECT_EQ(plan.travel_time, best);
      // The plan replays from its departure.
      int32_t clock = plan.departure, sum = 0;
      EXPECT_EQ(plan.legs.front().mode, "WALK");
      EXPECT_EQ(plan.legs.back().mode, "WALK");
      for (const LegPlan& leg : plan.legs) {
        EXPECT_GE(leg.wait, 0);
        // The wait comes before the ride check, since a trip is looked up by its boarding time,
        // and the leg's duration only after it.
        clock += leg.wait;
        if (leg.mode != "WALK") EXPECT_TRUE(ridden(leg, clock)) << leg.route << " " << leg.board_stop_id;
        clock += leg.duration;
        sum += leg.wait + leg.duration;
      }
      EXPECT_EQ(plan.duration, sum);
      EXPECT_EQ(plan.duration, plan.travel_time);
    }
  }
  // Keeps the test from passing with hardly any transit plan compared, when most pairs walk or are
  // handed over.
  EXPECT_GT(routed, 30u);
  std::printf("cobb-county: %zu transit plans routed, %zu pairs handed over\n", routed, handed);
  RecordProperty("routed", static_cast<int>(routed));
  RecordProperty("handed_over", static_cast<int>(handed));
}

}  // namespace
}  // namespace velkora
