// The isochrone grid: a rectangle of whole pixels of the web-mercator pixel
// plane at one zoom level (256 pixels per tile, so 256 x 2^zoom pixels across),
// one cell per pixel, each cell standing for its centre point. Cells are
// numbered row-major from the north-west corner: cell i lies in row i / width
// and column i % width, and cell (row r, column c) is the plane pixel
// (west + c, north + r). Every per-cell list of the isochrones (grid links,
// travel times) uses this numbering.
#pragma once

#include <cstdint>

namespace velkora {

struct WebMercatorGrid {
  int32_t zoom = 0;    // 9 to 12 for a grid a request makes
  int32_t west = 0;    // plane column of the grid's first column
  int32_t north = 0;   // plane row of the grid's first row
  int32_t width = 0;   // columns, at least 1
  int32_t height = 0;  // rows, at least 1
  friend bool operator==(const WebMercatorGrid&, const WebMercatorGrid&) = default;
};

}  // namespace velkora
