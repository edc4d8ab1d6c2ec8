#include "street/builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/saturating.hpp"
#include "numerics/fastmath.hpp"
#include "osm/filters.hpp"
#include "street/components.hpp"
#include "numerics_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using namespace edge_flags;

// ---- OSM XML fixtures -------------------------------------------------------------

using Tags = std::vector<std::pair<std::string, std::string>>;

std::string tags_xml(const Tags& tags) {
  std::string s;
  for (const auto& [k, v] : tags) s += "<tag k=\"" + k + "\" v=\"" + v + "\"/>";
  return s;
}

struct Osm {
  std::string body;
  // Node `id` at (45 + dlat, 7 + dlon) degrees, in units of 1e-7 degree.
  Osm& node(int64_t id, int64_t dlat, int64_t dlon, const Tags& tags = {}) {
    char pos[96];
    std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", 45.0 + dlat * 1e-7, 7.0 + dlon * 1e-7);
    body += "<node id=\"" + std::to_string(id) + "\" " + pos + ">" + tags_xml(tags) + "</node>\n";
    return *this;
  }
  Osm& way(int64_t id, const std::vector<int64_t>& refs, const Tags& tags) {
    body += "<way id=\"" + std::to_string(id) + "\">";
    for (int64_t r : refs) body += "<nd ref=\"" + std::to_string(r) + "\"/>";
    body += tags_xml(tags) + "</way>\n";
    return *this;
  }
  std::string xml() const {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body + "</osm>\n";
  }
};

const Tags kResidential = {{"highway", "residential"}};
constexpr int64_t kStep = 10000;  // 0.001 degree, about 111 m north-south

