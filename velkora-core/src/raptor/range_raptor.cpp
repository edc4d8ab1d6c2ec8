/*
 * Searches a window of departure minutes, from the latest to the earliest, keeping the arrivals of
 * one minute as bounds for the next. Each round adds one ride to the round below it. On a layer
 * with frequency-based trips the scheduled result of a minute is copied for each random draw, and
 * the draw improves the copy. The two public functions differ in what they write: they pass
 * RangeSearch a callback that receives the rounds of an iteration and turns clock times into
 * travel times. Buffers live in the workspace, which therefore serves one search at a time.
 */
#include "raptor/range_raptor.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

// Keeps a pointer to the layer, which must outlive the workspace. The seed 0 used for the offsets
// has no effect on results, as run() reseeds them before any draw.
RaptorWorkspace::RaptorWorkspace(const TransitLayer& layer)
    : layer_(&layer), offsets_(make_frequency_offsets(layer, mt_from_seed(0))) {
  resize_pattern_scratch(scratch_, layer.patterns.size(), layer.stop_ids.size());
  best_changed_.assign(bitset_words(layer.stop_ids.size()), 0);
  ride_changed_.assign(bitset_words(layer.stop_ids.size()), 0);
  row_.assign(layer.stop_ids.size(), kUnreached);
}

uint64_t iterations_per_minute(const TransitLayer& layer, const RaptorParams& params) {
  if (!layer.has_frequencies || params.draws < 1) return 1;
  // Rounds up, so each minute gets the same number of draws: 60 draws over 30 minutes are 2 per
  // minute, 61 are 3.
  return saturating_u64(std::ceil(static_cast<double>(params.draws) /
                                  static_cast<double>(params.time_window)));
}

uint64_t raptor_iterations(const TransitLayer& layer, const RaptorParams& params) {
  if (params.time_window < 1) return 0;
  // The total can exceed the requested draws: 61 draws over 30 minutes make 90 iterations.
  return saturating_mul_u64(iterations_per_minute(layer, params),
                            static_cast<uint64_t>(params.time_window));
}

namespace {

bool any_bit(const std::vector<uint64_t>& bits) noexcept {
  for (uint64_t w : bits)
    if (w != 0) return true;
  return false;
}

// Some stop's best time in round k - 1 lies below round k - 2's (below
// kUnreached when k - 1 is 0): the drawn frequency scan of round k boards.
bool improved(std::span<const RoundState> rounds, size_t prev) noexcept {
  const int32_t* best = rounds[prev].best_times.data();
  const size_t n = rounds[prev].best_times.size();
  if (prev == 0) {
    for (size_t s = 0; s < n; ++s)
      if (best[s] < kUnreached) return true;
    return false;
  }
  const int32_t* below = rounds[prev - 1].best_times.data();
  for (size_t s = 0; s < n; ++s)
    if (best[s] < below[s]) return true;
  return false;
}

void clear_bits(std::vector<uint64_t>& bits) noexcept { std::fill(bits.begin(), bits.end(), 0); }

}  // namespace

// One call of the search on a workspace. kPaths chooses the path form of
// every step once for the whole call.
template <bool kPaths>
class RangeSearch {
 public:
  RangeSearch(const RaptorContext& ctx, std::span<const std::pair<StopIdx, int32_t>> access,
              const CancelFlag& cancel, RaptorWorkspace& ws)
      : ctx_(ctx), access_(access), cancel_(cancel), ws_(ws) {
    // Compares addresses, not contents: the workspace's scratch lists and bit sets were sized for
    // the stops and patterns of its own layer.
    if (&ws.layer() != &ctx.layer)
      internal_error("a RAPTOR workspace is used with another transit layer than its own");
  }

