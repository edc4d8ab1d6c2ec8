// The tables a trip-options request builds once from the transit layer
// (the day's trips of every pattern and the graph of lower bounds), and the
// bounds of one origin-destination pair derived from them: for every stop,
// the least time, vehicles and walking still needed to reach the pair's
// destination.
//
// The tables are read-only once built and shared by every worker; the pair
// bounds belong to the worker that plans the pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "fares/incremental.hpp"
#include "options/request.hpp"
#include "transit/layer.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora {

// The trips of one pattern that run on the request's date and have a time
// at every position, as indices into the pattern's trips, ascending.
struct PatternDay {
  std::vector<uint32_t> scheduled;  // without frequency entries
  std::vector<uint32_t> frequency;  // with at least one frequency entry
  // The trips never overtake one another: one frequency trip alone, or
  // scheduled trips only whose times never decrease from one trip to the
  // next at any position. Chooses the scan of the departure search.
  bool in_order = false;
};

// The graph of the pair bounds. Nodes: 0 to s - 1 the arrived node of each
// stop, s to 2s - 1 its boarding node, then one node per position of every
// pattern with a PatternDay (patterns in order, positions in order).
struct LowerBoundTables {
  // stop -> (pattern, position) of every position of a pattern with a
  // PatternDay that serves it; patterns ascending, then positions.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> stop_positions;
  IdxVec<PatternIdx, int32_t> pattern_first_node;  // pattern -> node of position 0, -1 without PatternDay
  // pattern -> per position k the least arrival at k + 1 minus departure at
  // k over its usable trips (the last entry 2147483647); empty without
  // PatternDay.
  IdxVec<PatternIdx, std::vector<int32_t>> min_ride_times;
  // pattern -> per position the least departure minus arrival; empty
  // without PatternDay.
  IdxVec<PatternIdx, std::vector<int32_t>> min_dwell_times;
  // stop -> (from stop, seconds) of the walking transfers into it below the
  // walking limit.
  std::vector<std::vector<std::pair<uint32_t, int32_t>>> incoming_transfers;
  std::vector<uint32_t> node_pattern;  // position node 2s + j -> its pattern
  size_t node_count = 0;
};

// What the trip-options search reads of one request, in one place.
struct OptionSearchTables {
  IdxVec<PatternIdx, std::optional<PatternDay>> pattern_days;  // absent: not ridden on the date
  std::optional<IncrementalFares> incremental_fares;           // present: fares are in the search
  OptionLimits limits;
  const TransitLayer* transit_layer = nullptr;
  const WalkTransfers* walk_transfers = nullptr;
  // Absent when a usable trip has impossible times: the search then runs
  // without lower bounds.
  std::optional<LowerBoundTables> lower_bounds;
};

// The tables of a request, or the refusal of a frequency entry that cannot
// be boarded ("trip '{}' runs by frequency with a headway_secs of {}, which
// cannot be boarded"), checked over every trip of the layer before anything
// is built. `pattern_modes` and `active_services` come from the request's
// itinerary transit context; the layer and the transfers must outlive the
// tables, and so must the calculator of `incremental_fares`. A trip whose
// time lists do not match its pattern is left out.
Result<OptionSearchTables, std::string> build_option_bounds(const TransitLayer& transit,
                                                            const WalkTransfers& walk_transfers,
                                                            const PatternFlags& pattern_modes,
                                                            const ServiceFlags& active_services,
                                                            std::optional<IncrementalFares> incremental_fares,
                                                            const OptionLimits& limits);

// A stop that an access or egress street search reached.
struct StopReach {
  uint32_t stop = 0;
  int32_t time = 0;  // s
  int32_t walk = 0;  // s: the time for a walking leg, else 0

  friend bool operator==(const StopReach&, const StopReach&) = default;
};

// The least time (s), vehicles still to board and walking (s) from a node
// to the destination; 2147483647 in a component when it cannot be reached.
struct StopBound {
  int32_t time = 0;
  int32_t transfers = 0;
  int32_t walk = 0;

  friend bool operator==(const StopBound&, const StopBound&) = default;
};

// Per stop, the bounds of its arrived node (a traveller who alighted there
// or walks to the destination from there) and of its boarding node (ready
// to board there).
struct StopBounds {
  std::vector<StopBound> arrived;
  std::vector<StopBound> boarding;
};

// The bounds of a pair with egress list `egress` (ascending by stop): three
// backward shortest-path searches from the egress stops over the graph of
// `lower_bounds`, each value at most 2147483646 (sums in 64 bits). Without
// lower-bound tables every component is 0.
StopBounds pair_option_bounds(std::span<const StopReach> egress, const std::optional<LowerBoundTables>& lower_bounds,
                              const TransitLayer& transit);

}  // namespace velkora
