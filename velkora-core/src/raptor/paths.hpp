// The paths of range_raptor_with_paths: per iteration and target stop, the
// rides by which the target was reached, stored flat in one pool for the
// whole search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "raptor/round_state.hpp"

namespace velkora {

// One ride of a path. Times in seconds after midnight of the service date.
struct RaptorPathLeg {
  int32_t pattern = -1;
  int32_t board_stop = -1;
  int32_t alight_stop = -1;
  int32_t board_time = 0;  // departure at the boarding stop
  int32_t ride_time = 0;   // arrival at the alighting stop minus board_time
  int32_t walk_time = 0;   // s of the walking transfer to the boarding stop; 0 after a ride or access

  friend bool operator==(const RaptorPathLeg&, const RaptorPathLeg&) = default;
};

struct PathPool {
  std::vector<RaptorPathLeg> legs;                 // every path's legs, contiguous, in travel order
  std::vector<std::pair<uint32_t, uint32_t>> paths;  // path -> [start, end) in legs
  std::vector<uint32_t> target_stops;              // the stops with their target flag set, ascending
  std::vector<int32_t> stop_targets;               // stop -> position in target_stops, -1 otherwise
  // Iteration x targets + target position -> index in paths; -1 when the
  // target has no ride arrival in that iteration.
  std::vector<int32_t> path_index;
  std::vector<int32_t> last_path;  // target -> the path most recently extracted for it; -1 at first
  std::vector<int32_t> last_time;  // target -> the arrival of that path; -1 at first
  uint64_t iterations = 0;         // iterations recorded so far

  int32_t path_of(uint64_t iteration, size_t target) const noexcept {
    return path_index[iteration * target_stops.size() + target];
  }
};

// Empties the pool for a new search with these target flags (one per stop,
// non-zero for a target). Keeps the lists' capacity.
void reset_path_pool(PathPool& pool, std::span<const uint8_t> targets);

// Appends one iteration: for every target, the path that the round states
// (rounds 0 to rounds.size() - 1, path form) give to its ride arrival in the
// last round. With `reuse`, a target whose arrival equals the one of its last
// extracted path refers to that path again instead of a copy.
void extract_paths(PathPool& pool, std::span<const RoundState> rounds, bool reuse);

// The legs of path i, in travel order; i must come from path_index.
std::span<const RaptorPathLeg> pooled_path(const PathPool& pool, size_t i);

}  // namespace velkora
