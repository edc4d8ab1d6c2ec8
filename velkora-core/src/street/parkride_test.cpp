#include "street/parkride.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "street/builder.hpp"
#include "street/components.hpp"
#include "street/link.hpp"
#include "numerics_reference.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"
#include "street_files.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

constexpr int32_t kLat = 450000000, kLon = 70000000;  // 45 N, 7 E

uint32_t vertex_at(StreetFixture& f, int64_t lat, int64_t lon) {
  return f.vertex(static_cast<double>(lat) / 1e7, static_cast<double>(lon) / 1e7);
}

Linkage link(const StreetLayer& l, double lat, double lon, StreetMode m) {
  std::vector<uint32_t> scratch;
  return link_point_standard(l, lat, lon, m, scratch);
}

// ---- splitting a pair at a linked point -------------------------------------------------

// A street due north; points just east of it, u units north of its from
// vertex. The linked point is u units along (u * 11.11 mm, truncated).
TEST(LinkParkRide, SplitsOnlyAtLeastFiveMetresFromBothEnds) {
  struct Case {
    int64_t u;
    int32_t length_mm;
    int32_t along_from, along_to;
    enum { From, To, Split } want;
  };
  const Case cases[] = {
      {450, 1000000, 4999, 995001, Case::From},    // 4,999 mm from the from vertex
      {451, 1000000, 5011, 994989, Case::Split},
      {451, 10011, 5011, 5000, Case::Split},       // exactly 5,000 mm from the to vertex
      {451, 10010, 5011, 4999, Case::To},
      {360, 7998, 3999, 3999, Case::To},           // a tie goes to the to vertex
      {100, 7998, 1111, 6887, Case::From},
  };
    for (const Case& c : cases) {
    SCOPED_TRACE(c.u);
    StreetFixture f;
    // 2^17 units long, so that the fractions along it are exact.
    const uint32_t a = vertex_at(f, kLat, kLon), b = vertex_at(f, kLat + 131072, kLon);
    f.pair(a, b, {.length_mm = c.length_mm});
    StreetLayer l = f.build();
    const double lat = (kLat + c.u) / 1e7 + 1e-12, lon = (kLon + 128) / 1e7;
    const Linkage k = link(l, lat, lon, StreetMode::Walk);
    ASSERT_EQ(k.found, 1u);
    ASSERT_EQ(k.along_from_mm, c.along_from);
    ASSERT_EQ(k.along_to_mm, c.along_to);
    const StreetVertexLink r = link_park_ride(l, lat, lon, StreetMode::Walk);
    ASSERT_TRUE(r.found);
    if (c.want == Case::Split) {
      ASSERT_EQ(l.pair_count(), 2u);
      EXPECT_EQ(r.vertex, 2u);
      EXPECT_EQ(l.vertex_lat[2], k.snap_lat);
      EXPECT_EQ(l.vertex_lon[2], k.snap_lon);
      EXPECT_EQ(l.vertex_flags[2], 0);
    } else {
      EXPECT_EQ(l.pair_count(), 1u);
      EXPECT_EQ(l.vertex_count(), 2u);
      EXPECT_EQ(r.vertex, c.want == Case::From ? a : b);
    }
  }
  StreetFixture f;
  f.pair(vertex_at(f, kLat, kLon), vertex_at(f, kLat + 1000, kLon));
  StreetLayer l = f.build();
  EXPECT_FALSE(link_park_ride(l, 46.0, 7.0, StreetMode::Walk).found);  // nothing within 1,600 m
  EXPECT_EQ(l.pair_count(), 1u);
}

