// The steps of one RAPTOR round, in the order range RAPTOR calls them for
// round k: copy_round, scan_scheduled_patterns, scan_frequency_patterns and,
// but after the last round, relax_transfers. A scan reads rounds k - 1 and
// k - 2 and writes round k only.
//
// Each step has a times form (kPaths false: the round states' path lists are
// empty and never read) and a path form (kPaths true: the path lists hold one
// entry per stop and are kept in step with the times). Both forms give the
// same times. The form and the frequency scan's mode are template
// parameters, so the scan loops carry no branch on them.
//
// Boarding: a scheduled trip leaves a stop strictly later than the arrival
// there + BOARD_SLACK; a frequency-based vehicle at or after it.
//
// None of the steps allocates; they touch only the given round states and
// the scratch, and read the context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raptor/frequency.hpp"
#include "raptor/round_state.hpp"

namespace velkora {

inline constexpr int32_t BOARD_SLACK = 60;  // s

// Which patterns a scan considers: those that run scheduled trips, or
// frequency-based ones, on the date (the day timetable's flags).
enum class PatternKind { Scheduled, Frequency };
// How a scan chooses its patterns and boarding stops: stops marked in round
// k - 1, or stops whose best time in round k - 1 is below round k - 2's
// (below kUnreached when k - 1 is 0).
enum class ScanBy { Marks, Improvement };

// A bitset over the layer's patterns and the list it gives; sized once per
// workspace.
struct PatternScratch {
  std::vector<uint64_t> bits;
  std::vector<uint32_t> list;  // ascending pattern indices
  // Stops whose best time in round k - 1 is below round k - 2's, as the
  // improvement mode of patterns_to_scan found them.
  std::vector<uint64_t> improved;
};

void resize_pattern_scratch(PatternScratch& scratch, size_t patterns, size_t stops);

// Fills scratch.list with the patterns of the given kind through the stops
// that round `prev` (= k - 1) chooses by `by`, ascending; by improvement,
// also scratch.improved with those stops. `rounds` holds at least rounds 0
// to prev.
template <PatternKind kKind>
void patterns_to_scan(const RaptorContext& ctx, std::span<const RoundState> rounds, size_t prev,
                      ScanBy by, PatternScratch& scratch);

// Round k takes, stop by stop, the smaller of its time and round k - 1's;
// the path form takes round k - 1's path fields with its time on ties.
template <bool kPaths>
void copy_round(std::span<RoundState> rounds, size_t k);
// The same, visiting only the stops set in `best_changed` (for best_times
// and transfer_from) and `ride_changed` (for the ride fields): for when round
// k is known to be nowhere above round k - 1 but at those stops (as range
// RAPTOR knows from the marks of the lower rounds since the last copy).
template <bool kPaths>
void copy_round_at(std::span<RoundState> rounds, size_t k, const std::vector<uint64_t>& best_changed,
                   const std::vector<uint64_t>& ride_changed);

template <bool kPaths>
void scan_scheduled_patterns(const RaptorContext& ctx, std::span<RoundState> rounds, size_t k,
                             PatternScratch& scratch);

// kWorstCase: the scheduled pass's scan, boarding the latest vehicle an entry
// could send (offsets unread). Otherwise the draw's scan with the drawn
// offsets. Times of entries with unreadable start or end times are worked
// out in 64 bits.
template <bool kPaths, bool kWorstCase>
void scan_frequency_patterns(const RaptorContext& ctx, std::span<RoundState> rounds, size_t k,
                             const FrequencyOffsets& offsets, PatternScratch& scratch);

// Walking transfers from every stop whose ride time improved in this round.
template <bool kPaths>
void relax_transfers(const RaptorContext& ctx, RoundState& round);

// The path form's update of a ride arrival (nothing at or beyond the limit).
void record_ride_arrival(RoundState& round, uint32_t stop, int32_t arrival, int32_t pattern,
                         int32_t board_stop, int32_t board_time);

}  // namespace velkora
