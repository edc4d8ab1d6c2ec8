// Street matrices from contraction hierarchies against the plain searches,
// side by side in one run: walking on central Portland and driving in
// Andorra (the shared OSM files, found under $VELKORA_TEST_DATA; those
// benchmarks are skipped without it; points within 150 m of random street
// vertices, linked by the standard linker in both paths, the linking
// timed with the query), and on synthetic cities: square grids of streets
// about 100 m apart (a quarter of the pairs one-way for cars, car speeds
// from 20 to 70 km/h, bearings of a grid so that turns cost what they cost
// at real junctions), origins and destinations linked to random points of
// random streets.
//
//   car:  a 50 x 50 grid (2,500 vertices, 4,900 pairs, 9,800 directed
//         edges, which are the nodes of the car hierarchy), 45 min
//   walk: a 100 x 100 grid (10,000 vertices), 60 min at 3.6 km/h
//
// Larger grids are out of reach of the contraction: a square grid has no
// hierarchy of streets, its separators grow with the square root of its
// size, and the top of its hierarchy becomes a dense core whose rounds cost
// the cube of its degree (car grids of 70 x 70 take 17 s on 8 threads, of
// 100 x 100 more than 5 minutes; see bench/README.md).
//
// For each city and each size (100 x 100, 1000 x 1000, 5000 x 5000):
// "plain" runs the plain searches (HierarchyUse::Never), "hierarchy" the
// query on a hierarchy built beforehand (the preprocessing is timed apart,
// by the "build" benchmark of the city). Both use the same thread count
// (first argument; 0: all processors) and their cells are compared once.
// The build reports the hierarchy's size by the cache's estimate
// (fmt_ch_cache) beside the growth of the resident set it caused (what stays
// after freed memory is given back) and the growth of the peak resident set.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_street_ch --benchmark_filter='car'
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "street/builder.hpp"
#include "street/ch/hierarchy.hpp"
#include "street/ch/query.hpp"
#include "street/ch/matrix.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/router.hpp"
#include "parallel/workers.hpp"

#include "../../velkora-core/tests/support/grid_city.hpp"

