// The trip options' departure label search on the networks of the atlanta
// (MARTA rail and buses, frequency-based trips) and cobb-county (two bus
// feeds) data directories, Wednesday 2021-10-13.
//
// Pairs: 100 random pairs of linked stops (seed 38); a pair's access list is
// its origin stop at 0 s and the stops of its walking transfers, walked at
// 1000 mm/s, its egress list the same around the destination. Request: 3
// rides, 120 minutes, 3.6 km/h, 120 minutes of walking, walk_resolution 60.
//
// Departures/<area>/<fares>: per pair its bounds (pair_option_bounds) and
// ten departures from 07:00 every 6 minutes, all on one OptionSearch, as a
// worker plans its pairs. fares 0: criteria TIME, TRANSFERS, WALK; fares 1:
// TIME, FARE, TRANSFERS, WALK with the fare structure set up by mode at
// 2.50 (setup_fare_structure) and max_fare 5.00. Counters: us_per_departure
// (the bounds included), labels_per_departure (labels created),
// options_per_departure (journeys yielded), search_kib (the OptionSearch's
// allocations after the 100 pairs: what one worker keeps).
//
// PairBounds/<area>: the bounds of the 100 pairs alone (us_per_pair).
//
// Peak RSS: bench/core/trip_options.sh runs each case in its own process
// under /usr/bin/time, beside BM_Load (the area and its tables alone).
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_trip_options
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/incremental.hpp"
#include "fares/setup.hpp"
#include "network/build.hpp"
#include "network/network.hpp"
#include "options/bounds.hpp"
#include "options/request.hpp"
#include "options/search.hpp"
#include "bench_support.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace {

using namespace velkora;

constexpr uint32_t kDate = 20211013;
constexpr size_t kPairs = 100;
constexpr int kDepartures = 10;

struct Pair {
  std::vector<StopReach> access, egress;
};

struct Area {
  std::unique_ptr<Network> network;
  const TransitLayer* layer = nullptr;
  ServiceFlags services;
  PatternFlags modes;
  std::optional<FareCalculator> fares;
  std::vector<Pair> pairs;
  std::string error;
};

// A stop at 0 s and the stops of its walking transfers, walked at 1000 mm/s.
std::vector<StopReach> around(const Network& net, uint32_t stop) {
  std::vector<StopReach> out;
  for (const auto& [s, secs] : bench::stop_and_transfers(net.walk_transfers, stop, 1000)) out.push_back({s, secs, secs});
  return out;
}

std::unique_ptr<Area> load_area(const std::string& dir) {
  auto a = std::make_unique<Area>();
  a->network = bench::transit_network(dir, a->error);
  if (!a->network) return a;
  a->layer = &*a->network->transit_layer;
  a->services = active_services(*a->layer, kDate, weekday_index(kDate));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto m = pattern_modes(*a->layer, a->services, modes);
  if (!m.ok()) {
    a->error = m.error();
    return a;
  }
  a->modes = std::move(m).value();
  auto s = setup_fare_structure(*a->network, 2.5, "MODE");
  if (!s.ok()) {
    a->error = s.error();
    return a;
  }
  auto c = build_fare_calculator(*s, *a->layer);
  if (!c.ok()) {
    a->error = c.error();
    return a;
  }
  a->fares = std::move(c).value();
  std::vector<uint32_t> linked;  // with patterns
  for (const uint32_t s : bench::linked_stops(*a->layer))
    if (!a->layer->patterns_of_stop[s].empty()) linked.push_back(s);
  std::mt19937_64 rng(38);
  std::uniform_int_distribution<size_t> pick(0, linked.size() - 1);
  while (a->pairs.size() < kPairs) {
    const uint32_t from = linked[pick(rng)], to = linked[pick(rng)];
    if (from != to) a->pairs.push_back({around(*a->network, from), around(*a->network, to)});
  }
  return a;
}

