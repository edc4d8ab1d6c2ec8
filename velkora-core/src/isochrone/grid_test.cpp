// The web-mercator grid: its checks and their texts, the grid of a
// network's bounding box, cell numbering and centres, windows of boxes, and
// the pixel formulas bit for bit against R (same libm) and within 1e-6 pixel
// of GDAL's EPSG:3857 projection (committed values of
// tests/reference/grid/make_reference.R).
#include "isochrone/grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "numerics_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

StreetLayer layer_with_box(std::optional<LatLonBox> box) {
  StreetLayer l;
  l.bbox = box;
  return l;
}

TEST(Grid, ChecksAndTheirTexts) {
  struct Case {
    int32_t west, north, width, height, zoom;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {0, 0, 2500, 2000, 10, nullptr},  // exactly 5,000,000 cells
      {0, 0, 1, 1, 9, nullptr},
      {0, 0, 1, 1, 12, nullptr},
      {0, 0, 5000001, 1, 10,
       "Requested number of destinations (5000001) exceeds limit (5000000). Use a lower zoom level."},
      {0, 0, 2147483647, 2147483647, 10,
       "Requested number of destinations (4611686014132420609) exceeds limit (5000000). Use a lower zoom level."},
      {0, 0, 0, 7, 10, "a grid needs a width and height of at least 1, got 0 x 7"},
      {0, 0, 7, -1, 10, "a grid needs a width and height of at least 1, got 7 x -1"},
      // The zoom comes first, the size before the cell count.
      {0, 0, 0, 7, 8, "zoom must be from 9 to 12, got 8"},
      {0, 0, 1, 1, 13, "zoom must be from 9 to 12, got 13"},
      {0, 0, 0, 5000001, 11, "a grid needs a width and height of at least 1, got 0 x 5000001"},
  };
  for (const Case& c : cases) {
    auto g = new_grid(c.west, c.north, c.width, c.height, c.zoom);
    if (!c.error) {
      ASSERT_TRUE(g.ok()) << g.error();
      EXPECT_EQ(*g, (WebMercatorGrid{c.zoom, c.west, c.north, c.width, c.height}));
    } else {
      ASSERT_FALSE(g.ok()) << c.width << " x " << c.height << " at " << c.zoom;
      EXPECT_EQ(g.error(), c.error);
    }
  }
}

TEST(Grid, GridOfTheNetworkBox) {
  // The zoom is tested before the box, also on a network without streets.
  EXPECT_EQ(grid_for_network(layer_with_box(std::nullopt), 8).error(), "zoom must be from 9 to 12, got 8");
  EXPECT_EQ(grid_for_network(layer_with_box(std::nullopt), 13).error(), "zoom must be from 9 to 12, got 13");
  EXPECT_EQ(grid_for_network(layer_with_box(std::nullopt), 10).error(),
            "the network has no streets to make a grid of");
  // Longitude 0 is the plane's middle column edge (x = 128 * 2^z exactly):
  // a one-point box there has no column.
  EXPECT_EQ(grid_for_network(layer_with_box(LatLonBox{100000000, 100000000, 0, 0}), 10).error(),
            "a grid needs a width and height of at least 1, got 0 x 1");
  // At the equator both bounds lie on pixel edges.
  EXPECT_EQ(grid_for_network(layer_with_box(LatLonBox{0, 0, 0, 0}), 12).error(),
            "a grid needs a width and height of at least 1, got 0 x 0");
  // A point strictly inside a pixel gives that pixel.
  for (int32_t zoom = 9; zoom <= 12; ++zoom) {
    const int32_t lat = 337654321, lon = -843876543;
    auto g = grid_for_network(layer_with_box(LatLonBox{lat, lat, lon, lon}), zoom);
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->width, 1);
    EXPECT_EQ(g->height, 1);
    EXPECT_EQ(g->west, static_cast<int32_t>(pixel_x(lon / 1e7, zoom)));
    EXPECT_EQ(g->north, static_cast<int32_t>(pixel_y(lat / 1e7, zoom)));
  }
  // The atlanta box: from the pixel of the north-west corner to the last
  // pixel the box enters.
  const LatLonBox b{337390000, 337860000, -844380000, -843420000};
  auto g = grid_for_network(layer_with_box(b), 11);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->west, static_cast<int32_t>(pixel_x(-84.438, 11)));
  EXPECT_EQ(g->north, static_cast<int32_t>(pixel_y(33.786, 11)));
  EXPECT_EQ(g->west + g->width - 1, static_cast<int32_t>(pixel_x(-84.342, 11)));
  EXPECT_EQ(g->north + g->height - 1, static_cast<int32_t>(pixel_y(33.739, 11)));
  // Too many cells at the largest zoom: the count check of new_grid.
  auto big = grid_for_network(layer_with_box(LatLonBox{-600000000, 600000000, -1000000000, 1000000000}), 12);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("exceeds limit (5000000). Use a lower zoom level."), std::string::npos);
}

