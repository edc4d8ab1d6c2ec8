/*
 * Checks the multi-criteria itineraries of one pair on a small one-street network, then replays
 * plans of a larger one. The pair cases first ask the sampler for the departures it will draw,
 * then place their trips relative to those departures and to measured walks, so the expected
 * durations are exact to the second. Further tests feed hand-made paths straight to the plan
 * builder, pin the router settings, and compare the hash table and set orders with reference
 * lists. A planner owns the network and request that its context points to, and must outlive what
 * is run on it.
 */
#include "itinerary/mc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/setup.hpp"
#include "itinerary/links.hpp"
#include "line_network.hpp"
#include "parallel/workers.hpp"
#include "street_files.hpp"
#include "numerics/jcompat.hpp"
#include "numerics_reference.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

// ---- the fixture: one street, five stops, routes A and B -------------------------------------------
//
// The line of line_network.hpp: stops S1 to S5 22 m north of the street at
// longitudes 7.002, 7.006, 7.010, 7.014 and 7.018 (315 m apart). The origin
// lies near S1, the destination near S3: about 12 minutes apart on foot.

using testing::LineTrip;

// 28,800 s after midnight. Trip times are written relative to it, and it has to equal the window
// start of the fixture request: the settings test checks window_start against it, and the direct
// trip is expected to depart at it.
constexpr int32_t kStart = 8 * 3600;
// 0.0005 degrees west of S1, about 39 m along the street at this latitude. The destination below
// lies as far east of S3, so the two are 0.009 degrees or about 710 m apart.
constexpr double kOriginLat = 45.0, kOriginLon = 7.0015;
constexpr double kDestLat = 45.0, kDestLon = 7.0105;

// Way ids of the street, each once, in the order walked: a run of
// consecutive ids.
bool street_ways(const std::vector<int64_t>& ids) {
  // An empty list fails, so a walking leg that lost its ids cannot pass as a valid street path.
  if (ids.empty()) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < 500 || ids[i] >= 560) return false;
    // Neighbouring ids differ by exactly one, in either direction, as the street may be walked
    // both ways: 510, 511, 512 passes, while the repeat 510, 510 and the gap 510, 512 fail.
    if (i > 0 && ids[i] != ids[i - 1] + 1 && ids[i] != ids[i - 1] - 1) return false;
  }
  return true;
}

// A trip is a route id and its calls as (stop index, time) pairs, where index 0 is S1 and 4 is S5.
// Two trips of one route that visit different stops become two patterns with the same route id. An
// empty list is allowed and is used to probe the sampler.
std::unique_ptr<Network> fixture_network(const std::vector<LineTrip>& trips) {
  return testing::line_network(testing::line_bus_stops(), trips);
}

ItineraryRequest fixture_request() {
  ItineraryRequest r = testing::line_bus_request(1);
  // Switched off so that a case sees every itinerary kept for the pair; the shortest_path cases
  // turn it on again.
  r.shortest_path = false;
  return r;
}

// A network with its request and context (the context points to both).
struct Planner {
  // Network and request sit behind pointers so that their addresses stay the same when a Planner
  // is moved or returned by value. The context keeps referring to both, so neither may be replaced
  // once it is built.
  std::unique_ptr<Network> network;
  std::unique_ptr<ItineraryRequest> request;
  std::optional<ItineraryTransitContext> ctx;
};

// Takes over the network and copies the request, so later changes to the caller's request have no
// effect; tests that want to alter a prepared planner change p.request. On a null network or a
// failed preparation `ctx` stays empty, which callers test before going on.
Planner planner(std::unique_ptr<Network> n, const ItineraryRequest& r, std::optional<FareCalculator> fares = {}) {
  Planner p;
  p.network = std::move(n);
  p.request = std::make_unique<ItineraryRequest>(r);
  if (!p.network) return p;
  // Prepared only after both objects have reached their final place in `p`: building the context
  // from the parameters `n` and `r` would leave it pointing to things that end with this call.
  auto c = prepare_itinerary_transit(p.network->street_layer, *p.network->transit_layer, p.network->walk_transfers,
                                     *p.request, std::move(fares), false);
  if (!c) {
    ADD_FAILURE() << c.error();
    return p;
  }
  p.ctx.emplace(std::move(c).value());
  return p;
}

std::optional<McFareTables> fare_tables(const ItineraryTransitContext& ctx) {
  if (!ctx.fares) return std::nullopt;
  // The calculator is borrowed from the context, so the result is valid only while that context
  // lives. A context with fares must also have its fare limit set, since it is read here without a
  // test.
  return McFareTables{&*ctx.fares, *ctx.max_fare_cents};
}

// The direct trip as the fastest-trip builder makes it, by `request`.
std::optional<ItineraryPlan> direct_trip(const Planner& p, const ItineraryRequest& request, double to_lat = kDestLat,
                                         double to_lon = kDestLon) {
  std::vector<uint32_t> scratch;
  ViaWayRecorder recorder;
  // The request is a parameter, not the planner's own, so that a case can tighten the planner's
  // limits without also changing the direct trip it hands in.
  return direct_street_trip(p.network->street_layer, request, kOriginLat, kOriginLon, to_lat, to_lon, scratch,
                            recorder);
}

// Needs a planner whose context was built. Scratch space and recorder are fresh for each call, so
// no state of one pair reaches the next through them.
Result<std::vector<ItineraryPlan>, CoreError> plan_pair(const Planner& p, const std::optional<ItineraryPlan>& direct,
                                                        double to_lat = kDestLat, double to_lon = kDestLon) {
  std::vector<uint32_t> scratch;
  ViaWayRecorder recorder;
  return mc_itineraries(*p.ctx, kOriginLat, kOriginLon, to_lat, to_lon, direct, fare_tables(*p.ctx), scratch,
                        recorder);
}

// A plan in short: its legs' modes (rides as mode:route) and its travel time.
std::string summary(const ItineraryPlan& plan) {
  std::string s;
  for (const LegPlan& leg : plan.legs) {
    if (!s.empty()) s += ' ';
    s += leg.mode;
    // The colon is written for any ride, even one without route text, which makes it visible as
    // "BUS:". A ride of a route named WALK gives "BUS:WALK" and so cannot be mistaken for a
    // walking leg.
    if (!leg.route.empty() || (leg.mode != "WALK" && leg.mode != "BICYCLE" && leg.mode != "CAR"))
      s += ":" + leg.route;
  }
  return s + " " + std::to_string(plan.travel_time) + "s";
}
std::vector<std::string> summaries(const std::vector<ItineraryPlan>& plans) {
  std::vector<std::string> out;
  for (const ItineraryPlan& p : plans) out.push_back(summary(p));
  return out;
}

// The departures that the sampler draws for the fixture's origin.
std::vector<int32_t> sampled_departures(const ItineraryTransitContext& ctx) {
  // Drawing departures needs no pattern tables or fares, so the router state is given empty tables
  // and the time-only mode. What must agree with the planner is the parameters and the seed: the
  // cases rely on mc_itineraries drawing these same departures for the same origin and window.
  const McPatternTables none(ctx.transit->patterns.size());
  McRaptorState st = mc_raptor(*ctx.transit, ctx.walk_transfers->transfers, ctx.pattern_modes, ctx.active_services,
                               none, mc_itinerary_params(*ctx.request, kOriginLat, kOriginLon, std::nullopt),
                               McFareMode::time_only(0, false), McStopSeconds{},
                               mc_sampler_seed(std::nullopt, kOriginLat, kOriginLon));
  auto d = sample_departure_times(st);
  EXPECT_TRUE(d) << d.error();
  // A failed draw is reported above and yields an empty list, which the caller's check of the size
  // then stops.
  return d ? *d : std::vector<int32_t>{};
}