  // Runs every minute; `emit` (iteration, departure minute, top round span)
  // writes one output row.
  template <class Emit>
  void run(uint64_t iterations, Emit&& emit) {
    const RaptorParams& params = ctx_.params;
    const TransitLayer& layer = ctx_.layer;
    const uint64_t per_minute = iterations_per_minute(layer, params);
    // Starts the random sequence from the parameters alone, so a search gives the same draws
    // whatever the workspace was used for before.
    reseed_frequency_offsets(ws_.offsets_,
                             mt_from_seed(raptor_seed(params.seed, params.origin_lat,
                                                      params.origin_lon)));
    std::fill(ws_.row_.begin(), ws_.row_.end(), kUnreached);

    const uint64_t max_rides = params.max_rides;
    // Rounds in use in this call; every one of them holds what a search that
    // made max_rides + 1 fresh rounds at the start would hold.
    used_ = 1;
    if (ws_.every_round_) {
      // Checked before the addition below, so that max_rides + 1 can neither overflow nor exceed
      // what the vector can hold.
      if (max_rides >= ws_.rounds_.max_size()) internal_error("too many RAPTOR rounds");
      used_ = static_cast<size_t>(max_rides) + 1;
    }
    // Rounds from used_ upwards may still hold an earlier call's values; open_round overwrites
    // them when it brings them into use.
    for (size_t r = 0; r < used_; ++r) make_fresh(ws_.rounds_, r);

    if (params.time_window < 1 || iterations == 0) return;
    // The last minute of the window: 08:00 is 28800, and with a window of 10 minutes this gives
    // 28800 + 600 - 60 = 29340, which is 08:09.
    const int32_t first = wrapping_add_i32(
        params.departure_time, wrapping_sub_i32(wrapping_mul_i32(60, params.time_window), 60));
    uint64_t j = 0;
    // The counter has 64 bits so that stepping below the smallest 32-bit departure time cannot
    // overflow.
    for (int64_t minute = first; minute >= params.departure_time && j < iterations; minute -= 60) {
      // Returns without an error of its own. The output then holds just the iterations emitted so
      // far, and the caller has to look at the flag.
      if (cancel_.is_cancelled()) return;
      const auto t = static_cast<int32_t>(minute);
      // An arrival found for 08:01 also holds for 08:00, since the traveller can wait a minute, so
      // a minute only has to look for improvements.
      for (size_t r = 0; r < used_; ++r) reset_round(ws_.rounds_[r], t);
      apply_access(ws_.rounds_[0]);
      if (max_rides > 0 && layer.has_schedules) scheduled_pass(max_rides);
      if (!layer.has_frequencies) {
        emit(j++, t, top(ws_.rounds_, used_, max_rides));
        continue;
      }
      for (uint64_t d = 0; d < per_minute && j < iterations; ++d) {
        if (cancel_.is_cancelled()) return;
        // Counted apart from used_: a draw may open more rounds in draws_ without changing what
        // the next draw or minute starts from.
        size_t dused = used_;
        // The copy keeps vehicles of one draw out of the others. Written into rounds_, an arrival
        // by a drawn vehicle would become a bound for draws in which that vehicle does not run.
        for (size_t r = 0; r < dused; ++r) copy_state(ws_.draws_, r, ws_.rounds_[r]);
        // Done once per iteration, even with no rides allowed, so that iteration j always belongs
        // to the same step of the random sequence.
        randomize_offsets(ws_.offsets_, layer);
        if (max_rides > 0) draw_pass(max_rides, dused);
        emit(j++, t, top(ws_.draws_, dused, max_rides));
      }
    }
  }

  std::vector<int32_t>& row_buffer() noexcept { return ws_.row_; }

 private:
  static std::span<const RoundState> top(const std::vector<RoundState>& rounds, size_t used,
                                         uint64_t max_rides) {
    // With max_rides 5 and 3 rounds in use the span covers rounds 0 to 2; the rounds above were
    // not opened because nothing was left to improve.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(max_rides, used - 1)) + 1;
    return {rounds.data(), n};
  }

  // Storage for round r, allocated when no call needed it before.
  RoundState& slot(std::vector<RoundState>& rounds, size_t r) {
    while (rounds.size() <= r) {
      rounds.push_back(kPaths ? new_path_round_state(ctx_, 0) : new_round_state(ctx_, 0));
    }
    RoundState& s = rounds[r];
    if constexpr (kPaths) {
      if (s.ride_pattern.size() != ctx_.stops) {  // made by a times-only call
        s.ride_pattern.assign(ctx_.stops, -1);
        s.ride_board_stop.assign(ctx_.stops, -1);
        s.ride_board_time.assign(ctx_.stops, -1);
        s.transfer_from.assign(ctx_.stops, -1);
      }
    }
    return s;
  }

  // Round r as a new round state holds it.
  void make_fresh(std::vector<RoundState>& rounds, size_t r) {
    RoundState& s = slot(rounds, r);
    std::fill(s.best_times.begin(), s.best_times.end(), kUnreached);
    std::fill(s.ride_times.begin(), s.ride_times.end(), kUnreached);
    clear_bits(s.marked);
    clear_bits(s.ride_marked);
    if constexpr (kPaths) {
      std::fill(s.ride_pattern.begin(), s.ride_pattern.end(), -1);
      std::fill(s.ride_board_stop.begin(), s.ride_board_stop.end(), -1);
      std::fill(s.ride_board_time.begin(), s.ride_board_time.end(), -1);
      std::fill(s.transfer_from.begin(), s.transfer_from.end(), -1);
    }
    s.departure_time = 0;
    // Taken from this call's parameters, as a reused round still carries the limit of the call
    // before.
    s.max_duration = ctx_.params.max_duration;
  }

