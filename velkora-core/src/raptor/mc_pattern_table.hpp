// The per-pattern tables of the multi-criteria search: for every running
// pattern whose trips are all scheduled and regular, the trips of the date
// with their times laid out position-major, so that the table scan reads one
// contiguous row per stop position and finds the first catchable trip by a
// forward walk. Patterns without a table (frequency-based ones, patterns
// mixing both kinds of trips, trips whose stop times do not number the
// pattern's stops) are scanned by the general scan (raptor/mcraptor.hpp).
//
// Built once per request (or once per process for the itinerary planner,
// through McPatternTableOnce) on one thread, then read by every worker at
// once without locks.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ids.hpp"
#include "transit/layer.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora {

// With n listed trips and M stop positions.
struct McPatternTable {
  std::vector<uint32_t> trips;      // positions in the pattern's trips of those running on the date
  std::vector<int32_t> departures;  // n x M, trip k at position p at p * n + k
  std::vector<int32_t> arrivals;    // n x M, the same layout
  // Per listed trip: the largest position p >= 1 whose arrival is earlier
  // than the one at p - 1, or 0 when its arrivals never decrease.
  std::vector<uint32_t> last_drop;
  std::vector<uint8_t> last_visit;  // per position: its stop is not visited again later
  std::vector<uint8_t> revisit;     // per position: its stop was visited at an earlier position

  size_t trip_count() const noexcept { return trips.size(); }
};

// One optional table per pattern, in pattern order.
using McPatternTables = std::vector<std::optional<McPatternTable>>;

// The tables of a layer for the date's services and the request's pattern
// flags (pattern_modes). A pattern gets one when its flag is 1, it has
// scheduled and no frequency-based trips, and every trip has exactly as many
// arrivals and departures as the pattern has stops and no frequency entry.
McPatternTables mc_pattern_table(const TransitLayer& layer, const PatternFlags& pattern_active,
                                 const ServiceFlags& service_active);

// Tables built on first use and shared from then on; the first caller's
// layer and flags make them.
struct McPatternTableOnce {
  std::once_flag once;
  McPatternTables tables;
};
const McPatternTables& init_mc_pattern_table(McPatternTableOnce& holder, const TransitLayer& layer,
                                             const PatternFlags& pattern_active,
                                             const ServiceFlags& service_active);

}  // namespace velkora
