/*
 * Builds small TIFF files in memory with TiffWriter, varies or damages one property, and compares
 * what parse_geotiff reports with an exact text or field value. In the table-driven tests a fresh
 * writer is edited through its fields, `replace` (a directory entry given by hand) or `drop` (an
 * entry left out), then built and parsed. A wanted "ok" shows only that parsing succeeds; some
 * tests go on to read pixels through read_pixel. Where the raster is used after parsing, the built
 * bytes stay in a variable, since decoding reads from them.
 */
#include "elevation/tiff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tiff_writer.hpp"

namespace velkora {
namespace {

using testing::RawEntry;
using testing::TiffWriter;

// Gives "ok" for a parsed file, so that one table can mix accepted files with refused ones and
// compare the whole message.
std::string parse_error(const std::vector<uint8_t>& bytes) {
  auto r = parse_geotiff(bytes);
  return r ? "ok" : r.error();
}
std::string parse_error(const TiffWriter& w) { return parse_error(w.build()); }

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

const std::string kTruncated = "the file is truncated (an offset points past its end)";

TEST(ParseGeotiff, FileHeader) {
  TiffWriter big;
  big.bigtiff = true;
  auto bigtiff = big.build();
  // In BigTIFF, bytes 4 and 5 give the size of offsets, which must be 8. Bytes 6 and 7 are
  // reserved as zero, yet the parser lets other values pass.
  auto bigtiff_offset4 = bigtiff;
  bigtiff_offset4[4] = 4;
  auto bigtiff_junk67 = bigtiff;
  bigtiff_junk67[6] = 0x12;
  bigtiff_junk67[7] = 0x34;
  // A classic header is 8 bytes long with the directory offset in bytes 4 to 7, so an offset of 4
  // points into the header itself.
  auto overlap = TiffWriter().build();
  overlap[4] = 4;
  overlap[5] = overlap[6] = overlap[7] = 0;
  // The offset is made to point at the last byte. Setting its two low bytes is enough as long as
  // the built file is smaller than 65,536 bytes.
  auto past_end = TiffWriter().build();
  past_end[4] = static_cast<uint8_t>(past_end.size() - 1);  // the count's second byte lies beyond
  past_end[5] = static_cast<uint8_t>((past_end.size() - 1) >> 8);
  past_end[6] = past_end[7] = 0;
  auto many_entries = TiffWriter().build();
  {
    // Pretend the directory has 200 entries more than it has.
    const uint32_t ifd = many_entries[4] | many_entries[5] << 8 | many_entries[6] << 16;
    // Changes the low byte of the little-endian entry count, which must start at 55 or less: from
    // 56 on, adding 200 would wrap the byte and make the directory shorter.
    many_entries[ifd] = static_cast<uint8_t>(many_entries[ifd] + 200);
  }

  // The version is read in the order that the first two bytes announce, so the bytes 00 2A after
  // II are 0x2A00 = 10752 and not 42. The cut-off BigTIFF files end at different fields: 5 bytes
  // stop within the offset size, 10 bytes within the directory offset.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string want;
  } cases[] = {
      {"empty", {}, "not a TIFF file (it does not start with II or MM)"},
      {"one byte", bytes_of("I"), "not a TIFF file (it does not start with II or MM)"},
      {"PNG", bytes_of("\x89PNG\r\n"), "not a TIFF file (it does not start with II or MM)"},
      {"byte order only", bytes_of("II"), kTruncated},
      {"three bytes", bytes_of("MM\0"), kTruncated},
      {"version 44", bytes_of(std::string("II\x2c\0\x08\0\0\0", 8)), "not a TIFF file (version 44)"},
      {"big-endian version 42 as read little-endian", bytes_of(std::string("II\0\x2a\x08\0\0\0", 8)),
       "not a TIFF file (version 10752)"},
      {"classic, 6 bytes", bytes_of(std::string("II\x2a\0\x08\0", 6)), kTruncated},
      {"BigTIFF, 5 bytes", bytes_of(std::string("II\x2b\0\x08", 5)), kTruncated},
      {"BigTIFF, no directory offset", bytes_of(std::string("II\x2b\0\x08\0\0\0\x10\0", 10)), kTruncated},
      {"BigTIFF, offset size 4", bigtiff_offset4, "a BigTIFF file with an offset size other than 8"},
      {"BigTIFF, bytes 6 and 7 not zero", bigtiff_junk67, "ok"},
      {"directory at 4", overlap, "the first image directory overlaps the file header"},
      {"BigTIFF directory at 8", bytes_of(std::string("II\x2b\0\x08\0\0\0\x08\0\0\0\0\0\0\0", 16)),
       "the first image directory overlaps the file header"},
      {"directory count past the end", past_end, kTruncated},
      {"entries past the end", many_entries, "the image directory runs past the end of the file"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), c.want) << c.what;
}

// Where an entry's values are: in the value field when they fit (4 bytes in
// classic TIFF, 8 in BigTIFF), else at the offset stored there.
TEST(ParseGeotiff, ValuesInlineOrAtOffset) {
  // SHORT values take 2 bytes each, so classic TIFF keeps 1 or 2 of them inline and stores 3 to 5
  // elsewhere; BigTIFF keeps up to 4 inline and stores 5 elsewhere. The counts from 1 to 5 thus
  // cross both limits.
  for (bool bigtiff : {false, true})
    for (uint64_t n : {1, 2, 3, 4, 5}) {
      TiffWriter w;
      w.bigtiff = bigtiff;
      w.bits = 16;
      w.format = 2;
      w.replace[258] = w.shorts(258, std::vector<uint64_t>(n, 16));
      const auto bytes = w.build();
      const auto r = parse_geotiff(bytes);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->bits_per_sample, 16u) << "bigtiff " << bigtiff << ", " << n << " values";
    }
}

