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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/breakdown.hpp"
#include "analysis/expanded.hpp"
#include "base/core_error.hpp"
#include "base/ids.hpp"
#include "base/result.hpp"
#include "network/network.hpp"
#include "raptor/access.hpp"
#include "raptor/options.hpp"
#include "raptor/origins.hpp"
#include "raptor/paths.hpp"
#include "raptor/range_raptor.hpp"
#include "raptor/timetable.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "transit/egress.hpp"
#include "transit/layer.hpp"
#include "transit/services.hpp"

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


// ---- the set-up ----------------------------------------------------------------

// Most destinations of one request: every origin keeps a path per target stop
// and iteration, and a destination's trips per iteration.
inline constexpr size_t kMaxExpandedDestinations = 5000;
// Most stop-iterations of one origin's search, stops x time_window x the
// draws per minute: 2^28.
inline constexpr uint64_t kMaxExpandedStopIterations = uint64_t{1} << 28;

// The prepared state of one request, shared read-only by its workers.
struct ExpandedSearchContext {
  const TransitLayer* transit = nullptr;        // borrowed
  const WalkTransfers* walks = nullptr;         // borrowed: the walking transfers of the search
  const StreetLayer* street = nullptr;          // the network's own (borrowed)
  std::unique_ptr<StreetLayer> changed_street;  // the scenario's copy, when it changes anything
  const SearchOptions* options = nullptr;       // borrowed
  ServiceFlags services;                        // the services of `date`
  DayTimetable timetable;                       // for `transit_modes`
  std::vector<Linkage> egress_links;            // per destination, for the egress mode
  std::vector<Linkage> access_links_apart;      // for the access mode, when it differs
  bool links_apart = false;
  std::vector<ExpandedEgress> egress;  // per destination, in hash-set order
  std::vector<uint8_t> targets;        // per stop: in some destination's egress list
  AccessRouters access_routers;        // on street_layer()
  std::string direct_text;             // "[WALK]", "[BICYCLE]" or "[CAR]"
  uint64_t draws_per_minute = 1;       // draws_per_minute with frequency-based trips, else 1
  int32_t walk_speed = 0;              // mm/s

  // The layer the origins are searched on.
  const StreetLayer& street_layer() const noexcept {
    return changed_street ? *changed_street : *street;
  }
  // The destinations' links for the access mode.
  std::span<const Linkage> access_links() const noexcept {
    return links_apart ? access_links_apart : egress_links;
  }
};

// The set-up of both searches, refusing, in this order: more than 5,000
// destinations ("at most 5000 destinations are supported with paths"), the
// options' check, more than 2^28 stop-iterations ("time_window x
// draws_per_minute is too large for this network"; stops counted at least
// 1, draws per minute only with frequency-based trips), the day timetable's
// refusal, a cancelled linking or egress build, the scenario's refusal.
// Destinations are linked and their egress found on the network's own
// street layer; only the access search runs on the scenario's copy. The
// network must have public transport, and it and the options must outlive
// the context.
Result<ExpandedSearchContext, CoreError> prepare_expanded_search(
    const Network& network, std::span<const GeoPoint> destinations, const SearchOptions& options);

// ---- the workers -----------------------------------------------------------------

// One worker's buffers, reused from origin to origin.
struct ExpandedBuffers {
  explicit ExpandedBuffers(const TransitLayer& layer) : raptor(layer) {}
  AccessBuffers access;
  RaptorWorkspace raptor;
  std::vector<int32_t> rows;          // the search rows, iteration-major
  PathPool pool;
  std::vector<int32_t> stop_minimum;  // per stop, over the iterations
  std::vector<int32_t> access_times;  // per stop; -1 not reached
  OriginTrips origin;                 // what the breakdowns read of the search
  RoutesTexts routes;
  DestinationTrips trips;             // the destination at hand
  std::vector<ExpandedRow> scratch;   // the rows of the origin at hand
};

