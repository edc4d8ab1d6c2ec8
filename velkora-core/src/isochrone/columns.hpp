// Polygon isochrones as flat columns, the form R receives them in: one entry
// per band of "origin" (from 1), "isochrone" (the cutoff), "percentile" and
// "n_polygons"; one "n_rings" per polygon; one "n_points" per ring; one "x"
// (longitude) and "y" (latitude) per point. Bands, polygons, rings and
// points keep their order, so the counts add up: the sum of n_polygons is
// the length of n_rings, the sum of n_rings that of n_points, the sum of
// n_points that of x and y.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "isochrone/isoband.hpp"

namespace velkora {

struct IsochroneColumns {
  std::vector<int32_t> origin;
  std::vector<double> isochrone;
  std::vector<int32_t> percentile;
  std::vector<int32_t> n_polygons;
  std::vector<int32_t> n_rings;
  std::vector<int32_t> n_points;
  std::vector<double> x;
  std::vector<double> y;
};

IsochroneColumns isochrone_columns(std::span<const IsochroneBand> bands);

}  // namespace velkora
