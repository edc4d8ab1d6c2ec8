// The street layer a scenario makes, on a real network: the copy alone, the
// copy with carspeed_scale over every edge, 1,000 speed polygons over every
// edge, and 1,000 LTS lines over every pair; with the memory of one copy:
// the layer's arrays as counted, and the resident memory one copy adds.
//
//   VELKORA_BENCH_PBF=FILE build-bench/bench_scenario_layer
//
// FILE defaults to the shared portland extract. bench/core/pbf.sh makes the
// largest file used for the figures (/tmp/velkora-pbf-bench/merged-64.osm.pbf,
// 4.58 M pairs). The layer is built once, before the benchmarks run.
// Polygons are 24-gons (a few with a hole) of 50 to 800 m radius spread over
// the network's bounding box, with three priority levels and distinct
// scales, so that equal-priority covers are decided by covered length.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "osm/filters.hpp"
#include "osm/pbf.hpp"
#include "street/builder.hpp"
#include "street/scenario/layer.hpp"

namespace {

using namespace velkora;

const StreetLayer& network_layer() {
  static const std::unique_ptr<StreetLayer> layer = [] {
    const char* env = std::getenv("VELKORA_BENCH_PBF");
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    const std::string path =
        env ? env : here + "/../../../shared/data/portland/portland-central-filtered.osm.pbf";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
      std::fprintf(stderr, "%s: cannot open\n", path.c_str());
      std::exit(1);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto data = read_pbf(bytes, street_pbf_options(8));
    if (!data) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), data.error().text().c_str());
      std::exit(1);
    }
    std::vector<uint8_t>().swap(bytes);
    auto l = std::make_unique<StreetLayer>(build_street_layer(std::move(data).value(), 8));
    std::fprintf(stderr, "%s: %zu vertices, %zu pairs\n", path.c_str(), l->vertex_count(), l->pair_count());
    return l;
  }();
  return *layer;
}

template <class T>
double mib(const std::vector<T>& v) {
  return static_cast<double>(v.size() * sizeof(T)) / (1 << 20);
}

// The arrays of a layer, MiB, as a copy allocates them (the hash part of
// the spatial index aside).
double layer_mib(const StreetLayer& l) {
  double m = mib(l.vertex_lat) + mib(l.vertex_lon) + mib(l.vertex_flags) + mib(l.from_vertex) +
             mib(l.to_vertex) + mib(l.length_mm) + mib(l.osm_id) + mib(l.street_class) +
             mib(l.geometry_range) + mib(l.geometry_points) + mib(l.bearing_in) + mib(l.bearing_out) +
             mib(l.edge_flags) + mib(l.car_speed_cms) + mib(l.out_edge_offsets) + mib(l.out_edge_ids) +
             mib(l.in_edge_offsets) + mib(l.in_edge_ids) + mib(l.spatial_index.cell_keys) +
             mib(l.spatial_index.cell_offsets) + mib(l.spatial_index.cell_pairs) + mib(l.slope_factors);
  for (const auto& r : l.turn_restrictions) m += mib(r.via_edges) + sizeof(r) / double(1 << 20);
  for (const auto& r : l.no_turn_restrictions) m += mib(r.via_edges) + sizeof(r) / double(1 << 20);
  return m;
}

// Resident memory of the process now, MiB.
double rss_mib() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void run(benchmark::State& state, const Scenario& s) {
  const StreetLayer& l = network_layer();
  // What one copy holds resident, measured outside the timed loop.
  double copy_mib = 0;
  {
    const double before = rss_mib();
    auto r = scenario_street_layer(l, s);
    copy_mib = rss_mib() - before;
    benchmark::DoNotOptimize(r);
  }
  size_t wrapped = 0;
  for (auto _ : state) {
    auto r = scenario_street_layer(l, s);
    if (!r.ok() || !r.value()) {
      state.SkipWithError(r.ok() ? "no copy" : r.error().text().c_str());
      return;
    }
    wrapped = r.value()->wrapped_speeds.size();
    benchmark::DoNotOptimize(r.value()->layer->car_speed_cms.data());
  }
  state.counters["pairs"] = static_cast<double>(l.pair_count());
  state.counters["layer_MiB"] = layer_mib(l);
  state.counters["copy_rss_MiB"] = copy_mib;
  state.counters["wrapped"] = static_cast<double>(wrapped);
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(l.edge_count()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_copy_only(benchmark::State& state) {
  Scenario s;
  s.new_lts = NewLts::by_ways({});  // not the identity, changes no edge
  run(state, s);
}
BENCHMARK(BM_copy_only)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_copy_and_carspeed_scale(benchmark::State& state) {
  Scenario s;
  s.carspeed_scale = 0.8f;
  run(state, s);
}
BENCHMARK(BM_copy_and_carspeed_scale)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The floor of a copy: one memcpy of as many bytes as the layer's arrays
// into freshly allocated memory.
void BM_memcpy_of_the_same_bytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(layer_mib(network_layer()) * (1 << 20));
  std::vector<char> from(bytes, 1);
  for (auto _ : state) {
    std::unique_ptr<char[]> to(new char[bytes]);
    std::memcpy(to.get(), from.data(), bytes);
    benchmark::DoNotOptimize(to.get());
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_memcpy_of_the_same_bytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

struct Box {
  double x0, x1, y0, y1;
};
Box network_box() {
  const StreetLayer& l = network_layer();
  return {l.bbox->min_lon / 1e7, l.bbox->max_lon / 1e7, l.bbox->min_lat / 1e7, l.bbox->max_lat / 1e7};
}

Ring ngon(Point c, double rx, double ry, int n, double phase) {
  Ring r;
  for (int k = 0; k < n; ++k) {
    const double a = phase + 2 * M_PI * k / n;
    r.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  r.push_back(r[0]);
  return r;
}

void BM_polygons(benchmark::State& state) {
  const Box b = network_box();
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<SpeedPolygon> features;
  for (size_t k = 0; k < n; ++k) {
    const Point c{b.x0 + (b.x1 - b.x0) * u(rng), b.y0 + (b.y1 - b.y0) * u(rng)};
    const double r = (50 + 750 * u(rng)) / 111000.0;
    Polygon p{ngon(c, r / std::cos(c.y * M_PI / 180), r, 24, u(rng))};
    if (k % 10 == 0) p.push_back(ngon(c, 0.3 * r / std::cos(c.y * M_PI / 180), 0.3 * r, 12, 0.1));
    features.push_back({{std::move(p)}, 0.5 + 1e-3 * static_cast<double>(k), static_cast<double>(k % 3)});
  }
  Scenario s;
  s.carspeed_scale = 0.9f;
  s.new_carspeeds = NewCarSpeeds::by_polygons(std::move(features));
  run(state, s);
}
BENCHMARK(BM_polygons)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_lts_lines(benchmark::State& state) {
  const Box b = network_box();
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(0, 1);
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<LtsLine> lines;
  for (size_t k = 0; k < n; ++k) {
    Point p{b.x0 + (b.x1 - b.x0) * u(rng), b.y0 + (b.y1 - b.y0) * u(rng)};
    LtsLine line{{p}, static_cast<int32_t>(1 + k % 4)};
    for (int i = 0; i < 8; ++i) {  // about 1 km in 8 steps
      p = {p.x + (u(rng) - 0.5) * 0.004, p.y + (u(rng) - 0.5) * 0.003};
      line.points.push_back(p);
    }
    lines.push_back(std::move(line));
  }
  Scenario s;
  s.new_lts = NewLts::by_lines(std::move(lines));
  run(state, s);
}
BENCHMARK(BM_lts_lines)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
