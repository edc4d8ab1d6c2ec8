/*
 * Fills a table of whole minutes from each origin to each grid cell, with the street searches
 * spread over threads. street_travel_time_surface checks the request, then fetches the grid and
 * its cell links. It starts the workers on one StreetSurfaceWork, whose references and spans reach
 * into the driver's locals, so these must live until run_scoped_workers returns. Last, it joins
 * the finished blocks in origin order.
 */
#include "isochrone/street_surface.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "isochrone/grid.hpp"
#include "isochrone/linkage.hpp"
#include "street/scenario/apply.hpp"
#include "street/scenario/model.hpp"

namespace velkora {

std::vector<OriginBlock> street_surface_worker(StreetSurfaceWork& w) {
  std::vector<OriginBlock> out;
  // One state per thread, reused by each search, so an origin's times must be read before the next
  // origin is routed.
  StreetSearchState state = new_street_search_state(w.layer);
  std::vector<uint32_t> scratch;
  const size_t block_size = w.n_percentiles * w.n_cells;
  if (w.cancel.is_cancelled()) return out;
  for (;;) {
    // Relaxed order is enough: the atomic add hands out each index once, and no other data is
    // passed between threads through the counter.
    const size_t i = w.next_origin.fetch_add(1, std::memory_order_relaxed);
    if (i >= w.origins.size()) return out;
    // Starting from unreached, the block needs no writes for an origin or a cell without a link.
    // It is pushed even then, because the driver expects a block for each origin.
    OriginBlock ob{i, std::vector<int32_t>(block_size, kUnreached)};
    const Linkage origin = link_point_standard(w.layer, w.origins[i].lat, w.origins[i].lon, w.mode, scratch);
    if (origin.found && block_size > 0) {
      route_from_origin(w.layer, w.router, origin, w.limit_s, state);
      int32_t* first = ob.block.data();
      for (size_t c = 0; c < w.n_cells; ++c) {
        const Linkage& cell = w.links[c];
        if (cell.found) first[c] = cell_minutes(time_to_linkage(w.layer, w.router, origin, cell, state));
      }
      for (size_t p = 1; p < w.n_percentiles; ++p)
        std::copy(first, first + w.n_cells, first + p * w.n_cells);
    }
    out.push_back(std::move(ob));
    if (w.cancel.is_cancelled()) return out;
  }
}

Result<TravelTimeSurface, CoreError> street_travel_time_surface(
    const Network& network, std::span<const GeoPoint> origins, StreetMode mode,
    const StreetOptions& options, std::span<const int32_t> percentiles, int32_t zoom) {
  if (percentiles.empty() || percentiles.size() > kMaxSurfacePercentiles)
    return err(CoreError::message("between 1 and " + std::to_string(kMaxSurfacePercentiles) +
                                  " percentiles are allowed, got " + std::to_string(percentiles.size())));
  for (const int32_t p : percentiles)
    if (p < 1 || p > 99)
      return err(CoreError::message("percentiles must be in 1..=99, got " + std::to_string(p)));
  VK_CHECK(check_street_options(options));
  if (!is_identity_scenario(options.scenario))
    return err(CoreError::message(kSurfaceScenarioRefusal));
  const StreetLayer& layer = network.street_layer;
  auto grid = grid_for_network(layer, zoom);
  if (!grid) return err(CoreError::message(std::move(grid).error()));
  std::vector<int32_t> sorted(percentiles.begin(), percentiles.end());
  std::sort(sorted.begin(), sorted.end());
  VK_TRY(const GridLinks links, grid_links(layer, *grid, mode, options.n_threads, options.cancel));

  VK_CHECK(check_street_options(options));
  // The identity scenario leaves the network's own layer (no copy).
  VK_TRY(std::unique_ptr<StreetLayer> copy, apply_scenario(layer, options.scenario, mode == StreetMode::Car));
  // The cell links were made on `layer`, so they fit the routed layer only because a changing
  // scenario was refused above.
  const StreetLayer& route_layer = copy ? *copy : layer;
  const StreetRouter router = new_street_router(route_layer, mode, options.walk_speed,
                                                options.bike_speed, options.max_lts);
  const size_t n_cells = links->size();
  StreetSurfaceWork work{route_layer,  *links,   options.cancel, {}, origins, mode, sorted.size(),
                         n_cells,      router,   options.max_trip_duration * 60};
  std::vector<std::vector<OriginBlock>> results = run_scoped_workers(
      worker_count(options.n_threads, origins.size()), [&](size_t) { return street_surface_worker(work); });
  // Has to come before the blocks are placed: cancelled workers can leave origins without a block,
  // which the check below would report as an internal error.
  if (options.cancel.is_cancelled()) return err(CoreError::cancelled());

  // A null entry marks an origin with no block yet, so both a second block and a missing one are
  // noticed.
  std::vector<std::vector<int32_t>*> placed(origins.size(), nullptr);
  for (auto& list : results)
    for (OriginBlock& ob : list) {
      if (ob.origin >= placed.size() || placed[ob.origin]) internal_error("every origin is routed");
      placed[ob.origin] = &ob.block;
    }
  TravelTimeSurface surface;
  surface.times.reserve(origins.size() * sorted.size() * n_cells);
  for (std::vector<int32_t>* b : placed) {
    if (!b) internal_error("every origin is routed");
    // Origin o, slot p, cell c lands at (o * slots + p) * n_cells + c: with 2 slots and 100 cells,
    // origin 1, slot 1, cell 5 is entry 305.
    surface.times.insert(surface.times.end(), b->begin(), b->end());
    std::vector<int32_t>().swap(*b);  // each block goes as soon as it is copied
  }
  surface.percentiles = std::move(sorted);
  surface.n_origins = origins.size();
  surface.grid = *grid;
  return surface;
}

}  // namespace velkora
