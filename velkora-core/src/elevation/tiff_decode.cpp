// Reading pixels: the pixel of a position, its block's cell, and the block's
// one-time decoding (decompression, predictor, conversion to double).
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/saturating.hpp"
#include "elevation/codecs.hpp"
#include "elevation/tiff.hpp"

namespace velkora {

namespace {

std::string str(uint64_t v) { return std::to_string(v); }

// Nearest whole number, halves going up; NaN gives 0.
double round_half_up(double v) {
  if (std::isnan(v)) return 0.0;
  // Testing the fraction, instead of taking floor(v + 0.5), keeps values just under a half down:
  // 0.49999999999999994 + 0.5 rounds to 1.0 in a double. For -0.5 the floor is -1 and the fraction
  // 0.5, so the result is 0.
  const double f = std::floor(v);
  return v - f < 0.5 ? f : f + 1.0;
}

// Adds `n` to the raster's decoded-pixel counter (saturating) and returns the
// new total.
uint64_t add_decoded(std::atomic<uint64_t>& counter, uint64_t n) {
  // A failed exchange reloads `cur`, so the sum is redone from the counter's newest value and
  // concurrent additions are not lost. Saturating matters because a wrapped total would fall back
  // under the budget that decode_block compares it with.
  uint64_t cur = counter.load();
  for (;;) {
    const uint64_t next = saturating_add_u64(cur, n);
    if (counter.compare_exchange_weak(cur, next)) return next;
  }
}

// Unsigned sample of `Size` bytes at p, in the file's byte order (`Big`).
template <unsigned Size, bool Big>
inline uint64_t load(const uint8_t* p) {
  if constexpr (Size == 1) {
    return *p;
  } else {
    using U = std::conditional_t<Size == 2, uint16_t, std::conditional_t<Size == 4, uint32_t, uint64_t>>;
    U v;
    // memcpy because `p` may be unaligned: a block can start at any byte of the file.
    std::memcpy(&v, p, Size);
    if constexpr (Big != (std::endian::native == std::endian::big)) {
      if constexpr (Size == 2) v = __builtin_bswap16(v);
      if constexpr (Size == 4) v = __builtin_bswap32(v);
      if constexpr (Size == 8) v = __builtin_bswap64(v);
    }
    return v;
  }
}

inline double to_double(uint64_t v, unsigned bits, SampleKind kind) {
  switch (kind) {
    case SampleKind::Unsigned:
      return static_cast<double>(v);
    case SampleKind::Signed:
      // The cast to the narrow signed type restores the sign: 0xFFFF becomes -1 at 16 bits. Any
      // other width is taken as 32.
      return bits == 16 ? static_cast<double>(static_cast<int16_t>(v)) : static_cast<double>(static_cast<int32_t>(v));
    case SampleKind::Float:
      return bits == 32 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(v)))
                        : std::bit_cast<double>(v);
  }
  return 0.0;
}

// One row of predictor 1 or 2 samples. Every choice is a template
// parameter, so that the loop has no branch but the differencing.
template <unsigned Size, bool Big, SampleKind Kind, bool Differenced>
void convert_row(const uint8_t* row, uint32_t n, double* out) {
  constexpr uint64_t mask = Size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Size)) - 1;
  uint64_t acc = 0;
  for (uint32_t c = 0; c < n; ++c) {
    uint64_t v = load<Size, Big>(row + static_cast<size_t>(c) * Size);
    // Sums are taken on the raw bits and wrap at the sample's width, before sign or float come
    // into play: with 8 bits, 250 followed by a difference of 10 gives 260 & 255 = 4.
    if constexpr (Differenced) v = (acc + v) & mask;  // the first sample adds 0
    acc = v;
    out[c] = to_double(v, 8 * Size, Kind);
  }
}

using RowConverter = void (*)(const uint8_t*, uint32_t, double*);

// The pick_converter overloads turn run-time properties into template arguments step by step: byte
// order and sample kind first, then size, then differencing here.
template <unsigned Size, bool Big, SampleKind Kind>
RowConverter pick_converter(bool differenced) {
  return differenced ? &convert_row<Size, Big, Kind, true> : &convert_row<Size, Big, Kind, false>;
}

