#include "street/restrictions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "street/builder.hpp"
#include "street/components.hpp"
#include "street/parkride.hpp"
#include "street/routing/restriction_tracker.hpp"
#include "street/routing/search.hpp"
#include "test_support.hpp"
#include "street_files.hpp"

namespace velkora {
namespace {

// ---- a grid town in OSM XML --------------------------------------------------------------
//
// 7 x 7 junctions g(r, c), 0.001 degree apart (row 0 in the north), joined
// by two-way residential streets: rows 0, 2, 4, 5, 6 and every column but 3
// as whole ways (ids 100 + r, 200 + c), so that enough vertices share one
// component for cars to keep their permission. Row 1, row 3 and column 3
// are cut into ways of their own around the junctions g(1, 3), g(2, 3) and
// g(3, 3):
//
//            col 3
//   row 1  3006 -- g13 -- 3005        4003 north of g13
//                   |  4002 (g13, X, g23): a footway 5001 crosses at X
//   row 2  ---- -- g23 -- ----        (way 102)
//                   |  4001 (g33, g23)
//   row 3  3001 -- g33 -- 3002        4004 south of g33
//
// Modelled on a real case: an only_left_turn (atlanta relation 10410968)
// whose second via way is cut by a footway crossing.

using Tags = std::vector<std::pair<std::string, std::string>>;

int64_t g(int r, int c) { return 1000 + 10 * r + c; }
constexpr int64_t kX = 2000, kFootEnd = 2001;
int32_t lat_of(double r) { return static_cast<int32_t>(std::lround((45.0 + (6 - r) * 0.001) * 1e7)); }
int32_t lon_of(double c) { return static_cast<int32_t>(std::lround((7.0 + c * 0.001) * 1e7)); }

struct Member {
  const char* type;
  int64_t ref;
  const char* role;
};

struct Town {
  std::string body;
  int64_t from_way = 3001;  // the id of the west half of row 3

  Town& node(int64_t id, double r, double c, const Tags& tags = {}) {
    char pos[96];
    std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", lat_of(r) / 1e7, lon_of(c) / 1e7);
    body += "<node id=\"" + std::to_string(id) + "\" " + pos + ">";
    for (const auto& [k, v] : tags) body += "<tag k=\"" + k + "\" v=\"" + v + "\"/>";
    body += "</node>\n";
    return *this;
  }
  Town& way(int64_t id, const std::vector<int64_t>& refs, const char* highway = "residential") {
    body += "<way id=\"" + std::to_string(id) + "\">";
    for (int64_t r : refs) body += "<nd ref=\"" + std::to_string(r) + "\"/>";
    body += std::string("<tag k=\"highway\" v=\"") + highway + "\"/></way>\n";
    return *this;
  }
  Town& relation(int64_t id, const std::string& restriction, const std::vector<Member>& members) {
    body += "<relation id=\"" + std::to_string(id) + "\">";
    for (const Member& m : members)
      body += std::string("<member type=\"") + m.type + "\" ref=\"" + std::to_string(m.ref) + "\" role=\"" + m.role + "\"/>";
    body += "<tag k=\"type\" v=\"restriction\"/>";
    if (!restriction.empty()) body += "<tag k=\"restriction\" v=\"" + restriction + "\"/>";
    body += "</relation>\n";
    return *this;
  }

