// Sampling a street layer from a raster: decimetre samples and their counts,
// the positions along edge pairs, single points (edges of the raster and
// pixels in doubt), and the whole layer on any number of threads.
#include "elevation/sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "street_fixture.hpp"
#include "street_grid.hpp"
#include "tiff_writer.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
using testing::TiffWriter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// GeoKeys of a geographic raster in `epsg`, and of a projected one.
std::vector<uint16_t> geographic_keys(uint16_t epsg) { return {1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, epsg}; }
std::vector<uint16_t> projected_keys(uint16_t epsg) { return {1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, epsg}; }

// A raster of width x height square pixels of `size` units, its outer
// north-west corner at (west, north).
TiffWriter raster(uint32_t width, uint32_t height, double west, double north, double size) {
  TiffWriter w;
  w.width = width;
  w.height = height;
  w.scale = {size, size, 0.0};
  w.tie = {0, 0, 0, west, north, 0};
  w.pixels.assign(static_cast<size_t>(width) * height, 0.0);
  return w;
}

ElevationRaster parsed(const std::vector<uint8_t>& bytes) {
  auto r = parse_geotiff(bytes);
  if (!r) ADD_FAILURE() << r.error();
  return std::move(r).value();
}

TEST(Decimetres, RoundHalfUpWrapAndCount) {
  const std::optional<double> none;
  struct Case {
    double v;
    std::optional<double> no_data;
    int16_t sample;
    uint64_t wrapped, no_data_count;
  } cases[] = {
      {0.0, none, 0, 0, 0},
      {1.04, none, 10, 0, 0},
      {0.25, none, 3, 0, 0},     // 2.5 goes up
      {-0.25, none, -2, 0, 0},   // -2.5 goes up too
      {-0.05, none, 0, 0, 0},
      {123.45, none, 1235, 0, 0},
      {-1e-9, none, 0, 0, 0},
      {3276.7, none, 32767, 0, 0},
      {-3276.8, none, -32768, 0, 0},
      {3276.75, none, -32768, 1, 0},   // 32768 wraps
      {-3276.85, none, -32768, 0, 0},  // -32768.5 goes up, into the range
      {-3276.9, none, 32767, 1, 0},    // -32769 wraps
      {3500.0, none, -30536, 1, 0},
      // A void equal to the no-data value wraps, and then is not no-data.
      {-32768.0, -32768.0, 0, 1, 0},
      {-9999.0, -9999.0, 31082, 1, 0},
      {kNaN, kNaN, 0, 0, 1},
      {kNaN, none, 0, 0, 0},
      {kNaN, -9999.0, 0, 0, 0},
      {0.0, 0.0, 0, 0, 1},
      {-999.5, -999.5, -9995, 0, 1},
      // Beyond the 64-bit range the value saturates before it wraps.
      {kInf, none, -1, 1, 0},
      {1e300, none, -1, 1, 0},
      {-kInf, none, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SampleCounts n;
    EXPECT_EQ(to_decimetres(c.v, c.no_data, n), c.sample) << c.v;
    EXPECT_EQ(n.wrapped, c.wrapped) << c.v;
    EXPECT_EQ(n.no_data, c.no_data_count) << c.v;
    EXPECT_EQ(n.ambiguous, 0u);
    EXPECT_EQ(decimetre_bits(c.v), c.sample) << c.v;
  }
}

// The sample positions of a polyline, found independently: the point at
// 10, 20, 30 ... m of cumulative planar length, interpolated on its segment.
std::vector<LonLat> expected_positions(const std::vector<LatLon>& pts) {
  const double c = std::cos(pts[0].lat / 1e7 * M_PI / 180.0);
  std::vector<double> cum{0.0};
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double dx = c * (pts[i + 1].lon - pts[i].lon) / 1e7, dy = (pts[i + 1].lat - pts[i].lat) / 1e7;
    cum.push_back(cum.back() + std::sqrt(dx * dx + dy * dy) * 111111.111);
  }
  std::vector<LonLat> out;
  for (double d = 10; d <= cum.back(); d += 10) {
    size_t i = 0;
    while (cum[i + 1] < d) ++i;
    const double t = (d - cum[i]) / (cum[i + 1] - cum[i]);
    out.push_back({(pts[i].lon + t * (pts[i + 1].lon - pts[i].lon)) / 1e7,
                   (pts[i].lat + t * (pts[i + 1].lat - pts[i].lat)) / 1e7});
  }
  return out;
}

