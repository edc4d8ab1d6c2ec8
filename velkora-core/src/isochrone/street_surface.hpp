// Street travel-time surfaces: the whole minutes from every origin to the
// centre of every cell of the network's grid by walking, cycling or
// driving, for street-only polygon isochrones.
//
// The driver checks the percentiles and the options, refuses scenarios,
// makes the grid (grid_for_network), takes the cell links of the mode from
// the layer's cache (grid_links), and runs street_surface_worker on its
// threads, which take the next origin from a shared atomic counter. Each
// origin's block carries its index and is placed by it, so the surface never
// depends on the thread count. A street search has one time per cell, so
// every percentile slot of an origin holds the same minutes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "isochrone/surface.hpp"
#include "network/network.hpp"
#include "parallel/workers.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"
#include "street/routing/options.hpp"
#include "street/routing/router.hpp"
#include "street/routing/search.hpp"

namespace velkora {

inline constexpr size_t kMaxSurfacePercentiles = 5;

// What the threads of one street surface share; only the origin counter
// changes.
struct StreetSurfaceWork {
  const StreetLayer& layer;  // the network's own layer
  std::span<const Linkage> links;  // one per cell, for `mode`
  const CancelFlag& cancel;
  std::atomic<size_t> next_origin{0};
  std::span<const GeoPoint> origins;
  StreetMode mode;
  size_t n_percentiles;
  size_t n_cells;
  const StreetRouter& router;
  int32_t limit_s;  // max_trip_duration * 60
};

// One origin's block: n_percentiles x n_cells minutes, percentile-major
// (slot p, cell c at p * n_cells + c); 2147483647 where unreached.
struct OriginBlock {
  size_t origin = 0;
  std::vector<int32_t> block;
};

// A cell's minutes from the seconds to its link: unreached stays
// 2147483647; a reached time is held at 2147483646 s (so it stays apart
// from unreached) and divided by 60, the remainder dropped.
inline int32_t cell_minutes(std::optional<int64_t> seconds) noexcept {
  if (!seconds) return kUnreached;
  const int64_t t = *seconds < 2147483646 ? *seconds : 2147483646;
  return static_cast<int32_t>(t / 60);
}

// One thread of a street surface: until the flag is raised (tested before
// the first origin and after each one) or the origins are used up, takes the
// next origin, links it (300 m, else 1,600 m; an unlinkable origin's block
// is all unreached), searches from it and reads every linked cell's time.
// The blocks come in the order this thread took their origins.
std::vector<OriginBlock> street_surface_worker(StreetSurfaceWork& work);

// The surface of `origins` on the network's grid at `zoom`, or in this
// order: 1 to 5 percentiles, each 1 to 99; the street options; a scenario
// that changes anything; the grid's refusals; Cancelled from the linking or
// the routing. Percentiles are stored ascending, duplicates kept.
Result<TravelTimeSurface, CoreError> street_travel_time_surface(
    const Network& network, std::span<const GeoPoint> origins, StreetMode mode,
    const StreetOptions& options, std::span<const int32_t> percentiles, int32_t zoom);

}  // namespace velkora
