/*
 * Works out travel times per iteration the long way, and picks random test points. One prepared
 * context serves all origins: each is linked to the streets, its stop times are filled by the
 * fare-aware search or by range RAPTOR, and every destination then takes the lowest of its direct
 * time and the stop times plus egress. The access buffers, workspace and stop times are reused
 * from one origin to the next. Points come from a seeded generator, so a test can repeat them.
 */
#include "transit_reduction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/saturating.hpp"
#include "raptor/access.hpp"
#include "raptor/context.hpp"
#include "raptor/range_raptor.hpp"

namespace velkora::testing {

IterationValues transit_iteration_values(const Network& n, const std::vector<GeoPoint>& origins,
                                         const std::vector<GeoPoint>& dests, const SearchOptions& o) {
  auto made = prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers,
                                     Destinations{dests}, o);
  if (!made.ok()) {
    ADD_FAILURE() << made.error().text();
    return {};
  }
  const TransitSearchContext& ctx = *made;
  const TransitLayer& transit = *n.transit_layer;
  const int32_t limit = o.max_trip_duration * 60;
  IterationValues out(origins.size());
  AccessBuffers access;
  RaptorWorkspace workspace(transit);
  StopTravelTimes tt;
  for (size_t i = 0; i < origins.size(); ++i) {
    // An origin that cannot be linked keeps the empty entry out was created with, so results stay
    // aligned with the origins.
    if (!origin_access_search(ctx.access_routers, ctx.access_layer(), transit, origins[i].lat,
                              origins[i].lon, *ctx.access_links, access))
      continue;
    // Without access stops no search runs and tt may still hold the previous origin's times, so
    // each later read of tt depends on this flag.
    const bool rides = !access.access_stops.empty();
    if (rides && ctx.fare_search) {
      auto r = fare_origin_travel_times(ctx, origins[i].lat, origins[i].lon, access.access_stops,
                                        ctx.max_fare_cents, tt);
      if (!r.ok()) ADD_FAILURE() << r.error();
    } else if (rides) {
      RaptorParams p;
      p.seed = o.seed;
      p.max_rides = o.max_rides;
      p.origin_lat = origins[i].lat;
      p.origin_lon = origins[i].lon;
      p.departure_time = o.departure_time;
      p.time_window = o.time_window;
      p.max_duration = limit;
      p.walk_speed = ctx.walk_speed_mm_s_int;
      p.max_walk_time = o.max_walk_time;
      // A time_window of 60 with 5 draws per minute gives 300 draws.
      p.draws = o.time_window * o.draws_per_minute;
      range_raptor(transit, n.walk_transfers.transfers, ctx.timetable, access.access_stops, p,
                   o.cancel, tt, workspace);
    }
    for (size_t k = 0; k < dests.size(); ++k) {
      std::vector<int32_t> v(rides ? tt.iterations : 1, access.direct_times[k]);
      if (rides)
        for (const auto& [stop, e] : ctx.egress_tables[k])
          for (size_t j = 0; j < v.size(); ++j) {
            // A plain sum that overflowed could turn negative, pass the limit test and win the
            // minimum; saturation holds it at the top of the range.
            const int32_t t = saturating_add_i32(tt.at(stop.value(), j), e);
            // The limit is exclusive: with a maximum of 30 minutes, 1799 counts and 1800 does not.
            if (t < limit) v[j] = std::min(v[j], t);
          }
      out[i].push_back(std::move(v));
    }
  }
  return out;
}

size_t reference_percentile_index(int32_t q, size_t n) {
  // For q = 50 and n = 5, ceil(2.5) - 1 gives index 2. For q = 0 it gives -1, caught below before
  // the conversion to an unsigned type.
  const double r = std::ceil(q / 100.0 * static_cast<double>(n)) - 1;
  if (r < 0) return 0;
  return std::min(static_cast<size_t>(r), n - 1);
}

std::vector<GeoPoint> points_in_box(const StreetLayer& layer, size_t count, uint32_t seed) {
  const LatLonBox& b = *layer.bbox;
  std::mt19937 rng(seed);
  // The box must be set; it holds degrees times 1e7, so 488500000 becomes 48.85.
  std::uniform_real_distribution<double> lat(b.min_lat / 1e7, b.max_lat / 1e7);
  std::uniform_real_distribution<double> lon(b.min_lon / 1e7, b.max_lon / 1e7);
  std::vector<GeoPoint> out;
  // Braces evaluate left to right, which fixes that latitude draws from rng before longitude.
  for (size_t i = 0; i < count; ++i) out.push_back({lat(rng), lon(rng)});
  return out;
}

std::vector<GeoPoint> points_near_stops(const Network& n, size_t count, uint32_t seed) {
  const TransitLayer& t = *n.transit_layer;
  std::vector<size_t> linked;
  for (size_t s = 0; s < t.stop_vertex.size(); ++s)
    if (t.stop_vertex[s] >= 0) linked.push_back(s);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.009, 0.009);
  std::vector<GeoPoint> out;
  // With no linked stop the result is empty, and the modulo below never divides by zero.
  for (size_t i = 0; i < count && !linked.empty(); ++i) {
    const size_t s = linked[rng() % linked.size()];
    out.push_back({t.stop_lat[s] + jitter(rng), t.stop_lon[s] + jitter(rng)});
  }
  return out;
}

}  // namespace velkora::testing
