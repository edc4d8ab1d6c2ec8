#include "raptor/access.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "network/network.hpp"
#include "street_files.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"
#include "transit/link.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
namespace ff = testing::fixture_flags;

SearchOptions options_for(StreetMode access) {
  SearchOptions o = default_search_options();
  o.date = 20240101;
  o.access_mode = access;
  return o;
}

// A transit layer of stops at (lat, lon) degrees, joined to `street` the way
// the network build joins them.
TransitLayer stops_on(StreetLayer& street, const std::vector<std::pair<double, double>>& points) {
  TransitLayer t = testing::unlinked_stops(points);
  link_stops_to_streets(t, street);
  return t;
}

// The router's seconds for directed edge e.
int32_t seconds_of(const StreetRouter& r, uint32_t e) {
  if (e >= r.positions.size()) {
    ADD_FAILURE() << "edge " << e << " not in the router";
    return -1;
  }
  return r.edges[r.positions[e]].seconds;
}

// A step of the street searches: at least one second.
int32_t step(int32_t t, int32_t seconds) { return seconds == 0 ? t + 1 : t + seconds; }

// ---- routers --------------------------------------------------------------------

TEST(AccessRouters, TheModesLimitCutByTheTripDurationAndAWalkingRouterBesideBikesAndCars) {
  StreetFixture f;
  f.pair(f.vertex(45.0, 7.0), f.vertex(45.0, 7.001));
  const StreetLayer street = f.build();
  const struct {
    StreetMode mode;
    int32_t walk, bike, car, trip;
    int32_t limit;
  } cases[] = {
      {StreetMode::Car, 120, 120, 90, 60, 3600},
      {StreetMode::Car, 120, 120, 45, 60, 2700},
      {StreetMode::Bicycle, 120, 30, 10, 120, 1800},
      {StreetMode::Walk, 25, 1, 1, 120, 1500},
      {StreetMode::Walk, 120, 1, 1, 35791394, 7200},
  };
  for (const auto& c : cases) {
    SearchOptions o = options_for(c.mode);
    o.max_walk_time = c.walk;
    o.max_bike_time = c.bike;
    o.max_car_time = c.car;
    o.max_trip_duration = c.trip;
    const AccessRouters r = build_access_routers(street, o);
    EXPECT_EQ(r.access_limit, c.limit);
    EXPECT_EQ(r.access.mode, c.mode);
    EXPECT_EQ(r.walking.has_value(), c.mode != StreetMode::Walk);
    if (r.walking) EXPECT_EQ(r.walking->mode, StreetMode::Walk);
  }
}

// ---- the walking continuation against a Dijkstra --------------------------------------

// Vertex times after walking on from a first search: a Dijkstra over
// (vertex, entered by a connector) nodes of the walking router, seeded with
// every edge label of the first search at its head (a car search's edge
// labels; a bicycle search's labels are these nodes already), steps of at
// least one second, no connector after a connector, nothing at or beyond
// `limit`; per vertex the smallest of its nodes and the first search's own
// time.
std::vector<int32_t> walk_on_oracle(const StreetLayer& l, const StreetRouter& walking,
                                    const StreetSearchState& first, int32_t limit) {
  const size_t V = l.vertex_count();
  std::vector<int64_t> dist(2 * V, INT64_MAX);
  using Item = std::pair<int64_t, size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  auto node = [&](uint32_t e) {
    return 2 * size_t{edge_head(l, e)} + ((l.edge_flags[e] & edge_flags::kConnector) ? 1 : 0);
  };
  auto seed = [&](size_t n, int32_t t) {
    if (t != kUnreached && t < dist[n]) {
      dist[n] = t;
      q.push({t, n});
    }
  };
  for (uint32_t e = 0; e < l.edge_count(); ++e) seed(node(e), edge_time(walking, first, e));
  for (size_t n = 0; n < first.vertex_labels.size(); ++n) seed(n, first.vertex_labels[n]);
  while (!q.empty()) {
    auto [t, n] = q.top();
    q.pop();
    if (t > dist[n]) continue;
    const uint32_t v = static_cast<uint32_t>(n / 2);
    for (uint32_t i = l.out_edge_offsets[v]; i < l.out_edge_offsets[v + 1]; ++i) {
      const RouterEdge& x = walking.edges[i];
      if (x.seconds < 0 || (n % 2 == 1 && x.is_link)) continue;
      const int64_t t2 = x.seconds == 0 ? t + 1 : t + x.seconds;
      if (t2 >= limit) continue;
      const size_t m = 2 * size_t{x.head} + x.is_link;
      if (t2 < dist[m]) {
        dist[m] = t2;
        q.push({t2, m});
      }
    }
  }
  std::vector<int32_t> out = first.vertex_times;
  for (size_t v = 0; v < V; ++v)
    out[v] = static_cast<int32_t>(std::min<int64_t>({out[v], dist[2 * v], dist[2 * v + 1]}));
  return out;
}

