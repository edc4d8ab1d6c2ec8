// Trip options per origin-destination pair, the whole request as the R
// routine runs it (trip_options), on the networks of the atlanta (MARTA rail
// and buses, frequency-based trips) and cobb-county (two bus feeds) data
// directories, Wednesday 2021-10-13, 07:00, time_window 60, every transit
// mode, walking access and egress, itineraries built.
//
// Pairs: 100 pairs beside two stops of one pattern, the second after the
// first (offsets of about 50 m), patterns and positions taken in turn.
//
// PlanPairs/<area>/<fare>: the request prepared once (prepare_trip_options),
// then each pair planned alone on one thread (plan_options, one worker's
// scratch and OptionSearch kept from pair to pair); counters: the median and
// the mean milliseconds of one pair. fare 0: no fare structure (criteria
// TIME, TRANSFERS, WALK); fare 1: the fare structure set up by mode at 2.50
// (setup_fare_structure), so the default criteria add FARE.
//
// TripOptions/<area>/<fare>/<threads>: trip_options on the 100 pairs with
// n_threads threads, preparation included; counter: wall milliseconds per
// pair. bench/core/trip_options_pairs.sh prints the speed-up against one
// thread.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_trip_options_pairs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fares/setup.hpp"
#include "network/build.hpp"
#include "network/network.hpp"
#include "options/driver.hpp"
#include "options/plan.hpp"
#include "bench_support.hpp"
#include "transit/mode.hpp"

namespace {

using namespace velkora;

struct Area {
  std::unique_ptr<Network> network;
  std::shared_ptr<const FareStructure> fares;
  std::vector<GeoPoint> from, to;
  std::string error;
};

std::unique_ptr<Area> load_area(const std::string& dir) {
  auto a = std::make_unique<Area>();
  a->network = bench::transit_network(dir, a->error);
  if (!a->network) return a;
  auto s = setup_fare_structure(*a->network, 2.5, "MODE");
  if (!s) {
    a->error = s.error();
    return a;
  }
  a->fares = std::make_shared<const FareStructure>(std::move(s).value());
  bench::pattern_stop_pairs(*a->network->transit_layer, 100, [&](double from_lat, double from_lon, double to_lat,
                                                                   double to_lon) {
    a->from.push_back({from_lat, from_lon});
    a->to.push_back({to_lat, to_lon});
  });
  return a;
}

const Area& area(int64_t which) {
  static const std::unique_ptr<Area> atlanta = load_area("atlanta");
  static const std::unique_ptr<Area> cobb = load_area("cobb-county");
  return which == 0 ? *atlanta : *cobb;
}

TripOptionsRequest request_of(const Area& a, bool fares, size_t threads) {
  TripOptionsRequest r = default_trip_options_request();
  r.transit_modes.assign(std::begin(kSelectableModes), std::end(kSelectableModes));
  r.date = 20211013;
  r.departure_time = 7 * 3600;
  r.time_window = 60;
  r.n_threads = threads;
  if (fares) r.fare_structure = a.fares;
  return r;
}

// Args: area (0 atlanta, 1 cobb-county), fare (0 or 1).
void BM_PlanPairs(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const TripOptionsRequest r = request_of(a, state.range(1) != 0, 1);
  TripOptionsContext context;
  if (auto s = prepare_trip_options(context, *a.network, r, a.from.size(), a.to.size()); !s.ok())
    return state.SkipWithError(s.error().text().c_str());
  std::vector<uint32_t> scratch;
  OptionSearch search;
  std::vector<double> ms;
  size_t options = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < a.from.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto x = plan_options(context, i, a.from[i].lat, a.from[i].lon, a.to[i].lat, a.to[i].lon, scratch, search);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!x) return state.SkipWithError(x.error().text().c_str());
      options += x->size();
    }
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  state.counters["median_ms_per_pair"] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  double sum = 0;
  for (const double x : ms) sum += x;
  state.counters["mean_ms_per_pair"] = sum / static_cast<double>(n);
  state.counters["options_per_pair"] = static_cast<double>(options) / static_cast<double>(n);
}

// Args: area, fare, threads.
void BM_TripOptions(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const TripOptionsRequest r = request_of(a, state.range(1) != 0, static_cast<size_t>(state.range(2)));
  for (auto _ : state) {
    auto x = trip_options(*a.network, a.from, a.to, r);
    if (!x) return state.SkipWithError(x.error().text().c_str());
    benchmark::DoNotOptimize(x->data());
  }
  state.counters["ms_per_pair"] = benchmark::Counter(static_cast<double>(a.from.size()) * 1e-3,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PlanPairs)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TripOptions)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
