// The core call behind rs_pareto_frontier, for the R benchmark
// bench/r/pareto.R to set beside: the street-only frontier (empty
// transit_modes, walking) of 1,000 x 1,000 points on beatty's streets with
// three fare cutoffs and two percentiles, and the transit frontier of 1,000 x
// 1,000 points on beatty with its feed. The points are the same grids as the
// R script's: origins and destinations on 40 x 25 grids over the town.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=<shared data> build/bench_pareto_call
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pareto.hpp"
#include "raptor/options.hpp"

#include "bench_support.hpp"

namespace {

using namespace velkora;

// beatty's network: its .pbf, and its feed when `feeds`.
const Network& beatty(bool feeds) {
  const Network* n = bench::area_network("beatty", feeds ? bench::AreaFiles::All : bench::AreaFiles::StreetsOnly, 4);
  if (!n) std::abort();
  return *n;
}

// 40 x 25 points from (lat0, lon0) in steps of (dlat, dlon), row by row.
std::vector<GeoPoint> grid(double lat0, double lon0, double dlat, double dlon) {
  std::vector<GeoPoint> p;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 25; ++j) p.push_back({lat0 + i * dlat, lon0 + j * dlon});
  return p;
}

SearchOptions options(bool transit) {
  SearchOptions o = default_search_options();
  if (!transit) o.transit_modes.clear();
  o.date = 20070606;
  o.departure_time = 7 * 3600;
  o.time_window = 30;
  o.draws_per_minute = 1;
  o.seed = 7;
  o.percentiles = {50, 25};
  o.max_walk_time = 30;
  o.max_trip_duration = 120;
  o.n_threads = 4;
  auto s = std::make_shared<FareStructure>(default_fare_structure());
  s->fares_per_type = {FareTypeRow{"town", false, false, false, 1.25}};
  for (const char* r : {"STBA", "CITY", "FUNNY_BLOCK_AB", "FUNNY_BLOCK_BFC", "FUNNY_BLOCK_NADAVAMV",
                        "FUNNY_BLOCK_FCAMV", "AB", "BFC", "AAMV", "ABBFC"})
    s->fares_per_route.push_back(RouteFareRow{"DTA", "", r, "", "", "BUS", 0, "town"});
  o.fare_structure = std::move(s);
  return o;
}

void run(benchmark::State& state, bool transit) {
  if (bench::data_dir().empty()) {
    state.SkipWithError("VELKORA_TEST_DATA is not set");
    return;
  }
  const Network& net = beatty(transit);
  const auto origins = grid(36.880, -116.800, 0.001, 0.002);
  const auto destinations = grid(36.885, -116.795, 0.001, 0.002);
  const SearchOptions o = options(transit);
  const std::vector<double> cutoffs{0, 1.25, 2.5};
  size_t rows = 0;
  for (auto _ : state) {
    auto r = pareto_frontier(net, origins, destinations, o, cutoffs);
    if (!r.ok()) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    rows = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ParetoStreetOnly(benchmark::State& state) { run(state, false); }
void BM_ParetoTransit(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ParetoStreetOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ParetoTransit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
