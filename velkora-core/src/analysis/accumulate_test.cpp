// The percentile rule shared by matrices, accessibility and surfaces, and the
// per-destination accumulation of accessibility.
#include "analysis/accumulate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/percentile.hpp"

namespace velkora {
namespace {

// The unreached marker is the largest int32_t, so an ascending sort puts unreached iterations
// last.
constexpr int32_t kNever = 2147483647;

// The table pins results that depend on the order of evaluation: 7 / 100.0 * 100 lands just above
// 7, so its ceiling is 8 and the index 7, while 7 * 100 / 100.0 would give index 6. Rows with n =
// 0 or q outside 1 to 99 fix the clamps: q = 150 over 10 values gives 14 before it is cut to 9.
TEST(PercentileIndex, DivisionFirstInDoublesThenCeilingMinusOneClamped) {
  const struct {
    int32_t q;
    size_t n, index;
  } cases[] = {
      {7, 100, 7},    // 7 / 100.0 * 100 = 7.000000000000001
      {29, 100, 28},  // 28.999999999999996
      {50, 10, 4},  {95, 10, 9}, {99, 10, 9}, {1, 10, 0},  {25, 4, 0},   {26, 4, 1},
      {75, 4, 2},   {76, 4, 3},  {1, 1, 0},   {99, 1, 0},  {50, 1, 0},   {99, 50, 49},
      {1, 0, 0},    {0, 10, 0},  {100, 10, 9}, {-5, 10, 0}, {150, 10, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(percentile_index(c.q, c.n), c.index) << c.q << " of " << c.n;
  // Every percentile from 1 to 99 over 1 to 300 values, against the rule
  // written out in long double-free steps.
  for (size_t n = 1; n <= 300; ++n)
    for (int32_t q = 1; q <= 99; ++q) {
      const double x = q / 100.0 * static_cast<double>(n);
      const double r = std::ceil(x) - 1;
      // In these loops x is above 0 and at most n, so neither clamp changes the result; only the
      // table above reaches them.
      const size_t want = r < 0 ? 0 : std::min(static_cast<size_t>(r), n - 1);
      ASSERT_EQ(percentile_index(q, n), want) << q << " of " << n;
    }
}

TEST(SortTravelTimes, InsertionAndGeneralSortGiveTheAscendingOrder) {
  std::mt19937 rng(33);
  for (size_t n : {0u, 1u, 2u, 19u, 20u, 21u, 50u, 500u}) {
    std::vector<int32_t> v(n);
    // About one value in four is unreached, so the larger sizes hold repeated maxima that must all
    // end up last.
    for (auto& x : v) x = rng() % 4 == 0 ? kNever : static_cast<int32_t>(rng() % 9000);
    std::vector<int32_t> want = v;
    std::sort(want.begin(), want.end());
    sort_travel_times(v);
    EXPECT_EQ(v, want) << n;
  }
}

// Percentiles and cutoffs may be given in any order, but the results are indexed by the sorted
// lists. The destination count is the length of the first column, so there must be at least one
// column.
AccessibilityOptions options(const std::vector<int32_t>& percentiles,
                             const std::vector<int32_t>& cutoffs, DecayRequest decay,
                             const std::vector<std::vector<double>>& columns) {
  auto r = validate_accessibility(percentiles, cutoffs, decay, columns, columns[0].size());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

TEST(AccumulateAccessibility, QuartilesOfARarelyAndAnOftenReachedDestination) {
  // Destination 0 reached in 2 of 10 iterations, destination 1 in 8 of 10.
  const AccessibilityOptions o = options({75, 25, 50}, {60}, {DecayKind::Step, 0, 0}, {{3, 5}});
  std::vector<double> values(o.values_per_origin(), 0.0);
  std::vector<int32_t> picked;
  std::vector<int32_t> rare{kNever, 600, kNever, kNever, kNever, kNever, 900, kNever, kNever, kNever};
  accumulate_accessibility(o, 0, rare, picked, values);
  // Only sorted positions 0 and 1 hold a time. The lowest quartile already takes position
  // ceil(2.5) - 1 = 2, which is unreached, so no percentile adds anything.
  EXPECT_EQ(values, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(picked, (std::vector<int32_t>{kNever, kNever, kNever}));
  EXPECT_EQ(rare[0], 600);  // sorted in place
  std::vector<int32_t> often{100, 200, 300, 400, 500, 600, 700, 800, kNever, kNever};
  accumulate_accessibility(o, 1, often, picked, values);
  EXPECT_EQ(values, (std::vector<double>{5, 5, 5}));
  EXPECT_EQ(picked, (std::vector<int32_t>{300, 500, 800}));  // indices 2, 4 and 7
}

// One percentile and three cutoffs give six values: column 0 in slots 0 to 2, column 1 in slots 3
// to 5. The values carry over from call to call, so each expectation includes the earlier
// additions.
TEST(AccumulateAccessibility, StepCutoffsHorizonsAndColumnsWithoutOpportunities) {
  // Column 0 positive at destination 0 only; column 1 at destinations 0 and 1.
  const AccessibilityOptions step =
      options({50}, {30, 0, 45}, {DecayKind::Step, 0, 0}, {{2, 0, -4}, {7, 11, 0}});
  std::vector<double> values(step.values_per_origin(), 0.0);
  std::vector<int32_t> picked, t;
  t = {1799};
  accumulate_accessibility(step, 0, t, picked, values);
  // Cutoffs sorted 0, 30, 45: 1799 s counts at 30 and 45 minutes.
  EXPECT_EQ(values, (std::vector<double>{0, 2, 2, 0, 7, 7}));
  t = {1800};
  accumulate_accessibility(step, 1, t, picked, values);
  // A time equal to the cutoff does not count, so 1800 s adds nothing at 30 minutes and only the
  // 45 minute slot grows, 7 + 11 = 18. Column 0 has no opportunities at this destination and keeps
  // its values.
  EXPECT_EQ(values, (std::vector<double>{0, 2, 2, 0, 7, 18}));
  // Destination 2 has no positive opportunity: nothing, not even a sort.
  t = {kNever, 0};
  accumulate_accessibility(step, 2, t, picked, values);
  // The opportunities here are -4 and 0; a negative one is ignored, not subtracted.
  EXPECT_EQ(values, (std::vector<double>{0, 2, 2, 0, 7, 18}));
  EXPECT_EQ(t, (std::vector<int32_t>{kNever, 0}));

  // An exponential weight below 0.001 is positive but beyond the horizon.
  const AccessibilityOptions e = options({50}, {1}, {DecayKind::Exponential, 0, 0}, {{1}});
  ASSERT_EQ(e.horizons.size(), 1u);
  const int32_t h = e.horizons[0];
  EXPECT_GT(decay_weight(e.decay, 60, h), 0.0);
  std::vector<double> ev(1, 0.0);
  t = {h};
  // The horizon is exclusive: a time equal to it adds nothing although its weight is positive, and
  // h - 1 is the last second that counts.
  accumulate_accessibility(e, 0, t, picked, ev);
  EXPECT_EQ(ev[0], 0.0);
  t = {h - 1};
  accumulate_accessibility(e, 0, t, picked, ev);
  EXPECT_EQ(ev[0], decay_weight(e.decay, 60, h - 1));
}

// Against plain loops without the scan's shortcuts: every (column,
// percentile, cutoff) on its own, the weight counted below the horizon when
// positive, sums in destination order.
TEST(AccumulateAccessibility, EqualsPlainLoopsForEveryKind) {
  const DecayRequest kinds[] = {{DecayKind::Step, 0, 0},
                                {DecayKind::Exponential, 0, 0},
                                {DecayKind::FixedExponential, 0, 0.003},
                                {DecayKind::Linear, 20, 20},
                                {DecayKind::Logistic, 0, 12.5}};
  std::mt19937 rng(9);
  const size_t dests = 60, iters = 25;
  std::vector<std::vector<double>> columns(3, std::vector<double>(dests));
  // About a third of the entries are zero or negative, to exercise the skipping. Dividing by 7.0
  // gives fractions that are mostly inexact in binary, so the sums can depend on the order of
  // addition.
  for (auto& col : columns)
    for (auto& v : col) v = rng() % 3 == 0 ? -1.0 * (rng() % 3) : (rng() % 1000) / 7.0;
  std::vector<std::vector<int32_t>> times(dests, std::vector<int32_t>(iters));
  // Times run up to 7999 s, past the largest cutoff of 120 minutes (7200 s), and about one in five
  // is unreached.
  for (auto& d : times)
    for (auto& v : d) v = rng() % 5 == 0 ? kNever : static_cast<int32_t>(rng() % 8000);
  for (const DecayRequest& k : kinds) {
    // The repeated 50 keeps its own slots, hence P = 4, and the cutoffs are given unsorted with a
    // 0 among them.
    const AccessibilityOptions o = options({5, 50, 50, 95}, {120, 10, 45, 0, 30}, k, columns);
    const size_t P = 4, K = 5;
    std::vector<double> want(o.values_per_origin(), 0.0), got(want.size(), 0.0);
    std::vector<int32_t> picked;
    for (size_t d = 0; d < dests; ++d) {
      std::vector<int32_t> sorted = times[d];
      std::sort(sorted.begin(), sorted.end());
      for (size_t c = 0; c < 3; ++c)
        for (size_t p = 0; p < P; ++p)
          for (size_t kk = 0; kk < K; ++kk) {
            const double v = o.opportunities[c][d];
            const int32_t t = sorted[percentile_index(o.percentiles[p], iters)];
            // Each combination is skipped on its own, never ending a loop early, so the expected
            // values do not rest on percentiles or horizons being in ascending order.
            if (!(v > 0) || t == kNever || t >= o.horizons[kk]) continue;
            const double w = decay_weight(o.decay, o.cutoff_seconds[kk], t);
            if (w > 0) want[(c * P + p) * K + kk] += w * v;
          }
      // The call sorts its times in place, so it gets a copy and every decay kind starts from the
      // same unsorted data.
      std::vector<int32_t> copy = times[d];
      accumulate_accessibility(o, d, copy, picked, got);
    }
    // The doubles are compared exactly, which holds only if both sides add the same products in
    // the same destination order.
    EXPECT_EQ(got, want) << static_cast<int>(k.kind);
  }
}

// Two columns, two percentiles and two cutoffs make 8 values per origin. Index (1, 1, 1, 1) is
// offset 8 + (1 * 2 + 1) * 2 + 1 = 15, the last value of all, and (0, 1, 1, 1) is offset 7, the
// last of the first origin.
TEST(AccessibilityArray, JoinsOriginsInOrderWithTheSortedLists) {
  const AccessibilityOptions o = options({50, 10}, {30, 15}, {DecayKind::Step, 0, 0}, {{1}, {2}});
  AccessibilityArray a = accessibility_array(o, {std::vector<double>(8, 1.0), std::vector<double>(8, 2.0)});
  EXPECT_EQ(a.percentiles, (std::vector<int32_t>{10, 50}));
  EXPECT_EQ(a.cutoffs, (std::vector<int32_t>{15, 30}));
  EXPECT_EQ(a.column_count, 2u);
  ASSERT_EQ(a.values.size(), 16u);
  EXPECT_EQ(accessibility_value(a, 1, 1, 1, 1), 2.0);
  EXPECT_EQ(accessibility_value(a, 0, 1, 1, 1), 1.0);
}

}  // namespace
}  // namespace velkora