// Origins of an area: random points of its streets' box that link, and
// points beside its stops.
std::vector<GeoPoint> origins_of(const Network& net, StreetMode mode, size_t n, uint32_t seed) {
  const StreetLayer& l = net.street_layer;
  const TransitLayer& t = *net.transit_layer;
  std::mt19937 rng(seed);
  std::vector<GeoPoint> out;
  std::vector<uint32_t> scratch;
  std::uniform_int_distribution<size_t> stop(0, t.stop_vertex.size() - 1);
  std::uniform_real_distribution<double> jitter(-0.01, 0.01);
  for (int tries = 0; out.size() < n && tries < 100000; ++tries) {
    const size_t s = stop(rng);
    if (t.stop_vertex[s] < 0) continue;
    const GeoPoint p{t.stop_lat[s] + jitter(rng), t.stop_lon[s] + jitter(rng)};
    if (link_point_standard(l, p.lat, p.lon, mode, scratch).found) out.push_back(p);
  }
  EXPECT_EQ(out.size(), n);
  return out;
}

// Gives how many vertices walking on reached sooner than the first search.
size_t expect_continuation_equals_oracle(const Network& net, const StreetLayer& l, StreetMode mode,
                                         int32_t minutes, size_t n_origins) {
  const TransitLayer& t = *net.transit_layer;
  SearchOptions o = options_for(mode);
  o.max_bike_time = o.max_car_time = minutes;
  const AccessRouters r = build_access_routers(l, o);
  EXPECT_FALSE(r.access.restrictions);
  if (!r.walking) {
    ADD_FAILURE() << "no walking router";
    return 0;
  }
  StreetSearchState first = new_street_search_state(l);
  AccessBuffers b;
  std::vector<uint32_t> scratch;
  size_t stops_reached = 0, sooner_on_foot = 0;
  for (const GeoPoint& p : origins_of(net, mode, n_origins, 7)) {
    if (!origin_access_search(r, l, t, p.lat, p.lon, {}, b)) {
      ADD_FAILURE() << "origin not linked";
      continue;
    }
    const Linkage origin = link_point_standard(l, p.lat, p.lon, mode, scratch);
    route_from_origin(l, r.access, origin, r.access_limit, first);
    const std::vector<int32_t> want = walk_on_oracle(l, *r.walking, first, r.access_limit);
    EXPECT_TRUE(b.search_state->vertex_times == want) << p.lat << ", " << p.lon;
    AccessStops stops;
    for (size_t s = 0; s < t.stop_vertex.size(); ++s) {
      const int32_t v = t.stop_vertex[s];
      if (v < 0 || want[v] >= r.access_limit) continue;
      stops.emplace_back(StopIdx::at(s), want[v]);
    }
    EXPECT_EQ(b.access_stops, stops);
    stops_reached += stops.size();
    for (size_t v = 0; v < want.size(); ++v) sooner_on_foot += want[v] < first.vertex_times[v];
  }
  EXPECT_GT(stops_reached, 0u);
  return sooner_on_foot;
}

TEST(AccessOnBeatty, BicycleAndCarAccessWalkOnLikeADijkstraSeededWithTheFirstSearch) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = testing::shared_transit_network("beatty");
  ASSERT_TRUE(net.has_transit());
  ASSERT_TRUE(net.street_layer.turn_restrictions.empty());
  // Walking is never faster than pushing a bicycle; it is than driving
  // against a one-way street or around a turn.
  EXPECT_EQ(expect_continuation_equals_oracle(net, net.street_layer, StreetMode::Bicycle, 20, 25), 0u);
  EXPECT_GT(expect_continuation_equals_oracle(net, net.street_layer, StreetMode::Car, 10, 25), 0u);
}

