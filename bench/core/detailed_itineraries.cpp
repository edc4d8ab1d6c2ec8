// Detailed itineraries per origin-destination pair through the whole driver
// (check, context, workers, replays, assembly), Wednesday 2021-10-13 from
// 07:30, time_window 10, shortest_path on, osm_link_ids on, all transit modes.
//
//   - BM_detailed/area:0|1/threads:N/car_egress:0|1: 100 pairs beside two
//     stops of one pattern (patterns in turn), walking access; egress on foot
//     or by car (car egress replays every pair whose car searches made via-way
//     decisions). area 0 is cobb-county (two bus feeds); area 1 is atlanta
//     with its frequencies turned into stop times (detailed itineraries refuse
//     frequencies), read from $VELKORA_ATLANTA_SCHEDULED (a directory with the
//     atlanta .osm.pbf and the converted feed, made by detailed_itineraries.sh).
//     Counters: seconds per pair, builder runs per pair, order-dependent pairs.
//   - BM_detailed_street/threads:N: 100 walking pairs without public
//     transport on atlanta's original network (feed with frequencies).
//
//   bench/core/detailed_itineraries.sh BUILD_DIR
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "itinerary/detailed.hpp"
#include "network/build.hpp"
#include "bench_support.hpp"
#include "../../velkora-core/tests/support/shared_feed_request.hpp"

namespace {

using namespace velkora;

struct Area {
  std::unique_ptr<Network> network;
  std::vector<PairPoint> from, to;
};

std::unique_ptr<Area> load(const std::string& dir) {
  if (dir.empty()) return nullptr;
  std::string error;
  auto net = bench::build_directory(dir, bench::AreaFiles::All, 0, error);
  if (!net || !net->transit_layer) return nullptr;
  auto a = std::make_unique<Area>();
  a->network = std::move(net);
  bench::pattern_stop_pairs(*a->network->transit_layer, 100, [&](double from_lat, double from_lon, double to_lat,
                                                                   double to_lon) {
    a->from.emplace_back(from_lat, from_lon);
    a->to.emplace_back(to_lat, to_lon);
  });
  return a;
}

const Area* area(int which) {
  static const std::unique_ptr<Area> cobb =
      bench::data_dir().empty() ? nullptr : load(bench::data_dir() + "/cobb-county");
  static const std::unique_ptr<Area> atlanta_scheduled = [] {
    const char* d = std::getenv("VELKORA_ATLANTA_SCHEDULED");
    return load(d ? d : "");
  }();
  static const std::unique_ptr<Area> atlanta =
      bench::data_dir().empty() ? nullptr : load(bench::data_dir() + "/atlanta");
  return which == 0 ? cobb.get() : which == 1 ? atlanta_scheduled.get() : atlanta.get();
}

ItineraryRequest request(size_t threads) {
  ItineraryRequest r = testing::shared_feed_request();
  r.n_threads = threads;
  return r;
}

void run(benchmark::State& state, const Area& a, const ItineraryRequest& r) {
  std::atomic<size_t> runs{0};
  const ItineraryBuilder counting = [&](const PairContext& p, ViaWayRecorder& rec) {
    runs.fetch_add(1, std::memory_order_relaxed);
    return build_fastest_itinerary(p, rec);
  };
  size_t flagged = 0, calls = 0;
  for (auto _ : state) {
    auto out = detailed_itineraries(*a.network, a.from, a.to, r, counting);
    if (!out) {
      state.SkipWithError(out.error().text().c_str());
      return;
    }
    flagged = out->order_dependent_pairs.size();
    ++calls;
    benchmark::DoNotOptimize(out);
  }
  const double pairs = static_cast<double>(a.from.size());
  state.counters["s_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["runs_per_pair"] = static_cast<double>(runs.load()) / (pairs * static_cast<double>(calls));
  state.counters["order_dependent"] = static_cast<double>(flagged);
}

void BM_detailed(benchmark::State& state) {
  const Area* a = area(static_cast<int>(state.range(0)));
  if (!a) {
    state.SkipWithError("no data ($VELKORA_TEST_DATA, $VELKORA_ATLANTA_SCHEDULED)");
    return;
  }
  ItineraryRequest r = request(static_cast<size_t>(state.range(1)));
  if (state.range(2) != 0) r.egress_mode = StreetMode::Car;
  run(state, *a, r);
}
BENCHMARK(BM_detailed)
    ->ArgNames({"area", "threads", "car_egress"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_detailed_street(benchmark::State& state) {
  const Area* a = area(2);
  if (!a) {
    state.SkipWithError("no atlanta data ($VELKORA_TEST_DATA)");
    return;
  }
  ItineraryRequest r = request(static_cast<size_t>(state.range(0)));
  r.transit_modes.clear();
  run(state, *a, r);
}
BENCHMARK(BM_detailed_street)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