  explicit Town(int64_t from = 3001) : from_way(from) {
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c) node(g(r, c), r, c);
    node(kX, 1.5, 3);
    node(kFootEnd, 1.5, 3.5);
    auto row = [&](int r, int c0, int c1) {
      std::vector<int64_t> refs;
      for (int c = c0; c <= c1; ++c) refs.push_back(g(r, c));
      return refs;
    };
    auto col = [&](int c, int r0, int r1) {
      std::vector<int64_t> refs;
      for (int r = r0; r <= r1; ++r) refs.push_back(g(r, c));
      return refs;
    };
    for (int r : {0, 2, 4, 5, 6}) way(100 + r, row(r, 0, 6));
    for (int c : {0, 1, 2, 4, 5, 6}) way(200 + c, col(c, 0, 6));
    way(3006, row(1, 0, 3)).way(3005, row(1, 3, 6));
    way(from_way, row(3, 0, 3)).way(3002, row(3, 3, 6));
    way(4003, {g(0, 3), g(1, 3)});
    way(4002, {g(1, 3), kX, g(2, 3)});
    way(4001, {g(3, 3), g(2, 3)});
    way(4004, col(3, 3, 6));
    way(5001, {kX, kFootEnd}, "footway");
  }
  std::string xml() const {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body + "</osm>\n";
  }
};

StreetLayer build(const Town& t) { return testing::street_layer_from_xml(t.xml()); }

// The street vertex at g(r, c) (or at X); a fault when there is none.
uint32_t V(const StreetLayer& l, double r, double c) {
  for (uint32_t v = 0; v < l.vertex_count(); ++v)
    if (std::abs(l.vertex_lat[v] - lat_of(r)) <= 1 && std::abs(l.vertex_lon[v] - lon_of(c)) <= 1 &&
        !(l.vertex_flags[v] & vertex_flags::kParkAndRide))
      return v;
  ADD_FAILURE() << "no vertex at " << r << ", " << c;
  return 0;
}
// The street edge from a to b.
uint32_t E(const StreetLayer& l, uint32_t a, uint32_t b) {
  for (uint32_t e : out_edges(l, a))
    if (edge_head(l, e) == b && !(l.edge_flags[e] & edge_flags::kConnector)) return e;
  ADD_FAILURE() << "no edge from " << a << " to " << b;
  return 0;
}

struct Junctions {
  uint32_t g32, g33, g34, g43, g23, g22, g24, x, g13, g12, g14, g03;
  explicit Junctions(const StreetLayer& l)
      : g32(V(l, 3, 2)), g33(V(l, 3, 3)), g34(V(l, 3, 4)), g43(V(l, 4, 3)), g23(V(l, 2, 3)), g22(V(l, 2, 2)),
        g24(V(l, 2, 4)), x(V(l, 1.5, 3)), g13(V(l, 1, 3)), g12(V(l, 1, 2)), g14(V(l, 1, 4)), g03(V(l, 0, 3)) {}
};

// Whether a car that arrived on `from` may go on along `path`, as the
// street search decides it.
bool may_drive(const StreetLayer& l, uint32_t from, const std::vector<uint32_t>& path) {
  const RestrictionTracker tracker = RestrictionTracker::forward(l);
  RestrictionStates states;
  tracker.start(states, EdgeIdx(from));
  for (uint32_t e : path) {
    auto next = tracker.advance(states, EdgeIdx(e));
    if (!next) return false;
    states = std::move(*next);
    tracker.start(states, EdgeIdx(e));
  }
  return true;
}

std::vector<Member> via_node(int64_t from, int64_t node, int64_t to) {
  return {{"way", from, "from"}, {"node", node, "via"}, {"way", to, "to"}};
}

// ---- via nodes -------------------------------------------------------------------------------

TEST(TurnRestrictions, ViaNodeNoAndOnlyRecords) {
  Town t;
  t.relation(11, "no_left_turn", via_node(3001, g(3, 3), 4004));
  t.relation(12, "only_straight_on", via_node(3006, g(1, 3), 3005));
  const StreetLayer l = build(t);
  const Junctions j(l);
  ASSERT_EQ(l.turn_restrictions.size(), 2u);
  const TurnRestriction& no = l.turn_restrictions[0];
  EXPECT_EQ(no.osm_relation_id, 11);
  EXPECT_FALSE(no.is_only);
  EXPECT_EQ(no.from_edge, E(l, j.g32, j.g33));
  EXPECT_TRUE(no.via_edges.empty());
  EXPECT_EQ(no.to_edge, E(l, j.g33, j.g43));
  const TurnRestriction& only = l.turn_restrictions[1];
  EXPECT_TRUE(only.is_only);
  EXPECT_EQ(only.from_edge, E(l, j.g12, j.g13));
  EXPECT_EQ(only.to_edge, E(l, j.g13, j.g14));
  // The "no" list: the "no" record as it is, then one per other continuation
  // at g13 that a bicycle or a car may take, the U-turn included.
  ASSERT_EQ(l.no_turn_restrictions.size(), 4u);
  EXPECT_EQ(l.no_turn_restrictions[0].to_edge, no.to_edge);
  std::vector<uint32_t> others;
  for (size_t i = 1; i < 4; ++i) {
    const TurnRestriction& r = l.no_turn_restrictions[i];
    EXPECT_EQ(r.osm_relation_id, 12);
    EXPECT_FALSE(r.is_only);
    EXPECT_EQ(r.from_edge, only.from_edge);
    EXPECT_TRUE(r.via_edges.empty());
    others.push_back(r.to_edge);
  }
  std::vector<uint32_t> want = {E(l, j.g13, j.g12), E(l, j.g13, j.g03), E(l, j.g13, j.x)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(others, want);  // in out-edge order
  // The start flags and the searches.
  EXPECT_TRUE(l.edge_flags[no.from_edge] & edge_flags::kRestrictionStart);
  EXPECT_FALSE(may_drive(l, no.from_edge, {no.to_edge}));
  EXPECT_TRUE(may_drive(l, no.from_edge, {E(l, j.g33, j.g34)}));
  EXPECT_TRUE(may_drive(l, only.from_edge, {only.to_edge}));
  EXPECT_FALSE(may_drive(l, only.from_edge, {E(l, j.g13, j.g03)}));
}

TEST(TurnRestrictions, RelationsThatCannotBeResolvedWithoutDoubtAreDropped) {
  struct Case {
    const char* what;
    std::string value;
    std::vector<Member> members;
    bool kept;
  };
  const Case cases[] = {
      {"\"no_\" alone is a no", "no_", via_node(3001, g(3, 3), 4004), true},
      {"\"no\" without underscore", "no", via_node(3001, g(3, 3), 4004), false},
      {"\"only\" without underscore", "only", via_node(3001, g(3, 3), 4004), false},
      {"another letter case", "No_left_turn", via_node(3001, g(3, 3), 4004), false},
      {"a from way that runs through the via node", "no_left_turn", via_node(102, g(2, 3), 4001), false},
      {"two from members", "no_left_turn",
       {{"way", 3001, "from"}, {"way", 3002, "from"}, {"node", g(3, 3), "via"}, {"way", 4004, "to"}}, false},
      {"a from node", "no_left_turn", {{"node", g(3, 2), "from"}, {"node", g(3, 3), "via"}, {"way", 4004, "to"}}, false},
      {"a via relation", "no_left_turn", {{"way", 3001, "from"}, {"relation", 77, "via"}, {"way", 4004, "to"}}, false},
      {"a member way missing from the file", "no_left_turn",
       {{"way", 3001, "from"}, {"node", g(3, 3), "via"}, {"way", 4004, "to"}, {"way", 99999, "other"}}, false},
      {"no to member", "no_left_turn", {{"way", 3001, "from"}, {"node", g(3, 3), "via"}}, false},
      {"two via nodes", "no_left_turn",
       {{"way", 3001, "from"}, {"node", g(3, 3), "via"}, {"node", g(2, 3), "via"}, {"way", 4004, "to"}}, false},
      {"a via node and a via way", "no_left_turn",
       {{"way", 3001, "from"}, {"node", g(3, 3), "via"}, {"way", 4001, "via"}, {"way", 102, "to"}}, false},
      {"no restriction tag", "", via_node(3001, g(3, 3), 4004), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Town t;
    t.relation(21, c.value, c.members);
    const StreetLayer l = build(t);
    EXPECT_EQ(l.turn_restrictions.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(l.no_turn_restrictions.size(), c.kept ? 1u : 0u);
  }
}

// ---- via ways ------------------------------------------------------------------------------

TEST(TurnRestrictions, ViaWaysListEveryEdgeOfTheRouteInTravelOrder) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "vias given in reverse order" : "vias in travel order");
    Town t;
    std::vector<Member> m = {{"way", 3001, "from"}, {"way", 4001, "via"}, {"way", 4002, "via"}, {"way", 3005, "to"}};
    if (reversed) std::swap(m[1], m[2]);
    t.relation(31, "only_right_turn", m);
    const StreetLayer l = build(t);
    const Junctions j(l);
    ASSERT_EQ(l.turn_restrictions.size(), 1u);
    const TurnRestriction& r = l.turn_restrictions[0];
    EXPECT_EQ(r.from_edge, E(l, j.g32, j.g33));
    // 4002 is cut at the footway crossing: both of its pairs are on the route.
    const std::vector<uint32_t> via = {E(l, j.g33, j.g23), E(l, j.g23, j.x), E(l, j.x, j.g13)};
    EXPECT_EQ(r.via_edges, via);
    EXPECT_EQ(r.to_edge, E(l, j.g13, j.g14));
    // The route is open and every way off it is closed, the footway aside
    // (no car may take it anyway).
    EXPECT_TRUE(may_drive(l, r.from_edge, {via[0], via[1], via[2], r.to_edge}));
    EXPECT_FALSE(may_drive(l, r.from_edge, {E(l, j.g33, j.g34)}));
    EXPECT_FALSE(may_drive(l, r.from_edge, {via[0], E(l, j.g23, j.g24)}));
    EXPECT_FALSE(may_drive(l, r.from_edge, {via[0], via[1], E(l, j.x, j.g23)}));
    EXPECT_FALSE(may_drive(l, r.from_edge, {via[0], via[1], via[2], E(l, j.g13, j.g03)}));
    // The implied "no" records: at g33, g23, X and g13, with 0 to 3 via edges.
    std::map<size_t, size_t> by_via;
    for (const TurnRestriction& n : l.no_turn_restrictions) {
      EXPECT_EQ(n.from_edge, r.from_edge);
      EXPECT_TRUE(std::equal(n.via_edges.begin(), n.via_edges.end(), via.begin()));
      ++by_via[n.via_edges.size()];
    }
    EXPECT_EQ(by_via, (std::map<size_t, size_t>{{0, 3}, {1, 3}, {2, 1}, {3, 3}}));
  }
}

TEST(TurnRestrictions, ANoRestrictionThroughACutViaWayStillForbidsItsTurn) {
  Town t;
  t.relation(32, "no_right_turn", {{"way", 3001, "from"}, {"way", 4001, "via"}, {"way", 4002, "via"}, {"way", 3005, "to"}});
  const StreetLayer l = build(t);
  const Junctions j(l);
  ASSERT_EQ(l.turn_restrictions.size(), 1u);
  const TurnRestriction& r = l.turn_restrictions[0];
  ASSERT_EQ(r.via_edges.size(), 3u);
  EXPECT_FALSE(may_drive(l, r.from_edge, {r.via_edges[0], r.via_edges[1], r.via_edges[2], r.to_edge}));
  EXPECT_TRUE(may_drive(l, r.from_edge, {r.via_edges[0], r.via_edges[1], r.via_edges[2], E(l, j.g13, j.g03)}));
  EXPECT_TRUE(may_drive(l, r.from_edge, {r.via_edges[0], E(l, j.g23, j.g22)}));
}

TEST(TurnRestrictions, AmbiguousRoutesThroughViaWaysAreDropped) {
  // The to way meets the via way twice (at g43 and g53).
  Town t;
  t.way(6001, {g(4, 3), g(4, 4), g(5, 4), g(5, 3)});
  t.relation(41, "no_u_turn", {{"way", 3001, "from"}, {"way", 4004, "via"}, {"way", 6001, "to"}});
  // A via way repeated among the members can never be used twice.
  t.relation(42, "no_left_turn",
             {{"way", 3001, "from"}, {"way", 4001, "via"}, {"way", 4001, "via"}, {"way", 3005, "to"}});
  // The from way does not touch the first via way.
  t.relation(43, "no_left_turn", {{"way", 3006, "from"}, {"way", 4001, "via"}, {"way", 102, "to"}});
  // Resolvable, for contrast.
  t.relation(44, "no_straight_on", {{"way", 3001, "from"}, {"way", 4001, "via"}, {"way", 4002, "to"}});
  const StreetLayer l = build(t);
  ASSERT_EQ(l.turn_restrictions.size(), 1u);
  EXPECT_EQ(l.turn_restrictions[0].osm_relation_id, 44);
}

// Editor-made files give ways negative ids, which can be those of the
// connectors: a park-and-ride point at the via node adds a connector with
// way id -1 beside a from way with id -1.
TEST(TurnRestrictions, ConnectorsAreNeverTakenForMemberWays) {
  Town t(-1);
  t.node(9001, 3.00001, 3.00001, {{"amenity", "parking"}, {"park_ride", "yes"}});
  t.relation(51, "no_left_turn", via_node(-1, g(3, 3), 4004));
  const StreetLayer l = build(t);
  const Junctions j(l);
  size_t connectors_at_junction = 0;
  for (uint32_t e : in_edges(l, j.g33))
    connectors_at_junction += (l.edge_flags[e] & edge_flags::kConnector) && l.osm_id[e / 2] == -1;
  ASSERT_EQ(connectors_at_junction, 1u);
  ASSERT_EQ(l.turn_restrictions.size(), 1u);
  EXPECT_EQ(l.turn_restrictions[0].from_edge, E(l, j.g32, j.g33));
}

// ---- pairs split after the restrictions were resolved ---------------------------------------

// As the transit build links a stop: a vertex joined by a connector to the
// vertex that link_park_ride gives, then the vertex-edge lists rebuilt.
uint32_t link_stop(StreetLayer& l, double r, double c) {
  clear_caches(l);
  const auto stop = static_cast<uint32_t>(l.vertex_count());
  l.vertex_lat.push_back(lat_of(r));
  l.vertex_lon.push_back(lon_of(c));
  l.vertex_flags.push_back(0);
  const StreetVertexLink s = link_park_ride(l, lat_of(r) / 1e7, lon_of(c) / 1e7, StreetMode::Walk);
  EXPECT_TRUE(s.found);
  const uint32_t k = add_edge_pair(l, stop, s.vertex, 1000, -1);
  l.edge_flags[2 * k] = l.edge_flags[2 * k + 1] = edge_flags::kConnectorFlags;
  build_vertex_edge_index(l);
  return s.vertex;
}

TEST(TurnRestrictions, StopsLinkedOntoRestrictedPairsKeepNoAndOnlyRestrictionsWorking) {
  for (const char* value : {"only_right_turn", "no_right_turn"}) {
    SCOPED_TRACE(value);
    const bool only = std::string(value).starts_with("only_");
    Town t;
    t.relation(61, value, {{"way", 3001, "from"}, {"way", 4001, "via"}, {"way", 4002, "via"}, {"way", 3005, "to"}});
    StreetLayer l = build(t);
    const Junctions j(l);
    ASSERT_EQ(l.turn_restrictions.size(), 1u);
    // Stops in the middle of the from pair, of the first via pair and of the
    // to pair: each splits its pair.
    const uint32_t on_from = link_stop(l, 3, 2.5);
    const uint32_t on_via = link_stop(l, 2.5, 3);
    const uint32_t on_to = link_stop(l, 1, 3.5);
    EXPECT_EQ(check_street_layer(l), std::nullopt);
    const TurnRestriction& r = l.turn_restrictions[0];
    EXPECT_EQ(r.from_edge, E(l, on_from, j.g33));
    const std::vector<uint32_t> via = {E(l, j.g33, on_via), E(l, on_via, j.g23), E(l, j.g23, j.x), E(l, j.x, j.g13)};
    EXPECT_EQ(r.via_edges, via);
    EXPECT_EQ(r.to_edge, E(l, j.g13, on_to));
    // The from edge's first half no longer starts the restriction; its tail does.
    EXPECT_FALSE(l.edge_flags[E(l, j.g32, on_from)] & edge_flags::kRestrictionStart);
    EXPECT_TRUE(l.edge_flags[r.from_edge] & edge_flags::kRestrictionStart);
    const std::vector<uint32_t> route = {via[0], via[1], via[2], via[3], r.to_edge};
    EXPECT_EQ(may_drive(l, r.from_edge, route), only);
    const std::vector<uint32_t> straight = {via[0], via[1], via[2], via[3], E(l, j.g13, j.g03)};
    EXPECT_EQ(may_drive(l, r.from_edge, straight), !only);
    // A car that enters at the stop on the from way is bound as any other.
    EXPECT_EQ(may_drive(l, E(l, j.g32, on_from), {r.from_edge, via[0], via[1], via[2], via[3], r.to_edge}), only);
    // The "no" records follow the split too: every edge they name exists and
    // they still run along the route.
    for (const TurnRestriction& n : l.no_turn_restrictions) {
      EXPECT_EQ(n.from_edge, r.from_edge);
      EXPECT_TRUE(std::equal(n.via_edges.begin(), n.via_edges.end(), via.begin()));
    }
  }
}

// ---- real files ------------------------------------------------------------------------------

// Every record is a path: each edge leaves the vertex the one before arrives at.
bool is_path(const StreetLayer& l, const TurnRestriction& r) {
  uint32_t at = edge_head(l, r.from_edge);
  for (uint32_t e : r.via_edges) {
    if (edge_tail(l, e) != at) return false;
    at = edge_head(l, e);
  }
  return edge_tail(l, r.to_edge) == at;
}

bool same_records(const std::vector<TurnRestriction>& a, const std::vector<TurnRestriction>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TurnRestriction& x, const TurnRestriction& y) {
    return x.via_edges == y.via_edges && x.osm_relation_id == y.osm_relation_id && x.from_edge == y.from_edge &&
           x.to_edge == y.to_edge && x.is_only == y.is_only;
  });
}

