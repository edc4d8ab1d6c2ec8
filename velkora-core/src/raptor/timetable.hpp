// The day timetable: a transit layer laid out for one service date and the
// request's modes, built once per request before any origin is searched.
//
// For every pattern it says whether the pattern runs, which of its trips run
// on the date (scheduled and frequency-based apart, both in the layer's trip
// order, i.e. ascending first departure), whether the scheduled ones are
// sorted, their times, per frequency-based trip the bounds that let a
// frequency scan skip an entry without walking its stops, and the pattern's
// pickup and drop-off flags as one byte per stop position.
//
// Layout: flat arrays over all patterns, one offset range per pattern. The
// times of a pattern's n scheduled trips of the date are stored stop-major:
// the times of all those trips at stop position q are contiguous (entry
// q * n + i of the pattern's block), so a binary search over the trips at one
// stop, or a step back to an earlier trip, reads adjacent values. Readers go
// through the accessors only.
//
// Built on one thread; afterwards read by every worker at once without locks.
// No search writes to it or copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "transit/layer.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora {

// Bounds of one frequency-based trip of the date. Its times are seconds after
// the trip's first arrival, which the searches add to each vehicle's start.
struct FrequencyTripInfo {
  int32_t earliest_departure = 0;  // smallest departure over the trip's stops (0 when none)
  int32_t latest_departure = 0;    // largest departure (0 when none)
  // Arrivals and departures of equal length, each departure at or after the
  // arrival at its stop, each arrival at or after the departure before it.
  bool monotone = false;
};

// The trips of a running pattern on the date: positions in the pattern's
// `trips` (TripIdx counts within one pattern), each list in trip order.
struct PatternTrips {
  std::span<const TripIdx> scheduled;  // trips without frequency entries
  std::span<const TripIdx> frequency;  // trips with at least one frequency entry
  // No scheduled trip leaves any stop before the trip listed just before it.
  bool sorted = true;
};

// The times of a pattern's scheduled trips of the date. Trip i is the i-th
// entry of PatternTrips::scheduled; q is a stop position of the pattern.
class PatternSchedule {
 public:
  PatternSchedule() = default;
  PatternSchedule(const int32_t* arrivals, const int32_t* departures, uint32_t trips,
                  uint32_t stops) noexcept
      : arrivals_(arrivals), departures_(departures), trips_(trips), stops_(stops) {}

  // The pattern's stop count; 0 for a pattern that does not run.
  uint32_t stops() const noexcept { return stops_; }
  // Scheduled trips of the date.
  uint32_t trips() const noexcept { return trips_; }

  int32_t arrival(size_t trip, size_t pos) const noexcept { return arrivals_[pos * trips_ + trip]; }
  int32_t departure(size_t trip, size_t pos) const noexcept {
    return departures_[pos * trips_ + trip];
  }
  // Every scheduled trip's time at one stop position, in trip order.
  std::span<const int32_t> arrivals_at(size_t pos) const noexcept {
    return {arrivals_ + pos * trips_, trips_};
  }
  std::span<const int32_t> departures_at(size_t pos) const noexcept {
    return {departures_ + pos * trips_, trips_};
  }

 private:
  const int32_t* arrivals_ = nullptr;
  const int32_t* departures_ = nullptr;
  uint32_t trips_ = 0;
  uint32_t stops_ = 0;
};

class DayTimetable {
 public:
  size_t pattern_count() const noexcept { return stops_.size(); }

  // Whether the pattern runs on the date in the request's modes.
  bool runs(PatternIdx p) const noexcept { return flags_[p.pos()] & kRuns; }
  // The pattern runs and has scheduled (frequency) trips as built; a running
  // pattern may have runs_scheduled with no scheduled trip of the date.
  bool runs_scheduled(PatternIdx p) const noexcept { return flags_[p.pos()] & kRunsScheduled; }
  bool runs_frequency(PatternIdx p) const noexcept { return flags_[p.pos()] & kRunsFrequency; }

