// Public-transport travel-time matrices and accessibility, and street
// accessibility beside the street matrix of the same pairs.
//
// atlanta and cobb-county: the networks of the shared area directories
// (OSM extract and feeds), origins and destinations at random within about
// 1 km of random stops; a 10-minute window from 08:00 (07:00 in cobb-county) on
// Monday 2021-10-11, 5 draws per minute (atlanta's frequency-based trips
// give 50 iterations per origin, cobb-county's schedules 10), seed 1,
// 120 minutes of walking and trip. portland: its street network alone, walk
// and car, 1000 x 1000 points at random in the street layer's box, cutoffs
// 15, 30 and 45 minutes, step decay.
//
// Each runs on 1 and on 8 threads; the speed-up is the ratio of the two real
// times. Peak RSS only grows within a process, so bench/core/transit_matrix.sh
// runs one benchmark per process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/street_accessibility.hpp"
#include "analysis/transit_accessibility.hpp"
#include "analysis/transit_matrix.hpp"
#include "bench_support.hpp"
#include "street/routing/matrix.hpp"

namespace {

using namespace velkora;

// Random points within about 1 km of random linked stops (the transit
// cases: points spread over the whole box mostly lie beyond walking reach
// of any stop and would measure little but the access searches).
std::vector<GeoPoint> points_near_stops(const Network& n, size_t count, uint32_t seed) {
  const TransitLayer& t = *n.transit_layer;
  const std::vector<uint32_t> linked = bench::linked_stops(t);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.009, 0.009);
  std::vector<GeoPoint> out(count);
  for (auto& p : out) {
    const size_t s = linked[rng() % linked.size()];
    p = {t.stop_lat[s] + jitter(rng), t.stop_lon[s] + jitter(rng)};
  }
  return out;
}

size_t threads_of(const benchmark::State& s) {
  return s.range(0) == 0 ? thread_count() : static_cast<size_t>(s.range(0));
}

void report(benchmark::State& state, size_t threads, size_t origins, double reached_share) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["reached_share"] = reached_share;
  state.counters["origins_per_s"] =
      benchmark::Counter(static_cast<double>(origins), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

SearchOptions transit_options(const std::string& name, size_t threads) {
  SearchOptions o = default_search_options();
  o.date = 20211011;
  o.departure_time = name == "atlanta" ? 8 * 3600 : 7 * 3600;
  o.seed = 1;
  o.n_threads = threads;
  return o;
}

void run_transit_matrix(benchmark::State& state, const std::string& name) {
  const Network* n = bench::area_network(name);
  if (!n) return state.SkipWithError("the area could not be built (set VELKORA_TEST_DATA)");
  const size_t threads = threads_of(state);
  const auto origins = points_near_stops(*n, 1000, 1), dests = points_near_stops(*n, 1000, 2);
  const SearchOptions o = transit_options(name, threads);
  double share = 0;
  for (auto _ : state) {
    auto m = transit_travel_time_matrix(*n, origins, dests, o);
    if (!m.ok()) return state.SkipWithError(m.error().text().c_str());
    size_t reached = 0;
    for (const auto& v : m->values) reached += v.has_value();
    share = static_cast<double>(reached) / static_cast<double>(m->values.size());
    benchmark::DoNotOptimize(m);
  }
  report(state, threads, origins.size(), share);
}

std::vector<std::vector<double>> opportunities(size_t n) {
  std::mt19937 rng(3);
  std::vector<std::vector<double>> cols(1, std::vector<double>(n));
  for (auto& v : cols[0]) v = static_cast<double>(rng() % 100);
  return cols;
}

void BM_transit_accessibility_atlanta(benchmark::State& state) {
  const Network* n = bench::area_network("atlanta");
  if (!n) return state.SkipWithError("the area could not be built (set VELKORA_TEST_DATA)");
  const size_t threads = threads_of(state);
  const auto origins = points_near_stops(*n, 1000, 1), dests = points_near_stops(*n, 1000, 2);
  const auto columns = opportunities(dests.size());
  SearchOptions o = transit_options("atlanta", threads);
  o.percentiles = {25, 50, 75};
  for (auto _ : state) {
    auto a = transit_accessibility(*n, origins, dests, columns, o, {15, 30, 45, 60},
                                   {DecayKind::Logistic, 0, 10});
    if (!a.ok()) return state.SkipWithError(a.error().text().c_str());
    benchmark::DoNotOptimize(a);
  }
  report(state, threads, origins.size(), 0);
}

// The street matrix with plain searches (street accessibility never uses a
// hierarchy) and street accessibility over the same 1000 x 1000 pairs.
void run_portland(benchmark::State& state, StreetMode mode, bool accessibility) {
  const Network* n = bench::area_network("portland", bench::AreaFiles::StreetsOnly);
  if (!n) return state.SkipWithError("portland could not be built (set VELKORA_TEST_DATA)");
  const size_t threads = threads_of(state);
  const auto origins = bench::box_points(*n->street_layer.bbox, 1000, 1u),
             dests = bench::box_points(*n->street_layer.bbox, 1000, 2u);
  const auto columns = opportunities(dests.size());
  StreetOptions o = default_street_options();
  o.n_threads = threads;
  o.max_trip_duration = 60;
  o.hierarchy = HierarchyUse::Never;
  for (auto _ : state) {
    if (accessibility) {
      auto a = street_accessibility(n->street_layer, origins, dests, columns, {50}, {15, 30, 45},
                                    {DecayKind::Step, 0, 0}, mode, o);
      if (!a.ok()) return state.SkipWithError(a.error().text().c_str());
      benchmark::DoNotOptimize(a);
    } else {
      auto m = run_street_ttm(*n, origins, dests, mode, o);
      if (!m.ok()) return state.SkipWithError(m.error().text().c_str());
      benchmark::DoNotOptimize(m);
    }
  }
  report(state, threads, origins.size(), 0);
}

void BM_transit_matrix_atlanta(benchmark::State& s) { run_transit_matrix(s, "atlanta"); }
void BM_transit_matrix_cobb(benchmark::State& s) { run_transit_matrix(s, "cobb-county"); }
void BM_portland_walk_matrix(benchmark::State& s) { run_portland(s, StreetMode::Walk, false); }
void BM_portland_walk_accessibility(benchmark::State& s) { run_portland(s, StreetMode::Walk, true); }
void BM_portland_car_matrix(benchmark::State& s) { run_portland(s, StreetMode::Car, false); }
void BM_portland_car_accessibility(benchmark::State& s) { run_portland(s, StreetMode::Car, true); }

#define VK_BENCH(f) \
  BENCHMARK(f)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
VK_BENCH(BM_transit_matrix_atlanta);
VK_BENCH(BM_transit_matrix_cobb);
VK_BENCH(BM_transit_accessibility_atlanta);
VK_BENCH(BM_portland_walk_matrix);
VK_BENCH(BM_portland_walk_accessibility);
VK_BENCH(BM_portland_car_matrix);
VK_BENCH(BM_portland_car_accessibility);

}  // namespace

BENCHMARK_MAIN();