TEST(ParseGeotiff, ReadingEntries) {
  struct Case {
    const char* what;
    RawEntry entry;
    std::string want;
  };
  TiffWriter w;
  // Type 8 is SSHORT. The first value, 3, is a correct height, so the refusal must come from the
  // -1 after it.
  RawEntry negative{257, 8, 2, {}};
  w.put(negative.payload, 3, 2);
  w.put(negative.payload, 0xFFFF, 2);  // every value is read, so a later negative one fails too
  // One million SHORTs take 2,000,000 bytes, too many for the value field, so the payload is read
  // as an offset, here close to 2^32 and far beyond the file.
  RawEntry truncated{258, 3, 1000000, {}};
  w.put(truncated.payload, 0xFFFFFF00, 4);
  RawEntry unknown_type{258, 14, 1, {16, 0, 0, 0}};
  // The tie point case declares 2^30 DOUBLEs, or 2^33 bytes: a size computed in 32 bits would wrap
  // to 0 and seem to fit. The FLOAT pixel scale holds a plain 1.0 and is refused for its type
  // alone.
  Case cases[] = {
      {"width as DOUBLE", w.doubles(256, {4.0}), "tag 256 has type 12, not an integer type"},
      {"height as ASCII", w.ascii(257, "3"), "tag 257 has type 2, not an integer type"},
      {"negative SSHORT", negative, "tag 257 is negative"},
      {"values past the end", truncated, "tag 258 is truncated (its values run past the end of the file)"},
      {"no values", RawEntry{258, 3, 0, {}}, "tag 258 is empty"},
      {"unknown type", unknown_type, "tag 258 has type 14, not an integer type"},
      {"SLONG8 width", w.ints(256, 17, 8, {4}), "ok"},
      {"BYTE bits", w.ints(258, 1, 1, {32}), "ok"},
      {"pixel scale as FLOAT", RawEntry{33550, 11, 1, {0, 0, 0x80, 0x3F}}, "tag 33550 has type 11, not DOUBLE"},
      {"tie point past the end", RawEntry{33922, 12, 1u << 30, {0, 0, 0, 0xF0}},
       "tag 33922 is truncated (its values run past the end of the file)"},
  };
  for (const auto& c : cases) {
    TiffWriter v;
    // Swaps out the writer's own entry of that tag, so the rest of the file stays valid and the
    // message can be traced to this entry.
    v.replace[c.entry.tag] = c.entry;
    EXPECT_EQ(parse_error(v), c.want) << c.what;
  }
}

