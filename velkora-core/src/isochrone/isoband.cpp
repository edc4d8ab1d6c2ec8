/*
 * Turns blocks of travel times into closed longitude and latitude polygons, one band per cutoff.
 * For each block isoband_polygons builds an Isobander; for each cutoff it sets the threshold,
 * clears the polygon grid, lets merge_squares pass the squares' polygons to merge_polygon, and has
 * trace_rings walk the links that remain. The polygon grid is the state these steps share, so it
 * must be cleared before merging and fully merged before tracing. Points stay integer grid keys
 * until tracing, which lets shared edges be matched exactly. Refused input comes back as an error
 * Result, while a broken internal rule throws std::logic_error.
 */
#include "isochrone/isoband.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "base/saturating.hpp"
#include "isochrone/separate.hpp"

namespace velkora {

namespace {

constexpr double kPi = 3.141592653589793;

[[noreturn]] void fault(const std::string& text) { throw std::logic_error(text); }

// The factor 0.00390625 is 1/256, so x / 256 / 2^zoom is the fraction of the plane's width: at
// zoom 10, x = 131072 gives 512 / 1024 = 0.5 and longitude 0. Regrouping the operations can change
// the last bits of the result.
Point to_lon_lat(Point p, double two_to_zoom) {
  const double lon = ((p.x * 0.00390625) / two_to_zoom) * 360.0 + -180.0;
  const double s = (p.y * 0.00390625) / two_to_zoom;
  const double lat = (std::atan(std::sinh(kPi - (s + s) * kPi)) * 180.0) / kPi;
  return {lon, lat};
}

// Applies the case table's score of a point already in the grid (links `e`)
// to the polygon's own links `w`; true when both edges cancel.
bool join_links(PointLinks& w, const PointLinks& e) {
  // Polygons all run the same way round, so two of them walk a shared edge in opposite directions.
  // That edge drops out and the far neighbour from `e` takes its place: if e runs a -> p -> b and
  // w runs b -> p -> c, the score is 1 and w becomes a -> p -> c.
  if (!e.has_alt) {
    const int score = 2 * (w.next == e.prev) + (w.prev == e.next);
    switch (score) {
      case 0:  // another boundary touches the point
        w.alt_prev = e.prev;
        w.alt_next = e.next;
        w.has_alt = true;
        return false;
      case 1:
        w.prev = e.prev;
        return false;
      case 2:
        w.next = e.next;
        return false;
      default:
        return true;
    }
  }
  // Let e run a -> p -> b and c -> p -> d. Score 6 is 4 + 2: w arrives from d and leaves for a,
  // both edges go, and the single passage c -> p -> b is left. After one match two passages
  // remain, so the unmatched one is carried over. Score 0 would need a third passage, which the
  // links cannot hold, and faults.
  const int score = 8 * (w.next == e.alt_prev) + 4 * (w.prev == e.alt_next) +
                    2 * (w.next == e.prev) + (w.prev == e.next);
  switch (score) {
    case 1:
      w.prev = e.prev;
      w.alt_prev = e.alt_prev;
      w.alt_next = e.alt_next;
      w.has_alt = true;
      return false;
    case 2:
      w.next = e.next;
      w.alt_prev = e.alt_prev;
      w.alt_next = e.alt_next;
      w.has_alt = true;
      return false;
    case 4:
      w.alt_prev = e.alt_prev;
      w.alt_next = w.next;
      w.prev = e.prev;
      w.next = e.next;
      w.has_alt = true;
      return false;
    case 6:
      w.next = e.next;
      w.prev = e.alt_prev;
      return false;
    case 8:
      w.alt_next = e.alt_next;
      w.alt_prev = w.prev;
      w.prev = e.prev;
      w.next = e.next;
      w.has_alt = true;
      return false;
    case 9:
      w.next = e.alt_next;
      w.prev = e.prev;
      return false;
    default:
      fault("isoband: undefined merging configuration " + std::to_string(score));
  }
}

// Marching squares over every square of the grid for the current threshold,
// row by row.
void merge_squares(Isobander& ib) {
  const size_t width = ib.xs.size(), height = ib.ys.size();
  if (width < 2 || height < 2) return;
  const double t = ib.threshold;
  // Digit of every value of the square's top and bottom rows: 1 below t, else 2.
  std::vector<uint8_t> top(width), bottom(width);
  // A value equal to t gets 2, so a cell exactly at the cutoff lies outside the band.
  auto digits = [&](size_t r, std::vector<uint8_t>& out) {
    const int32_t* row = ib.values.data() + r * width;
    for (size_t c = 0; c < width; ++c) out[c] = static_cast<double>(row[c]) < t ? 1 : 2;
  };
  digits(0, bottom);
  for (size_t r = 0; r + 1 < height; ++r) {
    // The last bottom row becomes the top one, so no row is classified twice; the swap must come
    // before digits overwrites bottom.
    std::swap(top, bottom);
    digits(r + 1, bottom);
    const int32_t row = static_cast<int32_t>(r);
    for (size_t c = 0; c + 1 < width; ++c) {
      // The corners are base 3 digits, clockwise from the top left. All inside gives 27 + 9 + 3 +
      // 1 = 40, and a corner outside adds its weight again, so TR and BL outside give 40 + 9 + 1 =
      // 50. All outside is 80 and has no polygon; the other 15 combinations are the cases below.
      const int index = 27 * top[c] + 9 * top[c + 1] + 3 * bottom[c + 1] + bottom[c];
      if (index == 80) continue;
      const int32_t col = static_cast<int32_t>(c);
      // A crossing is named by the corner to its left (kind 2) or above it (kind 4), so two
      // squares that share a side build the same key for its crossing.
      const GridPoint TL{row, col, 0}, TR{row, col + 1, 0}, BR{row + 1, col + 1, 0},
          BL{row + 1, col, 0}, T{row, col, 2}, B{row + 1, col, 2}, L{row, col, 4},
          R{row, col + 1, 4};
      auto merge = [&](std::initializer_list<GridPoint> p) {
        merge_polygon(ib, std::span<const GridPoint>(p.begin(), p.size()));
      };
      // With two opposite corners inside, the mean of the four decides whether they are joined in
      // one hexagon or cut off as two triangles. The corners become doubles first because a sum of
      // large int32 values would overflow.
      auto centre_inside = [&] {
        const double tl = ib.values[r * width + c], tr = ib.values[r * width + c + 1];
        const double br = ib.values[(r + 1) * width + c + 1], bl = ib.values[(r + 1) * width + c];
        return (((tl + tr) + bl) + br) * 0.25 < t;
      };
      switch (index) {
        case 40: merge({TL, TR, BR, BL}); break;
        case 41: merge({TL, TR, BR, B, L}); break;
        case 43: merge({TL, TR, R, B, BL}); break;
        case 44: merge({TL, TR, R, L}); break;
        case 49: merge({TL, T, R, BR, BL}); break;
        case 50:
          if (centre_inside()) {
            merge({TL, T, R, BR, B, L});
          } else {
            merge({TL, T, L});
            merge({BR, B, R});
          }
          break;
        case 52: merge({T, B, BL, TL}); break;
        case 53: merge({L, TL, T}); break;
        case 67: merge({BL, L, T, TR, BR}); break;
        case 68: merge({T, TR, BR, B}); break;
        case 70:
          if (centre_inside()) {
            merge({BL, L, T, TR, R, B});
          } else {
            merge({BL, L, B});
            merge({TR, R, T});
          }
          break;
        case 71: merge({T, TR, R}); break;
        case 76: merge({L, R, BR, BL}); break;
        case 77: merge({R, BR, B}); break;
        case 79: merge({L, B, BL}); break;
        default:
          fault("internal error: entered unreachable code: cell index " + std::to_string(index) +
                " with values never below 0");
      }
    }
  }
}

std::vector<double> pixel_centres(int32_t first, int32_t count) {
  std::vector<double> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // The 32-bit sum wraps as the pixel numbers of the plane never do.
    const auto pixel = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i) + 1u);
    // The centre of cell i is first + i + 0.5: for first = 83000 and i = 0, 83001 - 0.5 = 83000.5.
    v[static_cast<size_t>(i)] = static_cast<double>(pixel) - 0.5;
  }
  return v;
}

}  // namespace

