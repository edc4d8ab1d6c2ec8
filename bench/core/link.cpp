// Points linked per second: 10^5 random points over the box of the shared
// portland streets (15 k pairs), linked by the standard linking (300 m, then
// 1,600 m) for walking and for driving, on 1 and on 8 threads, through the
// bulk driver that the matrices use. Counters: points/s and the share of
// points linked. The answers do not depend on the thread count (the tests
// check that); here only the time does.
//
//   cmake -S velkora-core -B build-bench -DVELKORA_CORE_BUILD_BENCH=ON -DVELKORA_CORE_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_link
//   VELKORA_TEST_DATA=../shared/data build-bench/bench_link
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "street/builder.hpp"
#include "street/link.hpp"

namespace {

using namespace velkora;

constexpr size_t kPoints = 100000;

struct City {
  StreetLayer layer;
  std::vector<GeoPoint> points;
};

const City* portland() {
  static std::optional<City> city;
  static bool tried = false;
  if (tried) return city ? &*city : nullptr;
  tried = true;
  auto l = bench::shared_street_layer("portland/portland-central-filtered.osm.pbf", 0);
  if (!l || !l->bbox) return nullptr;
  city.emplace();
  city->layer = std::move(*l);
  city->points = bench::box_points(*city->layer.bbox, kPoints, 7u);
  return &*city;
}

void BM_LinkPoints(benchmark::State& state, StreetMode mode) {
  const City* c = portland();
  if (!c) {
    state.SkipWithError("portland streets not found: set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  const size_t threads = static_cast<size_t>(state.range(0));
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<Linkage> links = link_points(c->layer, c->points, mode, threads, CancelFlag());
    found = 0;
    for (const Linkage& l : links) found += l.found;
    benchmark::DoNotOptimize(links.data());
  }
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPoints) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["linked"] = static_cast<double>(found) / kPoints;
}

BENCHMARK_CAPTURE(BM_LinkPoints, walk, StreetMode::Walk)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LinkPoints, car, StreetMode::Car)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