template <bool Big, SampleKind Kind>
RowConverter pick_converter(unsigned size, bool differenced) {
  switch (size) {
    case 1:
      return pick_converter<1, Big, Kind>(differenced);
    case 2:
      return pick_converter<2, Big, Kind>(differenced);
    case 4:
      return pick_converter<4, Big, Kind>(differenced);
    default:
      return pick_converter<8, Big, Kind>(differenced);
  }
}

// The row converter of a raster with predictor 1 or 2.
template <bool Big>
RowConverter pick_converter(const ElevationRaster& r) {
  const unsigned size = r.bits_per_sample / 8;
  const bool differenced = r.predictor == 2;
  switch (r.sample_kind) {
    case SampleKind::Unsigned:
      return pick_converter<Big, SampleKind::Unsigned>(size, differenced);
    case SampleKind::Signed:
      return pick_converter<Big, SampleKind::Signed>(size, differenced);
    case SampleKind::Float:
      return pick_converter<Big, SampleKind::Float>(size, differenced);
  }
  return nullptr;
}

// One row of floating-point predictor samples: bytes summed across the row,
// then sample c made of the bytes c, c + n, c + 2n, ..., most significant
// first (the file's byte order plays no part).
void convert_float_row(const uint8_t* row, uint32_t n, unsigned size, SampleKind kind, std::vector<uint8_t>& tmp,
                       double* out) {
  const size_t row_bytes = static_cast<size_t>(n) * size;
  // Works on a copy because `row` may lie in the file's own bytes when the block is uncompressed.
  // `tmp` belongs to the caller so that its storage is reused from row to row.
  tmp.assign(row, row + row_bytes);
  for (size_t i = 1; i < row_bytes; ++i) tmp[i] = static_cast<uint8_t>(tmp[i] + tmp[i - 1]);
  for (uint32_t c = 0; c < n; ++c) {
    uint64_t v = 0;
    for (unsigned k = 0; k < size; ++k) v = (v << 8) | tmp[c + static_cast<size_t>(k) * n];
    out[c] = to_double(v, 8 * size, kind);
  }
}

// The error stays for the life of the cell: decode_block runs under its once flag, and read_pixel
// returns this text to later readers as well.
void fail(BlockCell& cell, std::string text) {
  cell.failed = true;
  cell.error = std::move(text);
}

// Fills `cell` with block `index` (in block row `block_row`) or its error.
void decode_block(const ElevationRaster& r, uint64_t index, uint64_t block_row, BlockCell& cell) {
  const uint64_t pixels = static_cast<uint64_t>(r.block_width) * r.block_height;
  // The whole block is charged before any work, even for a short last strip or a block that then
  // fails. A total equal to the budget still passes.
  if (add_decoded(r.cache->decoded_pixels, pixels) > kMaxDecodedPixels)
    return fail(cell, "the network covers more of the raster than the " + str(kMaxDecodedPixels) +
                          " pixels velkora decodes from one raster; crop the raster to the network's area "
                          "(gdal_translate -projwin)");
  const auto offset = entry_value(r, r.offsets, index);
  const auto count = entry_value(r, r.byte_counts, index);
  if (!offset || !count) return fail(cell, "a block is out of reach");
  if (*count == 0) return fail(cell, "a block is missing (a sparse file); write the raster without SPARSE_OK");
  // Subtracting once the offset is known to be in range avoids offset + count, which could wrap in
  // 64 bits and look small.
  if (*offset > r.bytes.size() || *count > r.bytes.size() - *offset)
    return fail(cell, "the file is truncated (a block points past its end)");
  const auto stored = r.bytes.subspan(static_cast<size_t>(*offset), static_cast<size_t>(*count));

  const unsigned size = r.bits_per_sample / 8;
  // Tiles are stored whole, but the last strip holds just the remaining rows: with height 100 and
  // strips of 16, block row 6 has min(16, 100 - 96) = 4.
  const uint64_t rows =
      r.tiled ? r.block_height
              : std::min<uint64_t>(r.block_height, r.height - static_cast<uint64_t>(r.block_height) * block_row);
  const size_t row_bytes = static_cast<size_t>(size) * r.block_width;
  const size_t expected = row_bytes * static_cast<size_t>(rows);

  std::vector<uint8_t> buffer;
  std::span<const uint8_t> data;
  Status<std::string> st = Unit{};
  switch (r.compression) {
    case TiffCompression::Uncompressed:
      data = stored;
      break;
    case TiffCompression::Lzw:
      st = lzw_decode(stored, expected, buffer);
      data = buffer;
      break;
    case TiffCompression::Deflate:
      st = inflate_limited(stored, expected, buffer);
      data = buffer;
      break;
    case TiffCompression::PackBits:
      st = packbits_decode(stored, expected, buffer);
      data = buffer;
      break;
  }
  if (!st) return fail(cell, std::move(st).error());
  // More bytes than expected are accepted, and the surplus is not read.
  if (data.size() < expected)
    return fail(cell, "a block decodes to " + str(data.size()) + " bytes instead of " + str(expected));

  cell.samples.assign(static_cast<size_t>(pixels), 0.0);  // rows past the image stay 0
  // A null converter marks predictor 3, which needs the scratch row and ignores the byte order.
  const RowConverter convert =
      r.predictor == 3 ? nullptr : r.byte_order == ByteOrder::Big ? pick_converter<true>(r) : pick_converter<false>(r);
  std::vector<uint8_t> tmp;
  for (uint64_t row = 0; row < rows; ++row) {
    const uint8_t* in = data.data() + row * row_bytes;
    double* out = cell.samples.data() + row * r.block_width;
    if (convert)
      convert(in, r.block_width, out);
    else
      convert_float_row(in, r.block_width, size, r.sample_kind, tmp, out);
  }
}

}  // namespace

