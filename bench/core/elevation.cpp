// Raster block decoding throughput: decoded sample bytes per second, per
// compression, for one thread reading one pixel in every block of a freshly
// parsed raster (so every block is decompressed, un-predicted and converted
// to doubles exactly once per iteration).
//
// Sampling of a real street network (portland's OSM file) on 1 and 8
// threads: cold (parse the raster, decode the blocks the streets touch and
// sample every vertex and every 10 m of street) and warm (the blocks already
// decoded), for the raster in EPSG:4326 and in UTM, where every sample also
// goes through the transform and the pixel-boundary test; and the whole
// elevation step (sampling, slope factors, warnings).
//
// Synthetic rasters: a 2048 x 2048 DEM-like surface in 256 x 256 tiles, the
// same samples stored uncompressed, LZW, Deflate and PackBits (Int16 with the
// horizontal predictor where it applies, Float32 with the floating-point
// one). Real rasters: the shared test DEMs, read from $VELKORA_TEST_DATA
// (skipped when unset).
//
// Build with -DVELKORA_CORE_BUILD_BENCH=ON; run bench_elevation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../../velkora-core/tests/support/tiff_writer.hpp"
#include "bench_support.hpp"
#include "elevation/sampling.hpp"
#include "elevation/slope.hpp"
#include "elevation/tiff.hpp"
#include "street/builder.hpp"

namespace {

using velkora::testing::TiffWriter;

constexpr uint32_t kSide = 2048;

std::vector<uint8_t> synthetic(uint16_t compression, uint16_t bits, uint16_t format, uint16_t predictor) {
  TiffWriter w;
  w.width = w.height = kSide;
  w.tiled = true;
  w.block_width = w.block_height = 256;
  w.bits = bits;
  w.format = format;
  w.compression = compression;
  w.predictor = predictor;
  w.geokeys = {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 32723};
  w.scale = {30, 30, 0};
  w.tie = {0, 0, 0, 300000, 7400000, 0};
  w.pixels.resize(static_cast<size_t>(kSide) * kSide);
  uint32_t noise = 1;
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double v = 800 + 300 * std::sin(c / 150.0) * std::cos(r / 190.0) + 0.05 * c + (noise >> 29);
      w.pixels[static_cast<size_t>(r) * kSide + c] = format == 3 ? v + (noise >> 20 & 0xFF) / 256.0 : std::round(v);
    }
  return w.build();
}

// Parses and reads one pixel per block; returns the decoded sample bytes.
uint64_t decode_all(const std::vector<uint8_t>& bytes, benchmark::State& state) {
  auto r = velkora::parse_geotiff(bytes);
  if (!r) {
    state.SkipWithError(r.error().c_str());
    return 0;
  }
  const velkora::GeoTransform& g = r->transform;
  const double px = 1.0 / g.inv_x_scale, py = 1.0 / g.neg_inv_y_scale;  // py < 0: rows run south
  const double north = g.south + g.extent_y;
  const uint32_t down = static_cast<uint32_t>(r->n_blocks / r->blocks_across);
  for (uint32_t br = 0; br < down; ++br)
    for (uint32_t bc = 0; bc < r->blocks_across; ++bc) {
      const double x = g.west + (bc * double(r->block_width) + 0.5) * px;
      const double y = north + (br * double(r->block_height) + 0.5) * py;
      auto v = velkora::read_pixel(*r, x, y);
      benchmark::DoNotOptimize(v);
    }
  return r->decoded_pixels() * (r->bits_per_sample / 8);
}

void run(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  uint64_t total = 0;
  for (auto _ : state) total += decode_all(bytes, state);
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["file_MB"] = bytes.size() / 1e6;
}

void BM_Synthetic(benchmark::State& state, uint16_t compression, uint16_t bits, uint16_t format, uint16_t predictor) {
  const auto bytes = synthetic(compression, bits, format, predictor);
  run(state, bytes);
}

// A shared file's bytes; empty when VELKORA_TEST_DATA is unset or the file is absent.
std::vector<uint8_t> shared_file(const char* rel) {
  const std::string root = bench::data_dir();
  if (root.empty()) return {};
  return bench::read_bytes(root + "/" + rel);
}

void BM_Shared(benchmark::State& state, const char* rel) {
  const std::vector<uint8_t> bytes = shared_file(rel);
  if (bytes.empty()) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  run(state, bytes);
}