TEST(TurnRestrictions, SharedAreasResolveTheSameRestrictionsOnAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  struct File {
    const char* rel;
    size_t restrictions, no_records;
  };
  const File files[] = {{"portland/portland-central-filtered.osm.pbf", 413, 509},
                        {"atlanta/central-atlanta-filtered.osm.pbf", 79, 97},
                        {"cobb-county/cobb-county.filtered.osm.pbf", 39, 39}};
  for (const File& f : files) {
    SCOPED_TRACE(f.rel);
    const std::string bytes = testing::read_file(testing::shared_data(f.rel));
    const std::span file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    auto one = street_layer_from_osm(f.rel, file, 1), eight = street_layer_from_osm(f.rel, file, 8);
    ASSERT_TRUE(one && eight);
    const StreetLayer& l = *one;
    EXPECT_EQ(l.turn_restrictions.size(), f.restrictions);
    EXPECT_EQ(l.no_turn_restrictions.size(), f.no_records);
    EXPECT_TRUE(same_records(l.turn_restrictions, eight->turn_restrictions));
    EXPECT_TRUE(same_records(l.no_turn_restrictions, eight->no_turn_restrictions));
    EXPECT_EQ(l.restriction_starts, eight->restriction_starts);
    EXPECT_EQ(check_street_layer(l), std::nullopt);
    for (const auto* list : {&l.turn_restrictions, &l.no_turn_restrictions})
      for (const TurnRestriction& r : *list) EXPECT_TRUE(is_path(l, r)) << r.osm_relation_id;
    EXPECT_TRUE(std::is_sorted(l.turn_restrictions.begin(), l.turn_restrictions.end(),
                               [](const auto& a, const auto& b) { return a.osm_relation_id < b.osm_relation_id; }));
    if (std::string(f.rel).starts_with("atlanta")) {
      // The only_left_turn whose second via way is cut by a footway crossing:
      // one edge of the first via way, two of the second.
      auto it = std::find_if(l.turn_restrictions.begin(), l.turn_restrictions.end(),
                             [](const TurnRestriction& r) { return r.osm_relation_id == 10410968; });
      ASSERT_NE(it, l.turn_restrictions.end());
      EXPECT_TRUE(it->is_only);
      ASSERT_EQ(it->via_edges.size(), 3u);
      EXPECT_EQ(l.osm_id[it->via_edges[0] / 2], 38945251);
      EXPECT_EQ(l.osm_id[it->via_edges[1] / 2], 54048682);
      EXPECT_EQ(l.osm_id[it->via_edges[2] / 2], 54048682);
      std::vector<uint32_t> route = it->via_edges;
      route.push_back(it->to_edge);
      EXPECT_TRUE(may_drive(l, it->from_edge, route));
    }
  }
}

}  // namespace
}  // namespace velkora