namespace {

using namespace velkora;

struct City {
  StreetLayer layer;
  StreetMode mode;
  int32_t minutes;
  // Shared files: points in degrees around the streets, linked by the
  // standard linker in both paths (link_point_standard, 300 m then 1,600 m).
  bool real_points = false;
  std::vector<GeoPoint> places;
  std::vector<Linkage> links;  // synthetic cities: point (i, 0) is linked to links[i]
  std::shared_ptr<const ContractionHierarchy> hierarchy;
};

// The street layer of a shared OSM file, or an empty layer when the file
// cannot be read.
StreetLayer shared_layer(const std::string& rel) {
  auto l = bench::shared_street_layer(rel, 8);
  return l ? std::move(*l) : StreetLayer{};
}

constexpr size_t kMaxPoints = 10'000;

// Points as users give them: within 150 m of random street vertices, one in
// ten exactly on a vertex.
std::vector<GeoPoint> places_around(const StreetLayer& l, uint32_t seed) {
  std::vector<GeoPoint> p;
  if (l.vertex_count() == 0) return p;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  while (p.size() < kMaxPoints) {
    const uint32_t v = static_cast<uint32_t>(rng() % l.vertex_count());
    const double lat = l.vertex_lat[v] / 1e7, lon = l.vertex_lon[v] / 1e7;
    const double metres = u(rng) < 0.1 ? 0.0 : 150 * u(rng), angle = 6.283185307179586 * u(rng);
    p.push_back({lat + metres * std::cos(angle) / 111'111.111,
                 lon + metres * std::sin(angle) / (111'111.111 * std::cos(lat * 0.017453292519943295))});
  }
  return p;
}

City shared_city(const char* rel, StreetMode mode, int32_t minutes) {
  City c{shared_layer(rel), mode, minutes, true, {}, {}, nullptr};
  c.places = places_around(c.layer, 7);
  return c;
}

City& portland_walk() {
  static City c = shared_city("portland/portland-central-filtered.osm.pbf", StreetMode::Walk, 60);
  return c;
}
City& andorra_car() {
  static City c = shared_city("andorra/andorra.osm.pbf", StreetMode::Car, 45);
  return c;
}

City& car_city() {
  static City c{testing::grid_city(50, 42), StreetMode::Car, 45, false, {}, {}, nullptr};
  return c;
}
City& walk_city() {
  static City c{testing::grid_city(100, 43), StreetMode::Walk, 60, false, {}, {}, nullptr};
  return c;
}

const std::vector<Linkage>& links_of(City& c) {
  if (c.links.empty()) {
    std::mt19937 rng(7);
    c.links.resize(kMaxPoints);
    for (auto& k : c.links) {
      uint32_t p = static_cast<uint32_t>(rng() % c.layer.pair_count());
      while ((c.layer.edge_flags[2 * p] & link_mask(c.mode)) != link_mask(c.mode) || c.layer.length_mm[p] <= 0)
        p = static_cast<uint32_t>(rng() % c.layer.pair_count());
      int32_t along = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.layer.length_mm[p]));
      k = {1, 2 * p, c.layer.from_vertex[p], c.layer.to_vertex[p], along, c.layer.length_mm[p] - along,
           static_cast<int32_t>(rng() % 50'000), 0, 0, 0};
    }
  }
  return c.links;
}

size_t threads_of(const benchmark::State& s) {
  return s.range(0) == 0 ? thread_count() : static_cast<size_t>(s.range(0));
}

double peak_resident_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Sets the process's peak resident set back to its current resident set
// (Linux: "5" in /proc/self/clear_refs), so that a later peak_since_reset_mb
// measures one step alone; false where the kernel does not allow it.
bool reset_peak_resident() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// VmHWM of /proc/self/status: the peak resident set since the last reset.
double peak_since_reset_mb() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024.0;
}

// The resident set after giving freed memory back to the system.
double resident_mb() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

StreetRouter router_of(const City& c) {
  return new_street_router(c.layer, c.mode, 3.6, 12.0, 2);
}

bool missing(benchmark::State& state, const City& c) {
  if (c.layer.pair_count() > 0) return false;
  state.SkipWithError("no street layer: set VELKORA_TEST_DATA to the shared data directory");
  return true;
}

void build(benchmark::State& state, City& c) {
  if (missing(state, c)) return;
  const StreetRouter r = router_of(c);
  const LayerEdgeStats stats = layer_edge_stats(c.layer);
  double grown = 0, peak_grown = 0;
  for (auto _ : state) {
    c.hierarchy.reset();
    const double before = resident_mb();
    const bool reset = reset_peak_resident();
    const double peak_before = reset ? peak_since_reset_mb() : peak_resident_mb();
    c.hierarchy = build_contraction_hierarchy(c.layer, r, 2, stats, threads_of(state), CancelFlag());
    peak_grown = (reset ? peak_since_reset_mb() : peak_resident_mb()) - peak_before;
    grown = resident_mb() - before;
  }
  const ContractedGraph& g = c.hierarchy->graph;
  state.counters["threads"] = static_cast<double>(threads_of(state));
  state.counters["nodes"] = static_cast<double>(c.hierarchy->node_count);
  state.counters["input_arcs"] = static_cast<double>(c.hierarchy->input_arcs);
  state.counters["shortcuts"] = static_cast<double>(g.shortcuts);
  state.counters["rounds"] = static_cast<double>(g.rounds);
  state.counters["estimate_mb"] = static_cast<double>(hierarchy_bytes(*c.hierarchy)) / (1 << 20);
  // What the hierarchy keeps, and the peak of the contraction's working
  // memory (the peak is reset before the build where Linux allows it; else
  // meaningful only in a process that has not peaked before).
  state.counters["rss_kept_mb"] = grown;
  state.counters["peak_rss_growth_mb"] = peak_grown;
}

PointLinker linker_of(City& c) {
  if (c.real_points)
    return [](const StreetLayer& l, GeoPoint p, StreetMode m, std::vector<uint32_t>& scratch) {
      return link_point_standard(l, p.lat, p.lon, m, scratch);
    };
  const std::vector<Linkage>* links = &links_of(c);
  return [links](const StreetLayer&, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
    return (*links)[static_cast<size_t>(p.lat)];
  };
}

std::vector<GeoPoint> points(size_t first, size_t n) {
  std::vector<GeoPoint> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = {static_cast<double>(first + i), 0};
  return p;
}

// The plain cells of the last plain run per (city, size), to check the
// hierarchy's against.
StreetCells& plain_cells(const City& c, size_t n) {
  static std::vector<std::pair<std::pair<const City*, size_t>, StreetCells>> kept;
  for (auto& k : kept)
    if (k.first.first == &c && k.first.second == n) return k.second;
  kept.push_back({{&c, n}, {}});
  return kept.back().second;
}

void matrix(benchmark::State& state, City& c, bool use_hierarchy) {
  if (missing(state, c)) return;
  const size_t n = static_cast<size_t>(state.range(1));
  std::vector<GeoPoint> origins = points(0, n), dests = points(kMaxPoints - n, n);
  if (c.real_points) {
    origins.assign(c.places.begin(), c.places.begin() + static_cast<std::ptrdiff_t>(n));
    dests.assign(c.places.end() - static_cast<std::ptrdiff_t>(n), c.places.end());
  }
  const PointLinker link = linker_of(c);
  StreetOptions o = default_street_options();
  o.n_threads = threads_of(state);
  o.max_trip_duration = c.minutes;
  o.hierarchy = HierarchyUse::Never;
  const StreetRouter r = router_of(c);
  if (use_hierarchy && !c.hierarchy)
    c.hierarchy = build_contraction_hierarchy(c.layer, r, 2, layer_edge_stats(c.layer), o.n_threads, CancelFlag());
  size_t reached = 0;
  for (auto _ : state) {
    auto m = use_hierarchy ? query_hierarchy_matrix(*c.hierarchy, c.layer, r, origins, dests, c.minutes,
                                                    o.n_threads, o.cancel, link)
                           : street_travel_time_matrix(c.layer, origins, dests, c.mode, o, link);
    if (!m.ok()) {
      state.SkipWithError(m.error().text().c_str());
      return;
    }
    reached = 0;
    for (const auto& cell : m->cells) reached += cell.reached;
    StreetCells& plain = plain_cells(c, n);
    if (!use_hierarchy) {
      plain = m->cells;
    } else if (!plain.empty()) {
      for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i].reached != m->cells[i].reached || plain[i].minutes != m->cells[i].minutes) {
          state.SkipWithError("the hierarchy's cells differ from the plain searches'");
          return;
        }
    }
    benchmark::DoNotOptimize(m);
  }
  state.counters["threads"] = static_cast<double>(o.n_threads);
  state.counters["reached_share"] = static_cast<double>(reached) / static_cast<double>(n * n);
  state.counters["origins_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_mb"] = resident_mb();
}

void BM_portland_walk_build(benchmark::State& s) { build(s, portland_walk()); }
void BM_portland_walk_plain(benchmark::State& s) { matrix(s, portland_walk(), false); }
void BM_portland_walk_hierarchy(benchmark::State& s) { matrix(s, portland_walk(), true); }
void BM_andorra_car_build(benchmark::State& s) { build(s, andorra_car()); }
void BM_andorra_car_plain(benchmark::State& s) { matrix(s, andorra_car(), false); }
void BM_andorra_car_hierarchy(benchmark::State& s) { matrix(s, andorra_car(), true); }

// How the contraction grows with the grid: car grids of side 30, 50 and 70
// on 8 threads.
void BM_car_grid_contraction(benchmark::State& state) {
  const StreetLayer l = testing::grid_city(static_cast<uint32_t>(state.range(0)), 42);
  const StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12.0, 2);
  std::shared_ptr<const ContractionHierarchy> h;
  for (auto _ : state) h = build_contraction_hierarchy(l, r, 2, layer_edge_stats(l), 8, CancelFlag());
  state.counters["nodes"] = static_cast<double>(h->node_count);
  state.counters["shortcuts"] = static_cast<double>(h->graph.shortcuts);
  state.counters["rounds"] = static_cast<double>(h->graph.rounds);
  state.counters["estimate_mb"] = static_cast<double>(hierarchy_bytes(*h)) / (1 << 20);
}

