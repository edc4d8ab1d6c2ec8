// The percentile rule of every transit result (matrices, accessibility,
// travel-time surfaces): a destination's n iteration times are sorted
// ascending and percentile q picks the time at index ceil(q / 100.0 x n) - 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/saturating.hpp"

namespace velkora {

// The index of percentile q among n sorted values: ceil(q / 100.0 * n) in
// doubles (the division first), converted to 64 bits (NaN 0, saturating),
// minus 1, then clamped to 0 .. n - 1 (0 when n is 0). In doubles 7 / 100.0
// * 100 is 7.000000000000001, so percentile 7 of 100 values is index 7;
// 29 / 100.0 * 100 is 28.999999999999996, so percentile 29 is index 28.
inline size_t percentile_index(int32_t q, size_t n) noexcept {
  const int64_t r = saturating_i64(std::ceil(q / 100.0 * static_cast<double>(n)));
  if (r <= 1 || n == 0) return 0;
  return static_cast<uint64_t>(r - 1) >= n ? n - 1 : static_cast<size_t>(r - 1);
}

// The minutes of percentile q of the sorted times: the picked time / 60,
// truncated, or 2147483647 when it is unreached.
inline int32_t percentile_minutes(std::span<const int32_t> sorted, int32_t q) noexcept {
  const int32_t t = sorted[percentile_index(q, sorted.size())];
  return t == kUnreached ? kUnreached : t / 60;
}

// Sorts one destination's iteration times ascending (2147483647, unreached,
// sorts last): by insertion for up to 20 values, the usual case of a
// schedule-only window, else by std::sort.
inline void sort_travel_times(std::span<int32_t> v) noexcept {
  if (v.size() > 20) {
    std::sort(v.begin(), v.end());
    return;
  }
  for (size_t i = 1; i < v.size(); ++i) {
    const int32_t x = v[i];
    size_t j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

}  // namespace velkora
