#include "transit/egress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "isochrone/grid.hpp"
#include "isochrone/linkage.hpp"
#include "street/routing/router.hpp"
#include "street/routing/search.hpp"
#include "street_files.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;


// A transit layer whose stops sit at the given street vertices (-1: not
// linked); the egress builders read nothing else of it.
TransitLayer stops_at(std::vector<int32_t> vertices) {
  TransitLayer t;
  for (int32_t v : vertices) t.stop_vertex.push_back(v);
  return t;
}

Linkage link_between(uint32_t from, uint32_t to, int32_t along_from, int32_t along_to, int32_t off) {
  Linkage l;
  l.found = 1;
  l.from_vertex = from;
  l.to_vertex = to;
  l.along_from_mm = along_from;
  l.along_to_mm = along_to;
  l.off_street_mm = off;
  return l;
}

// ---- boxes -------------------------------------------------------------------

TEST(SearchEnvelope, HalfHeightsAndWidthsInWholeUnitsAroundTheStopVertex) {
  StreetFixture f;
  const uint32_t equator = f.vertex(0.0, 0.0), north = f.vertex(60.0, 10.0);
  f.pair(equator, f.vertex(0.0, 0.001));
  const StreetLayer street = f.build();
  const TransitLayer transit = stops_at({static_cast<int32_t>(equator), static_cast<int32_t>(north)});
  // radius / 40041438.5 x 360 degrees: 179813 units for 2 km, 449534 for
  // 5 km, 3560311 for 39.6 km; at 60 degrees the cosine (0.5 and an ulp)
  // makes the half widths 359627, 899068 and 7120623.
  const struct {
    double radius;
    int32_t dlat, dlon_at_60;
  } cases[] = {{2000.0, 179813, 359627}, {5000.0, 449534, 899068}, {39600.0, 3560311, 7120623}};
  for (const auto& c : cases) {
    const DegreeBox e = search_envelope(transit, street, StopIdx(0), c.radius);
    EXPECT_EQ(e.min_lat, -c.dlat / 1e7);
    EXPECT_EQ(e.max_lat, c.dlat / 1e7);
    EXPECT_EQ(e.min_lon, -c.dlat / 1e7);
    EXPECT_EQ(e.max_lon, c.dlat / 1e7);
    const DegreeBox n = search_envelope(transit, street, StopIdx(1), c.radius);
    EXPECT_EQ(n.min_lat, (600000000.0 - c.dlat) / 1e7) << c.radius;
    EXPECT_EQ(n.max_lat, (600000000.0 + c.dlat) / 1e7);
    EXPECT_EQ(n.min_lon, (100000000.0 - c.dlon_at_60) / 1e7);
    EXPECT_EQ(n.max_lon, (100000000.0 + c.dlon_at_60) / 1e7);
  }
}

// ---- the distance rule and the conversion --------------------------------------------

TEST(EgressValues, DistanceThroughTheNearerReachedEndOfTheLink) {
  const Linkage link = link_between(1, 2, 30000, 50000, 500);
  Linkage unfound = link;
  unfound.found = 0;
  const struct {
    const char* what;
    int32_t at_from, at_to;
    const Linkage* link;
    int32_t want;
  } cases[] = {
      {"both ends reached: the smaller sum", 1000, 3000, &link, 31500},
      {"the to end much nearer", 1000, 500, &link, 31500},
      {"only the from end", 1000, kUnreached, &link, 31500},
      {"only the to end", kUnreached, 3000, &link, 53500},
      {"neither end", kUnreached, kUnreached, &link, kUnreached},
      {"a sum that reaches 2^31 - 1 counts as unreached", 2147453147, 3000, &link, 53500},
      {"a sum just below counts", 2147453146, kUnreached, &link, 2147483646},
      {"a link that was not found", 0, 0, &unfound, kUnreached},
  };
  for (const auto& c : cases) EXPECT_EQ(distance_via_link(c.at_from, c.at_to, *c.link), c.want) << c.what;
}

