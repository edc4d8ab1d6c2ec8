/*
 * Tests the preparation of a request's transit context and the leg pieces built from it, mostly on
 * tiny hand-made networks whose geometry can be worked out on paper. Helpers turn points into
 * street and stop layers, prepare_itinerary_transit borrows these, and the leg functions read the
 * resulting context. Order matters: streets are built before stops are linked to them, the context
 * comes after both, and a straight leg must exist before walk_transfer_path can replace its line.
 * The egress tests need no context: they run a backward street search from a linked destination
 * and unwind its labels. Layers, transfers and request have to outlive each context made from
 * them.
 */
#include "itinerary/transit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "itinerary/links.hpp"
#include "network/build.hpp"
#include "street/routing/router.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"
#include "transit/link.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// A base request leaving at 8:00 with four transit modes. It turns osm_link_ids on, so that the
// transfer tests can see which ways and edges a walk used; the case without ids switches it off on
// a copy.
ItineraryRequest request_on(uint32_t date) {
  ItineraryRequest r = default_itinerary_request();
  r.transit_modes = {TransitMode::BUS, TransitMode::RAIL, TransitMode::SUBWAY, TransitMode::TRAM};
  r.date = date;
  r.departure_time = 8 * 3600;
  r.osm_link_ids = true;
  return r;
}

// A transit layer of stops only, at (lon, lat) points.
TransitLayer stops_layer(const std::vector<Point>& stops) {
  // Points hold the longitude in x and the latitude in y, while unlinked_stops takes latitude
  // first, so each pair is swapped here. Without the swap a stop at (7, 45) would land at latitude
  // 7.
  std::vector<std::pair<double, double>> lat_lon;
  for (const Point& p : stops) lat_lon.push_back({p.y, p.x});
  return testing::unlinked_stops(lat_lon);
}

// ---- the prepared context ------------------------------------------------------------------------

TEST(PrepareItineraryTransit, FrequencyFeedsAreRefusedForDetailedItinerariesOnly) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "beatty"}) {
    SCOPED_TRACE(area);
    auto built = network_from_directory(testing::shared_data(area), 4, "NONE");
    ASSERT_TRUE(built) << built.error();
    const Network& n = **built;
    ASSERT_TRUE(n.transit_layer && n.transit_layer->has_frequencies);
    const ItineraryRequest r = request_on(20190513);
    // The same layers and request are prepared twice, and only the last argument differs. That
    // ties the refusal to the flag and not to the date or the services.
    auto refused = prepare_itinerary_transit(n.street_layer, *n.transit_layer, n.walk_transfers, r, std::nullopt,
                                             false);
    ASSERT_FALSE(refused);
    const std::string& text = refused.error();
    ASSERT_EQ(text.substr(0, kFrequenciesRefusal.size()), kFrequenciesRefusal);
    // The refusal's first sentence has no trailing space of its own; the separator must come from
    // the code that appends the advice.
    EXPECT_EQ(text[kFrequenciesRefusal.size()], ' ');
    EXPECT_NE(text.find("frequencies.txt"), std::string::npos);
    EXPECT_NE(text.find("build the network again"), std::string::npos);

    auto ctx = prepare_itinerary_transit(n.street_layer, *n.transit_layer, n.walk_transfers, r, std::nullopt, true);
    ASSERT_TRUE(ctx) << ctx.error();
    const ItineraryTransitContext& c = *ctx;
    // The context keeps addresses and not copies, so identity is compared here. A copied layer
    // would pass a comparison by content but fail this one.
    EXPECT_EQ(c.street, &n.street_layer);
    EXPECT_EQ(c.transit, &*n.transit_layer);
    EXPECT_EQ(c.walk_transfers, &n.walk_transfers);
    EXPECT_EQ(c.request, &r);
    EXPECT_EQ(c.timetable.pattern_count(), n.transit_layer->patterns.size());
    EXPECT_EQ(c.pattern_modes.size(), n.transit_layer->patterns.size());
    EXPECT_EQ(c.active_services.size(), n.transit_layer->services.size());
    ASSERT_EQ(c.vertex_stops.size(), n.street_layer.vertex_count());
    size_t marked = 0;
    // Checks that the map inverts stop_vertex: the stop stored for vertex v must itself name v as
    // its vertex. Vertices without a stop hold -1 and are passed over.
    for (size_t v = 0; v < c.vertex_stops.size(); ++v) {
      if (c.vertex_stops[v] < 0) continue;
      ++marked;
      EXPECT_EQ(n.transit_layer->stop_vertex[static_cast<size_t>(c.vertex_stops[v])], static_cast<int32_t>(v));
    }
    // A vertex shared by several stops would be marked once only, as the next test shows.
    EXPECT_EQ(marked, linked_stop_count(*n.transit_layer));
    EXPECT_FALSE(c.fares);
    // The cent limit is filled in only together with a fare calculator, and none was passed.
    EXPECT_FALSE(c.max_fare_cents);
  }
}