// Numbers in the messages that a case does not set come from the writer's default image, 4 by 3
// pixels of one 32-bit float band.
TEST(ParseGeotiff, ImageDescription) {
  struct Case {
    const char* what;
    std::function<void(TiffWriter&)> edit;
    // Some results rest on defaults and widths. Without tag 258 the bit depth is 1, hence "samples
    // of 1 bits"; without tag 339 the samples count as unsigned. The height of 2^32 is reported in
    // full, where a cut to 32 bits would show 0. Predictor 65538 is 65536 + 2 and is accepted, as
    // its low 16 bits are 2.
    std::string want;
  } cases[] = {
      {"no width", [](TiffWriter& w) { w.drop.push_back(256); }, "the required tag 256 is missing"},
      {"no height", [](TiffWriter& w) { w.drop.push_back(257); }, "the required tag 257 is missing"},
      {"width 0", [](TiffWriter& w) { w.replace[256] = w.shorts(256, {0}); }, "an image of 0 by 3 pixels"},
      {"height 2^32", [](TiffWriter& w) { w.replace[257] = w.long8s(257, {uint64_t{1} << 32}); },
       "an image of 4 by 4294967296 pixels"},
      {"three bands", [](TiffWriter& w) { w.replace[277] = w.shorts(277, {3}); },
       "3 bands (samples per pixel); an elevation raster must have one band"},
      {"no bits per sample", [](TiffWriter& w) { w.drop.push_back(258); },
       "samples of 1 bits with sample format 3 are not supported (only 8, 16, 32 or 64-bit integers and 32 or "
       "64-bit floats)"},
      {"uint64", [](TiffWriter& w) { w.bits = 64, w.format = 1; },
       "64-bit integer samples are not supported; use 16 or 32-bit integers or floats"},
      {"int64", [](TiffWriter& w) { w.bits = 64, w.format = 2; },
       "64-bit integer samples are not supported; use 16 or 32-bit integers or floats"},
      {"int8", [](TiffWriter& w) { w.bits = 8, w.format = 2; },
       "signed 8-bit samples are not supported; use 16-bit integers or floats"},
      {"float16", [](TiffWriter& w) { w.bits = 16, w.format = 3; },
       "samples of 16 bits with sample format 3 are not supported (only 8, 16, 32 or 64-bit integers and 32 or "
       "64-bit floats)"},
      {"complex", [](TiffWriter& w) { w.format = 6; },
       "samples of 32 bits with sample format 6 are not supported (only 8, 16, 32 or 64-bit integers and 32 or "
       "64-bit floats)"},
      {"no sample format: unsigned", [](TiffWriter& w) { w.drop.push_back(339); }, "ok"},
      {"min-is-white", [](TiffWriter& w) { w.replace[262] = w.shorts(262, {0}); }, "ok"},
      {"RGB", [](TiffWriter& w) { w.replace[262] = w.shorts(262, {2}); },
       "photometric interpretation 2 is not supported (only grey levels)"},
      {"fill order 2", [](TiffWriter& w) { w.replace[266] = w.shorts(266, {2}); },
       "fill order 2 (least significant bit first) is not supported"},
      {"fill order 1", [](TiffWriter& w) { w.replace[266] = w.shorts(266, {1}); }, "ok"},
      {"planar config as DOUBLE", [](TiffWriter& w) { w.replace[284] = w.doubles(284, {1}); },
       "tag 284 has type 12, not an integer type"},
      {"JPEG", [](TiffWriter& w) { w.compression = 7; },
       "JPEG compression is not supported (it is lossy: use LZW or Deflate for elevation)"},
      {"ZSTD", [](TiffWriter& w) { w.compression = 50000; }, "ZSTD compression is not supported"},
      {"CCITT", [](TiffWriter& w) { w.compression = 2; },
       "compression 2 is not supported (only none, LZW, Deflate and PackBits)"},
      {"old Deflate code", [](TiffWriter& w) { w.compression = 32946; }, "ok"},
      {"predictor 2 on float64", [](TiffWriter& w) { w.bits = 64, w.predictor = 2; },
       "the horizontal predictor on 64-bit samples is not supported; use the floating-point predictor (3) or none"},
      {"predictor 3 on int16", [](TiffWriter& w) { w.bits = 16, w.format = 2, w.predictor = 3; },
       "predictor 3 is not supported for these samples"},
      {"predictor 3 with LZW", [](TiffWriter& w) { w.compression = 5, w.predictor = 3; },
       "LZW compression with the floating-point predictor is not supported; use Deflate"},
      {"predictor 4", [](TiffWriter& w) { w.predictor = 4; }, "predictor 4 is not supported for these samples"},
      {"predictor 65538 is 2", [](TiffWriter& w) { w.replace[317] = w.longs(317, {65538}); }, "ok"},
      {"predictor 3 on float64 with Deflate", [](TiffWriter& w) { w.bits = 64, w.compression = 8, w.predictor = 3; },
       "ok"},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    c.edit(w);
    EXPECT_EQ(parse_error(w), c.want) << c.what;
  }
}

