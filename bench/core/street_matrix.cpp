// Street travel-time matrices on a synthetic city: a 200 x 200 grid of
// streets about 100 m apart (40,000 vertices, 79,600 pairs; a quarter of
// them one-way for cars, car speeds from 20 to 70 km/h), origins and
// destinations linked to random points of random streets.
//
// Side by side in one run: a 1000 x 1000 car matrix and a 2000 x 2000 walk
// matrix, each on 1 thread and on all processors; the speed-up is the ratio
// of the two real times. Peak RSS of the process is reported as a counter.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   build/bench_street_matrix
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "street/layer.hpp"
#include "street/matrix.hpp"
#include "sys.hpp"

namespace {

using namespace velkora;

constexpr uint32_t kSide = 200;

StreetLayer make_city() {
  StreetLayer l;
  std::mt19937 rng(42);
  auto id = [](uint32_t r, uint32_t c) { return r * kSide + c; };
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) {
      l.vertex_lat.push_back(450'000'000 + static_cast<int32_t>(r) * 9'000);
      l.vertex_lon.push_back(70'000'000 + static_cast<int32_t>(c) * 12'700);
      l.vertex_flags.push_back(0);
    }
  const uint32_t all = edge_flags::kWalk | edge_flags::kBicycle | edge_flags::kCar |
                       edge_flags::kLinkable | edge_flags::kLts2;
  auto pair = [&](uint32_t a, uint32_t b, uint8_t bearing) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.length_mm.push_back(static_cast<int32_t>(90'000 + rng() % 20'000));
    l.osm_id.push_back(static_cast<int64_t>(l.osm_id.size() + 1));
    l.street_class.push_back(2);
    l.geometry_range.push_back({0, 0});
    l.bearing_in.push_back(bearing);
    l.bearing_out.push_back(bearing);
    uint32_t back = all;
    if (rng() % 4 == 0) back &= ~edge_flags::kCar;
    l.edge_flags.push_back(all);
    l.edge_flags.push_back(back);
    int16_t speed = static_cast<int16_t>(556 + rng() % 1390);  // 20 to 70 km/h
    l.car_speed_cms.push_back(speed);
    l.car_speed_cms.push_back(speed);
  };
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) {
      if (c + 1 < kSide) pair(id(r, c), id(r, c + 1), 64);  // east
      if (r + 1 < kSide) pair(id(r, c), id(r + 1, c), 0);   // north
    }
  const size_t V = l.vertex_count(), E = l.edge_count();
  auto index = [&](bool by_tail, std::vector<uint32_t>& off, std::vector<uint32_t>& ids) {
    off.assign(V + 1, 0);
    for (uint32_t e = 0; e < E; ++e) ++off[(by_tail ? edge_tail(l, e) : edge_head(l, e)) + 1];
    std::partial_sum(off.begin(), off.end(), off.begin());
    ids.assign(E, 0);
    std::vector<uint32_t> next(off.begin(), off.end() - 1);
    for (uint32_t e = 0; e < E; ++e) ids[next[by_tail ? edge_tail(l, e) : edge_head(l, e)]++] = e;
  };
  index(true, l.out_edge_offsets, l.out_edge_ids);
  index(false, l.in_edge_offsets, l.in_edge_ids);
  return l;
}

const StreetLayer& city() {
  static const StreetLayer l = make_city();
  return l;
}

// Point i is linked to links[i].
std::vector<Linkage> make_links(size_t n) {
  const StreetLayer& l = city();
  std::mt19937 rng(7);
  std::vector<Linkage> out(n);
  for (auto& k : out) {
    uint32_t p = static_cast<uint32_t>(rng() % l.pair_count());
    int32_t along = static_cast<int32_t>(rng() % static_cast<uint32_t>(l.length_mm[p]));
    k = {1, 2 * p, l.from_vertex[p], l.to_vertex[p], along, l.length_mm[p] - along,
         static_cast<int32_t>(rng() % 50'000), 0, 0, 0};
  }
  return out;
}

void run_matrix(benchmark::State& state, StreetMode mode, size_t n) {
  const size_t threads = state.range(0) == 0 ? thread_count() : static_cast<size_t>(state.range(0));
  static const std::vector<Linkage> links = make_links(4000);
  std::vector<GeoPoint> origins(n), dests(n);
  for (size_t i = 0; i < n; ++i) {
    origins[i] = {static_cast<double>(i), 0};
    dests[i] = {static_cast<double>(i + n), 0};
  }
  PointLinker link = [](const StreetLayer&, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
    return links[static_cast<size_t>(p.lat)];
  };
  StreetOptions o = default_street_options();
  o.n_threads = threads;
  o.max_trip_duration = 120;
  size_t reached = 0;
  for (auto _ : state) {
    auto m = street_travel_time_matrix(city(), origins, dests, mode, o, link);
    if (!m.ok()) state.SkipWithError(m.error().text().c_str());
    reached = 0;
    for (const auto& c : m->cells) reached += c.reached;
    benchmark::DoNotOptimize(m);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["reached_share"] = static_cast<double>(reached) / static_cast<double>(n * n);
  state.counters["origins_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_car_1000x1000(benchmark::State& s) { run_matrix(s, StreetMode::Car, 1000); }
void BM_walk_2000x2000(benchmark::State& s) { run_matrix(s, StreetMode::Walk, 2000); }

// Arg 0: all processors.
BENCHMARK(BM_car_1000x1000)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk_2000x2000)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
