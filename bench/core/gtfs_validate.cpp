// Validating GTFS feeds: the whole report (ZIP directory, inflation, CSV
// reading and every table check the report makes) of cobb-county's two
// feeds, of BART and of the largest shared archive (lincoln-county's GTFS-Flex
// feed), from bytes already in memory, side by side with load_feed of
// the same feeds (the job the network build runs beside it) and with both
// jobs on two threads at once, as the build runs them. gtfs_validate.sh runs
// each case in a process of its own for its peak RSS. With
// $VELKORA_BENCH_FEED set, BM_ValidateFeedFile reports on that archive too,
// once per repetition (gtfs_stream.sh makes large ones).
//
// Data: $VELKORA_TEST_DATA (the shared data directory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtfs/feed.hpp"
#include "gtfs/validate.hpp"
#include "gtfs/zip.hpp"
#include "bench_support.hpp"

namespace {

using bench::data_dir;
using bench::read_bytes;

const std::vector<std::string> kCobb = {"cobb-county/cobblinc-bus-30-only.gtfs.zip",
                                        "cobb-county/marta-bus-856-only.gtfs.zip"};
const std::vector<std::string> kBart = {"gtfs-misc/bart.zip"};
// The largest shared archive: 1.9 MB of GTFS-Flex zones, 596 kB of shapes,
// 1022 Flex stop times.
const std::vector<std::string> kLincoln = {"gtfs-misc/lincoln-county-flex.gtfs.zip"};

enum class Job { Validate, Load, Both };

void run(benchmark::State& state, const std::vector<std::string>& rel, Job job) {
  std::vector<std::vector<std::uint8_t>> feeds;
  std::size_t bytes = 0;
  for (const auto& r : rel) {
    feeds.push_back(read_bytes(r.starts_with("/") ? r : data_dir() + "/" + r));
    if (feeds.back().empty()) {
      state.SkipWithError("feed not found: set VELKORA_TEST_DATA to the shared data directory");
      return;
    }
    bytes += feeds.back().size();
  }
  std::size_t findings = 0;
  bool failed = false;
  auto validate = [&](const std::vector<std::uint8_t>& b) {
    auto r = velkora::validate_gtfs_zip(b);
    if (!r.ok()) failed = true;
    else findings += r->size();
  };
  auto load = [&](const std::vector<std::uint8_t>& b) {
    auto r = velkora::load_feed("feed.zip", std::span<const std::uint8_t>(b),
                                velkora::kZipEntryLimitBytes, velkora::kZipTotalLimitBytes);
    if (!r.ok()) failed = true;
    benchmark::DoNotOptimize(r);
  };
  for (auto _ : state) {
    findings = 0;
    for (const auto& b : feeds) {
      if (job == Job::Validate) validate(b);
      if (job == Job::Load) load(b);
      if (job == Job::Both) {
        std::thread checker([&] { validate(b); });
        load(b);
        checker.join();
      }
    }
  }
  if (failed) state.SkipWithError("a feed failed");
  state.counters["findings"] = static_cast<double>(findings);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ValidateCobbCounty(benchmark::State& s) { run(s, kCobb, Job::Validate); }
void BM_LoadCobbCounty(benchmark::State& s) { run(s, kCobb, Job::Load); }
void BM_ValidateAndLoadCobbCounty(benchmark::State& s) { run(s, kCobb, Job::Both); }
void BM_ValidateBart(benchmark::State& s) { run(s, kBart, Job::Validate); }
void BM_LoadBart(benchmark::State& s) { run(s, kBart, Job::Load); }
void BM_ValidateAndLoadBart(benchmark::State& s) { run(s, kBart, Job::Both); }
void BM_ValidateLincoln(benchmark::State& s) { run(s, kLincoln, Job::Validate); }
void BM_LoadLincoln(benchmark::State& s) { run(s, kLincoln, Job::Load); }
void BM_ValidateAndLoadLincoln(benchmark::State& s) { run(s, kLincoln, Job::Both); }

BENCHMARK(BM_ValidateCobbCounty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCobbCounty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateAndLoadCobbCounty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateBart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateAndLoadBart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateLincoln)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLincoln)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateAndLoadLincoln)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* feed = std::getenv("VELKORA_BENCH_FEED"))
    benchmark::RegisterBenchmark("BM_ValidateFeedFile",
                                 [path = std::string(feed)](benchmark::State& s) { run(s, {path}, Job::Validate); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