// What the street gives every case: the walk from the origin to S1, from S3
// to the destination and the direct walk, read from a probe plan.
struct Walks {
  // All three stay 0 when the probe fails; the case test stops on a direct walk of 0 before any
  // trip is placed with these values.
  int32_t access = 0;
  int32_t egress = 0;
  int32_t direct = 0;
};

const Walks& fixture_walks() {
  // Measured once, at the first use, and shared by all cases. The walks come from the planner
  // itself instead of being written as constants, so the cases keep their meaning if street speeds
  // or linking change.
  static const Walks w = [] {
    Walks out;
    // The bus leaves S1 15 minutes after the window opens, long after the origin's short walk, so
    // it is caught whichever second the single departure falls on.
    Planner p = planner(fixture_network({{"A", {{0, kStart + 900}, {2, kStart + 1500}}}}), fixture_request());
    if (!p.ctx) return out;
    const auto direct = direct_trip(p, *p.request);
    EXPECT_TRUE(direct);
    auto plans = plan_pair(p, direct);
    EXPECT_TRUE(plans);
    // Two plans are required because index 1 is read below: the direct walk comes first and the
    // bus second.
    if (!plans || plans->size() != 2) {
      ADD_FAILURE() << "the probe gives no transit plan";
      return out;
    }
    const ItineraryPlan& t = (*plans)[1];
    EXPECT_EQ(t.legs.size(), 3u);
    out.access = t.legs.front().duration;
    out.egress = t.legs.back().duration;
    out.direct = direct->travel_time;
    // The transit plan's duration runs from the departure to the arrival.
    EXPECT_EQ(t.travel_time, kStart + 1500 + out.egress - t.departure);
    EXPECT_EQ(t.duration, t.travel_time);
    return out;
  }();
  return w;
}

// ---- the plans of one pair, case by case --------------------------------------------------------------

struct PairCase {
  std::string name;
  // In minutes. The fixture draws one departure per minute, so this is also the number of entries
  // in the departure list given to the functions below, except in the refused case of 200.
  int32_t time_window = 1;
  // The trips, given the sampled departures and the walks.
  std::function<std::vector<LineTrip>(const std::vector<int32_t>&, const Walks&)> trips;
  // Runs after time_window is set and before the departures are sampled, so the probe and the
  // planner see the same adjusted request.
  std::function<void(ItineraryRequest&)> adjust = [](ItineraryRequest&) {};
  bool with_direct = true;
  // Moves the destination to latitude 45.05, about 5.5 km north of the street and so beyond the
  // 1,600 m that a point may be linked over.
  bool far_destination = false;
  // A negative value means no fare structure at all; 0 would still build one, and the plans would
  // then carry cumulative fares.
  double base_fare = -1;  // >= 0: a GENERIC fare structure at that fare
  // Pattern routes renamed after the build: route_id -> new text.
  std::vector<std::pair<std::string, std::string>> renamed;
  std::function<void(ItineraryPlan&)> change_direct = [](ItineraryPlan&) {};
  // Expected summaries, given the departures and the walks; or the error text.
  std::function<std::vector<std::string>(const std::vector<int32_t>&, const Walks&)> expected;
  // When set, the run must fail with exactly this text, and `expected` is not called and may stay
  // empty. The same holds for `cancelled`, which expects the cancelled error instead.
  std::string error;
  bool cancelled = false;
  // The departure of the i-th plan, when checked.
  std::function<std::vector<int32_t>(const std::vector<int32_t>&)> departures;
  std::function<void(const std::vector<ItineraryPlan>&)> check;
};

std::string walk_plan(const Walks& w) { return "WALK " + std::to_string(w.direct) + "s"; }
std::string s(int32_t v) { return std::to_string(v) + "s"; }

// One ride of route `r` from S1 at d + access + 120 to S3 so that the trip
// takes `total` seconds from d.
LineTrip s1_to_s3(const std::string& r, int32_t d, const Walks& w, int32_t total) {
  // The bus leaves 120 s after the origin's walk ends, above the 60 s that boarding needs. It
  // reaches S3 at d + total - egress, and the egress walk brings that to d + total. `total` has to
  // exceed access + 120 + egress, or the bus would arrive before it leaves.
  return {r, {{0, d + w.access + 120}, {2, d + total - w.egress}}};
}