TEST(ParseGeotiff, Blocks) {
  struct Case {
    const char* what;
    std::function<void(TiffWriter&)> edit;
    std::string want;
  } cases[] = {
      {"tiles 200 by 256",
       [](TiffWriter& w) {
         // Tags 322 and 323 are the tile width and length. 256 is a multiple of 16 but 200 is not
         // (12 * 16 = 192), which is enough to refuse the pair.
         w.tiled = true;
         w.replace[322] = w.shorts(322, {200});
         w.replace[323] = w.shorts(323, {256});
       },
       "tiles of 200 by 256 pixels; TIFF tiles are multiples of 16 pixels"},
      {"tiles 0 by 16", [](TiffWriter& w) { w.tiled = true, w.replace[322] = w.shorts(322, {0}); },
       "blocks of 0 by 16 pixels"},
      {"tile length missing", [](TiffWriter& w) { w.tiled = true, w.drop.push_back(323); },
       "the required tag 323 is missing"},
      {"tiles without offsets", [](TiffWriter& w) { w.tiled = true, w.drop.push_back(324); }, "tiles without offsets"},
      {"tiles without byte counts", [](TiffWriter& w) { w.tiled = true, w.drop.push_back(325); },
       "tiles without byte counts"},
      {"strips without offsets", [](TiffWriter& w) { w.drop.push_back(273); }, "strips without offsets"},
      {"strips without byte counts", [](TiffWriter& w) { w.drop.push_back(279); }, "strips without byte counts"},
      {"rows per strip 0", [](TiffWriter& w) { w.replace[278] = w.shorts(278, {0}); }, "blocks of 4 by 0 pixels"},
      {"no rows per strip", [](TiffWriter& w) { w.drop.push_back(278); }, "ok"},
      {"strips too large",
       [](TiffWriter& w) {
         // 8193 * 4096 = 33,558,528 pixels, one column of 4096 above the limit of 8192 * 4096 =
         // 33,554,432. The file holds no such amount of data, so the refusal depends on the
         // declared sizes alone.
         w.replace[256] = w.longs(256, {8193});
         w.replace[257] = w.longs(257, {4096});
         w.replace[278] = w.longs(278, {4096});
       },
       "blocks (strips or tiles) of 8193 by 4096 pixels, more than the 33554432 pixels velkora decodes at once; "
       "write the raster in tiles (gdal_translate -co TILED=YES)"},
      {"offsets as DOUBLE", [](TiffWriter& w) { w.replace[273] = w.doubles(273, {8}); },
       "tag 273 has type 12, not SHORT, LONG or LONG8"},
      {"byte counts as BYTE", [](TiffWriter& w) { w.replace[279] = w.ints(279, 1, 1, {48}); },
       "tag 279 has type 1, not SHORT, LONG or LONG8"},
      {"two offsets for one strip", [](TiffWriter& w) { w.replace[273] = w.longs(273, {8, 8}); },
       "2 block offsets or byte counts (tag 273) for the 1 blocks of the image"},
      {"tile counts for 2 by 1 tiles",
       [](TiffWriter& w) {
         w.tiled = true;
         w.width = 17;
         w.replace[325] = w.longs(325, {1});
       },
       "1 block offsets or byte counts (tag 325) for the 2 blocks of the image"},
      {"byte counts past the end", [](TiffWriter& w) { w.replace[279] = RawEntry{279, 4, 1, {0xFF, 0xFF, 0xFF, 0x7F}}; },
       "ok"},  // one LONG fits the value field; its value is checked only when the block is read
      {"offsets past the end",
       [](TiffWriter& w) {
         // One row per strip makes 3 strips, whose 3 LONG offsets (12 bytes) do not fit the 4-byte
         // value field. The payload therefore counts as an offset, 0xFFF0 = 65520, past the end.
         // The byte counts are right (4 floats = 16 bytes each), so they cannot cause the error.
         w.replace[278] = w.shorts(278, {1});
         w.replace[273] = RawEntry{273, 4, 3, {0xF0, 0xFF, 0, 0}};
         w.replace[279] = w.longs(279, {16, 16, 16});
       },
       "tag 273 is truncated (its values run past the end of the file)"},
      {"SHORT offsets", [](TiffWriter& w) { w.block_entry_type = 3; }, "ok"},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    c.edit(w);
    EXPECT_EQ(parse_error(w), c.want) << c.what;
  }
}