TEST(EgressValues, ConversionTruncatesAndKeepsOnlyTimesBelowTheLimit) {
  EgressTable table = {
      {{StopIdx(0), 1299}, {StopIdx(2), 1300}, {StopIdx(5), 1300 * 60 - 1}, {StopIdx(7), 1300 * 60}},
      {},
      {{StopIdx(3), 1300 * 61}},
  };
  egress_to_seconds(table, 1300, 60);
  const EgressTable want = {{{StopIdx(0), 0}, {StopIdx(2), 1}, {StopIdx(5), 59}}, {}, {}};
  EXPECT_EQ(table, want);
  // Driving times pass with divisor 1: a time equal to the limit is dropped.
  EgressTable car = {{{StopIdx(1), 7199}, {StopIdx(4), 7200}}};
  egress_to_seconds(car, 1, 7200);
  EXPECT_EQ(car, (EgressTable{{{StopIdx(1), 7199}}}));
}

TEST(EgressValues, CarTimeWalksTheConnectorAtOnePointThreeMetresPerSecond) {
  StreetFixture f;
  const uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.0, 7.001), c = f.vertex(45.0, 7.002);
  f.pair(a, b, {.length_mm = 80000, .forward_cms = 1000, .backward_cms = 1000});
  f.pair(b, c, {.length_mm = 80000, .forward_cms = 0, .backward_cms = 1000});
  const StreetLayer street = f.build();
  std::vector<int32_t> times(street.vertex_count(), kUnreached);
  times[a] = 100;
  auto on_first = [&](int32_t off) {
    Linkage l = link_between(a, b, 25000, 55000, off);
    l.edge = 0;
    return l;
  };
  // 10 m/s on the edge: 25,000 mm take 2 s; 1,299 mm off the street take 0 s, 1,300 mm 1 s.
  EXPECT_EQ(egress_time_via_link(street, times, on_first(1299)), 102);
  EXPECT_EQ(egress_time_via_link(street, times, on_first(1300)), 103);
  times[b] = 90;  // the to end: 90 + 1 + 55,000 / 10,000
  EXPECT_EQ(egress_time_via_link(street, times, on_first(1300)), 96);
  // A link edge whose car speed gives 0 mm/s: no time, however near its ends.
  Linkage slow = link_between(b, c, 100, 79900, 0);
  slow.edge = 2;
  times[c] = 0;
  EXPECT_EQ(egress_time_via_link(street, times, slow), kUnreached);
  Linkage unfound = on_first(0);
  unfound.found = 0;
  EXPECT_EQ(egress_time_via_link(street, times, unfound), kUnreached);
}

// ---- walking egress on hand-made walk tables --------------------------------------------

// One stop at an isolated vertex of a short street; its walk table and the
// destinations' links are made by hand.
struct WalkCase {
  StreetLayer street;
  TransitLayer transit;
  uint32_t v1 = 0, v2 = 0;
  DegreeBox box;
};

WalkCase walk_case() {
  StreetFixture f;
  WalkCase w;
  w.v1 = f.vertex(45.0, 7.001);
  w.v2 = f.vertex(45.0, 7.002);
  f.pair(w.v1, w.v2, {.length_mm = 80000});
  const uint32_t stop = f.vertex(45.0005, 7.0015);
  w.street = f.build();
  w.transit = stops_at({static_cast<int32_t>(stop)});
  w.box = search_envelope(w.transit, w.street, StopIdx(0), kWalkEgressRadiusM);
  return w;
}