std::vector<PairCase> pair_cases() {
  std::vector<PairCase> c;
  c.push_back({.name = "no destination link and no direct trip",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 600)}; },
               .with_direct = false,
               .far_destination = true,
               .expected = [](auto&, auto&) { return std::vector<std::string>{}; }});
  // The direct trip stays in front although the bus is 120 s faster, since it is ordered before
  // the transit paths whatever its duration.
  c.push_back({.name = "a walk and a faster bus: the walk first",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, w.direct - 120)}; },
               .expected = [](auto&, auto& w) {
                 return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK " + s(w.direct - 120)};
               }});
  // A visits S1 twice; the first call leaves before the origin is there.
  c.push_back({.name = "a pattern visiting S1 twice: boarded at its second call",
               .trips =
                   [](auto& d, auto& w) {
                     // The first call at S1 lies 900 s before the departure and cannot be caught.
                     // The ride therefore has to carry stop positions, not stop ids alone: cutting
                     // the shape from the first S1 would add the detour through S2.
                     return std::vector<LineTrip>{{"A",
                                                   {{0, d[0] - 900},
                                                    {1, d[0] - 600},
                                                    {0, d[0] + w.access + 120},
                                                    {2, d[0] + w.direct - 120 - w.egress}}}};
                   },
               .expected = [](auto&, auto& w) {
                 return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK " + s(w.direct - 120)};
               },
               .check =
                   [](const std::vector<ItineraryPlan>& plans) {
                     ASSERT_EQ(plans.size(), 2u);
                     const LegPlan& ride = plans[1].legs[1];
                     EXPECT_EQ(ride.board_stop_id, "feed:S1");
                     EXPECT_EQ(ride.alight_stop_id, "feed:S3");
                     // The hop from the second S1 to S3 only.
                     ASSERT_FALSE(ride.points.empty());
                     EXPECT_NEAR(ride.points.front().x, 7.002, 1e-9);
                     EXPECT_NEAR(ride.points.back().x, 7.010, 1e-9);
                   }});
  c.push_back({.name = "shortest_path: only the bus",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, w.direct - 120)}; },
               .adjust = [](ItineraryRequest& r) { r.shortest_path = true; },
               .expected = [](auto&, auto& w) {
                 return std::vector<std::string>{"WALK BUS:A WALK " + s(w.direct - 120)};
               }});
  // At equal durations the first in the usual order wins, and the direct trip leads that order. A
  // comparison accepting equal values would return the bus instead.
  c.push_back({.name = "shortest_path at equal durations: the walk",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, w.direct)}; },
               .adjust = [](ItineraryRequest& r) { r.shortest_path = true; },
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w)}; }});
  // Two departures: the first rides a 25-minute trip that the second
  // misses (a trip is boarded more than 60 s after reaching its stop), the
  // second a 30-minute one.
  c.push_back({.name = "one route sequence in 25 and 30 minutes: the 25",
               .time_window = 2,
               .trips =
                   [](auto& d, auto& w) {
                     // At + 61 s the bus is caught by one second: the departure d[0] needs the bus
                     // later than d[0] + access + 60. A second departure even one second later
                     // needs it later than d[0] + access + 61 and misses it.
                     return std::vector<LineTrip>{{"A", {{0, d[0] + w.access + 61}, {2, d[0] + 1500 - w.egress}}},
                                                  {"A", {{0, d[1] + w.access + 61}, {2, d[1] + 1800 - w.egress}}}};
                   },
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK 1500s"}; },
               .departures = [](auto& d) { return std::vector<int32_t>{kStart, d[0]}; }});
  c.push_back({.name = "one route sequence, equally fast twice: the one merged first",
               .time_window = 2,
               .trips =
                   [](auto& d, auto& w) {
                     return std::vector<LineTrip>{{"A", {{0, d[0] + w.access + 61}, {2, d[0] + 1500 - w.egress}}},
                                                  {"A", {{0, d[1] + w.access + 61}, {2, d[1] + 1500 - w.egress}}}};
                   },
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK 1500s"}; },
               .departures =
                   [](auto& d) {
                     TroveIntSet set;
                     trove_add(set, d[0]);
                     // The departures are merged in the set's order, not by time, and an equally
                     // fast path does not replace the one already held. The expected departure is
                     // therefore the first key the set yields, which may be the later one.
                     trove_add(set, d[1]);
                     return std::vector<int32_t>{kStart, set.keys().front()};
                   }});
  // With a slack of 15 minutes the destination keeps the slower single
  // ride beside the faster pair of rides; access and egress of 3 minutes
  // reach S1 and S3 only.
  auto narrow = [](ItineraryRequest& r) {
    // The 15 minutes cover the 600 s between the 1,500 s and 900 s paths used below; with a
    // smaller slack than that gap the slower path would be lost in the search before any ordering
    // applies.
    r.suboptimal_minutes = 15;
    r.max_walk_time = 3;
  };
  c.push_back({.name = "two rides after one, though faster",
               .trips =
                   [](auto& d, auto& w) {
                     // `t` is the arrival at S1. Route B reaches S2 at t + 300 and the second A
                     // leaves it at t + 420, so the 120 s between them meet the boarding minimum.
                     // The single A leaves S1 at the same second as B.
                     const int32_t t = d[0] + w.access;
                     return std::vector<LineTrip>{{"A", {{0, t + 61}, {2, d[0] + 1500 - w.egress}}},
                                                  {"B", {{0, t + 61}, {1, t + 300}}},
                                                  {"A", {{1, t + 420}, {2, d[0] + 900 - w.egress}}}};
                   },
               .adjust = narrow,
               .with_direct = false,
               .expected = [](auto&, auto&) {
                 return std::vector<std::string>{"WALK BUS:A WALK 1500s", "WALK BUS:B BUS:A WALK 900s"};
               }});
  // Descriptions "A|B" and "B|A" differ, so the order of the routes counts and neither path
  // replaces the other. Both have two rides, which leaves the duration to order them: 1,200 s
  // before 1,260 s. Stop index 3 in the second pair is S4, beyond the destination's stop.
  c.push_back({.name = "A then B and B then A are two itineraries",
               .trips =
                   [](auto& d, auto& w) {
                     const int32_t t = d[0] + w.access;
                     return std::vector<LineTrip>{{"A", {{0, t + 61}, {1, t + 200}}},
                                                  {"B", {{1, t + 400}, {2, d[0] + 1200 - w.egress}}},
                                                  {"B", {{0, t + 61}, {3, t + 300}}},
                                                  {"A", {{3, t + 420}, {2, d[0] + 1260 - w.egress}}}};
                   },
               .adjust = narrow,
               .with_direct = false,
               .expected = [](auto&, auto&) {
                 return std::vector<std::string>{"WALK BUS:A BUS:B WALK 1200s", "WALK BUS:B BUS:A WALK 1260s"};
               }});
  // An empty route id is left out of the description together with its separator, so riding A and
  // then the unnamed route gives "A", the same key as the single ride on A. The 900 s path
  // therefore displaces the 1,500 s one, and a single plan remains.
  c.push_back({.name = "a ride without route text shares the description of A",
               .trips =
                   [](auto& d, auto& w) {
                     const int32_t t = d[0] + w.access;
                     return std::vector<LineTrip>{{"A", {{0, t + 61}, {2, d[0] + 1500 - w.egress}}},
                                                  {"A", {{0, t + 61}, {1, t + 300}}},
                                                  {"E", {{1, t + 420}, {2, d[0] + 900 - w.egress}}}};
                   },
               .adjust = narrow,
               .with_direct = false,
               .renamed = {{"E", ""}},
               .expected = [](auto&, auto&) { return std::vector<std::string>{"WALK BUS:A BUS: WALK 900s"}; }});
  // The direct trip is keyed by its street mode, "WALK", and a single ride on a route of that name
  // gets the same key. The faster of the two keeps the entry: here the bus, in the next case the
  // walk.
  c.push_back({.name = "route WALK beats the direct walk and replaces it",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("WALK", d[0], w, w.direct - 120)}; },
               .expected = [](auto&, auto& w) {
                 return std::vector<std::string>{"WALK BUS:WALK WALK " + s(w.direct - 120)};
               }});
  c.push_back({.name = "route WALK slower than the direct walk is gone",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("WALK", d[0], w, w.direct + 120)}; },
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w)}; }});
  // The limit is inclusive: 20 x 60 = 1,200 s is kept, and the next case drops 1,201 s.
  c.push_back({.name = "a bus at max_trip_duration stays",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 1200)}; },
               .adjust = [](ItineraryRequest& r) { r.max_trip_duration = 20; },
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK 1200s"}; }});
  c.push_back({.name = "a bus one second over max_trip_duration is dropped",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 1201)}; },
               .adjust = [](ItineraryRequest& r) { r.max_trip_duration = 20; },
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w)}; }});
  // Only travel_time is changed, so this shows which value of a direct trip the limit is tested
  // against. The bus of exactly 1,200 s stays.
  c.push_back({.name = "a direct trip one second over max_trip_duration is dropped",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 1200)}; },
               .adjust = [](ItineraryRequest& r) { r.max_trip_duration = 20; },
               .change_direct = [](ItineraryPlan& p) { p.travel_time = 1201; },
               .expected = [](auto&, auto&) { return std::vector<std::string>{"WALK BUS:A WALK 1200s"}; }});
  c.push_back({.name = "a fare at the fare limit stays",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 600)}; },
               .adjust = [](ItineraryRequest& r) { r.max_fare = 2.5; },
               .base_fare = 2.5,
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK 600s"}; }});
  // 2.49 becomes a limit of 249 cents against a fare of 250. The walk has a fare of 0 and passes
  // any limit of 0 or more.
  c.push_back({.name = "a fare one cent over the fare limit is dropped",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 600)}; },
               .adjust = [](ItineraryRequest& r) { r.max_fare = 2.49; },
               .base_fare = 2.5,
               .expected = [](auto&, auto& w) { return std::vector<std::string>{walk_plan(w)}; }});
  // The two window lengths either side of the refused 200 have to work as usual, which shows that
  // only that exact count of draws is rejected.
  for (const int32_t window : {199, 201}) {
    c.push_back({.name = "time_window " + std::to_string(window),
                 .time_window = window,
                 .trips = [](auto&, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", kStart + 3000, w, 600)}; },
                 .expected = [](auto& d, auto& w) {
                   // The latest departure before the trip leaves S1 rides it.
                   int32_t best = 0;
                   // The departures ascend, so the last match is the latest. The access walk
                   // cancels out and leaves t < kStart + 3060; the trip ends at kStart + 3600, so
                   // a latest departure at kStart + 3000 gives 600 s. Earlier departures ride the
                   // same bus with longer waits and lose the merge.
                   for (const int32_t t : d)
                     if (t + w.access + 60 < kStart + 3000 + w.access + 120) best = t;
                   return std::vector<std::string>{walk_plan(w), "WALK BUS:A WALK " + s(kStart + 3600 - best)};
                 }});
  }
  // The trip must still be a valid one, but its times do not matter: the run ends in the sampler's
  // error before any path is found.
  c.push_back({.name = "time_window 200",
               .time_window = 200,
               .trips = [](auto&, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", kStart, w, 600)}; },
               .error = "the multi-criteria router does not accept exactly 200 Monte Carlo draws; use a slightly "
                        "different time window or number of draws per minute"});
  c.push_back({.name = "cancelled before the first departure",
               .trips = [](auto& d, auto& w) { return std::vector<LineTrip>{s1_to_s3("A", d[0], w, 600)}; },
               .cancelled = true});
  return c;
}

TEST(McItineraries, EdgeCasesOfOnePair) {
  const Walks& w = fixture_walks();
  ASSERT_GT(w.direct, 0);
  for (const PairCase& c : pair_cases()) {
    SCOPED_TRACE(c.name);
    ItineraryRequest r = fixture_request();
    r.time_window = c.time_window;
    c.adjust(r);
    // The departures depend on the origin and the window only.
    std::vector<int32_t> d;
    // With 200 draws the sampler itself refuses, so no departures can be asked for beforehand; the
    // single placeholder kStart lets the trip function run. The other cases sample on a network
    // without trips, because the draws do not depend on the timetable.
    if (c.time_window != 200) {
      Planner probe = planner(fixture_network({}), r);
      ASSERT_TRUE(probe.ctx);
      d = sampled_departures(*probe.ctx);
      ASSERT_EQ(d.size(), static_cast<size_t>(c.time_window));
    } else {
      d.assign(1, kStart);
    }
    std::unique_ptr<Network> n = fixture_network(c.trips(d, w));
    ASSERT_TRUE(n);
    // Renamed after the network is built and before the context is prepared, so the pattern keeps
    // its trips and only its text changes. An empty route id is given this way, as a late edit of
    // the pattern.
    for (const auto& [from, to] : c.renamed)
      for (Pattern& p : n->transit_layer->patterns)
        if (p.route_id == from) p.route_id = to;
    std::optional<FareCalculator> fares;
    if (c.base_fare >= 0) {
      auto structure = setup_fare_structure(*n, c.base_fare, "GENERIC");
      ASSERT_TRUE(structure) << structure.error();
      auto calc = build_fare_calculator(*structure, *n->transit_layer);
      ASSERT_TRUE(calc) << calc.error();
      fares = std::move(calc).value();
    }
    Planner p = planner(std::move(n), r, std::move(fares));
    ASSERT_TRUE(p.ctx);
    std::optional<ItineraryPlan> direct;
    if (c.with_direct) {
      // Built from the unadjusted request, so a case's limits on trip duration or fare act only in
      // the merge under test and not already in the making of the direct trip.
      ItineraryRequest street = fixture_request();
      direct = c.far_destination ? direct_trip(p, street, 45.05, 7.0) : direct_trip(p, street);
      ASSERT_TRUE(direct);
      c.change_direct(*direct);
    }
    // Raised on the planner's own request, the one the context points to, after all preparation.
    // Cancelling `r` here would come too late, since the planner holds a copy of it.
    if (c.cancelled) p.request->cancel_flag.cancel();
    auto plans = c.far_destination ? plan_pair(p, direct, 45.05, 7.0) : plan_pair(p, direct);
    if (c.cancelled) {
      ASSERT_FALSE(plans);
      EXPECT_TRUE(plans.error().is_cancelled());
      continue;
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(plans);
      EXPECT_EQ(plans.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(plans) << plans.error().text();
    EXPECT_EQ(summaries(*plans), c.expected(d, w));
    if (c.departures) {
      const std::vector<int32_t> want = c.departures(d);
      ASSERT_EQ(plans->size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*plans)[i].departure, want[i]) << i;
    }
    if (c.check) c.check(*plans);
    for (const ItineraryPlan& plan : *plans) {
      if (c.base_fare >= 0) {
        ASSERT_TRUE(plan.cumulative_fares_cents);
        ASSERT_EQ(plan.cumulative_fares_cents->size(), plan.legs.size());
        if (plan.street_only) {
          EXPECT_EQ(*plan.cumulative_fares_cents, std::vector<int32_t>(plan.legs.size(), 0));
          EXPECT_EQ(plan.total_fare_cents, 0);
        } else {
          // One entry per leg: 0 after the access walk, 250 after the bus, and 250 carried over to
          // the egress walk. This fixed list holds because the fare cases have three-leg transit
          // plans.
          EXPECT_EQ(*plan.cumulative_fares_cents, (std::vector<int32_t>{0, 250, 250}));
          EXPECT_EQ(plan.total_fare_cents, 250);
        }
      } else {
        EXPECT_FALSE(plan.cumulative_fares_cents);
      }
    }
  }
}

// ---- one transit path as a plan ----------------------------------------------------------------------

// The access and egress searches of a pair, run as the planner runs them.
struct PairSearches {
  P2pSearch access;
  P2pSearch egress;
  Linkage destination;
};

PairSearches pair_searches(const ItineraryTransitContext& ctx) {
  const StreetLayer& street = *ctx.street;
  std::vector<uint32_t> scratch;
  PairSearches s{new_p2p_search(street, StreetMode::Walk, request_speeds(*ctx.request), false),
                 new_p2p_search(street, StreetMode::Walk, request_speeds(*ctx.request), true), {}};
  for (P2pSearch* x : {&s.access, &s.egress}) {
    // The span refers to the context's own list, so the searches may not be used after the context
    // is gone. It is set before the run because stops are reported while the search expands.
    x->vertex_stops = std::span<const int32_t>(ctx.vertex_stops);
    x->time_limit_s = 7200;
  }
  const Linkage origin = link_point_standard(street, kOriginLat, kOriginLon, StreetMode::Walk, scratch);
  EXPECT_TRUE(origin.found);
  // Seeding has to come before the run, as a search without an origin reaches nothing; `unrun` in
  // the test below uses just that.
  set_origin(s.access, origin);
  run_p2p_search(s.access);
  s.destination = link_point_standard(street, kDestLat, kDestLon, StreetMode::Walk, scratch);
  EXPECT_TRUE(s.destination.found);
  const Linkage& t = s.destination;
  // The lowest bit of an edge index is its direction: clearing and setting it names both
  // directions of the linked edge, so 6 or 7 gives 6 and 7. Each is seeded at its own end vertex
  // with the distance from that end, so the backward search can approach the destination from
  // either side.
  add_origin_edge(s.egress, t.from_vertex, t.edge & ~1u, t.along_from_mm, t.off_street_mm);
  add_origin_edge(s.egress, t.to_vertex, t.edge | 1u, t.along_to_mm, t.off_street_mm);
  run_p2p_search(s.egress);
  return s;
}

uint32_t stop_index(const TransitLayer& t, const std::string& id) {
  for (size_t i = 0; i < t.stop_ids.size(); ++i)
    if (t.stop_ids[StopIdx::at(i)] == "feed:" + id) return static_cast<uint32_t>(i);
  ADD_FAILURE() << "no stop " << id;
  return 0;
}

uint64_t pattern_of_route(const TransitLayer& t, const std::string& route) {
  for (size_t p = 0; p < t.patterns.size(); ++p)
    if (t.patterns[PatternIdx::at(p)].route_id == route) return p;
  ADD_FAILURE() << "no pattern of " << route;
  return 0;
}

// A on S1 -> S2; B on S4 -> S5 -> S4 -> S3 (S4 twice).
std::unique_ptr<Network> ride_transfer_ride_network() {
  return fixture_network({{"A", {{0, kStart + 300}, {1, kStart + 500}}},
                          {"B", {{3, kStart + 1200}, {4, kStart + 1300}, {3, kStart + 1400}, {2, kStart + 1600}}}});
}

// Ride A, walk S2 -> S4, ride B from its second call at S4 to S3.
PathCandidate ride_transfer_ride(const TransitLayer& t, int32_t fare1, int32_t fare2, int32_t fare3) {
  PathCandidate c;
  // The positions count calls, not stops: 2 and 3 on B are its second call at S4 and the call at
  // S3, 1,400 s and 1,600 s after kStart. The three fares are running totals after each step, not
  // prices of the steps.
  c.legs = {PathLeg::ride(200, 240, fare1, pattern_of_route(t, "A"), 0, 1),
            PathLeg::transfer(stop_index(t, "S2"), stop_index(t, "S4"), 630, fare2),
            PathLeg::ride(200, 70, fare3, pattern_of_route(t, "B"), 2, 3)};
  c.departure = kStart;
  // Set by hand and passed on as travel_time. The plan's `duration` is instead added up from its
  // legs: 240 + 200 + 630 + 70 + 200 = 1,340 s plus the access and egress walks.
  c.duration = 1700;
  c.fare = fare3;
  return c;
}

TEST(BuildMcItinerary, LegsStopIdsAndCumulativeFares) {
  ItineraryRequest r = fixture_request();
  Planner p = planner(ride_transfer_ride_network(), r);
  ASSERT_TRUE(p.ctx);
  const ItineraryTransitContext& ctx = *p.ctx;
  const TransitLayer& t = *ctx.transit;
  PairSearches s = pair_searches(ctx);
  // Never seeded or run, so it has no label at the first stop. The builder then leaves the access
  // leg out and with it the leading 0 of the fares, so both lists stay the same length.
  const P2pSearch unrun = new_p2p_search(*ctx.street, StreetMode::Walk, request_speeds(r), false);

  struct Case {
    const char* name;
    bool access = true;
    bool destination = true;
    bool fares = true;
    std::vector<std::string> modes;
    std::optional<std::vector<int32_t>> cumulative;
  } cases[] = {
      {"access, ride, transfer, ride, egress", true, true, true, {"WALK", "BUS", "WALK", "BUS", "WALK"},
       std::vector<int32_t>{0, 250, 250, 400, 400}},
      {"no access label: no 0 in front", false, true, true, {"BUS", "WALK", "BUS", "WALK"},
       std::vector<int32_t>{250, 250, 400, 400}},
      {"no destination link: ends with the last ride", true, false, true, {"WALK", "BUS", "WALK", "BUS"},
       std::vector<int32_t>{0, 250, 250, 400}},
      {"without fares: no cumulative list", true, true, false, {"WALK", "BUS", "WALK", "BUS", "WALK"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> scratch;
    auto plan = build_mc_itinerary(ctx, ride_transfer_ride(t, 250, 250, 400), c.access ? s.access : unrun, s.egress,
                                   c.destination ? std::optional<Linkage>(s.destination) : std::nullopt, kDestLat,
                                   kDestLon, c.fares, scratch);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(*plan);
    const ItineraryPlan& x = **plan;
    std::vector<std::string> modes;
    int32_t sum = 0;
    for (const LegPlan& leg : x.legs) {
      modes.push_back(leg.mode);
      sum += leg.duration + leg.wait;
    }
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(x.cumulative_fares_cents, c.cumulative);
    // Copied from the candidate's fare, so it is 400 even in the case that builds no cumulative
    // list.
    EXPECT_EQ(x.total_fare_cents, 400);
    // Counts the steps between stops, ride, transfer and ride; the access and egress walks are not
    // part of it, so the value is the same in all four cases.
    EXPECT_EQ(x.leg_count, 3u);
    EXPECT_EQ(x.departure, kStart);
    EXPECT_EQ(x.travel_time, 1700);
    EXPECT_EQ(x.duration, sum);
    EXPECT_FALSE(x.street_only);
    // The rides: route, times, stop ids of the layer, the hop's line.
    const size_t first = c.access ? 1 : 0;
    const LegPlan& a = x.legs[first];
    const LegPlan& walk = x.legs[first + 1];
    const LegPlan& b = x.legs[first + 2];
    EXPECT_EQ(a.route, "A");
    EXPECT_EQ(a.duration, 200);
    EXPECT_EQ(a.wait, 240);
    EXPECT_EQ(a.board_stop_id, "feed:S1");
    EXPECT_EQ(a.alight_stop_id, "feed:S2");
    EXPECT_EQ(a.board_stop_id, t.stop_ids[StopIdx(stop_index(t, "S1"))]);
    EXPECT_TRUE(a.osm_id_list.empty() && a.edge_id_list.empty());
    ASSERT_GE(a.points.size(), 2u);
    EXPECT_GT(a.distance, 300);
    EXPECT_EQ(b.route, "B");
    EXPECT_EQ(b.board_stop_id, "feed:S4");  // its second call
    EXPECT_EQ(b.alight_stop_id, "feed:S3");
    EXPECT_EQ(b.wait, 70);
    // The transfer walks the street between S2 and S4 (630 m).
    EXPECT_EQ(walk.route, "");
    EXPECT_EQ(walk.duration, 630);
    EXPECT_EQ(walk.wait, 0);
    EXPECT_TRUE(street_ways(walk.osm_id_list));
    EXPECT_GE(walk.osm_id_list.size(), 14u);
    EXPECT_EQ(walk.edge_id_list.size(), walk.osm_id_list.size());
    EXPECT_NEAR(walk.distance, 630, 60);
    if (c.access) {
      const LegPlan& acc = x.legs.front();
      EXPECT_EQ(acc.route, "");
      EXPECT_EQ(acc.wait, 0);
      EXPECT_GT(acc.duration, 0);
      EXPECT_TRUE(acc.board_stop_id.empty());
    }
    if (c.destination) {
      const LegPlan& egr = x.legs.back();
      EXPECT_EQ(egr.mode, "WALK");
      // The walk ends at the requested coordinates themselves, not at the linked point on the
      // street.
      EXPECT_EQ(egr.points.back(), (Point{kDestLon, kDestLat}));
      EXPECT_TRUE(street_ways(egr.osm_id_list));
    }
  }

  // Without osm_link_ids: no stop ids, no id lists.
  p.request->osm_link_ids = false;
  std::vector<uint32_t> scratch;
  auto plain = build_mc_itinerary(ctx, ride_transfer_ride(t, 0, 0, 0), s.access, s.egress, s.destination, kDestLat,
                                  kDestLon, false, scratch);
  ASSERT_TRUE(plain && *plain);
  for (const LegPlan& leg : (*plain)->legs) {
    EXPECT_TRUE(leg.board_stop_id.empty() && leg.alight_stop_id.empty()) << leg.mode;
    EXPECT_TRUE(leg.osm_id_list.empty() && leg.edge_id_list.empty()) << leg.mode;
  }
  p.request->osm_link_ids = true;

  // An egress path that does not end on the destination's link: nothing.
  Linkage elsewhere = s.destination;
  // Adding 2 moves on to another edge in the same direction, as the lowest bit holds the
  // direction. The egress path still ends on the old edge, and the builder answers with an empty
  // plan and no error, unlike an unsupported route_type.
  elsewhere.edge = s.destination.edge + 2;
  elsewhere.from_vertex = s.destination.to_vertex;
  auto dropped = build_mc_itinerary(ctx, ride_transfer_ride(t, 0, 0, 0), s.access, s.egress, elsewhere, kDestLat,
                                    kDestLon, false, scratch);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);
}

TEST(BuildMcItinerary, RideModeByRouteType) {
  // The values sit at the borders of what is accepted: 7 and 8, 12 and 13, and, among the extended
  // types, 1499 and 1500. A negative type is refused like the others, with its sign in the text.
  struct Case {
    int32_t type;
    const char* text;  // the mode, or the refusal
    bool ok;
  } cases[] = {{0, "TRAM", true},       {3, "BUS", true},
               {7, "FUNICULAR", true},  {11, "BUS", true},
               {12, "TRAM", true},      {1150, "AIR", true},
               {1499, "FUNICULAR", true}, {8, "unsupported GTFS route_type 8", false},
               {13, "unsupported GTFS route_type 13", false},     {99, "unsupported GTFS route_type 99", false},
               {1500, "unsupported GTFS route_type 1500", false}, {-1, "unsupported GTFS route_type -1", false}};
  Planner p = planner(ride_transfer_ride_network(), fixture_request());
  ASSERT_TRUE(p.ctx);
  PairSearches s = pair_searches(*p.ctx);
  TransitLayer& t = *p.network->transit_layer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto text = ride_mode_text(c.type);
    EXPECT_EQ(text.ok(), c.ok);
    EXPECT_EQ(text.ok() ? *text : text.error(), c.text);
    // The same through a plan: the second ride's pattern gets the type.
    t.patterns[PatternIdx::at(pattern_of_route(t, "B"))].route_type = c.type;
    std::vector<uint32_t> scratch;
    auto plan = build_mc_itinerary(*p.ctx, ride_transfer_ride(t, 0, 0, 0), s.access, s.egress, s.destination,
                                   kDestLat, kDestLon, false, scratch);
    ASSERT_EQ(plan.ok(), c.ok);
    if (c.ok) {
      ASSERT_TRUE(*plan);
      // Index 3 is the second ride, after the access walk, ride A and the transfer.
      EXPECT_EQ((*plan)->legs[3].mode, c.text);
    } else {
      EXPECT_EQ(plan.error(), c.text);
    }
  }
}

// ---- the router's settings ------------------------------------------------------------------------------

TEST(McItineraries, RouterSettingsAndSamplerSeed) {
  // The seed depends on the coordinates alone when no seed is given. A changed value would draw
  // other departures for the same origin and so give other itineraries.
  EXPECT_EQ(mc_sampler_seed(std::nullopt, -23.5, -46.6), 1396966338);
  ItineraryRequest r = fixture_request();
  r.walk_speed = 4.3;
  r.time_window = 45;
  r.max_trip_duration = 90;
  r.max_rides = 5;
  r.suboptimal_minutes = 7;
  const McRaptorParams p = mc_itinerary_params(r, -23.5, -46.6, std::nullopt);
  EXPECT_FALSE(p.has_seed);
  EXPECT_EQ(p.max_rides, 5u);
  // 4.3 km/h: float(4.3 x 5 / 18) x 1000 in single precision.
  EXPECT_EQ(p.walk_speed, static_cast<double>(static_cast<float>(4.3 * 5.0 / 18.0) * 1000.0f));
  EXPECT_EQ(p.lat, -23.5);
  EXPECT_EQ(p.lon, -46.6);
  EXPECT_EQ(p.window_start, kStart);
  // 45 minutes x 60 = 2,700 s; the maximum duration of 90 minutes becomes 5,400 s in the same way.
  EXPECT_EQ(p.window_end, kStart + 2700);
  EXPECT_EQ(p.max_duration, 5400);
  EXPECT_EQ(p.suboptimal_minutes, 7);
  EXPECT_EQ(p.max_fare, -1);
  EXPECT_EQ(p.draws, 45);
  const FareCalculator calc{};
  // The limit is passed on in cents as given; without fare tables it is -1, as checked above. The
  // calculator is never consulted, so an empty one will do.
  EXPECT_EQ(mc_itinerary_params(r, 0, 0, McFareTables{&calc, 349}).max_fare, 349);
}

// ---- the orders taken from Java --------------------------------------------------------------------------

// java.util.Random, as the reference harness draws its lists.
class JavaRandom {
 public:
  // Java mixes the seed with the multiplier before use and keeps 48 bits; without this step the
  // whole sequence would differ from the reference harness.
  explicit JavaRandom(int64_t seed) : seed_((static_cast<uint64_t>(seed) ^ kMultiplier) & kMask) {}
  int32_t next(int bits) {
    seed_ = (seed_ * kMultiplier + 0xB) & kMask;
    // The highest bits of the 48-bit state are returned, as the low ones of such a generator
    // repeat quickly. With 31 bits the result is never negative, which next_int relies on.
    return static_cast<int32_t>(static_cast<int64_t>(seed_ >> (48 - bits)));
  }
  int32_t next_int(int32_t bound) {
    int32_t r = next(31);
    const int32_t m = bound - 1;
    // A bound that is a power of two takes the top bits of the draw: bound 4 and r = 2^30 give 4 x
    // 2^30 / 2^31 = 2. The bound has to be positive.
    if ((bound & m) == 0) return static_cast<int32_t>((static_cast<int64_t>(bound) * r) >> 31);
    // Draws from the incomplete last block are repeated so that all remainders are equally likely.
    // With bound 12 the last full block ends at 2,147,483,639; for u = 2,147,483,640 the remainder
    // is 0, u + 11 wraps to a negative number, and a new draw follows. Java makes the same extra
    // draws, so they keep both sequences in step.
    for (int32_t u = r; wrapping_add_i32(wrapping_sub_i32(u, r = u % bound), m) < 0; u = next(31)) {
    }
    return r;
  }
  bool next_bool() { return next(1) != 0; }

 private:
  static constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;
  uint64_t seed_;
};

// Covers an empty id, the street mode's name, and text outside ASCII. Java hashes UTF-16 units, so
// a character such as U+1F600 counts as two of them and a hash over UTF-8 bytes or code points
// would differ. Ids are drawn by index: reordering or extending the list changes all the reference
// orders.
const char* const kIds[] = {"A",  "B",      "C",          "10",           "WALK",     "",       "Aa",
                            "BBB", "\u00e9t\u00e9", "\u4e2d", "\U0001F600", "x\U0001F68C", "\ue000", "\uffff",
                            "route 7", "\U00020BB7z"};

uint64_t fnv(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ULL; }
uint64_t digest(uint64_t h, const std::vector<int32_t>& order) {
  for (const int32_t v : order) h = fnv(h, static_cast<uint32_t>(v));
  // Closes each list with 2^32, a value no 32-bit entry can take. Without it the lists {1, 2}, {3}
  // and {1}, {2, 3} would give the same digest.
  return fnv(h, uint64_t{1} << 32);
}
std::string order_text(const std::vector<int32_t>& order) {
  std::string s;
  for (const int32_t v : order) s += (s.empty() ? "" : " ") + std::to_string(v);
  return s;
}

// Descriptions inserted into the candidate table's order; the insertion
// indices in iteration order.
std::vector<int32_t> table_order(const std::vector<std::string>& names) {
  JavaHashOrder table;
  for (const std::string& n : names) {
    auto i = java_hash_order_insert(table, n, java_string_hash(n));
    EXPECT_TRUE(i) << i.error();
  }
  // The table yields insertion indices rather than texts, so orders can be compared as plain
  // numbers and no text needs escaping in the reference file.
  std::vector<int32_t> out;
  for (const size_t i : table.iteration_order()) out.push_back(static_cast<int32_t>(i));
  return out;
}

std::vector<int32_t> set_order(const std::vector<int32_t>& keys) {
  TroveIntSet set;
  // The keys are added one by one because a Trove set's order depends on the order of insertion
  // and on when it grew, not only on the keys it ends up with.
  for (const int32_t k : keys) trove_add(set, k);
  return set.keys();
}

std::string description(JavaRandom& r) {
  const int32_t rides = 1 + r.next_int(4);
  std::string d;
  for (int32_t k = 0; k < rides; ++k) {
    // An id is drawn for each ride, also when it is empty and then skipped, so the generator
    // advances as in the reference. The draws "A", "", "B" give "A|B", and four empty ones give
    // the empty description.
    const std::string id = kIds[r.next_int(static_cast<int32_t>(std::size(kIds)))];
    if (id.empty()) continue;
    if (!d.empty()) d += '|';
    d += id;
  }
  return d;
}

std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(McItineraries, CandidateTableAndSetsIterateAsJava) {
  std::map<std::string, std::string> want;  // "kind i" or "kind all" -> rest of the line
  for (const std::string& line : testing::read_reference_lines(testing::reference_file("mc_itineraries/orders.txt"))) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      want[line.substr(0, colon)] = line.substr(colon + 2);
    } else {
      // A line without ": " is the digest of a whole kind. Its first word is the kind and its last
      // the hexadecimal value, so it is stored as "hashmap all", for example.
      const size_t last = line.rfind(' ');
      want[line.substr(0, line.find(' ')) + " all"] = line.substr(last + 1);
    }
  }
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(order_text(table_order({"WALK", "A", "B|A", "A|B", "BICYCLE", "CAR", "", "A|B|A", "B"})), want["fixed 0"]);
  std::vector<std::string> colliding;
  for (int i = 0; i < 9; ++i) {
    std::string id;
    // "Aa" and "BB" have the same Java hash, 65 x 31 + 97 = 66 x 31 + 66 = 2,112, and so do
    // equally long chains of them. The four lower bits of i choose the blocks: 0 gives AaAaAaAa
    // and 1 gives AaAaAaBB. Nine such keys share one bucket however large the table is.
    for (int k = 3; k >= 0; --k) id += (i >> k) & 1 ? "BB" : "Aa";
    colliding.push_back(id);
  }
  EXPECT_EQ(order_text(table_order(colliding)), want["fixed 1"]);

  constexpr int kCount = 10000;
  // One generator runs through all three kinds in this order. An extra draw, a changed count or a
  // swapped loop would shift everything after it away from the reference.
  JavaRandom r(4141);
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < kCount; ++i) {
    const bool small = r.next_bool();
    // Up to 12 entries fit in HashMap's 16 buckets without growing; the larger lists pass through
    // one or more resizes, which rearrange the iteration order.
    const int32_t n = 1 + r.next_int(small ? 12 : 120);
    std::vector<std::string> names;
    for (int32_t k = 0; k < n; ++k) names.push_back(description(r));
    const std::vector<int32_t> order = table_order(names);
    // The first twenty lists are compared as text to make a failure readable; the digest covers
    // all 10,000. A key absent from the reference reads as empty text and fails, since each list
    // has at least one entry.
    if (i < 20) EXPECT_EQ(order_text(order), want["hashmap " + std::to_string(i)]) << i;
    h = digest(h, order);
  }
  EXPECT_EQ(hex(h), want["hashmap all"]);

  for (const std::string kind : {"departures", "egress"}) {
    // Only the digest starts again for each kind; the generator carries on from where the previous
    // kind left it.
    h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < kCount; ++i) {
      std::vector<int32_t> keys;
      if (kind == "departures") {
        keys.resize(static_cast<size_t>(1 + r.next_int(250)));
        int32_t t = 28800 + r.next_int(3600);
        for (int32_t& k : keys) {
          k = t;
          // Steps of 1 to 90 s make the times strictly ascending and so distinct, like sampled
          // departures.
          t += 1 + r.next_int(90);
        }
      } else {
        keys.resize(static_cast<size_t>(1 + r.next_int(200)));
        // Half of the lists draw from 300 values, where repeated keys are likely and must enter
        // the set once; the others are spread widely over 100,000.
        const int32_t range = r.next_bool() ? 300 : 100000;
        for (int32_t& k : keys) k = r.next_int(range);
      }
      const std::vector<int32_t> order = set_order(keys);
      if (i < 20) EXPECT_EQ(order_text(order), want[kind + " " + std::to_string(i)]) << kind << i;
      h = digest(h, order);
    }
    EXPECT_EQ(hex(h), want[kind + " all"]) << kind;
  }
}

