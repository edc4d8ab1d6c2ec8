/*
 * Turns stop arrival times into travel times per destination and those into percentile minutes. An
 * origin search fills the worker's buffers, the reduction combines its direct and stop times in
 * b.iteration, and the matrix worker sorts that vector in place and picks from it. The order is
 * fixed: the reduction reads what the last search left, and each destination overwrites the one
 * before. The request function prepares the shared context, runs the workers and joins their rows
 * in origin order.
 */
#include "analysis/transit_matrix.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "analysis/percentile.hpp"
#include "base/saturating.hpp"
#include "raptor/origins.hpp"

namespace velkora {

Result<OriginSearch, CoreError> search_transit_origin(const TransitSearchContext& ctx,
                                                      GeoPoint origin, TransitOriginBuffers& b) {
  OriginSearch out;
  out.linked = origin_access_search(ctx.access_routers, ctx.access_layer(), *ctx.transit_layer,
                                    origin.lat, origin.lon, *ctx.access_links, b.access);
  // b.travel_times may still hold an earlier origin's output at this point, so readers must go by
  // the transit flag.
  if (!out.linked || b.access.access_stops.empty()) return out;
  out.transit = true;
  if (ctx.fare_search) {
    auto r = fare_origin_travel_times(ctx, origin.lat, origin.lon, b.access.access_stops,
                                      ctx.max_fare_cents, b.travel_times);
    if (!r.ok()) return err(CoreError::message(std::move(r).error()));
    return out;
  }
  const SearchOptions& o = *ctx.options;
  const RaptorParams params =
      origin_raptor_params(o, ctx.walk_speed_mm_s_int, origin.lat, origin.lon);
  range_raptor(*ctx.transit_layer, ctx.stop_walks->transfers, ctx.timetable, b.access.access_stops,
               params, o.cancel, b.travel_times, b.workspace);
  return out;
}

std::span<int32_t> destination_iteration_times(const TransitSearchContext& ctx, size_t k,
                                               const OriginSearch& search, TransitOriginBuffers& b) {
  const int32_t direct = b.access.direct_times[k];
  std::vector<int32_t>& v = b.iteration;
  if (!search.transit) {
    // With a single time, every percentile picks the same value.
    v.assign(1, direct);
    return v;
  }
  const StopTravelTimes& tt = b.travel_times;
  const size_t n = static_cast<size_t>(tt.iterations);
  // The direct time seeds every iteration uncut, so one beyond the trip limit survives where no
  // ride beats it.
  v.assign(n, direct);
  const int32_t limit = ctx.max_trip_seconds;
  int32_t bound = std::min(direct, limit);
  for (const auto& [stop, egress] : ctx.egress_tables[k]) {
    const size_t s = stop.value();
    // Bound is the slowest iteration so far, capped at the limit. With times 900, 1200 and 1100 it
    // is 1200, so a stop with best time 1000 and egress 250 gives 1250 at the earliest and cannot
    // help.
    if (saturating_add_i32(tt.best[s], egress) >= bound) continue;
    const int32_t* at = tt.times.data() + s * n;
    int32_t largest = std::numeric_limits<int32_t>::min();
    for (size_t j = 0; j < n; ++j) {
      // Saturating, because a plain sum near the int32 maximum would overflow and could pass for a
      // very short time.
      const int32_t t = saturating_add_i32(at[j], egress);
      if (t < limit && t < v[j]) v[j] = t;
      // Taken after the update, so it covers iterations this stop did not improve as well.
      largest = std::max(largest, v[j]);
    }
    bound = std::min(largest, limit);
  }
  return v;
}

Result<std::vector<std::optional<int32_t>>, CoreError> transit_matrix_worker(
    const TransitSearchContext& ctx, std::span<const int32_t> percentiles, GeoPoint origin,
    TransitOriginBuffers& b) {
  const size_t n_dest = ctx.egress_tables.size(), p = percentiles.size();
  std::vector<std::optional<int32_t>> row(n_dest * p);
  VK_TRY(const OriginSearch search, search_transit_origin(ctx, origin, b));
  if (!search.linked) return row;
  const CancelFlag& cancel = ctx.options->cancel;
  const int32_t max_minutes = ctx.options->max_trip_duration;
  for (size_t k = 0; k < n_dest; ++k) {
    if (cancel.is_cancelled()) break;
    std::span<int32_t> v = destination_iteration_times(ctx, k, search, b);
    sort_travel_times(v);
    for (size_t j = 0; j < p; ++j) {
      const int32_t minutes = percentile_minutes(v, percentiles[j]);
      // With a limit of 60 minutes, 3659 s truncates to 60 and is kept, while 3660 s gives 61 and
      // the cell stays empty.
      if (minutes <= max_minutes) row[k * p + j] = minutes;
    }
  }
  return row;
}

Result<TravelTimeMatrix, CoreError> transit_travel_time_matrix(const Network& network,
                                                               std::span<const GeoPoint> origins,
                                                               std::span<const GeoPoint> destinations,
                                                               const SearchOptions& options) {
  if (!network.has_transit()) return err(CoreError::message(kNoPublicTransport));
  const Destinations dests{std::vector<GeoPoint>(destinations.begin(), destinations.end())};
  VK_TRY(const TransitSearchContext ctx,
         prepare_transit_search(network.street_layer, *network.transit_layer,
                                network.walk_transfers, dests, options));
  // Sorted as a copy because the options are const; duplicates stay, so a percentile requested
  // twice gets two columns.
  std::vector<int32_t> percentiles = options.percentiles;
  std::sort(percentiles.begin(), percentiles.end());

  VK_TRY(auto rows, route_origins_ordered(
                        options.n_threads, origins.size(), options.cancel,
                        [&] { return TransitOriginBuffers(*network.transit_layer); },
                        [&](size_t i, TransitOriginBuffers& b) {
                          return transit_matrix_worker(ctx, percentiles, origins[i], b);
                        }));
  VK_TRY(auto values, first_origin_error(std::move(rows)));

  TravelTimeMatrix m;
  m.percentiles = std::move(percentiles);
  m.n_origins = origins.size();
  m.n_destinations = destinations.size();
  m.values.reserve(origins.size() * destinations.size() * m.percentiles.size());
  for (auto& row : values) {
    m.values.insert(m.values.end(), row.begin(), row.end());
    // Swapping with an empty vector frees the row as soon as it is copied, where clear() would
    // keep its memory until the end.
    std::vector<std::optional<int32_t>>().swap(row);
  }
  return m;
}

}  // namespace velkora
