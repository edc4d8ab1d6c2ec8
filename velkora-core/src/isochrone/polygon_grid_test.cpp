/*
 * Tests the polygon grid as a hash table whose bucket counts and key order must match a standard
 * library's unordered map, libstdc++ or libc++ as a flag selects. The first tests pin hashes, list
 * order, erasure, clearing and growth on hand-made keys. Others replay the shared step sequences
 * through the GridMap adapter, against a live std::unordered_map after each step and against
 * recorded checkpoint files compared as text. The last one forces the grid to the end of its
 * bucket counts.
 */
#include "isochrone/polygon_grid.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "../../tests/reference/polygon_grid/map_steps.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

std::vector<GridPoint> keys_of(std::initializer_list<GridPoint> k) { return k; }

PolygonGrid grid_with(bool libstdcxx, std::initializer_list<GridPoint> keys) {
  PolygonGrid g = new_polygon_grid(libstdcxx);
  for (const GridPoint& k : keys) insert_grid_point(g, k, PointLinks{});
  return g;
}

// The polygon grid behind the step sequences' map interface.
struct GridMap {
  PolygonGrid grid;
  static GridPoint point(const map_steps::Key& k) { return {k.row, k.col, k.kind}; }
  bool contains(const map_steps::Key& k) const { return find_grid_point(grid, point(k)) != kNoGridNode; }
  void insert(const map_steps::Key& k) { insert_grid_point(grid, point(k), PointLinks{}); }
  void erase(const map_steps::Key& k) { erase_grid_point(grid, point(k)); }
  void clear() { clear_polygon_grid(grid); }
  size_t bucket_count() const { return grid.bucket_count; }
  size_t size() const { return grid.len; }
  template <class F>
  void for_each_key(F&& f) const {
    for (const GridPoint& p : grid_keys(grid)) f(map_steps::Key{p.row, p.col, p.kind});
  }
};

// The same steps applied to the polygon grid and to g++'s own unordered map.
struct GridAndStdMap {
  // The libstdc++ policy is fixed here because the map beside it is g++'s; the other policy would
  // have 2 buckets after the first key where the map has 13.
  GridMap grid{new_polygon_grid(true)};
  std::unordered_map<map_steps::Key, int, map_steps::KeyHash> map;
  bool contains(const map_steps::Key& k) const {
    const bool in = grid.contains(k);
    EXPECT_EQ(in, map.count(k) == 1);
    return in;
  }
  void insert(const map_steps::Key& k) {
    grid.insert(k);
    map.emplace(k, 0);
  }
  void erase(const map_steps::Key& k) {
    grid.erase(k);
    map.erase(k);
  }
  void clear() {
    grid.clear();
    map.clear();
  }
  size_t bucket_count() const { return grid.bucket_count(); }
  size_t size() const { return grid.size(); }
  template <class F>
  void for_each_key(F&& f) const {
    grid.for_each_key(f);
  }
};

std::string reference_steps(const std::string& name) {
  const auto path = std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/polygon_grid" / name;
  std::string text = testing::read_file(path.string());
  EXPECT_FALSE(text.empty()) << "missing " << path;
  return text;
}

// Replays the sequences, each on a fresh grid, and writes one text line per checkpoint for
// comparison with a reference file. The per-step callback is empty, as there is no second map to
// compare with here.
template <class Map>
std::string checkpoints_of(bool libstdcxx) {
  std::ostringstream out;
  for (const map_steps::Sequence& s : map_steps::kSequences) {
    GridMap map{new_polygon_grid(libstdcxx)};
    map_steps::run_sequence(
        s, map, [](int, char, const GridMap&) {},
        [&](int step, uint64_t digest) {
          out << map_steps::checkpoint_line(s.seed, step, map.bucket_count(), map.size(), digest) << "\n";
        });
  }
  return out.str();
}

// Line by line, so that a failure names the sequence and step.
void expect_same_lines(const std::string& got, const std::string& want) {
  std::istringstream g(got), w(want);
  std::string gl, wl;
  int line = 0;
  // The wanted text drives the loop, so a short result fails at its first missing line and
  // leftover lines are caught after it. A failed ASSERT leaves only this function, not the test
  // that called it.
  while (std::getline(w, wl)) {
    ++line;
    ASSERT_TRUE(std::getline(g, gl)) << "missing line " << line << ": " << wl;
    ASSERT_EQ(gl, wl) << "line " << line << " (seed step buckets size digest)";
  }
  EXPECT_FALSE(std::getline(g, gl)) << "extra line " << gl;
}