// Nine route ids of one Java hash: their nine one-ride descriptions fill one
// bucket while the table doubles (as HashMap resizes below 64 buckets
// instead of making a tree); their two-ride descriptions, all of one hash
// too, overflow one bucket of 64 at the tenth.
TEST(McItineraries, DescriptionsOfOneHashOverflowTheTable) {
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) {
    std::string id;
    for (int k = 3; k >= 0; --k) id += (i >> k) & 1 ? "BB" : "Aa";
    ids.push_back(id);
    EXPECT_EQ(java_string_hash(id), java_string_hash(ids.front()));
  }
  JavaHashOrder table;
  for (const std::string& id : ids) ASSERT_TRUE(java_hash_order_insert(table, id, java_string_hash(id)));
  // The ninth entry of one bucket doubles the table from 16 to 32, although nine entries are below
  // the usual limit of 12.
  EXPECT_EQ(table.bucket_count(), 32u);
  size_t inserted = 0;
  std::optional<std::string> failure;
  for (size_t a = 0; a < ids.size() && !failure; ++a)
    for (size_t b = 0; b < ids.size() && !failure; ++b) {
      // The first nine pairs all start with ids[0]. The ninth of them doubles the table from 32 to
      // 64; the tenth, ids[1] with ids[0], finds eight or more neighbours in a table that is no
      // longer enlarged for it, and the insertion fails.
      const std::string d = ids[a] + "|" + ids[b];
      auto i = java_hash_order_insert(table, d, java_string_hash(d));
      if (!i) failure = i.error();
      else ++inserted;
    }
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, kHashBucketOverflowError);
  EXPECT_EQ(inserted, 9u);
  EXPECT_EQ(table.bucket_count(), 64u);
}