Result<StreetLayer, StreetBuildError> build(const Osm& osm, const std::string& name = "f.osm.pbf") {
  testing::TempDir dir;
  const std::string path = dir.file(name);
  if (!testing::osm_xml_to_pbf(osm.xml(), path)) return err(StreetBuildError::io("no fixture"));
  const std::string bytes = testing::read_file(path);
  return street_layer_from_osm(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
}

StreetLayer build_ok(const Osm& osm) {
  auto r = build(osm);
  if (!r) {
    ADD_FAILURE() << r.error().text();
    return {};
  }
  EXPECT_EQ(check_street_layer(*r), std::nullopt);
  return std::move(r).value();
}

std::vector<uint32_t> pairs_of_way(const StreetLayer& l, int64_t way) {
  std::vector<uint32_t> out;
  for (uint32_t k = 0; k < l.pair_count(); ++k)
    if (l.osm_id[k] == way) out.push_back(k);
  return out;
}

// ---- cutting ways into pairs ----------------------------------------------------------

TEST(StreetBuild, WaysAreCutWhereOtherWaysUseTheirNodes) {
  Osm o;
  for (int i = 1; i <= 5; ++i) o.node(i, 0, i * kStep);
  o.node(6, kStep, 2 * kStep).node(7, -kStep, 2 * kStep);
  o.node(8, kStep, 4 * kStep).node(9, 2 * kStep, 4 * kStep);
  // Way 20 runs 1..5; way 21 crosses it at node 2 (ids below 20 come
  // first whatever the file order); a fence (no building tag) shares node 3
  // and splits it too, a building outline shares node 4 and does not.
  o.way(21, {6, 2, 7}, kResidential);
  o.way(20, {1, 2, 3, 4, 5}, kResidential);
  o.way(30, {3, 8}, {{"barrier", "fence"}});
  o.way(31, {4, 9, 8, 4}, {{"building", "yes"}});
  const StreetLayer l = build_ok(o);
  ASSERT_EQ(l.pair_count(), 5u);
  // Way 20 first (smaller id): vertices of nodes 1, 2, 3, 5 in that order;
  // node 4 is an intermediate point of the pair 3 -> 5.
  EXPECT_EQ(l.osm_id, (std::vector<int64_t>{20, 20, 20, 21, 21}));
  EXPECT_EQ(l.from_vertex, (std::vector<uint32_t>{0, 1, 2, 4, 1}));
  EXPECT_EQ(l.to_vertex, (std::vector<uint32_t>{1, 2, 3, 1, 5}));
  EXPECT_EQ(l.vertex_count(), 6u);
  EXPECT_EQ(l.geometry_range[2].end - l.geometry_range[2].first, 1u);
  EXPECT_EQ(l.geometry_points[l.geometry_range[2].first].lon, 7 * 10000000 + 4 * kStep);
  EXPECT_EQ(l.geometry_range[0].first, l.geometry_range[0].end);
  // Lengths: the great-circle length of the geometry in millimetres.
  const double one = fast_spherical_distance(45.0, 7.001, 45.0, 7.002) * 1000.0;
  EXPECT_EQ(l.length_mm[0], static_cast<int32_t>(one));
  EXPECT_NEAR(l.length_mm[2], 2 * one, 2.0);
  EXPECT_EQ(l.street_class, (std::vector<uint8_t>{4, 4, 4, 4, 4}));
  // Box of every way node that cutting visited.
  ASSERT_TRUE(l.bbox);
  EXPECT_EQ(l.bbox->min_lat, 45 * 10000000 - kStep);
  EXPECT_EQ(l.bbox->max_lat, 45 * 10000000 + kStep);
  EXPECT_EQ(l.bbox->min_lon, 7 * 10000000 + kStep);
  EXPECT_EQ(l.bbox->max_lon, 7 * 10000000 + 5 * kStep);
  // Bearings: way 20 runs east (64), way 21 south (128).
  EXPECT_EQ(l.bearing_in[0], 64);
  EXPECT_EQ(l.bearing_out[2], 64);
  EXPECT_EQ(l.bearing_in[3], 128);
  EXPECT_EQ(l.bearing_out[4], 128);
}

TEST(StreetBuild, ANodeRepeatedWithinAWaySplitsItAtBothOccurrences) {
  Osm o;
  for (int i = 1; i <= 4; ++i) o.node(i, 0, i * kStep);
  o.node(5, kStep, 3 * kStep);
  // 1 - 2 - 3 - 5 - 3 - 4: node 3 is used twice by the same way.
  o.way(10, {1, 2, 3, 5, 3, 4}, kResidential);
  const StreetLayer l = build_ok(o);
  EXPECT_EQ(l.from_vertex, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(l.to_vertex, (std::vector<uint32_t>{1, 1, 2}));
  EXPECT_EQ(l.geometry_range[0].end - l.geometry_range[0].first, 1u);  // node 2
  EXPECT_EQ(l.geometry_range[1].end - l.geometry_range[1].first, 1u);  // node 5
}

TEST(StreetBuild, NodesThatBlockPassageGetAVertexPerSegment) {
  struct Case {
    Tags node_tags;
    bool blocks;
  };
  const std::vector<Case> cases = {
      {{{"access", "no"}}, true},
      {{{"access", "no"}, {"foot", "yes"}}, false},
      {{{"access", "no"}, {"foot", "no"}}, true},
      {{{"access", "no"}, {"foot", "no"}, {"bicycle", "yes"}}, false},
      {{{"access", "no"}, {"bicycle", "no"}}, true},
      {{{"access", "No"}}, false},
      {{{"entrance", "emergency"}, {"access", "yes"}}, true},
      {{{"entrance", "main"}, {"access", "no"}}, true},
      {{{"entrance", "main"}}, false},
      {{{"barrier", "gate"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tags_xml(c.node_tags));
    Osm o;
    o.node(1, 0, 0).node(2, 0, kStep, c.node_tags).node(3, 0, 2 * kStep);
    o.way(10, {1, 2, 3}, kResidential);
    const StreetLayer l = build_ok(o);
    if (c.blocks) {
      // Two segments ending at two different vertices of the blocking node.
      ASSERT_EQ(l.pair_count(), 2u);
      EXPECT_NE(l.to_vertex[0], l.from_vertex[1]);
      EXPECT_EQ(l.vertex_flags[l.to_vertex[0]], vertex_flags::kBlocksPassage);
      EXPECT_EQ(l.vertex_flags[l.from_vertex[1]], vertex_flags::kBlocksPassage);
      EXPECT_EQ(l.vertex_lat[l.to_vertex[0]], l.vertex_lat[l.from_vertex[1]]);
    } else {
      EXPECT_EQ(l.pair_count(), 1u);
    }
  }
}

TEST(StreetBuild, MissingNodesEndWaysOrLeaveTheirFirstSegmentOut) {
  Osm o;
  for (int i = 1; i <= 4; ++i) o.node(i, 0, i * kStep);
  o.node(11, kStep, 0).node(12, -kStep, kStep).node(13, kStep, 2 * kStep).node(14, kStep, 3 * kStep);
  // Way 10: its third node (99) is missing; nodes 3 and 4 exist but the
  // rest of the way is dropped, so only the segment up to node 2 (where way
  // 22 joins) is made. Way 20: first node (98) missing; node 13 is shared
  // with way 21, so the first segment 98..13 ends there: no pair for it,
  // but node 13 gets its vertex then.
  o.way(10, {1, 2, 99, 3, 4}, kResidential);
  o.way(20, {98, 13, 14}, kResidential);
  o.way(21, {11, 13}, kResidential);
  o.way(22, {2, 12}, kResidential);
  // Way 23 ends at the missing node 99: its segment up to node 4 (also a
  // node of way 10, so a split point) stays.
  o.way(23, {3, 4, 99}, kResidential);
  const StreetLayer l = build_ok(o);
  EXPECT_EQ(l.osm_id, (std::vector<int64_t>{10, 20, 21, 22, 23}));
  EXPECT_EQ(l.from_vertex, (std::vector<uint32_t>{0, 2, 4, 1, 6}));
  EXPECT_EQ(l.to_vertex, (std::vector<uint32_t>{1, 3, 2, 5, 7}));
  EXPECT_EQ(l.vertex_lat[2], 45 * 10000000 + kStep);  // node 13
  EXPECT_EQ(l.vertex_lon[2], 7 * 10000000 + 2 * kStep);
}

TEST(StreetBuild, VertexCoordinatesGoThroughDegreesAndBack) {
  // 45.0000040 degrees comes back from degrees as 450000039 units; the
  // pair's intermediate points keep the node's own value.
  Osm o;
  o.node(1, 40, 0).node(2, 40, kStep).node(3, 0, 2 * kStep);
  o.way(10, {1, 2, 3}, kResidential);
  const StreetLayer l = build_ok(o);
  EXPECT_EQ(l.vertex_lat[0], 450000039);
  EXPECT_EQ(l.geometry_points[0].lat, 450000040);
  EXPECT_EQ(vertex_coordinate(450000040), 450000039);
  EXPECT_EQ(vertex_coordinate(-450000040), -450000039);
  EXPECT_EQ(vertex_coordinate(450000041), 450000041);
}

// The reader's units to the builder's: 100 nanodegrees times 1e-9 times 1e7
// in doubles, truncated and saturated; MISSING_COORD stays.
TEST(StreetBuild, RawCoordinatesBecomeFixedAsTheirDoubleFormulaGives) {
  auto reference = [](int32_t v) {
    return v == MISSING_COORD ? v : saturating_i32(static_cast<double>(static_cast<int64_t>(v) * 100) * 1e-9 * 1e7);
  };
  std::vector<int32_t> values = {MISSING_COORD, MISSING_COORD + 1, -2147483600, -900000000, -450000040, -1, 0, 1,
                                 450000040, 900000000, 1800000000, 2147483600, 2147483646, 2147483647};
  std::mt19937 random(47);
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<int32_t>(random()));
  for (int32_t v : values) ASSERT_EQ(fixed_from_raw(v), reference(v)) << v;
}

// ---- levels of traffic stress -----------------------------------------------------------

TEST(StreetBuild, IntersectionRuleRaisesLevelsAtNonSignalJunctions) {
  // A level-3 road along nodes 1 - 2 - 3 and a level-1 street 2 - 4 - 5
  // meeting it at node 2; a street tagged lts=1 meets the road at node 3;
  // a service road with no level hangs off node 5.
  for (bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "signal at the junction" : "plain junction");
    Osm o;
    o.node(1, 0, 0).node(2, 0, kStep, signal ? Tags{{"highway", "traffic_signals"}} : Tags{});
    o.node(3, 0, 2 * kStep).node(4, kStep, kStep).node(5, 2 * kStep, kStep).node(6, 2 * kStep, 2 * kStep);
    o.node(7, -kStep, 2 * kStep);
    o.way(10, {1, 2, 3}, {{"highway", "secondary"}, {"maxspeed", "50"}, {"cycleway", "lane"}});
    o.way(11, {2, 4}, kResidential);
    o.way(12, {4, 5}, kResidential);
    o.way(13, {5, 6}, {{"highway", "service"}});
    o.way(14, {3, 7}, {{"highway", "residential"}, {"lts", "1"}});
    const StreetLayer l = build_ok(o);
    auto lts = [&](int64_t way, int dir) { return l.edge_flags[2 * pairs_of_way(l, way).at(0) + dir] & (kLtsMask | kLtsFromTag); };
    EXPECT_EQ(lts(10, 0), kLts3);
    EXPECT_EQ(lts(11, 0), signal ? kLts1 : kLts3);
    EXPECT_EQ(lts(11, 1), signal ? kLts1 : kLts3);
    EXPECT_EQ(lts(12, 0), kLts1);  // one vertex further: not raised
    EXPECT_EQ(lts(13, 0), kLts1);  // a service road gets the level of its ends
    EXPECT_EQ(lts(14, 1), kLts1 | kLtsFromTag);  // tagged levels stay
    EXPECT_EQ(l.vertex_flags[1], signal ? vertex_flags::kTrafficSignals : 0);
  }
}

TEST(StreetBuild, AnEdgeBetweenTwoSignalsKeepsItsBits) {
  Osm o;
  const Tags sig = {{"highway", "traffic_signals"}};
  o.node(1, 0, 0, sig).node(2, 0, kStep, sig).node(3, 0, 2 * kStep).node(4, kStep, 0);
  o.way(10, {1, 2}, {{"highway", "service"}});
  o.way(11, {2, 3}, {{"highway", "primary"}});
  o.way(12, {1, 4}, {{"highway", "primary"}});
  const StreetLayer l = build_ok(o);
  EXPECT_EQ(l.edge_flags[0] & kLtsMask, 0u);
  EXPECT_EQ(l.edge_flags[2] & kLtsMask, kLts4);
}

// ---- small components ---------------------------------------------------------------------

// A closed one-way ring of `n` two-node ways, every node a vertex.
Osm one_way_ring(int n, int64_t first_way) {
  Osm o;
  const double r = 0.01;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    o.node(i + 1, static_cast<int64_t>(r * std::sin(a) * 1e7), static_cast<int64_t>(r * std::cos(a) * 1e7));
  }
  for (int i = 0; i < n; ++i)
    o.way(first_way + i, {i + 1, (i + 1) % n + 1}, {{"highway", "residential"}, {"oneway", "yes"}});
  return o;
}

TEST(StreetBuild, RingsOfThirtyNineVerticesLoseEveryModeAndRingsOfFortyKeepThem) {
  for (int n : {39, 40}) {
    const StreetLayer l = build_ok(one_way_ring(n, 100));
    ASSERT_EQ(l.vertex_count(), static_cast<size_t>(n));
    const uint32_t modes = n == 40 ? (kWalk | kBicycle | kCar) : 0;
    for (uint32_t k = 0; k < l.pair_count(); ++k) {
      EXPECT_EQ(l.edge_flags[2 * k] & 0x7u, modes) << n;
      EXPECT_EQ(l.edge_flags[2 * k + 1] & 0x7u, n == 40 ? kWalk : 0) << n;
    }
  }
}

TEST(StreetBuild, AOneWayExitLeavesASmallClusterWithoutCars) {
  // The ring of 40 is the main network for cars; a two-way cluster of three
  // nodes reaches it only through a one-way exit. Walking ignores one-way
  // rules, so the cluster stays walkable.
  Osm o = one_way_ring(40, 100);
  o.node(201, 0, 300000).node(202, 0, 310000).node(203, 0, 320000);
  o.way(300, {203, 202, 201}, kResidential);
  o.way(301, {201, 1}, {{"highway", "residential"}, {"oneway", "yes"}});
  const StreetLayer l = build_ok(o);
  for (int64_t way : {300, 301})
    for (uint32_t k : pairs_of_way(l, way)) {
      EXPECT_EQ((l.edge_flags[2 * k] | l.edge_flags[2 * k + 1]) & kCar, 0u) << way;
      EXPECT_EQ(l.edge_flags[2 * k] & kWalk, kWalk) << way;
    }
  EXPECT_EQ(l.edge_flags[0] & kCar, kCar);
}

// ---- spatial index ----------------------------------------------------------------------

TEST(StreetBuild, FrozenGridCellsHoldTheirPairs) {
  Osm o;
  // Pair 0 inside one cell; pair 1 crosses a longitude cell border; pair 2
  // runs 10 degrees north, far more cells than one pair may take.
  o.node(1, 0, 0).node(2, 0, 1000);
  o.node(3, 1000, 40000).node(4, 1000, 60000);
  o.node(5, 2000, 0).node(6, 100002000, 0);
  o.way(10, {1, 2}, kResidential).way(11, {3, 4}, kResidential).way(12, {5, 6}, kResidential);
  const StreetLayer l = build_ok(o);
  const EdgeIndex& ix = l.spatial_index;
  EXPECT_EQ(ix.origin_lat, 450000000);
  EXPECT_EQ(ix.origin_lon, 70000000);
  EXPECT_EQ(ix.lat_cells, 2001);
  EXPECT_EQ(ix.lon_cells, 2);
  EXPECT_EQ(ix.cell_keys, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(ix.cell_offsets, (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(ix.cell_pairs, (std::vector<uint32_t>{0, 1, 1}));
  ASSERT_EQ(ix.wide_pairs.size(), 1u);
  EXPECT_EQ(ix.wide_pairs[0].pair, 2u);
  EXPECT_EQ(ix.wide_pairs[0].lat_first, 0);
  EXPECT_EQ(ix.wide_pairs[0].lat_last, 2000);
  EXPECT_EQ(ix.wide_pairs[0].lon_first, 0);
  EXPECT_EQ(ix.wide_pairs[0].lon_last, 0);
  EXPECT_TRUE(ix.added.empty());
}

TEST(StreetBuild, AVeryLongSegmentKeepsTheGridSmall) {
  // A two-node way of about 1,800 km (pairs stop at 2,147 km): one grid
  // entry per cell would be 2,400 x 2,400 entries for this pair alone.
  Osm o;
  o.node(1, -300000000, 0).node(2, -180000000, 120000000);
  o.node(3, 0, 0).node(4, 0, 1000);
  o.way(10, {1, 2}, kResidential).way(11, {3, 4}, kResidential);
  const StreetLayer l = build_ok(o);
  const EdgeIndex& ix = l.spatial_index;
  ASSERT_EQ(ix.wide_pairs.size(), 1u);
  EXPECT_EQ(ix.wide_pairs[0].pair, 0u);
  EXPECT_EQ(ix.wide_pairs[0].lat_last - ix.wide_pairs[0].lat_first + 1, 2401);
  EXPECT_EQ(ix.wide_pairs[0].lon_last - ix.wide_pairs[0].lon_first + 1, 2401);
  EXPECT_EQ(ix.wide_pairs[0].lat_first, 0);
  EXPECT_EQ(ix.cell_pairs, (std::vector<uint32_t>{1}));
}

TEST(StreetBuild, GridKeysBeyondThirtyTwoBitsAreSortedToo) {
  // Coordinates far outside the globe (a damaged file) make more cells than
  // 32-bit keys hold: 85,881 x 85,881 here.
  StreetLayer l;
  l.vertex_lat = {-2147000000, -2146999000, 2147000000, 2147000000, 0};
  l.vertex_lon = {2147000000, 2147000000, -2147000000, -2146999000, 0};
  l.vertex_flags.assign(5, 0);
  for (auto [a, b] : {std::pair{0u, 1u}, {2u, 3u}, {4u, 4u}}) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.geometry_range.push_back({0, 0});
  }
  build_frozen_edge_index(l);
  const EdgeIndex& ix = l.spatial_index;
  EXPECT_EQ(ix.lat_cells, 85881);
  EXPECT_EQ(ix.lon_cells, 85881);
  const uint64_t M = 85881, last = 85880;
  EXPECT_EQ(ix.cell_keys, (std::vector<uint64_t>{last, 42940 * M + 42940, last * M}));
  EXPECT_EQ(ix.cell_pairs, (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(ix.cell_offsets, (std::vector<uint32_t>{0, 1, 2, 3}));
}

// ---- failures -------------------------------------------------------------------------------

TEST(StreetBuild, FilesWithoutStreetsAndDamagedFilesNameThePath) {
  const std::string no_streets = ": no street network: the file has no way that can be walked, cycled or driven";
  {
    Osm o;  // routable ways whose nodes all lack coordinates
    o.way(10, {1, 2, 3}, kResidential);
    auto r = build(o, "a.osm.pbf");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().ends_with("/a.osm.pbf" + no_streets)) << r.error().text();
    EXPECT_EQ(r.error().kind(), StreetBuildError::Kind::Context);
  }
  {
    Osm o;  // only ways that cannot carry streets, or carry them for nobody
    o.node(1, 0, 0).node(2, 0, kStep);
    o.way(10, {1, 2}, {{"highway", "construction"}});
    o.way(11, {1, 2}, {{"highway", "footway"}, {"access", "no"}, {"foot", "no"}});
    auto r = build(o);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text().ends_with(no_streets));
  }
  const std::string junk("\0\0\0\x05junk!", 9);
  auto r = street_layer_from_osm("/d/x.pbf", std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().text().starts_with("/d/x.pbf: malformed PBF file: ")) << r.error().text();
  auto empty = street_layer_from_osm("/d/e.pbf", {}, 1);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "/d/e.pbf" + no_streets);
}

// ---- shared OSM files ----------------------------------------------------------------------

class SharedArea : public ::testing::TestWithParam<const char*> {};

bool same_restrictions(const std::vector<TurnRestriction>& a, const std::vector<TurnRestriction>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TurnRestriction& p, const TurnRestriction& q) {
    return p.via_edges == q.via_edges && p.osm_relation_id == q.osm_relation_id && p.from_edge == q.from_edge &&
           p.to_edge == q.to_edge && p.is_only == q.is_only;
  });
}