// Portland's street layer, built once.
const velkora::StreetLayer* portland() {
  static const std::optional<velkora::StreetLayer> layer = []() -> std::optional<velkora::StreetLayer> {
    const std::vector<uint8_t> pbf = shared_file("portland/portland-central-filtered.osm.pbf");
    if (pbf.empty()) return std::nullopt;
    auto l = velkora::street_layer_from_osm("portland", pbf, 8);
    if (!l) return std::nullopt;
    return std::move(l).value();
  }();
  return layer ? &*layer : nullptr;
}

void set_sampling_counters(benchmark::State& state, const velkora::NetworkElevations& e) {
  state.counters["samples"] = static_cast<double>(e.vertex_samples.size() + e.pair_samples.size());
  state.counters["samples_per_s"] = benchmark::Counter(
      static_cast<double>(e.vertex_samples.size() + e.pair_samples.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Parse, decode and sample, per iteration; state.range(0) threads.
void BM_SampleCold(benchmark::State& state, const char* rel) {
  const velkora::StreetLayer* layer = portland();
  const std::vector<uint8_t> bytes = shared_file(rel);
  if (!layer || bytes.empty()) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  std::optional<velkora::NetworkElevations> last;
  for (auto _ : state) {
    auto r = velkora::parse_geotiff(bytes);
    auto e = velkora::sample_network_elevations(*r, *layer, static_cast<size_t>(state.range(0)));
    if (!e) {
      state.SkipWithError(e.error().c_str());
      return;
    }
    last = std::move(e).value();
  }
  set_sampling_counters(state, *last);
}

// Sampling only: the raster's blocks were decoded before the timing.
void BM_SampleWarm(benchmark::State& state, const char* rel) {
  const velkora::StreetLayer* layer = portland();
  const std::vector<uint8_t> bytes = shared_file(rel);
  if (!layer || bytes.empty()) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  auto r = velkora::parse_geotiff(bytes);
  (void)velkora::sample_network_elevations(*r, *layer, 8);
  std::optional<velkora::NetworkElevations> last;
  for (auto _ : state) {
    auto e = velkora::sample_network_elevations(*r, *layer, static_cast<size_t>(state.range(0)));
    last = std::move(e).value();
  }
  set_sampling_counters(state, *last);
}

// The whole elevation step on a copy of the layer (the copy is not timed).
void BM_ApplyElevation(benchmark::State& state) {
  const velkora::StreetLayer* layer = portland();
  const std::vector<uint8_t> bytes = shared_file("portland/portland-ned-4326-deflate-pred3-tiled.tif");
  if (!layer || bytes.empty()) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    velkora::StreetLayer copy = *layer;
    state.ResumeTiming();
    auto ok = velkora::apply_elevation(copy, bytes, velkora::ElevationModel::Tobler, static_cast<size_t>(state.range(0)));
    benchmark::DoNotOptimize(ok);
  }
}

BENCHMARK_CAPTURE(BM_Synthetic, int16_none, 1, 16, 2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, int16_lzw_pred2, 5, 16, 2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, int16_deflate_pred2, 8, 16, 2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, int16_packbits, 32773, 16, 2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, float32_none, 1, 32, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, float32_lzw, 5, 32, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, float32_deflate_pred3, 8, 32, 3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, float32_packbits, 32773, 32, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Shared, portland_4326_deflate_pred3, "portland/portland-ned-4326-deflate-pred3-tiled.tif")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Shared, andorra_4326_deflate_pred2, "andorra/andorra-srtm3-4326-deflate-pred2-tiled.tif")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Shared, portland_3857_lzw_pred2, "dem-variants/portland-ned-3857-30m-int16-lzw-pred2.tif")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Shared, portland_32610_deflate_bigtiff_be,
                  "dem-variants/portland-ned-32610-30m-deflate-bigtiff-bigendian.tif")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_SampleCold, portland_4326, "portland/portland-ned-4326-deflate-pred3-tiled.tif")
    ->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SampleCold, portland_32610, "dem-variants/portland-ned-32610-30m-deflate-bigtiff-bigendian.tif")
    ->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SampleWarm, portland_4326, "portland/portland-ned-4326-deflate-pred3-tiled.tif")
    ->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SampleWarm, portland_32610, "dem-variants/portland-ned-32610-30m-deflate-bigtiff-bigendian.tif")
    ->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyElevation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