// A strip is as wide as the image, and a partial block counts as a whole one: 100 rows in strips
// of 16 make 7, and 33 by 17 pixels in tiles of 16 make 3 across and 2 down, hence 6.
TEST(ParseGeotiff, BlockLayout) {
  struct Case {
    bool tiled;
    uint32_t width, height, block_w, block_h;
    uint32_t want_bw, want_bh, want_across;
    uint64_t want_blocks;
  } cases[] = {
      {false, 10, 100, 0, 16, 10, 16, 1, 7},
      {false, 10, 100, 0, 1000, 10, 100, 1, 1},  // rows per strip above the height: one strip
      {true, 33, 17, 16, 16, 16, 16, 3, 6},
      {true, 32, 32, 32, 16, 32, 16, 1, 2},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    w.tiled = c.tiled;
    w.width = c.width;
    w.height = c.height;
    w.block_width = c.block_w;
    w.block_height = c.block_h;
    // The 1000 rows per strip are declared in the directory only, while the writer is left to lay
    // out one strip; the parser cuts the block height down to the image's 100 rows.
    if (!c.tiled && c.block_h > c.height) {
      w.block_height = 0;
      w.replace[278] = w.shorts(278, {c.block_h});
    }
    const auto bytes = w.build();
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->block_width, c.want_bw);
    EXPECT_EQ(r->block_height, c.want_bh);
    EXPECT_EQ(r->blocks_across, c.want_across);
    EXPECT_EQ(r->n_blocks, c.want_blocks);
    EXPECT_EQ(r->tiled, c.tiled);
    EXPECT_EQ(r->offsets.tag, c.tiled ? 324 : 273);
    EXPECT_EQ(r->byte_counts.tag, c.tiled ? 325 : 279);
  }
}

// Up to 65,536 blocks the cells are one array made up front; beyond, a map.
TEST(ParseGeotiff, CellsArrayOrMap) {
  // Exactly 2^16 strips and one more, on either side of the switch. With one-row strips of one
  // 8-bit pixel, the number of strips equals the height and the pixel data stays small.
  for (uint32_t strips : {65536u, 65537u}) {
    TiffWriter w;
    w.width = 1;
    w.height = strips;
    w.bits = 8;
    w.format = 1;
    w.block_height = 1;
    w.pixels.assign(strips, 7.0);
    // The last pixel alone differs, so reading 9 proves that the highest block index was reached;
    // another block would give 7.
    w.pixels.back() = 9.0;
    const auto bytes = w.build();
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->n_blocks, strips);
    EXPECT_EQ(r->cache->cells != nullptr, strips == 65536u);
    // The last row's pixel centre (the writer's grid: x from 10 by 0.5, y from 50 down by 0.25).
    const auto v = read_pixel(*r, 10.25, 50.0 - 0.25 * (strips - 0.5));
    ASSERT_TRUE(v && *v) << (v ? "no pixel" : v.error());
    EXPECT_EQ(**v, 9.0);
  }
}