TEST(PrepareItineraryTransit, WeekdayStopsSharingAVertexAndMaxFare) {
  StreetFixture f;
  const uint32_t v0 = f.vertex(45, 7), v1 = f.vertex(45, 7.001);
  f.pair(v0, v1);
  const StreetLayer street = f.build();
  TransitLayer t = stops_layer({{7, 45}, {7.001, 45}, {7.001, 45}, {7.002, 45}});
  // Overwrites the links by hand to get both special cases: stops 1 and 2 stand on one vertex, and
  // stop 3 has none. The map built from this has one entry per street vertex, {0, 2}, and stop 3
  // appears nowhere in it.
  t.stop_vertex = {static_cast<int32_t>(v0), static_cast<int32_t>(v1), static_cast<int32_t>(v1), -1};
  // One service that runs on Mondays of 2019 only.
  Service monday;
  // The weekday flags start with Monday. Services and service_ids run in parallel, so an entry
  // must be pushed to both.
  monday.has_calendar = true;
  monday.start_date = 20190101;
  monday.end_date = 20191231;
  monday.weekdays = {true, false, false, false, false, false, false};
  t.services.push_back(monday);
  t.service_ids.push_back("mondays");
  const WalkTransfers transfers;

  struct Case {
    uint32_t date;
    uint8_t runs;
  } days[] = {{20190513, 1}, {20190514, 0}, {20190512, 0}, {20190520, 1}};
  // 13 and 20 May 2019 are Mondays, the 14th a Tuesday and the 12th a Sunday. The days on both
  // sides of a Monday would expose a week shifted by one in either direction.
  for (const Case& d : days) {
    const ItineraryRequest r = request_on(d.date);
    auto ctx = prepare_itinerary_transit(street, t, transfers, r, std::nullopt, false);
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->active_services, (ServiceFlags{d.runs})) << d.date;
    // Stops 1 and 2 share v1: the higher index stands for it.
    EXPECT_EQ(ctx->vertex_stops, (std::vector<int32_t>{0, 2}));
  }
  // 30 February has the right number of digits but is no calendar day. The request can be a
  // temporary here only because the call is refused: a context would keep its address after the
  // request is gone.
  auto bad_date = prepare_itinerary_transit(street, t, transfers, request_on(20190230), std::nullopt, false);
  ASSERT_FALSE(bad_date);
  EXPECT_EQ(bad_date.error(), "date must be a calendar date written yyyymmdd, got 20190230");

  struct Fare {
    double max_fare;
    int32_t cents;
  } fares[] = {{3.5, 350},
               {0.005, 1},
               {std::numeric_limits<double>::infinity(), 2147483647},
               {std::nan(""), 2147483647},
               {1e30, 2147483647},
               {0, 0}};
  // Traced: 3.5 gives 350 + 0.5, floored to 350; 0.005 gives 0.5 + 0.5 and so rounds up to 1. The
  // value 1e30 is finite but far beyond 32 bits, so it saturates to the same 2147483647 that
  // infinity and NaN yield.
  for (const Fare& c : fares) {
    ItineraryRequest r = request_on(20190513);
    r.max_fare = c.max_fare;
    auto ctx = prepare_itinerary_transit(street, t, transfers, r, FareCalculator{}, false);
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_TRUE(ctx->fares);
    EXPECT_EQ(ctx->max_fare_cents, c.cents) << c.max_fare;
    // The stand-alone conversion must agree with the value stored in the context.
    EXPECT_EQ(itinerary_max_fare_cents(c.max_fare), c.cents);
  }
}