  // The trips of the date; absent when the pattern does not run.
  std::optional<PatternTrips> pattern_trips(PatternIdx p) const noexcept {
    if (!runs(p)) return std::nullopt;
    return PatternTrips{scheduled_trips(p), frequency_trip_positions(p), sorted(p)};
  }
  std::span<const TripIdx> scheduled_trips(PatternIdx p) const noexcept {
    return range(scheduled_, sched_begin_, p);
  }
  std::span<const TripIdx> frequency_trip_positions(PatternIdx p) const noexcept {
    return range(frequency_, freq_begin_, p);
  }
  bool sorted(PatternIdx p) const noexcept { return flags_[p.pos()] & kSorted; }

  PatternSchedule schedule(PatternIdx p) const noexcept {
    const size_t at = time_begin_[p.pos()];
    return PatternSchedule(arrivals_.data() + at, departures_.data() + at,
                           sched_begin_[p.pos() + 1] - sched_begin_[p.pos()], stops_[p.pos()]);
  }

  // Per stop position of a running pattern: kPickup when a vehicle may be
  // boarded there, kDropOff when one may be left; empty for a pattern that
  // does not run. (The pattern's own flags, one byte per position for the
  // scans.)
  static constexpr uint8_t kPickup = 1, kDropOff = 2;
  std::span<const uint8_t> stop_flags(PatternIdx p) const noexcept {
    const size_t at = flags_begin_[p.pos()];
    return {stop_flags_.data() + at, stops_[p.pos()]};
  }

  // One entry per frequency-based trip of the date, in the order of
  // frequency_trip_positions.
  std::span<const FrequencyTripInfo> frequency_trips(PatternIdx p) const noexcept {
    return range(frequency_info_, freq_begin_, p);
  }

  // Bytes of the timetable's own arrays (capacity), for memory figures.
  size_t memory_bytes() const noexcept;

 private:
  friend Result<DayTimetable, std::string> day_timetable(const TransitLayer&, const ServiceFlags&,
                                                         std::span<const TransitMode>);
  static constexpr uint8_t kRuns = 1, kRunsScheduled = 2, kRunsFrequency = 4, kSorted = 8;

  template <class T>
  static std::span<const T> range(const std::vector<T>& v, const std::vector<uint32_t>& begin,
                                  PatternIdx p) noexcept {
    return {v.data() + begin[p.pos()], v.data() + begin[p.pos() + 1]};
  }

  // Per pattern.
  std::vector<uint8_t> flags_;
  std::vector<uint32_t> stops_;  // pattern -> stop count (0 when not running)
  // Per pattern and one more: offsets of each pattern's range.
  std::vector<uint32_t> sched_begin_;  // into scheduled_
  std::vector<uint32_t> freq_begin_;   // into frequency_ and frequency_info_
  std::vector<uint64_t> time_begin_;   // into arrivals_ and departures_
  std::vector<uint64_t> flags_begin_;  // into stop_flags_ (per pattern only)
  std::vector<TripIdx> scheduled_;
  std::vector<TripIdx> frequency_;
  std::vector<FrequencyTripInfo> frequency_info_;
  std::vector<int32_t> arrivals_;  // stop-major blocks, one per pattern
  std::vector<int32_t> departures_;
  std::vector<uint8_t> stop_flags_;  // per running pattern, one byte per stop position
};

// The timetable of the date whose service flags are `service_active` (from
// active_services), for the request's modes. Fails, with no partial result,
// on the first of: a frequency entry with headway_secs below 1 anywhere in
// the layer (whether or not its trip runs); in pattern order, a route type
// with no mode (whatever the modes and the date), or a scheduled trip of the
// date whose arrivals do not number the pattern's stops or whose departures
// do not number its arrivals.
Result<DayTimetable, std::string> day_timetable(const TransitLayer& layer,
                                                const ServiceFlags& service_active,
                                                std::span<const TransitMode> transit_modes);

}  // namespace velkora
