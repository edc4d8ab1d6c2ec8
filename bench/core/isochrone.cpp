// Isochrone polygons of one travel-time block: `isochrone_polygons` (marching
// squares, merging in the libstdc++-ordered polygon grid, tracing, conversion
// to degrees, separation) for the cutoffs 15, 30, 45 and 60 minutes on three
// surfaces: 1000 x 1000 radial, 1000 x 1000 noisy (radial with noise and
// unreached specks: thousands of rings), 2500 x 2000 radial (the largest grid
// a request makes). isochrone.sh runs it side by side with R isoband on the
// same minutes.
//
//   bench_isochrone [Google Benchmark flags]
//   bench_isochrone --write-surfaces DIR   (the minutes as DIR/<name>.i32, row-major int32)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../velkora-core/tests/support/split_mix.hpp"
#include "bench_support.hpp"
#include "isochrone/isoband.hpp"

namespace {

using velkora::TravelTimeSurface;

struct SurfaceShape {
  const char* name;
  int32_t width, height;
  bool noisy;
};

constexpr SurfaceShape kSurfaces[] = {
    {"radial_1000x1000", 1000, 1000, false},
    {"noisy_1000x1000", 1000, 1000, true},
    {"radial_2500x2000", 2500, 2000, false},
};

// Minutes growing with the distance from a point off the centre, reaching 60
// near the shorter edge; unreached beyond 80. The noisy surface adds up to
// up to +-4 minutes per cell and leaves 0.3 % of the cells unreached.
TravelTimeSurface make_surface(const SurfaceShape& s) {
  TravelTimeSurface t;
  t.percentiles = {50};
  t.n_origins = 1;
  t.grid = velkora::WebMercatorGrid{10, 83000, 95000, s.width, s.height};
  t.times.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
  const double cx = s.width * 0.47, cy = s.height * 0.53;
  const double per_minute = std::min(s.width, s.height) / 2.0 / 66.0;
  velkora::testing::SplitMix64 rng(24);
  for (int32_t r = 0; r < s.height; ++r)
    for (int32_t c = 0; c < s.width; ++c) {
      double m = std::hypot(c - cx, r - cy) / per_minute;
      int32_t v = static_cast<int32_t>(m);
      if (s.noisy) {
        const uint64_t u = rng.next();
        v += static_cast<int32_t>(u % 9) - 4;
        if (v < 0) v = 0;
        if ((u >> 32) % 1000 < 3) v = 2147483647;
      }
      if (m > 80) v = 2147483647;
      t.times[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(c)] = v;
    }
  return t;
}

const std::vector<double> kCutoffs = {15, 30, 45, 60};

void BM_isochrone_polygons(benchmark::State& state) {
  const SurfaceShape& shape = kSurfaces[state.range(0)];
  const TravelTimeSurface surface = make_surface(shape);
  size_t rings = 0, points = 0, polygons = 0;
  for (auto _ : state) {
    auto bands = velkora::isochrone_polygons(surface, kCutoffs);
    if (!bands.ok()) {
      state.SkipWithError(bands.error().text().c_str());
      return;
    }
    rings = points = polygons = 0;
    for (const auto& b : *bands)
      for (const auto& p : b.polygons) {
        ++polygons;
        for (const auto& ring : p) {
          ++rings;
          points += ring.size();
        }
      }
    benchmark::DoNotOptimize(bands);
  }
  state.SetLabel(shape.name);
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["rings"] = static_cast<double>(rings);
  state.counters["points"] = static_cast<double>(points);
  state.counters["per_band"] = benchmark::Counter(static_cast<double>(kCutoffs.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_isochrone_polygons)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

int write_surfaces(const std::string& dir) {
  for (const SurfaceShape& s : kSurfaces) {
    const TravelTimeSurface t = make_surface(s);
    const std::string path = dir + "/" + s.name + ".i32";
    if (!bench::write_i32_file(path, t.times)) return 1;
    std::printf("%s %d %d %d %d %d\n", s.name, t.grid.zoom, t.grid.west, t.grid.north, s.width, s.height);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-surfaces") == 0) return write_surfaces(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