// A street north from A through q0 and q1 to B, split in its first and in
// its last segment: the halves share out the inner points, keep the pair's
// attributes, get fresh bearings and the tail enters the spatial index.
TEST(LinkParkRide, ASplitSharesOutTheGeometryAndKeepsTheAttributes) {
  for (const bool first_segment : {true, false}) {
    SCOPED_TRACE(first_segment ? "first segment" : "last segment");
    StreetFixture f;
    const uint32_t a = vertex_at(f, kLat, kLon), b = vertex_at(f, kLat + 30000, kLon);
    const PairSpec spec{.length_mm = 333333,
                        .forward = ff::kAll | edge_flags::kLts3,
                        .backward = ff::kWalkOnly,
                        .forward_cms = 900,
                        .backward_cms = 700,
                        .osm_id = 4242,
                        .street_class = 2,
                        .bearing_in = 77,
                        .bearing_out = 77,
                        .geometry = {{kLat + 10000, kLon}, {kLat + 20000, kLon}}};
    f.pair(a, b, spec);
    StreetLayer l = f.build();
    const int32_t u = first_segment ? 5000 : 25000;
    const StreetVertexLink r = link_park_ride(l, (kLat + u) / 1e7 + 1e-12, (kLon + 50) / 1e7, StreetMode::Walk);
    ASSERT_TRUE(r.found);
    ASSERT_EQ(l.pair_count(), 2u);
    const uint32_t w = r.vertex;
    EXPECT_EQ(l.vertex_lat[w], kLat + u);
    EXPECT_EQ(l.vertex_lon[w], kLon);
    EXPECT_EQ(l.from_vertex[0], a);
    EXPECT_EQ(l.to_vertex[0], w);
    EXPECT_EQ(l.from_vertex[1], w);
    EXPECT_EQ(l.to_vertex[1], b);
    EXPECT_EQ(l.length_mm[0], static_cast<int32_t>(u / 1e7 * 111111.111 * 1000));
    EXPECT_EQ(l.length_mm[0] + l.length_mm[1], 333333);
    EXPECT_EQ(edge_pair_geometry(l, 0).size(), first_segment ? 2u : 4u);
    EXPECT_EQ(edge_pair_geometry(l, 1).size(), first_segment ? 4u : 2u);
    EXPECT_EQ(l.osm_id[1], 4242);
    EXPECT_EQ(l.street_class[1], 2);
    EXPECT_EQ(l.edge_flags[2], l.edge_flags[0]);
    EXPECT_EQ(l.edge_flags[3], l.edge_flags[1]);
    EXPECT_EQ(l.car_speed_cms[2], 900);
    EXPECT_EQ(l.car_speed_cms[3], 700);
    for (uint32_t k : {0u, 1u}) {  // both halves run due north
      EXPECT_EQ(l.bearing_in[k], 0);
      EXPECT_EQ(l.bearing_out[k], 0);
    }
    // The whole line is still there, in order, with w between the halves.
    std::vector<int32_t> lats;
    for (uint32_t k : {0u, 1u}) {
      const PairGeometry g = edge_pair_geometry(l, k);
      for (size_t i = k; i < g.size(); ++i) lats.push_back(g[i].lat);
    }
    std::vector<int32_t> want = {kLat, kLat + 10000, kLat + 20000, kLat + 30000};
    want.insert(want.begin() + (first_segment ? 1 : 3), kLat + u);
    EXPECT_EQ(lats, want);
    // A point beside the tail finds it through the added part of the index.
    const Linkage t = link(l, (kLat + (first_segment ? 28000 : 29000)) / 1e7, (kLon + 50) / 1e7, StreetMode::Walk);
    ASSERT_EQ(t.found, 1u);
    EXPECT_EQ(t.edge, 2u);
    EXPECT_EQ(t.from_vertex, w);
    build_vertex_edge_index(l);
    EXPECT_EQ(check_street_layer(l), std::nullopt);
  }
}

// ---- park-and-ride points -----------------------------------------------------------------

struct PointCase {
  const char* what;
  bool walk_street, car_street;  // a walk-only street 20 m away, a car-only one 100 m away
  bool all_street;               // a street for everyone 50 m away
  size_t connectors;
};

