#include "base/binary_heap.hpp"

#include <gtest/gtest.h>

#include "java_queue.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace velkora {
namespace {

struct Entry {
  int32_t key;
  uint32_t id;
};
constexpr auto kByKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };

constexpr auto kKey = [](const Entry& e) { return e.key; };
void java_offer(std::vector<Entry>& q, Entry e) { testing::java_offer(q, e, kKey); }
std::optional<Entry> java_poll(std::vector<Entry>& q) { return testing::java_poll(q, kKey); }

// Among equal keys the order of a binary heap depends on every push and pop
// before; the heap must give the same entries in the same order as the
// written-out rules on search-like sequences (keys never below the last
// popped one, few distinct keys, so ties everywhere) and on arbitrary ones.
TEST(BinaryHeap, PopsTheEntriesOfJavaPriorityQueueInItsOrder) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 600; ++trial) {
    const int spread = 1 + trial % 40;
    const bool monotone = trial % 3 != 0;
    std::vector<Entry> heap, java;
    int32_t last = 0;
    uint32_t id = 0;
    for (int step = 0; step < 3000; ++step) {
      if (rng() % 5 < 3 || heap.empty()) {
        const int32_t base = monotone ? last : 0;
        const Entry e{base + static_cast<int32_t>(rng() % static_cast<uint32_t>(spread)), id++};
        binary_heap_push(heap, e, kByKey);
        java_offer(java, e);
      } else {
        const auto got = binary_heap_pop(heap, kByKey);
        const auto want = java_poll(java);
        ASSERT_TRUE(got && want);
        ASSERT_EQ(got->id, want->id) << "trial " << trial << " step " << step;
        ASSERT_EQ(got->key, want->key);
        last = got->key;
      }
    }
    while (auto want = java_poll(java)) {
      const auto got = binary_heap_pop(heap, kByKey);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->id, want->id) << "trial " << trial << " draining";
    }
    EXPECT_FALSE(binary_heap_pop(heap, kByKey));
  }
}

// With a total order (the hierarchy's (distance, node) pairs) the entries
// come out sorted.
TEST(BinaryHeap, TotalOrderComesOutSorted) {
  std::mt19937 rng(5);
  std::vector<std::pair<uint32_t, uint32_t>> heap, all;
  for (uint32_t i = 0; i < 4000; ++i) {
    all.emplace_back(rng() % 100, i);
    binary_heap_push(heap, all.back(), std::less<>());
  }
  std::sort(all.begin(), all.end());
  for (const auto& want : all) EXPECT_EQ(*binary_heap_pop(heap, std::less<>()), want);
  EXPECT_TRUE(heap.empty());
}

}  // namespace
}  // namespace velkora
