/*
 * Keeps a random offset for each frequency entry of a transit layer and derives the seed for an
 * origin's random draws. make_frequency_offsets lays out the flat storage once;
 * reseed_frequency_offsets restarts it with another generator without rebuilding the layout, and
 * randomize_offsets then fills it for one draw. The layer must stay unchanged between these calls,
 * as the indexes follow its trips and entries.
 */
#include "raptor/frequency.hpp"

#include <chrono>
#include <limits>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

uint32_t offset32(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max())
    internal_error("more than 2^32 - 1 frequency entries in a transit layer");
  return static_cast<uint32_t>(n);
}

}  // namespace

// Two index levels lead to the values. If pattern 0 has no frequency trips and pattern 1 has trips
// with 2 and 1 entries, trip_begin_ is {0, 0, 2} and entry_begin_ is {0, 2, 3}.
FrequencyOffsets make_frequency_offsets(const TransitLayer& layer, const MersenneTwister& generator) {
  FrequencyOffsets o(generator);
  TroveIntSet set;  // 23 slots, load factor 0.5
  const size_t n_patterns = layer.patterns.size();
  o.trip_begin_.reserve(n_patterns + 1);
  o.entry_begin_.push_back(0);
  size_t values = 0;
  for (size_t p = 0; p < n_patterns; ++p) {
    o.trip_begin_.push_back(offset32(o.entry_begin_.size() - 1));
    const Pattern& pattern = layer.patterns[p];
    if (!pattern.has_frequency_trips) continue;
    trove_add(set, static_cast<int32_t>(p));
    for (const Trip& trip : pattern.trips) {
      values += trip.frequencies.size();
      o.entry_begin_.push_back(offset32(values));
    }
  }
  o.trip_begin_.push_back(offset32(o.entry_begin_.size() - 1));
  o.values_.assign(values, -1);
  o.patterns_.reserve(set.size());
  // The set's iteration order is kept, as it decides which pattern draws first from the generator.
  set.for_each([&](int32_t p) { o.patterns_.push_back(PatternIdx(static_cast<uint32_t>(p))); });
  return o;
}

void reseed_frequency_offsets(FrequencyOffsets& offsets, const MersenneTwister& generator) {
  offsets.generator_ = generator;
  // -1 marks an offset not yet drawn.
  std::fill(offsets.values_.begin(), offsets.values_.end(), -1);
}

// Each call carries on from the generator's current state, so repeated calls give new offsets.
void randomize_offsets(FrequencyOffsets& o, const TransitLayer& layer) {
  for (PatternIdx p : o.patterns_) {
    const Pattern& pattern = layer.patterns[p];
    int32_t* v = o.values_.data() + o.entry_begin_[o.trip_begin_[p.pos()]];
    for (const Trip& trip : pattern.trips)
      for (const FrequencyEntry& f : trip.frequencies) *v++ = mt_next_int(o.generator_, f.headway_secs);
  }
}

uint64_t raptor_seed(std::optional<int32_t> seed, double origin_lat, double origin_lon) {
  if (seed) {
    // Equals Java's 31-based array hash of seed, latitude and longitude, wrapping at 32 bits. The
    // cast below extends the sign, so -1 becomes 2^64 - 1.
    int32_t h = wrapping_add_i32(29791, wrapping_mul_i32(961, *seed));
    h = wrapping_add_i32(h, wrapping_mul_i32(31, java_double_hash(origin_lat)));
    h = wrapping_add_i32(h, java_double_hash(origin_lon));
    return static_cast<uint64_t>(static_cast<int64_t>(h));
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

}  // namespace velkora