bool same_layers(const StreetLayer& a, const StreetLayer& b) {
  const EdgeIndex &x = a.spatial_index, &y = b.spatial_index;
  auto same_wide = [](const EdgeIndex::WidePair& p, const EdgeIndex::WidePair& q) {
    return p.pair == q.pair && p.lat_first == q.lat_first && p.lat_last == q.lat_last &&
           p.lon_first == q.lon_first && p.lon_last == q.lon_last;
  };
  auto same_points = [](const LatLon& p, const LatLon& q) { return p.lat == q.lat && p.lon == q.lon; };
  auto same_ranges = [](const GeometryRange& p, const GeometryRange& q) { return p.first == q.first && p.end == q.end; };
  return a.vertex_lat == b.vertex_lat && a.vertex_lon == b.vertex_lon && a.vertex_flags == b.vertex_flags &&
         a.from_vertex == b.from_vertex && a.to_vertex == b.to_vertex && a.length_mm == b.length_mm &&
         a.osm_id == b.osm_id && a.street_class == b.street_class &&
         std::equal(a.geometry_range.begin(), a.geometry_range.end(), b.geometry_range.begin(), b.geometry_range.end(), same_ranges) &&
         std::equal(a.geometry_points.begin(), a.geometry_points.end(), b.geometry_points.begin(), b.geometry_points.end(), same_points) &&
         a.bearing_in == b.bearing_in && a.bearing_out == b.bearing_out && a.edge_flags == b.edge_flags &&
         a.car_speed_cms == b.car_speed_cms && a.out_edge_offsets == b.out_edge_offsets &&
         a.out_edge_ids == b.out_edge_ids && a.in_edge_offsets == b.in_edge_offsets && a.in_edge_ids == b.in_edge_ids &&
         x.origin_lat == y.origin_lat && x.origin_lon == y.origin_lon && x.lat_cells == y.lat_cells &&
         x.lon_cells == y.lon_cells && x.cell_keys == y.cell_keys && x.cell_offsets == y.cell_offsets &&
         x.cell_pairs == y.cell_pairs &&
         std::equal(x.wide_pairs.begin(), x.wide_pairs.end(), y.wide_pairs.begin(), y.wide_pairs.end(), same_wide) &&
         same_restrictions(a.turn_restrictions, b.turn_restrictions) &&
         same_restrictions(a.no_turn_restrictions, b.no_turn_restrictions) &&
         a.restriction_starts == b.restriction_starts && a.restricted_pairs == b.restricted_pairs &&
         a.bbox.has_value() == b.bbox.has_value() &&
         (!a.bbox || (a.bbox->min_lat == b.bbox->min_lat && a.bbox->max_lat == b.bbox->max_lat &&
                      a.bbox->min_lon == b.bbox->min_lon && a.bbox->max_lon == b.bbox->max_lon));
}

