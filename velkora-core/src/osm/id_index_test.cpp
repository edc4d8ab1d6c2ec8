#include "osm/id_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velkora {
namespace {

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;

// gallop_find answers as a binary search whatever the hint: from the last
// answer (queries in ascending and in scattered order), from every hint up
// to past the end on short arrays, from hints at both ends, in the middle,
// beyond the array and at random on long ones; the hint it leaves is the
// answer.
TEST(GallopFind, AnswersAsBinarySearchFromAnyHint) {
  std::mt19937_64 rng(471);
  auto spaced = [&](size_t n, int64_t first, uint64_t max_gap) {
    std::vector<int64_t> ids;
    for (int64_t id = first; ids.size() < n;) ids.push_back(id += 1 + static_cast<int64_t>(rng() % max_gap));
    return ids;
  };
  const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
      {"empty", {}},
      {"one", {42}},
      {"extremes", {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax}},
      {"short, gaps", spaced(37, -100, 4)},
      {"dense", spaced(3000, 1000, 1)},
      {"long, gaps", spaced(5000, -5'000'000, 5000)},
  };
  for (const auto& [name, ids] : cases) {
    SCOPED_TRACE(name);
    // Each id and its neighbours (absent where the ids have gaps), and
    // both extremes.
    std::vector<int64_t> queries = {kMin, kMax, 0};
    for (int64_t id : ids)
      for (int64_t d = -1; d <= 1; ++d)
        if ((d >= 0 || id != kMin) && (d <= 0 || id != kMax)) queries.push_back(id + d);
    std::sort(queries.begin(), queries.end());
    std::vector<int64_t> scattered = queries;
    std::shuffle(scattered.begin(), scattered.end(), rng);
    auto check = [&](int64_t q, size_t& hint) {
      const NodePosition want = node_position(ids, q);
      const NodePosition got = gallop_find(ids, q, hint);
      ASSERT_EQ(got.found, want.found) << q;
      ASSERT_EQ(got.index, want.index) << q;
      ASSERT_EQ(hint, want.index) << q;
    };
    const size_t n = ids.size();
    std::vector<size_t> hints = {0, n / 2, n, n + 7, SIZE_MAX};
    if (n <= 64)
      for (size_t h = 1; h <= n + 1; ++h) hints.push_back(h);
    else
      for (int i = 0; i < 64; ++i) hints.push_back(rng() % n);
    for (const auto* list : {&queries, &scattered}) {
      size_t last = 0;
      for (int64_t q : *list) check(q, last);
    }
    for (const size_t from : hints)
      for (int64_t q : queries) {
        size_t hint = from;
        check(q, hint);
      }
  }
}

}  // namespace
}  // namespace velkora