TEST(ParkRidePoint, JoinsTheWalkAndTheCarVertexAndAdvancesTheCounterPerConnector) {
  const PointCase cases[] = {
      {"one street for every mode", false, false, true, 1},
      {"a footway near and a road farther", true, true, false, 2},
      {"no street within 1,600 m", false, false, false, 0},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.what);
    StreetFixture f;
    auto street = [&](int32_t north, uint32_t flags) {
      f.pair(vertex_at(f, kLat + north, kLon - 20000), vertex_at(f, kLat + north, kLon + 20000),
             {.forward = flags, .backward = flags});
    };
    if (c.walk_street) street(1800, ff::kWalkOnly);
    if (c.car_street) street(-9000, ff::kCarOnly);
    if (c.all_street) street(4500, ff::kAll);
    if (!c.walk_street && !c.car_street && !c.all_street) street(300000, ff::kAll);
    StreetLayer l = f.build();
    const size_t pairs = l.pair_count(), vertices = l.vertex_count();
    int64_t counter = 5;
    connect_park_ride_point(l, kLat / 1e7, kLon / 1e7, counter);
    const uint32_t p = static_cast<uint32_t>(vertices);  // the park-and-ride vertex comes first
    ASSERT_GT(l.vertex_count(), p);
    EXPECT_EQ(l.vertex_flags[p], vertex_flags::kParkAndRide);
    EXPECT_EQ(l.vertex_lat[p], kLat);
    EXPECT_EQ(counter, 5 + static_cast<int64_t>(c.connectors));
    std::vector<uint32_t> connectors;
    for (uint32_t k = static_cast<uint32_t>(pairs); k < l.pair_count(); ++k)
      if (l.edge_flags[2 * k] & edge_flags::kConnector) connectors.push_back(k);
    ASSERT_EQ(connectors.size(), c.connectors);
    for (size_t i = 0; i < connectors.size(); ++i) {
      const uint32_t k = connectors[i];
      EXPECT_EQ(l.osm_id[k], -5 - static_cast<int64_t>(i));
      EXPECT_EQ(l.from_vertex[k], p);
      EXPECT_EQ(l.length_mm[k], 1);
      EXPECT_EQ(l.edge_flags[2 * k], edge_flags::kConnectorFlags);
      EXPECT_EQ(l.edge_flags[2 * k + 1], edge_flags::kConnectorFlags);
      EXPECT_EQ(l.street_class[k], 4);
      EXPECT_EQ(l.car_speed_cms[2 * k], 50);
      // Each joins the vertex made where the point met its street.
      EXPECT_EQ(l.vertex_lon[l.to_vertex[k]], kLon);
    }
    if (c.connectors == 2) EXPECT_NE(l.to_vertex[connectors[0]], l.to_vertex[connectors[1]]);
    build_vertex_edge_index(l);
    EXPECT_EQ(check_street_layer(l), std::nullopt);
  }
}

// ---- outlines ------------------------------------------------------------------------------