// A jittered grid of 30,000 vertices with pairs to near neighbours (up to
// three inner points each), random levels of traffic stress, some of them
// from tags, traffic signals, and a few pairs across the whole area that
// the grid keeps as wide pairs. With `far_pair`, one more short pair 20
// degrees north-east makes the index span 4,000 x 4,000 cells, so that its
// keys need 24 bits and the grid's cells share the ranges of the sort.
StreetLayer random_grid_layer(bool far_pair = false) {
  std::mt19937 rng(470);
  StreetLayer l;
  constexpr int kRows = 200, kCols = 150;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      l.vertex_lat.push_back(450000000 + r * 10000 + static_cast<int32_t>(rng() % 5000));
      l.vertex_lon.push_back(70000000 + c * 10000 + static_cast<int32_t>(rng() % 5000));
      l.vertex_flags.push_back(rng() % 10 == 0 ? vertex_flags::kTrafficSignals : 0);
    }
  const uint32_t levels[] = {0, kLts1, kLts2, kLts3, kLts4};
  auto add_pair = [&](uint32_t a, uint32_t b) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    const auto first = static_cast<uint32_t>(l.geometry_points.size());
    for (uint32_t i = rng() % 4; i > 0; --i)
      l.geometry_points.push_back({(l.vertex_lat[a] + l.vertex_lat[b]) / 2 + static_cast<int32_t>(rng() % 3000),
                                   (l.vertex_lon[a] + l.vertex_lon[b]) / 2 - static_cast<int32_t>(rng() % 3000)});
    l.geometry_range.push_back({first, static_cast<uint32_t>(l.geometry_points.size())});
    l.length_mm.push_back(1000);
    l.osm_id.push_back(static_cast<int64_t>(l.pair_count()));
    l.street_class.push_back(2);
    l.bearing_in.push_back(0);
    l.bearing_out.push_back(0);
    for (int d = 0; d < 2; ++d) {
      l.edge_flags.push_back(kWalk | levels[rng() % 5] | (rng() % 8 == 0 ? kLtsFromTag : 0));
      l.car_speed_cms.push_back(1000);
    }
  };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const auto v = static_cast<uint32_t>(r * kCols + c);
      for (int i = 0; i < 2; ++i) {
        const int r2 = std::min(kRows - 1, r + static_cast<int>(rng() % 4));
        const int c2 = std::min(kCols - 1, c + static_cast<int>(rng() % 4));
        add_pair(v, static_cast<uint32_t>(r2 * kCols + c2));
      }
    }
  for (uint32_t i = 0; i < 5; ++i) add_pair(i, static_cast<uint32_t>(l.vertex_count() - 1 - i));
  if (far_pair) {
    for (int32_t d : {0, 3000}) {
      l.vertex_lat.push_back(650000000 + d);
      l.vertex_lon.push_back(270000000 + d);
      l.vertex_flags.push_back(0);
    }
    add_pair(static_cast<uint32_t>(l.vertex_count() - 2), static_cast<uint32_t>(l.vertex_count() - 1));
  }
  return l;
}

