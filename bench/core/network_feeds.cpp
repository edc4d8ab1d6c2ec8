// The feed part of the network build on cobb-county (one .pbf, two feeds):
// the whole network_from_directory at 1 and 8 threads, beside the same build
// without the feeds (the street layer alone, read from the same bytes), and
// apart: the feed loop as build_network runs it (checks and loads, on two
// threads per feed at 8 threads, and the transit layer build), the stop
// links, and build_walk_transfers (also per linked stop). The rest of a
// whole build is the street layer and the reading of the PBF file.
//
// Data: $VELKORA_TEST_DATA (the shared data directory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "network/build.hpp"
#include "bench_support.hpp"
#include "transit/layer.hpp"
#include "transit/link.hpp"
#include "transit/walk.hpp"

namespace {

using bench::data_dir;
using bench::read_bytes;

std::string area() { return data_dir() + "/cobb-county"; }

void report_rss(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_WholeBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto n = velkora::network_from_directory(area(), static_cast<int32_t>(state.range(0)), "NONE");
    if (!n) {
      state.SkipWithError(n.error().c_str());
      return;
    }
    state.PauseTiming();
    n.value().reset();
    state.ResumeTiming();
  }
  report_rss(state);
}

// build_network on the PBF bytes with and without the feeds: the difference
// is the feed loop, the stop links and the walking transfers.
void build_with(benchmark::State& state, bool feeds) {
  auto listing = velkora::list_data_directory(area());
  if (!listing || !listing->pbf) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  const auto pbf = read_bytes(*listing->pbf);
  velkora::BuildOptions o;
  o.n_threads = static_cast<unsigned>(state.range(0));
  const std::vector<std::string> none;
  for (auto _ : state) {
    auto n = velkora::build_network(*listing->pbf, pbf, std::nullopt, o, feeds ? listing->feeds : none);
    if (!n) {
      state.SkipWithError(n.error().text().c_str());
      return;
    }
    state.PauseTiming();
    n.value().reset();
    state.ResumeTiming();
  }
}
void BM_BuildNetwork(benchmark::State& s) { build_with(s, true); }
void BM_BuildStreetsOnly(benchmark::State& s) { build_with(s, false); }

// The finished network of the area, once.
const velkora::Network& network() {
  static const std::unique_ptr<velkora::Network> n = [] {
    auto r = velkora::network_from_directory(area(), 1, "NONE");
    return r ? std::move(r).value() : nullptr;
  }();
  return *n;
}

void BM_StopLinks(benchmark::State& state) {
  auto listing = velkora::list_data_directory(area());
  velkora::BuildOptions o;
  o.n_threads = 1;
  auto streets = velkora::build_network(*listing->pbf, read_bytes(*listing->pbf), std::nullopt, o, {});
  if (!streets) {
    state.SkipWithError(streets.error().text().c_str());
    return;
  }
  velkora::TransitLayer unlinked = *network().transit_layer;
  for (auto& v : unlinked.stop_vertex) v = -1;
  for (auto _ : state) {
    state.PauseTiming();
    velkora::StreetLayer street = (*streets)->street_layer;
    velkora::TransitLayer transit = unlinked;
    state.ResumeTiming();
    velkora::link_stops_to_streets(transit, street);
    benchmark::DoNotOptimize(transit.stop_vertex.data());
  }
  state.counters["stops"] = static_cast<double>(unlinked.stop_ids.size());
}

void BM_WalkTransfers(benchmark::State& state) {
  const velkora::Network& n = network();
  for (auto _ : state) {
    auto w = velkora::build_walk_transfers(n.street_layer, *n.transit_layer);
    benchmark::DoNotOptimize(w.transfers.data());
  }
  const double linked = static_cast<double>(velkora::linked_stop_count(*n.transit_layer));
  state.counters["linked_stops"] = linked;
  state.counters["per_linked_stop"] =
      benchmark::Counter(linked, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WholeBuild)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildNetwork)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildStreetsOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTransfers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