// ---- cobb-county: plans that replay, on any number of threads --------------------------------------------

// The plans of the pairs from[i] to to[i], each on one of `threads` workers.
std::vector<std::vector<Itinerary>> plan_cobb_pairs(const Network& n, const ItineraryRequest& r,
                                                    const std::vector<PairPoint>& from,
                                                    const std::vector<PairPoint>& to, size_t threads,
                                                    std::vector<std::vector<ItineraryPlan>>* plans_out) {
  // One context serves all workers, but each call of this function prepares a new one. The pattern
  // tables are therefore built again in each run, with several threads in the run of eight.
  auto ctx = prepare_itinerary_transit(n.street_layer, *n.transit_layer, n.walk_transfers, r, std::nullopt, false);
  EXPECT_TRUE(ctx) << ctx.error();
  if (!ctx) return {};
  // Sized before the workers start and never resized while they run. Each writes only to the slot
  // of the pair it holds, so results and errors need no lock and come out in the order of the
  // pairs, whichever thread was faster.
  std::vector<std::vector<ItineraryPlan>> plans(from.size());
  std::vector<std::optional<std::string>> errors(from.size());
  std::atomic<size_t> next{0};
  run_scoped_workers(threads, [&](size_t) {
    std::vector<uint32_t> scratch;
    // fetch_add hands each index to exactly one worker. The counter runs past the end by one for
    // each worker, which the comparison turns into the end of its loop.
    for (size_t i; (i = next.fetch_add(1)) < from.size();) {
      const auto [from_lat, from_lon] = from[i];
      const auto [to_lat, to_lon] = to[i];
      // One recorder per pair, shared by the direct trip and the transit search in that order,
      // while the scratch space is kept by the worker from pair to pair.
      ViaWayRecorder recorder;
      const auto direct = direct_street_trip(n.street_layer, r, from_lat, from_lon, to_lat, to_lon, scratch, recorder);
      auto x = mc_itineraries(*ctx, from_lat, from_lon, to_lat, to_lon, direct, std::nullopt, scratch, recorder);
      if (x) plans[i] = std::move(x).value();
      else errors[i] = x.error().text();
    }
  });
  std::vector<std::vector<Itinerary>> out;
  for (size_t i = 0; i < from.size(); ++i) {
    EXPECT_FALSE(errors[i]) << i << ": " << *errors[i];
    // Put together after all workers have finished and before the plans are moved out below;
    // swapping those two steps would assemble empty lists.
    out.push_back(assemble_segments(plans[i]));
  }
  if (plans_out) *plans_out = std::move(plans);
  return out;
}