TEST(ParseGeotiff, Georeferencing) {
  struct Case {
    // The tie point pairs a pixel (first three values) with a model position (last three), and the
    // pixel must be (0, 0). The z scale is not required, so two scale values pass.
    const char* what;
    // After the four header numbers, each group of four in `geokeys` is a key, the tag holding its
    // value, a count and the value; tag 0 means that the value is given in place. So raster type 3
    // is refused in place, but the same 3 next to tag 34737 is not taken as the value.
    std::function<void(TiffWriter&)> edit;
    // Messages print numbers without an exponent, so the extreme cases spell out long runs of
    // zeros. Scale 5e-324 is positive but its inverse overflows to infinity; a tie point of
    // 1.5e308 plus 4 columns of 1e308 exceeds the largest double, about 1.8e308. Both pass the
    // check for finite, positive scales and fail on the computed grid.
    std::string want;
  } cases[] = {
      {"model transformation",
       [](TiffWriter& w) { w.replace[34264] = w.doubles(34264, std::vector<double>(16, 0.0)); },
       "the georeferencing is a model transformation (tag 34264), which is not supported; give it as a tie point "
       "and a pixel scale (a raster that is not rotated)"},
      {"no pixel scale", [](TiffWriter& w) { w.drop.push_back(33550); },
       "the raster has no georeferencing (GeoTIFF tie point and pixel scale)"},
      {"no tie point", [](TiffWriter& w) { w.drop.push_back(33922); },
       "the raster has no georeferencing (GeoTIFF tie point and pixel scale)"},
      {"two scale values", [](TiffWriter& w) { w.scale = {0.5, 0.25}; }, "ok"},
      {"one scale value", [](TiffWriter& w) { w.scale = {0.5}; },
       "1 pixel scale values and 6 tie point values (expected 3 and 6: a single tie point)"},
      {"two tie points", [](TiffWriter& w) { w.tie = {0, 0, 0, 1, 2, 0, 5, 5, 0, 3, 4, 0}; },
       "3 pixel scale values and 12 tie point values (expected 3 and 6: a single tie point)"},
      {"tie point at (0, -0)", [](TiffWriter& w) { w.tie[1] = -0.0; }, "ok"},
      {"tie point at (0.5, 0)", [](TiffWriter& w) { w.tie[0] = 0.5; },
       "the tie point is at pixel (0.5, 0); only a tie point at pixel (0, 0) is supported"},
      {"negative y scale", [](TiffWriter& w) { w.scale = {30, -30, 0}, w.tie = {0, 0, 0, 500000, 7000000, 0}; },
       "a pixel scale of (30, -30) and a tie point at (500000, 7000000): only finite, positive scales are supported "
       "(a north-up raster)"},
      {"zero scale", [](TiffWriter& w) { w.scale = {0, 1, 0}; },
       "a pixel scale of (0, 1) and a tie point at (10, 50): only finite, positive scales are supported (a "
       "north-up raster)"},
      {"NaN tie point", [](TiffWriter& w) { w.tie[4] = std::nan(""); },
       "a pixel scale of (0.5, 0.25) and a tie point at (10, NaN): only finite, positive scales are supported (a "
       "north-up raster)"},
      {"subnormal scale", [](TiffWriter& w) { w.scale = {5e-324, 0.25, 0}; },
       "a pixel scale of (0." + std::string(323, '0') + "5, 0.25) and a tie point at (10, 50) give no usable grid"},
      {"scale and tie point overflow", [](TiffWriter& w) { w.tie[3] = 1.5e308, w.scale = {1e308, 1, 0}; },
       "a pixel scale of (1" + std::string(308, '0') + ", 1) and a tie point at (15" + std::string(307, '0') +
           ", 50) give no usable grid"},
      {"no GeoKeys", [](TiffWriter& w) { w.drop.push_back(34735); },
       "the raster has no GeoTIFF keys (no coordinate reference system)"},
      {"GeoKeys as DOUBLE", [](TiffWriter& w) { w.replace[34735] = w.doubles(34735, {1, 1, 0, 0}); },
       "tag 34735 has type 12, not an integer type"},
      {"a system outside the catalogue", [](TiffWriter& w) { w.geokeys = {1, 1, 0, 2, 1024, 0, 1, 2, 2048, 0, 1, 4269}; },
       "the raster is in EPSG:4269, a coordinate reference system whose transform velkora does not implement; "
       "supported: EPSG:4326 (WGS 84), 4674 (SIRGAS 2000), 4618 (SAD69), 4225 (Corrego Alegre 1970-72), "
       "32601-32660 and 32701-32760 (WGS 84 / UTM), 31965-31985, 6210, 6211 and 5396 (SIRGAS 2000 / UTM), 5880 "
       "(SIRGAS 2000 / Brazil Polyconic), 29168-29172 and 29187-29195 (SAD69 / UTM), 22521-22525 (Corrego Alegre "
       "1970-72 / UTM) and 3857 (WGS 84 / Pseudo-Mercator); reproject the raster to one of them, for instance to WGS "
       "84 (gdalwarp -t_srs EPSG:4326)"},
      {"raster type 3", [](TiffWriter& w) { w.geokeys = {1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 3, 2048, 0, 1, 4326}; },
       "raster type 3 is not supported"},
      {"raster type in another tag",
       [](TiffWriter& w) { w.geokeys = {1, 1, 0, 3, 1024, 0, 1, 2, 1025, 34737, 1, 3, 2048, 0, 1, 4326}; }, "ok"},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    c.edit(w);
    EXPECT_EQ(parse_error(w), c.want) << c.what;
  }
}

