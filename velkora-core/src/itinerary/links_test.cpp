#include "itinerary/links.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "numerics/fastmath.hpp"
#include "street/link.hpp"
#include "street_files.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

// ---- OSM fixtures ----------------------------------------------------------------------------

struct Node {
  int64_t id;
  double lat, lon;
};
struct Way {
  int64_t id;
  std::vector<int64_t> nodes;
  std::vector<std::pair<std::string, std::string>> tags;
};

std::string osm_xml(const std::vector<Node>& nodes, const std::vector<Way>& ways) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"test\">\n";
  char buf[160];
  for (const Node& n : nodes) {
    std::snprintf(buf, sizeof buf, "  <node id=\"%lld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n",
                  static_cast<long long>(n.id), n.lat, n.lon);
    x += buf;
  }
  for (const Way& w : ways) {
    x += "  <way id=\"" + std::to_string(w.id) + "\" version=\"1\">";
    for (int64_t n : w.nodes) x += "<nd ref=\"" + std::to_string(n) + "\"/>";
    for (const auto& [k, v] : w.tags) x += "<tag k=\"" + k + "\" v=\"" + v + "\"/>";
    x += "</way>\n";
  }
  return x + "</osm>\n";
}

using Tags = std::vector<std::pair<std::string, std::string>>;
const Tags kResidential = {{"highway", "residential"}};

// Street components of fewer than 40 vertices lose their permissions: a
// street of 45 short ways running west from the node `from` (at `lat`,
// `lon`) keeps a fixture's streets in a large enough component.
void add_tail(std::vector<Node>& nodes, std::vector<Way>& ways, int64_t from, double lat, double lon) {
  int64_t prev = from;
  for (int64_t i = 1; i <= 45; ++i) {
    nodes.push_back({1000 + i, lat, lon - 0.001 * static_cast<double>(i)});
    ways.push_back({2000 + i, {prev, 1000 + i}, kResidential});
    prev = 1000 + i;
  }
}

// A street along latitude 45 from longitude 7.000 to 7.005:
//   n1 -10- n2 -10- n3 -20 (through n4)- n5 -0- n6 -(-3)- n7
// with a side street 30 from n2 to n8 to the north, which splits way 10 at n2.
struct MainStreet {
  std::vector<Node> nodes = {{1, 45.0, 7.000},  {2, 45.0, 7.001}, {3, 45.0, 7.002},   {4, 45.0, 7.0025},
                             {5, 45.0, 7.003},  {6, 45.0, 7.004}, {7, 45.0, 7.005},   {8, 45.001, 7.001}};
  std::vector<Way> ways = {{10, {1, 2, 3}, kResidential}, {20, {3, 4, 5}, kResidential},
                           {0, {5, 6}, kResidential},     {-3, {6, 7}, kResidential},
                           {30, {2, 8}, kResidential}};
  StreetLayer layer = build();
  StreetLayer build() {
    add_tail(nodes, ways, 1, 45.0, 7.0);
    return testing::street_layer_from_xml(osm_xml(nodes, ways));
  }

  Point at(int64_t node) const {
    for (const Node& n : nodes)
      if (n.id == node) return {n.lon, n.lat};
    ADD_FAILURE() << "no node " << node;
    return {};
  }
  // The directed edge from the vertex at node a to the vertex at node b.
  EdgeIdx edge(int64_t a, int64_t b) const {
    const Point pa = at(a), pb = at(b);
    for (uint32_t e = 0; e < layer.edge_count(); ++e) {
      const std::vector<Point> p = directed_edge_points(layer, EdgeIdx(e));
      if (near(p.front(), pa) && near(p.back(), pb)) return EdgeIdx(e);
    }
    ADD_FAILURE() << "no edge " << a << " -> " << b;
    return EdgeIdx(0);
  }
  static bool near(Point p, Point q) { return std::fabs(p.x - q.x) < 1e-7 && std::fabs(p.y - q.y) < 1e-7; }
};

ItineraryRequest street_request(StreetMode mode, bool ids = true) {
  ItineraryRequest r = default_itinerary_request();
  r.mode = mode;
  r.osm_link_ids = ids;
  r.departure_time = 8 * 3600;
  return r;
}