// Atlanta's footpaths and one-way streets make walking on matter; its turn
// restrictions are taken out, so that the car keeps one label per edge.
TEST(AccessOnAtlanta, WalkingOnFromBicycleAndCarSearchesLikeADijkstraSeededWithThem) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = testing::shared_transit_network("atlanta");
  ASSERT_TRUE(net.has_transit());
  StreetLayer l = net.street_layer;
  ASSERT_FALSE(l.turn_restrictions.empty());
  l.turn_restrictions.clear();
  l.no_turn_restrictions.clear();
  l.restriction_starts.clear();
  for (uint32_t& f : l.edge_flags) f &= ~edge_flags::kRestrictionStart;
  EXPECT_EQ(expect_continuation_equals_oracle(net, l, StreetMode::Bicycle, 10, 15), 0u);
  EXPECT_GT(expect_continuation_equals_oracle(net, l, StreetMode::Car, 5, 15), 0u);
}

// ---- small layers --------------------------------------------------------------------

TEST(AccessSearch, AStopOnAFootpathBesideADrivenStreetIsReachedByDrivingThenWalking) {
  StreetFixture f;
  const uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.0, 7.002), c = f.vertex(45.0005, 7.002);
  f.pair(a, b);
  const uint32_t foot = f.pair(b, c, {.forward = ff::kWalkOnly, .backward = ff::kWalkOnly});
  StreetLayer street = f.build();
  const TransitLayer transit = stops_on(street, {{45.0005, 7.002}});
  ASSERT_GE(transit.stop_vertex[0], 0);
  const uint32_t sv = static_cast<uint32_t>(transit.stop_vertex[0]);
  const uint32_t connector = out_edges(street, c).back();  // c's last pair is the stop's
  ASSERT_EQ(edge_head(street, connector), sv);

  const AccessRouters r = build_access_routers(street, options_for(StreetMode::Car));
  AccessBuffers buf;
  ASSERT_TRUE(origin_access_search(r, street, transit, 45.0, 7.0001, {}, buf));
  StreetSearchState car = new_street_search_state(street);
  std::vector<uint32_t> scratch;
  route_from_origin(street, r.access, link_point_standard(street, 45.0, 7.0001, StreetMode::Car, scratch),
                    r.access_limit, car);
  ASSERT_EQ(car.vertex_times[sv], kUnreached) << "cars may not use the footpath";
  ASSERT_NE(car.vertex_times[b], kUnreached);
  const int32_t want =
      step(step(car.vertex_times[b], seconds_of(*r.walking, 2 * foot)), seconds_of(*r.walking, connector));
  EXPECT_EQ(buf.access_stops, (AccessStops{{StopIdx(0), want}}));

  // Within the same limit: a limit at the stop's time leaves it out.
  SearchOptions o = options_for(StreetMode::Car);
  o.max_car_time = 1;
  AccessRouters tight = build_access_routers(street, o);
  tight.access_limit = want;
  ASSERT_TRUE(origin_access_search(tight, street, transit, 45.0, 7.0001, {}, buf));
  EXPECT_TRUE(buf.access_stops.empty());
  tight.access_limit = want + 1;
  ASSERT_TRUE(origin_access_search(tight, street, transit, 45.0, 7.0001, {}, buf));
  EXPECT_EQ(buf.access_stops, (AccessStops{{StopIdx(0), want}}));
}