TEST(WalkEgress, PointsStrictlyInsideTheBoxWithAFoundLinkAndAReachedEnd) {
  const WalkCase w = walk_case();
  const StopWalkTables tables = {std::vector<std::pair<uint32_t, int32_t>>{{w.v1, 1000}, {w.v2, 3000}}};
  const Linkage link = link_between(w.v1, w.v2, 30000, 50000, 500);
  Linkage unfound = link;
  unfound.found = 0;
  const double lat = 45.0, lon = 7.0015;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    GeoPoint p;
    const Linkage* link;
    bool reached;
  } cases[] = {
      {"inside", {lat, lon}, &link, true},
      {"on the southern edge", {w.box.min_lat, lon}, &link, false},
      {"on the northern edge", {w.box.max_lat, lon}, &link, false},
      {"on the western edge", {lat, w.box.min_lon}, &link, false},
      {"on the eastern edge", {lat, w.box.max_lon}, &link, false},
      {"just inside the southern edge", {std::nextafter(w.box.min_lat, 90.0), lon}, &link, true},
      {"just inside the eastern edge", {lat, std::nextafter(w.box.max_lon, 0.0)}, &link, true},
      {"NaN latitude", {nan, lon}, &link, false},
      {"NaN longitude", {lat, nan}, &link, false},
      {"link not found", {lat, lon}, &unfound, false},
  };
  std::vector<GeoPoint> points;
  std::vector<Linkage> links;
  for (const auto& c : cases) {
    points.push_back(c.p);
    links.push_back(*c.link);
  }
  const auto table = walk_egress_to_points(w.transit, tables, w.street, points, links, 1, CancelFlag());
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const EgressList want =
        cases[i].reached ? EgressList{{StopIdx(0), 31500}} : EgressList{};
    EXPECT_EQ((*table)[i], want) << cases[i].what;
  }
}

TEST(WalkEgress, StopsWithoutATableOrAnEmptyOneReachNothingAndListsComeInStopOrder) {
  const WalkCase w = walk_case();
  const int32_t sv = w.transit.stop_vertex[0];
  const TransitLayer transit = stops_at({sv, -1, sv, sv, sv});
  const StopWalkTables tables = {
      std::vector<std::pair<uint32_t, int32_t>>{{w.v2, 4000}},
      std::nullopt,  // not linked
      std::vector<std::pair<uint32_t, int32_t>>{},
      std::vector<std::pair<uint32_t, int32_t>>{{w.v1, 10}},
      std::vector<std::pair<uint32_t, int32_t>>{{w.v1, 7}, {w.v2, 9}},
  };
  const std::vector<GeoPoint> points = {{45.0, 7.0015}, {45.0, 7.0016}};
  const std::vector<Linkage> links = {link_between(w.v1, w.v2, 30000, 50000, 500),
                                      link_between(w.v2, w.v1, 100, 79900, 0)};
  for (size_t threads : {1, 2}) {
    const auto table = walk_egress_to_points(transit, tables, w.street, points, links, threads, CancelFlag());
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)[0],
              (EgressList{{StopIdx(0), 54500}, {StopIdx(3), 30510}, {StopIdx(4), 30507}}));
    EXPECT_EQ((*table)[1], (EgressList{{StopIdx(0), 4100}, {StopIdx(3), 79910}, {StopIdx(4), 109}}));
  }
}

TEST(WalkEgress, NoDestinationsGiveAnEmptyTableAndARaisedFlagNothing) {
  const WalkCase w = walk_case();
  const StopWalkTables tables = {std::vector<std::pair<uint32_t, int32_t>>{{w.v1, 1}}};
  const auto empty = walk_egress_to_points(w.transit, tables, w.street, {}, {}, 4, CancelFlag());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  CancelFlag raised;
  raised.cancel();
  const std::vector<GeoPoint> points = {{45.0, 7.0015}};
  const std::vector<Linkage> links = {link_between(w.v1, w.v2, 1, 1, 1)};
  EXPECT_FALSE(walk_egress_to_points(w.transit, tables, w.street, points, links, 1, raised));
  EXPECT_FALSE(link_destinations(Destinations{points}, w.street, StreetMode::Walk, 1, raised).ok());
}

// ---- cycling and driving egress on small layers ---------------------------------------

