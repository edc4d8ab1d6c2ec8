// How an origin of a transit request reaches the timetable: the origin is
// linked to the streets, the streets are searched from it by the access
// mode, and two things are read off the search: the time to every
// destination directly over the streets (the fallback of every destination)
// and the time to every stop (where the transit search starts).
//
// A bicycle or car access search walks on from everything it reached, so
// that a trip may leave the bicycle or the car anywhere and walk to a stop
// on a footpath; after a car search with turn restrictions the walking
// continuation steps the restrictions through the street searches' one
// tracker (street/routing/restriction_tracker.hpp).
//
// Times are signed 32-bit seconds from leaving the origin; 2147483647 means
// unreached.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "raptor/options.hpp"
#include "raptor/range_raptor.hpp"  // AccessStops, where the transit search starts
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/router.hpp"
#include "street/routing/search.hpp"
#include "transit/layer.hpp"

namespace velkora {

// The street routers of a request's access leg, built once per request and
// shared by its workers.
struct AccessRouters {
  StreetRouter access;                 // the access mode's router
  std::optional<StreetRouter> walking; // present exactly when the access mode is not Walk
  int32_t access_limit = 0;            // seconds: min(the mode's limit, max_trip_duration) x 60
};

// The routers on `layer` (the scenario's copy when the request has one): the
// access mode with the options' speeds and max_lts, and a walking router when
// that mode is Bicycle or Car. The mode's limit is max_walk_time,
// max_bike_time or max_car_time. Options that passed validate_search_options.
AccessRouters build_access_routers(const StreetLayer& layer, const SearchOptions& options);

// One worker's buffers, reused from origin to origin: nothing is allocated
// per origin once they have grown.
struct AccessBuffers {
  std::optional<StreetSearchState> search_state;  // made at the worker's first linked origin
  std::vector<uint32_t> link_scratch;             // the linker's candidate list
  std::vector<int32_t> direct_times;              // per destination; 2147483647 unreached
  AccessStops access_stops;                       // every time below the access limit
};

// The largest direct time kept: a reached destination never gets 2147483647.
inline constexpr int32_t kMaxDirectTime = 2147483646;

// Searches from the origin at (lat, lon) degrees on `layer` (the layer the
// routers were built on). False when the origin links to no edge of the
// access mode within 1,600 m; `direct_times` and `access_stops` are then left
// as they were and must not be read. Else `direct_times` gets one time per
// entry of `access_links` (time_to_linkage, at most kMaxDirectTime) and
// `access_stops` every stop whose street vertex is reached below the access
// limit. Runs on the calling thread with its own buffers; everything else is
// read-only.
bool origin_access_search(const AccessRouters& routers, const StreetLayer& layer,
                          const TransitLayer& transit, double lat, double lon,
                          std::span<const Linkage> access_links, AccessBuffers& buffers);

// The walking continuation alone, on a search state that `access` (a bicycle
// or car router on `layer`) has just filled from some origin: every edge and
// label it reached walks on with `walking` below `limit` seconds. Part of
// origin_access_search; apart for tests.
void continue_on_foot(const StreetLayer& layer, const StreetRouter& access,
                      const StreetRouter& walking, int32_t limit, StreetSearchState& state);

}  // namespace velkora
