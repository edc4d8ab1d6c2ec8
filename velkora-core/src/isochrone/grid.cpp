/*
 * Projects degrees onto the web-mercator pixel plane, builds checked rectangles of whole pixels
 * there, and turns cell numbers back into degrees. Both ways of getting a grid end in new_grid, so
 * its limits hold for either. Linking workers share one queue and one output span, and compute
 * each centre from the grid and the cell number alone.
 */
#include "isochrone/grid.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"

namespace velkora {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

std::string zoom_error(int32_t zoom) {
  return "zoom must be from " + std::to_string(kMinGridZoom) + " to " +
         std::to_string(kMaxGridZoom) + ", got " + std::to_string(zoom);
}

bool zoom_ok(int32_t zoom) noexcept { return zoom >= kMinGridZoom && zoom <= kMaxGridZoom; }

// A plane pixel number plus an offset inside the grid, as the 32-bit sum
// (wrapping instead of overflowing for grids far off the plane).
int32_t pixel_plus(int32_t first, size_t offset) noexcept {
  // Signed overflow would be undefined, so the sum is done unsigned: 2147483647 plus 1 gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(offset));
}

}  // namespace

double pixel_x(double lon, int32_t zoom) noexcept {
  return ((lon + 180.0) / 360.0) * std::pow(2.0, zoom) * 256.0;
}

// Rows grow southward. At latitude 0 the logarithm is 0, so zoom 9 gives 2^8 * 256 = 65536, the
// middle of the plane.
double pixel_y(double lat, int32_t zoom) noexcept {
  const double theta = lat * kDegToRad;
  const double t = std::tan(theta);
  const double c = std::cos(theta);
  const double s = 1.0 / c + t;
  const double l = std::log(s);
  return (1.0 - l / kPi) * std::pow(2.0, zoom - 1) * 256.0;
}

Result<WebMercatorGrid, std::string> new_grid(int32_t west, int32_t north, int32_t width,
                                              int32_t height, int32_t zoom) {
  if (!zoom_ok(zoom)) return err(zoom_error(zoom));
  if (width < 1 || height < 1)
    return err("a grid needs a width and height of at least 1, got " + std::to_string(width) +
               " x " + std::to_string(height));
  // Both factors are positive by now, so widening them keeps their values, and the product of two
  // 32-bit sizes cannot overflow 64 bits.
  const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (cells > kMaxGridCells)
    return err("Requested number of destinations (" + std::to_string(cells) + ") exceeds limit (" +
               std::to_string(kMaxGridCells) + "). Use a lower zoom level.");
  return WebMercatorGrid{zoom, west, north, width, height};
}

Result<WebMercatorGrid, std::string> grid_for_network(const StreetLayer& layer, int32_t zoom) {
  if (!zoom_ok(zoom)) return err(zoom_error(zoom));
  if (!layer.bbox) return err(std::string("the network has no streets to make a grid of"));
  const LatLonBox& b = *layer.bbox;
  const double min_lat = b.min_lat / 10000000.0, max_lat = b.max_lat / 10000000.0;
  const double min_lon = b.min_lon / 10000000.0, max_lon = b.max_lon / 10000000.0;
  // The largest latitude gives the first row, because y shrinks towards the north.
  const int32_t north = saturating_i32(pixel_y(max_lat, zoom));
  const int32_t west = saturating_i32(pixel_x(min_lon, zoom));
  // Measured from the whole pixel, not from the exact bound: bounds at 100.7 and 103.2 give north
  // 100 and ceil(3.2) = 4 rows, 100 to 103. A lower bound of exactly 103.0 gives 3. A box without
  // extent on a pixel edge gives 0, which new_grid refuses.
  const int32_t height = saturating_i32(std::ceil(pixel_y(min_lat, zoom) - static_cast<double>(north)));
  const int32_t width = saturating_i32(std::ceil(pixel_x(max_lon, zoom) - static_cast<double>(west)));
  return new_grid(west, north, width, height, zoom);
}

GeoPoint cell_centre(const WebMercatorGrid& g, size_t cell) noexcept {
  // Without this a width of 0 would divide by zero below, and a negative one would become a huge
  // size_t.
  if (g.width < 1) return {std::nan(""), std::nan("")};  // no grid that new_grid makes
  const size_t width = static_cast<size_t>(g.width);
  const size_t r = cell / width, c = cell % width;
  const double two_to_zoom = std::pow(2.0, g.zoom);
  const double a = static_cast<double>(pixel_plus(g.north, r)) + 0.5;
  // Inverse of pixel_y: for a = 128 * 2^zoom, the middle of the plane, n is 0 and so is the
  // latitude.
  const double n = kPi - 2.0 * (a / 256.0 * kPi) / two_to_zoom;
  const double lat = std::atan(std::sinh(n)) * kRadToDeg;
  const double lon = (static_cast<double>(pixel_plus(g.west, c)) + 0.5) / (two_to_zoom * 256.0) * 360.0 - 180.0;
  return {lat, lon};
}

std::vector<GeoPoint> grid_cell_centres(const WebMercatorGrid& g) {
  const uint64_t n = grid_cell_count(g);
  std::vector<GeoPoint> out;
  out.reserve(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) out.push_back(cell_centre(g, static_cast<size_t>(i)));
  return out;
}

std::optional<GridWindow> grid_window(const WebMercatorGrid& g, double min_lat, double max_lat,
                                      double min_lon, double max_lon) noexcept {
  // In 64 bits: a whole pixel minus the grid's offset never overflows there.
  const int64_t first_col = std::max<int64_t>(int64_t{saturating_i32(pixel_x(min_lon, g.zoom))} - g.west, 0);
  const int64_t last_col = std::min<int64_t>(int64_t{saturating_i32(pixel_x(max_lon, g.zoom))} - g.west, g.width - 1);
  const int64_t first_row = std::max<int64_t>(int64_t{saturating_i32(pixel_y(max_lat, g.zoom))} - g.north, 0);
  const int64_t last_row = std::min<int64_t>(int64_t{saturating_i32(pixel_y(min_lat, g.zoom))} - g.north, g.height - 1);
  // Clipping leaves the bounds crossed when the box misses the grid: columns 50 to 60 on a grid 40
  // wide become 50 to 39.
  if (first_col > last_col || first_row > last_row) return std::nullopt;
  return GridWindow{static_cast<size_t>(first_row), static_cast<size_t>(last_row),
                    static_cast<size_t>(first_col), static_cast<size_t>(last_col)};
}

void link_grid_chunk_worker(const GridLinkWork& w) {
  // Each thread has its own buffer, reused from cell to cell.
  std::vector<uint32_t> scratch;
  while (!w.cancel.is_cancelled()) {
    const auto chunk = w.queue.take();
    if (!chunk) return;
    for (size_t i = chunk->begin; i < chunk->begin + chunk->count; ++i) {
      const GeoPoint p = cell_centre(w.grid, i);
      // `out` must have a slot for every cell the queue hands out. After a cancel, the slots of
      // chunks not taken keep their earlier contents.
      w.out[i] = link_point_standard(w.layer, p.lat, p.lon, w.mode, scratch);
    }
  }
}

}  // namespace velkora
