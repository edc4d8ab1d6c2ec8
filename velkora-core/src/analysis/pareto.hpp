// The pareto frontier of travel time against fare: for every origin,
// destination and percentile, how the travel time falls as the traveller
// accepts to pay more. For each of the request's fare cutoffs the fare-aware
// search runs with the cutoff as its fare limit (one departure drawn per
// minute of the window), the destinations' times are reduced to percentiles
// as in the travel-time matrix, and only the cutoffs at which a time changes
// become rows.
//
// With no transit mode the frontier is the street time by the access mode at
// every cutoff (one row at most per destination and percentile), from the
// street travel-time matrix, on the network's own streets (the request's
// scenario is not applied there).
//
// Origins run on worker threads (route_origins_ordered); each origin's rows
// are made on its worker and put back by origin index, so the rows never
// depend on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/transit_matrix.hpp"
#include "base/core_error.hpp"
#include "base/result.hpp"
#include "network/network.hpp"
#include "raptor/context.hpp"
#include "raptor/options.hpp"
#include "street/routing/ttm.hpp"

namespace velkora {

struct ParetoRow {
  uint64_t from = 0;           // origin index, from 0
  uint64_t to = 0;             // destination index, from 0
  double monetary_cost = 0;    // the cutoff narrowed to a float and widened back
  int32_t percentile = 0;      // the percentile's value
  int32_t travel_time = 0;     // whole minutes
};

// One origin's minutes: per cutoff, in the given cutoff order, n_destinations
// x p values (destination, then ascending percentile); 2147483647 unreached.
// A cutoff is searched with max_fare_in_cents of it: 2.675, the float
// 2.674999952316284, is 268 cents.
using ParetoLists = std::vector<std::vector<int32_t>>;

// The rows of the request, or its first refusal, in this order: a transit
// mode on a network without public transport; no fare structure; an empty
// cutoff list or a cutoff not >= 0; a repeated cutoff; then, without transit
// modes, the fare structure's check, the percentiles' check and the street
// matrix's error, and with them the options' check, prepare_transit_search's
// errors and the lowest failing origin's search error; Cancelled when the
// options' flag is raised by the end of the run.
Result<std::vector<ParetoRow>, CoreError> pareto_frontier(const Network& network,
                                                          std::span<const GeoPoint> origins,
                                                          std::span<const GeoPoint> destinations,
                                                          const SearchOptions& options,
                                                          std::span<const double> fare_cutoffs);

// One origin's lists on a context prepared with one draw per minute, one
// list per cutoff (`cents`, in order): the fare-aware search with the cutoff
// as its fare limit (the access search done once for all cutoffs), then each
// destination's iteration times, sorted, at each of the sorted `percentiles`,
// in minutes (truncated; not cut at max_trip_duration). Every value is
// unreached for an origin that cannot be linked. Tests the flag before each
// departure and each destination.
Result<ParetoLists, CoreError> pareto_worker(const TransitSearchContext& ctx,
                                             std::span<const int32_t> cents,
                                             std::span<const int32_t> percentiles, GeoPoint origin,
                                             TransitOriginBuffers& b);

// Per origin, n_cutoffs copies of its row of street minutes, each
// destination's value repeated p times (2147483647 unreached).
std::vector<ParetoLists> street_time_rows(const StreetTimeMatrix& matrix, size_t n_origins,
                                          size_t n_destinations, size_t p, size_t n_cutoffs);

// The rows of origin i: for each destination, percentile position and then
// cutoff in the given order, a row where the minutes differ from the last
// row's of that destination and percentile and are below max_trip_minutes.
void append_pareto_rows(uint64_t i, const ParetoLists& lists, std::span<const double> cutoffs,
                        std::span<const int32_t> percentiles, size_t n_destinations,
                        int32_t max_trip_minutes, std::vector<ParetoRow>& out);

}  // namespace velkora
