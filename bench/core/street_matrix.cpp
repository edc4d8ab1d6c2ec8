// Street travel-time matrices, plain searches (no contraction hierarchy).
//
// On a synthetic city: a 200 x 200 grid of streets about 100 m apart (40,000
// vertices, 79,600 pairs; a quarter of them one-way for cars, car speeds from
// 20 to 70 km/h), origins and destinations linked to random points of random
// streets.
//
// On portland: the network built from the shared central Portland extract
// (with its turn restrictions, so car searches carry restriction states),
// origins and destinations at random points of its central part, linked by
// the real linker inside run_street_ttm.
//
// Side by side in one run: a 1000 x 1000 car matrix and a 2000 x 2000 walk
// matrix, each on 1 thread and on all processors; the speed-up is the ratio
// of the two real times. And a 1000 x 1000 walk matrix between random street
// vertices of portland (points at the vertices' coordinates) on 1 thread:
// bench/core/street_walk.sh runs it beside R igraph's `distances` on the same
// walking graph, which this program writes (the router's walking seconds per
// directed edge, and the points' vertices) to the directory named by
// $VELKORA_BENCH_WALK_GRAPH when that is set. Peak RSS of the process is reported as a counter
// (it only grows, so read it on the last benchmark of a run, or run one
// benchmark per process with --benchmark_filter).
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   build/bench_street_matrix [--benchmark_filter=portland]
// The shared data directory is $VELKORA_TEST_DATA, else ../shared/data
// beside the repository.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "network/network.hpp"
#include "street/layer.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/router.hpp"
#include "parallel/workers.hpp"

#include "bench_support.hpp"
#include "../../velkora-core/tests/support/grid_city.hpp"

namespace {

using namespace velkora;

constexpr uint32_t kSide = 200;

const StreetLayer& city() {
  static const StreetLayer l = testing::grid_city(kSide, 42);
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

// Times matrix(), a street matrix of n x n pairs, and reports the threads,
// the share of pairs reached, origins per second and the peak RSS.
template <class Matrix>
void time_matrix(benchmark::State& state, size_t threads, size_t n, const Matrix& matrix) {
  size_t reached = 0;
  for (auto _ : state) {
    auto m = matrix();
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
  o.hierarchy = HierarchyUse::Never;  // the plain searches (a grid's hierarchy takes minutes to build)
  time_matrix(state, threads, n, [&] { return street_travel_time_matrix(city(), origins, dests, mode, o, link); });
}

// The portland network, built once from the extract alone (no feeds, no
// raster).
const Network* portland() { return bench::area_network("portland", bench::AreaFiles::StreetsOnly); }

std::vector<GeoPoint> portland_points(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lat(45.49, 45.55), lon(-122.70, -122.60);
  std::vector<GeoPoint> p(n);
  for (auto& x : p) x = {lat(rng), lon(rng)};
  return p;
}

void run_portland(benchmark::State& state, StreetMode mode, size_t n) {
  const size_t threads = state.range(0) == 0 ? thread_count() : static_cast<size_t>(state.range(0));
  const Network* net = portland();
  if (!net) {
    state.SkipWithError("the portland extract could not be built (set VELKORA_TEST_DATA)");
    return;
  }
  const auto origins = portland_points(n, 1), dests = portland_points(n, 2);
  StreetOptions o = default_street_options();
  o.n_threads = threads;
  o.max_trip_duration = 120;
  o.hierarchy = HierarchyUse::Never;
  time_matrix(state, threads, n, [&] { return run_street_ttm(*net, origins, dests, mode, o); });
}

// n distinct random street vertices of the layer (a fixed seed).
std::vector<uint32_t> random_vertices(const StreetLayer& l, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(l.vertex_count());
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = i;
  std::shuffle(v.begin(), v.end(), rng);
  v.resize(std::min(n, v.size()));
  return v;
}

// The walking graph of the router (tail, head, seconds per open directed
// edge) and the vertices of the points, for the igraph peer.
void write_walk_graph(const std::string& dir, const StreetLayer& l, const std::vector<uint32_t>& orig,
                      const std::vector<uint32_t>& dest) {
  const StreetRouter r = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
  std::ofstream g(dir + "/graph.tsv"), nv(dir + "/vertices.txt"), o(dir + "/origins.txt"),
      d(dir + "/destinations.txt");
  for (uint32_t v = 0; v < l.vertex_count(); ++v)
    for (uint32_t i = l.out_edge_offsets[v]; i < l.out_edge_offsets[v + 1]; ++i)
      if (r.edges[i].seconds >= 0) g << v << '\t' << r.edges[i].head << '\t' << r.edges[i].seconds << '\n';
  nv << l.vertex_count() << '\n';
  for (uint32_t v : orig) o << v << '\n';
  for (uint32_t v : dest) d << v << '\n';
}

void BM_portland_walk_vertices_1000x1000(benchmark::State& state) {
  const Network* net = portland();
  if (!net) {
    state.SkipWithError("the portland extract could not be built (set VELKORA_TEST_DATA)");
    return;
  }
  const StreetLayer& l = net->street_layer;
  const auto ov = random_vertices(l, 1000, 5), dv = random_vertices(l, 1000, 6);
  if (const char* dir = std::getenv("VELKORA_BENCH_WALK_GRAPH")) write_walk_graph(dir, l, ov, dv);
  auto at = [&](const std::vector<uint32_t>& vs) {
    std::vector<GeoPoint> p;
    for (uint32_t v : vs) p.push_back({l.vertex_lat[v] * 1e-7, l.vertex_lon[v] * 1e-7});
    return p;
  };
  const auto origins = at(ov), dests = at(dv);
  StreetOptions o = default_street_options();
  o.n_threads = 1;
  o.max_trip_duration = 120;
  o.hierarchy = HierarchyUse::Never;
  size_t reached = 0;
  for (auto _ : state) {
    auto m = run_street_ttm(*net, origins, dests, StreetMode::Walk, o);
    if (!m.ok()) state.SkipWithError(m.error().text().c_str());
    reached = 0;
    for (const auto& c : m->cells) reached += c.reached;
    benchmark::DoNotOptimize(m);
  }
  state.counters["reached_share"] = static_cast<double>(reached) / 1e6;
}
BENCHMARK(BM_portland_walk_vertices_1000x1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_car_1000x1000(benchmark::State& s) { run_matrix(s, StreetMode::Car, 1000); }
void BM_walk_2000x2000(benchmark::State& s) { run_matrix(s, StreetMode::Walk, 2000); }

// Arg 0: all processors.
BENCHMARK(BM_car_1000x1000)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk_2000x2000)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_portland_car_1000x1000(benchmark::State& s) { run_portland(s, StreetMode::Car, 1000); }
void BM_portland_walk_2000x2000(benchmark::State& s) { run_portland(s, StreetMode::Walk, 2000); }
BENCHMARK(BM_portland_car_1000x1000)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_portland_walk_2000x2000)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
