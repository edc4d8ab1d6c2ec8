// The fare-aware transit matrix beside the plain one on the same pairs, and
// the departure sampler's worst case.
//
// atlanta and cobb-county: the networks of the shared area directories,
// 200 origins and 200 destinations at random in the street layer's box; a
// 10-minute window from 08:00 (07:00 in cobb-county) on Monday 2021-10-11,
// 5 draws per minute, seed 1, 120 minutes of walking and trip. The plain
// matrix runs range RAPTOR (atlanta's frequency-based trips give 50
// iterations per origin, cobb-county's schedules 10); the fare-aware one
// searches 50 sampled departures per origin with the multi-criteria search,
// over a structure of one fare type per mode at 2.50 (setup_fare_structure,
// "MODE") and no fare limit. Counters: the time per origin and per
// origin and draw (iteration) of the matrix workers, on 1 and 8 threads.
// Atlanta's feed has patterns with both kinds of trips, which the fare-aware
// search refuses when boarded: there every origin is refused
// (refused_share 1), and its figure is the time to the refusal.
//
// The sampler: 300 draws in a 600 s window, which never gives exactly 300
// times and gives up after 10^6 attempts.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/transit_matrix.hpp"
#include "bench_support.hpp"
#include "raptor/origins.hpp"
#include "fares/setup.hpp"
#include "raptor/mcraptor.hpp"

namespace {

using namespace velkora;

// range(0): 0 plain, 1 fare-aware; range(1): threads. Timed: the matrix
// workers of every origin (route_origins_ordered), after the request's
// preparation. An origin refused by the fare-aware search (a pattern with
// both trip kinds boarded, atlanta's bus 21 and green line) counts in
// refused_share; its work up to the refusal is timed with the rest.
void run_matrix(benchmark::State& state, const std::string& name, uint32_t date) {
  const Network* n = bench::area_network(name);
  if (!n) return state.SkipWithError("the area could not be built (set VELKORA_TEST_DATA)");
  const bool fares = state.range(0) == 1;
  const auto origins = bench::box_points(*n->street_layer.bbox, 200, 1u),
             dests = bench::box_points(*n->street_layer.bbox, 200, 2u);
  SearchOptions o = default_search_options();
  o.date = date;
  o.departure_time = name == "atlanta" ? 8 * 3600 : 7 * 3600;
  o.seed = 1;
  o.n_threads = static_cast<uint64_t>(state.range(1));
  if (fares) {
    auto s = setup_fare_structure(*n, 2.5, "MODE");
    if (!s.ok()) return state.SkipWithError(s.error().c_str());
    o.fare_structure = std::make_shared<const FareStructure>(std::move(*s));
  }
  auto ctx = prepare_transit_search(n->street_layer, *n->transit_layer, n->walk_transfers,
                                    Destinations{dests}, o);
  if (!ctx.ok()) return state.SkipWithError(ctx.error().text().c_str());
  std::vector<int32_t> percentiles = o.percentiles;
  const double iterations =
      fares || n->transit_layer->has_frequencies ? o.time_window * o.draws_per_minute : o.time_window;
  double refused = 0, reached = 0, seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto rows = route_origins_ordered(
        o.n_threads, origins.size(), o.cancel, [&] { return TransitOriginBuffers(*n->transit_layer); },
        [&](size_t i, TransitOriginBuffers& b) {
          return transit_matrix_worker(*ctx, percentiles, origins[i], b);
        });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!rows.ok()) return state.SkipWithError(rows.error().text().c_str());
    size_t failed = 0, cells = 0, present = 0;
    for (const auto& r : *rows) {
      if (!r.ok()) {
        ++failed;
        continue;
      }
      for (const auto& v : *r) present += v.has_value();
      cells += r->size();
    }
    refused = static_cast<double>(failed) / static_cast<double>(origins.size());
    reached = cells ? static_cast<double>(present) / static_cast<double>(cells) : 0;
    benchmark::DoNotOptimize(rows);
  }
  const double runs = static_cast<double>(state.iterations()) * static_cast<double>(origins.size());
  state.counters["ms_per_origin"] = seconds * 1e3 / runs;
  state.counters["us_per_draw"] = seconds * 1e6 / (runs * iterations);
  state.counters["refused_share"] = refused;
  state.counters["reached_share"] = reached;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_matrix_atlanta(benchmark::State& s) { run_matrix(s, "atlanta", 20211011); }
void BM_matrix_cobb(benchmark::State& s) { run_matrix(s, "cobb-county", 20211011); }

// The sampler's worst case on a layer without patterns (the sampler reads
// only its parameters).
void BM_sampler_300_in_600s(benchmark::State& state) {
  static const TransitLayer layer;
  static const StopTransfers transfers;
  static const PatternFlags active;
  static const ServiceFlags services;
  static const McPatternTables tables;
  McRaptorParams p;
  p.has_seed = true;
  p.seed = 0;
  p.window_start = 8 * 3600;
  p.window_end = 8 * 3600 + 600;
  p.max_duration = 7200;
  p.draws = 300;
  p.max_rides = 3;
  for (auto _ : state) {
    McRaptorState st = mc_raptor(layer, transfers, active, services, tables, p,
                                 McFareMode::time_only(kUnreached, false), std::nullopt,
                                 mc_sampler_seed(0, 0.0, 0.0));
    auto r = sample_departure_times(st);
    if (r.ok()) return state.SkipWithError("300 times came out of 600 s");
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_matrix_atlanta)->ArgsProduct({{0, 1}, {1, 8}})->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_matrix_cobb)->ArgsProduct({{0, 1}, {1, 8}})->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sampler_300_in_600s)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