void BM_car_build(benchmark::State& s) { build(s, car_city()); }
void BM_car_plain(benchmark::State& s) { matrix(s, car_city(), false); }
void BM_car_hierarchy(benchmark::State& s) { matrix(s, car_city(), true); }
void BM_walk_build(benchmark::State& s) { build(s, walk_city()); }
void BM_walk_plain(benchmark::State& s) { matrix(s, walk_city(), false); }
void BM_walk_hierarchy(benchmark::State& s) { matrix(s, walk_city(), true); }

// Arguments: threads (0: all processors), then points per side.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {100, 1000, 5000}) b->Args({8, n});
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_portland_walk_build)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_portland_walk_plain)->Apply(sizes);
BENCHMARK(BM_portland_walk_hierarchy)->Apply(sizes);
BENCHMARK(BM_andorra_car_build)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_andorra_car_plain)->Apply(sizes);
BENCHMARK(BM_andorra_car_hierarchy)->Apply(sizes);
BENCHMARK(BM_car_grid_contraction)->Arg(30)->Arg(50)->Arg(70)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_car_build)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_car_plain)->Apply(sizes);
BENCHMARK(BM_car_hierarchy)->Apply(sizes);
BENCHMARK(BM_walk_build)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_walk_plain)->Apply(sizes);
BENCHMARK(BM_walk_hierarchy)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
