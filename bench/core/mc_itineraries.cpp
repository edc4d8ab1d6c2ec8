// Multi-criteria itineraries on the cobb-county network (two bus feeds, no
// frequencies), Wednesday 2021-10-13 from 07:30, time_window 60 (60 sampled
// departures per pair), walking access and egress, shortest_path off,
// osm_link_ids on.
//
//   - BM_cobb_mc_itineraries/fares:0|1: mc_itineraries per pair (with its
//     direct walk made beforehand), over 100 pairs beside two stops of one
//     pattern taken in turn; fares:1 with a GENERIC fare structure of 2.50
//     (the fare mode of the search, cumulative fares in the plans).
//   - BM_cobb_pattern_table_build: the multi-criteria pattern tables of the
//     request built on one thread (what the first pair of a request pays).
//   - BM_cobb_pattern_table_once/threads:8: eight threads released together
//     on a fresh context call init_mc_pattern_table; one builds the tables,
//     the others wait on its once-guard. Counters: the mean and the longest
//     wait of a thread, from the release to the return.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_mc_itineraries
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/setup.hpp"
#include "itinerary/links.hpp"
#include "itinerary/mc.hpp"
#include "itinerary/transit.hpp"
#include "network/build.hpp"
#include "parallel/workers.hpp"
#include "raptor/mc_pattern_table.hpp"
#include "bench_support.hpp"
#include "../../velkora-core/tests/support/shared_feed_request.hpp"

namespace {

using namespace velkora;

struct Pair {
  double from_lat, from_lon, to_lat, to_lon;
  std::optional<ItineraryPlan> direct;
};

struct Cobb {
  std::unique_ptr<Network> network;
  ItineraryRequest request;
  std::vector<Pair> pairs;
  std::optional<FareCalculator> fares;
};

// As the replay test picks them: beside stop i and a later stop j of one
// pattern, patterns in turn.
std::vector<Pair> pairs_of(const TransitLayer& t) {
  std::vector<Pair> out;
  bench::pattern_stop_pairs(t, 100, [&](double from_lat, double from_lon, double to_lat, double to_lon) {
    out.push_back({from_lat, from_lon, to_lat, to_lon, std::nullopt});
  });
  return out;
}

const Cobb* cobb() {
  static const std::unique_ptr<Cobb> c = []() -> std::unique_ptr<Cobb> {
    std::string error;
    auto net = bench::build_area("cobb-county", bench::AreaFiles::All, 0, error);
    if (!net || !net->transit_layer) return nullptr;
    auto out = std::make_unique<Cobb>();
    out->network = std::move(net);
    ItineraryRequest& r = out->request;
    r = testing::shared_feed_request();
    r.time_window = 60;
    r.shortest_path = false;
    out->pairs = pairs_of(*out->network->transit_layer);
    std::vector<uint32_t> scratch;
    for (Pair& p : out->pairs) {
      ViaWayRecorder recorder;
      p.direct = direct_street_trip(out->network->street_layer, r, p.from_lat, p.from_lon, p.to_lat, p.to_lon,
                                    scratch, recorder);
    }
    auto structure = setup_fare_structure(*out->network, 2.5, "GENERIC");
    if (!structure) return nullptr;
    auto calc = build_fare_calculator(*structure, *out->network->transit_layer);
    if (!calc) return nullptr;
    out->fares = std::move(calc).value();
    return out;
  }();
  return c.get();
}

std::optional<ItineraryTransitContext> context(const Cobb& c, bool fares) {
  const Network& n = *c.network;
  auto ctx = prepare_itinerary_transit(n.street_layer, *n.transit_layer, n.walk_transfers, c.request,
                                       fares ? c.fares : std::nullopt, false);
  if (!ctx) return std::nullopt;
  return std::move(ctx).value();
}

void BM_cobb_mc_itineraries(benchmark::State& state) {
  const Cobb* c = cobb();
  if (!c) {
    state.SkipWithError("no cobb-county data ($VELKORA_TEST_DATA)");
    return;
  }
  const bool with_fares = state.range(0) != 0;
  auto ctx = context(*c, with_fares);
  if (!ctx) {
    state.SkipWithError("no transit context");
    return;
  }
  std::optional<McFareTables> fares;
  if (with_fares) fares = McFareTables{&*ctx->fares, *ctx->max_fare_cents};
  std::vector<uint32_t> scratch;
  size_t k = 0, plans = 0, transit = 0;
  for (auto _ : state) {
    const Pair& p = c->pairs[k++ % c->pairs.size()];
    ViaWayRecorder recorder;
    auto r = mc_itineraries(*ctx, p.from_lat, p.from_lon, p.to_lat, p.to_lon, p.direct, fares, scratch, recorder);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    plans += r->size();
    for (const ItineraryPlan& plan : *r) transit += plan.street_only ? 0 : 1;
    benchmark::DoNotOptimize(r);
  }
  state.counters["plans_per_pair"] = benchmark::Counter(static_cast<double>(plans) / static_cast<double>(k));
  state.counters["transit_per_pair"] = benchmark::Counter(static_cast<double>(transit) / static_cast<double>(k));
}
BENCHMARK(BM_cobb_mc_itineraries)->ArgName("fares")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_cobb_pattern_table_build(benchmark::State& state) {
  const Cobb* c = cobb();
  if (!c) {
    state.SkipWithError("no cobb-county data ($VELKORA_TEST_DATA)");
    return;
  }
  auto ctx = context(*c, false);
  for (auto _ : state) {
    McPatternTables t = mc_pattern_table(*ctx->transit, ctx->pattern_modes, ctx->active_services);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_cobb_pattern_table_build)->Unit(benchmark::kMicrosecond);

void BM_cobb_pattern_table_once(benchmark::State& state) {
  const Cobb* c = cobb();
  if (!c) {
    state.SkipWithError("no cobb-county data ($VELKORA_TEST_DATA)");
    return;
  }
  const size_t threads = static_cast<size_t>(state.range(0));
  double wait_sum = 0, wait_max = 0;
  size_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = context(*c, false);
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> waits(threads);
    state.ResumeTiming();
    run_scoped_workers(threads, [&](size_t i) {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) {
        if (i == 0 && ready.load() == threads) go.store(true, std::memory_order_release);
      }
      const auto t0 = std::chrono::steady_clock::now();
      const McPatternTables& t =
          init_mc_pattern_table(*ctx->mc_pattern_table, *ctx->transit, ctx->pattern_modes, ctx->active_services);
      benchmark::DoNotOptimize(t.size());
      waits[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    });
    for (const double w : waits) {
      wait_sum += w;
      wait_max = std::max(wait_max, w);
    }
    ++rounds;
  }
  state.counters["wait_mean_us"] = benchmark::Counter(wait_sum / static_cast<double>(rounds * threads));
  state.counters["wait_max_us"] = benchmark::Counter(wait_max);
}
BENCHMARK(BM_cobb_pattern_table_once)->ArgName("threads")->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
