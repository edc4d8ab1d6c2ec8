// GeoTIFF and BigTIFF elevation rasters: parsing, and reading single pixels.
//
// parse_geotiff() reads the first image directory of a classic TIFF or a
// BigTIFF file and checks that it is a single-band, north-up raster in a
// supported reference system (elevation/crs.hpp). Nothing is decoded then:
// each block (strip or tile) is decoded the first time one of its pixels is
// read, exactly once, by whichever thread needs it first, and kept for every
// later read. The decoded samples of one raster are capped at
// kMaxDecodedPixels.
//
// Every refusal is an English sentence that names the problem and, where one
// exists, the GDAL command that rewrites the raster.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "elevation/crs.hpp"
#include "base/result.hpp"

namespace velkora {

// Largest block (strip or tile) decoded at once, in pixels.
inline constexpr uint64_t kMaxBlockPixels = 33554432;  // 2^25
// Decoded pixels per raster: 2^27 samples, 1 GiB of doubles.
inline constexpr uint64_t kMaxDecodedPixels = 134217728;
// Up to this many blocks the cells are one plain array made up front; beyond,
// a map that holds only the blocks touched.
inline constexpr uint64_t kMaxArrayBlocks = 65536;

enum class ByteOrder : uint8_t { Little, Big };
enum class SampleKind : uint8_t { Unsigned, Signed, Float };
enum class TiffCompression : uint8_t { Uncompressed, Lzw, Deflate, PackBits };

// One entry of the image directory.
struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;          // TIFF field type number
  uint64_t count = 0;         // number of values
  uint64_t values_pos = 0;    // file offset of the first value
};

// The affine map between the raster's system and pixel positions. A position
// (x, y) has the fractional column x * inv_x_scale + x_offset and row
// y * neg_inv_y_scale + y_offset; whole numbers are pixel centres. The box
// [west, west + extent_x] x [south, south + extent_y] reaches half a pixel
// beyond the outermost centres.
struct GeoTransform {
  double inv_x_scale;
  double x_offset;
  double neg_inv_y_scale;
  double y_offset;
  double west;
  double south;
  double extent_x;
  double extent_y;
};

// One block's decoding, done at most once. Filled for good with either the
// samples (block_width * block_height, row-major) or the error text.
struct BlockCell {
  std::once_flag once;
  bool failed = false;
  std::vector<double> samples;
  std::string error;
};

// The mutable part of a raster, shared by the sampling threads.
struct BlockCache {
  std::unique_ptr<BlockCell[]> cells;  // n_blocks cells when n_blocks <= kMaxArrayBlocks
  uint64_t n_cells = 0;
  std::mutex map_mutex;  // guards `map` only, never held while a block decodes
  std::unordered_map<uint64_t, std::shared_ptr<BlockCell>> map;
  std::atomic<uint64_t> decoded_pixels{0};
};

// A parsed single-band raster. It borrows the file bytes it was read from,
// which must outlive it. Reading pixels is thread-safe.
struct ElevationRaster {
  std::span<const uint8_t> bytes;
  ByteOrder byte_order = ByteOrder::Little;
  bool bigtiff = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits_per_sample = 0;  // 8, 16, 32 or 64
  SampleKind sample_kind = SampleKind::Unsigned;
  TiffCompression compression = TiffCompression::Uncompressed;
  uint16_t predictor = 1;  // 1 none, 2 horizontal, 3 floating point
  bool tiled = false;
  uint32_t block_width = 0;  // tile width, or the image width for strips
  uint32_t block_height = 0;  // tile height, or rows per strip
  uint32_t blocks_across = 0;
  uint64_t n_blocks = 0;  // row-major: block row * blocks_across + block column
  TiffEntry offsets;      // tags 324/325 for tiles, 273/279 for strips
  TiffEntry byte_counts;
  GeoTransform transform{};
  Crs crs{};
  std::optional<double> no_data;  // GDAL_NODATA
  std::unique_ptr<BlockCache> cache;

  uint64_t decoded_pixels() const { return cache->decoded_pixels.load(); }
};

// Reads the first image directory of `bytes`; the first failure ends the
// reading with its message.
Result<ElevationRaster, std::string> parse_geotiff(std::span<const uint8_t> bytes);

// The sample of the pixel that holds (x, y), a position in the raster's own
// system: 0.0 outside the raster's box; nothing ("no pixel") when the
// position is inside the box but rounds to a pixel beyond the east or south
// edge; an error text when its block cannot be decoded (every later read of
// that block gives the same text).
Result<std::optional<double>, std::string> read_pixel(const ElevationRaster& raster, double x, double y);

// ---- directory reading, shared by the parser and the block decoder --------

// All values of an entry as unsigned integers (integer field types only).
Result<std::vector<uint64_t>, std::string> entry_integers(const ElevationRaster& file, const TiffEntry& e);
// All values of a DOUBLE entry.
Result<std::vector<double>, std::string> entry_doubles(const ElevationRaster& file, const TiffEntry& e);
// Value i of a SHORT, LONG or LONG8 entry; nothing when it lies past the end
// of the file.
std::optional<uint64_t> entry_value(const ElevationRaster& file, const TiffEntry& e, uint64_t i);

}  // namespace velkora
