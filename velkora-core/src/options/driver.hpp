// The trip-options driver: one request over all its origin-destination
// pairs (origin i with destination i). It prepares once what every pair
// shares (the derived itinerary request and its check, the criteria, the
// fare calculator, the street scenario, the transit context, the limits and
// the search tables), plans the pairs on scoped workers that take pair
// indexes from one atomic counter, and puts the options in pair order, so
// that the result never depends on the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "network/network.hpp"
#include "options/context.hpp"
#include "options/rank.hpp"
#include "options/request.hpp"
#include "street/link.hpp"

namespace velkora {

// The ranked options of every pair, in pair order, or the request's error:
// a preparation failure, the first failing worker's error (worker order),
// or Cancelled when the cancel flag is raised by the end of the planning.
Result<std::vector<std::vector<TripOption>>, CoreError> trip_options(const Network& network,
                                                                     std::span<const GeoPoint> origins,
                                                                     std::span<const GeoPoint> destinations,
                                                                     const TripOptionsRequest& request);

// Steps 1 to 12 of a request into `context` (which stays where it is: its
// members point at one another): the derived itinerary request and its
// check, the criteria, walk_resolution, the pairing of the counts, the fare
// calculator, the street layer in use, and with transit modes the transit
// context, the limits and the search tables. The first failure is the
// request's error.
Status<CoreError> prepare_trip_options(TripOptionsContext& context, const Network& network,
                                       const TripOptionsRequest& request, size_t n_origins, size_t n_destinations);

using PlannedOptions = std::vector<std::pair<uint64_t, std::vector<TripOption>>>;

// One worker: takes pair indexes from `counter` until they run out or the
// cancel flag is raised, planning each with its own scratch and search
// state; gives the (pair, options) it planned in planning order, or the
// first error it met.
Result<PlannedOptions, CoreError> trip_options_worker(const TripOptionsContext& context, const CancelFlag& cancel,
                                                      std::atomic<size_t>& counter, size_t pair_count,
                                                      std::span<const GeoPoint> origins,
                                                      std::span<const GeoPoint> destinations);

// The slots in pair order as the result; an empty slot is an internal fault.
std::vector<std::vector<TripOption>> collect_planned_options(std::vector<std::optional<std::vector<TripOption>>> slots);

}  // namespace velkora