TEST(EdgeSamplePositions, EveryTenMetresAlongThePolyline) {
  // Offsets in metres east and north of the first point.
  struct Case {
    const char* what;
    double lat;
    std::vector<std::pair<double, double>> metres;
    int32_t length_mm;  // -1: the fixture's length of the polyline
    size_t samples;
  } cases[] = {
      {"straight north", 45.0, {{0, 0}, {0, 35}}, -1, 3},
      {"a bend carries the rest over", 45.0, {{0, 0}, {15, 0}, {15, 28}}, -1, 4},
      {"segments shorter than the spacing", 45.0, {{0, 0}, {4, 0}, {4, 3}, {7, 3}, {7, 9}, {30, 9}}, -1, 3},
      {"longitudes scaled by the first point's latitude", 60.0, {{0, 0}, {47, 12}}, -1, 4},
      {"repeated points", 10.0, {{0, 0}, {12, 0}, {12, 0}, {12, 0}, {12, 21}}, -1, 3},
      {"a long straight pair", -33.9, {{0, 0}, {-2105, 1377}}, -1, 251},
      {"shorter than 10 m: none, whatever the polyline", 45.0, {{0, 0}, {0, 40}}, 9999, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double m_per_lon = 111111.111 * std::cos(c.lat * M_PI / 180.0);
    std::vector<LatLon> pts;
    for (const auto& [e, n] : c.metres)
      pts.push_back({testing::to_units(c.lat + n / 111111.111), testing::to_units(10.0 + e / m_per_lon)});
    StreetFixture f;
    const uint32_t a = f.vertex(pts.front().lat / 1e7, pts.front().lon / 1e7);
    const uint32_t b = f.vertex(pts.back().lat / 1e7, pts.back().lon / 1e7);
    testing::PairSpec shape;
    shape.length_mm = c.length_mm;
    shape.geometry.assign(pts.begin() + 1, pts.end() - 1);
    f.pair(a, b, shape);
    const StreetLayer layer = f.build();

    std::vector<LonLat> got;
    for_each_edge_sample_position(layer, 0, [&](double lon, double lat) {
      got.push_back({lon, lat});
      return true;
    });
    ASSERT_EQ(got.size(), c.samples);
    if (c.length_mm >= 0) continue;
    const std::vector<LonLat> want = expected_positions(pts);
    ASSERT_EQ(want.size(), c.samples);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].lon_deg, want[i].lon_deg, 1e-11) << i;
      EXPECT_NEAR(got[i].lat_deg, want[i].lat_deg, 1e-11) << i;
    }
  }
}

TEST(SampleElevation, OutsideReadsZeroAndTheOuterEdgesAreRefused) {
  // EPSG:4326, 4 x 3 pixels of 0.5 degrees: x 10 ... 12, y 48.5 ... 50.
  TiffWriter w = raster(4, 3, 10.0, 50.0, 0.5);
  for (size_t i = 0; i < w.pixels.size(); ++i) w.pixels[i] = 100.0 + i;
  const auto bytes = w.build();
  const ElevationRaster r = parsed(bytes);
  const std::string edge = "lies on the outer edge of the raster, where there is no pixel to read; extend the "
                           "raster by a pixel";
  struct Case {
    double lon, lat, want;
    const char* error;  // the point's text when it lies on the outer edge
  } cases[] = {
      {10.25, 49.75, 100, nullptr},  // first pixel
      {11.75, 48.75, 111, nullptr},  // last pixel
      {10.0, 49.75, 100, nullptr},   // the west edge belongs to the first column
      {10.5, 49.75, 101, nullptr},   // a boundary belongs to the pixel east of it
      {11.0, 49.0, 110, nullptr},    // and south of it
      {12.0, 49.75, 0, "(12, 49.75)"},   // east edge: no pixel
      {11.9, 49.75, 103, nullptr},       // inside the last column
      {10.25, 48.5, 0, "(10.25, 48.5)"},  // south edge
      {12.0, 48.5, 0, "(12, 48.5)"},
      {12.0000001, 49.75, 0, nullptr},  // outside
      {9.9, 49.0, 0, nullptr},
      {kNaN, 49.0, 0, nullptr},
  };
  SampleCounts n;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lon) + ", " + std::to_string(c.lat));
    auto v = sample_elevation(r, c.lon, c.lat, n);
    if (c.error) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), "the point " + std::string(c.error) + " " + edge);
    } else {
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(*v, c.want);
    }
  }
  // Coordinates in EPSG:4326 are not transformed, so no pixel is in doubt,
  // not even on boundaries and edges.
  EXPECT_EQ(n.ambiguous, 0u);
}