TEST(AccessSearch, UnlinkedOriginsAndStopsAndStopsAtExactlyTheLimit) {
  // v0 - v1 walked at 1 m/s; stops sit on the street vertices themselves, so
  // that the origin's seeds reach them whatever the limit (seeds are kept at
  // any time), and one stop has no street vertex.
  auto layer = [](int32_t length_mm) {
    StreetFixture f;
    f.pair(f.vertex(45.0, 7.0), f.vertex(45.0, 7.001), {.length_mm = length_mm});
    return f.build();
  };
  std::vector<uint32_t> scratch;
  const Linkage probe = link_point_standard(layer(100000), 45.0, 7.0005, StreetMode::Walk, scratch);
  ASSERT_TRUE(probe.found);
  ASSERT_LT(probe.off_street_mm, 1000);
  // 60 s from the origin to v1: 60,500 mm along the street at 1,000 mm/s.
  const StreetLayer street = layer(probe.along_from_mm + 60500);
  TransitLayer transit;
  transit.stop_vertex = {static_cast<int32_t>(probe.to_vertex), -1,
                         static_cast<int32_t>(probe.from_vertex)};
  SearchOptions o = options_for(StreetMode::Walk);
  o.max_walk_time = 1;
  const AccessRouters r = build_access_routers(street, o);
  ASSERT_EQ(r.access_limit, 60);
  AccessBuffers buf;
  ASSERT_TRUE(origin_access_search(r, street, transit, 45.0, 7.0005, {}, buf));
  EXPECT_EQ(buf.access_stops, (AccessStops{{StopIdx(2), probe.along_from_mm / 1000}}));
  o.max_walk_time = 2;
  ASSERT_TRUE(origin_access_search(build_access_routers(street, o), street, transit, 45.0, 7.0005, {}, buf));
  EXPECT_EQ(buf.access_stops,
            (AccessStops{{StopIdx(0), 60}, {StopIdx(2), probe.along_from_mm / 1000}}));

  // Far from every street: false, and the lists keep what they held.
  const auto kept_stops = buf.access_stops;
  buf.direct_times = {5, 6};
  EXPECT_FALSE(origin_access_search(r, street, transit, 45.1, 7.0, {}, buf));
  EXPECT_EQ(buf.access_stops, kept_stops);
  EXPECT_EQ(buf.direct_times, (std::vector<int32_t>{5, 6}));
}

TEST(AccessSearch, DirectTimesCapReachedDestinationsBelowTheUnreachedValue) {
  // One pair of 2,147,483,647 mm (shorter than its 20 degrees of geometry)
  // walked at 1 mm/s: from one end to the other along the pair takes
  // 2147483647 s, which is kept as 2147483646.
  StreetFixture f;
  const uint32_t a = f.vertex(0.0, 0.0), b = f.vertex(0.0, 20.0);
  f.pair(a, b, {.length_mm = 2147483647});
  f.pair(f.vertex(1.0, 0.0), f.vertex(1.0, 0.001));
  const StreetLayer street = f.build();
  TransitLayer transit;
  SearchOptions o = options_for(StreetMode::Walk);
  o.walk_speed = 0.0036;
  o.max_walk_time = 1;
  const AccessRouters r = build_access_routers(street, o);
  ASSERT_EQ(r.access.speeds.walk_mms, 1);
  std::vector<uint32_t> scratch;
  std::vector<Linkage> links = {link_point_standard(street, 0.0, 20.0, StreetMode::Walk, scratch),
                                link_point_standard(street, 0.0, 0.0, StreetMode::Walk, scratch),
                                link_point_standard(street, 1.0, 0.0005, StreetMode::Walk, scratch),
                                Linkage{}};
  ASSERT_EQ(links[0].along_from_mm, 2147483647);
  AccessBuffers buf;
  ASSERT_TRUE(origin_access_search(r, street, transit, 0.0, 0.0, links, buf));
  EXPECT_EQ(buf.direct_times, (std::vector<int32_t>{kMaxDirectTime, 0, kUnreached, kUnreached}));
}

// ---- the continuation after a car search with turn restrictions --------------------------

// A 7 x 7 grid of two-way residential streets 0.001 degree apart, row 0 in
// the north; row 3 and column 3 are cut at their crossing J = g(3, 3) into
// ways 3001 (west), 3002 (east), 4001 (north) and 4004 (south), and a
// restriction relation from 3001 via J is added when given.
std::string grid_with_restriction(const std::string& restriction, int64_t to_way) {
  auto g = [](int r, int c) { return 1000 + 10 * r + c; };
  std::string body;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) {
      char pos[96];
      std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", 45.0 + (6 - r) * 0.001, 7.0 + c * 0.001);
      body += "<node id=\"" + std::to_string(g(r, c)) + "\" " + pos + "/>\n";
    }
  auto way = [&](int64_t id, std::vector<int64_t> refs) {
    body += "<way id=\"" + std::to_string(id) + "\">";
    for (int64_t n : refs) body += "<nd ref=\"" + std::to_string(n) + "\"/>";
    body += "<tag k=\"highway\" v=\"residential\"/></way>\n";
  };
  for (int r = 0; r < 7; ++r) {
    if (r == 3) continue;
    std::vector<int64_t> refs;
    for (int c = 0; c < 7; ++c) refs.push_back(g(r, c));
    way(100 + r, refs);
  }
  for (int c = 0; c < 7; ++c) {
    if (c == 3) continue;
    std::vector<int64_t> refs;
    for (int r = 0; r < 7; ++r) refs.push_back(g(r, c));
    way(200 + c, refs);
  }
  way(3001, {g(3, 0), g(3, 1), g(3, 2), g(3, 3)});
  way(3002, {g(3, 3), g(3, 4), g(3, 5), g(3, 6)});
  way(4001, {g(0, 3), g(1, 3), g(2, 3), g(3, 3)});
  way(4004, {g(3, 3), g(4, 3), g(5, 3), g(6, 3)});
  if (!restriction.empty())
    body += "<relation id=\"9000\"><member type=\"way\" ref=\"3001\" role=\"from\"/>"
            "<member type=\"node\" ref=\"" + std::to_string(g(3, 3)) + "\" role=\"via\"/>"
            "<member type=\"way\" ref=\"" + std::to_string(to_way) + "\" role=\"to\"/>"
            "<tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" v=\"" + restriction +
            "\"/></relation>\n";
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body +
         "</osm>\n";
}

