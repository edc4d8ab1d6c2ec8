// Rows of expanded and arrival matrices: one trip per origin, destination,
// departure minute and draw, with its rounded breakdown. The expanded-matrix
// search fills them; the R routine turns them into columns, and the
// per-origin file writer (io/output.hpp) reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/saturating.hpp"

namespace velkora {

// The breakdown of one trip as reported: every time in minutes rounded half
// up to 0.1 min.
struct BreakdownRow {
  std::string routes;         // route_ids ridden joined by "|", or the direct-trip text ("[WALK]")
  double access_time = 0.0;   // departure to the first boarding stop
  double wait_time = 0.0;     // waiting at stops before each boarding
  double ride_time = 0.0;     // riding
  double transfer_time = 0.0; // walking between stops
  double egress_time = 0.0;   // last alighting stop to the destination
  double total_time = 0.0;    // rounded sum of the five parts (the direct trip: its own total)
  int32_t n_rides = 0;        // number of rides (0 for the direct trip)
};

struct ExpandedRow {
  uint32_t destination = 0;  // destination index, from 0
  int32_t departure = 0;     // departure minute, seconds after midnight of the date
  int32_t draw = 0;          // draw number within the minute, from 1
  // Absent when the row has no trip within the trip limit.
  std::optional<BreakdownRow> breakdown;
};

// The result of a request: one list of rows per origin, in origin order.
// Within a list the destinations ascend; for one destination the departure
// search gives its rows by ascending departure minute, then draw, and the
// arrival search at most one row.
using ExpandedRows = std::vector<std::vector<ExpandedRow>>;

// The rows one origin of a request can give, which sizes the origin chunks
// of a file request: max(1, time_window) x destinations x (max(1,
// draws_per_minute) on a layer with frequency-based trips, else 1), the
// product saturating rather than wrapping (a wrapped product would make one
// huge chunk).
inline uint64_t expanded_rows_per_origin(int32_t time_window, uint64_t n_destinations,
                                         int32_t draws_per_minute, bool has_frequencies) noexcept {
  const uint64_t minutes = time_window > 1 ? static_cast<uint64_t>(time_window) : 1;
  const uint64_t draws =
      has_frequencies && draws_per_minute > 1 ? static_cast<uint64_t>(draws_per_minute) : 1;
  return saturating_mul_u64(saturating_mul_u64(minutes, n_destinations), draws);
}

}  // namespace velkora
