// Travel-time surfaces, the hand-over from the searches to the isochrone
// drawing, and the cutoffs (minutes) that every isochrone product checks and
// orders the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "isochrone/grid.hpp"

namespace velkora {

// Whole minutes for every origin, percentile and cell of one grid, in one flat
// list: the time of origin o, percentile slot p and cell i (row-major, as in
// WebMercatorGrid) is times[(o * P + p) * n_cells + i], P being the number of
// percentiles. 2147483647 means unreached and is stored as is in every slot.
struct TravelTimeSurface {
  std::vector<int32_t> percentiles;  // one per block of an origin, ascending, duplicates kept
  std::vector<int32_t> times;
  size_t n_origins = 0;
  WebMercatorGrid grid;
};

// The refusal of a scenario that changes anything, by every surface.
inline constexpr const char* kSurfaceScenarioRefusal =
    "travel-time surfaces take no scenario: isochrone() has no new_carspeeds, carspeed_scale or new_lts";

// The block of one origin and percentile slot: its n_cells times in cell
// order, a view into `times`. An origin or slot out of range, or a surface
// with fewer times than its layout says, is an internal fault.
std::span<const int32_t> surface_times(const TravelTimeSurface& surface, size_t origin,
                                       size_t slot);

// The canonical cutoffs: every value finite and positive, ascending, without
// duplicates, at least one. Zeros are dropped; an empty list, a NaN, an
// infinity or a negative value (the first in the given order), or a list of
// zeros only are refused with the user's message.
Result<std::vector<double>, CoreError> check_cutoffs(std::span<const double> cutoffs);

// The largest canonical cutoff truncated to whole minutes (30.9 -> 30,
// 0.5 -> 0); refused from 2^31 on.
Result<int32_t, CoreError> largest_cutoff(std::span<const double> cutoffs);

}  // namespace velkora