// A street v0 - v1, a footway v1 - v2 (walking only), a street v2 - v3 and
// one stop at an isolated vertex beside the first street, 15 m from v0.
struct BikeCase {
  StreetLayer street;
  TransitLayer transit;
  uint32_t v[4];
};

BikeCase bike_case() {
  StreetFixture f;
  BikeCase c;
  for (int i = 0; i < 4; ++i) c.v[i] = f.vertex(45.0, 7.0 + 0.001 * i);
  f.pair(c.v[0], c.v[1], {.length_mm = 80000});
  f.pair(c.v[1], c.v[2], {.length_mm = 80000, .forward = ff::kWalkOnly, .backward = ff::kWalkOnly});
  f.pair(c.v[2], c.v[3], {.length_mm = 80000});
  const uint32_t stop = f.vertex(45.0001, 7.0002);
  c.street = f.build();
  c.transit = stops_at({static_cast<int32_t>(stop), -1});
  return c;
}

Linkage bike_link(const StreetLayer& street, GeoPoint p) {
  std::vector<uint32_t> scratch;
  return link_point_standard(street, p.lat, p.lon, StreetMode::Bicycle, scratch);
}

TEST(BikeEgress, RidesOrPushesOverFootwaysAndReachesItsOwnEdgeOnlyThroughItsEnds) {
  const BikeCase c = bike_case();
  const Linkage stop = bike_link(c.street, {45.0001, 7.0002});
  ASSERT_TRUE(stop.found);
  ASSERT_EQ(stop.edge, 0u);
  const std::vector<GeoPoint> points = {
      {45.0001, 7.0025},  // beyond the footway
      {45.0001, 7.0008},  // on the stop's own edge
      {45.0001, 7.0300},  // outside every link range
  };
  std::vector<Linkage> links;
  for (const GeoPoint& p : points) links.push_back(bike_link(c.street, p));
  ASSERT_EQ(links[0].edge, 4u);
  ASSERT_EQ(links[1].edge, 0u);
  ASSERT_FALSE(links[2].found);
  // Through v1 and the footway (pushed): stop's off-street and along-to, the
  // footway, then the destination's along-from and off-street.
  const int32_t beyond = stop.off_street_mm + stop.along_to_mm + 80000 + links[0].along_from_mm +
                         links[0].off_street_mm;
  // On its own edge: via v0 or v1, never straight along the edge.
  const int32_t via_v0 =
      stop.off_street_mm + stop.along_from_mm + links[1].along_from_mm + links[1].off_street_mm;
  const int32_t via_v1 =
      stop.off_street_mm + stop.along_to_mm + links[1].along_to_mm + links[1].off_street_mm;
  const int32_t own = std::min(via_v0, via_v1);
  ASSERT_GT(own, std::abs(stop.along_from_mm - links[1].along_from_mm) + stop.off_street_mm +
                     links[1].off_street_mm);
  for (size_t threads : {1, 2}) {
    const auto table = street_egress_by_mode(c.street, c.transit, StreetMode::Bicycle, points, links,
                                             threads, CancelFlag());
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (EgressTable{{{StopIdx(0), beyond}}, {{StopIdx(0), own}}, {}}));
  }
}