TEST(PolygonGrid, HashOfGridPoints) {
  // The expected values fit row * 2^30, column * 8 and kind joined by xor: (1, 1, 0) gives
  // 1073741824 ^ 8 = 1073741832, and (2, 0, 4) gives 2147483648 ^ 4 = 2147483652.
  EXPECT_EQ(grid_point_hash({0, 1, 0}), 8u);
  EXPECT_EQ(grid_point_hash({1, 0, 0}), 1073741824u);
  EXPECT_EQ(grid_point_hash({1, 1, 0}), 1073741832u);
  EXPECT_EQ(grid_point_hash({2, 0, 4}), 2147483652u);
  EXPECT_EQ(grid_point_hash({0, 0, 2}), 2u);
  EXPECT_EQ(grid_point_hash({8, 0, 0}), 8589934592u);  // not cut to 32 bits
  // Negative coordinates keep their sign when widened, so the high bits cancel in the xor and the
  // hash is 0x3FFFFFF8.
  EXPECT_EQ(grid_point_hash({-1, -1, 0}), 0xFFFFFFFFC0000000u ^ 0xFFFFFFFFFFFFFFF8u);
}

TEST(PolygonGrid, FirstInsertionMakesThirteenBucketsAndKeysRunInBucketOrder) {
  // Modulo 13 the four keys fall in buckets 0, 8, 7 and 12, in order of insertion. Each opens an
  // empty bucket and so goes to the front of the list, which is why they come back in reverse.
  const PolygonGrid g = grid_with(true, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  EXPECT_EQ(g.bucket_count, 13u);
  EXPECT_EQ(g.next_resize, 13u);
  EXPECT_EQ(grid_keys(g), keys_of({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}));
  for (const GridPoint& k : grid_keys(g)) EXPECT_NE(find_grid_point(g, k), kNoGridNode);
  EXPECT_EQ(find_grid_point(g, {0, 0, 2}), kNoGridNode);
  // (0, 134217728, 0) hashes as (1, 0, 0): found only by its key.
  EXPECT_EQ(find_grid_point(g, {0, 1 << 27, 0}), kNoGridNode);
}

TEST(PolygonGrid, AKeyJoiningABucketGoesToTheFrontOfItsRun) {
  // (0, 3, 2) hashes to 26, bucket 0 like (0, 0, 0): it goes right after the
  // bucket's designee (0, 1, 0), not to the list front.
  PolygonGrid g = grid_with(true, {{0, 0, 0}, {0, 1, 0}, {0, 3, 2}});
  EXPECT_EQ(grid_keys(g), keys_of({{0, 1, 0}, {0, 3, 2}, {0, 0, 0}}));
  // Erasing the only node of bucket 8, whose successor lies in bucket 0:
  // bucket 8 empties and bucket 0 now starts the list.
  erase_grid_point(g, {0, 1, 0});
  EXPECT_EQ(g.buckets[8], kNoGridNode);
  EXPECT_EQ(g.buckets[0], kBeforeFirstNode);
  EXPECT_EQ(grid_keys(g), keys_of({{0, 3, 2}, {0, 0, 0}}));
  erase_grid_point(g, {0, 1, 0});  // absent: nothing happens
  EXPECT_EQ(g.len, 2u);
  // Erasing the end of a run keeps the bucket; the last of it empties it.
  erase_grid_point(g, {0, 0, 0});
  EXPECT_EQ(g.buckets[0], kBeforeFirstNode);
  erase_grid_point(g, {0, 3, 2});
  EXPECT_EQ(g.buckets[0], kNoGridNode);
  EXPECT_EQ(g.first, kNoGridNode);
  // Erased nodes are reused last in, first out.
  EXPECT_EQ(g.free_nodes, (std::vector<uint32_t>{1, 0, 2}));
  // Nodes were numbered 0, 1, 2 as inserted and freed as 1, 0, 2, so the back of the free list, 2,
  // is taken first.
  EXPECT_EQ(insert_grid_point(g, {5, 5, 0}, PointLinks{}), 2u);
}

TEST(PolygonGrid, ClearKeepsBucketsAndGrowthThreshold) {
  PolygonGrid g = new_polygon_grid(true);
  // The 14th key outgrows 13 buckets and brings 29. After the clear, 29 keys fit without growth,
  // and only the 30th brings 59.
  for (int32_t c = 0; c < 14; ++c) insert_grid_point(g, {0, c, 0}, PointLinks{});
  ASSERT_EQ(g.bucket_count, 29u);
  clear_polygon_grid(g);
  EXPECT_EQ(g.len, 0u);
  EXPECT_EQ(g.bucket_count, 29u);
  EXPECT_EQ(g.next_resize, 29u);
  EXPECT_TRUE(grid_keys(g).empty());
  for (int32_t c = 0; c < 29; ++c) insert_grid_point(g, {3, c, 4}, PointLinks{});
  EXPECT_EQ(g.bucket_count, 29u);
  insert_grid_point(g, {4, 0, 0}, PointLinks{});
  EXPECT_EQ(g.bucket_count, 59u);
}

TEST(PolygonGrid, AlternateGrowthFollowsPowersOfTwoOrPrimes) {
  PolygonGrid g = new_polygon_grid(false);
  EXPECT_EQ(g.bucket_count, 0u);
  // A new grid has no buckets, so a lookup must answer without reducing the hash by a bucket count
  // of zero.
  EXPECT_EQ(find_grid_point(g, {0, 0, 0}), kNoGridNode);
  std::vector<std::pair<int, size_t>> growths;
  size_t last = 0;
  for (int i = 1; i <= 100; ++i) {
    insert_grid_point(g, {i, i, 0}, PointLinks{});
    if (g.bucket_count != last) growths.emplace_back(i, g.bucket_count);
    last = g.bucket_count;
  }
  // Each growth comes with the key that would exceed the old count: 5 buckets serve keys 3 to 5,
  // and key 6 brings 11.
  EXPECT_EQ(growths, (std::vector<std::pair<int, size_t>>{
                         {1, 2}, {3, 5}, {6, 11}, {12, 23}, {24, 47}, {48, 97}, {98, 197}}));
}

TEST(PolygonGrid, LibstdcxxPolicyMatchesStdUnorderedMapStepByStep) {
  size_t steps = 0;
  for (const map_steps::Sequence& s : map_steps::kSequences) {
    GridAndStdMap both;
    map_steps::run_sequence(
        s, both,
        [&](int step, char op, const GridAndStdMap& m) {
          // Counted before the ASSERTs, which on failure leave only this lambda and not the test,
          // so a failed comparison does not lower the total checked below.
          ++steps;
          ASSERT_EQ(m.grid.bucket_count(), m.map.bucket_count()) << "seed " << s.seed << " step " << step << " " << op;
          // The map's own iteration order is the expected one, so this checks the chaining as well
          // as the membership. It relies on map_steps::KeyHash placing keys in the same buckets as
          // grid_point_hash.
          std::vector<GridPoint> want;
          for (const auto& kv : m.map) want.push_back({kv.first.row, kv.first.col, kv.first.kind});
          ASSERT_TRUE(grid_keys(m.grid.grid) == want) << "seed " << s.seed << " step " << step << " " << op;
        },
        [](int, uint64_t) {});
  }
  EXPECT_EQ(steps, 43800u);
  // The committed checkpoints of g++'s map (made by the same harness as
  // libc++'s) agree too.
  expect_same_lines(checkpoints_of<GridMap>(true), reference_steps("libstdc++_steps.txt"));
}

TEST(PolygonGrid, AlternatePolicyMatchesLibcxxUnorderedMap) {
  expect_same_lines(checkpoints_of<GridMap>(false), reference_steps("libc++_steps.txt"));
}

TEST(PolygonGrid, LibstdcxxPolicyRunsOutOfBucketCountsAfterTheLast) {
  PolygonGrid g = new_polygon_grid(true);
  // A grid full at the last count, without the memory of one.
  g.bucket_count = 101473717;
  g.len = 101473717;
  // With len at next_resize, the next new key must grow the grid, and no larger count is left.
  g.next_resize = 101473717;
  try {
    insert_grid_point(g, {0, 0, 0}, PointLinks{});
    FAIL() << "no fault";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "isoband: no more keys than Isobander::new checks for");
  }
  // Ties the two limits together: three times MAX_ORDERED_CELLS is one below the last count, so
  // that many keys stay short of the fault above. Changing either constant alone fails here.
  EXPECT_EQ(3 * MAX_ORDERED_CELLS, LIBSTDCXX_BUCKET_COUNTS.back() - 1);
}

}  // namespace
}  // namespace velkora
