// Itinerary files: 10^4 pair files of two itineraries with 10 segments each
// (20 lines), with ids and geometry, each built in one buffer and written
// with one whole-file write.
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   /usr/bin/time -v build/bench_itinerary_files     (peak RSS: "Maximum resident set size")
// The files go to $VELKORA_BENCH_DIR (default: the system's temp directory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "itinerary/files.hpp"

namespace {

using namespace velkora;
namespace fs = std::filesystem;

// Draws from the caller's rng in a fixed order, so adding, dropping or moving a draw changes every
// later segment and pair. Even segments are walks with OSM ids and an empty route; odd ones are
// bus rides with a route, a wait and two stops. The totals for duration and fare are constants,
// not sums. An option above 9 would break the two-digit minutes.
Itinerary make_itinerary(std::mt19937_64& rng, uint32_t option) {
  std::uniform_real_distribution<double> u(0, 1);
  Itinerary it;
  it.option = option;
  it.departure_time = "07:0" + std::to_string(option) + ":00";
  it.total_duration = 42.5;
  it.total_fare = 2.5;
  for (int s = 0; s < 10; ++s) {
    Segment g;
    g.mode = s % 2 ? "BUS" : "WALK";
    g.route = s % 2 ? "30" : "";
    // Rounds to tenths of a unit between 0 and 20: a draw of 0.437 gives 87.4, then 87, then 8.7.
    g.segment_duration = std::round(u(rng) * 200) / 10;
    g.wait = s % 2 ? 1.5 : 0.0;
    g.distance = static_cast<int32_t>(rng() % 3000);
    g.cumulative_fare = 2.5;
    for (int k = 0; k < 12; ++k) g.geometry.push_back({-84.5 + u(rng) * 0.1, 33.8 + u(rng) * 0.1});
    if (!(s % 2))
      for (int k = 0; k < 4; ++k) g.osm_id_list.push_back(static_cast<int64_t>(rng() % 900'000'000));
    if (s % 2) {
      g.board_stop_id = "stop_" + std::to_string(rng() % 1000);
      g.alight_stop_id = "stop_" + std::to_string(rng() % 1000);
    }
    it.segments.push_back(std::move(g));
    // Read back from the vector, since g has been moved from.
    it.total_distance += it.segments.back().distance;
  }
  return it;
}

// A variable that is set but empty counts as unset.
std::string bench_dir() {
  const char* d = std::getenv("VELKORA_BENCH_DIR");
  return d && *d ? d : fs::temp_directory_path().string();
}

// Parallel vectors: index i is one pair in all four. The fixed seed gives both benchmarks the same
// pairs for the same n.
struct Pairs {
  std::vector<std::string> from, to;
  std::vector<PairPoints> points;
  std::vector<std::vector<Itinerary>> its;
  explicit Pairs(size_t n) : from(n), to(n), points(n, PairPoints{33.9, -84.5, 33.85, -84.45}), its(n) {
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < n; ++i) {
      from[i] = "o" + std::to_string(i);
      to[i] = "d" + std::to_string(i);
      // A braced list is evaluated left to right, so option 1 takes its draws before option 2.
      its[i] = {make_itinerary(rng, 1), make_itinerary(rng, 2)};
    }
  }
};

// The texts alone, without the files: what the writes cost is the difference.
void BM_ItineraryTexts(benchmark::State& state) {
  const Pairs p(static_cast<size_t>(state.range(0)));
  std::string text;
  size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so that after the loop it holds the bytes of one pass, which are then
    // multiplied by the iterations.
    bytes = 0;
    for (size_t i = 0; i < p.its.size(); ++i) {
      text.clear();
      append_itinerary_file(p.from[i], p.to[i], p.points[i], p.its[i], false, true, text);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_ItineraryTexts)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ItineraryFiles(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const Pairs p(n);
  const auto& [from, to, points, its] = p;
  // The process id keeps simultaneous runs out of each other's directory.
  const std::string dir = bench_dir() + "/velkora-bench-itineraries-" + std::to_string(getpid());
  fs::create_directories(dir);
  for (auto _ : state) {
    auto r = write_itineraries(dir, from, to, points, its, false, true);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
  // Sizes are summed after the timed loop and before the directory is removed.
  size_t bytes = 0;
  for (auto& e : fs::directory_iterator(dir)) bytes += fs::file_size(e.path());
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time, because CPU time would leave out waiting for the disk.
BENCHMARK(BM_ItineraryFiles)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
