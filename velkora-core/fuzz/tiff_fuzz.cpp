// libFuzzer target for the raster reader: the TIFF header and directory
// parser, the GeoTIFF checks and the block decoders behind read_pixel.
//
// The input is a whole file. When it parses, pixels are read across the
// raster (a coarse grid of positions plus its corners), which decodes the
// blocks they fall in. Rasters whose blocks are large are only parsed: the
// decoded-pixel budget allows 1 GiB of samples, which is more than the
// fuzzer's memory limit, so large blocks would only measure the allocator.
//
// Seeds: the shared rasters (../shared/data/**/*.tif), the fixtures under
// tests/fixtures/rasters/, or files written with tests/support/tiff_writer.hpp.
// The codecs are also fed the raw input directly, past the first byte, which
// picks the decoder and a limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "elevation/codecs.hpp"
#include "elevation/tiff.hpp"

namespace {

constexpr uint64_t kMaxFuzzBlockPixels = 1 << 16;
constexpr int kGrid = 9;

void read_across(const velkora::ElevationRaster& r) {
  const velkora::GeoTransform& g = r.transform;
  for (int i = 0; i <= kGrid; ++i)
    for (int j = 0; j <= kGrid; ++j) {
      const double x = g.west + g.extent_x * i / kGrid;
      const double y = g.south + g.extent_y * j / kGrid;
      (void)velkora::read_pixel(r, x, y);
    }
  (void)velkora::read_pixel(r, g.west, g.south + g.extent_y);  // first pixel again: from its cell
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto r = velkora::parse_geotiff(bytes);
  if (r && static_cast<uint64_t>(r->block_width) * r->block_height <= kMaxFuzzBlockPixels) read_across(*r);

  if (size >= 1) {
    const size_t expected = (static_cast<size_t>(data[0]) + 1) * 64;
    std::vector<uint8_t> out;
    const auto in = bytes.subspan(1);
    switch (data[0] % 3) {
      case 0:
        (void)velkora::lzw_decode(in, expected, out);
        break;
      case 1:
        (void)velkora::packbits_decode(in, expected, out);
        break;
      default:
        (void)velkora::inflate_limited(in, expected, out);
        break;
    }
    if (out.size() > expected + 4096) __builtin_trap();  // a run or string longer than the table allows
  }
  return 0;
}