TEST(McItineraries, CobbCountyPlansReplayOnAnyNumberOfThreads) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("cobb-county");
  ASSERT_TRUE(n.transit_layer);
  const TransitLayer& t = *n.transit_layer;
  ASSERT_EQ(t.feeds.size(), 2u);
  ASSERT_FALSE(t.has_frequencies);
  ItineraryRequest r = testing::shared_feed_request();
  r.shortest_path = false;
  // 100 pairs beside two stops of one pattern, the second after the first
  // (offsets of about 50 m), patterns and positions taken in turn.
  const auto [from, to] = testing::pattern_stop_pairs(t, 100, 1);
  std::vector<std::vector<ItineraryPlan>> plans;
  const auto one = plan_cobb_pairs(n, r, from, to, 1, &plans);
  const ServiceFlags active = active_services(t, r.date, weekday_index(r.date));

  auto ridden = [&](const LegPlan& leg, int32_t at) { return testing::leg_is_ridden(t, active, leg, at); };
  size_t transit_plans = 0;
  for (size_t k = 0; k < plans.size(); ++k) {
    for (const ItineraryPlan& plan : plans[k]) {
      SCOPED_TRACE("pair " + std::to_string(k));
      EXPECT_LE(plan.travel_time, 60 * r.max_trip_duration);
      EXPECT_LE(plan.duration, 60 * r.max_trip_duration);
      if (plan.street_only) continue;
      ++transit_plans;
      int32_t clock = plan.departure, sum = 0;
      for (size_t i = 0; i < plan.legs.size(); ++i) {
        const LegPlan& leg = plan.legs[i];
        EXPECT_GE(leg.wait, 0);
        EXPECT_GE(leg.duration, 0);
        // The wait is added before the ride is looked up, so `clock` is the boarding time. From
        // 28,800 s, a walk of 60 s and a wait of 240 s mean boarding at 29,100 s, where a trip of
        // the timetable has to leave that stop. An error in any earlier leg would carry on into
        // this check.
        clock += leg.wait;
        const bool street = leg.mode == "WALK";
        if (!street) {
          EXPECT_TRUE(ridden(leg, clock)) << leg.route << " " << leg.board_stop_id << " at " << clock;
        }
        clock += leg.duration;
        sum += leg.wait + leg.duration;
      }
      EXPECT_EQ(plan.duration, sum);
      // Both measure the same trip, one added up from the legs and one taken from the search; a
      // difference means that a leg is missing or counted twice.
      EXPECT_EQ(plan.duration, plan.travel_time);
      EXPECT_EQ(plan.legs.front().mode, "WALK");
      EXPECT_EQ(plan.legs.back().mode, "WALK");
    }
  }
  // Without this the replay could pass with nothing but walks, as street-only plans are skipped
  // above.
  EXPECT_GT(transit_plans, 30u);
  // Compares the assembled itineraries in full, order included, between eight workers and one.
  EXPECT_EQ(plan_cobb_pairs(n, r, from, to, 8, nullptr), one);
}

