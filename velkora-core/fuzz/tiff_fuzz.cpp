// libFuzzer target for the raster reader: the TIFF header and directory
// parser, the GeoTIFF checks and the block decoders behind read_pixel.
//
// The input is a whole file. When it parses, pixels are read across the
// raster (a coarse grid of positions plus its corners), which decodes the
// blocks they fall in, and a few WGS 84 points are sampled as street points
// are (the transform into the raster's system, the pixel-boundary probe and
// the decimetre conversion). Rasters whose blocks are large are only parsed: the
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
#include "elevation/sampling.hpp"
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

// Street-like points: in geographic rasters on pixel boundaries and edges,
// elsewhere spread over the world (the raster's own units are not degrees).
void sample_points(const velkora::ElevationRaster& r) {
  const velkora::GeoTransform& g = r.transform;
  velkora::SampleCounts counts;
  auto sample = [&](double lon, double lat) {
    auto v = velkora::sample_elevation(r, lon, lat, counts);
    if (v) (void)velkora::to_decimetres(*v, r.no_data, counts);
  };
  if (r.crs.projection == velkora::ProjectionKind::Geographic) {
    const double px = g.extent_x / (r.width > 0 ? r.width : 1), py = g.extent_y / (r.height > 0 ? r.height : 1);
    for (int i = 0; i <= 3; ++i) sample(g.west + i * px, g.south + g.extent_y - i * py);
    sample(g.west + g.extent_x, g.south);
  }
  const double world[][2] = {{0, 0}, {-122.68, 45.52}, {1.52, 42.51}, {-46.63, -23.55}, {179.9, -89.9}, {-180, 90}};
  for (const auto& p : world) sample(p[0], p[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto r = velkora::parse_geotiff(bytes);
  if (r && static_cast<uint64_t>(r->block_width) * r->block_height <= kMaxFuzzBlockPixels) {
    read_across(*r);
    sample_points(*r);
  }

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