TEST(StreetBuild, ListsLevelsAndGridOnTheWorkersAreThoseOfOneThread) {
  for (bool far_pair : {false, true}) {
    SCOPED_TRACE(far_pair ? "with a far pair" : "grid only");
    const StreetLayer start = random_grid_layer(far_pair);
    auto steps = [&](unsigned threads) {
      StreetLayer l = start;
      build_vertex_edge_index(l, threads);
      apply_intersection_lts(l, threads);
      build_frozen_edge_index(l, threads);
      return l;
    };
    const StreetLayer one = steps(1);
    EXPECT_EQ(check_street_layer(one), std::nullopt);
    for (unsigned threads : {2u, 15u}) {
      const StreetLayer many = steps(threads);
      EXPECT_TRUE(one.out_edge_offsets == many.out_edge_offsets && one.out_edge_ids == many.out_edge_ids &&
                  one.in_edge_offsets == many.in_edge_offsets && one.in_edge_ids == many.in_edge_ids)
          << threads;
      EXPECT_TRUE(one.edge_flags == many.edge_flags) << threads;
      EXPECT_TRUE(same_layers(one, many)) << threads;
    }
    // The levels against those worked out here from each vertex's lists.
    {
      StreetLayer l = start;
      build_vertex_edge_index(l);
      std::vector<int32_t> level(l.vertex_count(), 0);  // 0: a traffic signal, which raises nothing
      for (uint32_t v = 0; v < l.vertex_count(); ++v) {
        if (l.vertex_flags[v] & vertex_flags::kTrafficSignals) continue;
        level[v] = 1;
        for (auto list : {in_edges(l, v), out_edges(l, v)})
          for (uint32_t e : list) level[v] = std::max(level[v], static_cast<int32_t>(edge_lts(l.edge_flags[e])));
      }
      for (uint32_t e = 0; e < l.edge_count(); ++e) {
        uint32_t f = l.edge_flags[e];
        for (uint32_t v : {edge_tail(l, e), edge_head(l, e)}) {
          if (level[v] == 0 || (f & kLtsFromTag)) continue;
          const int32_t own = (f & kLts4) ? 4 : (f & kLts3) ? 3 : (f & kLts2) ? 2 : 0, top = std::max(own, level[v]);
          f = (f & ~kLtsMask) | (top == 1 ? kLts1 : top == 2 ? kLts2 : top == 3 ? kLts3 : kLts4);
        }
        ASSERT_EQ(one.edge_flags[e], f) << "edge " << e;
      }
    }
    // The grid against the cells of each pair's box, counted here.
    const EdgeIndex& ix = one.spatial_index;
    std::map<uint64_t, std::vector<uint32_t>> cells;
    std::vector<uint32_t> wide;
    for (uint32_t k = 0; k < one.pair_count(); ++k) {
      const PairGeometry g = edge_pair_geometry(one, k);
      int32_t lat0 = g[0].lat, lat1 = g[0].lat, lon0 = g[0].lon, lon1 = g[0].lon;
      for (size_t i = 1; i < g.size(); ++i) {
        lat0 = std::min(lat0, g[i].lat), lat1 = std::max(lat1, g[i].lat);
        lon0 = std::min(lon0, g[i].lon), lon1 = std::max(lon1, g[i].lon);
      }
      const int64_t r0 = (lat0 - ix.origin_lat) / EdgeIndex::kCellUnits, r1 = (lat1 - ix.origin_lat) / EdgeIndex::kCellUnits;
      const int64_t c0 = (lon0 - ix.origin_lon) / EdgeIndex::kCellUnits, c1 = (lon1 - ix.origin_lon) / EdgeIndex::kCellUnits;
      if (static_cast<uint64_t>((r1 - r0 + 1) * (c1 - c0 + 1)) > kMaxGridCellsPerPair) {
        wide.push_back(k);
        continue;
      }
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) cells[static_cast<uint64_t>(r * ix.lon_cells + c)].push_back(k);
    }
    ASSERT_EQ(ix.cell_keys.size(), cells.size());
    size_t i = 0;
    for (const auto& [key, pairs] : cells) {
      ASSERT_EQ(ix.cell_keys[i], key);
      EXPECT_TRUE(std::equal(pairs.begin(), pairs.end(), ix.cell_pairs.begin() + ix.cell_offsets[i],
                             ix.cell_pairs.begin() + ix.cell_offsets[i + 1]));
      ++i;
    }
    ASSERT_EQ(ix.wide_pairs.size(), wide.size());
    EXPECT_EQ(wide.size(), 5u);
    for (size_t w = 0; w < wide.size(); ++w) EXPECT_EQ(ix.wide_pairs[w].pair, wide[w]);
    EXPECT_EQ(ix.lat_cells > 4000, far_pair);
  }
}

