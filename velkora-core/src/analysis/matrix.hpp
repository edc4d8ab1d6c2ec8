// The result of a public-transport travel-time matrix request: whole minutes
// per origin, destination and percentile. The transit matrix driver fills it;
// the R routine turns it into columns, and the per-origin file writer
// (io/output.hpp) reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace velkora {

struct TravelTimeMatrix {
  // The request's percentiles sorted ascending, duplicates kept; p =
  // percentiles.size() values per cell.
  std::vector<int32_t> percentiles;
  // Whole minutes, absent = NA (beyond max_trip_duration or unreached).
  // Origin-major, then destination, then percentile: the value of origin i,
  // destination k and percentile j is values[(i * n_destinations + k) * p + j].
  // Within a cell the values never decrease.
  std::vector<std::optional<int32_t>> values;
  uint64_t n_origins = 0;
  uint64_t n_destinations = 0;
};

// The p * n_destinations values of origin i, destination order then
// percentile order. Faults ("origin {i} out of range") for i >= n_origins.
inline std::span<const std::optional<int32_t>> matrix_row(const TravelTimeMatrix& m, uint64_t i) {
  if (i >= m.n_origins) internal_error("origin " + std::to_string(i) + " out of range");
  const size_t width = static_cast<size_t>(m.n_destinations) * m.percentiles.size();
  return {m.values.data() + static_cast<size_t>(i) * width, width};
}

// The p values of (origin i, destination k). Faults outside the matrix.
inline std::span<const std::optional<int32_t>> matrix_cell(const TravelTimeMatrix& m, uint64_t i,
                                                           uint64_t k) {
  if (i >= m.n_origins || k >= m.n_destinations)
    internal_error("(" + std::to_string(i) + ", " + std::to_string(k) + ") is outside a " +
                   std::to_string(m.n_origins) + " x " + std::to_string(m.n_destinations) +
                   " matrix");
  const size_t p = m.percentiles.size();
  return {m.values.data() + (static_cast<size_t>(i) * m.n_destinations + k) * p, p};
}

}  // namespace velkora
