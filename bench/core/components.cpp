// The small-component rule and the vertex-edge lists on a synthetic street
// grid of 10^6 vertices (1,000 x 1,000, two-way streets for every mode, plus
// a one-way car street on every tenth row so the car graph is not
// symmetric). The search is iterative: a grid of this size would overflow a
// recursive one's stack.
//
// The rule also runs on built street layers: central Portland, and the file
// named by $VELKORA_COMPONENTS_PBF when set (e.g. the 120-copy file that
// ../shared/tools/tiledpbf.sh makes). The rule runs there on the finished
// layer (its edges restored before each run), so the components it finds are
// those of the build; the edges of small components have lost their bits
// already, which makes them single-vertex components, as cheap to search as
// in the build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "bench_support.hpp"
#include "street/builder.hpp"
#include "street/components.hpp"

namespace {

using namespace velkora;

StreetLayer grid(uint32_t side) {
  StreetLayer l;
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) {
      l.vertex_lat.push_back(static_cast<int32_t>(r * 1000));
      l.vertex_lon.push_back(static_cast<int32_t>(c * 1000));
      l.vertex_flags.push_back(0);
    }
  auto pair = [&](uint32_t a, uint32_t b, uint32_t f, uint32_t back) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.length_mm.push_back(100000);
    l.osm_id.push_back(static_cast<int64_t>(l.osm_id.size()));
    l.street_class.push_back(4);
    l.geometry_range.push_back({0, 0});
    l.bearing_in.push_back(0);
    l.bearing_out.push_back(0);
    l.edge_flags.push_back(f);
    l.edge_flags.push_back(back);
    l.car_speed_cms.push_back(1000);
    l.car_speed_cms.push_back(1000);
  };
  const uint32_t all = edge_flags::kWalk | edge_flags::kBicycle | edge_flags::kCar;
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) {
      const uint32_t v = r * side + c;
      if (c + 1 < side) pair(v, v + 1, all, r % 10 == 0 ? all & ~edge_flags::kCar : all);
      if (r + 1 < side) pair(v, v + side, all, all);
    }
  build_vertex_edge_index(l);
  return l;
}

void BM_VertexEdgeIndex(benchmark::State& state) {
  StreetLayer l = grid(1000);
  for (auto _ : state) build_vertex_edge_index(l);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.edge_count()));
}
BENCHMARK(BM_VertexEdgeIndex)->Unit(benchmark::kMillisecond);

// The rule changes the edge flags only, so they alone are restored before
// each run (untimed).
void BM_SmallComponentsAllModes(benchmark::State& state) {
  const StreetLayer base = grid(1000);
  StreetLayer l = base;
  for (auto _ : state) {
    state.PauseTiming();
    l.edge_flags = base.edge_flags;
    state.ResumeTiming();
    remove_small_components_all_modes(l, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(l.edge_flags.data());
  }
  state.SetItemsProcessed(state.iterations() * 3 * static_cast<int64_t>(base.vertex_count()));
}
BENCHMARK(BM_SmallComponentsAllModes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);  // threads

// Built layers by name, made once on every core.
const StreetLayer* built_layer(const std::string& name) {
  static std::map<std::string, std::optional<StreetLayer>> layers;
  auto it = layers.find(name);
  if (it == layers.end()) {
    std::optional<StreetLayer> l;
    if (name == "portland") {
      l = bench::shared_street_layer("portland/portland-central-filtered.osm.pbf", 0);
    } else if (const char* path = std::getenv("VELKORA_COMPONENTS_PBF")) {
      auto built = street_layer_from_osm(path, bench::read_bytes(path), 0);
      if (built) l = std::move(built).value();
    }
    it = layers.emplace(name, std::move(l)).first;
  }
  return it->second ? &*it->second : nullptr;
}

void rule_on_layer(benchmark::State& state, const std::string& name) {
  const StreetLayer* base = built_layer(name);
  if (!base) {
    state.SkipWithError("no such layer (shared data, or $VELKORA_COMPONENTS_PBF)");
    return;
  }
  StreetLayer l = *base;
  for (auto _ : state) {
    state.PauseTiming();
    l.edge_flags = base->edge_flags;
    state.ResumeTiming();
    remove_small_components_all_modes(l, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(l.edge_flags.data());
  }
  if (l.edge_flags != base->edge_flags) state.SkipWithError("the rule changed a finished layer");
  state.SetItemsProcessed(state.iterations() * 3 * static_cast<int64_t>(base->vertex_count()));
}

void BM_SmallComponentsPortland(benchmark::State& state) { rule_on_layer(state, "portland"); }
BENCHMARK(BM_SmallComponentsPortland)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);  // threads

void BM_SmallComponentsFile(benchmark::State& state) { rule_on_layer(state, "file"); }
BENCHMARK(BM_SmallComponentsFile)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);  // threads

}  // namespace

BENCHMARK_MAIN();