const Area& area(int64_t which) {
  static const std::unique_ptr<Area> atlanta = load_area("atlanta");
  static const std::unique_ptr<Area> cobb = load_area("cobb-county");
  return which == 0 ? *atlanta : *cobb;
}

OptionSearchTables tables_of(const Area& a, bool fares) {
  TripOptionsRequest r = default_trip_options_request();
  std::vector<Criterion> criteria = {Criterion::TIME, Criterion::TRANSFERS, Criterion::WALK};
  std::optional<IncrementalFares> inc;
  if (fares) {
    criteria.insert(criteria.begin() + 1, Criterion::FARE);
    r.max_fare = 5.0;
    inc = build_incremental_fares(*a.fares);
  }
  auto t = build_option_bounds(*a.layer, a.network->walk_transfers, a.modes, a.services, std::move(inc),
                               option_limits(r, criteria));
  return std::move(t).value();  // the network build has refused any headway the tables would refuse
}

template <class T>
size_t bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// What an OptionSearch holds on to.
size_t search_bytes(const OptionSearch& s) {
  size_t b = bytes(s.labels) + bytes(s.stop_labels) + bytes(s.touched) + bytes(s.stop_egress) + bytes(s.egress_stops) +
             bytes(s.candidates.candidates) + bytes(s.candidates.keys) + bytes(s.round_group) + bytes(s.group_range) +
             bytes(s.grouped_stops) + bytes(s.riding) + bytes(s.marked) + bytes(s.stop_label_pairs) +
             bytes(s.patterns) + bytes(s.boarding) + bytes(s.final_set.candidates) + bytes(s.final_set.keys);
  for (const auto& l : s.stop_labels) b += bytes(l);
  return b;
}

// Args: area (0 atlanta, 1 cobb-county), fares (0 or 1).
void BM_Departures(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const OptionSearchTables tables = tables_of(a, state.range(1) != 0);
  const CancelFlag cancel;
  OptionSearch search;
  uint64_t labels = 0, options = 0, departures = 0;
  for (auto _ : state) {
    for (const Pair& p : a.pairs) {
      const StopBounds bounds = pair_option_bounds(p.egress, tables.lower_bounds, *a.layer);
      for (int k = 0; k < kDepartures; ++k) {
        const int32_t t0 = 7 * 3600 + 360 * k;
        for (const OptionCandidate& c : search_departure(search, tables, 60, cancel, p.access, p.egress, bounds, t0,
                                                         std::nullopt)) {
          benchmark::DoNotOptimize(c.total_time);
          ++options;
        }
        labels += search.labels.size();
        ++departures;
      }
    }
  }
  const double per_iteration = static_cast<double>(kPairs * kDepartures);
  state.counters["us_per_departure"] =
      benchmark::Counter(per_iteration * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["labels_per_departure"] = static_cast<double>(labels) / static_cast<double>(departures);
  state.counters["options_per_departure"] = static_cast<double>(options) / static_cast<double>(departures);
  state.counters["search_kib"] = static_cast<double>(search_bytes(search)) / 1024.0;
}

void BM_PairBounds(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const OptionSearchTables tables = tables_of(a, false);
  for (auto _ : state)
    for (const Pair& p : a.pairs) {
      const StopBounds bounds = pair_option_bounds(p.egress, tables.lower_bounds, *a.layer);
      benchmark::DoNotOptimize(bounds.arrived.data());
    }
  state.counters["us_per_pair"] = benchmark::Counter(static_cast<double>(kPairs) * 1e-6,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The area and its tables alone: the baseline of the peak-RSS figures.
void BM_Load(benchmark::State& state) {
  const Area& a = area(state.range(0));
  if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
  const OptionSearchTables tables = tables_of(a, true);
  for (auto _ : state) benchmark::DoNotOptimize(tables.pattern_days.data());
}

BENCHMARK(BM_Load)->Arg(0)->Arg(1);
BENCHMARK(BM_PairBounds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Departures)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
