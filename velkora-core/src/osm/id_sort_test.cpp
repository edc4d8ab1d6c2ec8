#include "osm/id_sort.hpp"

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

// Id arrays that stress the digit logic: both signs, the extremes, spreads
// of one digit to all six, constant digits in the middle, repeats, arrays
// just below and above the std::sort cutoff.
std::vector<std::pair<std::string, std::vector<int64_t>>> id_cases() {
  std::mt19937_64 rng(20240611);
  std::vector<std::pair<std::string, std::vector<int64_t>>> cases;
  auto random = [&](size_t n, int64_t lo, uint64_t spread) {
    std::vector<int64_t> v(n);
    for (auto& x : v)
      x = static_cast<int64_t>(static_cast<uint64_t>(lo) + (spread == 0 ? 0 : rng() % spread));
    return v;
  };
  cases.push_back({"empty", {}});
  cases.push_back({"one", {42}});
  cases.push_back({"short mixed signs", {5, -3, kMax, kMin, 0, -1, 5, 1}});
  cases.push_back({"all equal, long", std::vector<int64_t>(5000, -77)});
  cases.push_back({"255 random", random(255, -1000, 2000)});
  cases.push_back({"256 random", random(256, -1000, 2000)});
  cases.push_back({"one digit of spread", random(10000, 1'000'000, 2000)});
  cases.push_back({"three digits, many repeats", random(50000, 7'000'000'000, 3000000)});
  {
    // The widest spread that the packed keys of sort_unique_with_index
    // hold (2^32 - 1), and one more.
    for (const uint64_t spread : {uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} + 1}) {
      std::vector<int64_t> v = random(3000, -2'000'000'000, spread);
      v.push_back(-2'000'000'000);
      v.push_back(-2'000'000'000 + static_cast<int64_t>(spread));
      cases.push_back({"spread " + std::to_string(spread), v});
    }
  }
  {
    std::vector<int64_t> v(20000);
    for (auto& x : v) x = static_cast<int64_t>(rng());
    v.push_back(kMin);
    v.push_back(kMax);
    cases.push_back({"full range with both extremes", v});
  }
  {
    // Values differing only in the lowest and highest digits: the middle
    // digits are constant and their passes skipped.
    std::vector<int64_t> v;
    for (int i = 0; i < 3000; ++i)
      v.push_back(static_cast<int64_t>((static_cast<uint64_t>(rng() % 4) << 60) | (rng() % 1024)));
    cases.push_back({"constant middle digits", v});
  }
  {
    std::vector<int64_t> v(4000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int64_t>(v.size() - i) * 3 - 6000;
    cases.push_back({"descending across zero", v});
  }
  return cases;
}

TEST(IdSort, RadixSortMatchesStdSortAndUniqueDropsRepeats) {
  std::vector<int64_t> scratch;
  std::vector<uint64_t> keys, key_scratch;
  for (const auto& [name, ids] : id_cases()) {
    SCOPED_TRACE(name);
    std::vector<int64_t> expected = ids;
    std::sort(expected.begin(), expected.end());
    std::vector<int64_t> got = ids;
    radix_sort_ids(got, scratch);  // scratch reused from case to case
    EXPECT_EQ(got, expected);

    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    got = ids;
    sort_unique_ids_in_place(got, scratch);
    EXPECT_EQ(got, expected);

    // The same distinct ids, and each entry's index among them (the cases
    // span one digit to the full 64 bits, beyond the packed keys' 32).
    std::vector<int64_t> unique = {99};
    std::vector<uint32_t> index = {7, 7};
    sort_unique_with_index(ids, unique, index, keys, key_scratch);  // working memory reused
    EXPECT_EQ(unique, expected);
    ASSERT_EQ(index.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      ASSERT_LT(index[i], unique.size()) << i;
      ASSERT_EQ(unique[index[i]], ids[i]) << i;
    }
  }
}

TEST(IdSort, IndexAnswersLikeBinarySearchForPresentAndAbsentIds) {
  for (const auto& [name, raw] : id_cases()) {
    SCOPED_TRACE(name);
    std::vector<int64_t> ids = raw, scratch;
    sort_unique_ids_in_place(ids, scratch);
    const IdIndex index(ids);

    // Every id, its neighbours and the extremes, in ascending order, then
    // in a scattered order for find_near (hints far from the answer).
    std::vector<int64_t> queries = {kMin, kMax, 0, -1, 1};
    for (int64_t id : ids) {
      queries.push_back(id);
      if (id != kMin) queries.push_back(id - 1);
      if (id != kMax) queries.push_back(id + 1);
    }
    std::sort(queries.begin(), queries.end());
    std::vector<int64_t> scattered = queries;
    std::shuffle(scattered.begin(), scattered.end(), std::mt19937_64(7));

    size_t hint = 0;
    for (const auto* list : {&queries, &scattered})
      for (int64_t q : *list) {
        const NodePosition want = node_position(ids, q);
        const NodePosition got = index.find(q);
        ASSERT_EQ(got.found, want.found) << q;
        ASSERT_EQ(got.index, want.index) << q;
        const NodePosition near = index.find_near(q, hint);
        ASSERT_EQ(near.found, want.found) << q;
        ASSERT_EQ(near.index, want.index) << q;
        ASSERT_EQ(hint, want.index) << q;
      }
  }
}

TEST(IdSort, IndexOverSkewedIdsStaysSmallAndExact) {
  // Dense ids near zero plus a few at the far ends: almost everything falls
  // into one span, which the search inside the span must still get right.
  std::vector<int64_t> ids = {kMin, kMin + 1};
  for (int64_t i = 0; i < 100000; ++i) ids.push_back(i * 2);
  ids.push_back(kMax - 1);
  ids.push_back(kMax);
  const IdIndex index(ids);
  for (int64_t q : {kMin, kMin + 1, kMin + 2, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{199998},
                    int64_t{199999}, int64_t{200000}, kMax - 2, kMax - 1, kMax}) {
    const NodePosition want = node_position(ids, q);
    const NodePosition got = index.find(q);
    EXPECT_EQ(got.found, want.found) << q;
    EXPECT_EQ(got.index, want.index) << q;
  }
  EXPECT_FALSE(IdIndex(std::vector<int64_t>{}).find(5).found);
  EXPECT_EQ(IdIndex(std::vector<int64_t>{}).find(5).index, 0u);
}

TEST(IdSort, IndexBuiltOnWorkersAnswersAsOnOne) {
  // Enough ids for several slices of the parallel build, in clusters with
  // long gaps between them (empty spans) and runs of equal spans.
  std::mt19937_64 rng(47);
  std::vector<int64_t> ids;
  int64_t id = -5'000'000'000;
  while (ids.size() < 700'000) {
    id += ids.size() % 50'000 == 0 ? static_cast<int64_t>(rng() % 10'000'000'000) : 1 + static_cast<int64_t>(rng() % 3);
    ids.push_back(id);
  }
  const IdIndex one(ids, 1), many(ids, 4);
  for (size_t k = 0; k < ids.size(); k += 7)
    for (int64_t q : {ids[k] - 1, ids[k], ids[k] + 1}) {
      const NodePosition want = node_position(ids, q);
      const NodePosition a = one.find(q), b = many.find(q);
      ASSERT_EQ(a.found, want.found) << q;
      ASSERT_EQ(a.index, want.index) << q;
      ASSERT_EQ(b.found, want.found) << q;
      ASSERT_EQ(b.index, want.index) << q;
    }
  for (int64_t q : {kMin, ids.front() - 1, ids.back(), ids.back() + 1, kMax}) {
    const NodePosition want = node_position(ids, q);
    EXPECT_EQ(many.find(q).found, want.found) << q;
    EXPECT_EQ(many.find(q).index, want.index) << q;
  }
}

}  // namespace
}  // namespace velkora
