#include "transit/link.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "numerics/fastmath.hpp"
#include "street/link.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

constexpr double kUnits = 10000000.0;

using testing::osm_node_xml;

// An 8 x 8 grid of residential streets 0.001 degree apart from (45, 7) to
// (45.007, 7.007), and a spur of 20 m north from its north-west corner
// (node 57).
std::string grid_xml() {
  std::string body;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) body += osm_node_xml(1 + r * 8 + c, 45.0 + r * 0.001, 7.0 + c * 0.001);
  body += osm_node_xml(100, 45.007 + 20.0 / 111194.9, 7.0);
  int way = 100;
  auto street = [&](std::vector<int> refs) {
    body += "<way id=\"" + std::to_string(way++) + "\">";
    for (int r : refs) body += "<nd ref=\"" + std::to_string(r) + "\"/>";
    body += "<tag k=\"highway\" v=\"residential\"/></way>\n";
  };
  for (int r = 0; r < 8; ++r) {
    std::vector<int> refs;
    for (int c = 0; c < 8; ++c) refs.push_back(1 + r * 8 + c);
    street(refs);
  }
  for (int c = 0; c < 8; ++c) {
    std::vector<int> refs;
    for (int r = 0; r < 8; ++r) refs.push_back(1 + r * 8 + c);
    street(refs);
  }
  street({57, 100});
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body +
         "</osm>\n";
}

// The vertex nearest to (lat, lon) among the layer's first `n` vertices.
uint32_t vertex_at(const StreetLayer& l, double lat, double lon, size_t n) {
  uint32_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (uint32_t v = 0; v < n; ++v) {
    const double d = std::hypot(l.vertex_lat[v] / kUnits - lat, l.vertex_lon[v] / kUnits - lon);
    if (d < best_d) best_d = d, best = v;
  }
  return best;
}