// The threshold stays 0 here and must be set before merge_squares or point_coordinates runs;
// merge_polygon does not read it.
Isobander new_isobander(bool libstdcxx_order, std::span<const double> xs,
                        std::span<const double> ys, std::span<const int32_t> values) {
  Isobander ib;
  ib.polygon_grid = new_polygon_grid(libstdcxx_order);
  ib.cell_points.reserve(8);
  ib.xs = xs;
  ib.ys = ys;
  ib.values = values;
  return ib;
}

void merge_polygon(Isobander& ib, std::span<const GridPoint> points) {
  const size_t n = points.size();
  // The upper bound is the size of the local arrays below.
  if (n < 3 || n > 8) fault("isoband: polygon of " + std::to_string(n) + " points");
  ib.cell_points.assign(points.begin(), points.end());
  PolygonGrid& grid = ib.polygon_grid;
  PointLinks w[8];
  bool gone[8] = {};
  uint32_t node[8];
  // All links are worked out against the grid as it stood before this polygon, and only the second
  // loop writes, so a fault in join_links leaves no half-merged polygon behind.
  for (size_t i = 0; i < n; ++i) {
    w[i].next = points[i + 1 == n ? 0 : i + 1];
    w[i].prev = points[i == 0 ? n - 1 : i - 1];
    node[i] = find_grid_point(grid, points[i]);
    if (node[i] != kNoGridNode) gone[i] = join_links(w[i], node_links(grid, node[i]));
  }
  // Node numbers stay valid: the points differ, so the erasures and
  // insertions below never touch another point's node.
  for (size_t i = 0; i < n; ++i) {
    if (gone[i])
      erase_grid_node(grid, node[i]);
    else if (node[i] != kNoGridNode)
      node_links(grid, node[i]) = w[i];
    else
      insert_grid_point(grid, points[i], w[i]);
  }
}

