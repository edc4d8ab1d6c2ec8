// The records that range RAPTOR, its round steps and the path extraction
// share: the parameters of one origin's search, the read-only context of the
// round steps, the state of one round, and the per-origin output.
//
// Times are signed 32-bit seconds after midnight of the service date;
// kUnreached (2147483647) means unreached everywhere. The limit of a round
// state is departure_time + max_duration in wrapping 32-bit arithmetic; no
// step stores a time at or beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/saturating.hpp"
#include "raptor/timetable.hpp"
#include "transit/layer.hpp"

namespace velkora {

// What each caller gives range RAPTOR for one origin.
struct RaptorParams {
  std::optional<int32_t> seed;  // the request's seed; absent: the clock seeds the draws
  uint64_t max_rides = 0;       // rounds after round 0, one ride each
  double origin_lat = 0;        // degrees; only for the seed
  double origin_lon = 0;        // degrees; only for the seed
  int32_t departure_time = 0;   // first departure minute of the window, s after midnight
  int32_t time_window = 0;      // minutes
  int32_t max_duration = 0;     // trip limit, s
  int32_t walk_speed = 0;       // mm/s
  int32_t max_walk_time = 0;    // minutes, limit of one walking transfer
  int32_t draws = 0;            // random draws over the whole window
};

// Per stop: (target stop, walking distance in mm); the network's transfers.
using StopTransfers = std::vector<std::vector<std::pair<uint32_t, int32_t>>>;

// What every round step reads; shared read-only. A transfer list shorter than
// the stop count gives the stops beyond it no transfers (an empty list: a
// search without walking transfers).
struct RaptorContext {
  const TransitLayer& layer;
  const StopTransfers& transfers;
  const DayTimetable& timetable;
  const RaptorParams& params;
  size_t stops;
};

inline RaptorContext raptor_context(const TransitLayer& layer, const StopTransfers& transfers,
                                    const DayTimetable& timetable, const RaptorParams& params) {
  return RaptorContext{layer, transfers, timetable, params, layer.stop_ids.size()};
}

// 64-bit words of a bitset over n items.
inline constexpr size_t bitset_words(size_t n) noexcept { return (n + 63) / 64; }
inline void set_bit(std::vector<uint64_t>& bits, size_t i) noexcept {
  bits[i >> 6] |= uint64_t{1} << (i & 63);
}
inline bool test_bit(const std::vector<uint64_t>& bits, size_t i) noexcept {
  return (bits[i >> 6] >> (i & 63)) & 1;
}
// Calls f(i) for every set bit, ascending.
template <class F>
void for_each_bit(const std::vector<uint64_t>& bits, F&& f) {
  for (size_t w = 0; w < bits.size(); ++w) {
    for (uint64_t word = bits[w]; word != 0; word &= word - 1)
      f(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
  }
}

// Element-wise steps over time lists, written in blocks of eight so that the
// compiler's vectorizer (at -O2 it only takes loops whose trip count is a
// multiple of the vector width) turns them into vector code.
// Every value at or beyond `limit` becomes kUnreached.
inline void drop_at_or_beyond(int32_t* v, size_t n, int32_t limit) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (size_t j = 0; j < 8; ++j) v[i + j] = v[i + j] >= limit ? kUnreached : v[i + j];
  for (; i < n; ++i) v[i] = v[i] >= limit ? kUnreached : v[i];
}
// v[i] = min(v[i], by[i]).
inline void lower_to(int32_t* __restrict v, const int32_t* __restrict by, size_t n) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (size_t j = 0; j < 8; ++j) v[i + j] = by[i + j] < v[i + j] ? by[i + j] : v[i + j];
  for (; i < n; ++i) v[i] = by[i] < v[i] ? by[i] : v[i];
}

// The state of one round k: arrivals with at most k rides.
struct RoundState {
  std::vector<int32_t> best_times;  // stop -> best arrival by access, ride or walk
  std::vector<int32_t> ride_times;  // stop -> best arrival alighting from a ride
  std::vector<uint64_t> marked;       // stops whose best_times improved in this round
  std::vector<uint64_t> ride_marked;  // stops whose ride_times improved in this round
  // Path lists, one entry per stop in the path form, empty in the times form;
  // -1 for none.
  std::vector<int32_t> ride_pattern;     // pattern of the ride that gave ride_times
  std::vector<int32_t> ride_board_stop;  // stop where that ride was boarded
  std::vector<int32_t> ride_board_time;  // its departure there
  std::vector<int32_t> transfer_from;    // stop whose ride arrival the walk to best_times left
  int32_t departure_time = 0;            // the departure minute now searched
  int32_t max_duration = 0;

  int32_t limit() const noexcept { return wrapping_add_i32(departure_time, max_duration); }
};

// A round state of the times form: both time lists unreached, no marks, no
// path lists. Allocates.
RoundState new_round_state(const RaptorContext& ctx, int32_t departure_minute);
// The same with the four path lists at -1, one entry per stop.
RoundState new_path_round_state(const RaptorContext& ctx, int32_t departure_minute);

// The output of range_raptor for one origin.
struct StopTravelTimes {
  // Stop-major: stop s in iteration j at s * iterations + j; seconds from the
  // iteration's departure minute to the best ride arrival, or kUnreached.
  std::vector<int32_t> times;
  std::vector<int32_t> best;  // stop -> minimum over the iterations
  uint64_t iterations = 0;    // iterations per minute x time_window

  int32_t at(size_t stop, uint64_t iteration) const noexcept {
    return times[stop * iterations + iteration];
  }
};

// Sizes the output: `iterations`, stops x iterations values kUnreached in
// `times`, stops values kUnreached in `best`. Keeps the lists' capacity.
void reset_travel_times(StopTravelTimes& out, size_t stops, uint64_t iterations);

}  // namespace velkora
