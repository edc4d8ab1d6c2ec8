// Loading GTFS feeds: the whole load (ZIP directory, inflation, CSV reading,
// value parsing, storage of the ten tables) of cobb-county's two feeds and of
// BART, from bytes already in memory; releasing the loaded feed is not timed.
// gtfs_load.sh runs it side by side with data.table::fread of the same
// stop_times.txt files. With $VELKORA_BENCH_FEED set, BM_LoadFeedFile loads
// that archive too, once per repetition (gtfs_stream.sh makes large ones).
//
// Data: $VELKORA_TEST_DATA (the shared data directory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtfs/csv.hpp"
#include "gtfs/feed.hpp"
#include "gtfs/zip.hpp"
#include "bench_support.hpp"

namespace {

using bench::data_dir;
using bench::read_bytes;

struct Feeds {
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> bytes;
};

// `paths` relative to the shared data directory, or absolute.
Feeds feeds_of(const std::vector<std::string>& paths) {
  Feeds f;
  for (const auto& r : paths) {
    f.names.push_back(r);
    f.bytes.push_back(read_bytes(r.starts_with("/") ? r : data_dir() + "/" + r));
  }
  return f;
}

void report_rss(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void load_all(benchmark::State& state, const std::vector<std::string>& rel) {
  Feeds f = feeds_of(rel);
  for (const auto& b : f.bytes)
    if (b.empty()) {
      state.SkipWithError("feed not found: set VELKORA_TEST_DATA to the shared data directory");
      return;
    }
  std::size_t stop_times = 0, bytes = 0;
  for (auto _ : state) {
    stop_times = 0;
    for (std::size_t i = 0; i < f.bytes.size(); ++i) {
      auto r = velkora::load_feed(f.names[i], std::span<const std::uint8_t>(f.bytes[i]),
                                  velkora::kZipEntryLimitBytes, velkora::kZipTotalLimitBytes);
      if (!r.ok()) {
        state.SkipWithError(r.error().text().c_str());
        return;
      }
      stop_times += r->feed.stop_times.size();
      benchmark::DoNotOptimize(r->feed.stop_times.data());
      // Releasing the feed happens after the network build, not in the load.
      state.PauseTiming();
      { auto released = std::move(r); }
      state.ResumeTiming();
    }
  }
  for (const auto& b : f.bytes) bytes += b.size();
  state.counters["stop_times"] = static_cast<double>(stop_times);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  report_rss(state);
}

// Only extraction and CSV splitting of stop_times.txt: what the load costs
// before any value is parsed or stored.
void stop_times_scan(benchmark::State& state, const std::string& rel) {
  auto bytes = read_bytes(data_dir() + "/" + rel);
  if (bytes.empty()) {
    state.SkipWithError("feed not found");
    return;
  }
  for (auto _ : state) {
    auto a = velkora::read_central_directory(bytes);
    auto m = velkora::read_entry(*a, *velkora::find_entry(*a, "stop_times.txt"));
    std::size_t n = 0;
    auto st = velkora::read_csv_records(std::span<const std::uint8_t>(*m),
                                        [&](const velkora::CsvRecord& r) { n += r.size(); });
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(st.ok());
  }
}

void BM_LoadCobbCounty(benchmark::State& s) {
  load_all(s, {"cobb-county/cobblinc-bus-30-only.gtfs.zip", "cobb-county/marta-bus-856-only.gtfs.zip"});
}
void BM_LoadBart(benchmark::State& s) { load_all(s, {"gtfs-misc/bart.zip"}); }
void BM_ScanStopTimesBart(benchmark::State& s) { stop_times_scan(s, "gtfs-misc/bart.zip"); }

BENCHMARK(BM_LoadCobbCounty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanStopTimesBart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* feed = std::getenv("VELKORA_BENCH_FEED"))
    benchmark::RegisterBenchmark("BM_LoadFeedFile",
                                 [path = std::string(feed)](benchmark::State& s) { load_all(s, {path}); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