TEST(BikeEgress, AZeroLengthEdgeCountsOneMillimetreAndFiveMillionMillimetresBoundTheSearch) {
  // a - b - c - d - e: a zero-length pair b - c, then a pair c - d of
  // `long_mm`; the stop beside a - b, one destination just past c and one
  // near e, on d - e.
  auto layer = [](int32_t long_mm) {
    StreetFixture f;
    uint32_t v[5];
    for (int i = 0; i < 5; ++i) v[i] = f.vertex(45.0, 7.0 + 0.001 * i);
    f.pair(v[0], v[1], {.length_mm = 80000});
    f.pair(v[1], v[2], {.length_mm = 0});
    f.pair(v[2], v[3], {.length_mm = long_mm});
    f.pair(v[3], v[4], {.length_mm = 80000});
    f.vertex(45.0001, 7.0002);  // the stop's vertex, 5
    return f.build();
  };
  const TransitLayer transit = stops_at({5});
  const std::vector<GeoPoint> points = {{45.0001, 7.00201}, {45.0001, 7.0039}};
  const Linkage stop = bike_link(layer(80000), {45.0001, 7.0002});
  ASSERT_EQ(stop.edge, 0u);
  const int32_t at_c = stop.off_street_mm + stop.along_to_mm + 1;
  const int32_t at_d_limit = 5000000;
  for (int32_t beyond : {0, 1}) {
    const StreetLayer street = layer(at_d_limit - at_c + beyond);
    std::vector<Linkage> links;
    for (const GeoPoint& p : points) links.push_back(bike_link(street, p));
    ASSERT_EQ(links[0].edge, 4u);
    ASSERT_EQ(links[1].edge, 6u);
    const auto table =
        street_egress_by_mode(street, transit, StreetMode::Bicycle, points, links, 1, CancelFlag());
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)[0],
              (EgressList{{StopIdx(0), at_c + links[0].along_from_mm + links[0].off_street_mm}}));
    // d lies exactly at the bound (kept) or 1 mm beyond it (never reached,
    // and e lies farther still).
    const EgressList near_e =
        beyond ? EgressList{}
               : EgressList{{StopIdx(0), at_d_limit + links[1].along_from_mm + links[1].off_street_mm}};
    EXPECT_EQ((*table)[1], near_e) << beyond;
  }
}

TEST(CarEgress, ALinkEdgeThatCarsCrossAtZeroSpeedGivesNoPair) {
  StreetFixture f;
  const uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.0, 7.001), c = f.vertex(45.0, 7.002),
                 d = f.vertex(45.0, 7.003);
  f.pair(a, b, {.length_mm = 80000});
  f.pair(b, c, {.length_mm = 80000});
  f.pair(c, d, {.length_mm = 80000, .forward_cms = 0, .backward_cms = 0});
  const uint32_t stop_v = f.vertex(45.0001, 7.0002);
  const StreetLayer street = f.build();
  const TransitLayer transit = stops_at({static_cast<int32_t>(stop_v), -1});
  std::vector<uint32_t> scratch;
  const std::vector<GeoPoint> points = {{45.0001, 7.0015}, {45.0001, 7.0025}};
  std::vector<Linkage> links;
  for (const GeoPoint& p : points)
    links.push_back(link_point_standard(street, p.lat, p.lon, StreetMode::Car, scratch));
  ASSERT_EQ(links[1].edge, 4u);
  const auto table = street_egress_by_mode(street, transit, StreetMode::Car, points, links, 2, CancelFlag());
  ASSERT_TRUE(table);
  ASSERT_EQ((*table)[0].size(), 1u);
  EXPECT_GT((*table)[0][0].second, 0);
  EXPECT_TRUE((*table)[1].empty());
}

// ---- every stop against every point on atlanta --------------------------------------------

