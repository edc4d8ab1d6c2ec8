/*
 * Computes transit minutes to the cells of a grid and joins them into one surface. The driver
 * refuses what it can't serve, prepares one context with the cells as destinations, and lets
 * threads run the worker once per origin. The worker makes one search, then turns each cell's
 * times over the departures into one value per percentile. The context is shared by all threads,
 * while the buffers belong to one thread and are overwritten from origin to origin.
 */
#include "isochrone/transit_surface.hpp"

#include <algorithm>
#include <utility>

#include "analysis/percentile.hpp"
#include "base/saturating.hpp"
#include "isochrone/grid.hpp"
#include "raptor/origins.hpp"
#include "street/scenario/model.hpp"

namespace velkora {

namespace {

// The unreached value passes undivided; 2147483647 / 60 would look like a time of 35791394
// minutes.
int32_t minutes_of(int32_t seconds) noexcept { return seconds == kUnreached ? kUnreached : seconds / 60; }

}  // namespace

Result<std::vector<int32_t>, CoreError> transit_surface_worker(const TransitSearchContext& ctx,
                                                               std::span<const int32_t> percentiles,
                                                               GeoPoint origin,
                                                               TransitOriginBuffers& b) {
  const size_t n_cells = ctx.egress_tables.size(), p = percentiles.size();
  // Starting from unreached lets an origin without a link return the block as it is.
  std::vector<int32_t> block(p * n_cells, kUnreached);
  VK_TRY(const OriginSearch search, search_transit_origin(ctx, origin, b));
  if (!search.linked) return block;
  const CancelFlag& cancel = ctx.options->cancel;
  for (size_t k = 0; k < n_cells; ++k) {
    if (cancel.is_cancelled()) break;
    // Without an egress stop every iteration holds the direct time, which
    // every percentile then picks.
    if (!search.transit || ctx.egress_tables[k].empty()) {
      const int32_t minutes = minutes_of(b.access.direct_times[k]);
      for (size_t l = 0; l < p; ++l) block[l * n_cells + k] = minutes;
      continue;
    }
    std::span<int32_t> v = destination_iteration_times(ctx, k, search, b);
    // percentile_index gives a position in ascending times: of ten, percentiles 1, 50 and 99 take
    // indices 0, 4 and 9.
    sort_travel_times(v);
    for (size_t l = 0; l < p; ++l)
      block[l * n_cells + k] = minutes_of(v[percentile_index(percentiles[l], v.size())]);
  }
  return block;
}

Result<TravelTimeSurface, CoreError> transit_travel_time_surface(const Network& network,
                                                                 std::span<const GeoPoint> origins,
                                                                 const SearchOptions& options,
                                                                 int32_t zoom) {
  if (!network.has_transit()) return err(CoreError::message(kNoPublicTransport));
  if (!is_identity_scenario(options.scenario)) return err(CoreError::message(kSurfaceScenarioRefusal));
  auto grid = grid_for_network(network.street_layer, zoom);
  if (!grid) return err(CoreError::message(std::move(grid).error()));
  const Destinations cells(*grid);
  VK_TRY(const TransitSearchContext ctx,
         prepare_transit_search(network.street_layer, *network.transit_layer, network.walk_transfers,
                                cells, options));
  // A sorted copy, as the caller's options are const. The worker fills its slots in this order,
  // and the surface must report the same one.
  std::vector<int32_t> percentiles = options.percentiles;
  std::sort(percentiles.begin(), percentiles.end());

  VK_TRY(auto blocks, route_origins_ordered(
                          options.n_threads, origins.size(), options.cancel,
                          [&] { return TransitOriginBuffers(*network.transit_layer); },
                          [&](size_t i, TransitOriginBuffers& b) {
                            return transit_surface_worker(ctx, percentiles, origins[i], b);
                          }));
  // Stops at the first failed origin, so no partial surface is returned.
  VK_TRY(auto values, first_origin_error(std::move(blocks)));

  TravelTimeSurface surface;
  surface.times.reserve(origins.size() * percentiles.size() * cells.size());
  for (auto& block : values) {
    // Blocks arrive in origin order and run by percentile inside, so appending them gives the
    // index (o * P + p) * n_cells + i.
    surface.times.insert(surface.times.end(), block.begin(), block.end());
    std::vector<int32_t>().swap(block);  // each block goes as soon as it is copied
  }
  // Moved only now, because the workers read this list by reference and the reserve above needs
  // its size.
  surface.percentiles = std::move(percentiles);
  surface.n_origins = origins.size();
  surface.grid = *grid;
  return surface;
}

}  // namespace velkora
