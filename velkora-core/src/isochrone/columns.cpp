/*
 * Flattens nested bands, polygons, rings and points into parallel columns in two passes: the first
 * counts so that the columns can be reserved, the second appends in the same nesting order. A band
 * with one polygon of two rings, of 5 and 4 points, gives n_polygons 1, n_rings 2, n_points 5 and
 * 4, and 9 entries in x and y.
 */
#include "isochrone/columns.hpp"

#include "base/saturating.hpp"

namespace velkora {

namespace {

int32_t count(size_t n) noexcept { return saturating_narrow_i32(static_cast<int64_t>(n)); }

}  // namespace

IsochroneColumns isochrone_columns(std::span<const IsochroneBand> bands) {
  IsochroneColumns c;
  size_t polygons = 0, rings = 0, points = 0;
  for (const IsochroneBand& b : bands)
    for (const Polygon& p : b.polygons) {
      ++polygons;
      for (const Ring& r : p) {
        ++rings;
        points += r.size();
      }
    }
  c.origin.reserve(bands.size());
  c.isochrone.reserve(bands.size());
  c.percentile.reserve(bands.size());
  c.n_polygons.reserve(bands.size());
  c.n_rings.reserve(polygons);
  c.n_points.reserve(rings);
  c.x.reserve(points);
  c.y.reserve(points);
  for (const IsochroneBand& b : bands) {
    // Origins are counted from 0 in the bands and from 1 in the column.
    c.origin.push_back(count(b.origin + 1));
    c.isochrone.push_back(b.cutoff);
    c.percentile.push_back(b.percentile);
    // A band without polygons still gets its entry, with count 0, so the band columns stay equally
    // long.
    c.n_polygons.push_back(count(b.polygons.size()));
    for (const Polygon& p : b.polygons) {
      c.n_rings.push_back(count(p.size()));
      for (const Ring& r : p) {
        c.n_points.push_back(count(r.size()));
        for (const Point& pt : r) {
          c.x.push_back(pt.x);
          c.y.push_back(pt.y);
        }
      }
    }
  }
  return c;
}

}  // namespace velkora
