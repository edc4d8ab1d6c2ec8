// Isochrone polygons from a travel-time surface: marching squares over the
// grid of cell centres for every origin, percentile and cutoff, each square's
// polygons merged at once into the Isobander's polygon grid, the merged
// boundaries traced into rings, turned into longitude and latitude, closed,
// and separated into outer rings with their holes.
//
// The rings come out in the iteration order of the polygon grid, which copies
// that of libstdc++'s unordered map (or, on request, libc++'s), so that the
// polygons and the order of their rings are the same on every run and every
// machine; the bands of one origin and percentile come with cutoffs
// descending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "geometry/jts.hpp"
#include "isochrone/polygon_grid.hpp"
#include "isochrone/surface.hpp"

namespace velkora {

// The area of one origin and percentile that lies below one cutoff: polygons
// of closed (longitude, latitude) rings, the outer ring first, then its holes.
struct IsochroneBand {
  std::vector<Polygon> polygons;
  size_t origin = 0;       // counted from 0
  int32_t percentile = 0;  // the percentile value, not its slot
  double cutoff = 0;       // minutes, from the canonical cutoffs
};

// The tracing state of one origin and percentile. `xs` and `ys` are the pixel
// coordinates of the grid's columns and rows, `values` the block's minutes
// (row-major; each read is converted exactly to a double); all three are
// views that outlive the Isobander.
struct Isobander {
  PolygonGrid polygon_grid;
  std::vector<GridPoint> cell_points;
  std::span<const double> xs;
  std::span<const double> ys;
  std::span<const int32_t> values;
  double threshold = 0;
};

Isobander new_isobander(bool libstdcxx_order, std::span<const double> xs,
                        std::span<const double> ys, std::span<const int32_t> values);

// Merges one polygon of 3 to 6 points (running with the area below the
// threshold on its right in the pixel plane, y southward) into the polygon
// grid: shared edges cancel, points whose two edges cancel go, and a point
// that another boundary passes without sharing an edge keeps both passages.
void merge_polygon(Isobander& isobander, std::span<const GridPoint> points);

// The rings of the polygon grid in pixel coordinates, in the order in which
// their first points come in `grid_keys`; marks every passage collected.
std::vector<Ring> trace_rings(Isobander& isobander);

// A grid point or side crossing in pixels; a crossing interpolates the
// threshold linearly between the two corner values of its side.
Point point_coordinates(const Isobander& isobander, GridPoint p);

// Web-mercator pixels at `zoom` to (longitude, latitude) in degrees, with the
// platform's sinh and atan.
Point pixel_to_lon_lat(Point pixel, int32_t zoom);

// The bands of every origin, percentile and cutoff, by origin, then
// percentile slot, then cutoff descending. Refused: bad cutoffs (the messages
// of check_cutoffs), grids of more than MAX_ORDERED_CELLS cells with the
// libstdc++ order, and rings whose interior cannot be told from their
// exterior.
Result<std::vector<IsochroneBand>, CoreError> isoband_polygons(const TravelTimeSurface& surface,
                                                               std::span<const double> cutoffs,
                                                               bool libstdcxx_order);

// isoband_polygons in libstdc++ order: the isochrone polygon routine's entry.
Result<std::vector<IsochroneBand>, CoreError> isochrone_polygons(const TravelTimeSurface& surface,
                                                                 std::span<const double> cutoffs);

// isoband_polygons with the order chosen by the caller.
Result<std::vector<IsochroneBand>, CoreError> isochrone_polygons_ordering(
    const TravelTimeSurface& surface, std::span<const double> cutoffs, bool libstdcxx_order);

}  // namespace velkora