// Bicycle distances in mm from a stop's link, by Dijkstra over (vertex,
// entered by a connector) nodes: the two ends of the linked edge at the
// off-street distance plus the along-edge distance, edges open to walking or
// cycling, no connector after a connector, 1 mm for a zero length, nothing
// beyond 5,000,000 mm. Per vertex the smaller of its two nodes.
std::vector<int32_t> bike_oracle(const StreetLayer& l, const Linkage& link) {
  using namespace edge_flags;
  const size_t V = l.vertex_count();
  std::vector<int64_t> dist(2 * V, INT64_MAX);
  using Item = std::pair<int64_t, size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  auto seed = [&](uint32_t e, int64_t d) {
    const size_t n = 2 * size_t{edge_head(l, e)} + ((l.edge_flags[e] & kConnector) ? 1 : 0);
    if (d < dist[n]) {
      dist[n] = d;
      q.push({d, n});
    }
  };
  seed(link.edge | 1u, int64_t{link.off_street_mm} + link.along_from_mm);
  seed(link.edge & ~1u, int64_t{link.off_street_mm} + link.along_to_mm);
  while (!q.empty()) {
    auto [d, n] = q.top();
    q.pop();
    if (d > dist[n]) continue;
    for (uint32_t e : out_edges(l, static_cast<uint32_t>(n / 2))) {
      if (!(l.edge_flags[e] & (kWalk | kBicycle))) continue;
      const bool link_edge = (l.edge_flags[e] & kConnector) != 0;
      if (n % 2 == 1 && link_edge) continue;
      const int64_t len = l.length_mm[e / 2];
      const int64_t nd = d + (len == 0 ? 1 : len);
      if (nd > 5000000) continue;
      const size_t m = 2 * size_t{edge_head(l, e)} + (link_edge ? 1 : 0);
      if (nd < dist[m]) {
        dist[m] = nd;
        q.push({nd, m});
      }
    }
  }
  std::vector<int32_t> out(V, kUnreached);
  for (size_t v = 0; v < V; ++v) {
    const int64_t d = std::min(dist[2 * v], dist[2 * v + 1]);
    if (d < kUnreached) out[v] = static_cast<int32_t>(d);
  }
  return out;
}

bool strictly_inside(const DegreeBox& b, const GeoPoint& p) {
  return b.min_lat < p.lat && p.lat < b.max_lat && b.min_lon < p.lon && p.lon < b.max_lon;
}

// Every stop tried against every destination: the stop's values per vertex
// by `values_of`, whether destination i counts for a stop with that box by
// `inside(box, i)`, the value of a destination by `value_at`.
template <class Inside, class ValuesOf, class ValueAt>
EgressTable brute_force(const TransitLayer& t, const StreetLayer& l, const std::vector<Linkage>& links,
                        double radius, Inside&& inside, ValuesOf&& values_of, ValueAt&& value_at) {
  EgressTable table(links.size());
  for (size_t s = 0; s < t.stop_vertex.size(); ++s) {
    if (t.stop_vertex[s] < 0) continue;
    std::optional<std::vector<int32_t>> values = values_of(s);
    if (!values) continue;
    const DegreeBox box = search_envelope(t, l, StopIdx::at(s), radius);
    for (size_t i = 0; i < links.size(); ++i) {
      if (!inside(box, i) || !links[i].found) continue;
      const int32_t v = value_at(*values, links[i]);
      if (v != kUnreached) table[i].emplace_back(StopIdx::at(s), v);
    }
  }
  return table;
}

size_t pairs_in(const EgressTable& t) {
  size_t n = 0;
  for (const auto& l : t) n += l.size();
  return n;
}

// What the brute force reads of each stop on one network: per vertex its
// walk-table distance, its cycling distance (bike_oracle) or its car time
// (route_from_origin with the fixed car router), none for a stop without a
// table or a link; and the value of a destination from them.
struct StopValues {
  const Network& net;
  const StreetLayer& l = net.street_layer;
  const TransitLayer& t = *net.transit_layer;
  std::vector<uint32_t> scratch;
  StreetRouter car = build_street_router(l, StreetMode::Car, RouterSpeeds{1.3f, 4.0f, 1300, 2220}, 4);
  StreetSearchState state = new_street_search_state(l);

  explicit StopValues(const Network& n) : net(n) {}

