// Expanded matrices: 100 origins x 5,000 destinations on 1 and 8 threads,
// beside the same origins reduced as a travel-time matrix reduces them (the
// times-only range search and, per destination and iteration, the best of
// the direct time and every egress stop): what the paths, the per-minute
// summaries and the rows cost on top of the search.
//
// Areas: atlanta (MARTA rail and buses, frequency-based trips, 5 draws per
// minute) and cobb-county (two bus feeds, one draw per minute), Wednesday
// 2021-10-13 from 07:00, a 10-minute window, the default limits (120
// minutes of trip and of walking, 3 rides), seed 34. Origins: 100 points a
// few metres beside random linked stops; destinations: 5,000 random points
// of the area's street box (the most an expanded matrix takes).
//
// Expanded/<area>/<threads>: expanded_travel_time_matrix, set-up included.
// Arrival/<area>/<threads>: arrival_travel_time_matrix with time_window =
// max_trip_duration = 10.
// Reduction/<area>/<threads>: the travel-time matrices' set-up
// (prepare_transit_search) and, per origin, origin_access_search,
// range_raptor and the per-iteration reduction, values kept per origin.
// Counters: rows (of the last run) and rows_per_s, or values and
// values_per_s (destination-iterations) for the reduction.
//
// Peak RSS: bench/core/expanded.sh runs each case in its own process under
// /usr/bin/time, against BM_Load (the network alone).
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_expanded
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/expanded_search.hpp"
#include "base/saturating.hpp"
#include "network/network.hpp"
#include "parallel/workers.hpp"
#include "raptor/context.hpp"
#include "raptor/range_raptor.hpp"
#include "bench_support.hpp"

namespace {

using namespace velkora;

struct Area {
  std::unique_ptr<Network> network;
  std::vector<GeoPoint> origins;
  std::vector<GeoPoint> destinations;
  int32_t draws_per_minute = 1;
  std::string error;
};

std::unique_ptr<Area> load_area(const std::string& dir, int32_t draws_per_minute) {
  auto a = std::make_unique<Area>();
  a->draws_per_minute = draws_per_minute;
  a->network = bench::transit_network(dir, a->error);
  if (!a->network) return a;
  const TransitLayer& t = *a->network->transit_layer;
  const std::vector<uint32_t> linked = bench::linked_stops(t);
  std::mt19937 rng(100);
  for (int i = 0; i < 100; ++i) {
    const size_t s = linked[rng() % linked.size()];
    a->origins.push_back({t.stop_lat[s] + 0.0002, t.stop_lon[s] - 0.0001});
  }
  a->destinations = bench::box_points(*a->network->street_layer.bbox, 5000, rng);
  return a;
}

const Area& area(int64_t which) {
  static const std::unique_ptr<Area> atlanta = load_area("atlanta", 5);
  static const std::unique_ptr<Area> cobb = load_area("cobb-county", 1);
  return which == 0 ? *atlanta : *cobb;
}

SearchOptions options(const Area& a, size_t threads) {
  SearchOptions o = default_search_options();
  o.date = 20211013;
  o.departure_time = 7 * 3600;
  o.time_window = 10;
  o.draws_per_minute = a.draws_per_minute;
  o.seed = 34;
  o.n_threads = threads;
  return o;
}

void BM_Load(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(a.network.get());
}

// The rows of one driver. Args: area (0 atlanta, 1 cobb-county), threads.
void run_rows(benchmark::State& state, bool arrival) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  SearchOptions o = options(a, static_cast<size_t>(state.range(1)));
  if (arrival) o.max_trip_duration = o.time_window;
  size_t rows = 0;
  for (auto _ : state) {
    auto r = arrival ? arrival_travel_time_matrix(*a.network, a.origins, a.destinations, o)
                     : expanded_travel_time_matrix(*a.network, a.origins, a.destinations, o);
    if (!r.ok()) return state.SkipWithError(r.error().text().c_str());
    rows = expanded_row_count(*r);
    benchmark::DoNotOptimize(r->data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_Expanded(benchmark::State& state) { run_rows(state, false); }
void BM_Arrival(benchmark::State& state) { run_rows(state, true); }

// Per origin, the per-iteration values of every destination.
struct ReductionBuffers {
  explicit ReductionBuffers(const TransitLayer& layer) : raptor(layer) {}
  AccessBuffers access;
  RaptorWorkspace raptor;
  StopTravelTimes times;
};

void BM_Reduction(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const SearchOptions o = options(a, static_cast<size_t>(state.range(1)));
  const Network& n = *a.network;
  size_t values = 0;
  for (auto _ : state) {
    const auto c = prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers,
                                          Destinations{a.destinations}, o);
    if (!c.ok()) return state.SkipWithError(c.error().text().c_str());
    auto r = route_origins_ordered(
        o.n_threads, a.origins.size(), o.cancel, [&] { return ReductionBuffers(*n.transit_layer); },
        [&](size_t i, ReductionBuffers& b) -> Result<std::vector<int32_t>, CoreError> {
          std::vector<int32_t> out;
          if (!origin_access_search(c->access_routers, c->access_layer(), *n.transit_layer,
                                    a.origins[i].lat, a.origins[i].lon, *c->access_links, b.access))
            return out;
          const RaptorParams p =
              origin_raptor_params(o, c->walk_speed_mm_s_int, a.origins[i].lat, a.origins[i].lon);
          range_raptor(*n.transit_layer, n.walk_transfers.transfers, c->timetable,
                       b.access.access_stops, p, o.cancel, b.times, b.raptor);
          const uint64_t its = b.times.iterations;
          out.reserve(c->egress_tables.size() * its);
          for (size_t d = 0; d < c->egress_tables.size(); ++d) {
            const size_t at = out.size();
            out.resize(at + its, b.access.direct_times[d]);
            for (const auto& [stop, e] : c->egress_tables[d])
              for (uint64_t j = 0; j < its; ++j) {
                const int32_t t = saturating_add_i32(b.times.at(stop.pos(), j), e);
                if (t < c->max_trip_seconds && t < out[at + j]) out[at + j] = t;
              }
          }
          return out;
        });
    if (!r.ok()) return state.SkipWithError(r.error().text().c_str());
    values = 0;
    for (const auto& v : *r) values += v.value().size();
    benchmark::DoNotOptimize(r->data());
  }
  state.counters["values"] = static_cast<double>(values);
  state.counters["values_per_s"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK(BM_Expanded)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Arrival)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reduction)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