TEST(SampleElevation, PixelsInDoubtInTransformedSystems) {
  // A street point in the middle of UTM zone 32N, and the rasters placed so
  // that it falls on a boundary between pixels, on the raster's edge, or
  // well inside a pixel. Pixels of 30 m; the point's row is row 2.
  const double lon = 9.1, lat = 45.3;
  const ProjectedPoint p = to_raster_crs(*crs_from_epsg(32632), lon, lat);
  struct Case {
    const char* what;
    double west_offset;           // the raster's west edge is p.x - this
    double north_offset;          // its north edge is p.y + this
    double left, right;           // the pixels either side of x = p.x in row 2
    uint64_t ambiguous;
  } cases[] = {
      {"on a boundary between different values", 150, 75, 100.0, 200.0, 1},
      {"on a boundary between equal decimetres", 150, 75, 100.0, 100.04, 0},
      {"1 um from a boundary", 150.000001, 75, 100.0, 200.0, 0},
      {"inside a pixel", 135, 75, 100.0, 200.0, 0},
      {"on the west edge", 0, 75, 100.0, 200.0, 1},
      {"on the north edge", 135, 0, 100.0, 200.0, 1},
      {"on a boundary between rows", 135, 60, 100.0, 100.0, 1},  // rows above are 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TiffWriter w = raster(10, 5, p.x - c.west_offset, p.y + c.north_offset, 30.0);
    w.geokeys = projected_keys(32632);
    const int col = static_cast<int>(std::floor(c.west_offset / 30.0 + 1e-9));
    for (uint32_t col_i = 0; col_i < 10; ++col_i) {
      const double v = static_cast<int>(col_i) < col ? c.left : c.right;
      for (uint32_t row = 2; row < 5; ++row) w.pixels[row * 10 + col_i] = v;
    }
    const auto bytes = w.build();
    const ElevationRaster r = parsed(bytes);
    SampleCounts n;
    auto v = sample_elevation(r, lon, lat, n);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(n.ambiguous, c.ambiguous);
    EXPECT_EQ(n.wrapped + n.no_data, 0u);
  }
  // A geographic system other than WGS 84 is transformed too; its
  // tolerance is in degrees.
  const ProjectedPoint g = to_raster_crs(*crs_from_epsg(4674), lon, lat);
  for (const double off : {0.002, 0.00225}) {
    TiffWriter w = raster(6, 4, g.x - off, g.y + 0.0015, 0.001);
    w.geokeys = geographic_keys(4674);
    for (uint32_t i = 0; i < w.pixels.size(); ++i) w.pixels[i] = i % 6;
    const auto bytes = w.build();
    SampleCounts n;
    ASSERT_TRUE(sample_elevation(parsed(bytes), lon, lat, n));
    EXPECT_EQ(n.ambiguous, off == 0.002 ? 1u : 0u) << off;
  }
}

// A random street grid near (45, 7) over a tiled raster with voids, NaN
// no-data pixels and a part of the grid outside, in EPSG:4326 or UTM.
struct GridCase {
  StreetLayer layer;
  std::vector<uint8_t> bytes;
};

GridCase grid_case(bool utm) {
  testing::GridOptions o;
  o.rows = 24;
  o.cols = 18;
  o.seed = 7;
  StreetFixture f = testing::random_grid(o);
  // Some pairs with a bent polyline.
  const uint32_t a = f.vertex(45.0001, 7.0001), b = f.vertex(45.0101, 7.0201);
  testing::PairSpec s;
  s.geometry = {{testing::to_units(45.0051), testing::to_units(7.0003)}, {testing::to_units(45.0052), testing::to_units(7.015)}};
  f.pair(a, b, s);
  GridCase g{f.build(), {}};
  TiffWriter w;
  if (utm) {
    const ProjectedPoint sw = to_raster_crs(*crs_from_epsg(32632), 7.0, 45.0);
    w = raster(80, 70, sw.x - 25.0, sw.y + 1800.0, 30.0);
    w.geokeys = projected_keys(32632);
  } else {
    w = raster(90, 80, 6.9995, 45.0185, 0.00025);
  }
  w.tiled = true;
  w.block_width = w.block_height = 16;
  w.nodata = "nan";
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    const size_t row = i / w.width, col = i % w.width;
    w.pixels[i] = (i % 97 == 0) ? -32768.0 : (i % 89 == 0) ? kNaN : 400.0 + 3.1 * row - 1.7 * col + (i % 5) * 0.37;
  }
  g.bytes = w.build();
  return g;
}

