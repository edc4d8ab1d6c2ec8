// The polygon grid of the isoband tracing: a chained hash table from grid
// points to the boundary passages through them, whose iteration order is, node
// for node, that of an unordered map of a C++ standard library. The traced
// rings, and through them the isochrone polygons, come out in that order.
//
// The layout is the one both libstdc++ and libc++ use for their unordered
// maps: one singly linked list of all nodes, the entries of a bucket standing
// together in it, each bucket naming the node just before its run, a new key
// going to the front of its bucket's run (or to the front of the whole list
// when its bucket was empty). The two libraries differ in when they grow and
// how they relink; the grid copies libstdc++ (g++) with `libstdcxx_order`,
// else libc++ (clang): power-of-two-or-prime counts, a float load test and
// relinking that keeps runs in list order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkora {

// A point of the marching-squares polygons: kind 0 is the grid point (row,
// col) itself, kind 2 the crossing of the side from (row, col) to (row,
// col + 1), kind 4 the crossing of the side from (row, col) to (row + 1, col).
struct GridPoint {
  int32_t row = -1;
  int32_t col = -1;
  uint8_t kind = 0;
  friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// How the boundary passes through a point; a second, alternate passage where
// two boundaries touch there.
struct PointLinks {
  GridPoint prev;
  GridPoint next;
  GridPoint alt_prev;
  GridPoint alt_next;
  bool has_alt = false;
  bool collected = false;      // the main passage is traced
  bool alt_collected = false;  // the alternate passage is traced
};

inline constexpr uint32_t kNoGridNode = 0xFFFFFFFF;
// A bucket cell naming the list head: the bucket's run starts the list.
inline constexpr uint32_t kBeforeFirstNode = 0xFFFFFFFE;

struct GridNode {
  uint64_t hash = 0;  // cached hash of `key`
  GridPoint key;
  uint32_t next_node = kNoGridNode;
  PointLinks links;
  uint32_t bucket = 0;  // hash % bucket_count, kept up to date by every relinking
};

// The bucket counts libstdc++'s prime rehash policy reaches from one bucket
// when keys are added one at a time.
inline constexpr std::array<size_t, 23> LIBSTDCXX_BUCKET_COUNTS = {
    13,      29,      59,      127,     257,      541,      1109,     2357,
    5087,    10273,   20753,   42043,   85229,    172933,   351061,   712697,
    1447153, 2938679, 5967347, 12117689, 24607243, 49969847, 101473717};
// A grid point has at most three keys (kinds 0, 2, 4): grids of at most this
// many cells stay below the last count (3 x 33824572 = 101473716).
inline constexpr size_t MAX_ORDERED_CELLS = 33824572;

struct PolygonGrid {
  std::vector<GridNode> nodes;      // a node is named by its position
  std::vector<uint32_t> free_nodes;  // erased nodes, reused last in, first out
  // Per bucket: kNoGridNode (empty), kBeforeFirstNode, or the node just
  // before the bucket's run.
  std::vector<uint32_t> buckets;
  size_t bucket_count = 0;
  size_t len = 0;
  size_t next_resize = 0;  // libstdc++ growth threshold; 0 before the first growth
  uint32_t first = kNoGridNode;
  bool libstdcxx_order = true;
};

// (row << 30) ^ (col * 8) ^ kind in 64 bits, row and col sign-extended.
inline uint64_t grid_point_hash(GridPoint p) noexcept {
  return (static_cast<uint64_t>(static_cast<int64_t>(p.row)) << 30) ^
         (static_cast<uint64_t>(static_cast<int64_t>(p.col)) * 8) ^ p.kind;
}

// Empty; one bucket with the libstdc++ policy, none with the libc++ one.
PolygonGrid new_polygon_grid(bool libstdcxx_order);
// The key's node number, kNoGridNode when absent.
inline uint32_t find_grid_point(const PolygonGrid& grid, GridPoint key) {
  if (grid.bucket_count == 0 || grid.len == 0) return kNoGridNode;
  const uint64_t h = grid_point_hash(key);
  const auto b = static_cast<uint32_t>(h % grid.bucket_count);
  const uint32_t cell = grid.buckets[b];
  if (cell == kNoGridNode) return kNoGridNode;
  uint32_t p = cell == kBeforeFirstNode ? grid.first : grid.nodes[cell].next_node;
  while (p != kNoGridNode) {
    const GridNode& node = grid.nodes[p];
    if (node.hash == h) {
      if (node.key == key) return p;
    } else if (node.bucket != b) {
      return kNoGridNode;  // the bucket's run has ended
    }
    p = node.next_node;
  }
  return kNoGridNode;
}
// Adds an absent key (callers look it up first); may grow the buckets. Beyond
// the last libstdc++ count it is the fault "isoband: no more keys than
// Isobander::new checks for".
uint32_t insert_grid_point(PolygonGrid& grid, GridPoint key, const PointLinks& links);
// Removes the key's entry, if present.
void erase_grid_point(PolygonGrid& grid, GridPoint key);
// The same for a node known to be present.
void erase_grid_node(PolygonGrid& grid, uint32_t node);
// Removes every entry, keeping the bucket count and the growth threshold.
void clear_polygon_grid(PolygonGrid& grid);
// The keys in iteration order.
std::vector<GridPoint> grid_keys(const PolygonGrid& grid);

inline PointLinks& node_links(PolygonGrid& grid, uint32_t node) { return grid.nodes[node].links; }
inline const PointLinks& node_links(const PolygonGrid& grid, uint32_t node) {
  return grid.nodes[node].links;
}

}  // namespace velkora
