/*
 * Turns a transit layer into the flat arrays of one date's timetable, in two passes over the
 * patterns. The first checks and counts, so every data-dependent error return comes before the
 * time arrays are sized. The second applies the same pattern and service tests again, fills the
 * arrays and closes each pattern's offset range. The two passes must keep selecting the same
 * trips, because the time blocks are written by index into space sized from the first pass's
 * count.
 */
#include "raptor/timetable.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"

namespace velkora {

namespace {

std::string headway_text(const Trip& trip, int32_t headway) {
  return "trip '" + trip.trip_id + "' runs by frequency with a headway_secs of " +
         std::to_string(headway) +
         "; public transport cannot be routed on a network with such an entry: give it a "
         "positive headway_secs in frequencies.txt and build the network again";
}

// Works on lists of any length, since the checking pass does not compare a frequency trip's times
// with the stop count. Empty departures keep both bounds at 0.
FrequencyTripInfo frequency_info(const Trip& trip) {
  FrequencyTripInfo info;
  if (!trip.departures.empty()) {
    auto [lo, hi] = std::minmax_element(trip.departures.begin(), trip.departures.end());
    info.earliest_departure = *lo;
    info.latest_departure = *hi;
  }
  const auto& a = trip.arrivals;
  const auto& d = trip.departures;
  bool monotone = a.size() == d.size();
  // Equal times pass, and the first position has no earlier departure to compare with. Arrivals
  // {0, 100} with departures {500, 600} fail at q = 1, because 100 < 500.
  for (size_t q = 0; monotone && q < a.size(); ++q)
    monotone = d[q] >= a[q] && (q == 0 || a[q] >= d[q - 1]);
  info.monotone = monotone;
  return info;
}

// No trip leaves any stop before the trip listed just before it, over the
// positions both departure lists have.
bool trips_sorted(const Pattern& pattern, std::span<const TripIdx> scheduled) {
  // Comparing neighbours is enough: the caller has already checked that the lists have equal
  // length, so the order carries over from trip to trip. With no trip or one trip the result is
  // true.
  for (size_t i = 1; i < scheduled.size(); ++i) {
    const auto& a = pattern.trips[scheduled[i - 1].pos()].departures;
    const auto& b = pattern.trips[scheduled[i].pos()].departures;
    const size_t n = std::min(a.size(), b.size());
    for (size_t q = 0; q < n; ++q)
      if (a[q] > b[q]) return false;
  }
  return true;
}

uint32_t offset32(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max())
    internal_error("the day timetable has more than 2^32 - 1 trips");
  return static_cast<uint32_t>(n);
}

}  // namespace

size_t DayTimetable::memory_bytes() const noexcept {
  return flags_.capacity() * sizeof(uint8_t) + stops_.capacity() * sizeof(uint32_t) +
         sched_begin_.capacity() * sizeof(uint32_t) + freq_begin_.capacity() * sizeof(uint32_t) +
         time_begin_.capacity() * sizeof(uint64_t) + scheduled_.capacity() * sizeof(TripIdx) +
         frequency_.capacity() * sizeof(TripIdx) +
         frequency_info_.capacity() * sizeof(FrequencyTripInfo) +
         arrivals_.capacity() * sizeof(int32_t) + departures_.capacity() * sizeof(int32_t) +
         flags_begin_.capacity() * sizeof(uint64_t) + stop_flags_.capacity();
}

