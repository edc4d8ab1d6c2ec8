// The isochrone grid: a rectangle of whole pixels of the web-mercator pixel
// plane at one zoom level (256 pixels per tile, so 256 x 2^zoom pixels across),
// one cell per pixel, each cell standing for its centre point. Cells are
// numbered row-major from the north-west corner: cell i lies in row i / width
// and column i % width, and cell (row r, column c) is the plane pixel
// (west + c, north + r). Every per-cell list of the isochrones (grid links,
// travel times) uses this numbering.
//
// The pixel formulas use the platform's pow, tan, cos, log, ceil, sinh and
// atan (not the library's fdlibm) in exactly the order written below, so
// their last bits follow the platform's math library. The grid keeps no
// per-cell table: a centre is computed from its index when it is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "parallel/workers.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"

namespace velkora {

struct WebMercatorGrid {
  int32_t zoom = 0;    // 9 to 12 for a grid a request makes
  int32_t west = 0;    // plane column of the grid's first column
  int32_t north = 0;   // plane row of the grid's first row
  int32_t width = 0;   // columns, at least 1
  int32_t height = 0;  // rows, at least 1
  friend bool operator==(const WebMercatorGrid&, const WebMercatorGrid&) = default;
};

inline constexpr int32_t kMinGridZoom = 9;
inline constexpr int32_t kMaxGridZoom = 12;
inline constexpr uint64_t kMaxGridCells = 5000000;

// An inclusive block of rows and columns of one grid, never empty: an empty
// block is the absence of a window.
struct GridWindow {
  size_t first_row = 0;
  size_t last_row = 0;  // inclusive
  size_t first_col = 0;
  size_t last_col = 0;  // inclusive
  friend bool operator==(const GridWindow&, const GridWindow&) = default;
};

// The cells of a grid, width x height in 64 bits.
inline uint64_t grid_cell_count(const WebMercatorGrid& g) noexcept {
  return static_cast<uint64_t>(static_cast<int64_t>(g.width) * g.height);
}

// Plane coordinates at `zoom` of a longitude and a latitude in degrees:
//   x = ((lon + 180) / 360) * 2^zoom * 256
//   y = (1 - ln(1 / cos t + tan t) / pi) * 2^(zoom - 1) * 256,  t = lat in radians
double pixel_x(double lon, int32_t zoom) noexcept;
double pixel_y(double lat, int32_t zoom) noexcept;

// The grid with its checks: the zoom (9 to 12), then a width and height of at
// least 1, then at most 5,000,000 cells; each refusal is the user's message.
Result<WebMercatorGrid, std::string> new_grid(int32_t west, int32_t north, int32_t width,
                                              int32_t height, int32_t zoom);

// The grid that covers the bounding box of the layer's streets at `zoom`:
// from the pixel holding the box's north-west corner to the last pixel the
// box enters (a bound on a pixel edge adds no row or column). The zoom is
// checked before the box is looked at; a layer without a box has no grid.
Result<WebMercatorGrid, std::string> grid_for_network(const StreetLayer& layer, int32_t zoom);

// The centre of cell `cell` (latitude, longitude in degrees).
GeoPoint cell_centre(const WebMercatorGrid& g, size_t cell) noexcept;
// The centres of all cells in cell order.
std::vector<GeoPoint> grid_cell_centres(const WebMercatorGrid& g);

// The block of cells that the box (degrees, in this order: minimum latitude,
// maximum latitude, minimum longitude, maximum longitude) covers, clipped to
// the grid; none when the box lies wholly outside it.
std::optional<GridWindow> grid_window(const WebMercatorGrid& g, double min_lat, double max_lat,
                                      double min_lon, double max_lon) noexcept;

// ---- linking the cells ---------------------------------------------------------------

// Grid cells are linked in chunks of this many.
inline constexpr size_t kGridLinkChunk = 512;

// What the threads of one grid linking share: the queue hands out chunks of
// cells, each cell's Linkage goes to the slot of its index in `out` (one
// per cell), written only by the thread that took its chunk.
struct GridLinkWork {
  const CancelFlag& cancel;
  ChunkQueue& queue;
  WebMercatorGrid grid;
  const StreetLayer& layer;
  StreetMode mode;
  std::span<Linkage> out;
};

// One thread of a grid linking: until the flag is raised (tested between
// chunks) or the queue is empty, takes the next chunk and links each cell's
// centre by the standard linking (300 m, else 1,600 m; the second result
// stands, found or not).
void link_grid_chunk_worker(const GridLinkWork& work);

}  // namespace velkora
