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
// answer (ids in ascending and in scattered order), from fixed hints at
// both ends and beyond the array, and the hint it leaves is the answer.
TEST(GallopFind, AnswersAsBinarySearchFromAnyHint) {
  std::mt19937_64 rng(471);
  std::vector<int64_t> dense(3000), gaps;
  for (size_t i = 0; i < dense.size(); ++i) dense[i] = 1000 + static_cast<int64_t>(i);
  for (int64_t id = -5'000'000; gaps.size() < 5000;) gaps.push_back(id += 1 + static_cast<int64_t>(rng() % 5000));
  const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
      {"empty", {}},
      {"one", {42}},
      {"extremes", {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax}},
      {"dense", dense},
      {"gaps", gaps},
  };
  for (const auto& [name, ids] : cases) {
    SCOPED_TRACE(name);
    std::vector<int64_t> queries = {kMin, kMax, 0, -1, 1};
    for (int64_t id : ids) {
      queries.push_back(id);
      if (id != kMin) queries.push_back(id - 1);
      if (id != kMax) queries.push_back(id + 1);
    }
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
    for (const auto* list : {&queries, &scattered}) {
      size_t last = 0;
      for (int64_t q : *list) check(q, last);
      for (const size_t from : {size_t{0}, ids.size() / 2, ids.size(), ids.size() + 7, SIZE_MAX})
        for (size_t k = 0; k < list->size(); k += 5) {
          size_t hint = from;
          check((*list)[k], hint);
        }
    }
  }
}

}  // namespace
}  // namespace velkora