TEST(StopLinks, EachStopGetsItsVertexAndAConnectorWithinReach) {
  StreetLayer l = testing::street_layer_from_xml(grid_xml());
  const size_t V = l.vertex_count(), P = l.pair_count();
  ASSERT_EQ(V, 65u);
  const double north = 45.007, deg_per_m = 1 / 111194.9;
  const uint32_t corner = vertex_at(l, 45.003, 7.003, V);
  const double on_vertex_lat = l.vertex_lat[corner] / kUnits, on_vertex_lon = l.vertex_lon[corner] / kUnits;
  const double spur_mid = north + 10 * deg_per_m,
               west_5m = 7.0 - 5 * deg_per_m / std::cos(45.007 * M_PI / 180);
  TransitLayer t = testing::unlinked_stops({
      {north + 200 * deg_per_m, 7.0035},                         // 0: 200 m north of a segment's middle
      {north + 1000 * deg_per_m, 7.0055},                        // 1: 1,000 m away: the wider radius
      {north + 5000 * deg_per_m, 7.0035},                        // 2: 5,000 m away: not linked
      {north + 20 * deg_per_m, 7.003 + 3 * deg_per_m / 0.7071},  // 3: projection 3 m from a vertex
      {spur_mid, west_5m},                                       // 4: 10 m from both ends of the spur
      {spur_mid, west_5m},                                       // 5: the same point again
      {on_vertex_lat, on_vertex_lon},                            // 6: on a street vertex
      {std::nan(""), 7.0},                                       // 7: no coordinates
  });
  link_stops_to_streets(t, l);
  EXPECT_EQ(check_street_layer(l), std::nullopt);
  // Stop vertices in stop order, each split vertex right after its stop's.
  const uint32_t base = static_cast<uint32_t>(V);
  EXPECT_EQ(t.stop_vertex,
            (IdxVec<StopIdx, int32_t>{static_cast<int32_t>(base), static_cast<int32_t>(base + 2), -1,
                                      static_cast<int32_t>(base + 5), static_cast<int32_t>(base + 6),
                                      static_cast<int32_t>(base + 8), static_cast<int32_t>(base + 9), -1}));
  EXPECT_EQ(linked_stop_count(t), 6u);
  ASSERT_EQ(l.vertex_count(), V + 11);    // 8 stop vertices, 3 splits (stops 0, 1 and 4)
  EXPECT_EQ(l.vertex_lat[base + 10], 0);  // the stop without coordinates: NaN as fixed point 0
  EXPECT_EQ(l.vertex_lon[base + 10], 70000000);
  // Unlinked stops' vertices have no edges.
  EXPECT_TRUE(out_edges(l, base + 4).empty() && in_edges(l, base + 4).empty());
  EXPECT_TRUE(out_edges(l, base + 10).empty());

  // Each linked stop: one connector pair out of its vertex, 0x2007 both
  // ways, way id -1, to the street vertex its link chose; the length is the
  // spherical distance to that vertex's stored coordinates.
  struct Want {
    size_t stop;
    uint32_t street;  // the connector's far end
  };
  const uint32_t spur_split = base + 7;
  const Want wants[] = {{0, base + 1},   {1, base + 3},   {3, vertex_at(l, north, 7.003, V)},
                        {4, spur_split}, {5, spur_split}, {6, corner}};
  size_t connectors = 0;
  for (const Want& w : wants) {
    SCOPED_TRACE(w.stop);
    const uint32_t v = static_cast<uint32_t>(t.stop_vertex[w.stop]);
    const auto out = out_edges(l, v);
    ASSERT_EQ(out.size(), 1u);
    const uint32_t e = out[0], k = e / 2;
    EXPECT_EQ(e % 2, 0u);
    EXPECT_EQ(l.from_vertex[k], v);
    EXPECT_EQ(l.to_vertex[k], w.street);
    EXPECT_EQ(l.edge_flags[e], 0x2007u);
    EXPECT_EQ(l.edge_flags[e + 1], 0x2007u);
    EXPECT_EQ(l.osm_id[k], -1);
    const double m =
        fast_spherical_distance(t.stop_lat[w.stop], t.stop_lon[w.stop], l.vertex_lat[w.street] / kUnits,
                                l.vertex_lon[w.street] / kUnits);
    EXPECT_EQ(l.length_mm[k], static_cast<int32_t>(m * 1000));
    ++connectors;
  }
  EXPECT_EQ(l.length_mm[out_edges(l, static_cast<uint32_t>(t.stop_vertex[6]))[0] / 2], 0);
  EXPECT_NEAR(l.length_mm[out_edges(l, base)[0] / 2], 200000, 200);
  // Splits: the 200 m and 1,000 m stops split their segments, the spur is
  // split at its middle; the stop 3 m from a vertex joins that vertex.
  EXPECT_EQ(l.pair_count(), P + 3 + connectors);

  // Connectors are never linked to: points along the 1,000 m connector link
  // to the streets.
  std::vector<uint32_t> candidates;
  for (double f : {0.1, 0.5, 0.9}) {
    const Linkage on =
        link_point_standard(l, north + f * 1000 * deg_per_m, 7.0055, StreetMode::Walk, candidates);
    ASSERT_TRUE(on.found);
    EXPECT_EQ(l.edge_flags[on.edge] & edge_flags::kConnector, 0u);
  }
}

TEST(StopLinks, WithoutStopsTheLayerIsUnchangedButItsCachesAndListsAreRenewed) {
  StreetLayer l = testing::street_layer_from_xml(grid_xml());
  const StreetLayer before = l;
  l.ch_cache.state() = std::make_shared<int>(1);
  l.grid_link_cache.state() = std::make_shared<int>(2);
  l.out_edge_offsets.clear();  // stale lists
  l.in_edge_ids.clear();
  TransitLayer t = testing::unlinked_stops({});
  link_stops_to_streets(t, l);
  EXPECT_FALSE(l.ch_cache.state());
  EXPECT_FALSE(l.grid_link_cache.state());
  EXPECT_EQ(l.vertex_count(), before.vertex_count());
  EXPECT_EQ(l.edge_flags, before.edge_flags);
  EXPECT_EQ(l.out_edge_offsets, before.out_edge_offsets);
  EXPECT_EQ(l.out_edge_ids, before.out_edge_ids);
  EXPECT_EQ(l.in_edge_ids, before.in_edge_ids);
  EXPECT_EQ(linked_stop_count(t), 0u);
}

}  // namespace
}  // namespace velkora