// ---- the egress search's refusal -----------------------------------------------------------------------

// Car streets behind a "no" restriction with two via ways
// (two_via_car_network), the destination on the two-way street past it: the
// backward car search from it meets the restriction and, given neither a
// script nor a memo, refuses it.
TEST(McItineraries, CarEgressThroughTwoViaWaysIsRefusedWithoutMemo) {
  const Network n = testing::two_via_car_network();
  ItineraryRequest r = fixture_request();
  // The access and egress modes are set separately; the refusal tested here belongs to the
  // backward car search, so the egress mode is the one that matters for it.
  r.mode = StreetMode::Car;
  r.egress_mode = StreetMode::Car;
  auto ctx = prepare_itinerary_transit(n.street_layer, *n.transit_layer, n.walk_transfers, r, std::nullopt, false);
  ASSERT_TRUE(ctx) << ctx.error();
  std::vector<uint32_t> scratch;
  {
    ViaWayRecorder recorder;
    auto x = mc_itineraries(*ctx, 45.0005, 7.0, 45.0055, 7.0, std::nullopt, std::nullopt, scratch, recorder);
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().text(),
              "not supported: a car search backwards through a turn restriction with two or more via ways");
  }
  {
    // The first run of a replayed pair carries a memo: no refusal, and the
    // decisions of its searches are recorded.
    ViaWayRecorder recorder;
    // An empty memo is enough: its presence, not its content, decides whether the restriction is
    // refused.
    recorder.memo = ViaWayMemo{};
    auto x = mc_itineraries(*ctx, 45.0005, 7.0, 45.0055, 7.0, std::nullopt, std::nullopt, scratch, recorder);
    ASSERT_TRUE(x) << x.error().text();
    // With the refusal gone the pair succeeds but has no itinerary: no direct trip was handed in
    // and no transit path is found. An empty list is a valid result here, not an error.
    EXPECT_TRUE(x->empty());
    EXPECT_FALSE(recorder.choices.empty());
    EXPECT_TRUE(recorder.memo);
  }
}

}  // namespace
}  // namespace velkora
