// Fare bounds for the trip-options planner, which keeps several partial
// journeys per stop and must decide, before the fares of their later rides
// are known, whether one makes another pointless: the bounds of the fare
// tables (built once per request), the boarding rule on the planner's
// four-field state, and the test whether one fare state is at least as good
// as another for every continuation.
//
// IncrementalFares is read-only once built and shared by the planner's
// workers; the two functions are pure, allocate nothing and read a fixed
// number of table entries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/ids.hpp"
#include "fares/calculator.hpp"
#include "fares/rules.hpp"

namespace velkora {

// The fare state of a trip-options label: FareState without last_boarding.
struct OptionFareState {
  int32_t fare = 0;            // cents so far
  int32_t last_pattern = -1;   // -1 before the first ride
  int32_t window_start = 0;    // latest boarding that paid
  int32_t discounts_used = 0;

  friend bool operator==(const OptionFareState&, const OptionFareState&) = default;
};

// A cell (a, b) of the transfer table is counted when it is present and both
// types are the fare type of at least one pattern; min(a) and max(a) are the
// smallest and largest pattern fare of type a, pair(a, b) the cell's fare.
struct IncrementalFares {
  const FareCalculator* calculator = nullptr;
  std::vector<bool> type_has_transfers;          // type -> some present cell (a, b)
  std::vector<bool> type_needs_distinct_routes;  // type -> (a, a) present and no same-route transfer
  // pattern -> the number of its row's route_id text, in order of first
  // appearance over the patterns (an absent route_id is one more text).
  IdxVec<PatternIdx, int32_t> route_numbers;
  // type a -> over its counted cells (a, b), with m = pair(a, b) - min(a) -
  // min(b): the largest of 0 and m, of 0 and m + d(b), of 0 and m +
  // largest_discount, where d(b) is the largest of 0 and max(b) + max(c) -
  // pair(b, c) over b's counted cells. Zeros without counted cells.
  std::vector<std::array<int64_t, 3>> surcharge_bounds;
  int64_t largest_discount = 0;    // largest of 0 and max(a) + max(b) - pair(a, b)
  int64_t largest_surcharge = 0;   // largest of 0 and pair(a, b) - min(a) - min(b)
  int64_t smallest_increment = 0;  // smallest of 0 and pair(a, b) - max(a)
  // No present cell at all, max_discounted_transfers <= 0 or a negative
  // allowance: no discount can ever be taken.
  bool no_discounts = false;
};

// The bounds of `c`, which must outlive them.
IncrementalFares build_incremental_fares(const FareCalculator& c);

// The state after boarding pattern `p` at `t`: fare_after_boarding on the
// four fields (the same tests in the same order; the rule reads no
// last_boarding).
inline OptionFareState incremental_board(const IncrementalFares& inc, const OptionFareState& s, PatternIdx p,
                                         int32_t t) {
  const FareState n =
      fare_after_boarding(*inc.calculator, FareState{s.fare, s.last_pattern, s.window_start, s.discounts_used, -1}, p, t);
  return {n.fare, n.last_pattern, n.window_start, n.discounts_used};
}

// Whether the partial journey with fare state s1 is at least as good in fare
// as the one with s2 for every continuation. `same_time`: both labels arrive
// at the same time; `time`: the arrival time of s2's label (the later one),
// `limit` the search's latest time (seconds); `rides_left_1` and
// `rides_left_2` the rides each label may still take. States whose last rides
// have different fare types never dominate each other.
bool fare_state_dominates(const IncrementalFares& inc, const OptionFareState& s1, const OptionFareState& s2,
                          bool same_time, int32_t time, int32_t limit, int64_t rides_left_1, int64_t rides_left_2);

}  // namespace velkora