// The text must be one decimal number or a name of NaN or infinity, once surrounding space is
// removed. Text that does not qualify leaves no_data empty, and the file is still accepted.
TEST(ParseGeotiff, NoDataValue) {
  const double nan = std::nan("");
  struct Case {
    std::optional<std::string> text;  // written with one trailing NUL
    // 1e400 becomes infinity and -1e-400 becomes -0.0 instead of being refused. The literals with
    // \xA0 and \xFF are split in two because a hex escape takes all hex digits that follow it and
    // would swallow the number.
    std::optional<double> want;
  } cases[] = {
      {"-9999", -9999.0},
      {" nan ", nan},
      {"\tNaN\n", nan},
      {"-inf", -HUGE_VAL},
      {"+Infinity", HUGE_VAL},
      {"1e400", HUGE_VAL},
      {"-1e-400", -0.0},
      {"0.5", 0.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"3.25E+2", 325.0},
      {"\xC2\xA0" "12\xE2\x80\x83", 12.0},  // no-break space and em space around it
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"12 m", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {std::string(63, '1'), 111111111111111111111111111111111111111111111111111111111111111.0},  // 64 bytes with the NUL
      {std::string(64, '1'), std::nullopt},  // 65 bytes
      {"\xFF" "1", std::nullopt},            // not UTF-8
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    w.nodata = c.text;
    const auto bytes = w.build();
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r) << r.error();
    const std::string what = c.text ? "'" + *c.text + "'" : "absent";
    ASSERT_EQ(r->no_data.has_value(), c.want.has_value()) << what;
    if (!c.want) continue;
    if (std::isnan(*c.want)) {
      EXPECT_TRUE(std::isnan(*r->no_data)) << what;
    } else {
      EXPECT_EQ(*r->no_data, *c.want) << what;
      // -0.0 == 0.0 holds, so the sign is compared apart to catch a lost minus.
      EXPECT_EQ(std::signbit(*r->no_data), std::signbit(*c.want)) << what;
    }
  }
  // Other field types and a NUL inside the text leave no no-data value.
  TiffWriter w;
  w.replace[42113] = w.shorts(42113, {0});
  auto bytes = w.build();
  EXPECT_FALSE(parse_geotiff(bytes)->no_data);
  // The explicit length of 7 keeps the NUL in the middle; the last one is the usual terminator.
  w.replace[42113] = w.ascii(42113, std::string("-99\0" "99\0", 7));
  bytes = w.build();
  EXPECT_FALSE(parse_geotiff(bytes)->no_data);
}

