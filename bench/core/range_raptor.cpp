// Range RAPTOR of one origin over a departure window, beside the same minutes
// searched as independent one-minute searches (the peer: what a search
// without the range property costs), and 1000 origins on 1 and 8 threads.
//
// Areas: atlanta (MARTA rail and buses, frequency-based trips) and
// cobb-county (two bus feeds), Wednesday 2021-10-13, from 07:00, trip limit
// 120 minutes, walking at the default 3.6 km/h (1000 mm/s), 120 minutes of
// walking at most, seed 1.
//
// One origin: the linked stop served by the most patterns, reached at 0 s, plus
// its transfers. Range/<area>/<window>/<rides>/<draws per minute> runs one
// range search over the window; Single/... runs one one-minute search per
// minute of the window (each with the draws of one minute). Counter
// us_per_minute: microseconds per departure minute; round_states: round
// states the workspace created; search_kib: the workspace's round states and
// the output of one search.
//
// Origins/<area>/<threads>: 1000 origins, each a random stop at 0 s plus its
// transfers, a 60-minute window with 3 rides, one workspace per thread,
// origins taken from a shared counter.
//
// Peak RSS: bench/core/range_raptor.sh runs cases one per process under
// /usr/bin/time, against BM_Load (the area alone).
//
// The areas are the networks of the data directories (network_from_directory
// without elevation): transfers are the network's walking transfers, origins
// its linked stops.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_range_raptor
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/build.hpp"
#include "network/network.hpp"
#include "parallel/workers.hpp"
#include "raptor/range_raptor.hpp"
#include "raptor/timetable.hpp"
#include "bench_support.hpp"
#include "transit/services.hpp"