TEST(PrepareItineraryTransit, TheTimetableRefusalIsTheResult) {
  StreetFixture f;
  f.pair(f.vertex(45, 7), f.vertex(45, 7.001));
  const StreetLayer street = f.build();
  TransitLayer t = stops_layer({{7, 45}, {7.001, 45}});
  Service s;
  s.has_calendar = true;
  s.start_date = 20190101;
  s.end_date = 20191231;
  // The service runs on every day of 2019, and route type 3 is a bus in GTFS, one of the request's
  // modes. Neither date nor mode therefore rules the trip out.
  s.weekdays.fill(true);
  t.services.push_back(s);
  t.service_ids.push_back("all");
  Pattern p;
  p.route_id = "r";
  p.stops = {0, 1};
  p.pickup_allowed = {true, true};
  p.drop_off_allowed = {true, true};
  Trip trip;
  trip.trip_id = "t1";
  trip.arrivals = {0, 60};
  trip.departures = {0, 60};
  // From 8:00 to 9:00 with a headway of 0 seconds, the value the timetable refuses.
  trip.frequencies = {FrequencyEntry{8 * 3600, 9 * 3600, 0, false}};
  p.trips.push_back(trip);
  p.services = {0};
  p.route_type = 3;
  p.has_frequency_trips = true;
  t.patterns.push_back(p);
  t.has_frequencies = true;
  const WalkTransfers transfers;
  const ItineraryRequest r = request_on(20190513);
  // Frequencies are allowed here on purpose. With false, the general refusal of frequency layers
  // would come first and the timetable's own error would never be reached.
  auto refused = prepare_itinerary_transit(street, t, transfers, r, std::nullopt, true);
  ASSERT_FALSE(refused);
  // The expected beginning is 46 characters long; only that much is compared, so the rest of the
  // message may change freely.
  EXPECT_EQ(refused.error().substr(0, 46), "trip 't1' runs by frequency with a headway_sec");
}

// ---- stops and rides -----------------------------------------------------------------------------

TEST(AccessTimeOfStop, Bisection) {
  // Ascending by stop, as bisection requires, while the times are in no order. The last stop has a
  // time of 0, which must come back as a found value and not be taken for none.
  const AccessStops access = {{StopIdx(2), 30}, {StopIdx(5), 10}, {StopIdx(9), 70}, {StopIdx(12), 0}};
  EXPECT_EQ(access_time_of_stop(access, StopIdx(5)), 10);
  EXPECT_EQ(access_time_of_stop(access, StopIdx(12)), 0);
  EXPECT_EQ(access_time_of_stop(access, StopIdx(2)), 30);
  // Stop 6 falls in the gap between 5 and 9, where a search for the lower bound lands on 9 and
  // must still compare the stop. Stop 13 lies past the end, and the empty list has nothing to
  // compare with.
  EXPECT_FALSE(access_time_of_stop(access, StopIdx(6)));
  EXPECT_FALSE(access_time_of_stop(access, StopIdx(13)));
  EXPECT_FALSE(access_time_of_stop(AccessStops{}, StopIdx(0)));
}

