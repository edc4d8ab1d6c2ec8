// Reading locations.geojson: the JSON token reader alone and the whole
// GTFS-Flex reader, on the largest shared Flex zone file (1.9 MB, 188
// polygons), plus population-grid lookups. bench/core/flex.sh runs this
// beside Python's json module on the same bytes.
//
//   bench_flex LOCATIONS.geojson
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "gtfs/flex.hpp"
#include "gtfs/population.hpp"

namespace {

// Times parsing and grid lookups with the file reading kept out of the figures. main fills this
// buffer once, before the benchmarks run, and both JSON benchmarks parse these same bytes in every
// iteration, so their throughputs compare directly. The grid benchmark ignores the buffer and
// generates its own points.
std::string g_bytes;

void BM_json_tokens(benchmark::State& state) {
  for (auto _ : state) {
    // A new parser per iteration makes each pass start again at the first byte.
    velkora::JsonParser p(g_bytes);
    size_t n = 0;
    for (;;) {
      auto t = p.next_token();
      if (!t.ok() || t->kind == velkora::JsonTokenKind::End) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes.size()));
}

void BM_read_locations_geojson(benchmark::State& state) {
  for (auto _ : state) {
    auto r = velkora::read_locations_geojson(g_bytes);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes.size()));
}

void BM_population_lookup(benchmark::State& state) {
  // Fetched ahead of the loop, so whatever this call costs is not counted as lookup time.
  const velkora::PopulationGrid& grid = velkora::population_grid();
  uint64_t x = 88172645463325252ull;  // xorshift: fixed points, same every run
  size_t hits = 0;
  for (auto _ : state) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The low 16 bits spread latitude over -60 up to just under 90: 32768 gives -60 + 75 = 15. The
    // next 16 bits do the same for longitude, where 32768 gives 0.
    const double lat = -60.0 + static_cast<double>(x & 0xFFFF) * (150.0 / 65536.0);
    const double lon = -180.0 + static_cast<double>((x >> 16) & 0xFFFF) * (360.0 / 65536.0);
    hits += grid.populated(lat, lon);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_json_tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_locations_geojson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_population_lookup);

int main(int argc, char** argv) {
  // Must precede the argc test: it removes the benchmark flags it recognises, leaving the program
  // name and the path.
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LOCATIONS.geojson [benchmark flags]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  g_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields no characters, so it ends here just like an empty one.
  if (g_bytes.empty()) {
    std::fprintf(stderr, "%s: empty or unreadable\n", argv[1]);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
