/*
 * Pins the order in which vertices touched by street edges are listed, and the table built from
 * them. One test drives the ordering and capacity helpers directly; the other runs street_vertices
 * on a small hand-made layer, where the same ordering shows in the result.
 */
#include "inspect.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velkora {
namespace {

using namespace edge_flags;

// With mask 15, 17 falls in bucket 1, 3 in bucket 3 and 20 in bucket 4, which gives 17, 3, 20.
TEST(StreetVertices, JavaHashMapBucketOrder) {
  struct Case {
    std::vector<uint32_t> first_met;
    uint32_t mask;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {{3, 17, 20}, 15, {17, 3, 20}},
      {{33, 1}, 15, {33, 1}},          // one bucket: first-met order stays
      {{65536, 0, 2}, 15, {0, 65536, 2}},  // 65536 ^ 1 falls in bucket 1
      {{}, 15, {}},
  };
  // Each case is copied because the sort reorders its argument in place.
  for (auto c : cases) {
    sort_java_bucket_order(c.first_met, c.mask);
    EXPECT_EQ(c.first_met, c.expected);
  }
  EXPECT_EQ(java_hash_map_capacity(0), 16u);
  // Capacity doubles once the count passes three quarters of it: 12 still fits 16, 13 needs 32.
  EXPECT_EQ(java_hash_map_capacity(12), 16u);
  EXPECT_EQ(java_hash_map_capacity(13), 32u);
  EXPECT_EQ(java_hash_map_capacity(24), 32u);
  EXPECT_EQ(java_hash_map_capacity(25), 64u);
  EXPECT_EQ(java_hash_map_capacity(48), 64u);
}

TEST(StreetVertices, ListsVerticesThatStreetEdgesTouch) {
  // Vertices 0..4; pair 0 joins 3 -> 1, pair 1 joins 1 -> 0, pair 2 is a
  // connector 4 -> 0 (vertex 4 is touched by it alone), vertex 2 has no edge.
  StreetLayer l;
  l.vertex_lat = {10000000, 20000000, 30000000, 40000000, 50000000};
  l.vertex_lon = {-10000000, -20000000, -30000000, -40000000, -50000000};
  l.vertex_flags = {vertex_flags::kParkAndRide, 0, 0, 0, vertex_flags::kParkAndRide};
  l.from_vertex = {3, 1, 4};
  l.to_vertex = {1, 0, 0};
  // Two entries per pair, so three pairs need six flags.
  l.edge_flags = {kWalk, 0, kCar, kCar, kConnectorFlags, kConnectorFlags};
  const StreetVertexTable t = street_vertices(l);
  // First met 3, 1, 0; buckets 3, 1, 0.
  EXPECT_EQ(t.index, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ(t.lat, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_EQ(t.lon, (std::vector<double>{-1.0, -2.0, -4.0}));
  EXPECT_EQ(t.park_and_ride, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(t.bike_sharing, (std::vector<bool>{false, false, false}));

  StreetLayer empty;
  empty.vertex_lat = {1};
  empty.vertex_lon = {1};
  empty.vertex_flags = {0};
  EXPECT_TRUE(street_vertices(empty).index.empty());
}

}  // namespace
}  // namespace velkora
