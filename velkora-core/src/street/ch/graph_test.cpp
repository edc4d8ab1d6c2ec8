#include "street/ch/graph.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

std::map<uint32_t, uint32_t> arcs_from(const HierarchyInput& in, uint32_t node) {
  std::map<uint32_t, uint32_t> m;
  for (const WeightedArc& a : in.arcs)
    if (a.from == node) m[a.to] = a.weight;
  return m;
}

// A -link- H -link- B, and H - C an ordinary street.
TEST(VertexHierarchyInput, LinkCopiesMayGoOnOnlyAlongOrdinaryEdges) {
  StreetFixture f;
  uint32_t A = f.vertex(45, 7), H = f.vertex(45, 7.001), B = f.vertex(45, 7.002),
           C = f.vertex(45.001, 7.001);
  const PairSpec link{.forward = edge_flags::kConnectorFlags, .backward = edge_flags::kConnectorFlags};
  f.pair(A, H, link);
  f.pair(H, B, link);
  f.pair(H, C, {.length_mm = 0});
  StreetLayer l = f.build();
  HierarchyInput in = vertex_hierarchy_input(l, new_street_router(l, StreetMode::Walk, 3.6, 12, 2));
  EXPECT_FALSE(in.edge_based);
  ASSERT_EQ(in.node_map.size(), 4u);
  // Every vertex that a link edge leads into has a copy; C has none.
  for (uint32_t v : {A, H, B}) EXPECT_NE(in.node_map[v], kNoNode) << v;
  EXPECT_EQ(in.node_map[C], kNoNode);
  EXPECT_EQ(in.node_count, 7u);
  const uint32_t copy_h = in.node_map[H];
  // From H itself: on to B (arriving over a link edge, so at B's copy), to
  // A's copy, and to C, whose zero-length edge weighs 1 s.
  auto from_h = arcs_from(in, H);
  EXPECT_EQ(from_h.size(), 3u);
  EXPECT_TRUE(from_h.count(in.node_map[B]));
  EXPECT_TRUE(from_h.count(in.node_map[A]));
  EXPECT_EQ(from_h[C], 1u);
  // From H reached over a link edge: only the ordinary edge to C.
  EXPECT_EQ(arcs_from(in, copy_h), (std::map<uint32_t, uint32_t>{{C, 1}}));
  // C reaches H over an ordinary edge, at H's own node.
  EXPECT_EQ(arcs_from(in, C), (std::map<uint32_t, uint32_t>{{H, 1}}));
}

TEST(VertexHierarchyInput, EdgesClosedToTheModeGiveNoArcs) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45, 7.001);
  f.pair(a, b, {.length_mm = 10'000, .forward = ff::kCarOnly, .backward = ff::kAll});
  StreetLayer l = f.build();
  HierarchyInput in = vertex_hierarchy_input(l, new_street_router(l, StreetMode::Walk, 3.6, 12, 2));
  ASSERT_EQ(in.arcs.size(), 1u);
  EXPECT_EQ(in.arcs[0], (WeightedArc{b, a, 10}));  // 10 m at 1 m/s
}

// Arriving northwards (0 degrees) at M, then leaving on each of these
// bearings: the arc weighs the next edge's seconds plus the turn cost, at
// least 1 s.
TEST(EdgeHierarchyInput, ArcsCarryTheTurnCost) {
  struct Case {
    uint8_t bearing_byte;  // of the next edge; its degrees in the comment
    int32_t length_mm;
    uint32_t weight;
  };
  const std::vector<Case> cases = {
      {0, 0, 1},           // 0: straight on, 0 s, at least 1
      {237, 0, 1},         // -26: turn of 26 degrees, no cost
      {236, 0, 30},        // -28: 28 degrees
      {148, 0, 30},        // -151: 151 degrees
      {147, 0, 90},        // -153: 153 degrees, turning back
      {128, 0, 90},        // -180
      {110, 0, 90},        // 154: 206 degrees
      {109, 0, 10},        // 153: 207 degrees
      {20, 0, 10},         // 28: 332 degrees
      {19, 0, 1},          // 26: 334 degrees, no cost
      {236, 100'000, 40},  // 100 m at 10 m/s, plus 30 s
  };
  StreetFixture f;
  uint32_t S = f.vertex(44.999, 7), M = f.vertex(45, 7);
  f.pair(S, M, {.bearing_in = 0, .bearing_out = 0});  // edge 0 arrives at M going north
  std::vector<uint32_t> next_edges;
  for (size_t i = 0; i < cases.size(); ++i) {
    uint32_t leaf = f.vertex(45.001, 7 + 0.001 * static_cast<double>(i));
    uint32_t k = f.pair(M, leaf, {.length_mm = cases[i].length_mm, .forward_cms = 1000,
                                  .bearing_in = cases[i].bearing_byte, .bearing_out = 0});
    next_edges.push_back(2 * k);
  }
  // A backward edge arrives on its pair's start bearing turned by half a
  // circle: T -> M on a pair M -> T whose start byte is 96 arrives at 224
  // (-45 degrees); leaving on byte 0 (0 degrees) is a turn of 315 degrees.
  uint32_t T = f.vertex(45.0005, 7.0005);
  uint32_t kt = f.pair(M, T, {.bearing_in = 96, .bearing_out = 96});
  StreetLayer l = f.build();
  HierarchyInput in = edge_hierarchy_input(l, new_street_router(l, StreetMode::Car, 3.6, 12, 2));
  EXPECT_TRUE(in.edge_based);
  EXPECT_TRUE(in.node_map.empty());
  EXPECT_EQ(in.node_count, l.edge_count());
  auto from_s = arcs_from(in, 0);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(from_s[next_edges[i]], cases[i].weight) << "bearing byte " << int(cases[i].bearing_byte);
  EXPECT_EQ(arcs_from(in, 2 * kt + 1)[next_edges[0]], 10u);
}

TEST(EdgeHierarchyInput, NoArcFromALinkEdgeToAnotherLinkEdge) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), m = f.vertex(45, 7.001), b = f.vertex(45, 7.002), c = f.vertex(45.001, 7.001);
  const PairSpec link{.forward = edge_flags::kConnectorFlags, .backward = edge_flags::kConnectorFlags};
  uint32_t in_link = f.pair(a, m, link);
  uint32_t out_link = f.pair(m, b, link);
  uint32_t street = f.pair(m, c);
  StreetLayer l = f.build();
  HierarchyInput in = edge_hierarchy_input(l, new_street_router(l, StreetMode::Car, 3.6, 12, 2));
  auto from_link = arcs_from(in, 2 * in_link);
  EXPECT_FALSE(from_link.count(2 * out_link));
  EXPECT_TRUE(from_link.count(2 * street));
  EXPECT_TRUE(arcs_from(in, 2 * street + 1).count(2 * out_link));  // street, then link
}

}  // namespace
}  // namespace velkora