  Linkage stop_link(size_t s, StreetMode mode) {  // at the stop vertex's position
    const int32_t v = t.stop_vertex[s];
    return link_point_standard(l, l.vertex_lat[v] / 1e7, l.vertex_lon[v] / 1e7, mode, scratch);
  }
  std::optional<std::vector<int32_t>> of(StreetMode mode, size_t s) {
    if (mode == StreetMode::Walk) {
      if (!net.walk_transfers.stop_walk_tables[s]) return std::nullopt;
      std::vector<int32_t> v(l.vertex_count(), kUnreached);
      for (const auto& [vertex, mm] : *net.walk_transfers.stop_walk_tables[s]) v[vertex] = mm;
      return v;
    }
    const Linkage link = stop_link(s, mode);
    if (!link.found) return std::nullopt;
    if (mode == StreetMode::Bicycle) return bike_oracle(l, link);
    route_from_origin(l, car, link, 1800, state);
    return state.vertex_times;
  }
  int32_t at(StreetMode mode, const std::vector<int32_t>& values, const Linkage& d) const {
    if (mode == StreetMode::Car) return egress_time_via_link(l, values, d);
    return distance_via_link(values[d.from_vertex], values[d.to_vertex], d);
  }
  static double radius(StreetMode mode) {
    return mode == StreetMode::Walk ? kWalkEgressRadiusM
                                    : mode == StreetMode::Bicycle ? kBikeEgressRadiusM : kCarEgressRadiusM;
  }
  // The brute force of `mode` to destinations linked by `links`.
  template <class Inside>
  EgressTable table(StreetMode mode, const std::vector<Linkage>& links, Inside&& inside) {
    return brute_force(
        t, l, links, radius(mode), inside, [&](size_t s) { return of(mode, s); },
        [&](const std::vector<int32_t>& v, const Linkage& d) { return at(mode, v, d); });
  }
};

TEST(EgressOnAtlanta, TenThousandPointsEqualEveryStopTriedAgainstEveryPointOnAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = testing::shared_transit_network("atlanta");
  ASSERT_TRUE(net.has_transit());
  const StreetLayer& l = net.street_layer;
  const TransitLayer& t = *net.transit_layer;
  const std::vector<GeoPoint> points = testing::random_points_in_box(l, 10000, 29);
  const CancelFlag flag;
  StopValues values(net);

  // walking: the stop's walk table; with few points, the builder looks the
  // link ends up in the tables instead of spreading each table out.
  size_t largest_table = 0;
  for (const auto& table : net.walk_transfers.stop_walk_tables)
    if (table) largest_table = std::max(largest_table, table->size());
  const std::vector<GeoPoint> few(points.begin(), points.begin() + 40);
  ASSERT_GT(largest_table, 11 * few.size());
  for (const std::vector<GeoPoint>* set : {&points, &few}) {
    const auto links = link_destinations(Destinations{*set}, l, StreetMode::Walk, 8, flag);
    ASSERT_TRUE(links.ok());
    const EgressTable want = values.table(StreetMode::Walk, **links, [&](const DegreeBox& b, size_t i) {
      return strictly_inside(b, (*set)[i]);
    });
    EXPECT_GT(pairs_in(want), set->size());
    for (size_t threads : {1, 2, 8}) {
      const auto got = walk_egress_to_points(t, net.walk_transfers.stop_walk_tables, l, *set, **links,
                                             threads, flag);
      ASSERT_TRUE(got);
      EXPECT_TRUE(*got == want) << "walk, " << set->size() << " points, " << threads << " threads";
    }
  }
  for (StreetMode mode : {StreetMode::Bicycle, StreetMode::Car}) {
    const auto links = link_destinations(Destinations{points}, l, mode, 8, flag);
    ASSERT_TRUE(links.ok());
    const EgressTable want = values.table(mode, **links, [&](const DegreeBox& b, size_t i) {
      return strictly_inside(b, points[i]);
    });
    EXPECT_GT(pairs_in(want), 100000u);
    for (size_t threads : {1, 2, 8}) {
      const auto got = street_egress_by_mode(l, t, mode, points, **links, threads, flag);
      ASSERT_TRUE(got);
      EXPECT_TRUE(*got == want) << street_mode_text(mode) << ", " << threads << " threads";
    }
  }
}