// Runs the same raster with raster type 1 (area: the tie point is the outer corner) and 2 (point:
// it is the centre of the first pixel).
TEST(ParseGeotiff, GeoTransform) {
  for (bool point : {false, true}) {
    TiffWriter w;
    w.width = 10;
    w.height = 20;
    w.scale = {30, 30, 0};
    w.tie = {0, 0, 0, 500000, 7000000, 0};
    // Starting at 1 keeps the pixels apart from 0.0, which read_pixel gives for positions outside
    // the box.
    for (int i = 0; i < 200; ++i) w.pixels.push_back(i + 1);
    w.geokeys = {1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, static_cast<uint16_t>(point ? 2 : 1), 3072, 0, 1, 31983};
    const auto bytes = w.build();
    const auto r = parse_geotiff(bytes);
    ASSERT_TRUE(r) << r.error();
    const GeoTransform& g = r->transform;
    // With a point raster the edges lie half a pixel (15 of 30) outside the tie point: 500000 - 15
    // = 499985 west and 7000000 + 15 = 7000015 north.
    const double west = point ? 499985 : 500000, north = point ? 7000015 : 7000000;
    EXPECT_EQ(g.west, west);
    EXPECT_EQ(g.south + g.extent_y, north);
    EXPECT_EQ(g.extent_x, 300.0);
    EXPECT_EQ(g.extent_y, 600.0);
    EXPECT_EQ(g.inv_x_scale, 1.0 / 30);
    EXPECT_EQ(g.neg_inv_y_scale, -1.0 / 30);
    EXPECT_EQ(describe_crs(r->crs), "EPSG:31983 (SIRGAS 2000 / UTM zone 23S)");
    // The centre of the first pixel reads pixel (0, 0), its neighbours east
    // and south read theirs.
    const double cx = west + 15, cy = north - 15;
    // 1/30 has no exact double, so the centre may land near column 0 rather than on it; read_pixel
    // rounds the difference away.
    EXPECT_NEAR(cx * g.inv_x_scale + g.x_offset, 0.0, 1e-9);
    EXPECT_NEAR(cy * g.neg_inv_y_scale + g.y_offset, 0.0, 1e-9);
    EXPECT_EQ(**read_pixel(*r, cx, cy), 1.0);
    EXPECT_EQ(**read_pixel(*r, cx + 30, cy), 2.0);
    EXPECT_EQ(**read_pixel(*r, cx, cy - 30), 11.0);
  }
}

TEST(ParseGeotiff, ByteOrdersAndFormatsDescribeAlike) {
  // Leaves out byte order and the BigTIFF flag, the two properties that vary, and covers fields
  // that must not depend on them.
  auto describe = [](const ElevationRaster& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " bits " + std::to_string(r.bits_per_sample) +
           " kind " + std::to_string(static_cast<int>(r.sample_kind)) + " comp " +
           std::to_string(static_cast<int>(r.compression)) + " pred " + std::to_string(r.predictor) + " blocks " +
           std::to_string(r.block_width) + "x" + std::to_string(r.block_height) + " n " +
           std::to_string(r.n_blocks) + " west " + std::to_string(r.transform.west) + " nodata " +
           std::to_string(r.no_data.value_or(-1));
  };
  std::string first;
  for (bool big_endian : {false, true})
    for (bool bigtiff : {false, true}) {
      TiffWriter w;
      w.big_endian = big_endian;
      w.bigtiff = bigtiff;
      w.width = 40;
      w.height = 33;
      w.tiled = true;
      w.bits = 16;
      w.format = 2;
      w.compression = 8;
      w.predictor = 2;
      w.nodata = "-32768";
      const auto bytes = w.build();
      const auto r = parse_geotiff(bytes);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->byte_order, big_endian ? ByteOrder::Big : ByteOrder::Little);
      EXPECT_EQ(r->bigtiff, bigtiff);
      if (first.empty()) first = describe(*r);
      EXPECT_EQ(describe(*r), first);
    }
}

// Only the first image is read: a following directory, even a broken one,
// is never looked at.
TEST(ParseGeotiff, FirstImageOnly) {
  TiffWriter w;
  auto bytes = w.build();
  // The next-directory offset is the last 4 bytes of the classic directory.
  const size_t n = bytes.size();
  // An offset of 1 lies inside the header and would be refused for the first directory, so "ok"
  // means that it was not followed. The bytes are set in little-endian order, the writer's
  // default.
  bytes[n - 4] = 1;
  bytes[n - 3] = 0;
  bytes[n - 2] = 0;
  bytes[n - 1] = 0;
  EXPECT_EQ(parse_error(bytes), "ok");
}

}  // namespace
}  // namespace velkora