Point point_coordinates(const Isobander& ib, GridPoint p) {
  const size_t r = static_cast<size_t>(p.row), c = static_cast<size_t>(p.col);
  const size_t width = ib.xs.size();
  const double t = ib.threshold;
  switch (p.kind) {
    case 0:
      return {ib.xs[c], ib.ys[r]};
    case 2: {
      // A side has a crossing only when its ends fall on different sides of the threshold, so z1 -
      // z0 is not 0. With z0 = 10, z1 = 40 and t = 30 the crossing lies 20 / 30 of the way to the
      // next column.
      const double z0 = ib.values[r * width + c], z1 = ib.values[r * width + c + 1];
      return {(ib.xs[c + 1] - ib.xs[c]) * ((t - z0) / (z1 - z0)) + ib.xs[c], ib.ys[r]};
    }
    case 4: {
      const double z0 = ib.values[r * width + c], z1 = ib.values[(r + 1) * width + c];
      return {ib.xs[c], (ib.ys[r + 1] - ib.ys[r]) * ((t - z0) / (z1 - z0)) + ib.ys[r]};
    }
    default:
      fault("internal error: entered unreachable code: only the upper level is interpolated");
  }
}

std::vector<Ring> trace_rings(Isobander& ib) {
  PolygonGrid& grid = ib.polygon_grid;
  const std::vector<GridPoint> keys = grid_keys(grid);
  std::vector<Ring> rings;
  auto lookup = [&](GridPoint p) -> PointLinks& {
    const uint32_t n = find_grid_point(grid, p);
    if (n == kNoGridNode) fault("isoband: point in the polygon grid");
    return node_links(grid, n);
  };
  // Each step collects one of at most 2 * len passages; a walk beyond that
  // never returns to its start.
  const size_t max_steps = 2 * grid.len + 1;
  for (const GridPoint& start : keys) {
    const PointLinks& first = lookup(start);
    if (first.collected && (!first.has_alt || first.alt_collected)) continue;
    // A start with two passages begins with the alternate one while that is uncollected. prev must
    // belong to the chosen passage, since the walk tells the two apart by the point it came from.
    GridPoint prev = first.has_alt && !first.alt_collected ? first.alt_prev : first.prev;
    GridPoint cur = start;
    Ring ring;
    for (size_t steps = 0;; ++steps) {
      if (steps == max_steps) fault("isoband: a ring of the polygon grid does not close");
      ring.push_back(point_coordinates(ib, cur));
      PointLinks& links = lookup(cur);
      GridPoint next;
      if (links.has_alt && links.alt_prev == prev) {
        links.alt_collected = true;
        next = links.alt_next;
      } else {
        links.collected = true;
        next = links.next;
      }
      prev = cur;
      cur = next;
      // The ring ends at the first return to its start, which is not repeated; isoband_polygons
      // closes it.
      if (cur == start) break;
    }
    rings.push_back(std::move(ring));
  }
  return rings;
}

