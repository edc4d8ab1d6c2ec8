// Reading pixels out of parsed rasters: positions to pixels, every storage
// layout the reader accepts, and the failures of single blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "elevation/tiff.hpp"
#include "tiff_writer.hpp"

namespace velkora {
namespace {

using testing::TiffWriter;

// The writer's default grid: x from 10 eastwards by 0.5, y from 50 southwards
// by 0.25 (tie point at the outer corner).
double centre_x(const TiffWriter& w, uint32_t col) { return w.tie[3] + w.scale[0] * (col + 0.5); }
double centre_y(const TiffWriter& w, uint32_t row) { return w.tie[4] - w.scale[1] * (row + 0.5); }

std::string read(const ElevationRaster& r, double x, double y) {
  const auto v = read_pixel(r, x, y);
  if (!v) return "error: " + v.error();
  if (!*v) return "no pixel";
  return std::to_string(**v);
}

// Values every sample kind holds exactly, varied enough to exercise the
// predictors (steps up and down, wrap-around of the differences).
double sample_value(uint16_t bits, uint16_t format, uint32_t i) {
  const uint32_t h = (i * 2654435761u) >> 7;
  switch (format) {
    case 1:
      return bits == 8 ? h % 256 : bits == 16 ? h % 65536 : static_cast<double>(h);
    case 2:
      return bits == 16 ? static_cast<int>(h % 65536) - 32768 : static_cast<double>(static_cast<int32_t>(h * 977u));
    default:
      return (static_cast<int>(h % 200001) - 100000) * 0.0625;  // exact in float and double
  }
}

TEST(ReadPixel, EveryLayoutReadsBackItsSamples) {
  struct Kind {
    uint16_t bits, format;
  } kinds[] = {{8, 1}, {16, 1}, {32, 1}, {16, 2}, {32, 2}, {32, 3}, {64, 3}};
  int checked = 0;
  for (const Kind k : kinds)
    for (uint16_t compression : {1, 5, 8, 32773})
      for (uint16_t predictor : {1, 2, 3}) {
        if (predictor == 2 && k.bits == 64) continue;
        if (predictor == 3 && (k.format != 3 || compression == 5)) continue;
        for (int layout = 0; layout < 8; ++layout) {
          TiffWriter w;
          w.big_endian = layout & 1;
          w.bigtiff = layout & 2;
          w.tiled = layout & 4;
          w.width = 37;
          w.height = 23;
          w.block_width = 16;
          w.block_height = w.tiled ? 16 : 5;  // the last strip has 3 rows
          w.bits = k.bits;
          w.format = k.format;
          w.compression = compression;
          w.predictor = predictor;
          for (uint32_t i = 0; i < w.width * w.height; ++i) w.pixels.push_back(sample_value(k.bits, k.format, i));
          const auto bytes = w.build();
          const auto r = parse_geotiff(bytes);
          ASSERT_TRUE(r) << r.error();
          const std::string what = "bits " + std::to_string(k.bits) + " format " + std::to_string(k.format) +
                                   " compression " + std::to_string(compression) + " predictor " +
                                   std::to_string(predictor) + " layout " + std::to_string(layout);
          int wrong = 0;
          for (uint32_t row = 0; row < w.height; ++row)
            for (uint32_t col = 0; col < w.width; ++col) {
              const auto v = read_pixel(*r, centre_x(w, col), centre_y(w, row));
              ASSERT_TRUE(v && *v) << what << ": " << (v ? "no pixel" : v.error());
              if (**v != w.pixels[row * w.width + col] && ++wrong <= 3)
                ADD_FAILURE() << what << ": pixel (" << col << ", " << row << ") reads " << **v << " instead of "
                              << w.pixels[row * w.width + col];
            }
          ++checked;
        }
      }
  EXPECT_EQ(checked, 8 * (7 * 4 * 2 - 4 * 1 + 2 * 3));
}

TEST(ReadPixel, SignedAndUnsignedAllOnes) {
  for (uint16_t format : {1, 2}) {
    TiffWriter w;
    w.bits = 16;
    w.format = format;
    w.width = 1;
    w.height = 1;
    w.pixels = {format == 1 ? 65535.0 : -1.0};  // both stored as 0xFFFF
    const auto bytes = w.build();
    EXPECT_EQ(bytes[8], 0xFF);
    EXPECT_EQ(bytes[9], 0xFF);
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(**read_pixel(*r, 10.25, 49.875), format == 1 ? 65535.0 : -1.0);
  }
}

// PixelIsArea, tie point (100, 200), scale (2, 2): the box is [100, 100 + 2W].
TEST(ReadPixel, PositionsToPixels) {
  TiffWriter w;
  w.width = 5;
  w.height = 4;
  w.scale = {2, 2, 0};
  w.tie = {0, 0, 0, 100, 200, 0};
  w.geokeys = {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 32610};
  for (int i = 0; i < 20; ++i) w.pixels.push_back(i);
  const auto bytes = w.build();
  const auto r = parse_geotiff(bytes);
  ASSERT_TRUE(r) << r.error();
  const double y = 199;  // row 0
  struct Case {
    double x, y;
    std::string want;
  } cases[] = {
      {100, y, "0.000000"},                             // the west edge: column 0
      {102, y, "1.000000"},                             // halfway between centres 101 and 103: the eastern one
      {101.999999, y, "0.000000"},
      {109.999, y, "4.000000"},
      {110, y, "no pixel"},                             // the east edge rounds to column 5
      {std::nextafter(100.0, 0.0), y, "0.000000"},      // just west of the box: outside
      {std::nextafter(110.0, 200.0), y, "0.000000"},    // just east of it
      {101, 198, "5.000000"},                           // halfway between rows 0 and 1: the southern one
      {101, 200, "0.000000"},                           // the north edge: row 0
      {101, 192, "no pixel"},                           // the south edge
      {101, std::nextafter(192.0, 0.0), "0.000000"},
      {std::nan(""), y, "0.000000"},
      {101, std::nan(""), "0.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(*r, c.x, c.y), c.want) << c.x << ", " << c.y;
}

TEST(ReadPixel, ShortLastStripAndPadding) {
  TiffWriter w;
  w.width = 3;
  w.height = 100;
  w.block_height = 16;
  w.bits = 16;
  w.format = 2;
  for (int i = 0; i < 300; ++i) w.pixels.push_back(i);
  const auto bytes = w.build();
  const auto r = parse_geotiff(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->n_blocks, 7u);
  // The last strip holds 4 rows of data (24 bytes) and decodes to 16 rows.
  EXPECT_EQ(*entry_value(*r, r->byte_counts, 6), 24u);
  EXPECT_EQ(read(*r, centre_x(w, 2), centre_y(w, 99)), "299.000000");
  EXPECT_EQ(r->decoded_pixels(), 48u);
  EXPECT_EQ(r->cache->cells[6].samples.size(), 48u);
  EXPECT_EQ(r->cache->cells[6].samples[47], 0.0);
}

TEST(ReadPixel, StoredBlockSizes) {
  TiffWriter more;
  more.block_padding = 5;  // more bytes than the block needs: accepted
  more.pixels = std::vector<double>(12, 1.5);
  auto bytes = more.build();
  auto r = parse_geotiff(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(read(*r, 10.25, 49.875), "1.500000");

  TiffWriter fewer;
  fewer.replace[279] = fewer.longs(279, {40});  // 48 needed
  bytes = fewer.build();
  r = parse_geotiff(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(read(*r, 10.25, 49.875), "error: a block decodes to 40 bytes instead of 48");
}

TEST(ReadPixel, BlockFailures) {
  struct Case {
    const char* what;
    std::function<void(TiffWriter&)> edit;
    std::string want;
  } cases[] = {
      {"byte count 0", [](TiffWriter& w) { w.replace[279] = w.longs(279, {0}); },
       "error: a block is missing (a sparse file); write the raster without SPARSE_OK"},
      {"data past the end", [](TiffWriter& w) { w.replace[279] = w.longs(279, {100000}); },
       "error: the file is truncated (a block points past its end)"},
      {"offset past the end", [](TiffWriter& w) { w.replace[273] = w.long8s(273, {~uint64_t{0}}); },
       "error: the file is truncated (a block points past its end)"},
      // Raw samples declared as compressed: 8-bit 255s are the LZW code 511
      // with no string before it, no zlib header, and PackBits runs of 43
      // bytes that the 12 stored bytes do not hold.
      {"bad LZW code", [](TiffWriter& w) { w.replace[259] = w.shorts(259, {5}); },
       "error: an LZW block is corrupt"},
      {"Deflate without zlib header", [](TiffWriter& w) { w.replace[259] = w.shorts(259, {8}); },
       "error: a Deflate block cannot be decompressed (Z_DATA_ERROR)"},
      {"PackBits run past the data",
       [](TiffWriter& w) {
         w.replace[259] = w.shorts(259, {32773});
         w.pixels.assign(12, 42.0);
       },
       "error: a PackBits block is corrupt"},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    w.bits = 8;
    w.format = 1;
    w.pixels.assign(12, 255.0);
    c.edit(w);
    const auto bytes = w.build();
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(read(*r, 10.25, 49.875), c.want) << c.what;
    // The failure is kept: the block is not decoded again.
    const uint64_t counted = r->decoded_pixels();
    EXPECT_EQ(read(*r, 11.25, 49.375), c.want) << c.what;
    EXPECT_EQ(r->decoded_pixels(), counted);
  }
}

// Once the decoded pixels would pass the budget, every block not yet decoded
// fails the same way; blocks decoded before stay readable.
TEST(ReadPixel, DecodedPixelBudget) {
  TiffWriter w;
  w.width = 64;
  w.height = 16;
  w.tiled = true;
  w.block_width = 16;
  w.block_height = 16;
  for (int i = 0; i < 64 * 16; ++i) w.pixels.push_back(i % 64);
  const auto bytes = w.build();
  const auto r = parse_geotiff(bytes);
  ASSERT_TRUE(r);
  r->cache->decoded_pixels = kMaxDecodedPixels - 2 * 256;  // room for two tiles
  const std::string spent =
      "error: the network covers more of the raster than the 134217728 pixels velkora decodes from one raster; "
      "crop the raster to the network's area (gdal_translate -projwin)";
  EXPECT_EQ(read(*r, centre_x(w, 0), centre_y(w, 0)), "0.000000");
  EXPECT_EQ(read(*r, centre_x(w, 16), centre_y(w, 0)), "16.000000");
  EXPECT_EQ(r->decoded_pixels(), kMaxDecodedPixels);
  EXPECT_EQ(read(*r, centre_x(w, 32), centre_y(w, 0)), spent);
  EXPECT_EQ(read(*r, centre_x(w, 48), centre_y(w, 0)), spent);
  EXPECT_EQ(read(*r, centre_x(w, 33), centre_y(w, 1)), spent);
  EXPECT_EQ(read(*r, centre_x(w, 1), centre_y(w, 0)), "1.000000");
  EXPECT_EQ(read(*r, centre_x(w, 17), centre_y(w, 5)), "17.000000");
}

TEST(ReadPixel, ConcurrentReadersDecodeABlockOnce) {
  for (bool map_cells : {false, true}) {
    TiffWriter w;
    w.width = map_cells ? 1 : 64;
    w.height = map_cells ? 65600 : 64;
    w.bits = 16;
    w.format = 2;
    w.compression = 8;
    w.block_height = map_cells ? 1 : 64;
    for (uint32_t i = 0; i < w.width * w.height; ++i) w.pixels.push_back(i % 1000);
    const auto bytes = w.build();
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->cache->cells == nullptr, map_cells);
    std::vector<std::thread> threads;
    std::vector<double> got(8, -1);
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int k = 0; k < 200; ++k) {
          const auto v = read_pixel(*r, centre_x(w, 0), centre_y(w, 7));
          if (v && *v) got[t] = **v;
        }
      });
    for (auto& t : threads) t.join();
    for (double g : got) EXPECT_EQ(g, w.pixels[7 * w.width]);
    EXPECT_EQ(r->decoded_pixels(), map_cells ? 1u : 64u * 64u);
  }
}

}  // namespace
}  // namespace velkora