// Gives a value, an empty optional for a position that rounds off the grid, or the block's error.
Result<std::optional<double>, std::string> read_pixel(const ElevationRaster& r, double x, double y) {
  const GeoTransform& g = r.transform;
  if (!(x >= g.west && y >= g.south && x <= g.west + g.extent_x && y <= g.south + g.extent_y))
    return std::optional<double>(0.0);  // outside the box (NaN included)
  const double col = round_half_up(x * g.inv_x_scale + g.x_offset);
  const double row = round_half_up(y * g.neg_inv_y_scale + g.y_offset);
  // Must come before the casts below, since converting a negative or too large double to uint64_t
  // is undefined. The east edge of a 5-column raster gives 4.5, rounded to 5, hence no pixel.
  if (col < 0.0 || col >= static_cast<double>(r.width) || row < 0.0 || row >= static_cast<double>(r.height))
    return std::optional<double>();  // on the outer edge: no pixel
  const uint64_t c = static_cast<uint64_t>(col), rw = static_cast<uint64_t>(row);
  const uint64_t block_row = rw / r.block_height;
  // For a raster 37 wide in 16 by 16 tiles, column 20 of row 18 lies in block 1 * 3 + 1 = 4, at
  // position 2 * 16 + 4 = 36 within it.
  const uint64_t index = block_row * r.blocks_across + c / r.block_width;
  const uint64_t in_block = (rw % r.block_height) * r.block_width + c % r.block_width;

  BlockCache& cache = *r.cache;
  BlockCell* cell;
  std::shared_ptr<BlockCell> held;  // keeps a map cell alive while it is used
  if (cache.cells) {
    if (index >= cache.n_cells) return err(std::string("a block is missing"));
    cell = &cache.cells[static_cast<size_t>(index)];
  } else {
    // The lock covers the lookup alone; decoding happens after its release, so readers of
    // different blocks do not hold each other up while decoding.
    std::lock_guard<std::mutex> lock(cache.map_mutex);
    auto& slot = cache.map[index];
    if (!slot) slot = std::make_shared<BlockCell>();
    held = slot;
    cell = held.get();
  }
  // Readers arriving during the decoding wait here and then see the finished cell, which is not
  // written again. Should decoding throw, the flag stays unset and the next reader retries.
  std::call_once(cell->once, [&] { decode_block(r, index, block_row, *cell); });
  if (cell->failed) return err(cell->error);
  if (in_block >= cell->samples.size()) return err(std::string("a block is too short"));
  return std::optional<double>(cell->samples[static_cast<size_t>(in_block)]);
}

}  // namespace velkora