Point pixel_to_lon_lat(Point pixel, int32_t zoom) { return to_lon_lat(pixel, std::pow(2.0, zoom)); }

Result<std::vector<IsochroneBand>, CoreError> isoband_polygons(const TravelTimeSurface& surface,
                                                               std::span<const double> cutoffs,
                                                               bool libstdcxx_order) {
  VK_TRY(const std::vector<double> canonical, check_cutoffs(cutoffs));
  const WebMercatorGrid& g = surface.grid;
  std::vector<double> xs, ys;
  // Both axes stay empty for a width or height below 1, as a negative count would become a huge
  // vector size. merge_squares then finds no squares and the bands have no polygons.
  if (g.width >= 1 && g.height >= 1) {
    xs = pixel_centres(g.west, g.width);
    ys = pixel_centres(g.north, g.height);
  }
  const double two_to_zoom = std::pow(2.0, g.zoom);
  const uint64_t cells = saturating_mul_u64(xs.size(), ys.size());
  std::vector<IsochroneBand> bands;
  for (size_t o = 0; o < surface.n_origins; ++o) {
    for (size_t p = 0; p < surface.percentiles.size(); ++p) {
      const std::span<const int32_t> block = surface_times(surface, o, p);
      // The cap counts cells, not squares, so a single long row can exceed it. The test sits
      // inside the loops, so a surface without blocks is not refused.
      if (libstdcxx_order && cells > MAX_ORDERED_CELLS)
        return err(CoreError::message("isochrone grid of " + std::to_string(cells) +
                                      " cells is too large to order its polygons as libstdc++ "
                                      "does (at most " +
                                      std::to_string(MAX_ORDERED_CELLS) + " cells)"));
      Isobander ib = new_isobander(libstdcxx_order, xs, ys, block);
      const size_t block_start = bands.size();
      for (const double t : canonical) {
        ib.threshold = t;
        // Links left from the previous cutoff would otherwise be joined as if they came from
        // neighbouring squares.
        clear_polygon_grid(ib.polygon_grid);
        merge_squares(ib);
        std::vector<Ring> rings = trace_rings(ib);
        for (Ring& ring : rings) {
          for (Point& pt : ring) pt = to_lon_lat(pt, two_to_zoom);
          if (!ring.empty() && (ring.back().x != ring.front().x || ring.back().y != ring.front().y))
            ring.push_back(ring.front());
        }
        VK_TRY(std::vector<Polygon> polygons, separate_rings(std::move(rings)));
        bands.push_back({std::move(polygons), o, surface.percentiles[p], t});
      }
      // Only the bands of this block are turned round; those before block_start keep their place.
      std::reverse(bands.begin() + static_cast<std::ptrdiff_t>(block_start), bands.end());
    }
  }
  return bands;
}

Result<std::vector<IsochroneBand>, CoreError> isochrone_polygons(const TravelTimeSurface& surface,
                                                                 std::span<const double> cutoffs) {
  return isoband_polygons(surface, cutoffs, true);
}

Result<std::vector<IsochroneBand>, CoreError> isochrone_polygons_ordering(
    const TravelTimeSurface& surface, std::span<const double> cutoffs, bool libstdcxx_order) {
  return isoband_polygons(surface, cutoffs, libstdcxx_order);
}

}  // namespace velkora
