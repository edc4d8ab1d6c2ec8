// Result texts and files: fwrite text, Java-style numbers, per-origin CSV
// files and ZIP archives.
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   build/bench_output [--benchmark_filter=...]
// The files go to $VELKORA_BENCH_DIR (default: the system's temp directory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/fwrite.hpp"
#include "io/output.hpp"
#include "io/zip_writer.hpp"

namespace {

using namespace velkora;
namespace fs = std::filesystem;

// 10^6 rows like a result table: an id text, minutes with gaps, a share, a
// fare in cents, a flag.
struct Table {
  std::vector<std::string> ids;
  std::vector<double> share, fare;
  std::vector<FwriteColumn> columns;
  explicit Table(size_t n) {
    // The fixed seed gives the same table on every run of a build, so timings of separate runs
    // compare the same text.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    FwriteColumn::Text id(n);
    FwriteColumn::Integer minutes(n);
    FwriteColumn::Logical reached(n);
    ids.resize(n);
    for (size_t i = 0; i < n; ++i) {
      char b[32];
      std::snprintf(b, sizeof b, "zone_%07zu", i + 1);
      ids[i] = b;
      // About one row in 182 is left as constructed, which makes the gaps; the others get 0 to 180
      // minutes. A gap uses one draw and a value two, so changing this line also shifts the random
      // numbers of every later column and row.
      if (rng() % 182) minutes[i] = static_cast<int32_t>(rng() % 181);
      share.push_back(u(rng));
      // Rounds to whole cents between 0.00 and 20.00: a draw of 0.6173 gives 1234.6, then 1235,
      // then 12.35.
      fare.push_back(std::round(u(rng) * 2000) / 100);
      // A third of the rows stay unset, and the rest split evenly between true and false.
      if (rng() % 3) reached[i] = rng() % 2 == 0;
    }
    for (size_t i = 0; i < n; ++i) id[i] = ids[i];
    columns.push_back({"id", std::move(id)});
    columns.push_back({"minutes", std::move(minutes)});
    columns.push_back({"share", FwriteColumn::Double(share)});
    columns.push_back({"fare", FwriteColumn::Double(fare)});
    columns.push_back({"reached", std::move(reached)});
  }
};

// The table is built before the timed loop, so only the text conversion is measured.
void BM_FwriteTable(benchmark::State& state) {
  Table t(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = fwrite_crlf(t.columns);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // This total must cover all iterations, hence the multiplication; the row counter below takes
  // the count of one iteration and scales it itself.
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FwriteTable)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WriteNumber(benchmark::State& state) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> u(0, 120);
  std::vector<double> v(1 << 16);
  // Argument 1 rounds to one decimal, so 37.46 becomes 37.5 and has a short text; argument 0 keeps
  // the full random double, which usually needs many more digits.
  for (auto& x : v) x = state.range(0) ? std::round(u(rng) * 10) / 10 : u(rng);
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the capacity, so passes after the first reuse the buffer instead of timing
    // its growth.
    out.clear();
    for (double x : v) write_number(x, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["numbers/s"] =
      benchmark::Counter(static_cast<double>(v.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteNumber)->Arg(0)->Arg(1)->ArgNames({"rounded"});

std::string bench_dir() {
  const char* d = std::getenv("VELKORA_BENCH_DIR");
  // An empty variable counts as unset.
  return d && *d ? d : fs::temp_directory_path().string();
}

// 10^4 origins x 1,000 destinations, percentiles 10/50/90, every destination
// reached: 10^4 files of 1,000 rows.
void BM_TransitMatrixFiles(benchmark::State& state) {
  const size_t no = 10'000, nd = 1'000;
  std::vector<std::string> from(no), to(nd);
  for (size_t i = 0; i < no; ++i) from[i] = "o" + std::to_string(i);
  for (size_t k = 0; k < nd; ++k) to[k] = "d" + std::to_string(k);
  TravelTimeMatrix m;
  m.percentiles = {10, 50, 90};
  m.n_origins = no;
  m.n_destinations = nd;
  m.values.reserve(no * nd * 3);
  std::mt19937 rng(3);
  for (size_t i = 0; i < no * nd; ++i) {
    int32_t t = static_cast<int32_t>(rng() % 100);
    // One value per percentile, in the order of m.percentiles and never decreasing: t = 40 gives
    // 40, 43, 49. The largest possible value is 108.
    m.values.insert(m.values.end(), {t, t + 3, t + 9});
  }
  // The process id keeps simultaneous runs apart, so the remove_all at the end deletes only this
  // run's files.
  const std::string dir = bench_dir() + "/velkora-bench-files-" + std::to_string(getpid());
  fs::create_directories(dir);
  auto out = open_output_dir(dir, from, to, no, nd, static_cast<size_t>(state.range(0))).value();
  for (auto _ : state) {
    auto r = write_transit_matrix_files(out, 0, m);
    if (!r.ok()) state.SkipWithError(r.error().text.c_str());
  }
  fs::remove_all(dir);
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(no), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is used because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_TransitMatrixFiles)->Arg(1)->Arg(8)->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();

// Five 1 MB CSV-like texts, as a fare-structure file holds (larger).
void BM_ZipArchive(benchmark::State& state) {
  std::mt19937 rng(4);
  std::vector<std::string> texts(5);
  // Whole rows are added until the limit is reached. A row has at most 23 bytes, so a text ends at
  // most 22 bytes above 1,000,000.
  for (auto& t : texts)
    while (t.size() < 1'000'000)
      t += "route_" + std::to_string(rng() % 5000) + "," + std::to_string(rng() % 1000) + "." +
           std::to_string(rng() % 100) + ",BUS\r\n";
  std::vector<ZipMember> members;
  const char* names[] = {"t0.csv", "t1.csv", "t2.csv", "t3.csv", "t4.csv"};
  for (size_t i = 0; i < texts.size(); ++i) members.push_back({names[i], texts[i]});
  size_t size = 0;
  for (auto _ : state) {
    auto z = build_zip_archive(members);
    size = z->size();
    benchmark::DoNotOptimize(z);
  }
  // The rate counts input bytes at their nominal size, not the bytes of the archive.
  state.SetBytesProcessed(static_cast<int64_t>(5'000'000 * state.iterations()));
  state.counters["archive_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ZipArchive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
