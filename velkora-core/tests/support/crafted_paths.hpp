// An origin's search made up by hand for the tests of the trip breakdowns
// and row rules: a layer of bare stops and patterns (route ids only), a path
// pool filled leg by leg, access times per stop and one destination's
// per-iteration lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/breakdown.hpp"
#include "raptor/paths.hpp"
#include "transit/layer.hpp"

namespace velkora::testing {

struct CraftedOrigin {
  TransitLayer layer;
  PathPool pool;
  std::vector<int32_t> access;  // per stop
  RoutesTexts routes;
  DestinationTrips trips;
  OriginTrips origin;

  // `stops` stops, one pattern per route id, K minutes of L iterations from
  // departure_time 36000; every iteration unreached and without a path.
  CraftedOrigin(size_t stops, std::vector<std::string> route_ids, int32_t K, uint64_t L) {
    layer.stop_ids.resize(stops);
    for (auto& r : route_ids) {
      Pattern p;
      p.route_id = r;
      layer.patterns.push_back(p);
    }
    access.assign(stops, -1);
    const uint64_t n = K * L;
    trips.time.assign(n, kMaxTime);
    trips.path.assign(n, -1);
    trips.egress.assign(n, 0);
    trips.clear_minutes(K);
    origin.layer = &layer;
    origin.pool = &pool;
    origin.draws_per_minute = L;
    origin.iterations = n;
    origin.time_window = K;
    origin.window_end = 36000 + 60 * K;
  }
  CraftedOrigin(const CraftedOrigin&) = delete;  // `origin` points into it
  CraftedOrigin& operator=(const CraftedOrigin&) = delete;
  static constexpr int32_t kMaxTime = 2147483647;

  // Appends a path of these legs to the pool; gives its index.
  int32_t add_path(std::vector<RaptorPathLeg> legs) {
    const auto start = static_cast<uint32_t>(pool.legs.size());
    pool.legs.insert(pool.legs.end(), legs.begin(), legs.end());
    pool.paths.emplace_back(start, static_cast<uint32_t>(pool.legs.size()));
    return static_cast<int32_t>(pool.paths.size() - 1);
  }
  // The destination's time, chosen path and egress in one iteration.
  void choose(uint64_t iteration, int32_t path, int32_t time, int32_t egress) {
    trips.path[iteration] = path;
    trips.time[iteration] = time;
    trips.egress[iteration] = egress;
  }
  // The summaries of minute index k, the routes texts made afresh.
  Result<std::span<const PathSummary>, std::string> minute(int32_t k) {
    origin.access = access;
    routes.reset(pool.paths.size());
    return describe_path(origin, routes, trips, k);
  }
};

}  // namespace velkora::testing
