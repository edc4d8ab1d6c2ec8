/*
 * Prepares the fare tables of a request once and then runs the fare-aware search of single origins
 * against them. prepare_fare_search fills a FareSearch that the context holds;
 * fare_origin_travel_times reads it, builds its own search state and writes one column of times
 * per sampled departure. Since that state is local to the call, concurrent calls can share the
 * context as long as each has its own `out`.
 */
#include "raptor/fare_search.hpp"

#include <algorithm>

#include "base/saturating.hpp"
#include "raptor/context.hpp"

namespace velkora {

Result<FareSearch, std::string> prepare_fare_search(const FareStructure& structure,
                                                    const TransitLayer& layer, uint32_t date,
                                                    std::span<const TransitMode> transit_modes) {
  auto calculator = build_fare_calculator(structure, layer);
  if (!calculator.ok()) return err(std::move(calculator).error());
  FareSearch f;
  f.calculator = std::move(calculator).value();
  // The services come first because both the pattern flags and the pattern tables are derived from
  // them.
  f.services = active_services(layer, date, weekday_index(date));
  auto active = pattern_modes(layer, f.services, transit_modes);
  if (!active.ok()) return err(std::move(active).error());
  f.pattern_active = std::move(active).value();
  f.pattern_tables = mc_pattern_table(layer, f.pattern_active, f.services);
  return f;
}

McRaptorParams fare_search_params(const TransitSearchContext& ctx, double lat, double lon,
                                  int32_t max_fare) {
  const SearchOptions& o = *ctx.options;
  McRaptorParams p;
  // The flag is needed beside the value, since an absent seed and a seed of 0 both store 0.
  p.has_seed = o.seed.has_value();
  p.seed = o.seed.value_or(0);
  p.max_rides = o.max_rides;
  p.walk_speed = ctx.walk_speed_mm_s;
  p.lat = lat;
  p.lon = lon;
  p.window_start = o.departure_time;
  // A departure at 25200 s with a 30 minute window ends at 27000 s.
  p.window_end = wrapping_add_i32(o.departure_time, wrapping_mul_i32(60, o.time_window));
  p.max_duration = ctx.max_trip_seconds;
  p.suboptimal_minutes = 0;
  p.max_fare = max_fare;
  p.draws = wrapping_mul_i32(o.time_window, o.draws_per_minute);
  return p;
}

Status<std::string> fare_origin_travel_times(const TransitSearchContext& ctx, double lat,
                                             double lon,
                                             std::span<const std::pair<StopIdx, int32_t>> access,
                                             int32_t max_fare, StopTravelTimes& out) {
  if (!ctx.fare_search) internal_error("a fare-aware search without the request's fare tables");
  const FareSearch& fares = *ctx.fare_search;
  const SearchOptions& o = *ctx.options;
  const TransitLayer& layer = *ctx.transit_layer;
  const McRaptorParams params = fare_search_params(ctx, lat, lon, max_fare);
  McRaptorState st = mc_raptor(layer, ctx.stop_walks->transfers, fares.pattern_active, fares.services,
                               fares.pattern_tables, params, McFareMode::with_fares(fares.calculator),
                               std::nullopt, mc_sampler_seed(o.seed, lat, lon));
  const size_t stops = layer.stop_ids.size();
  // Clamped before the cast, because a negative count would become a huge unsigned one.
  const uint64_t iterations = static_cast<uint64_t>(std::max(params.draws, 0));
  reset_travel_times(out, stops, iterations);
  auto times = sample_departure_times(st);
  if (!times.ok()) return err(std::move(times).error());
  std::vector<int32_t> row;
  const std::vector<int32_t>& departures = times.value();
  for (size_t j = 0; j < departures.size(); ++j) {
    // Cancellation still returns success, so a caller that must tell a partial result apart has to
    // look at the flag.
    if (o.cancel.is_cancelled()) break;
    if (auto r = mc_run_departure(st, departures[j], access); !r.ok()) return err(std::move(r).error());
    mc_best_times(st, row);
    // Times lie stop by stop: with 30 iterations, stop 2 at iteration 5 is element 65.
    int32_t* column = out.times.data() + j;
    for (size_t s = 0; s < stops; ++s) {
      column[s * iterations] = row[s];
      out.best[s] = std::min(out.best[s], row[s]);
    }
  }
  return Unit{};
}

}  // namespace velkora
