// Our reading of real rasters against GDAL's: the description from
// `gdalinfo -json`, the values of `gdallocationinfo` at random points inside
// each raster (through our WGS 84 transforms) and, for the small fixtures,
// every pixel. The values were made by tests/reference/rasters/make_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "elevation/tiff.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// Swaps the last component of the fixtures directory for `reference`: with VELKORA_FIXTURES at
// /t/fixtures, `a.gz` becomes /t/reference/a.gz. The macro must not end in a slash, or only that
// slash is dropped and the path lands inside the fixtures.
std::string reference_path(const std::string& rel) {
  const std::string f = VELKORA_FIXTURES;
  return f.substr(0, f.rfind('/')) + "/reference/" + rel;
}

// One raster as GDAL describes it. Sample values stay text because same_value chooses the
// comparison by sample type, and `nodata` is text because the word `none` stands for a raster
// without such a value.
struct GdalRaster {
  std::string where, rel;
  uint32_t width = 0, height = 0, block_w = 0, block_h = 0;
  std::string type, compression;
  int predictor = 0;
  // In GDAL's order: [0] and [3] are the x and y of the outer north-west corner, [1] the pixel
  // width and [5] the pixel height, negative when rows run southwards.
  double gt[6] = {};
  std::string nodata;
  int32_t epsg = 0;
  struct Point {
    double lon, lat;
    std::string value;
  };
  std::vector<Point> points;
  // Stays empty for rasters without a pixel dump; the test then compares only the points.
  std::vector<std::vector<std::string>> rows;
};

// A `raster` line opens an entry and the lines after it fill that entry, so their order within it
// matters only for points and rows. If the file cannot be opened the list is empty, which the size
// check in the test also catches.
std::vector<GdalRaster> load_reference() {
  std::vector<GdalRaster> out;
  const std::string path = reference_path("rasters/gdal.txt.gz");
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  std::string line;
  // A line has to fit in 8191 characters: gzgets hands out a longer one in pieces, and each later
  // piece would be parsed as a line with its own key.
  char buf[8192];
  while (gzgets(in, buf, sizeof buf)) {
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "raster") {
      out.emplace_back();
      ls >> out.back().where >> out.back().rel;
      continue;
    }
    if (out.empty()) continue;
    // Taken afresh for each line, since emplace_back may move the entries and leave an older
    // reference dangling.
    GdalRaster& r = out.back();
    if (key == "size") ls >> r.width >> r.height;
    if (key == "block") ls >> r.block_w >> r.block_h;
    if (key == "type") ls >> r.type;
    if (key == "compression") ls >> r.compression;
    if (key == "predictor") ls >> r.predictor;
    if (key == "geotransform")
      for (double& g : r.gt) ls >> g;
    if (key == "nodata") ls >> r.nodata;
    if (key == "epsg") ls >> r.epsg;
    if (key == "point") {
      GdalRaster::Point p;
      ls >> p.lon >> p.lat >> p.value;
      r.points.push_back(p);
    }
    if (key == "row") {
      std::vector<std::string> row;
      std::string v;
      while (ls >> v) row.push_back(v);
      r.rows.push_back(row);
    }
  }
  gzclose(in);
  return out;
}

std::string gdal_type(const ElevationRaster& r) {
  switch (r.sample_kind) {
    case SampleKind::Unsigned:
      return r.bits_per_sample == 8 ? "Byte" : "UInt" + std::to_string(r.bits_per_sample);
    case SampleKind::Signed:
      return "Int" + std::to_string(r.bits_per_sample);
    case SampleKind::Float:
      return "Float" + std::to_string(r.bits_per_sample);
  }
  // Reached only by a value outside the enumerators; it matches no GDAL type name, so the
  // comparison fails visibly.
  return "?";
}

std::string gdal_compression(TiffCompression c) {
  switch (c) {
    case TiffCompression::Uncompressed:
      return "NONE";
    case TiffCompression::Lzw:
      return "LZW";
    case TiffCompression::Deflate:
      return "DEFLATE";
    case TiffCompression::PackBits:
      return "PACKBITS";
  }
  return "?";
}

// GDAL prints samples with 15 significant digits (17 in the pixel dumps):
// enough to tell every float apart, and doubles to within 1e-14.
bool same_value(const std::string& gdal, double ours, const ElevationRaster& r) {
  const double g = std::strtod(gdal.c_str(), nullptr);
  // NaN compares unequal even to itself, so it has to be settled before the numeric comparisons.
  if (std::isnan(g)) return std::isnan(ours);
  if (r.sample_kind != SampleKind::Float) return g == ours;
  // Rounding both sides to float removes the error of the decimal text, so the match can be exact.
  if (r.bits_per_sample == 32) return static_cast<float>(g) == static_cast<float>(ours);
  // The tolerance is relative, so a GDAL value of 0 demands exactly 0.
  return std::fabs(g - ours) <= 1e-14 * std::fabs(g);
}