  // Round r of `rounds` becomes a copy of `from` without its marks.
  void copy_state(std::vector<RoundState>& rounds, size_t r, const RoundState& from) {
    // slot() may move the elements of `rounds`, so `from` may lie in that vector only when round r
    // already exists.
    RoundState& s = slot(rounds, r);
    std::copy(from.best_times.begin(), from.best_times.end(), s.best_times.begin());
    std::copy(from.ride_times.begin(), from.ride_times.end(), s.ride_times.begin());
    clear_bits(s.marked);
    clear_bits(s.ride_marked);
    if constexpr (kPaths) {
      std::copy(from.ride_pattern.begin(), from.ride_pattern.end(), s.ride_pattern.begin());
      std::copy(from.ride_board_stop.begin(), from.ride_board_stop.end(),
                s.ride_board_stop.begin());
      std::copy(from.ride_board_time.begin(), from.ride_board_time.end(),
                s.ride_board_time.begin());
      std::copy(from.transfer_from.begin(), from.transfer_from.end(), s.transfer_from.begin());
    }
    s.departure_time = from.departure_time;
    s.max_duration = from.max_duration;
  }

  // A new minute: arrivals at or beyond the new limit are dropped, the rest
  // stay as upper bounds for the earlier departure.
  static void reset_round(RoundState& s, int32_t t) noexcept {
    s.departure_time = t;
    clear_bits(s.marked);
    clear_bits(s.ride_marked);
    const int32_t limit = s.limit();
    drop_at_or_beyond(s.best_times.data(), s.best_times.size(), limit);
    drop_at_or_beyond(s.ride_times.data(), s.ride_times.size(), limit);
  }

  void apply_access(RoundState& r0) noexcept {
    const int32_t limit = r0.limit();
    for (const auto& [stop, seconds] : access_) {
      const int32_t arrival = saturating_add_i32(r0.departure_time, seconds);
      const size_t s = stop.pos();
      // Strictly earlier, so a stop listed twice keeps its smaller time, and a time already known
      // from a later minute is not marked again. Ride times stay untouched: a stop reached by
      // access alone counts as unreached in the output.
      if (arrival < limit && arrival < r0.best_times[s]) {
        r0.best_times[s] = arrival;
        set_bit(r0.marked, s);
        if constexpr (kPaths) r0.transfer_from[s] = -1;
      }
    }
  }

  // Makes round k available: copies it up from round k - 1 when it exists,
  // creates it as a copy of round k - 1 when `needed`; false when round k
  // neither exists nor is needed (then no higher round is needed either).
  bool open_round(std::vector<RoundState>& rounds, size_t& used, size_t k, bool needed) {
    // Round k is nowhere above round k - 1 at the start of a minute or draw
    // (the reset keeps that order), so it can lie above it only where a
    // lower round changed since, and those changes are all marked.
    const RoundState& below = rounds[k - 1];
    // The masks gather the marks of all rounds below k during one pass, so a change in round 0 is
    // still looked at when round 3 is copied up. Both passes clear them before round 1.
    for (size_t w = 0; w < ws_.best_changed_.size(); ++w) {
      ws_.best_changed_[w] |= below.marked[w];
      ws_.ride_changed_[w] |= below.ride_marked[w];
    }
    if (k < used) {
      const std::span<RoundState> live(rounds.data(), used);
      if (ws_.every_round_)
        copy_round<kPaths>(live, k);
      else
        copy_round_at<kPaths>(live, k, ws_.best_changed_, ws_.ride_changed_);
      return true;
    }
    if (!needed) return false;
    slot(rounds, k);  // may reallocate `rounds`: take round k - 1 after it
    copy_state(rounds, k, rounds[k - 1]);
    used = k + 1;
    return true;
  }

  void scheduled_pass(uint64_t max_rides) {
    std::vector<RoundState>& rounds = ws_.rounds_;
    clear_bits(ws_.best_changed_);
    clear_bits(ws_.ride_changed_);
    const bool frequencies = ctx_.layer.has_frequencies;
    for (uint64_t kk = 1; kk <= max_rides; ++kk) {
      const auto k = static_cast<size_t>(kk);
      // A round not yet in use is opened only if the round below changed in this minute; otherwise
      // one more ride has no new stop to start from.
      if (!open_round(rounds, used_, k, k >= used_ && any_bit(rounds[k - 1].marked))) break;
      // Built anew for each round, because open_round may have moved the vector or raised used_.
      const std::span<RoundState> live(rounds.data(), used_);
      scan_scheduled_patterns<kPaths>(ctx_, live, k, ws_.scratch_);
      // Unlike the scan in draw_pass, this one writes to rounds_, so its arrivals pass to every
      // draw of this minute and to the earlier minutes.
      if (frequencies)
        scan_frequency_patterns<kPaths, true>(ctx_, live, k, ws_.offsets_, ws_.scratch_);
      // Walks matter only as the way to a further ride, and the output reads ride times, so the
      // last round skips them.
      if (kk < max_rides) relax_transfers<kPaths>(ctx_, rounds[k]);
    }
  }