TEST(RideStopPositions, ExactTripFirstElseTheShortestSpan) {
  // A loop pattern 7, 8, 7, 9: the board stop 7 comes twice before 9.
  TransitLayer t = stops_layer({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
  Pattern p;
  p.stops = {7, 8, 7, 9};
  Trip a;
  a.arrivals = {100, 200, 300, 400};
  // Departures differ from arrivals by 10 s, so confusing the two finds no trip. Boarding at 110
  // and riding 290 s arrives at 400, which fits positions 0 and 3 and beats the shorter span from
  // 2 to 3. Boarding at 111 matches no departure, so the spans 3 and 1 are compared and the
  // shorter wins.
  a.departures = {110, 210, 310, 410};
  p.trips = {a};
  t.patterns.push_back(p);
  const PatternIdx p0(0);
  // From the first visit at 110 to 9 at 400: the exact trip.
  EXPECT_EQ(ride_stop_positions(t, p0, 7, 9, 110, 290), (std::pair<size_t, size_t>{0, 3}));
  // From the second visit at 310: exact too.
  EXPECT_EQ(ride_stop_positions(t, p0, 7, 9, 310, 90), (std::pair<size_t, size_t>{2, 3}));
  // No trip matches: the shorter span, the later board position.
  EXPECT_EQ(ride_stop_positions(t, p0, 7, 9, 111, 290), (std::pair<size_t, size_t>{2, 3}));
  // Equal spans keep the earlier pair.
  EXPECT_EQ(ride_stop_positions(t, p0, 7, 8, 0, 0), (std::pair<size_t, size_t>{0, 1}));
  // The alight stop never follows the board stop.
  EXPECT_FALSE(ride_stop_positions(t, p0, 9, 7, 410, 10));
  // Stop 6 exists in the layer but not in the pattern, so there is no board position to start
  // from.
  EXPECT_FALSE(ride_stop_positions(t, p0, 6, 9, 0, 0));
}

// ---- transfer walks ------------------------------------------------------------------------------

// Streets (each a list of (lon, lat) points, walked both ways) and stops
// joined to them the way the network build joins them.
struct WalkNet {
  StreetLayer street;
  TransitLayer transit;
  // Stays empty in walk_net. The object is still needed because the context stores its address,
  // and so a WalkNet must outlive the context prepared from it.
  WalkTransfers transfers;
};

WalkNet walk_net(const std::vector<std::vector<Point>>& streets, const std::vector<Point>& stops) {
  StreetFixture f;
  // One way id per street: 100 for the first, 101 for the second. The expected osm ids below rely
  // on this start value.
  int64_t way = 100;
  for (const auto& s : streets) {
    uint32_t prev = f.vertex(s[0].y, s[0].x);
    for (size_t i = 1; i < s.size(); ++i) {
      const uint32_t v = f.vertex(s[i].y, s[i].x);
      f.pair(prev, v, {.osm_id = way});
      prev = v;
    }
    ++way;
  }
  WalkNet n{f.build(), stops_layer(stops), {}};
  // Linking needs the finished street layer and must precede prepare_itinerary_transit, which
  // derives its map of vertices to stops from the stop_vertex values set here.
  link_stops_to_streets(n.transit, n.street);
  return n;
}

TEST(StraightTransferLeg, BetweenStopVertices) {
  const WalkNet n = walk_net({{{7.0, 45.0}, {7.01, 45.0}}}, {{7.001, 45.0001}, {7.005, 45.0001}, {8.0, 46.0}});
  ASSERT_GE(n.transit.stop_vertex[0], 0);
  ASSERT_LT(n.transit.stop_vertex[2], 0);  // nothing within 1,600 m
  const ItineraryRequest r = request_on(20190513);
  auto ctx = prepare_itinerary_transit(n.street, n.transit, n.transfers, r, std::nullopt, false);
  ASSERT_TRUE(ctx) << ctx.error();
  const LegPlan leg = straight_transfer_leg(*ctx, 0, 1, 240);
  const auto v0 = static_cast<size_t>(n.transit.stop_vertex[0]), v1 = static_cast<size_t>(n.transit.stop_vertex[1]);
  // The ends are the street vertices of the stops, read back from the layer, and not the
  // coordinates the stops were given. Both sides pass through leg_point, which allows an exact
  // comparison.
  EXPECT_EQ(leg.points, (std::vector<Point>{leg_point({n.street.vertex_lat[v0], n.street.vertex_lon[v0]}),
                                            leg_point({n.street.vertex_lat[v1], n.street.vertex_lon[v1]})}));
  EXPECT_EQ(leg.distance, polyline_length_m(leg.points));
  // 0.004 degrees of longitude at latitude 45 are about 315 m.
  EXPECT_NEAR(leg.distance, 315, 2);
  EXPECT_EQ(leg.mode, "WALK");
  EXPECT_EQ(leg.duration, 240);
  EXPECT_EQ(leg.wait, 0);
  EXPECT_TRUE(leg.route.empty() && leg.osm_id_list.empty() && leg.edge_id_list.empty());
  // The same stop twice, then the stop without a vertex as target and as origin. Each gives an
  // empty line, but the duration passed in survives, since it comes from the routing and not from
  // the geometry.
  for (const auto& [from, to] : {std::pair{0u, 0u}, std::pair{0u, 2u}, std::pair{2u, 0u}}) {
    const LegPlan none = straight_transfer_leg(*ctx, from, to, 30);
    EXPECT_TRUE(none.points.empty()) << from << " " << to;
    EXPECT_EQ(none.distance, 0);
    EXPECT_EQ(none.duration, 30);
  }
}

TEST(WalkTransferPath, TheStreetPathOrTheStraightLeg) {
  const ItineraryRequest r = request_on(20190513);
  // One scratch list serves all the calls below, as a worker would reuse its own.
  std::vector<uint32_t> scratch;
  {
    SCOPED_TRACE("one street, stops 300 m apart");
    const WalkNet n = walk_net({{{7.0, 45.0}, {7.002, 45.0}, {7.004, 45.0}, {7.006, 45.0}}},
                               {{7.0005, 45.0002}, {7.0043, 45.0002}});
    auto ctx = prepare_itinerary_transit(n.street, n.transit, n.transfers, r, std::nullopt, false);
    ASSERT_TRUE(ctx) << ctx.error();
    LegPlan leg = straight_transfer_leg(*ctx, 0, 1, 300);
    walk_transfer_path(*ctx, leg, 0, 1, scratch);
    // From stop 0's vertex over its connector to the street, then along it
    // to a vertex of the pair that stop 1's vertex links to.
    ASSERT_GE(leg.points.size(), 3u);
    const auto v0 = static_cast<size_t>(n.transit.stop_vertex[0]);
    EXPECT_EQ(leg.points.front(), leg_point({n.street.vertex_lat[v0], n.street.vertex_lon[v0]}));
    // The length is computed again from the new line; keeping the straight leg's distance would no
    // longer match the points.
    EXPECT_EQ(leg.distance, polyline_length_m(leg.points));
    EXPECT_GT(leg.distance, 290);
    // The walk runs over several edges of way 100, yet the id appears once.
    EXPECT_EQ(leg.osm_id_list, (std::vector<int64_t>{100}));  // the connector has no way id
    EXPECT_FALSE(leg.edge_id_list.empty());
    // Edge ids are directed, two for each pair, while osm_id is stored per pair, hence the
    // conversion. The connector's edges are left out of this list too.
    for (EdgeIdx e : leg.edge_id_list) EXPECT_EQ(n.street.osm_id[edge_pair(e.value())], 100);
    EXPECT_EQ(leg.duration, 300);
    EXPECT_EQ(leg.wait, 0);
    EXPECT_TRUE(leg.board_stop_id.empty() && leg.alight_stop_id.empty());
    // Without osm_link_ids the lists stay empty.
    ItineraryRequest plain = r;
    // The context reads the request through a pointer, so the changed copy needs a context of its
    // own. The flag may affect the id lists only, never the line.
    plain.osm_link_ids = false;
    auto pctx = prepare_itinerary_transit(n.street, n.transit, n.transfers, plain, std::nullopt, false);
    ASSERT_TRUE(pctx);
    LegPlan p = straight_transfer_leg(*pctx, 0, 1, 300);
    walk_transfer_path(*pctx, p, 0, 1, scratch);
    EXPECT_EQ(p.points, leg.points);
    EXPECT_TRUE(p.osm_id_list.empty() && p.edge_id_list.empty());
  }
  {
    SCOPED_TRACE("two streets without a path between them, 300 m apart");
    const WalkNet n = walk_net({{{7.0, 45.0}, {7.001, 45.0}}, {{7.0, 45.0029}, {7.001, 45.0029}}},
                               {{7.0005, 45.0001}, {7.0005, 45.0028}});
    auto ctx = prepare_itinerary_transit(n.street, n.transit, n.transfers, r, std::nullopt, false);
    ASSERT_TRUE(ctx);
    const LegPlan straight = straight_transfer_leg(*ctx, 0, 1, 200);
    LegPlan leg = straight;
    // The stops are 0.0027 degrees of latitude apart, about 300 m and well within the search
    // limit. The leg therefore stays straight because the streets do not meet, not because of the
    // distance.
    walk_transfer_path(*ctx, leg, 0, 1, scratch);
    EXPECT_EQ(leg.points, straight.points);
    EXPECT_NEAR(leg.distance, 300, 10);
    EXPECT_TRUE(leg.osm_id_list.empty());
  }
  {
    SCOPED_TRACE("a walk of more than 1,000 m");
    const WalkNet n = walk_net({{{7.0, 45.0}, {7.005, 45.0}, {7.01, 45.0}, {7.015, 45.0}, {7.02, 45.0}}},
                               {{7.0005, 45.0001}, {7.0155, 45.0001}});
    auto ctx = prepare_itinerary_transit(n.street, n.transit, n.transfers, r, std::nullopt, false);
    ASSERT_TRUE(ctx);
    const LegPlan straight = straight_transfer_leg(*ctx, 0, 1, 900);
    LegPlan leg = straight;
    // Here the street is connected, but 0.015 degrees of longitude at latitude 45 are about 1,180
    // m, past the limit of 1,000 m. The search gives up and the straight leg is kept.
    walk_transfer_path(*ctx, leg, 0, 1, scratch);
    EXPECT_EQ(leg.points, straight.points);
    EXPECT_NEAR(leg.distance, 1180, 10);
  }
}

// ---- the egress path -----------------------------------------------------------------------------

// A walking chain v0 - v1 - v2 - v3 (pairs 0, 1, 2) along latitude 45, pair 2
// bending through g1 and g2; a backward search from a destination on pair 2.
struct EgressNet {
  // Members are initialised in the order of declaration, and this code depends on it: the fixture,
  // then the vertices, then the pairs that use them, then the layer. Moving one up would read
  // values not yet set.
  StreetFixture f;
  uint32_t v0 = f.vertex(45, 7.000), v1 = f.vertex(45, 7.001), v2 = f.vertex(45, 7.002), v3 = f.vertex(45, 7.005),
           v4 = f.vertex(45, 7.006);
  // Geometry points are given as latitude and longitude in ten-millionths of a degree: 450001000
  // is 45.0001. Pair k consists of the directed edges 2k (as drawn) and 2k + 1 (the reverse),
  // which the expected ids below use.
  uint32_t k0 = f.pair(v0, v1), k1 = f.pair(v1, v2),
           k2 = f.pair(v2, v3, {.geometry = {{450001000, 70030000}, {450001000, 70040000}}}), k3 = f.pair(v3, v4);
  StreetLayer l = f.build();
};

// Seeds both ends of the linked edge before running, so a walk may reach the destination from
// either side. The destination's edge is the even one of its pair, and setting the lowest bit
// gives the opposite direction: 4 becomes 5. Each seed carries its own distance along the edge
// plus the same distance off the street.
P2pSearch egress_search(const StreetLayer& l, const Linkage& d) {
  P2pSearch s = new_p2p_search(l, StreetMode::Walk, {speed_mps(3.6), speed_mps(12), 2}, true);
  add_origin_edge(s, d.from_vertex, d.edge, d.along_from_mm, d.off_street_mm);
  add_origin_edge(s, d.to_vertex, d.edge | 1u, d.along_to_mm, d.off_street_mm);
  run_p2p_search(s);
  return s;
}

Point at(const StreetLayer& l, uint32_t v) { return leg_point({l.vertex_lat[v], l.vertex_lon[v]}); }

TEST(EgressPathToDestination, ChainThenTheLinkedEdgeToTheDestination) {
  EgressNet n;
  const StreetLayer& l = n.l;
  std::vector<uint32_t> scratch;
  // South of the middle segment of pair 2 (between g1 and g2).
  const double lat = 45.00008, lon = 7.0035;
  const Linkage d = link_point_standard(l, lat, lon, StreetMode::Walk, scratch);
  ASSERT_TRUE(d.found);
  ASSERT_EQ(d.edge, 2 * n.k2);
  // Pair 2 has the segments v2 to g1, g1 to g2 and g2 to v3, numbered from 0. Segment 1 means that
  // one bend lies on each side of the snapped point, so the two directions below pick up different
  // bends.
  ASSERT_EQ(d.segment_index, 1u);
  const P2pSearch s = egress_search(l, d);
  const Point g1{7.003, 45.0001}, g2{7.004, 45.0001};
  const Point snapped = leg_point({d.snap_lat, d.snap_lon});
  {
    SCOPED_TRACE("from v0: through the from vertex");
    auto p = egress_path_to_destination(s, *best_label_at_vertex(s, n.v0), d, lat, lon);
    ASSERT_TRUE(p);
    // Only g1 comes before the snapped point; g2 lies beyond it and is not walked.
    EXPECT_EQ(p->points, (std::vector<Point>{at(l, n.v0), at(l, n.v1), at(l, n.v2), g1, snapped, {lon, lat}}));
    EXPECT_EQ(p->edge_ids, (std::vector<EdgeIdx>{EdgeIdx(2 * n.k0), EdgeIdx(2 * n.k1), EdgeIdx(2 * n.k2)}));
  }
  {
    SCOPED_TRACE("from v4: through the to vertex, the edge's points backwards");
    auto p = egress_path_to_destination(s, *best_label_at_vertex(s, n.v4), d, lat, lon);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->points, (std::vector<Point>{at(l, n.v4), at(l, n.v3), g2, snapped, {lon, lat}}));
    // Both ids are odd because the pairs are walked against the direction in which they were
    // drawn. The seed's edge comes last, as the walk ends on it.
    EXPECT_EQ(p->edge_ids, (std::vector<EdgeIdx>{EdgeIdx(2 * n.k3 + 1), EdgeIdx(2 * n.k2 + 1)}));
  }
  {
    SCOPED_TRACE("a chain that ends on another edge");
    // The search still starts from pair 2, while the altered linkage claims pair 0. The chain's
    // last edge then does not match, and no path is returned instead of a line joined to the wrong
    // edge.
    Linkage other = d;
    other.edge = 2 * n.k0;
    other.from_vertex = n.v0;
    other.to_vertex = n.v1;
    EXPECT_FALSE(egress_path_to_destination(s, *best_label_at_vertex(s, n.v0), other, lat, lon));
  }
}

TEST(EgressPathToDestination, AStopAtTheSnappedPoint) {
  EgressNet n;
  const StreetLayer& l = n.l;
  // The destination snaps onto v2, the from vertex of pair 2; the egress
  // stop stands at v2 itself.
  Linkage d;
  // Filled in by hand to get an exact hit on a vertex: 0 mm along the edge from v2, and its whole
  // length from v3. The 20,000 mm off the street agree with the destination below, 0.00018 degrees
  // or about 20 m north.
  d.found = 1;
  d.edge = 2 * n.k2;
  d.from_vertex = n.v2;
  d.to_vertex = n.v3;
  d.along_from_mm = 0;
  d.along_to_mm = l.length_mm[n.k2];
  d.off_street_mm = 20'000;
  d.segment_index = 0;
  d.snap_lat = l.vertex_lat[n.v2];
  d.snap_lon = l.vertex_lon[n.v2];
  const P2pSearch s = egress_search(l, d);
  const uint32_t label = *best_label_at_vertex(s, n.v2);
  EXPECT_EQ(s.labels[label].back, kP2pNone);  // the seed itself
  auto p = egress_path_to_destination(s, label, d, 45.00018, 7.002);
  ASSERT_TRUE(p);
  // The snapped point equals v2 and is left out as a repeat, which leaves the vertex and the
  // destination.
  EXPECT_EQ(p->points, (std::vector<Point>{at(l, n.v2), {7.002, 45.00018}}));
  EXPECT_TRUE(p->edge_ids.empty());  // nothing of the linked edge is walked
  // A destination on the snapped point itself gives that point twice.
  auto same = egress_path_to_destination(s, label, d, 45.0, 7.002);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->points, (std::vector<Point>{at(l, n.v2), at(l, n.v2)}));
}

TEST(FallbackReasonText, PrefixAndWhy) {
  const std::string t = fallback_reason_text("a ride without a stop position");
  EXPECT_EQ(t,
            "not supported: this trip is routed with the multi-criteria router because the fastest-trip "
            "router's path fails (a ride without a stop position)");
  // Pins the length of the fixed part: 111 characters stand before the first parenthesis, whatever
  // the reason says.
  EXPECT_EQ(t.find('('), 111u);
}

}  // namespace
}  // namespace velkora
