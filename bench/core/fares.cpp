// Cost of the fare rules per boarding: fare_after_boarding followed by
// transfer_allowance, as the fare-aware searches call them for every label
// that boards a pattern; and the trip-options planner's incremental_board and
// fare_state_dominates (one comparison of two labels at a stop).
//
//   cmake -S velkora-core -B build-bench -DVELKORA_CORE_BUILD_BENCH=ON -DVELKORA_CORE_BUILD_TESTS=OFF
//   cmake --build build-bench --target bench_fares
//   build-bench/bench_fares --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Two calculators: a city-sized one (4 fare types, 400 patterns) and a large
// one (64 types, 20,000 patterns, a 64 x 64 transfer table) whose tables no
// longer sit in the first cache level. The inputs are 4096 (state, pattern,
// time) boardings made by stepping random ride lists, so states have 0 to 4
// rides, discounts used and open or closed windows. "per_call" is one
// boarding plus its allowance, one incremental boarding, or one dominance
// test between two of those states (same arrival time for half the pairs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/incremental.hpp"
#include "fares/rules.hpp"

namespace {

using namespace velkora;

struct Boarding {
  FareState state;
  PatternIdx pattern;
  int32_t time;
};

struct Setup {
  FareCalculator calculator;
  std::vector<Boarding> boardings;
};

Setup make_setup(int n_types, int n_routes, int n_patterns) {
  std::mt19937_64 rng(42);
  const auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  FareStructure s = default_fare_structure();
  s.max_discounted_transfers = 2;
  s.fare_cap = 9;
  for (int t = 0; t < n_types; ++t)
    s.fares_per_type.push_back({"T" + std::to_string(t), pick(0, 4) == 0, pick(0, 1) == 0, pick(0, 2) == 0,
                                static_cast<double>(pick(100, 400)) / 100});
  for (int a = 0; a < n_types; ++a)
    for (int b = 0; b < n_types; ++b)
      if (pick(0, 2) != 0)
        s.fares_per_transfer.push_back({"T" + std::to_string(a), "T" + std::to_string(b),
                                        static_cast<double>(pick(150, 600)) / 100});
  TransitLayer layer;
  for (int r = 0; r < n_routes; ++r) {
    Route route;
    route.route_id = "r" + std::to_string(r);
    route.agency_id = "ag";
    layer.routes.push_back(route);
    s.fares_per_route.push_back({"ag", "A", route.route_id, "", "", "BUS",
                                 static_cast<double>(pick(100, 500)) / 100, "T" + std::to_string(pick(0, n_types - 1))});
  }
  layer.patterns.resize(static_cast<size_t>(n_patterns));
  for (int p = 0; p < n_patterns; ++p) layer.pattern_route.push_back(RouteIdx(static_cast<uint32_t>(pick(0, n_routes - 1))));
  Setup out{std::move(build_fare_calculator(s, layer)).value(), {}};
  while (out.boardings.size() < 4096) {
    FareState st;
    int32_t t = static_cast<int32_t>(pick(21600, 36000));
    const int rides = static_cast<int>(pick(0, 4));
    for (int i = 0; i < rides; ++i) {
      st = fare_after_boarding(out.calculator, st, PatternIdx(static_cast<uint32_t>(pick(0, n_patterns - 1))), t);
      t += static_cast<int32_t>(pick(60, 5400));
    }
    out.boardings.push_back({st, PatternIdx(static_cast<uint32_t>(pick(0, n_patterns - 1))), t});
  }
  return out;
}

void per_call(benchmark::State& state, size_t calls) {
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(calls),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, const Setup& setup) {
  const FareCalculator& c = setup.calculator;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Boarding& b : setup.boardings) {
      const FareState next = fare_after_boarding(c, b.state, b.pattern, b.time);
      const TransferAllowance a = transfer_allowance(c, next);
      sum += a.capped_fare + a.max_discount + a.transfers_left + a.expiry;
    }
    benchmark::DoNotOptimize(sum);
  }
  per_call(state, setup.boardings.size());
}

OptionFareState four_fields(const FareState& s) { return {s.fare, s.last_pattern, s.window_start, s.discounts_used}; }

void run_incremental_board(benchmark::State& state, const Setup& setup) {
  const IncrementalFares inc = build_incremental_fares(setup.calculator);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Boarding& b : setup.boardings) {
      const OptionFareState n = incremental_board(inc, four_fields(b.state), b.pattern, b.time);
      sum += n.fare + n.window_start + n.discounts_used;
    }
    benchmark::DoNotOptimize(sum);
  }
  per_call(state, setup.boardings.size());
}

void run_dominates(benchmark::State& state, const Setup& setup) {
  const IncrementalFares inc = build_incremental_fares(setup.calculator);
  // Pairs of states of one fare type where possible: only those reach the
  // later steps of the test.
  std::vector<std::pair<OptionFareState, OptionFareState>> pairs;
  const auto& b = setup.boardings;
  for (size_t i = 0; i < b.size(); ++i) {
    OptionFareState s1 = four_fields(b[i].state), s2 = four_fields(b[(i * 7 + 1) % b.size()].state);
    if (i % 4 != 0) s2.last_pattern = s1.last_pattern;  // mostly one type, one pattern fare
    pairs.emplace_back(s1, s2);
  }
  for (auto _ : state) {
    int64_t wins = 0;
    for (size_t i = 0; i < pairs.size(); ++i)
      wins += fare_state_dominates(inc, pairs[i].first, pairs[i].second, (i & 1) != 0, 36000, 43200,
                                   static_cast<int64_t>(i % 4), static_cast<int64_t>((i / 4) % 4));
    benchmark::DoNotOptimize(wins);
  }
  per_call(state, pairs.size());
}

const Setup& city() {
  static const Setup setup = make_setup(4, 120, 400);
  return setup;
}
const Setup& large() {
  static const Setup setup = make_setup(64, 5000, 20000);
  return setup;
}

void BM_IncrementalBoardCity(benchmark::State& state) { run_incremental_board(state, city()); }
BENCHMARK(BM_IncrementalBoardCity);
void BM_IncrementalBoardLarge(benchmark::State& state) { run_incremental_board(state, large()); }
BENCHMARK(BM_IncrementalBoardLarge);
void BM_DominatesCity(benchmark::State& state) { run_dominates(state, city()); }
BENCHMARK(BM_DominatesCity);
void BM_DominatesLarge(benchmark::State& state) { run_dominates(state, large()); }
BENCHMARK(BM_DominatesLarge);

void BM_BoardingCity(benchmark::State& state) { run(state, city()); }
BENCHMARK(BM_BoardingCity);
void BM_BoardingLarge(benchmark::State& state) { run(state, large()); }
BENCHMARK(BM_BoardingLarge);

}  // namespace

BENCHMARK_MAIN();
