// Building the transit layer from loaded feeds: build_transit_layer of BART
// (31,934 stop times) and of cobb-county's two feeds (41,173 stop times) into
// a fresh layer, the feeds loaded beforehand and the layer's release not
// timed. Reported as time per 10^4 stop times, beside the load of the same
// feeds (load_feed, whose output the build reads). transit_layer.sh runs each
// case in a process of its own for the peak RSS.
//
// Data: $VELKORA_TEST_DATA (the shared data directory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "gtfs/feed.hpp"
#include "transit/build.hpp"
#include "bench_support.hpp"

namespace {

using bench::data_dir;
using bench::read_bytes;

void report(benchmark::State& state, std::size_t stop_times) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
  state.counters["stop_times"] = static_cast<double>(stop_times);
  // Seconds per 10^4 stop times (shown as e.g. "1.2ms").
  state.counters["per_1e4_stop_times"] =
      benchmark::Counter(static_cast<double>(stop_times) / 1e4,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<velkora::GtfsFeed> load_feeds(benchmark::State& state, const std::vector<std::string>& rel) {
  std::vector<velkora::GtfsFeed> feeds;
  for (const auto& r : rel) {
    auto bytes = read_bytes(data_dir() + "/" + r);
    auto load = velkora::load_feed(r, std::span<const std::uint8_t>(bytes), velkora::kZipEntryLimitBytes,
                                   velkora::kZipTotalLimitBytes);
    if (!load.ok()) {
      state.SkipWithError(("cannot load " + r + " (set VELKORA_TEST_DATA)").c_str());
      return {};
    }
    feeds.push_back(std::move(load->feed));
  }
  return feeds;
}

void build(benchmark::State& state, const std::vector<std::string>& rel) {
  const auto feeds = load_feeds(state, rel);
  if (feeds.size() != rel.size()) return;
  std::size_t stop_times = 0;
  for (const auto& f : feeds) stop_times += f.stop_times.size();
  for (auto _ : state) {
    auto layer = std::make_unique<velkora::TransitLayer>();
    for (std::size_t i = 0; i < feeds.size(); ++i) {
      auto r = velkora::build_transit_layer(*layer, feeds[i], "feed" + std::to_string(i));
      if (!r.ok()) {
        state.SkipWithError(r.error().text().c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(layer->patterns.data());
    state.PauseTiming();
    layer.reset();
    state.ResumeTiming();
  }
  report(state, stop_times);
}

void load(benchmark::State& state, const std::vector<std::string>& rel) {
  std::vector<std::vector<std::uint8_t>> bytes;
  for (const auto& r : rel) bytes.push_back(read_bytes(data_dir() + "/" + r));
  std::size_t stop_times = 0;
  for (auto _ : state) {
    stop_times = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      auto r = velkora::load_feed(rel[i], std::span<const std::uint8_t>(bytes[i]), velkora::kZipEntryLimitBytes,
                                  velkora::kZipTotalLimitBytes);
      if (!r.ok()) {
        state.SkipWithError(r.error().text().c_str());
        return;
      }
      stop_times += r->feed.stop_times.size();
      state.PauseTiming();
      { auto released = std::move(r); }
      state.ResumeTiming();
    }
  }
  report(state, stop_times);
}

const std::vector<std::string> kBart = {"gtfs-misc/bart.zip"};
const std::vector<std::string> kCobb = {"cobb-county/cobblinc-bus-30-only.gtfs.zip",
                                        "cobb-county/marta-bus-856-only.gtfs.zip"};

void BM_BuildLayerBart(benchmark::State& s) { build(s, kBart); }
void BM_BuildLayerCobbCounty(benchmark::State& s) { build(s, kCobb); }
void BM_LoadBart(benchmark::State& s) { load(s, kBart); }
void BM_LoadCobbCounty(benchmark::State& s) { load(s, kCobb); }

BENCHMARK(BM_BuildLayerBart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLayerCobbCounty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCobbCounty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
