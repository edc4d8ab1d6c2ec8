// Ride and street-leg geometry of itineraries.
//
//   - BM_cut_shape_at_stops: the line of one ride on a 100-stop pattern whose
//     shape has 5,000 points (every stop located on the shape, every one of
//     the 99 hops cut, as each ride does), for a short ride (2 hops) and the
//     whole pattern; beside it BM_cut_shape_stored_positions, the same ride
//     with the stop positions a feed's shape_dist_traveled gives (no
//     locating). JTS 1.19 does the same work in core/JtsShapeCutBench.java
//     (LocationIndexedLine.project of the 100 stops, then extractLine of the
//     99 hops), for side-by-side figures.
//   - BM_portland_direct_street_trip: direct_street_trip per pair on central
//     Portland (the shared OSM file under $VELKORA_TEST_DATA, skipped
//     without it) for CAR with the file's 443 turn restrictions and for WALK,
//     with osm_link_ids; beside it BM_portland_p2p_only, the same linking and
//     search without reading the leg (points, length, ids), so that the
//     difference is the cost of the leg itself.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_ride_geometry
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "itinerary/hops.hpp"
#include "itinerary/links.hpp"
#include "itinerary/request.hpp"
#include "itinerary/via.hpp"
#include "bench_support.hpp"
#include "street/builder.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/p2p.hpp"
#include "transit/layer.hpp"