Result<DayTimetable, std::string> day_timetable(const TransitLayer& layer,
                                                const ServiceFlags& service_active,
                                                std::span<const TransitMode> transit_modes) {
  // A bad headway refuses the layer whether or not its trip runs on the date.
  for (const Pattern& pattern : layer.patterns)
    for (const Trip& trip : pattern.trips)
      for (const FrequencyEntry& f : trip.frequencies)
        if (f.headway_secs < 1) return err(headway_text(trip, f.headway_secs));

  const size_t P = layer.patterns.size();
  DayTimetable t;
  t.flags_.assign(P, 0);
  t.stops_.assign(P, 0);
  t.sched_begin_.reserve(P + 1);
  t.freq_begin_.reserve(P + 1);
  t.time_begin_.reserve(P + 1);
  // The leading 0 lets pattern p's range be read as begin[p] to begin[p + 1], without a special
  // case for the first pattern.
  t.sched_begin_.push_back(0);
  t.freq_begin_.push_back(0);
  t.time_begin_.push_back(0);

  // Every check in pattern order, and the sizes, so that each array is
  // allocated once and filled without a failure half-way.
  std::vector<uint8_t> running(P, 0);
  size_t n_sched = 0, n_freq = 0, n_times = 0, n_positions = 0;
  for (size_t p = 0; p < P; ++p) {
    const Pattern& pattern = layer.patterns[p];
    VK_TRY(bool runs, route_type_allowed(pattern, transit_modes, service_active));
    if (!runs) continue;
    running[p] = 1;
    const size_t stops = pattern.stops.size();
    n_positions += stops;
    for (const Trip& trip : pattern.trips) {
      if (!service_active.at(trip.service)) continue;
      if (!trip.frequencies.empty()) {
        ++n_freq;
        continue;
      }
      if (trip.arrivals.size() != stops || trip.departures.size() != trip.arrivals.size()) {
        // Reports the list that is wrong: with 3 stops, 3 arrivals and 2 departures the message
        // says 2 times.
        size_t times =
            trip.arrivals.size() != stops ? trip.arrivals.size() : trip.departures.size();
        return err("trip " + trip.trip_id + " has " + std::to_string(times) + " times for " +
                   std::to_string(stops) + " stops");
      }
      ++n_sched;
      n_times += stops;
    }
  }
  t.scheduled_.reserve(n_sched);
  t.frequency_.reserve(n_freq);
  t.frequency_info_.reserve(n_freq);
  // Sized rather than reserved, because the stop-major fill below writes by index and not in
  // ascending order.
  t.arrivals_.resize(n_times);
  t.departures_.resize(n_times);
  t.flags_begin_.reserve(P);
  t.stop_flags_.reserve(n_positions);

  size_t time_at = 0;
  for (size_t p = 0; p < P; ++p) {
    const Pattern& pattern = layer.patterns[p];
    // Pushed for patterns that do not run as well, so that the index stays the pattern's position.
    // No closing entry is needed, as the length comes from stops_.
    t.flags_begin_.push_back(t.stop_flags_.size());
    if (running[p]) {
      // A position beyond the end of a pickup or drop-off list counts as not allowed.
      for (size_t q = 0; q < pattern.stops.size(); ++q)
        t.stop_flags_.push_back(static_cast<uint8_t>(
            (q < pattern.pickup_allowed.size() && pattern.pickup_allowed[q] ? DayTimetable::kPickup : 0) |
            (q < pattern.drop_off_allowed.size() && pattern.drop_off_allowed[q] ? DayTimetable::kDropOff
                                                                                : 0)));
      const size_t sched_from = t.scheduled_.size();
      for (size_t i = 0; i < pattern.trips.size(); ++i) {
        const Trip& trip = pattern.trips[i];
        if (!service_active.at(trip.service)) continue;
        if (trip.frequencies.empty()) {
          t.scheduled_.push_back(TripIdx::at(i));
        } else {
          t.frequency_.push_back(TripIdx::at(i));
          t.frequency_info_.push_back(frequency_info(trip));
        }
      }
      std::span<const TripIdx> scheduled(t.scheduled_.data() + sched_from,
                                         t.scheduled_.size() - sched_from);
      const size_t stops = pattern.stops.size();
      const size_t n = scheduled.size();
      for (size_t i = 0; i < n; ++i) {
        const Trip& trip = pattern.trips[scheduled[i].pos()];
        for (size_t q = 0; q < stops; ++q) {
          // With n = 3 trips, trip i = 1 at stop position q = 2 lands at 2 * 3 + 1 = 7 within the
          // block.
          t.arrivals_[time_at + q * n + i] = trip.arrivals[q];
          t.departures_[time_at + q * n + i] = trip.departures[q];
        }
      }
      uint8_t flags = DayTimetable::kRuns;
      if (trips_sorted(pattern, scheduled)) flags |= DayTimetable::kSorted;
      if (pattern.has_scheduled_trips) flags |= DayTimetable::kRunsScheduled;
      if (pattern.has_frequency_trips) flags |= DayTimetable::kRunsFrequency;
      t.flags_[p] = flags;
      t.stops_[p] = offset32(stops);
      time_at += n * stops;
    }
    // A pattern that does not run repeats the previous offset and so gets an empty range: 2 trips,
    // not running, 3 trips gives 0, 2, 2, 5.
    t.sched_begin_.push_back(offset32(t.scheduled_.size()));
    t.freq_begin_.push_back(offset32(t.frequency_.size()));
    t.time_begin_.push_back(time_at);
  }
  return t;
}

}  // namespace velkora
