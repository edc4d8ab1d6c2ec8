// Range RAPTOR: the public-transport search of one origin over a departure
// window. From the stops the origin reaches by its access mode, it finds for
// every departure minute of the window, and for every random draw of the
// frequency-based trips, the earliest ride arrival at every stop with at most
// max_rides rides, as seconds after the departure minute.
//
// Minutes run from the last of the window down to departure_time; each
// minute starts from the round states of the minute after it (arrivals below
// the new limit stay valid: the range property). With frequency-based trips
// each minute first runs a scheduled pass (frequency entries boarded in
// their worst case), then every draw starts from a copy of that pass with
// newly drawn offsets. Iteration 0 is the last minute's first draw.
//
// Round states: round k is created only when the search first needs it (in
// a minute or draw in which round k - 1 has a marked stop, or, for a drawn
// frequency scan, a stop below round k - 2), as a copy of round k - 1; a
// round never scanned holds the values of the round below it, so the output
// (read from round min(max_rides, highest existing round)) is that of a
// search holding max_rides + 1 rounds from the start, while memory follows
// the rides taken. The draws' copies follow the same rule per draw.
//
// Threads: the layer, transfers, timetable and parameters are shared
// read-only; the workspace and the outputs belong to the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "parallel/workers.hpp"
#include "raptor/frequency.hpp"
#include "raptor/paths.hpp"
#include "raptor/round_state.hpp"
#include "raptor/rounds.hpp"

namespace velkora {

// (stop, seconds from leaving the origin to reaching the stop), ascending by
// stop; every stop index below the layer's stop count.
using AccessStops = std::vector<std::pair<StopIdx, int32_t>>;

// The search state of one worker, reused from origin to origin: the round
// states, the draws' copies, the frequency offsets with their generator, the
// pattern bitset and the row buffer. Made once per worker for one transit
// layer (it is a fault to search another layer with it). Not thread-safe.
class RaptorWorkspace {
 public:
  explicit RaptorWorkspace(const TransitLayer& layer);

  // Round states allocated so far (scheduled pass and draws' copies); a
  // call allocates only when it needs more rounds than any call before.
  size_t round_states_created() const noexcept { return rounds_.size() + draws_.size(); }

  // For tests: create max_rides + 1 round states (and as many copies) at the
  // start of every call and copy every round up stop by stop, as a search
  // without lazy rounds and without the marks' bookkeeping does.
  void set_create_every_round(bool on) noexcept { every_round_ = on; }

  const TransitLayer& layer() const noexcept { return *layer_; }
  // The offsets of the last draw of the last call (for tests).
  const FrequencyOffsets& offsets() const noexcept { return offsets_; }

 private:
  template <bool kPaths>
  friend class RangeSearch;

  const TransitLayer* layer_;
  std::vector<RoundState> rounds_;  // scheduled pass
  std::vector<RoundState> draws_;   // a draw's copies
  FrequencyOffsets offsets_;
  PatternScratch scratch_;
  // Stops where some round below the one being opened changed since the
  // minute (or the draw) began: the only stops where that round can lie
  // above the one below it.
  std::vector<uint64_t> best_changed_, ride_changed_;
  std::vector<int32_t> row_;  // one value per stop
  bool every_round_ = false;
};

// Iterations per departure minute: ceil(draws / time_window) in double
// precision, saturated to 64 bits, when the layer has frequency-based trips
// and draws >= 1; else 1.
uint64_t iterations_per_minute(const TransitLayer& layer, const RaptorParams& params);
// Iterations of a search: per minute x time_window, 0 for a window below 1.
uint64_t raptor_iterations(const TransitLayer& layer, const RaptorParams& params);

// Fills `out` (sized by reset_travel_times first) for one origin. A raised
// `cancel` is noticed at the start of each minute and each draw, leaving the
// remaining iterations unreached; the caller tests the flag afterwards.
void range_raptor(const TransitLayer& layer, const StopTransfers& transfers,
                  const DayTimetable& timetable, std::span<const std::pair<StopIdx, int32_t>> access,
                  const RaptorParams& params, const CancelFlag& cancel, StopTravelTimes& out,
                  RaptorWorkspace& workspace);

// The same search recording paths: `rows` gets one row of one value per stop
// per iteration (iteration-major: stop s of iteration j at j x stops + s),
// and `pool` the paths to the stops whose `targets` flag (one per stop) is
// set. Both are emptied first. Paths found again unchanged from one minute to
// the one before are shared when the layer has no frequency-based trips.
void range_raptor_with_paths(const TransitLayer& layer, const StopTransfers& transfers,
                             const DayTimetable& timetable,
                             std::span<const std::pair<StopIdx, int32_t>> access,
                             const RaptorParams& params, const CancelFlag& cancel,
                             std::span<const uint8_t> targets, std::vector<int32_t>& rows,
                             PathPool& pool, RaptorWorkspace& workspace);

}  // namespace velkora