// The grid forms on atlanta's zoom-11 grid: every stop against every cell,
// keeping the cells of the stop's grid_window; walking times in seconds
// below the limit, cycling distances and driving times as they come.
TEST(EgressOnAtlanta, GridCellsEqualEveryStopTriedAgainstEveryCellOfItsWindowOnAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = testing::shared_transit_network("atlanta");
  ASSERT_TRUE(net.has_transit());
  const StreetLayer& l = net.street_layer;
  const TransitLayer& t = *net.transit_layer;
  const auto grid = grid_for_network(l, 11);
  ASSERT_TRUE(grid.ok());
  const size_t width = static_cast<size_t>(grid->width);
  auto in_window = [&](const DegreeBox& b, size_t cell) {
    const auto w = grid_window(*grid, b.min_lat, b.max_lat, b.min_lon, b.max_lon);
    const size_t r = cell / width, c = cell % width;
    return w && w->first_row <= r && r <= w->last_row && w->first_col <= c && c <= w->last_col;
  };
  const CancelFlag flag;
  StopValues values(net);
  constexpr int32_t kSpeed = 1000, kLimit = 1800;  // 3.6 km/h, 30 minutes
  for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}) {
    SCOPED_TRACE(street_mode_text(mode));
    const auto links = link_destinations(Destinations(*grid), l, mode, 8, flag);
    ASSERT_TRUE(links.ok());
    ASSERT_EQ((*links)->size(), grid_cell_count(*grid));
    EgressTable want = values.table(mode, **links, in_window);
    if (mode == StreetMode::Walk) egress_to_seconds(want, kSpeed, kLimit);
    EXPECT_GT(pairs_in(want), grid_cell_count(*grid));
    size_t shared_cells = 0;
    for (const EgressList& list : want) {
      shared_cells += list.size() > 1;
      for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].first, list[i].first);
    }
    EXPECT_GT(shared_cells, 100u);
    for (size_t threads : {1, 8}) {
      const auto got = mode == StreetMode::Walk
                           ? walk_egress_to_grid(t, net.walk_transfers.stop_walk_tables, l, *grid, **links,
                                                 kSpeed, kLimit, threads, flag)
                           : street_egress_by_mode(l, t, mode, *grid, **links, threads, flag);
      ASSERT_TRUE(got);
      EXPECT_TRUE(*got == want) << threads << " threads";
    }
  }
}

// The walking limit is strict; a raised flag gives nothing.
TEST(EgressOnAtlanta, GridWalkKeepsTimesBelowTheLimitOnlyAndARaisedFlagGivesNothing) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = testing::shared_transit_network("atlanta");
  const StreetLayer& l = net.street_layer;
  const TransitLayer& t = *net.transit_layer;
  const auto grid = grid_for_network(l, 10);
  ASSERT_TRUE(grid.ok());
  const CancelFlag flag;
  const auto links = grid_links(l, *grid, StreetMode::Walk, 4, flag);
  ASSERT_TRUE(links.ok());
  const auto& tables = net.walk_transfers.stop_walk_tables;
  const auto all = walk_egress_to_grid(t, tables, l, *grid, **links, 1300, 100000, 4, flag);
  ASSERT_TRUE(all);
  size_t cell = 0;
  while (cell < all->size() && (*all)[cell].empty()) ++cell;
  ASSERT_LT(cell, all->size());
  const auto [stop, seconds] = (*all)[cell].front();
  auto has = [&](int32_t limit) {
    const auto table = walk_egress_to_grid(t, tables, l, *grid, **links, 1300, limit, 2, flag);
    EXPECT_TRUE(table);
    for (const auto& [s, v] : (*table)[cell])
      if (s == stop) {
        EXPECT_EQ(v, seconds);
        return true;
      }
    return false;
  };
  EXPECT_FALSE(has(seconds));
  EXPECT_TRUE(has(seconds + 1));
  CancelFlag raised;
  raised.cancel();
  EXPECT_FALSE(walk_egress_to_grid(t, tables, l, *grid, **links, 1300, 1800, 2, raised));
  EXPECT_FALSE(street_egress_by_mode(l, t, StreetMode::Bicycle, *grid, **links, 2, raised));
}

}  // namespace
}  // namespace velkora
