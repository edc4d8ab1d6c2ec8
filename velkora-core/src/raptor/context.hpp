// The prepared state of a transit request that runs origin by origin (the
// travel-time matrix, accessibility, travel-time surfaces, pareto
// frontiers): the day's timetable, the destinations' links and egress table,
// the access routers and the street layer that the request's scenario makes.
//
// prepare_transit_search builds it once per request on the driver's thread
// (the linking and egress builders spread their own work over threads), and
// makes every refusal of the request before any origin is routed. The
// workers then share the context read-only, without locks.
//
// Destination links and egress tables are made on the network's own street
// layer; only the access search runs on the scenario's copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "raptor/access.hpp"
#include "raptor/fare_search.hpp"
#include "raptor/options.hpp"
#include "raptor/timetable.hpp"
#include "street/layer.hpp"
#include "transit/egress.hpp"
#include "transit/layer.hpp"

namespace velkora {

struct TransitSearchContext {
  DayTimetable timetable;
  AccessRouters access_routers;  // built on access_layer()
  EgressTable egress_tables;     // per destination, seconds below the egress mode's limit
  std::unique_ptr<StreetLayer> changed_street_layer;  // absent when the scenario changes nothing
  std::optional<FareSearch> fare_search;  // present exactly when the options carry a fare structure
  const StreetLayer* street_layer = nullptr;          // the network's own (borrowed)
  const TransitLayer* transit_layer = nullptr;        // borrowed
  const WalkTransfers* stop_walks = nullptr;          // borrowed: transfers and walk tables
  const SearchOptions* options = nullptr;             // borrowed
  DestinationLinks access_links;  // for the access mode; the egress links when the modes agree
  double walk_speed_mm_s = 0;     // the float speed below, widened
  int32_t max_trip_seconds = 0;   // max_trip_duration x 60
  int32_t walk_speed_mm_s_int = 0;
  int32_t max_fare_cents = 0;  // 2147483647 when max_fare is infinite

  // The layer the origins are searched on.
  const StreetLayer& access_layer() const noexcept {
    return changed_street_layer ? *changed_street_layer : *street_layer;
  }
};

// The refusal of a per-origin travel-time buffer of d x time_window x
// stops values, d being draws_per_minute on a layer with frequency-based
// trips and 1 otherwise, the product in unsigned 64 bits: "time_window x
// draws_per_minute x stops ({n}) is too large to allocate" when it reaches
// 2^61. The two options have passed validate_search_options (each at least 1,
// their product below 2^31), so the product cannot wrap.
std::optional<std::string> travel_time_buffer_error(int32_t time_window, int32_t draws_per_minute,
                                                    bool has_frequencies, uint64_t stops);

// max_fare in whole cents: the float of max_fare times 100 in float, plus
// 0.5, floored and clamped to 32 bits (NaN 0); 2147483647 when infinite.
int32_t max_fare_in_cents(double max_fare) noexcept;

// The range search of the origin at (lat, lon) degrees for a request: its
// seed, max_rides, departure_time, time_window and max_walk_time, the trip
// limit max_trip_duration x 60 s, the walking speed in whole mm/s and
// time_window x draws_per_minute draws (options that passed
// validate_search_options).
RaptorParams origin_raptor_params(const SearchOptions& o, int32_t walk_speed_mms, double lat,
                                  double lon) noexcept;

// The context of a request on a network with public transport (the drivers
// refuse a network without one first). Fails, keeping nothing, with the
// first of: the options' check, the buffer size check, the day timetable's
// refusal, a cancelled linking or egress build, the fare tables' refusal
// (prepare_fare_search), the scenario's refusal. The options,
// layers and walking data must outlive the context.
Result<TransitSearchContext, CoreError> prepare_transit_search(const StreetLayer& street,
                                                               const TransitLayer& transit,
                                                               const WalkTransfers& stop_walks,
                                                               const Destinations& destinations,
                                                               const SearchOptions& options);

}  // namespace velkora