TEST(Grid, WholePixelsTruncateTowardZero) {
  // North of the mercator limit y is negative: -0.5 becomes row 0, not -1.
  const double y = pixel_y(85.05113, 9);
  ASSERT_LT(y, 0);
  ASSERT_GT(y, -1);
  const StreetLayer l = layer_with_box(LatLonBox{850000000, 850511300, 10000000, 10010000});
  auto g = grid_for_network(l, 9);
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->north, 0);
  EXPECT_EQ(g->height, static_cast<int32_t>(std::ceil(pixel_y(85.0, 9))));
  // NaN gives pixel 0: a window of a NaN box starts at the grid's origin.
  const WebMercatorGrid at_origin{10, 0, 0, 4, 4};
  EXPECT_EQ(grid_window(at_origin, NAN, NAN, NAN, NAN), (GridWindow{0, 0, 0, 0}));
}

TEST(Grid, CellNumberingAndCentres) {
  const WebMercatorGrid g = *new_grid(70123, 104567, 37, 23, 11);
  // Cell 0 stands for the centre of plane pixel (west + 0.5, north + 0.5).
  const GeoPoint c0 = cell_centre(g, 0);
  EXPECT_NEAR(pixel_x(c0.lon, 11), 70123.5, 1e-6);
  EXPECT_NEAR(pixel_y(c0.lat, 11), 104567.5, 1e-6);
  // The last cell of the first row, and the first of the second.
  const GeoPoint last = cell_centre(g, 36), next = cell_centre(g, 37);
  EXPECT_NEAR(pixel_x(last.lon, 11), 70123.5 + 36, 1e-6);
  EXPECT_EQ(last.lat, c0.lat);
  EXPECT_EQ(next.lon, c0.lon);
  EXPECT_NEAR(pixel_y(next.lat, 11), 104568.5, 1e-6);
  // Rows go south, columns east, strictly.
  const std::vector<GeoPoint> all = grid_cell_centres(g);
  ASSERT_EQ(all.size(), 37u * 23u);
  for (size_t i = 0; i < all.size(); ++i) {
    const GeoPoint p = cell_centre(g, i);
    EXPECT_EQ(all[i].lat, p.lat);
    EXPECT_EQ(all[i].lon, p.lon);
    if (i % 37 != 0) EXPECT_GT(all[i].lon, all[i - 1].lon);
    if (i >= 37) EXPECT_LT(all[i].lat, all[i - 37].lat);
  }
}

TEST(Grid, WindowsOfBoxes) {
  const WebMercatorGrid g = *new_grid(70000, 104000, 40, 30, 11);
  const GeoPoint nw = cell_centre(g, 0), se = cell_centre(g, 40 * 30 - 1);
  const double lat_n = nw.lat, lat_s = se.lat, lon_w = nw.lon, lon_e = se.lon;
  const double dlat = lat_n - lat_s, dlon = lon_e - lon_w;
  // Wholly west, east, north, south: no window.
  EXPECT_FALSE(grid_window(g, lat_s, lat_n, lon_w - 2 * dlon, lon_w - dlon));
  EXPECT_FALSE(grid_window(g, lat_s, lat_n, lon_e + dlon, lon_e + 2 * dlon));
  EXPECT_FALSE(grid_window(g, lat_n + dlat, lat_n + 2 * dlat, lon_w, lon_e));
  EXPECT_FALSE(grid_window(g, lat_s - 2 * dlat, lat_s - dlat, lon_w, lon_e));
  // Larger than the grid on every side: the whole grid.
  EXPECT_EQ(grid_window(g, lat_s - dlat, lat_n + dlat, lon_w - dlon, lon_e + dlon), (GridWindow{0, 29, 0, 39}));
  // Corners inside cells (r, c) (north-west) and (r', c') (south-east).
  struct Corners {
    size_t r, c, r2, c2;
  };
  for (const Corners k : {Corners{0, 0, 0, 0}, Corners{3, 5, 17, 22}, Corners{29, 39, 29, 39}, Corners{0, 12, 29, 12}}) {
    const GeoPoint a = cell_centre(g, k.r * 40 + k.c), b = cell_centre(g, k.r2 * 40 + k.c2);
    EXPECT_EQ(grid_window(g, b.lat, a.lat, a.lon, b.lon), (GridWindow{k.r, k.r2, k.c, k.c2}))
        << k.r << " " << k.c << " " << k.r2 << " " << k.c2;
  }
  // A box reaching out of the grid on one side only is clipped there.
  const GeoPoint m = cell_centre(g, 10 * 40 + 10);
  EXPECT_EQ(grid_window(g, m.lat, lat_n + dlat, lon_w - dlon, m.lon), (GridWindow{0, 10, 0, 10}));
  // Inverted boxes have no window.
  EXPECT_FALSE(grid_window(g, m.lat, lat_s, lon_w, lon_e));
}