TEST(AccessAfterRestrictedCarSearch, TheFirstStepFromALabelInsideARestrictionObeysIt) {
  // The origin lies on way 3001 just west of J, so that a car reaches J
  // first along 3001, inside the restriction. A stop stands exactly at J:
  // its connector (0 mm, 1 s) is the walking step out of J. Walking is slowed
  // to 9 mm/s, so that no street is walked within the limit and only the
  // connector steps count. "No left turn" onto 4001 leaves the step onto the
  // connector free; "only straight on" onto 3002 forbids it, and the stop is
  // reached from the first label that arrives at J from elsewhere.
  const double j_lat = 45.003, j_lon = 7.003;
  const GeoPoint origin{45.003, 7.0028};
  const struct {
    const char* restriction;
    int64_t to_way;
    bool step_forbidden;
  } cases[] = {{"", 0, false}, {"no_left_turn", 4001, false}, {"only_straight_on", 3002, true}};
  for (const auto& c : cases) {
    StreetLayer street = testing::street_layer_from_xml(grid_with_restriction(c.restriction, c.to_way));
    ASSERT_EQ(street.turn_restrictions.size(), c.restriction[0] ? 1u : 0u) << c.restriction;
    const TransitLayer transit = stops_on(street, {{j_lat, j_lon}});
    const uint32_t sv = static_cast<uint32_t>(transit.stop_vertex[0]);
    const uint32_t j = edge_tail(street, in_edges(street, sv)[0]);
    ASSERT_EQ(street.vertex_lat[j], 450030000);
    SearchOptions o = options_for(StreetMode::Car);
    o.walk_speed = 0.036;
    o.max_car_time = 10;
    const AccessRouters r = build_access_routers(street, o);
    ASSERT_EQ(r.access.restrictions, c.restriction[0] != 0);
    AccessBuffers buf;
    ASSERT_TRUE(origin_access_search(r, street, transit, origin.lat, origin.lon, {}, buf));

    StreetSearchState car = new_street_search_state(street);
    std::vector<uint32_t> scratch;
    const Linkage link = link_point_standard(street, origin.lat, origin.lon, StreetMode::Car, scratch);
    route_from_origin(street, r.access, link, r.access_limit, car);
    // The first arrival at J is along 3001 (the origin's own edge).
    const uint32_t along_3001 = link.edge;
    ASSERT_EQ(edge_head(street, along_3001), j);
    int32_t first_elsewhere = kUnreached;  // the first label reaching J by another edge
    for (uint32_t e : in_edges(street, j)) {
      if (e == along_3001 || (street.edge_flags[e] & edge_flags::kConnector)) continue;
      first_elsewhere = std::min(first_elsewhere, edge_time(r.access, car, e));
      if (!car.side_first.empty())
        for (uint32_t i = car.side_first[r.access.positions[e]]; i != kNoSideLabel; i = car.side_next[i])
          first_elsewhere = std::min(first_elsewhere, car.side_times[i]);
    }
    ASSERT_LT(car.vertex_times[j], first_elsewhere);
    ASSERT_LT(first_elsewhere, r.access_limit);
    const int32_t want = (c.step_forbidden ? first_elsewhere : car.vertex_times[j]) + 1;
    EXPECT_EQ(buf.access_stops, (AccessStops{{StopIdx(0), want}})) << c.restriction;
  }
}

}  // namespace
}  // namespace velkora