TEST(NetworkSampling, TheSameOnEveryThreadCount) {
  for (const bool utm : {false, true}) {
    SCOPED_TRACE(utm ? "UTM" : "EPSG:4326");
    const GridCase g = grid_case(utm);
    const ElevationRaster r1 = parsed(g.bytes);
    auto one = sample_network_elevations(r1, g.layer, 1);
    ASSERT_TRUE(one) << one.error();
    ASSERT_EQ(one->vertex_samples.size(), g.layer.vertex_count());
    ASSERT_EQ(one->pair_offsets.size(), g.layer.pair_count() + 1);
    EXPECT_EQ(one->pair_offsets.back(), one->pair_samples.size());
    EXPECT_GT(one->counts.wrapped, 0u);
    EXPECT_GT(one->counts.no_data, 0u);
    if (!utm) EXPECT_EQ(one->counts.ambiguous, 0u);
    // Each pair's list is what its own sampler gives.
    SampleCounts unused;
    for (uint32_t k = 0; k < g.layer.pair_count(); k += 37) {
      std::vector<int16_t> own;
      ASSERT_TRUE(sample_edge_elevations(r1, g.layer, k, unused, own));
      const auto s = one->samples_of(k);
      EXPECT_EQ(own, std::vector<int16_t>(s.begin(), s.end())) << k;
    }
    for (const size_t threads : {2, 3, 8, 64, 1000, 0}) {
      const ElevationRaster r = parsed(g.bytes);  // a fresh block cache each time
      auto many = sample_network_elevations(r, g.layer, threads);
      ASSERT_TRUE(many) << many.error();
      EXPECT_EQ(many->vertex_samples, one->vertex_samples) << threads;
      EXPECT_EQ(many->pair_offsets, one->pair_offsets) << threads;
      EXPECT_EQ(many->pair_samples, one->pair_samples) << threads;
      EXPECT_EQ(many->counts.wrapped, one->counts.wrapped) << threads;
      EXPECT_EQ(many->counts.no_data, one->counts.no_data) << threads;
      EXPECT_EQ(many->counts.ambiguous, one->counts.ambiguous) << threads;
    }
  }
}

TEST(NetworkSampling, ABlockThatCannotBeDecodedEndsTheSampling) {
  // Two strips of 2 rows; the second points past the end of the file.
  TiffWriter w = raster(4, 4, 10.0, 50.0, 0.5);
  w.block_height = 2;
  w.replace[279] = w.longs(279, {32, 100000});
  const auto bytes = w.build();
  for (const bool vertex_in_bad_strip : {true, false}) {
    StreetFixture f;
    const uint32_t a = f.vertex(49.9, 10.1);
    const uint32_t b = f.vertex(vertex_in_bad_strip ? 48.6 : 49.9, 10.2);
    // A pair whose samples cross into the second strip (y below 49).
    f.pair(a, f.vertex(49.7, 10.1), {});
    f.pair(a, b, {.geometry = {{testing::to_units(48.6), testing::to_units(10.1)}}});
    const StreetLayer layer = f.build();
    for (const size_t threads : {1, 8}) {
      const ElevationRaster r = parsed(bytes);
      auto s = sample_network_elevations(r, layer, threads);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), "the file is truncated (a block points past its end)");
    }
  }
}

TEST(PointSampling, ValuesDoubtsTransformsAndWholeLayers) {
  const double lon = 9.1, lat = 45.3;
  const ProjectedPoint p = to_raster_crs(*crs_from_epsg(32632), lon, lat);
  TiffWriter w = raster(10, 5, p.x - 150, p.y + 75, 30.0);
  w.geokeys = projected_keys(32632);
  for (size_t i = 0; i < w.pixels.size(); ++i) w.pixels[i] = static_cast<double>(i);
  const auto bytes = w.build();
  const std::vector<LonLat> points = {{lon, lat}, {0.0, 0.0}};
  auto s = sample_points_geotiff(bytes, points);
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->size(), 2u);
  ASSERT_TRUE((*s)[0]);
  EXPECT_EQ((*s)[0]->metres, 25.0);  // row 2, column 5
  EXPECT_TRUE((*s)[0]->ambiguous);
  ASSERT_TRUE((*s)[1]);
  EXPECT_EQ((*s)[1]->metres, 0.0);
  EXPECT_FALSE((*s)[1]->ambiguous);
  const std::vector<uint8_t> junk = {'I', 'I', 42, 0};
  EXPECT_FALSE(sample_points_geotiff(junk, points));

  EXPECT_FALSE(transform_points_epsg(4269, points));
  auto t = transform_points_epsg(32632, points);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0].x, p.x);
  EXPECT_EQ((*t)[0].y, p.y);

  const GridCase g = grid_case(false);
  auto lists = network_elevations_from_bytes(g.layer, g.bytes);
  ASSERT_TRUE(lists) << lists.error();
  auto whole = sample_network_elevations(parsed(g.bytes), g.layer, 1);
  ASSERT_TRUE(whole);
  EXPECT_EQ(lists->first, whole->vertex_samples);
  ASSERT_EQ(lists->second.size(), g.layer.pair_count());
  for (uint32_t k = 0; k < g.layer.pair_count(); ++k) {
    const auto want = whole->samples_of(k);
    EXPECT_EQ(lists->second[k], std::vector<int16_t>(want.begin(), want.end())) << k;
  }
}

}  // namespace
}  // namespace velkora
