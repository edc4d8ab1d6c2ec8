// The result of an accessibility request: for every origin, the sum of the
// opportunities of all destinations weighted by the decay function, per
// opportunity column, percentile and cutoff. The transit and street
// accessibility drivers fill it; the R routine and the per-origin file writer
// (io/output.hpp) read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace velkora {

struct AccessibilityArray {
  std::vector<int32_t> percentiles;  // P, sorted ascending
  std::vector<int32_t> cutoffs;      // K, minutes, sorted ascending
  // M * P * K values per origin, origins in input order: the value of
  // (origin o, column c, percentile index p, cutoff index k) is at
  // o * (M * P * K) + (c * P + p) * K + k. An origin that is not linked to
  // the streets or reaches nothing has all its values 0.
  std::vector<double> values;
  size_t column_count = 0;  // M, the number of opportunity columns
};

// Number of origins: values / (M * P * K), 0 when that product is 0.
inline size_t accessibility_origin_count(const AccessibilityArray& a) noexcept {
  const size_t per = a.column_count * a.percentiles.size() * a.cutoffs.size();
  return per == 0 ? 0 : a.values.size() / per;
}

// The value at (origin, column, percentile index, cutoff index). Faults with
// "({o}, {c}, {p}, {k}) is out of range" when any index is out of range.
inline double accessibility_value(const AccessibilityArray& a, size_t origin, size_t column,
                                  size_t percentile, size_t cutoff) {
  const size_t P = a.percentiles.size(), K = a.cutoffs.size(), M = a.column_count;
  if (origin >= accessibility_origin_count(a) || column >= M || percentile >= P || cutoff >= K)
    internal_error("(" + std::to_string(origin) + ", " + std::to_string(column) + ", " +
                   std::to_string(percentile) + ", " + std::to_string(cutoff) +
                   ") is out of range");
  return a.values[origin * (M * P * K) + (column * P + percentile) * K + cutoff];
}

}  // namespace velkora
