// Public-transport travel-time surfaces and their isochrone polygons.
//
// beatty (the shared area directory: OSM extract and the sample feed with
// frequency-based trips): 10 origins 200 m north of its stops, the zoom-11
// grid of the network (840 x 1018, about 0.85 million cells), a 60-minute
// window from 06:00 on Tuesday 2007-06-05, 5 draws per minute (300
// iterations per origin), seed 1, max_walk_time 30, max_trip_duration 70
// (what R passes for a largest cutoff of 60), percentile 50. The grid links
// are made (and cached in the street layer) before the timing; the first,
// cold linking is timed apart.
//
// BM_transit_surface/T runs the surface on T threads (1 and 8);
// BM_isochrone_polygons/0 draws the polygons of the first origin's block
// for the cutoffs 15, 30, 45 and 60 minutes, which bench/core/isochrone.sh
// runs beside R isoband on the same minutes (--write-surfaces DIR writes
// them as DIR/beatty_transit_z11.i32 with a line of its grid).
//
//   bench_transit_surface [Google Benchmark flags]
//   bench_transit_surface --write-surfaces DIR
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "isochrone/isoband.hpp"
#include "isochrone/linkage.hpp"
#include "isochrone/transit_surface.hpp"

namespace {

using namespace velkora;

constexpr int32_t kZoom = 11;
const std::vector<double> kCutoffs = {15, 30, 45, 60};

double cold_link_ms = -1;

// beatty with its feed; its walking grid links made once (cold, timed).
const Network* beatty() {
  static std::unique_ptr<Network> net;
  if (!net) {
    std::string error;
    net = bench::build_area("beatty", bench::AreaFiles::All, 0, error);
    if (!net) return nullptr;
    const auto grid = grid_for_network(net->street_layer, kZoom);
    if (!grid.ok()) return nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    if (!grid_links(net->street_layer, *grid, StreetMode::Walk, 0, CancelFlag()).ok()) return nullptr;
    cold_link_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  return net.get();
}

std::vector<GeoPoint> origins(const Network& n) {
  const TransitLayer& t = *n.transit_layer;
  std::vector<GeoPoint> out;
  for (size_t s = 0; out.size() < 10 && s < t.stop_vertex.size(); ++s) {
    const int32_t v = t.stop_vertex[s];
    if (v < 0) continue;
    out.push_back({n.street_layer.vertex_lat[v] / 1e7 + 0.0018, n.street_layer.vertex_lon[v] / 1e7});
  }
  return out;
}

SearchOptions options(size_t threads) {
  SearchOptions o = default_search_options();
  o.date = 20070605;
  o.departure_time = 6 * 3600;
  o.time_window = 60;
  o.seed = 1;
  o.max_walk_time = 30;
  o.max_trip_duration = 70;
  o.n_threads = threads;
  return o;
}

Result<TravelTimeSurface, CoreError> surface(const Network& n, size_t threads) {
  return transit_travel_time_surface(n, origins(n), options(threads), kZoom);
}

void BM_transit_surface(benchmark::State& state) {
  const Network* n = beatty();
  if (!n) return state.SkipWithError("beatty could not be built (set VELKORA_TEST_DATA)");
  const size_t threads = static_cast<size_t>(state.range(0));
  size_t reached = 0, cells = 0;
  for (auto _ : state) {
    auto s = surface(*n, threads);
    if (!s.ok()) return state.SkipWithError(s.error().text().c_str());
    cells = grid_cell_count(s->grid);
    reached = 0;
    for (int32_t t : s->times) reached += t != kUnreached;
    benchmark::DoNotOptimize(s);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["reached_cells"] = static_cast<double>(reached);
  state.counters["cold_link_ms"] = cold_link_ms;
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_transit_surface)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first origin's block alone, as a surface of one origin.
const TravelTimeSurface* first_block() {
  static std::unique_ptr<TravelTimeSurface> block;
  if (!block) {
    const Network* n = beatty();
    if (!n) return nullptr;
    auto s = surface(*n, 8);
    if (!s.ok()) return nullptr;
    block = std::make_unique<TravelTimeSurface>();
    block->percentiles = s->percentiles;
    block->n_origins = 1;
    block->grid = s->grid;
    const size_t cells = grid_cell_count(s->grid);
    block->times.assign(s->times.begin(), s->times.begin() + static_cast<ptrdiff_t>(cells));
  }
  return block.get();
}

void BM_isochrone_polygons(benchmark::State& state) {
  const TravelTimeSurface* s = first_block();
  if (!s) return state.SkipWithError("beatty could not be built (set VELKORA_TEST_DATA)");
  size_t polygons = 0, rings = 0;
  for (auto _ : state) {
    auto bands = isochrone_polygons(*s, kCutoffs);
    if (!bands.ok()) return state.SkipWithError(bands.error().text().c_str());
    polygons = rings = 0;
    for (const auto& b : *bands)
      for (const auto& p : b.polygons) {
        ++polygons;
        rings += p.size();
      }
    benchmark::DoNotOptimize(bands);
  }
  state.SetLabel("beatty_transit_z11");
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["rings"] = static_cast<double>(rings);
}
BENCHMARK(BM_isochrone_polygons)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

int write_surfaces(const std::string& dir) {
  const TravelTimeSurface* s = first_block();
  if (!s) {
    std::fprintf(stderr, "beatty could not be built (set VELKORA_TEST_DATA)\n");
    return 1;
  }
  const std::string path = dir + "/beatty_transit_z11.i32";
  if (!bench::write_i32_file(path, s->times)) return 1;
  std::printf("beatty_transit_z11 %d %d %d %d %d\n", s->grid.zoom, s->grid.west, s->grid.north, s->grid.width,
              s->grid.height);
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