namespace {

using namespace velkora;

struct Area {
  std::unique_ptr<Network> network;
  const TransitLayer* layer = nullptr;
  DayTimetable timetable;
  const StopTransfers* transfers = nullptr;
  std::string error;
};

constexpr int32_t kWalkSpeed = 1000;  // mm/s, 3.6 km/h
constexpr uint32_t kDate = 20211013;

// The network of a data directory of the shared data (its street layer, its
// feeds and its walking transfers) with the date's timetable in every mode.
std::unique_ptr<Area> load_area(const std::string& dir) {
  auto a = std::make_unique<Area>();
  a->network = bench::transit_network(dir, a->error);
  if (!a->network) return a;
  a->layer = &*a->network->transit_layer;
  a->transfers = &a->network->walk_transfers.transfers;
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto tt = day_timetable(*a->layer, active_services(*a->layer, kDate, weekday_index(kDate)), modes);
  if (!tt.ok()) {
    a->error = tt.error();
    return a;
  }
  a->timetable = std::move(tt).value();
  return a;
}

const Area& area(int64_t which) {
  static const std::unique_ptr<Area> atlanta = load_area("atlanta");
  static const std::unique_ptr<Area> cobb = load_area("cobb-county");
  return which == 0 ? *atlanta : *cobb;
}

// A stop reached at 0 s and its transfers at the walking speed.
AccessStops access_of(const Area& a, uint32_t stop) {
  AccessStops out;
  for (const auto& [s, secs] : bench::stop_and_transfers(a.network->walk_transfers, stop, kWalkSpeed))
    out.emplace_back(StopIdx(s), secs);
  return out;
}

// The linked stop served by the most patterns.
uint32_t busiest_stop(const Area& a) {
  uint32_t best = 0;
  for (size_t s = 0; s < a.layer->stop_ids.size(); ++s)
    if (a.layer->stop_vertex[s] >= 0 &&
        a.layer->patterns_of_stop[s].size() > a.layer->patterns_of_stop[best].size())
      best = static_cast<uint32_t>(s);
  return best;
}

RaptorParams params(int32_t window, uint64_t rides, int32_t draws_per_minute) {
  RaptorParams p;
  p.seed = 1;
  p.max_rides = rides;
  p.origin_lat = 33.75;
  p.origin_lon = -84.39;
  p.departure_time = 7 * 3600;
  p.time_window = window;
  p.max_duration = 120 * 60;
  p.walk_speed = kWalkSpeed;
  p.max_walk_time = 120;
  p.draws = window * draws_per_minute;
  return p;
}

size_t search_bytes(const RaptorWorkspace& ws, const StopTravelTimes& out, size_t stops) {
  // Two time lists and two bitsets per round state (times form).
  const size_t round = 2 * stops * sizeof(int32_t) + 2 * ((stops + 63) / 64) * sizeof(uint64_t);
  return ws.round_states_created() * round + (out.times.capacity() + out.best.capacity()) * sizeof(int32_t);
}

void report(benchmark::State& state, const Area& a, const RaptorWorkspace& ws,
            const StopTravelTimes& out, int32_t window) {
  size_t reached = 0;
  for (int32_t v : out.best) reached += v != kUnreached;
  state.counters["us_per_minute"] = benchmark::Counter(
      static_cast<double>(window) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["round_states"] = static_cast<double>(ws.round_states_created());
  state.counters["search_kib"] = static_cast<double>(search_bytes(ws, out, a.layer->stop_ids.size())) / 1024.0;
  state.counters["stops_reached"] = static_cast<double>(reached);
}

// Args: area (0 atlanta, 1 cobb-county), window, max_rides, draws per minute.
void BM_Range(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const auto window = static_cast<int32_t>(state.range(1));
  const RaptorParams p = params(window, static_cast<uint64_t>(state.range(2)),
                                static_cast<int32_t>(state.range(3)));
  const AccessStops access = access_of(a, busiest_stop(a));
  RaptorWorkspace ws(*a.layer);
  StopTravelTimes out;
  const CancelFlag cancel;
  for (auto _ : state) {
    range_raptor(*a.layer, *a.transfers, a.timetable, access, p, cancel, out, ws);
    benchmark::DoNotOptimize(out.times.data());
  }
  report(state, a, ws, out, window);
}

void BM_Single(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const auto window = static_cast<int32_t>(state.range(1));
  RaptorParams p = params(1, static_cast<uint64_t>(state.range(2)), static_cast<int32_t>(state.range(3)));
  const AccessStops access = access_of(a, busiest_stop(a));
  RaptorWorkspace ws(*a.layer);
  StopTravelTimes out;
  const CancelFlag cancel;
  for (auto _ : state) {
    for (int32_t m = 0; m < window; ++m) {
      p.departure_time = 7 * 3600 + 60 * m;
      range_raptor(*a.layer, *a.transfers, a.timetable, access, p, cancel, out, ws);
      benchmark::DoNotOptimize(out.times.data());
    }
  }
  report(state, a, ws, out, window);
}

// Args: area, threads.
void BM_Origins(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const auto threads = static_cast<size_t>(state.range(1));
  const std::vector<uint32_t> served = bench::linked_stops(*a.layer);
  std::mt19937 rng(1000);
  std::vector<AccessStops> origins;
  for (int i = 0; i < 1000; ++i) origins.push_back(access_of(a, served[rng() % served.size()]));
  const RaptorParams p = params(60, 3, 5);
  const CancelFlag cancel;
  std::vector<int64_t> checksum(threads, 0);
  for (auto _ : state) {
    std::atomic<size_t> next{0};
    run_scoped_workers(threads, [&](size_t t) {
      RaptorWorkspace ws(*a.layer);
      StopTravelTimes out;
      int64_t sum = 0;
      for (size_t i; (i = next.fetch_add(1)) < origins.size();) {
        range_raptor(*a.layer, *a.transfers, a.timetable, origins[i], p, cancel, out, ws);
        for (int32_t v : out.best) sum += v != kUnreached ? v : 0;
      }
      checksum[t] = sum;
    });
  }
  int64_t sum = 0;
  for (int64_t c : checksum) sum += c;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["origins_per_s"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["checksum"] = static_cast<double>(sum);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The area alone: the baseline of the peak-RSS figures of range_raptor.sh.
void BM_Load(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(a.layer->stop_ids.data());
}

void window_args(benchmark::internal::Benchmark* b) {
  for (int64_t window : {60, 120})
    for (int64_t rides : {3, 8}) {
      b->Args({0, window, rides, 1});
      b->Args({0, window, rides, 5});
      b->Args({1, window, rides, 1});
    }
}

BENCHMARK(BM_Load)->Arg(0)->Arg(1);
BENCHMARK(BM_Range)->Apply(window_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Single)->Apply(window_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Origins)->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