void expect_points(const std::vector<Point>& got, const std::vector<Point>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(MainStreet::near(got[i], want[i])) << i << ": " << got[i].x << " " << got[i].y;
    // Divisions of the stored integers, not products.
    EXPECT_EQ(got[i].x, std::round(got[i].x * 1e7) / 10000000.0) << i;
    EXPECT_EQ(got[i].y, std::round(got[i].y * 1e7) / 10000000.0) << i;
  }
}

TEST(DirectStreetTrip, WholeEdgesWithWayAndEdgeIdsInPathOrder) {
  MainStreet m;
  std::vector<uint32_t> scratch;
  ViaWayRecorder recorder;
  // From just east of n1 to just west of n7, a few metres off the street.
  auto plan = direct_street_trip(m.layer, street_request(StreetMode::Walk), 44.99998, 7.0002, 44.99998, 7.0048,
                                 scratch, recorder);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->legs.size(), 1u);
  const LegPlan& leg = plan->legs[0];
  // The line starts at n1, a vertex of the origin's edge, and ends at n7.
  expect_points(leg.points, {m.at(1), m.at(2), m.at(3), m.at(4), m.at(5), m.at(6), m.at(7)});
  EXPECT_EQ(leg.osm_id_list, (std::vector<int64_t>{10, 20}));  // ways 0 and -3 are left out
  EXPECT_EQ(leg.edge_id_list, (std::vector<EdgeIdx>{m.edge(1, 2), m.edge(2, 3), m.edge(3, 5)}));
  EXPECT_EQ(leg.mode, "WALK");
  EXPECT_EQ(leg.route, "");
  EXPECT_EQ(leg.board_stop_id, "");
  EXPECT_EQ(leg.alight_stop_id, "");
  EXPECT_EQ(leg.wait, 0);
  EXPECT_EQ(leg.distance, polyline_length_m(leg.points));
  EXPECT_NEAR(leg.distance, 5 * 78.7, 2.0);
  // 1 m/s from the linked point 16 m east of n1 to the one 16 m west of n7,
  // with the few metres off the street at each end.
  EXPECT_NEAR(leg.duration, 5 * 78.7 - 2 * 15.7 + 4.4, 3.0);
  EXPECT_EQ(plan->travel_time, leg.duration);
  EXPECT_EQ(plan->duration, leg.duration);
  EXPECT_EQ(plan->departure, 8 * 3600);
  EXPECT_EQ(plan->leg_count, 1u);
  EXPECT_TRUE(plan->street_only);
  EXPECT_FALSE(plan->cumulative_fares_cents);
  EXPECT_TRUE(recorder.choices.empty());

  // Backwards: the pairs' points in reverse, the odd edges.
  auto back = direct_street_trip(m.layer, street_request(StreetMode::Walk), 44.99998, 7.0048, 44.99998, 7.0002,
                                 scratch, recorder);
  ASSERT_TRUE(back);
  expect_points(back->legs[0].points, {m.at(7), m.at(6), m.at(5), m.at(4), m.at(3), m.at(2), m.at(1)});
  EXPECT_EQ(back->legs[0].osm_id_list, (std::vector<int64_t>{20, 10}));
  EXPECT_EQ(back->legs[0].edge_id_list, (std::vector<EdgeIdx>{m.edge(5, 3), m.edge(3, 2), m.edge(2, 1)}));
  for (EdgeIdx e : back->legs[0].edge_id_list) EXPECT_TRUE(edge_is_backward(e.value()));

  // Without osm_link_ids both lists stay empty.
  auto plain = direct_street_trip(m.layer, street_request(StreetMode::Walk, false), 44.99998, 7.0002, 44.99998,
                                  7.0048, scratch, recorder);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->legs[0].osm_id_list.empty());
  EXPECT_TRUE(plain->legs[0].edge_id_list.empty());
  EXPECT_EQ(plain->legs[0].points.size(), 7u);
}

