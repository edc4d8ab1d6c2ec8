// The random offsets of the frequency entries: per entry of every trip of a
// pattern with frequency-based trips, the seconds by which the entry's first
// vehicle starts after its start_time in the current draw.
//
// Offsets are drawn from one MersenneTwister per search, pattern by pattern in
// the iteration order of a Trove integer hash set that received the patterns
// in ascending order, then trip by trip and entry by entry, so that a seed
// always gives every entry the same sequence of offsets. Trips that do not run
// on the date draw too: adding a service date never shifts other entries.
//
// One FrequencyOffsets belongs to one search (a worker's workspace keeps one
// and reseeds it for every origin); nothing here is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/ids.hpp"
#include "numerics/jcompat.hpp"
#include "transit/layer.hpp"

namespace velkora {

class FrequencyOffsets {
 public:
  // The patterns with frequency-based trips, in the draw order.
  std::span<const PatternIdx> frequency_patterns() const noexcept { return patterns_; }

  // Offset of entry `entry` of trip `trip` (position in the pattern's trips)
  // of a pattern with frequency-based trips; -1 until the first draw.
  int32_t offset(PatternIdx p, TripIdx trip, size_t entry) const noexcept {
    return values_[entry_begin_[trip_begin_[p.pos()] + trip.pos()] + entry];
  }
  // The offsets of one trip's entries, in entry order.
  std::span<const int32_t> trip_offsets(PatternIdx p, TripIdx trip) const noexcept {
    const size_t t = trip_begin_[p.pos()] + trip.pos();
    return {values_.data() + entry_begin_[t], values_.data() + entry_begin_[t + 1]};
  }
  // Number of frequency entries over the layer.
  size_t entry_count() const noexcept { return values_.size(); }

  MersenneTwister& generator() noexcept { return generator_; }

 private:
  friend FrequencyOffsets make_frequency_offsets(const TransitLayer&, const MersenneTwister&);
  friend void reseed_frequency_offsets(FrequencyOffsets&, const MersenneTwister&);
  friend void randomize_offsets(FrequencyOffsets&, const TransitLayer&);
  explicit FrequencyOffsets(const MersenneTwister& g) : generator_(g) {}

  std::vector<PatternIdx> patterns_;
  // Per pattern and one more: its first trip in entry_begin_ (patterns
  // without frequency-based trips take none).
  std::vector<uint32_t> trip_begin_;
  // Per trip of those patterns and one more: its first value.
  std::vector<uint32_t> entry_begin_;
  // The offsets, stored by pattern index, trip and entry.
  std::vector<int32_t> values_;
  MersenneTwister generator_;
};

// Offsets for every frequency entry of the layer, all -1, owning a copy of
// the seeded generator. Allocates.
FrequencyOffsets make_frequency_offsets(const TransitLayer& layer, const MersenneTwister& generator);

// The state make_frequency_offsets gives for this generator, without
// allocating: every offset -1 and the generator replaced. The offsets must
// have been made for the same layer.
void reseed_frequency_offsets(FrequencyOffsets& offsets, const MersenneTwister& generator);

// Draws a new value for every offset: for each pattern in frequency_patterns
// order, each of its trips in order and each of their entries in order,
// mt_next_int with the entry's headway_secs as the bound (a headway below 1
// is a fault; the day timetable refuses such a layer first).
void randomize_offsets(FrequencyOffsets& offsets, const TransitLayer& layer);

// Seed of a search's draws. With a seed: Java's Objects.hash(seed, lat, lon)
// in wrapping 32-bit arithmetic (29791 + 961 seed + 31 h(lat) + h(lon), h
// being Double.hashCode, all NaNs alike), sign-extended to 64 bits. Without:
// the wall clock in nanoseconds since 1970 (0 before it).
uint64_t raptor_seed(std::optional<int32_t> seed, double origin_lat, double origin_lon);

}  // namespace velkora
