// Isochrone grids on the shared portland streets: linking the cells of the
// zoom-12 grid (123 k cells) to the streets for walking, cold (the cache
// emptied before every run) on 1 and 8 threads and then cached (a hit: a
// lookup under the cache's lock); and a walking travel-time surface of 20
// origins at zoom 11 (the grid links cached) on 1 and 8 threads. Counters:
// cells and bytes of the links (40 per cell), the largest growth of the
// resident set over one cold linking in the process (what stays: the cached
// list; later linkings reuse the memory the cleared list left), cells/s,
// origins/s. isochrone_grid.sh adds the peak RSS of a cold linking.
//
//   cmake -S velkora-core -B build-bench -DVELKORA_CORE_BUILD_BENCH=ON -DVELKORA_CORE_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_isochrone_grid
//   VELKORA_TEST_DATA=../shared/data build-bench/bench_isochrone_grid
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "isochrone/grid.hpp"
#include "isochrone/linkage.hpp"
#include "isochrone/street_surface.hpp"
#include "bench_support.hpp"

namespace {

using namespace velkora;

Network* portland() { return bench::area_network("portland"); }

// Resident bytes of this process (/proc/self/statm), 0 when unknown.
double resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

bool skip_without_portland(benchmark::State& state) {
  if (portland()) return false;
  state.SkipWithError("portland streets not found: set VELKORA_TEST_DATA to the shared data directory");
  return true;
}

void BM_LoadOnly(benchmark::State& state) {
  if (skip_without_portland(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(portland());
}

void BM_GridLinksCold(benchmark::State& state) {
  if (skip_without_portland(state)) return;
  Network& net = *portland();
  const WebMercatorGrid grid = *grid_for_network(net.street_layer, 12);
  const size_t threads = static_cast<size_t>(state.range(0));
  static double growth = 0;  // the first cold linking of the process shows it
  for (auto _ : state) {
    state.PauseTiming();
    clear_caches(net.street_layer);
    const double before = resident_bytes();
    state.ResumeTiming();
    auto links = grid_links(net.street_layer, grid, StreetMode::Walk, threads, new_cancel_flag());
    benchmark::DoNotOptimize(links);
    state.PauseTiming();
    growth = std::max(growth, resident_bytes() - before);
    state.ResumeTiming();
  }
  state.counters["rss_growth_bytes"] = growth;
  const double cells = static_cast<double>(grid_cell_count(grid));
  state.counters["cells"] = cells;
  state.counters["link_bytes"] = cells * 40;
  state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GridLinksCached(benchmark::State& state) {
  if (skip_without_portland(state)) return;
  Network& net = *portland();
  const WebMercatorGrid grid = *grid_for_network(net.street_layer, 12);
  clear_caches(net.street_layer);
  (void)grid_links(net.street_layer, grid, StreetMode::Walk, 0, new_cancel_flag());
  for (auto _ : state) {
    auto links = grid_links(net.street_layer, grid, StreetMode::Walk, 0, new_cancel_flag());
    benchmark::DoNotOptimize(links);
  }
  state.counters["cells"] = static_cast<double>(grid_cell_count(grid));
}

void BM_WalkSurface(benchmark::State& state) {
  if (skip_without_portland(state)) return;
  Network& net = *portland();
  std::mt19937 rng(20);
  std::vector<GeoPoint> origins;
  std::vector<uint32_t> scratch;
  while (origins.size() < 20) {
    const GeoPoint p = bench::box_points(*net.street_layer.bbox, 1, rng)[0];
    if (link_point_to_street(net.street_layer, p.lat, p.lon, 300, StreetMode::Walk, scratch).found) origins.push_back(p);
  }
  StreetOptions o = default_street_options();
  o.max_trip_duration = 60;
  o.n_threads = static_cast<size_t>(state.range(0));
  const int32_t percentiles[] = {50};
  (void)grid_links(net.street_layer, *grid_for_network(net.street_layer, 11), StreetMode::Walk, 0, new_cancel_flag());
  for (auto _ : state) {
    auto s = street_travel_time_surface(net, origins, StreetMode::Walk, o, percentiles, 11);
    if (!s.ok()) state.SkipWithError(s.error().text().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.counters["origins/s"] = benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LoadOnly)->Iterations(1);
BENCHMARK(BM_GridLinksCold)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridLinksCached)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WalkSurface)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