TEST(DirectStreetTrip, TurningBackOnOnePairListsItsWayOnce) {
  // Both points on the pair n3 - n5 (way 20), the destination 31 m west of
  // the origin. The search reaches a point only through an end of its pair:
  // the walk goes on to n5 (16 m), turns back and passes the origin again
  // (47 m), which is shorter than going back to n3 first (63 + 31 m).
  MainStreet m;
  std::vector<uint32_t> scratch;
  ViaWayRecorder recorder;
  auto plan = direct_street_trip(m.layer, street_request(StreetMode::Walk), 45.00001, 7.0028, 45.00001, 7.0024,
                                 scratch, recorder);
  ASSERT_TRUE(plan);
  const LegPlan& leg = plan->legs[0];
  EXPECT_EQ(leg.osm_id_list, (std::vector<int64_t>{20}));
  EXPECT_EQ(leg.edge_id_list, (std::vector<EdgeIdx>{m.edge(3, 5), m.edge(5, 3)}));
  expect_points(leg.points, {m.at(3), m.at(4), m.at(5), m.at(4), m.at(3)});
}

TEST(DirectStreetTrip, LinksWithinSixteenHundredMetresOnly) {
  MainStreet m;
  std::vector<uint32_t> scratch;
  ViaWayRecorder recorder;
  recorder.memo.emplace();
  const ItineraryRequest r = street_request(StreetMode::Walk);
  // 400 m north of n7: no edge within 300 m, the 1,600 m linking finds one.
  auto far = direct_street_trip(m.layer, r, 45.0036, 7.005, 44.99998, 7.0002, scratch, recorder);
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->legs[0].duration, 400 + 5 * 78.7 - 15.7, 5.0);  // the off-street walk is charged
  // 2 km north: no link, no trip, the recorder as it was.
  recorder.memo->emplace(5, 1);
  for (bool origin_far : {true, false}) {
    const double lat_o = origin_far ? 45.018 : 44.99998, lat_d = origin_far ? 44.99998 : 45.018;
    EXPECT_FALSE(direct_street_trip(m.layer, r, lat_o, 7.003, lat_d, 7.0002, scratch, recorder));
    ASSERT_TRUE(recorder.memo);
    EXPECT_EQ(*recorder.memo, (ViaWayMemo{{5, 1}}));
  }
  // Beyond the time limit: min(max_walk_time, max_trip_duration) minutes.
  ItineraryRequest quick = r;
  quick.max_walk_time = 7;  // the walk takes about 367 s
  quick.max_trip_duration = 5;
  EXPECT_FALSE(direct_street_trip(m.layer, quick, 44.99998, 7.0002, 44.99998, 7.0048, scratch, recorder));
  quick.max_trip_duration = 10;
  EXPECT_TRUE(direct_street_trip(m.layer, quick, 44.99998, 7.0002, 44.99998, 7.0048, scratch, recorder));
}

// ---- roundabouts ---------------------------------------------------------------------------------

// An approach N (40) from m0 to m1, the roundabout ways R1 (41) m1 -> r1, R2
// (42) r1 -> r2, R3 (43) r2 -> r3 and the exit X (45) from r3 north to x1.
// `r3_tags` are R3's tags (a bicycle is walked on a footway).
StreetLayer roundabout_layer(const Tags& r3_tags) {
  const Tags ring = {{"highway", "residential"}, {"junction", "roundabout"}};
  std::vector<Node> nodes = {{1, 45.0, 7.000},     {2, 45.0, 7.001},     {3, 45.0003, 7.0013},
                             {4, 45.0006, 7.001},  {5, 45.0003, 7.0007}, {6, 45.0016, 7.0007}};
  std::vector<Way> ways = {{40, {1, 2}, kResidential}, {41, {2, 3}, ring}, {42, {3, 4}, ring},
                           {43, {4, 5}, r3_tags},      {45, {5, 6}, kResidential}};
  add_tail(nodes, ways, 1, 45.0, 7.0);
  return testing::street_layer_from_xml(osm_xml(nodes, ways));
}

