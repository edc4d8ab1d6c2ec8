/*
 * Plans the trip options of many origin-destination pairs in parallel. `trip_options` first has
 * `prepare_trip_options` check the request and fill one context with the fares, the street layer
 * in use and the transit tables. The workers then share that context for reading and draw pair
 * numbers from a common counter, so the pairs finish in no fixed order. Each plan carries its pair
 * number, which puts it back into input order at the end. The first failed check ends the request
 * before any worker starts, and a cancelled request returns no partial results.
 */
#include "options/driver.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.hpp"
#include "fares/calculator.hpp"
#include "fares/incremental.hpp"
#include "itinerary/request.hpp"
#include "itinerary/transit.hpp"
#include "options/bounds.hpp"
#include "options/plan.hpp"
#include "options/search.hpp"
#include "parallel/workers.hpp"
#include "street/scenario/apply.hpp"

namespace velkora {

namespace {

// Translates the request so that the itinerary code can check it and prepare the transit side.
// Fields not set here keep the itinerary defaults, so a new request field that this code should
// see must be copied here too.
ItineraryRequest derived_itinerary_request(const TripOptionsRequest& r) {
  ItineraryRequest ir = default_itinerary_request();
  ir.scenario = r.scenario;
  ir.transit_modes = r.transit_modes;
  ir.cancel_flag = r.cancel_flag;
  ir.walk_speed = r.walk_speed;
  ir.bike_speed = r.bike_speed;
  ir.max_rides = r.max_rides;
  ir.fare_structure = r.fare_structure;
  ir.max_fare = r.max_fare;
  ir.n_threads = r.n_threads;
  ir.date = r.date;
  ir.departure_time = r.departure_time;
  ir.time_window = r.time_window;
  ir.max_walk_time = r.max_walk_time;
  ir.max_bike_time = r.max_bike_time;
  ir.max_car_time = r.max_car_time;
  ir.max_trip_duration = r.max_trip_duration;
  ir.max_lts = r.max_lts;
  ir.osm_link_ids = r.osm_link_ids;
  ir.mode = r.mode;
  ir.egress_mode = r.egress_mode;
  // These three are fixed for trip options and do not depend on the request.
  ir.suboptimal_minutes = 0;
  ir.shortest_path = false;
  ir.fail_fast_raptor = false;
  return ir;
}

CoreError message(std::string text) { return CoreError::message(std::move(text)); }

}  // namespace

// Runs once per worker. After a cancellation it returns the pairs planned so far without an error,
// so the caller must look at the flag before it relies on the lists being complete.
Result<PlannedOptions, CoreError> trip_options_worker(const TripOptionsContext& context, const CancelFlag& cancel,
                                                      std::atomic<size_t>& counter, size_t pair_count,
                                                      std::span<const GeoPoint> origins,
                                                      std::span<const GeoPoint> destinations) {
  PlannedOptions planned;
  if (cancel.is_cancelled()) return planned;
  // Kept across the pairs of one worker and not shared with the others.
  std::vector<uint32_t> scratch;
  OptionSearch search;
  for (;;) {
    // Hands each number to one worker. With 3 pairs and 2 workers, 0, 1 and 2 are planned, and the
    // draws of 3 and 4 end the two loops.
    const size_t i = counter.fetch_add(1);
    if (i >= pair_count) return planned;
    // Cannot happen after the length check in `prepare_trip_options`; it guards the indexing below
    // against a caller that passes another `pair_count`.
    if (i >= origins.size() || i >= destinations.size()) internal_error("a trip-options pair index out of range");
    auto options = plan_options(context, i, origins[i].lat, origins[i].lon, destinations[i].lat, destinations[i].lon,
                                scratch, search);
    if (!options) return err(std::move(options).error());
    planned.emplace_back(i, std::move(options).value());
    if (cancel.is_cancelled()) return planned;
  }
}

// Tells a missing plan from an empty one: a pair without any option has an empty list and passes,
// while an unset slot is an internal error.
std::vector<std::vector<TripOption>> collect_planned_options(std::vector<std::optional<std::vector<TripOption>>> slots) {
  std::vector<std::vector<TripOption>> out;
  out.reserve(slots.size());
  for (auto& s : slots) {
    if (!s) internal_error("a trip-options pair without its plan");
    out.push_back(std::move(*s));
  }
  return out;
}

// The order of the steps decides which error is reported when several apply, and later steps read
// what earlier ones stored. The context keeps pointers to `request` and into `network`, so both
// must outlive it. After an error it may be partly filled and must not be used for planning.
Status<CoreError> prepare_trip_options(TripOptionsContext& context, const Network& network,
                                       const TripOptionsRequest& request, size_t n_origins, size_t n_destinations) {
  context.request = &request;
  // 1. and 2. The derived itinerary request and its check.
  context.itinerary_request = derived_itinerary_request(request);
  // The check returns a text only when it refuses the request.
  if (auto e = check_itinerary_options(context.itinerary_request)) return err(message(std::move(*e)));
  // 3. The effective criteria.
  auto criteria = check_fare_criterion(request);
  if (!criteria) return err(message(std::move(criteria).error()));
  // 4. and 5.
  if (request.walk_resolution < 1)
    return err(message("walk_resolution must be at least 1 second, got " + std::to_string(request.walk_resolution)));
  if (n_origins != n_destinations)
    return err(message("origins and destinations must pair up: " + std::to_string(n_origins) + " origins, " +
                       std::to_string(n_destinations) + " destinations"));
  // 6. Fares.
  if (request.fare_structure) {
    // Without a transit layer there is nothing to build a calculator on. The fare structure is
    // still validated, so a faulty one is refused here too.
    if (!network.has_transit()) {
      if (auto e = validate_fare_structure(*request.fare_structure)) return err(message(std::move(*e)));
    } else {
      auto calculator = build_fare_calculator(*request.fare_structure, *network.transit_layer);
      if (!calculator) return err(message(std::move(calculator).error()));
      context.fare_calculator.emplace(std::move(calculator).value());
    }
  }
  // 7. The street layer in use.
  const bool routes_cars = request.mode == StreetMode::Car ||
                           (!request.transit_modes.empty() && request.egress_mode == StreetMode::Car);
  // Car egress counts only together with transit modes, so a walking request without them does not
  // ask for car routing, whatever its egress mode.
  auto changed = apply_scenario(network.street_layer, request.scenario, routes_cars);
  if (!changed) return err(std::move(changed).error());
  context.changed_street_layer = std::move(changed).value();
  // A null result means that the scenario left no changed copy, and the network's own layer is
  // used. The transit preparation below reads this pointer, so it must be set before.
  context.street = context.changed_street_layer ? context.changed_street_layer.get() : &network.street_layer;
  // 8. to 12. The transit side.
  if (!request.transit_modes.empty()) {
    if (!network.has_transit()) return err(message("public transport options need the network's transit layer"));
    const TransitLayer& transit = *network.transit_layer;
    context.transit = &transit;
    auto tc = prepare_itinerary_transit(*context.street, transit, network.walk_transfers, context.itinerary_request,
                                        context.fare_calculator, true);
    if (!tc) return err(message(std::move(tc).error()));
    context.transit_context.emplace(std::move(tc).value());
    std::optional<IncrementalFares> incremental;
    const std::vector<Criterion>& c = criteria.value();
    const bool fare_criterion = std::find(c.begin(), c.end(), Criterion::FARE) != c.end();
    // Fares enter the search when they are a criterion or capped by a finite `max_fare`. With an
    // infinite cap and no fare criterion the calculator stays in the context, but the search
    // tables get no fares.
    if (context.fare_calculator && (fare_criterion || std::isfinite(request.max_fare)))
      incremental.emplace(build_incremental_fares(*context.fare_calculator));
    const OptionLimits limits = option_limits(request, c);
    // Reads the modes and services from the transit context stored above. The incremental fares
    // refer to the calculator inside the context, so that one must already be in its final place.
    auto tables = build_option_bounds(transit, network.walk_transfers, context.transit_context->pattern_modes,
                                      context.transit_context->active_services, std::move(incremental), limits);
    if (!tables) return err(message(std::move(tables).error()));
    context.search_tables.emplace(std::move(tables).value());
  }

  return Unit{};
}

Result<std::vector<std::vector<TripOption>>, CoreError> trip_options(const Network& network,
                                                                     std::span<const GeoPoint> origins,
                                                                     std::span<const GeoPoint> destinations,
                                                                     const TripOptionsRequest& request) {
  // The context's members point at one another: built here, in place.
  TripOptionsContext context;
  if (auto s = prepare_trip_options(context, network, request, origins.size(), destinations.size()); !s.ok())
    return err(std::move(s).error());

  // 13. Plan the pairs.
  const size_t pair_count = origins.size();
  std::atomic<size_t> counter{0};
  const CancelFlag& cancel = request.cancel_flag;
  auto results = run_scoped_workers(worker_count(request.n_threads, pair_count), [&](size_t) {
    return trip_options_worker(context, cancel, counter, pair_count, origins, destinations);
  });
  // 14. to 16.
  if (cancel.is_cancelled()) return err(CoreError::cancelled());
  // Reached only when the request was not cancelled; a cancelled worker's short list would leave
  // slots unset and end in the internal error of `collect_planned_options`.
  std::vector<std::optional<std::vector<TripOption>>> slots(pair_count);
  // Looks at all workers before any plan is moved. If several failed, the error of the first in
  // worker order is returned.
  for (auto& r : results)
    if (!r) return err(std::move(r).error());
  for (auto& r : results)
    for (auto& [pair, options] : r.value()) {
      if (pair >= pair_count) internal_error("a trip-options pair index out of range");
      slots[pair] = std::move(options);
    }
  return collect_planned_options(std::move(slots));
}

}  // namespace velkora
