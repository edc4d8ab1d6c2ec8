/*
 * Turns the labels that a search leaves in its round states into stored paths. reset_path_pool
 * numbers the target stops, extract_paths then adds one row of path indices per iteration, and
 * pooled_path reads a stored path back. Legs lie in one flat list, so a path is a pair of
 * positions in it, and several iterations may point at the same path.
 */
#include "raptor/paths.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"

namespace velkora {

void reset_path_pool(PathPool& pool, std::span<const uint8_t> targets) {
  pool.legs.clear();
  pool.paths.clear();
  pool.path_index.clear();
  pool.target_stops.clear();
  pool.stop_targets.assign(targets.size(), -1);
  // Flags {0, 1, 0, 1} give target_stops {1, 3} and stop_targets {-1, 0, -1, 1}.
  for (size_t s = 0; s < targets.size(); ++s) {
    if (!targets[s]) continue;
    pool.stop_targets[s] = static_cast<int32_t>(pool.target_stops.size());
    pool.target_stops.push_back(static_cast<uint32_t>(s));
  }
  pool.last_path.assign(pool.target_stops.size(), -1);
  pool.last_time.assign(pool.target_stops.size(), -1);
  pool.iterations = 0;
}

void extract_paths(PathPool& pool, std::span<const RoundState> rounds, bool reuse) {
  const size_t targets = pool.target_stops.size();
  const size_t row = pool.path_index.size();
  pool.path_index.resize(row + targets, -1);
  ++pool.iterations;
  // There must be at least round 0, or this subtraction wraps around.
  const size_t top = rounds.size() - 1;
  for (size_t i = 0; i < targets; ++i) {
    uint32_t s = pool.target_stops[i];
    const int32_t arrival = rounds[top].ride_times[s];
    if (arrival == kUnreached) continue;
    if (reuse && arrival == pool.last_time[i]) {
      pool.path_index[row + i] = pool.last_path[i];
      continue;
    }
    const size_t start = pool.legs.size();
    size_t r = top;
    // Walks back from the target, one ride per round, until round 0, where the access begins.
    while (r > 0) {
      const RoundState& here = rounds[r];
      const RoundState& below = rounds[r - 1];
      if (here.ride_times[s] == below.ride_times[s]) {
        --r;  // the same arrival with fewer rides
        continue;
      }
      const int32_t b = here.ride_board_stop[s];
      if (b < 0) internal_error("a ride arrival without its boarding stop");
      const uint32_t ub = static_cast<uint32_t>(b);
      // The boarding stop was reached in the round below, so that round tells whether a walk led
      // there: alighting at 08:20 and standing at the boarding stop at 08:26 gives a walk of 360
      // s.
      const int32_t from = below.transfer_from[ub];
      RaptorPathLeg leg;
      leg.pattern = here.ride_pattern[s];
      leg.board_stop = b;
      leg.alight_stop = static_cast<int32_t>(s);
      leg.board_time = here.ride_board_time[s];
      leg.ride_time = here.ride_times[s] - here.ride_board_time[s];
      leg.walk_time =
          from < 0 ? 0 : below.best_times[ub] - below.ride_times[static_cast<uint32_t>(from)];
      pool.legs.push_back(leg);
      --r;
      s = from >= 0 ? static_cast<uint32_t>(from) : ub;
    }
    // The walk back found the last ride first; only this path's own legs are turned round.
    std::reverse(pool.legs.begin() + static_cast<std::ptrdiff_t>(start), pool.legs.end());
    const auto index = static_cast<int32_t>(pool.paths.size());
    pool.paths.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(pool.legs.size()));
    pool.path_index[row + i] = index;
    if (reuse) {
      pool.last_path[i] = index;
      pool.last_time[i] = arrival;
    }
  }
}

std::span<const RaptorPathLeg> pooled_path(const PathPool& pool, size_t i) {
  // The span points into legs, so it is valid only until legs grows or is reset.
  const auto [start, end] = pool.paths.at(i);
  return {pool.legs.data() + start, pool.legs.data() + end};
}

}  // namespace velkora