  void draw_pass(uint64_t max_rides, size_t& dused) {
    std::vector<RoundState>& rounds = ws_.draws_;
    clear_bits(ws_.best_changed_);
    clear_bits(ws_.ride_changed_);
    for (uint64_t kk = 1; kk <= max_rides; ++kk) {
      const auto k = static_cast<size_t>(kk);
      // copy_state cleared the marks, so what the scheduled pass improved in round k - 1 no longer
      // shows there. Comparing the times of the two rounds below finds those stops, from which a
      // drawn vehicle may still be caught.
      const bool needed =
          k >= dused && (any_bit(rounds[k - 1].marked) ||
                         improved(std::span<const RoundState>(rounds.data(), dused), k - 1));
      if (!open_round(rounds, dused, k, needed)) break;
      const std::span<RoundState> live(rounds.data(), dused);
      scan_scheduled_patterns<kPaths>(ctx_, live, k, ws_.scratch_);
      scan_frequency_patterns<kPaths, false>(ctx_, live, k, ws_.offsets_, ws_.scratch_);
      if (kk < max_rides) relax_transfers<kPaths>(ctx_, rounds[k]);
    }
  }

  // The context, access list and flag are borrowed from the caller and must live as long as the
  // search.
  const RaptorContext& ctx_;
  std::span<const std::pair<StopIdx, int32_t>> access_;
  const CancelFlag& cancel_;
  RaptorWorkspace& ws_;
  // Carries over from minute to minute within a call: a round once opened stays in use and is
  // reset with the others.
  size_t used_ = 1;
};

void range_raptor(const TransitLayer& layer, const StopTransfers& transfers,
                  const DayTimetable& timetable, std::span<const std::pair<StopIdx, int32_t>> access,
                  const RaptorParams& params, const CancelFlag& cancel, StopTravelTimes& out,
                  RaptorWorkspace& workspace) {
  const RaptorContext ctx = raptor_context(layer, transfers, timetable, params);
  const uint64_t iterations = raptor_iterations(layer, params);
  reset_travel_times(out, ctx.stops, iterations);
  RangeSearch<false> search(ctx, access, cancel, workspace);
  int32_t* times = out.times.data();
  int32_t* best = out.best.data();
  const size_t stops = ctx.stops;
  search.run(iterations, [&](uint64_t j, int32_t t, std::span<const RoundState> rounds) {
    const int32_t* ride = rounds.back().ride_times.data();
    // Values of one stop lie together: with 10 iterations, stop 2 in iteration 3 is at 3 + 2 * 10
    // = 23. The step is in the loop header so that skipping an unreached stop still moves on.
    int32_t* at = times + j;
    for (size_t s = 0; s < stops; ++s, at += iterations) {
      if (ride[s] == kUnreached) continue;  // the output starts unreached
      const int32_t v = wrapping_sub_i32(ride[s], t);
      *at = v;
      best[s] = std::min(best[s], v);
    }
  });
}

void range_raptor_with_paths(const TransitLayer& layer, const StopTransfers& transfers,
                             const DayTimetable& timetable,
                             std::span<const std::pair<StopIdx, int32_t>> access,
                             const RaptorParams& params, const CancelFlag& cancel,
                             std::span<const uint8_t> targets, std::vector<int32_t>& rows,
                             PathPool& pool, RaptorWorkspace& workspace) {
  const RaptorContext ctx = raptor_context(layer, transfers, timetable, params);
  const uint64_t iterations = raptor_iterations(layer, params);
  rows.clear();
  reset_path_pool(pool, targets);
  RangeSearch<true> search(ctx, access, cancel, workspace);
  const size_t stops = ctx.stops;
  // Scheduled trips are the same in every iteration, so an equal arrival can share the earlier
  // path. With drawn offsets the vehicle of that path may not run in another iteration.
  const bool reuse = !layer.has_frequencies;
  std::vector<int32_t>& row = search.row_buffer();
  search.run(iterations, [&](uint64_t, int32_t t, std::span<const RoundState> rounds) {
    const int32_t* ride = rounds.back().ride_times.data();
    for (size_t s = 0; s < stops; ++s)
      row[s] = ride[s] == kUnreached ? kUnreached : wrapping_sub_i32(ride[s], t);
    // Works on clock times in the rounds, not on the row: an arrival at 08:40 is 2340 s from 08:01
    // and 2400 s from 08:00, yet is recognised as the same.
    extract_paths(pool, rounds, reuse);
    // Here values of one iteration lie together, stop s of iteration j at j * stops + s, the other
    // way round than in range_raptor.
    rows.insert(rows.end(), row.begin(), row.end());
  });
}

}  // namespace velkora