TEST(OutlineConnectors, CrossingsCountOnceAndSharedStretchesTwice) {
  using Line = std::vector<PlanarPoint>;
  const Line square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  struct Case {
    const char* what;
    Line line;
    Line outline;
    size_t want;
  };
  const Case cases[] = {
      {"straight through", {{-1, 2}, {5, 2}}, square, 2},
      {"from inside out", {{2, 2}, {5, 2}}, square, 1},
      {"wholly inside", {{1, 1}, {3, 3}}, square, 0},
      {"wholly outside", {{5, 5}, {6, 7}}, square, 0},
      {"through two corners", {{-1, -1}, {5, 5}}, square, 2},
      {"touching a corner from outside", {{5, -1}, {4, 0}, {5, 1}}, square, 1},
      {"along part of a side", {{1, 0}, {3, 0}}, square, 2},
      {"along a whole side and beyond", {{-1, 0}, {5, 0}}, square, 2},
      {"around a corner along two sides", {{2, 0}, {4, 0}, {4, 2}}, square, 2},
      {"along two sides apart", {{1, 0}, {2, 0}, {2, 4}, {3, 4}}, square, 4},
      {"across and then along", {{2, -1}, {2, 1}, {3, 1}, {3, 0}, {3.5, 0}}, square, 1 + 2},
      {"an open outline has no closing side", {{-1, 2}, {1, 2}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0},
      {"a single point on a side", {{2, 0}, {2, 0}}, square, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(outline_connector_count(c.line, c.outline), c.want) << c.what;
}

// Random simple polylines on a small integer grid against JTS's intersection
// of the two (points, and two per connected group of shared stretches).
TEST(OutlineConnectors, CountsAgreeWithJtsOnRandomPolylines) {
  std::string ref = VELKORA_FIXTURES;
  ref.resize(ref.rfind('/'));
  const auto lines = testing::read_reference_lines(ref + "/reference/parkride/outline.ref.gz");
  ASSERT_EQ(lines.size(), 3000u);
  size_t several = 0;
  for (const std::string& text : lines) {
    const auto f = testing::fields(text);
    size_t i = 1;
    auto polyline = [&] {
      std::vector<PlanarPoint> p(std::stoul(f.at(i++)));
      for (PlanarPoint& q : p) {
        q.x = std::stod(f.at(i++));
        q.y = std::stod(f.at(i++));
      }
      return p;
    };
    const auto line = polyline(), outline = polyline();
    const size_t want = std::stoul(f.at(i));
    ASSERT_EQ(outline_connector_count(line, outline), want) << text;
    several += want >= 2;
  }
  EXPECT_GT(several, 1000u);
}

// ---- park-and-ride areas from OSM -----------------------------------------------------------

using Tags = std::vector<std::pair<std::string, std::string>>;

struct Osm {
  std::string body;
  // Node `id` at (45 + dlat, 7 + dlon) in units of 1e-7 degree.
  Osm& node(int64_t id, int64_t dlat, int64_t dlon) {
    char pos[96];
    std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", 45.0 + dlat * 1e-7, 7.0 + dlon * 1e-7);
    body += "<node id=\"" + std::to_string(id) + "\" " + pos + "/>\n";
    return *this;
  }
  Osm& way(int64_t id, const std::vector<int64_t>& refs, const Tags& tags) {
    body += "<way id=\"" + std::to_string(id) + "\">";
    for (int64_t r : refs) body += "<nd ref=\"" + std::to_string(r) + "\"/>";
    for (const auto& [k, v] : tags) body += "<tag k=\"" + k + "\" v=\"" + v + "\"/>";
    body += "</way>\n";
    return *this;
  }
  std::string xml() const {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body + "</osm>\n";
  }
};

StreetLayer build(const Osm& osm) { return testing::street_layer_from_xml(osm.xml()); }

const Tags kStreet = {{"highway", "residential"}};
const Tags kParkRide = {{"amenity", "parking"}, {"park_ride", "yes"}};

// Square car parks of 0.001 degree, 0.01 degree apart, each with its own
// street; node ids 100 * i + ..., way ids 100 + i (car park) and 200 + i.
struct Area {
  const char* what;
  Tags tags;
  bool missing_node;
  // Street nodes as (dlat, dlon) from the square's south-west corner.
  std::vector<std::pair<int64_t, int64_t>> street;
  bool has_vertex;
  size_t connectors;
  bool to_vertex;  // the connectors join the street pair's to vertex
};

TEST(ParkRideArea, OneVertexPerCarParkJoinedAtEveryCrossingOfItsOutline) {
  const Area areas[] = {
      {"a street straight through", kParkRide, false, {{5000, -10000}, {5000, 20000}}, true, 2, false},
      {"a street through a corner and across the north side", kParkRide, false,
       {{-5000, -5000}, {0, 0}, {15000, 12000}}, true, 2, false},
      {"a street along part of the south side", kParkRide, false, {{0, 2000}, {0, 8000}}, true, 2, false},
      {"park_ride=No", {{"amenity", "parking"}, {"park_ride", "No"}}, false, {{5000, -10000}, {5000, 20000}},
       false, 0, false},
      {"a node missing from the file", kParkRide, true, {{5000, -10000}, {5000, 20000}}, false, 0, false},
      {"a street wholly inside", kParkRide, false, {{2000, 2000}, {8000, 8000}}, true, 0, false},
      {"a street of length 0 on the south side", kParkRide, false, {{0, 5000}, {0, 5000}}, true, 1, true},
  };
  Osm osm;
  for (size_t i = 0; i < std::size(areas); ++i) {
    const Area& a = areas[i];
    const int64_t base = 100 * (static_cast<int64_t>(i) + 1), lon0 = 100000 * static_cast<int64_t>(i);
    osm.node(base + 1, 0, lon0).node(base + 2, 0, lon0 + 10000).node(base + 3, 10000, lon0 + 10000).node(base + 4, 10000, lon0);
    osm.way(100 + static_cast<int64_t>(i), {base + 1, base + 2, base + 3, a.missing_node ? base + 99 : base + 4, base + 1}, a.tags);
    std::vector<int64_t> refs;
    for (size_t s = 0; s < a.street.size(); ++s) {
      osm.node(base + 50 + static_cast<int64_t>(s), a.street[s].first, lon0 + a.street[s].second);
      refs.push_back(base + 50 + static_cast<int64_t>(s));
    }
    osm.way(200 + static_cast<int64_t>(i), refs, kStreet);
  }
  const StreetLayer l = build(osm);
  ASSERT_EQ(l.pair_count() - 7, 2u + 2 + 2 + 1);  // one pair per street, then the connectors
  std::vector<uint32_t> park;
  for (uint32_t v = 0; v < l.vertex_count(); ++v)
    if (l.vertex_flags[v] & vertex_flags::kParkAndRide) park.push_back(v);
  int64_t next_id = -1;
  size_t area_vertex = 0;
  uint32_t k = 7;
  for (size_t i = 0; i < std::size(areas); ++i) {
    const Area& a = areas[i];
    SCOPED_TRACE(a.what);
    if (!a.has_vertex) continue;
    ASSERT_LT(area_vertex, park.size());
    const uint32_t v = park[area_vertex++];
    // The centre of the square, within the unit the conversions may lose.
    EXPECT_NEAR(l.vertex_lat[v], kLat + 5000, 1);
    EXPECT_NEAR(l.vertex_lon[v], kLon + 100000 * static_cast<int64_t>(i) + 5000, 1);
    const uint32_t street = static_cast<uint32_t>(i);  // pair i is street 200 + i
    for (size_t c = 0; c < a.connectors; ++c, ++k) {
      ASSERT_LT(k, l.pair_count());
      EXPECT_EQ(l.osm_id[k], next_id--);
      EXPECT_EQ(l.from_vertex[k], v);
      EXPECT_EQ(l.to_vertex[k], a.to_vertex ? l.to_vertex[street] : l.from_vertex[street]);
      EXPECT_EQ(l.length_mm[k], 1);
      EXPECT_EQ(l.edge_flags[2 * k], edge_flags::kConnectorFlags);
      EXPECT_EQ(l.edge_flags[2 * k + 1], edge_flags::kConnectorFlags);
    }
    EXPECT_EQ(l.length_mm[street] == 0, a.to_vertex);
  }
  EXPECT_EQ(area_vertex, park.size());
  EXPECT_EQ(k, l.pair_count());
}

// Editor-made files give real ways negative ids too: connectors are known by
// their flag alone.
TEST(ParkRideArea, SharedFilesJoinTheirCarParksToTheStreets) {
  VK_REQUIRE_SHARED_DATA();
  struct File {
    const char* rel;
    size_t park_ride_vertices;
    std::vector<size_t> connectors;  // per park-and-ride vertex, in vertex order
  };
  // P+R: two car parks (one crossed by three streets, one by none), then two
  // points that no walkable street survives near (the file is too small: the
  // component rule takes every mode away). hackett_pr: the same car park
  // mapped twice over two service ways that each meet its outline four times.
  const File files[] = {{"osm-misc/P+R.osm.pbf", 4, {0, 3, 0, 0}}, {"osm-misc/hackett_pr.osm.pbf", 2, {8, 8}}};
  for (const File& file : files) {
    SCOPED_TRACE(file.rel);
    const std::string bytes = testing::read_file(testing::shared_data(file.rel));
    auto r = street_layer_from_osm(file.rel, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
    ASSERT_TRUE(r) << r.error().text();
    const StreetLayer& l = *r;
    EXPECT_EQ(check_street_layer(l), std::nullopt);
    std::vector<uint32_t> park;
    for (uint32_t v = 0; v < l.vertex_count(); ++v)
      if (l.vertex_flags[v] & vertex_flags::kParkAndRide) park.push_back(v);
    EXPECT_EQ(park.size(), file.park_ride_vertices);
    size_t connectors = 0, negative_streets = 0;
    for (uint32_t k = 0; k < l.pair_count(); ++k) {
      const bool connector = (l.edge_flags[2 * k] & edge_flags::kConnector) != 0;
      if (!connector) {
        negative_streets += l.osm_id[k] < 0;
        continue;
      }
      ++connectors;
      EXPECT_EQ(l.osm_id[k], -static_cast<int64_t>(connectors));  // in creation order
      EXPECT_TRUE(std::binary_search(park.begin(), park.end(), l.from_vertex[k]));
      EXPECT_FALSE(l.vertex_flags[l.to_vertex[k]] & vertex_flags::kParkAndRide);
      EXPECT_EQ(l.edge_flags[2 * k + 1], edge_flags::kConnectorFlags);
    }
    std::vector<size_t> per_vertex;
    for (uint32_t v : park) per_vertex.push_back(out_edges(l, v).size() + in_edges(l, v).size());
    for (size_t& n : per_vertex) n /= 2;  // each connector leaves and reaches its vertex once
    EXPECT_EQ(per_vertex, file.connectors);
    size_t total = 0;
    for (size_t n : file.connectors) total += n;
    EXPECT_EQ(connectors, total);
    if (std::string(file.rel) == "osm-misc/P+R.osm.pbf") EXPECT_GT(negative_streets, 30u);
  }
}

}  // namespace
}  // namespace velkora