// The spatial index takes the cut's box of the way nodes (`bbox`) as a guess
// of the box of the pairs; a guess that is not that box gives the index of
// no guess.
TEST(StreetBuild, GridOfAWrongGuessOfTheBoxIsThatOfNone) {
  const StreetLayer start = random_grid_layer(true);
  LatLonBox pairs{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (uint32_t k = 0; k < start.pair_count(); ++k) {
    const PairGeometry g = edge_pair_geometry(start, k);
    for (size_t i = 0; i < g.size(); ++i) {
      pairs.min_lat = std::min(pairs.min_lat, g[i].lat), pairs.max_lat = std::max(pairs.max_lat, g[i].lat);
      pairs.min_lon = std::min(pairs.min_lon, g[i].lon), pairs.max_lon = std::max(pairs.max_lon, g[i].lon);
    }
  }
  StreetLayer plain = start;
  build_frozen_edge_index(plain, 2);
  const LatLonBox guesses[] = {
      pairs,                                                                          // right
      {pairs.min_lat - 1, pairs.max_lat, pairs.min_lon, pairs.max_lon},               // one unit larger
      {pairs.min_lat, pairs.max_lat, pairs.min_lon, pairs.max_lon + 900000},          // wider by 18 cells
      {pairs.min_lat, pairs.max_lat - 150000000, pairs.min_lon, pairs.max_lon - 150000000},  // misses the far pair
      {pairs.min_lat + 20000, pairs.max_lat, pairs.min_lon + 20000, pairs.max_lon},   // misses a few grid pairs
      {-900000000, -890000000, 0, 10},                                                // elsewhere
      {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},                                   // keys beyond 32 bits
  };
  for (const LatLonBox& guess : guesses)
    for (unsigned threads : {1u, 15u}) {
      StreetLayer l = start;
      l.bbox = guess;
      build_frozen_edge_index(l, threads);
      l.bbox.reset();
      EXPECT_TRUE(same_layers(l, plain)) << guess.min_lat << " " << guess.max_lat << " " << guess.min_lon << " "
                                         << guess.max_lon << ", " << threads << " threads";
    }
}

// A street grid of 400 x 400 nodes cut into 160,000 three-node ways, rows
// first, then columns, so that ways of different runs of the build share
// nodes; every 97th node blocks passage and every 89th is a traffic signal.
// On one thread the vertices are numbered in the order the pairs first meet
// them (a node that blocks passage gets a vertex at every end); the workers
// give the same layer. Turn restrictions all over the grid (from a row's way
// to a column's way at their middle node) give late ways and nodes across
// all the blocks in which the workers read them off.
TEST(StreetBuild, VerticesNumberedOnTheWorkersAcrossRunsAreThoseOfOneThread) {
  constexpr int64_t kSide = 400;
  OsmData data;
  for (int64_t r = 0; r < kSide; ++r)
    for (int64_t c = 0; c < kSide; ++c) {
      const int64_t id = r * kSide + c + 1;
      data.node_ids.push_back(id);
      data.node_lat.push_back(static_cast<int32_t>(450000000 + r * 10000));
      data.node_lon.push_back(static_cast<int32_t>(70000000 + c * 10000));
      if (id % 97 == 0) data.tagged_nodes.push_back({id, OwnedTagList({{"access", "no"}})});
      if (id % 89 == 0) data.tagged_nodes.push_back({id, OwnedTagList({{"highway", "traffic_signals"}})});
    }
  int64_t way = 1;
  for (int dir = 0; dir < 2; ++dir)
    for (int64_t a = 0; a < kSide; ++a)
      for (int64_t b = 0; b + 2 < kSide + 1; b += 2) {
        OsmWay w{way++, OwnedTagList({{"highway", "residential"}}), {}};
        for (int64_t i = b; i <= std::min(b + 2, kSide - 1); ++i)
          w.refs.push_back(dir == 0 ? a * kSide + i + 1 : i * kSide + a + 1);
        if (w.refs.size() >= 2) data.ways.push_back(std::move(w));
      }
  ASSERT_GT(data.ways.size(), 150000u);
  // From the way of row r that ends at column c to the way of column c
  // that starts at row r (r and c even).
  constexpr int64_t kWaysPerLine = kSide / 2;
  for (int64_t r = 2; r < kSide - 2; r += 14)
    for (int64_t c = 2; c < kSide; c += 22) {
      const int64_t row_way = 1 + r * kWaysPerLine + (c - 2) / 2;
      const int64_t column_way = 1 + kSide * kWaysPerLine + c * kWaysPerLine + r / 2;
      const int64_t via = r * kSide + c + 1;
      if (via % 97 == 0) continue;  // blocks passage: a vertex per segment end
      data.relations.push_back({static_cast<int64_t>(data.relations.size()) + 1,
                                OwnedTagList({{"type", "restriction"}, {"restriction", "no_left_turn"}}),
                                {{"from", row_way, RelationMember::Way},
                                 {"via", via, RelationMember::Node},
                                 {"to", column_way, RelationMember::Way}}});
      data.member_node_ids.push_back(via);
      data.member_way_ids.push_back(row_way);
      data.member_way_ids.push_back(column_way);
    }
  std::sort(data.member_node_ids.begin(), data.member_node_ids.end());
  std::sort(data.member_way_ids.begin(), data.member_way_ids.end());
  const StreetLayer one = build_street_layer(data, 1);
  EXPECT_GT(one.turn_restrictions.size(), 300u);
  EXPECT_EQ(check_street_layer(one), std::nullopt);
  uint32_t next = 0;
  size_t blocked = 0;
  for (uint32_t k = 0; k < one.pair_count(); ++k)
    for (uint32_t v : {one.from_vertex[k], one.to_vertex[k]}) {
      ASSERT_LE(v, next) << "pair " << k;
      if (v == next) ++next;
      blocked += (one.vertex_flags[v] & vertex_flags::kBlocksPassage) != 0;
    }
  EXPECT_EQ(next, one.vertex_count());
  EXPECT_GT(blocked, 1000u);
  // Every pair is one step of the grid along its own way's line: the runs
  // read their ways' refs wherever the runs before them have passed.
  constexpr int64_t kWaysPerDirection = kSide * (kSide / 2);
  size_t checked = 0;
  for (uint32_t k = 0; k < one.pair_count(); ++k) {
    const int64_t w = one.osm_id[k] - 1, line = (w % kWaysPerDirection) / (kSide / 2);
    const bool row = w < kWaysPerDirection;
    const uint32_t a = one.from_vertex[k], b = one.to_vertex[k];
    const int64_t across_a = row ? one.vertex_lat[a] : one.vertex_lon[a];
    const int64_t across_b = row ? one.vertex_lat[b] : one.vertex_lon[b];
    const int64_t along = row ? int64_t{one.vertex_lon[b]} - one.vertex_lon[a] : int64_t{one.vertex_lat[b]} - one.vertex_lat[a];
    const int64_t want = (row ? 450000000 : 70000000) + line * 10000;
    ASSERT_LE(std::llabs(across_a - want), 1) << "pair " << k << " of way " << w + 1;
    ASSERT_LE(std::llabs(across_b - want), 1) << "pair " << k << " of way " << w + 1;
    ASSERT_LE(std::llabs(along - 10000), 1) << "pair " << k << " of way " << w + 1;
    ++checked;
  }
  EXPECT_GT(checked, 300000u);
  for (unsigned threads : {2u, 15u}) EXPECT_TRUE(same_layers(one, build_street_layer(data, threads))) << threads;
}

// Nodes tagged twice, one entry blocking passage and the other a traffic
// signal: the later entry wins. In ascending node order (a node's two
// entries in a row, the first node's once, so that entries 4095 and 4096
// are one node's) the workers store them in blocks side by side. In
// descending order, pairs of nodes x > y as x, y, x, y (after the first two
// nodes' single entries, so that y's entries lie on either side of a
// block's end), they are stored in order on one thread. Both give the layer
// of the winning entries alone.
TEST(StreetBuild, LaterTaggedEntriesOfANodeWinOnAnyThreadCount) {
  constexpr int64_t kNodes = 6000;
  OsmData winners;
  for (int64_t id = 1; id <= kNodes + 1; ++id) {
    winners.node_ids.push_back(id);
    winners.node_lat.push_back(450000000);
    winners.node_lon.push_back(static_cast<int32_t>(70000000 + id * 1000));
  }
  for (int64_t id = 1; id <= kNodes; ++id)  // two-node ways: every node ends one
    winners.ways.push_back(OsmWay{id, OwnedTagList({{"highway", "residential"}}), {id, id + 1}});
  OsmData ascending = winners, descending = winners;
  const OwnedTagList barrier({{"access", "no"}}), signal({{"highway", "traffic_signals"}});
  auto first = [&](int64_t id) { return TaggedNode{id, id % 2 == 0 ? barrier : signal}; };
  auto last = [&](int64_t id) { return TaggedNode{id, id % 2 == 0 ? signal : barrier}; };
  for (int64_t id = 1; id <= kNodes; ++id) {
    winners.tagged_nodes.push_back(last(id));
    if (id > 1) ascending.tagged_nodes.push_back(first(id));
    ascending.tagged_nodes.push_back(last(id));
  }
  descending.tagged_nodes = {last(1), last(2)};
  for (int64_t x = kNodes; x > 3; x -= 2)
    for (const TaggedNode& t : {first(x), first(x - 1), last(x), last(x - 1)}) descending.tagged_nodes.push_back(t);
  ASSERT_EQ(ascending.tagged_nodes[4095].id, ascending.tagged_nodes[4096].id);
  ASSERT_EQ(descending.tagged_nodes[4095].id, descending.tagged_nodes[4097].id);
  const StreetLayer want = build_street_layer(winners, 1);
  size_t blocked = 0, signals = 0;
  for (uint8_t f : want.vertex_flags) {
    blocked += (f & vertex_flags::kBlocksPassage) != 0;
    signals += (f & vertex_flags::kTrafficSignals) != 0;
  }
  EXPECT_GT(blocked, kNodes / 2);
  EXPECT_EQ(signals, kNodes / 2);
  for (unsigned threads : {1u, 2u, 3u, 8u, 15u}) {
    EXPECT_TRUE(same_layers(want, build_street_layer(ascending, threads))) << threads;
    EXPECT_TRUE(same_layers(want, build_street_layer(descending, threads))) << threads;
  }
}

// Haversine with the C math library on the same sphere as the build.
double great_circle_m(LatLon a, LatLon b) {
  const double r = M_PI / 180 / 1e7;
  const double p1 = a.lat * r, p2 = b.lat * r, dp = p2 - p1, dl = (b.lon - a.lon) * r;
  const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * 6367450.0 * std::asin(std::sqrt(h));
}

TEST_P(SharedArea, BuildsTheSameLayerOnAnyThreadCountFromRoutableWaysOnly) {
  VK_REQUIRE_SHARED_DATA();
  const std::string rel = GetParam();
  const std::string bytes = testing::read_file(testing::shared_data(rel));
  const std::span file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  auto one = street_layer_from_osm(rel, file, 1);
  ASSERT_TRUE(one);
  const StreetLayer& l = *one;
  for (unsigned threads : {2u, 8u, 15u}) {
    auto many = street_layer_from_osm(rel, file, threads);
    ASSERT_TRUE(many);
    EXPECT_TRUE(same_layers(l, *many)) << threads;
  }
  // From a read that keeps every way whole (tags and refs), as a caller of
  // read_pbf has it: the same layer.
  auto whole = read_pbf(file, street_pbf_options(4));
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(whole->compact.ids.empty());
  EXPECT_TRUE(same_layers(l, build_street_layer(std::move(whole).value(), 3)));
  EXPECT_EQ(check_street_layer(l), std::nullopt);
  ASSERT_GT(l.pair_count(), 100u);

  std::string ref = VELKORA_FIXTURES;
  ref.resize(ref.rfind('/'));
  std::string name = rel;
  std::replace(name.begin(), name.end(), '/', '_');
  name.insert(name.find('_'), "_");
  std::vector<int64_t> routable;
  for (const auto& line : testing::read_reference_lines(ref + "/reference/street/" + name + ".ways.gz"))
    routable.push_back(std::stoll(line));
  ASSERT_FALSE(routable.empty());
  size_t foreign = 0, far = 0;
  for (uint32_t k = 0; k < l.pair_count(); ++k) {
    // Park-and-ride connectors join the streets (found by their flag: an
    // editor-made file may give real ways negative ids too).
    if (l.edge_flags[2 * k] & kConnector) continue;
    if (!std::binary_search(routable.begin(), routable.end(), l.osm_id[k])) ++foreign;
    const PairGeometry g = edge_pair_geometry(l, k);
    double m = 0;
    for (size_t i = 0; i + 1 < g.size(); ++i) m += great_circle_m(g[i], g[i + 1]);
    // Vertices move by up to one unit (about 1 cm) when stored.
    if (std::fabs(m * 1000 - l.length_mm[k]) > 30) ++far;
  }
  EXPECT_EQ(foreign, 0u);
  EXPECT_EQ(far, 0u);
}

// After the park-and-ride steps (connectors added, pairs split) the builder
// updates the vertex-edge lists instead of building them again: they must be
// the lists a full build gives.
TEST(StreetBuild, ListsUpdatedAfterParkAndRideAreThoseOfAFullBuild) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* rel : {"osm-misc/P+R.osm.pbf", "osm-misc/hackett_pr.osm.pbf", "portland/portland-central-filtered.osm.pbf"}) {
    const std::string bytes = testing::read_file(testing::shared_data(rel));
    const std::span file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(rel) + " " + std::to_string(threads));
      auto built = street_layer_from_osm(rel, file, threads);
      ASSERT_TRUE(built);
      const StreetLayer& l = *built;
      size_t connectors = 0;
      for (size_t k = 0; k < l.pair_count(); ++k) connectors += (l.edge_flags[2 * k] & edge_flags::kConnector) != 0;
      EXPECT_GT(connectors, 0u);
      StreetLayer full = l;
      build_vertex_edge_index(full, 1);
      EXPECT_EQ(l.out_edge_offsets, full.out_edge_offsets);
      EXPECT_EQ(l.out_edge_ids, full.out_edge_ids);
      EXPECT_EQ(l.in_edge_offsets, full.in_edge_offsets);
      EXPECT_EQ(l.in_edge_ids, full.in_edge_ids);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SharedArea,
                         ::testing::Values("atlanta/central-atlanta-filtered.osm.pbf", "beatty/beatty.osm.pbf",
                                           "portland/portland-central-filtered.osm.pbf", "andorra/andorra.osm.pbf"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('/')); });

}  // namespace
}  // namespace velkora