TEST(RasterAgainstGdal, DescriptionPointsAndPixels) {
  const auto rasters = load_reference();
  ASSERT_GE(rasters.size(), 17u);
  size_t compared = 0;
  for (const auto& g : rasters) {
    SCOPED_TRACE(g.rel);
    std::string path;
    if (g.where == "shared") {
      if (testing::shared_data("").empty()) {
        ADD_FAILURE() << "shared test data not found at " << testing::shared_data_looked_at();
        // Moves on instead of ending the test, so the fixtures are still compared when the shared
        // data is absent.
        continue;
      }
      path = testing::shared_data(g.rel);
    } else {
      path = testing::fixture("rasters/" + g.rel);
    }
    const std::string content = testing::read_file(path);
    ASSERT_FALSE(content.empty()) << path;
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r) << r.error();

    EXPECT_EQ(r->width, g.width);
    EXPECT_EQ(r->height, g.height);
    EXPECT_EQ(r->block_width, g.block_w);
    EXPECT_EQ(r->block_height, g.block_h);
    EXPECT_EQ(gdal_type(*r), g.type);
    EXPECT_EQ(gdal_compression(r->compression), g.compression);
    EXPECT_EQ(r->predictor, g.predictor);
    EXPECT_EQ(r->crs.epsg, g.epsg);
    const GeoTransform& t = r->transform;
    const double px = std::fabs(g.gt[1]), tol = 1e-9 * px;  // gdalinfo -json prints 12 digits
    // The second term covers digits lost in large coordinates: a west edge of 500000 m with 30 m
    // pixels is allowed 3e-8 + 5e-7 m.
    EXPECT_NEAR(t.west, g.gt[0], tol + 1e-12 * std::fabs(g.gt[0]));
    EXPECT_NEAR(1.0 / t.inv_x_scale, g.gt[1], tol);
    // Our transform keeps the south edge and the height, while GDAL gives the north edge, hence
    // the sum.
    EXPECT_NEAR(t.south + t.extent_y, g.gt[3], tol + 1e-12 * std::fabs(g.gt[3]));
    EXPECT_NEAR(1.0 / t.neg_inv_y_scale, g.gt[5], tol);
    // An error in the pixel width adds up over the columns, so the tolerance grows with the width.
    EXPECT_NEAR(t.extent_x, g.width * g.gt[1], tol * g.width);
    if (g.nodata == "none") {
      EXPECT_FALSE(r->no_data);
    } else {
      ASSERT_TRUE(r->no_data);
      const double want = std::strtod(g.nodata.c_str(), nullptr);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(*r->no_data));
      else
        EXPECT_EQ(*r->no_data, want);
    }

    // Shared by points and pixels: the first five mismatches of a raster are reported, which is
    // enough to fail the test without flooding the log.
    int wrong = 0;
    for (const auto& p : g.points) {
      const ProjectedPoint at = to_raster_crs(r->crs, p.lon, p.lat);
      const auto v = read_pixel(*r, at.x, at.y);
      // Two levels are checked: the outer result fails when the read itself fails, the inner
      // optional is empty when there is no pixel.
      ASSERT_TRUE(v && *v) << p.lon << ", " << p.lat << ": " << (v ? "no pixel" : v.error());
      if (!same_value(p.value, **v, *r) && ++wrong <= 5)
        ADD_FAILURE() << "at " << p.lon << ", " << p.lat << " GDAL reads " << p.value << ", we read " << **v;
      ++compared;
    }
    if (!g.rows.empty()) {
      ASSERT_EQ(g.rows.size(), g.height);
      for (uint32_t row = 0; row < g.height; ++row) {
        ASSERT_EQ(g.rows[row].size(), g.width);
        for (uint32_t col = 0; col < g.width; ++col) {
          // The half steps aim at the pixel's centre, away from boundaries: a west edge of 10 with
          // 0.5 pixels puts column 0 at 10.25. These are already raster coordinates, so no
          // transform is applied.
          const double x = g.gt[0] + (col + 0.5) * g.gt[1], y = g.gt[3] + (row + 0.5) * g.gt[5];
          const auto v = read_pixel(*r, x, y);
          ASSERT_TRUE(v && *v);
          if (!same_value(g.rows[row][col], **v, *r) && ++wrong <= 5)
            ADD_FAILURE() << "pixel (" << col << ", " << row << "): GDAL " << g.rows[row][col] << ", ours " << **v;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

// Compares the complete error texts, so any change to the wording or to the list of supported
// systems has to be made here as well.
TEST(RasterAgainstGdal, RefusedSharedRasters) {
  VK_REQUIRE_SHARED_DATA();
  struct Case {
    const char* rel;
    std::string want;
  } cases[] = {
      {"dem-variants/portland-ned-4269-original.tif",
       "the raster is in EPSG:4269, a coordinate reference system whose transform velkora does not implement; "
       "supported: EPSG:4326 (WGS 84), 4674 (SIRGAS 2000), 4618 (SAD69), 4225 (Corrego Alegre 1970-72), "
       "32601-32660 and 32701-32760 (WGS 84 / UTM), 31965-31985, 6210, 6211 and 5396 (SIRGAS 2000 / UTM), 5880 "
       "(SIRGAS 2000 / Brazil Polyconic), 29168-29172 and 29187-29195 (SAD69 / UTM), 22521-22525 (Corrego Alegre "
       "1970-72 / UTM) and 3857 (WGS 84 / Pseudo-Mercator); reproject the raster to one of them, for instance to "
       "WGS 84 (gdalwarp -t_srs EPSG:4326)"},
      {"dem-variants/portland-ned-4326-lzw-pred3-REFUSED.tif",
       "LZW compression with the floating-point predictor is not supported; use Deflate"},
  };
  for (const auto& c : cases) {
    const std::string content = testing::read_file(testing::shared_data(c.rel));
    ASSERT_FALSE(content.empty()) << c.rel;
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    const auto r = parse_geotiff(bytes);
    ASSERT_FALSE(r) << c.rel;
    EXPECT_EQ(r.error(), c.want);
  }
}

}  // namespace
}  // namespace velkora