// ---- the formulas against R and GDAL ----------------------------------------------------

constexpr double kHalfCircumference = 20037508.342789244;  // pi * 6378137 m

double hex(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// GDAL's EPSG:3857 metres as plane pixels at `zoom`.
double metres_to_pixel_x(double x, int32_t zoom) {
  return (x + kHalfCircumference) / (2 * kHalfCircumference) * std::pow(2.0, zoom) * 256;
}
double metres_to_pixel_y(double y, int32_t zoom) {
  return (kHalfCircumference - y) / (2 * kHalfCircumference) * std::pow(2.0, zoom) * 256;
}

TEST(Grid, FormulasBitForBitAsRAndWithinAMicropixelOfGdal) {
  const auto path = std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/grid/grid.ref.gz";
  size_t points = 0, cells = 0;
  double worst_point = 0, worst_cell = 0;
  for (const std::string& line : testing::read_reference_lines(path.string())) {
    const std::vector<std::string> f = testing::fields(line);
    const int32_t zoom = std::stoi(f[1]);
    if (f[0] == "p") {
      ASSERT_EQ(f.size(), 8u);
      const double lat = std::stoll(f[2]) / 1e7, lon = std::stoll(f[3]) / 1e7;
      const double x = pixel_x(lon, zoom), y = pixel_y(lat, zoom);
      EXPECT_EQ(x, hex(f[4])) << line;
      EXPECT_EQ(y, hex(f[5])) << line;
      const double dx = std::abs(x - metres_to_pixel_x(std::stod(f[6]), zoom));
      const double dy = std::abs(y - metres_to_pixel_y(std::stod(f[7]), zoom));
      EXPECT_LT(dx, 1e-6) << line;
      EXPECT_LT(dy, 1e-6) << line;
      worst_point = std::max({worst_point, dx, dy});
      ++points;
    } else {
      ASSERT_EQ(f[0], "c");
      ASSERT_EQ(f.size(), 11u);
      auto g = new_grid(std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), zoom);
      ASSERT_TRUE(g.ok()) << g.error();
      const size_t cell = std::stoull(f[6]);
      const GeoPoint c = cell_centre(*g, cell);
      EXPECT_EQ(c.lat, hex(f[7])) << line;
      EXPECT_EQ(c.lon, hex(f[8])) << line;
      // GDAL puts the centre in the middle of its pixel.
      const double px = g->west + static_cast<double>(cell % g->width) + 0.5;
      const double py = g->north + static_cast<double>(cell / g->width) + 0.5;
      const double dx = std::abs(px - metres_to_pixel_x(std::stod(f[9]), zoom));
      const double dy = std::abs(py - metres_to_pixel_y(std::stod(f[10]), zoom));
      EXPECT_LT(dx, 1e-6) << line;
      EXPECT_LT(dy, 1e-6) << line;
      worst_cell = std::max({worst_cell, dx, dy});
      ++cells;
    }
  }
  EXPECT_EQ(points, 10000u);
  EXPECT_EQ(cells, 10000u);
  RecordProperty("worst_point_pixels", std::to_string(worst_point));
  RecordProperty("worst_cell_pixels", std::to_string(worst_cell));
}

}  // namespace
}  // namespace velkora