// How far the search of one origin got.
enum class OriginReach {
  Unlinked,   // no street within 1,600 m: no rows
  NoStop,     // the access search reaches no stop: direct trips only
  Searched,   // a range search with paths ran
  Cancelled,  // the cancellation flag was raised during the search
};

// The access search of the origin at (lat, lon) degrees and, when it reaches
// a stop, the range search with paths over the whole window, each stop's
// minimum over the iterations and the origin's access times per stop; fills
// `b.origin` (no iterations without a search).
OriginReach search_expanded_origin(const ExpandedSearchContext& c, double lat, double lon,
                                   ExpandedBuffers& b);

// Destination d's per-iteration lists in `b.trips` after a search: the
// direct time, improved by best_destination_time through its egress list
// below the trip limit; its minute summaries forgotten. Gives the fastest
// iteration without a chosen path as the direct trip, and whether some
// iteration has a chosen path.
DestinationChoice destination_trips(const ExpandedSearchContext& c, size_t d, ExpandedBuffers& b);

// The row rules' values of a context: the limit is max_trip_duration for the
// departure search and time_window for the arrival search, whose deadline is
// departure_time + 60 x time_window.
enum class ExpandedRule { Departure, Arrival };
RowRule row_rule(const ExpandedSearchContext& c, ExpandedRule kind);

// The rows of one origin, destinations ascending: none when it cannot be
// linked; the direct trips alone, in whole minutes and within
// max_trip_duration, when it reaches no stop; else the trips of its range
// search. A raised cancellation flag ends the origin early (the run then
// fails as cancelled). Fails with the path checks of describe_path.
Result<std::vector<ExpandedRow>, CoreError> expanded_worker(const ExpandedSearchContext& c,
                                                            const RowRule& rule, double lat,
                                                            double lon, ExpandedBuffers& b);
// The same with the arrival row rule.
Result<std::vector<ExpandedRow>, CoreError> arrival_worker(const ExpandedSearchContext& c,
                                                           const RowRule& rule, double lat,
                                                           double lon, ExpandedBuffers& b);

// ---- the drivers -------------------------------------------------------------------

// The per-origin run of both drivers: route_origins_ordered over `work`, the
// rows placed by origin index; when origins fail, the lowest failing origin's
// error, so that the error never depends on the thread count or the
// scheduling; the cancelled error when the flag is raised by the join.
template <class MakeBuffers, class Work>
Result<ExpandedRows, CoreError> gather_expanded_rows(size_t n_threads, size_t n,
                                                     const CancelFlag& cancel,
                                                     MakeBuffers&& make_buffers, Work&& work) {
  auto results = route_origins_ordered(n_threads, n, cancel, std::forward<MakeBuffers>(make_buffers),
                                       std::forward<Work>(work), "every origin routed");
  if (!results.ok()) return err(std::move(results).error());
  return first_origin_error(std::move(results).value());
}

// The departure search: per origin, destination, departure minute and draw
// one row. Refuses a network without public transport ("the network has no
// public transport (no GTFS feed)"), then as prepare_expanded_search. A fare
// structure and max_fare in the options are ignored.
Result<ExpandedRows, CoreError> expanded_travel_time_matrix(const Network& network,
                                                            std::span<const GeoPoint> origins,
                                                            std::span<const GeoPoint> destinations,
                                                            const SearchOptions& options);

// The arrival search: per origin and destination, the latest departure
// minute that arrives by departure_time + 60 x time_window. Refuses, after
// the public-transport check and before anything else, options whose
// time_window differs from max_trip_duration ("an arrival search needs
// time_window = max_trip_duration"); otherwise as the departure search.
Result<ExpandedRows, CoreError> arrival_travel_time_matrix(const Network& network,
                                                           std::span<const GeoPoint> origins,
                                                           std::span<const GeoPoint> destinations,
                                                           const SearchOptions& options);

}  // namespace velkora