TEST(Roundabouts, ARunKeepsItsFirstEdgePerMode) {
  const Tags ring = {{"highway", "residential"}, {"junction", "roundabout"}};
  const Tags walked = {{"highway", "footway"}, {"junction", "roundabout"}};
  struct Case {
    const char* what;
    StreetMode mode;
    Tags r3;
    double from_lat, from_lon;  // the destination lies near x1
    std::vector<int64_t> ways;
    std::vector<uint32_t> edges;  // pairs 0 to 4 are the ways 40 to 45 in id order
    std::vector<uint8_t> modes;   // of the chain's edges
  } cases[] = {
      {"walked after a normal edge", StreetMode::Walk, ring, 44.99998, 7.0002, {40, 41, 45}, {0, 2, 8},
       {0, 0, 0, 0, 0}},
      {"entered on R1", StreetMode::Walk, ring, 45.00015, 7.00115, {41, 42, 45}, {2, 4, 8}, {0, 0, 0, 0}},
      // Riding to x1 and back beats walking the bicycle along X from r3.
      {"ridden, then R3 walked", StreetMode::Bicycle, walked, 44.99998, 7.0002, {40, 41, 43, 45},
       {0, 2, 6, 8, 9}, {1, 1, 1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StreetLayer l = roundabout_layer(c.r3);
    std::vector<uint32_t> scratch;
    ViaWayRecorder recorder;
    auto plan = direct_street_trip(l, street_request(c.mode), c.from_lat, c.from_lon, 45.0015, 7.00072, scratch,
                                   recorder);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->legs[0].osm_id_list, c.ways);
    std::vector<uint32_t> edges;
    for (EdgeIdx e : plan->legs[0].edge_id_list) edges.push_back(e.value());
    EXPECT_EQ(edges, c.edges);
    EXPECT_EQ(plan->legs[0].mode, std::string(street_mode_text(c.mode)));
    // The modes the chain travelled, by the same search.
    P2pSearch s = new_p2p_search(l, c.mode, request_speeds(street_request(c.mode)), false);
    set_origin(s, link_point_standard(l, c.from_lat, c.from_lon, c.mode, scratch));
    const Linkage to = link_point_standard(l, 45.0015, 7.00072, c.mode, scratch);
    s.destination = to;
    run_p2p_search(s);
    s.labels.push_back(best_label_at_linkage(s, to));
    std::vector<uint8_t> modes;
    for (const EdgeMode& em : path_edge_modes(s, static_cast<uint32_t>(s.labels.size() - 1)))
      modes.push_back(em.mode);
    EXPECT_EQ(modes, c.modes);
  }
}

// ---- the id lists on a hand-made layer -----------------------------------------------------------

TEST(WayAndEdgeIds, FirstAppearancesOfPositiveWays) {
  testing::StreetFixture f;
  std::vector<uint32_t> v;
  for (int i = 0; i < 7; ++i) v.push_back(f.vertex(45, 7 + 0.001 * i));
  const int64_t way[] = {10, 10, 20, 0, -3, 10};
  const uint32_t round = testing::fixture_flags::kAll | edge_flags::kRoundabout;
  for (int i = 0; i < 6; ++i)
    f.pair(v[i], v[i + 1], {.forward = i >= 1 && i <= 3 ? round : testing::fixture_flags::kAll,
                            .osm_id = way[i]});
  StreetLayer l = f.build();
  l.osm_id[3] = 0;  // the fixture numbers a pair without way id itself
  auto e = [](uint32_t k, bool back = false) { return EdgeIdx(2 * k + (back ? 1 : 0)); };
  // Ways 10, 10, 20 give 10, 20 and all three edges; 0 and -3 give nothing;
  // an edge met again (a path that turns back) is listed once.
  const std::vector<EdgeIdx> path = {e(0), e(1), e(2), e(3), e(4), e(5), e(5, true), e(5), e(1)};
  const StreetLegIds ids = way_and_edge_ids(l, path);
  EXPECT_EQ(ids.osm_id_list, (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(ids.edge_id_list, (std::vector<EdgeIdx>{e(0), e(1), e(2), e(5), e(5, true)}));
  EXPECT_EQ(ids.board_stop_id, "");
  EXPECT_EQ(ids.alight_stop_id, "");

  // Roundabout forward edges of pairs 1, 2, 3 (ways 10, 20, 0).
  struct Case {
    const char* what;
    std::vector<EdgeMode> path;
    std::vector<EdgeIdx> edges;
  } cases[] = {
      {"after a normal edge", {{e(0), 0}, {e(1), 0}, {e(2), 0}, {e(3), 0}, {e(4), 0}}, {e(0), e(1)}},
      {"starting on the roundabout", {{e(1), 0}, {e(2), 0}, {e(3), 0}, {e(4), 0}}, {e(1), e(2)}},
      {"mode changes inside", {{e(0), 1}, {e(1), 1}, {e(2), 0}, {e(3), 0}}, {e(0), e(1), e(2)}},
      {"a backward edge is no roundabout edge here", {{e(0), 0}, {e(1), 0}, {e(2, true), 0}}, {e(0), e(1), e(2, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(collapse_roundabouts(l, c.path).edge_id_list, c.edges);
  }
}

// ---- lengths -------------------------------------------------------------------------------------

TEST(PolylineLength, RoundsHalfMetresUp) {
  EXPECT_EQ(polyline_length_m(std::vector<Point>{}), 0);
  EXPECT_EQ(polyline_length_m(std::vector<Point>{{7, 45}}), 0);
  // The smallest northward step from (7, 45) whose length reaches 0.5 m.
  auto length = [](double d) { return fast_spherical_distance(45, 7, 45 + d, 7); };
  double lo = 0, hi = 1e-5;  // length(hi) is about 1.1 m
  for (;;) {
    const double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    (length(mid) >= 0.5 ? hi : lo) = mid;
  }
  ASSERT_GE(length(hi), 0.5);
  ASSERT_LT(length(std::nextafter(hi, 0.0)), 0.5);
  EXPECT_EQ(polyline_length_m(std::vector<Point>{{7, 45}, {7, 45 + hi}}), 1);
  EXPECT_EQ(polyline_length_m(std::vector<Point>{{7, 45}, {7, 45 + std::nextafter(hi, 0.0)}}), 0);
  const double d4999 = hi * 0.4999 / 0.5;
  EXPECT_NEAR(length(d4999), 0.4999, 1e-6);
  EXPECT_EQ(polyline_length_m(std::vector<Point>{{7, 45}, {7, 45 + d4999}}), 0);
  // Pairs are summed before rounding: two steps of 0.4999 m give 1.
  EXPECT_EQ(polyline_length_m(std::vector<Point>{{7, 45}, {7, 45 + d4999}, {7, 45 + 2 * d4999}}), 1);
  EXPECT_EQ(polyline_length_m(std::vector<Point>{{7, 45}, {7, std::nan("")}}), 0);
}

// ---- the via-way recorder around the search ------------------------------------------------------

TEST(DirectStreetTrip, ACarSearchWithAMemoRecordsItsForwardDecisions) {
  // One-way streets north, s -S-> a -F-> b -V1-> c -V2-> d -T-> e -Z-> g and
  // the detour a -P1-> h -P2-> e, with "no" F, V1, V2, T (relation 77).
  testing::StreetFixture f;
  const uint32_t s0 = f.vertex(44.999, 7), a = f.vertex(45.000, 7), b = f.vertex(45.001, 7),
                 c = f.vertex(45.002, 7), d = f.vertex(45.003, 7), e = f.vertex(45.004, 7),
                 g = f.vertex(45.005, 7), h = f.vertex(45.002, 7.003);
  auto street = [&](uint32_t x, uint32_t y, uint32_t backward = 0) {
    return f.pair(x, y, {.forward = testing::fixture_flags::kAll, .backward = backward, .forward_cms = 1000});
  };
  street(s0, a, testing::fixture_flags::kAll);  // both ways, so that the points link
  const uint32_t F = street(a, b), V1 = street(b, c), V2 = street(c, d), T = street(d, e);
  street(e, g, testing::fixture_flags::kAll);
  street(a, h);
  street(h, e);
  f.restriction({.from = 2 * F, .via = {2 * V1, 2 * V2}, .to = 2 * T, .relation_id = 77});
  const StreetLayer l = f.build();
  std::vector<uint32_t> scratch;
  const ItineraryRequest r = street_request(StreetMode::Car);
  ViaWayRecorder with_memo;
  with_memo.memo.emplace();
  auto by_memo = direct_street_trip(l, r, 44.9995, 7.00001, 45.0045, 7.00001, scratch, with_memo);
  ViaWayRecorder plain;
  auto by_default = direct_street_trip(l, r, 44.9995, 7.00001, 45.0045, 7.00001, scratch, plain);
  ASSERT_TRUE(by_memo && by_default);
  EXPECT_EQ(with_memo.choices, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(with_memo.memo, (ViaWayMemo{{77, 0}}));
  EXPECT_TRUE(plain.choices.empty());
  EXPECT_FALSE(plain.memo);
  // Both obey the restriction and take the detour.
  for (const auto* p : {&*by_memo, &*by_default}) {
    const std::vector<EdgeIdx>& ids = p->legs[0].edge_id_list;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), EdgeIdx(2 * T)), 0);
  }
}

}  // namespace
}  // namespace velkora
