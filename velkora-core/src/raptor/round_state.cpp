/*
 * Builds round states and sizes the per-origin output by filling every entry with a "nothing found
 * yet" value, so that the round steps can lower a time without first asking whether the stop was
 * reached.
 */
#include "raptor/round_state.hpp"

#include "base/saturating.hpp"

namespace velkora {

RoundState new_round_state(const RaptorContext& ctx, int32_t departure_minute) {
  RoundState r;
  r.best_times.assign(ctx.stops, kUnreached);
  r.ride_times.assign(ctx.stops, kUnreached);
  r.marked.assign(bitset_words(ctx.stops), 0);
  r.ride_marked.assign(bitset_words(ctx.stops), 0);
  r.departure_time = departure_minute;
  r.max_duration = ctx.params.max_duration;
  return r;
}

RoundState new_path_round_state(const RaptorContext& ctx, int32_t departure_minute) {
  RoundState r = new_round_state(ctx, departure_minute);
  r.ride_pattern.assign(ctx.stops, -1);
  r.ride_board_stop.assign(ctx.stops, -1);
  r.ride_board_time.assign(ctx.stops, -1);
  r.transfer_from.assign(ctx.stops, -1);
  return r;
}

void reset_travel_times(StopTravelTimes& out, size_t stops, uint64_t iterations) {
  out.iterations = iterations;
  // Old values are overwritten, so a reused output carries nothing over from the previous origin.
  out.times.assign(saturating_mul_u64(stops, iterations), kUnreached);
  out.best.assign(stops, kUnreached);
}

}  // namespace velkora