namespace {

using namespace velkora;

constexpr size_t kShapePoints = 5000;
constexpr size_t kStops = 100;

// A winding shape of 5,000 points near Portland (steps of about 20 m) and
// 100 stops a few metres off it, evenly spread along it.
struct RideFixture {
  StreetLayer street;
  TransitLayer transit;
  TransitLayer stored;  // the same with stop positions
};

RideFixture make_ride() {
  RideFixture f;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> turn(-0.3, 0.3), off(-0.00003, 0.00003);
  std::vector<ShapePoint> shape;
  double lon = -122.68, lat = 45.52, heading = 0.5;
  for (size_t i = 0; i < kShapePoints; ++i) {
    shape.push_back({lon, lat});
    heading += turn(rng);
    lon += 0.00025 * std::cos(heading);
    lat += 0.00018 * std::sin(heading);
  }
  TransitLayer& t = f.transit;
  t.feeds = {"f"};
  Pattern p;
  std::vector<ShapePosition> positions;
  for (size_t k = 0; k < kStops; ++k) {
    const size_t at = k * (kShapePoints - 1) / (kStops - 1);
    t.stop_ids.push_back("f:" + std::to_string(k));
    t.stop_lon.push_back(shape[at].first + off(rng));
    t.stop_lat.push_back(shape[at].second + off(rng));
    t.stop_vertex.push_back(-1);
    p.stops.push_back(static_cast<uint32_t>(k));
    positions.push_back({static_cast<uint32_t>(std::min(at, kShapePoints - 2)), at == kShapePoints - 1 ? 0.0f : 0.25f});
  }
  positions.back() = {static_cast<uint32_t>(kShapePoints - 1), 0.0f};
  t.patterns.push_back(p);
  t.shapes.push_back(shape);
  t.pattern_shape.push_back(ShapeIdx(0));
  t.pattern_shape_positions.push_back(std::nullopt);
  f.stored = t;
  f.stored.pattern_shape_positions[0] = positions;
  return f;
}

const RideFixture& ride() {
  static const RideFixture f = make_ride();
  return f;
}

void BM_cut_shape_at_stops(benchmark::State& state) {
  const RideFixture& f = ride();
  const size_t a = static_cast<size_t>(state.range(0)), b = static_cast<size_t>(state.range(1));
  size_t points = 0;
  for (auto _ : state) {
    auto line = cut_shape_at_stops(f.street, f.transit, PatternIdx(0), a, b);
    if (!line) state.SkipWithError("the ride failed");
    points = line.ok() ? line.value().size() : 0;
    benchmark::DoNotOptimize(line);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_cut_shape_at_stops)->Args({40, 42})->Args({0, 99})->Unit(benchmark::kMicrosecond);

void BM_cut_shape_stored_positions(benchmark::State& state) {
  const RideFixture& f = ride();
  const size_t a = static_cast<size_t>(state.range(0)), b = static_cast<size_t>(state.range(1));
  for (auto _ : state) {
    auto line = cut_shape_at_stops(f.street, f.stored, PatternIdx(0), a, b);
    if (!line) state.SkipWithError("the ride failed");
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_cut_shape_stored_positions)->Args({40, 42})->Args({0, 99})->Unit(benchmark::kMicrosecond);

// ---- direct street trips on central Portland --------------------------------------------------

struct Portland {
  StreetLayer layer;
  std::vector<std::pair<GeoPoint, GeoPoint>> pairs;  // 1 to 5 km apart
  bool ok = false;
};

const Portland& portland() {
  static const Portland p = [] {
    Portland out;
    auto built = bench::shared_street_layer("portland/portland-central-filtered.osm.pbf", 4);
    if (!built) return out;
    out.layer = std::move(*built);
    std::mt19937 rng(12);
    std::uniform_int_distribution<size_t> vertex(0, out.layer.vertex_count() - 1);
    auto point = [&](size_t v) {
      return GeoPoint{out.layer.vertex_lat[v] / 1e7 + 0.0004, out.layer.vertex_lon[v] / 1e7 + 0.0004};
    };
    while (out.pairs.size() < 200) {
      const GeoPoint a = point(vertex(rng)), b = point(vertex(rng));
      const double dlat = (a.lat - b.lat) * 111'195, dlon = (a.lon - b.lon) * 111'195 * 0.7;
      const double d = std::sqrt(dlat * dlat + dlon * dlon);
      if (d >= 1000 && d <= 5000) out.pairs.push_back({a, b});
    }
    out.ok = true;
    return out;
  }();
  return p;
}

ItineraryRequest request_for(StreetMode mode) {
  ItineraryRequest r = default_itinerary_request();
  r.mode = mode;
  r.osm_link_ids = true;
  return r;
}

void BM_portland_direct_street_trip(benchmark::State& state) {
  const Portland& p = portland();
  if (!p.ok) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  const ItineraryRequest r = request_for(static_cast<StreetMode>(state.range(0)));
  std::vector<uint32_t> scratch;
  size_t i = 0, found = 0, points = 0;
  for (auto _ : state) {
    const auto& [a, b] = p.pairs[i++ % p.pairs.size()];
    ViaWayRecorder recorder;
    recorder.memo.emplace();
    auto plan = direct_street_trip(p.layer, r, a.lat, a.lon, b.lat, b.lon, scratch, recorder);
    if (plan) {
      ++found;
      points += plan->legs[0].points.size();
    }
    benchmark::DoNotOptimize(plan);
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(i));
  state.counters["points"] = benchmark::Counter(static_cast<double>(points) / static_cast<double>(found ? found : 1));
}
BENCHMARK(BM_portland_direct_street_trip)
    ->Arg(static_cast<int>(StreetMode::Car))
    ->Arg(static_cast<int>(StreetMode::Walk))
    ->Unit(benchmark::kMillisecond);

void BM_portland_p2p_only(benchmark::State& state) {
  const Portland& p = portland();
  if (!p.ok) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  const ItineraryRequest r = request_for(static_cast<StreetMode>(state.range(0)));
  std::vector<uint32_t> scratch;
  size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = p.pairs[i++ % p.pairs.size()];
    const Linkage o = link_point_standard(p.layer, a.lat, a.lon, r.mode, scratch);
    const Linkage d = link_point_standard(p.layer, b.lat, b.lon, r.mode, scratch);
    if (!o.found || !d.found) continue;
    P2pSearch s = new_p2p_search(p.layer, r.mode, request_speeds(r), false);
    s.time_limit_s = 120 * 60;
    s.choice_map.emplace();
    set_origin(s, o);
    s.destination = d;
    run_p2p_search(s);
    benchmark::DoNotOptimize(best_label_at_linkage(s, d));
  }
}
BENCHMARK(BM_portland_p2p_only)
    ->Arg(static_cast<int>(StreetMode::Car))
    ->Arg(static_cast<int>(StreetMode::Walk))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
