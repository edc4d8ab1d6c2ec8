// Expanded and arrival matrices: for every origin and destination, the trips
// of every departure minute and random draw of the window with their
// breakdowns (the departure search), or the latest departure minute from
// which the destination is still reached by the end of the window (the
// arrival search).
//
// Both share one set-up, one per-origin worker and the trip breakdowns of
// analysis/breakdown.hpp; they differ in the rule that turns a destination's
// trips into rows. Neither uses fares: the range search is always the one
// with paths, and the paths are recorded only for the stops from which some
// destination can be reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/breakdown.hpp"
#include "analysis/expanded.hpp"
#include "base/ids.hpp"
#include "base/result.hpp"
#include "raptor/paths.hpp"

namespace velkora {

// A destination's egress stops with their seconds, in the order in which
// the expanded search tries them (below).
using ExpandedEgress = std::vector<std::pair<StopIdx, int32_t>>;

// The egress list of one destination from its egress amounts (mm, or s for
// driving; ascending by stop): the stops added in that order to a fresh
// TroveIntSet (23 slots, at most 11 keys before it grows, load factor 0.5)
// and visited in its iteration order, from the last slot down; each stop's
// amount / speed (32-bit division, truncating) kept when below `limit`
// seconds. Every stop of `amounts` gets its `targets` flag set. The order is
// the set's, not the stops': ties between egress stops go to the first in
// it.
ExpandedEgress egress_list_in_hash_order(std::span<const std::pair<StopIdx, int32_t>> amounts,
                                         int32_t speed, int32_t limit,
                                         std::span<uint8_t> targets);

// Fills a destination's per-iteration lists (`trips.time` holding the direct
// time in every iteration, `path` -1, `egress` 0) from the search rows
// (iteration-major, `stops` per iteration), each stop's minimum over the
// iterations and the destination's egress list: an egress stop improves an
// iteration only when strictly better and below `limit` seconds, so the
// direct trip keeps a tie with a transit trip and, of two stops giving the
// same time, the first in the list keeps it. A stop whose minimum plus its
// egress is at or above the largest current value (lowered to the limit) is
// skipped whole.
void best_destination_time(std::span<const int32_t> rows, size_t stops,
                           std::span<const int32_t> stop_minimum, const PathPool& pool,
                           std::span<const std::pair<StopIdx, int32_t>> egress, int32_t limit,
                           DestinationTrips& trips);

// What the row rules take from their driver and the context.
struct RowRule {
  int32_t departure_time = 0;     // s after midnight: minute index 0
  int32_t time_window = 0;        // minutes K
  uint64_t draws_per_minute = 1;  // L: the rows of a minute
  int32_t limit = 0;              // whole minutes of a BreakdownRow
  int32_t deadline = 0;           // arrival search: departure_time + 60 x time_window
};

// What one destination brings to a row rule besides its trips: the first
// direct trip (the fastest iteration without a chosen path), when any, and
// whether some iteration has a chosen path.
struct DestinationChoice {
  uint32_t destination = 0;
  std::optional<PathSummary> direct;
  bool any_path = false;
};

// The departure search's rows of one destination, appended to `out`: for
// every minute index, one row per draw 1 to L, the minute's trips in the trip
// order and then the direct trip's breakdown for the draws they leave; rows
// whose trip is over the limit carry no breakdown. Nothing without a direct
// trip or a chosen path. Fails with the error of describe_path.
Result<Unit, std::string> departure_rows(const RowRule& rule, const OriginTrips& origin,
                                         RoutesTexts& routes, DestinationTrips& trips,
                                         const DestinationChoice& choice,
                                         std::vector<ExpandedRow>& out);

// The arrival search's row of one destination, appended to `out`: from the
// last minute index down, the first minute whose trips (in the trip order;
// then the direct trip, when the minute found fewer than L trips) include
// one whose total, in seconds rounded half up, ends by the deadline. At most
// one row; none when no trip ends in time. Fails as departure_rows.
Result<Unit, std::string> arrival_row(const RowRule& rule, const OriginTrips& origin,
                                      RoutesTexts& routes, DestinationTrips& trips,
                                      const DestinationChoice& choice,
                                      std::vector<ExpandedRow>& out);

// The rows over all origins.
size_t expanded_row_count(const ExpandedRows& rows) noexcept;

}  // namespace velkora
