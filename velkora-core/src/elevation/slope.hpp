// Slope factors of the street edges: the elevation step of the network build.
//
// Each directed edge is cut into pieces of 10 m between its elevation
// samples (elevation/sampling.hpp) plus a last, shorter piece to its end;
// each piece gets a factor from Tobler's or Minetti's formula, and the
// length-weighted mean, as a time multiplier minus 1, is the edge's slope
// factor (the street router adds factor x time to walking and cycling times).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elevation/model.hpp"
#include "elevation/sampling.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"

namespace velkora {

// The last piece of an edge is used only when 0 < its length <= this, in
// metres (otherwise the samples and the stored length disagree and the
// remainder is left out).
inline constexpr double kMaxLastPieceM = 10.5;

// Walking speed of Tobler's hiking function on a piece of length d metres
// rising dz metres, relative to 5 km/h: 1.2 exp(-3.5 |dz/d + 0.05|).
double tobler_factor(double d_m, double dz_m) noexcept;

// Minetti's energy cost of walking on the slope dz/d (clamped to -0.5 ...
// 0.5), relative to the flat-ground cost.
double minetti_factor(double d_m, double dz_m) noexcept;

// The slope factor of every directed edge (2P values) from the layer's
// elevations under `model` (Tobler or Minetti): the time multiplier minus 1.
// Connector pairs and pairs of length 0 are flat (factor 0): their single
// piece has no meaningful slope, and a factor of NaN or infinity would close
// them to walking and cycling.
std::vector<float> slope_factors(const StreetLayer& layer, const NetworkElevations& elevations,
                                 ElevationModel model);

// The warnings of a sampling: at most one on suspect values (wrapped,
// no-data) and one on ambiguous pixels, in that order.
std::vector<std::string> elevation_warnings(const NetworkElevations& elevations, const ElevationRaster& raster);

// The elevation step: parses the raster `bytes`, samples the layer on up to
// `threads` threads (0: the machine's parallelism), and stores the slope
// factors, the model and the warnings in the layer, replacing earlier ones,
// then empties the layer's caches. Model None changes nothing and reads
// nothing. On an error (a raster that cannot be parsed, a block that cannot
// be decoded) the layer is left untouched and the text is returned.
Status<std::string> apply_elevation(StreetLayer& layer, std::span<const uint8_t> bytes, ElevationModel model,
                                    size_t threads);

}  // namespace velkora
