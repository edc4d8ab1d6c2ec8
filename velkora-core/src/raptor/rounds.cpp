/*
 * Turns the arrivals of round k - 1 into those of round k by riding one more vehicle and then
 * walking at most once. Marks carry the work forward: a lowered best_times sets a bit in marked,
 * from which a later scan takes patterns and boarding stops, and a lowered ride_times sets one in
 * ride_marked, from which relax_transfers takes its starting stops. These steps set marks but do
 * not clear them, so clearing is left to the caller. Because a scan boards from round k - 1 and
 * writes round k, two rides are not chained within one round.
 */
#include "raptor/rounds.hpp"

#include <algorithm>
#include <limits>

namespace velkora {

namespace {

// Serves as the departure of "no vehicle" in the frequency scan, so that a first candidate below
// it wins the comparison.
constexpr int64_t kUnreached64 = kUnreached;

// The times form's update of a ride arrival below the limit.
inline void store_ride_arrival(RoundState& round, uint32_t s, int32_t a) noexcept {
  // The two times are tested apart because best_times may already hold an earlier walk. With
  // ride_times 900 and best_times 700, an arrival at 800 lowers only ride_times and sets only
  // ride_marked: the stop may start walks, but offers no new boarding time.
  if (a < round.ride_times[s]) {
    round.ride_times[s] = a;
    set_bit(round.ride_marked, s);
  }
  if (a < round.best_times[s]) {
    round.best_times[s] = a;
    set_bit(round.marked, s);
  }
}

// Chooses the update at compile time; the times form ignores the pattern and boarding arguments.
// Both updates compare strictly, so the first ride found keeps the stop when a later one arrives
// at the same time.
template <bool kPaths>
inline void arrive(RoundState& round, uint32_t s, int32_t a, int32_t pattern, int32_t board_stop,
                   int32_t board_time) noexcept {
  if constexpr (kPaths) {
    record_ride_arrival(round, s, a, pattern, board_stop, board_time);
  } else {
    store_ride_arrival(round, s, a);
  }
}

// The first trip with the smallest departure above e, or n when none leaves
// after e.
inline size_t smallest_departure_above(std::span<const int32_t> departures, int64_t e) noexcept {
  // The list's size doubles as "none found", and the strict comparison keeps the lowest index
  // among equal departures. Departures 500, 300, 400 with e = 300 give index 2.
  size_t found = departures.size();
  for (size_t i = 0; i < departures.size(); ++i)
    if (departures[i] > e && (found == departures.size() || departures[i] < departures[found]))
      found = i;
  return found;
}

// Seconds of the walk that gave round.best_times[x]: 0 unless it came from a
// walking transfer.
inline int64_t walk_seconds(const RoundState& round, uint32_t x) noexcept {
  // Relies on transfer_from being reset to -1 whenever a ride takes over best_times. A best time
  // of 1000 with a ride arrival of 880 at the stop the walk left gives 120.
  const int32_t from = round.transfer_from[x];
  if (from < 0) return 0;
  return int64_t{round.best_times[x]} - round.ride_times[static_cast<uint32_t>(from)];
}

// Gates the early skips of the frequency scan: an entry with a value outside the open range from
// -268435456 to 268435456 is not judged by those shortcuts and goes through the stop loop instead.
constexpr int64_t kPruneBound = int64_t{1} << 28;

inline bool all_below_prune_bound(const FrequencyEntry& f, const FrequencyTripInfo& info) noexcept {
  auto small = [](int64_t v) { return v > -kPruneBound && v < kPruneBound; };
  return small(f.start_time) && small(f.end_time) && small(f.headway_secs) &&
         small(info.earliest_departure) && small(info.latest_departure);
}

}  // namespace

void resize_pattern_scratch(PatternScratch& scratch, size_t patterns, size_t stops) {
  scratch.bits.assign(bitset_words(patterns), 0);
  scratch.improved.assign(bitset_words(stops), 0);
  scratch.list.clear();
  // A pattern enters the list at most once per scan, so one slot per pattern is enough for the
  // scans to fill it without allocating.
  scratch.list.reserve(patterns);
}

void record_ride_arrival(RoundState& round, uint32_t s, int32_t a, int32_t pattern,
                         int32_t board_stop, int32_t board_time) {
  if (a >= round.limit()) return;
  if (a < round.ride_times[s]) {
    round.ride_times[s] = a;
    // The ride fields change only together with ride_times, so that they describe the ride behind
    // the stored time.
    round.ride_pattern[s] = pattern;
    round.ride_board_stop[s] = board_stop;
    round.ride_board_time[s] = board_time;
    set_bit(round.ride_marked, s);
  }
  if (a < round.best_times[s]) {
    round.best_times[s] = a;
    // The ride itself now gives best_times, so an earlier walk must be forgotten; otherwise
    // walk_seconds would count a walk that is no longer part of the path.
    round.transfer_from[s] = -1;
    set_bit(round.marked, s);
  }
}

template <PatternKind kKind>
void patterns_to_scan(const RaptorContext& ctx, std::span<const RoundState> rounds, size_t prev,
                      ScanBy by, PatternScratch& scratch) {
  const DayTimetable& tt = ctx.timetable;
  const auto& of_stop = ctx.layer.patterns_of_stop;
  // Several chosen stops may lie on one pattern; collecting in a bitset merges them, so that the
  // pattern is scanned once.
  auto add_patterns = [&](size_t s) {
    for (uint32_t p : of_stop[s]) {
      const PatternIdx pi(p);
      const bool runs =
          kKind == PatternKind::Scheduled ? tt.runs_scheduled(pi) : tt.runs_frequency(pi);
      if (runs) set_bit(scratch.bits, p);
    }
  };
  const RoundState& r = rounds[prev];
  if (by == ScanBy::Marks) {
    for_each_bit(r.marked, add_patterns);
  } else {
    const int32_t* best = r.best_times.data();
    const int32_t* below = prev == 0 ? nullptr : rounds[prev - 1].best_times.data();
    // The frequency scan later reads this set as its boarding stops, so leftovers of an earlier
    // scan must go first.
    std::fill(scratch.improved.begin(), scratch.improved.end(), 0);
    // Compares stored times rather than marks, so a stop counts even if its mark has been cleared
    // since. A best time of 800 against 900 one round lower is chosen; 900 against 900 is not,
    // since the extra ride gained nothing there.
    for (size_t s = 0; s < ctx.stops; ++s)
      if (best[s] < (below ? below[s] : kUnreached)) {
        set_bit(scratch.improved, s);
        add_patterns(s);
      }
  }
  scratch.list.clear();
  // Each word is zeroed once read, which leaves the bitset empty for the next scan. Going from low
  // words and low bits upwards gives the ascending order.
  for (size_t w = 0; w < scratch.bits.size(); ++w) {
    for (uint64_t word = scratch.bits[w]; word != 0; word &= word - 1)
      scratch.list.push_back(static_cast<uint32_t>(w * 64 + __builtin_ctzll(word)));
    scratch.bits[w] = 0;
  }
}

template <bool kPaths>
void copy_round(std::span<RoundState> rounds, size_t k) {
  const RoundState& prev = rounds[k - 1];
  RoundState& cur = rounds[k];
  const size_t n = cur.best_times.size();
  if constexpr (kPaths) {
    // On a tie the time stays but the path fields are replaced, which favours the path allowed
    // fewer rides. Copied times set no marks, so they do not count as improvements of round k. The
    // best and ride times are compared separately, since either may be lower in a different round.
    for (size_t s = 0; s < n; ++s) {
      if (prev.best_times[s] <= cur.best_times[s]) {
        cur.best_times[s] = prev.best_times[s];
        cur.transfer_from[s] = prev.transfer_from[s];
      }
      if (prev.ride_times[s] <= cur.ride_times[s]) {
        cur.ride_times[s] = prev.ride_times[s];
        cur.ride_pattern[s] = prev.ride_pattern[s];
        cur.ride_board_stop[s] = prev.ride_board_stop[s];
        cur.ride_board_time[s] = prev.ride_board_time[s];
      }
    }
  } else {
    lower_to(cur.best_times.data(), prev.best_times.data(), n);
    lower_to(cur.ride_times.data(), prev.ride_times.data(), n);
  }
}

template <bool kPaths>
void copy_round_at(std::span<RoundState> rounds, size_t k, const std::vector<uint64_t>& best_changed,
                   const std::vector<uint64_t>& ride_changed) {
  const RoundState& prev = rounds[k - 1];
  RoundState& cur = rounds[k];
  // The two sets must cover every stop where round k may be above round k - 1. A stop left out
  // keeps its later time, which breaks the rule that allowing one more ride never makes an arrival
  // later.
  for_each_bit(best_changed, [&](size_t s) {
    if (prev.best_times[s] <= cur.best_times[s]) {
      cur.best_times[s] = prev.best_times[s];
      if constexpr (kPaths) cur.transfer_from[s] = prev.transfer_from[s];
    }
  });
  for_each_bit(ride_changed, [&](size_t s) {
    if (prev.ride_times[s] <= cur.ride_times[s]) {
      cur.ride_times[s] = prev.ride_times[s];
      if constexpr (kPaths) {
        cur.ride_pattern[s] = prev.ride_pattern[s];
        cur.ride_board_stop[s] = prev.ride_board_stop[s];
        cur.ride_board_time[s] = prev.ride_board_time[s];
      }
    }
  });
}

template <bool kPaths>
void scan_scheduled_patterns(const RaptorContext& ctx, std::span<RoundState> rounds, size_t k,
                             PatternScratch& scratch) {
  // Each listed pattern is then walked once, carrying at most one trip. At a stop the scan alights
  // before it tries to board, so a trip boarded there is not credited with an arrival at that same
  // stop.
  patterns_to_scan<PatternKind::Scheduled>(ctx, rounds, k - 1, ScanBy::Marks, scratch);
  const DayTimetable& tt = ctx.timetable;
  const RoundState& prev = rounds[k - 1];
  RoundState& cur = rounds[k];
  const int32_t limit = cur.limit();
  for (uint32_t p : scratch.list) {
    const PatternIdx pi(p);
    if (!tt.runs(pi)) continue;
    const PatternSchedule sched = tt.schedule(pi);
    const size_t n = sched.trips();
    if (n == 0) continue;
    const Pattern& pattern = ctx.layer.patterns[pi];
    // In a sorted pattern departures at a stop rise with the trip index, which allows the binary
    // search and the step back below; otherwise all departures at the stop are searched.
    const bool sorted = tt.sorted(pi);
    const size_t g = sched.stops();
    const uint8_t* flags = tt.stop_flags(pi).data();
    const uint32_t* stops = pattern.stops.data();
    constexpr size_t kNotAboard = std::numeric_limits<size_t>::max();
    size_t trip = kNotAboard;
    int32_t board_stop = -1, board_time = -1;
    // Nothing happens before the first stop where a trip may be boarded.
    size_t q = 0;
    while (q < g && !((flags[q] & DayTimetable::kPickup) && test_bit(prev.marked, stops[q]))) ++q;
    for (; q < g; ++q) {
      const uint32_t s = stops[q];
      if (trip != kNotAboard && (flags[q] & DayTimetable::kDropOff)) {
        const int32_t a = sched.arrival(trip, q);
        // The limit is tested here because the times form's update does not test it.
        if (a < limit) arrive<kPaths>(cur, s, a, static_cast<int32_t>(p), board_stop, board_time);
      }
      if (!(flags[q] & DayTimetable::kPickup) || !test_bit(prev.marked, s)) continue;
      // The sum is taken in 64 bits so that a time near the top of the 32-bit range cannot wrap.
      // An arrival at 28800 gives e = 28860: a departure at 28860 is missed, one at 28861 is
      // caught.
      const int64_t e = int64_t{prev.best_times[s]} + BOARD_SLACK;
      const std::span<const int32_t> deps = sched.departures_at(q);
      size_t found;
      if (trip != kNotAboard) {
        if (deps[trip] <= e) continue;  // this trip cannot be caught here: ride on
        if (sorted) {
          // Steps back from the ridden trip while the one before still leaves after e. With
          // departures 100, 200, 300, 400, e = 150 and trip 3, it stops at trip 1.
          found = trip;
          while (found > 0 && deps[found - 1] > e) --found;
        } else {
          // Finds a trip in any case, because the ridden trip itself leaves after e.
          found = smallest_departure_above(deps, e);
        }
        if (found == trip) {
          if constexpr (kPaths) {
            // Same trip: board here instead when that is a better path to
            // the same times (less time at the origin, or a shorter walk).
            const uint32_t b = static_cast<uint32_t>(board_stop);
            // The comparison is strict, so equal costs keep the earlier boarding stop. The stop b
            // is valid here because board_stop is set whenever a trip is.
            const bool move = k == 1 ? rounds[0].best_times[s] < rounds[0].best_times[b]
                                     : walk_seconds(prev, s) < walk_seconds(prev, b);
            if (move) {
              board_stop = static_cast<int32_t>(s);
              board_time = deps[trip];
            }
          }
          continue;
        }
      } else if (sorted) {
        const auto it = std::upper_bound(deps.begin(), deps.end(), e,
                                         [](int64_t v, int32_t d) { return v < d; });
        // A kUnreached entry is not a departure that can be caught, so the traveller stays off the
        // pattern here.
        if (it == deps.end() || *it == kUnreached) continue;
        found = static_cast<size_t>(it - deps.begin());
      } else {
        found = smallest_departure_above(deps, e);
        if (found == deps.size()) continue;
      }
      // Trip, boarding stop and boarding time move together, since arrivals further along record
      // all three as one ride in the path form.
      trip = found;
      board_stop = static_cast<int32_t>(s);
      board_time = deps[found];
    }
  }
}

template <bool kPaths, bool kWorstCase>
void scan_frequency_patterns(const RaptorContext& ctx, std::span<RoundState> rounds, size_t k,
                             const FrequencyOffsets& offsets, PatternScratch& scratch) {
  // New offsets can give an earlier ride from a stop whose own time did not change, which marks
  // would not show. The drawn scan therefore chooses stops by improvement over the round below,
  // while the worst case, which has no offsets, can go by marks.
  patterns_to_scan<PatternKind::Frequency>(ctx, rounds, k - 1,
                                           kWorstCase ? ScanBy::Marks : ScanBy::Improvement,
                                           scratch);
  const DayTimetable& tt = ctx.timetable;
  const RoundState& prev = rounds[k - 1];
  RoundState& cur = rounds[k];
  const int64_t limit = cur.limit();
  const int64_t earliest_board = int64_t{cur.departure_time} + BOARD_SLACK;
  for (uint32_t p : scratch.list) {
    const PatternIdx pi(p);
    if (!tt.runs(pi)) continue;
    const Pattern& pattern = ctx.layer.patterns[pi];
    const std::span<const TripIdx> trips = tt.frequency_trip_positions(pi);
    const std::span<const FrequencyTripInfo> infos = tt.frequency_trips(pi);
    const uint8_t* flags = tt.stop_flags(pi).data();
    const uint32_t* stops = pattern.stops.data();
    // Must be the same set that chose the patterns above, or boarding would be tried at other
    // stops than those that brought the pattern in.
    const std::vector<uint64_t>& eligible = kWorstCase ? prev.marked : scratch.improved;
    // Before the first stop where a vehicle may be boarded nothing happens,
    // whatever the entry.
    size_t first_board = 0;
    const size_t n_positions = tt.stop_flags(pi).size();
    while (first_board < n_positions &&
           !((flags[first_board] & DayTimetable::kPickup) && test_bit(eligible, stops[first_board])))
      ++first_board;
    for (size_t i = 0; i < trips.size(); ++i) {
      const Trip& trip = pattern.trips[trips[i].pos()];
      const FrequencyTripInfo& info = infos[i];
      const int32_t* arr = trip.arrivals.data();
      const int32_t* dep = trip.departures.data();
      // The shortest of the three lengths keeps every index into flags, arrivals and departures in
      // range.
      const size_t g =
          std::min({tt.stop_flags(pi).size(), trip.arrivals.size(), trip.departures.size()});
      for (size_t e = 0; e < trip.frequencies.size(); ++e) {
        const FrequencyEntry& f = trip.frequencies[e];
        const int64_t start = f.start_time, end = f.end_time, headway = f.headway_secs;
        const int64_t offset = kWorstCase ? 0 : offsets.offset(pi, trips[i], e);
        if (all_below_prune_bound(f, info)) {
          if constexpr (kWorstCase) {
            // This is the per-stop test below, taken with the trip's latest departure and the
            // earliest possible boarding. With end 36000, headway 600 and latest departure 300,
            // the bound is 35700, so an earliest boarding of 35760 skips the entry.
            if (end + info.latest_departure - headway < earliest_board) continue;
            if (info.monotone && start + headway >= limit - info.earliest_departure) continue;
          } else {
            const int64_t first = start + offset;
            // Index of the last vehicle. Start 28800, offset 120, end 36000 and headway 600 give
            // 7080 / 600 = 11, so twelve vehicles run. Division truncates towards zero, so a first
            // vehicle less than one headway past the end still gives 0.
            const int64_t n = (end - first) / headway;
            if (n < 0) continue;
            // Skips only when the last departure is more than a second too early; a closer miss is
            // left to the per-stop test.
            if (first + n * headway + info.latest_departure + 1 < earliest_board) continue;
            if (info.monotone && first >= limit - info.earliest_departure) continue;
          }
        }
        // Index of the entry's last vehicle (drawn offsets).
        const int64_t last = kWorstCase ? 0 : (end - start - offset) / headway;
        // Each entry starts with nobody aboard, so a ride does not pass from one entry to another;
        // their results meet only in the round's times.
        bool aboard = false;
        size_t r = 0;      // boarding position
        int64_t b = 0;     // departure at the boarding position
        for (size_t q = first_board; q < g; ++q) {
          const uint32_t s = stops[q];
          if (aboard && (flags[q] & DayTimetable::kDropOff)) {
            // The trip's own times serve only as differences. Boarding at b = 30000 with dep[r] =
            // 120 and arr[q] = 720 arrives at 30600.
            const int64_t a = b + arr[q] - dep[r];
            // b < limit too: a ride never leaves its boarding stop at or
            // after the limit (in a monotone trip a >= b anyway).
            if (a < limit && b < limit)
              arrive<kPaths>(cur, s, static_cast<int32_t>(a), static_cast<int32_t>(p),
                             static_cast<int32_t>(stops[r]), static_cast<int32_t>(b));
          }
          if (!(flags[q] & DayTimetable::kPickup) || !test_bit(eligible, s)) continue;
          const int64_t ready = int64_t{prev.best_times[s]} + BOARD_SLACK;
          const int64_t d = dep[q];
          // When the ridden vehicle leaves this stop, which is the time a new boarding has to
          // beat.
          const int64_t ridden = aboard ? b + d - dep[r] : kUnreached64;
          int64_t candidate;
          if constexpr (kWorstCase) {
            // Without a full headway between being ready and the entry's end at this stop, no
            // vehicle is certain to come.
            if (d + end - headway < ready) continue;
            // Counts a full headway of waiting. With ready 29500, start + d = 29100 and headway
            // 600, the vehicle is taken to leave at 30100.
            candidate = std::max(ready, start + d) + headway;
          } else {
            // The entry's vehicles leave s at first + i x headway, i from 0
            // to last; the candidate is the first of them at or after ready
            // (wait = ceil((ready - first) / headway) when first < ready).
            const int64_t first = start + offset + d;
            if (last < 0 || ready > first + last * headway) continue;  // wait > last
            // The ridden vehicle is one of them: an earlier one is caught
            // only when the vehicle before it leaves at or after both.
            if (aboard && (ridden - headway < ready || ridden - headway < first)) continue;
            // Adding headway - 1 before dividing rounds up. With first 29220, ready 29500 and
            // headway 600, (280 + 599) / 600 = 1, so the vehicle at 29820 is taken.
            const int64_t wait = first >= ready ? 0 : (ready - first + headway - 1) / headway;
            candidate = first + wait * headway;
          }
          // A tie keeps the boarding already held, unlike the scheduled scan, whose path form may
          // move it for the same trip.
          if (candidate < ridden) {
            aboard = true;
            r = q;
            b = candidate;
          }
        }
      }
    }
  }
}

template <bool kPaths>
void relax_transfers(const RaptorContext& ctx, RoundState& round) {
  const int64_t speed = ctx.params.walk_speed;
  if (speed == 0) return;  // no distance below a longest walk of 0 mm is ever walked
  // Millimetres: 1000 mm/s for 20 minutes gives 1200000. The test below is strict, so a transfer
  // of exactly that length is not walked.
  const int32_t longest =
      saturating_narrow_i32(speed * (int64_t{ctx.params.max_walk_time} * 60));
  const int32_t limit = round.limit();
  const size_t with_transfers = ctx.transfers.size();
  // Walks start from ride_times and set marked, not ride_marked, so a stop reached on foot does
  // not start another walk and the set being visited does not change.
  for_each_bit(round.ride_marked, [&](size_t s) {
    if (s >= with_transfers) return;
    const int64_t ride = round.ride_times[s];
    for (const auto& [target, distance] : ctx.transfers[s]) {
      if (!(distance < longest)) continue;
      // The division drops part seconds: 150500 mm at 1000 mm/s takes 150 s. Narrowing saturates,
      // so a sum too large for 32 bits cannot wrap into an early arrival.
      const int32_t t = saturating_narrow_i32(ride + distance / speed);
      if (t < limit && t < round.best_times[target]) {
        round.best_times[target] = t;
        // Makes the target a boarding stop for the next round's scan by marks.
        set_bit(round.marked, target);
        if constexpr (kPaths) round.transfer_from[target] = static_cast<int32_t>(s);
      }
    }
  });
}

// The template bodies are defined here and not in the header, so other sources can link only to
// the forms instantiated below; a new combination of arguments needs its own line.
template void patterns_to_scan<PatternKind::Scheduled>(const RaptorContext&,
                                                       std::span<const RoundState>, size_t, ScanBy,
                                                       PatternScratch&);
template void patterns_to_scan<PatternKind::Frequency>(const RaptorContext&,
                                                       std::span<const RoundState>, size_t, ScanBy,
                                                       PatternScratch&);
template void copy_round<false>(std::span<RoundState>, size_t);
template void copy_round<true>(std::span<RoundState>, size_t);
template void copy_round_at<false>(std::span<RoundState>, size_t, const std::vector<uint64_t>&,
                                   const std::vector<uint64_t>&);
template void copy_round_at<true>(std::span<RoundState>, size_t, const std::vector<uint64_t>&,
                                  const std::vector<uint64_t>&);
template void scan_scheduled_patterns<false>(const RaptorContext&, std::span<RoundState>, size_t,
                                             PatternScratch&);
template void scan_scheduled_patterns<true>(const RaptorContext&, std::span<RoundState>, size_t,
                                            PatternScratch&);
template void scan_frequency_patterns<false, false>(const RaptorContext&, std::span<RoundState>,
                                                    size_t, const FrequencyOffsets&,
                                                    PatternScratch&);
template void scan_frequency_patterns<false, true>(const RaptorContext&, std::span<RoundState>,
                                                   size_t, const FrequencyOffsets&, PatternScratch&);
template void scan_frequency_patterns<true, false>(const RaptorContext&, std::span<RoundState>,
                                                   size_t, const FrequencyOffsets&, PatternScratch&);
template void scan_frequency_patterns<true, true>(const RaptorContext&, std::span<RoundState>,
                                                  size_t, const FrequencyOffsets&, PatternScratch&);
template void relax_transfers<false>(const RaptorContext&, RoundState&);
template void relax_transfers<true>(const RaptorContext&, RoundState&);

}  // namespace velkora
