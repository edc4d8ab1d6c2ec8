// Scenario geometry: the exact orientation predicate (filter path and exact
// path), point location in a ring, the polygon validity test, and the
// STR-tree build and query that find candidate polygons per street edge.
// Inputs are made here at city scale (Portland-like coordinates, fixed seed);
// bench/core/JtsGeometryBench.java times the same work in JTS 1.19.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "geometry/jts.hpp"

namespace {

using velkora::Envelope;
using velkora::Point;
using velkora::Ring;

// Returns 3n points, each triple stored as consecutive a, b, c, so a reader has to step by 3. The
// fixed seed gives the same points on each run, and the braces matter too: a braced list evaluates
// its draws from left to right.
std::vector<Point> random_triples(bool near_collinear, size_t n) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point> pts;
  for (size_t i = 0; i < n; ++i) {
    const Point a{-122.7 + 0.3 * u(rng), 45.4 + 0.3 * u(rng)};
    const Point b{-122.7 + 0.3 * u(rng), 45.4 + 0.3 * u(rng)};
    Point c{-122.7 + 0.3 * u(rng), 45.4 + 0.3 * u(rng)};
    if (near_collinear) {
      // t runs from -1 to 2, so c may fall before a, between a and b, or beyond b.
      const double t = 3 * u(rng) - 1;
      // c is put on the line through a and b, then its x moves by one representable double towards
      // zero. With t = 0.5 it lies next to the midpoint, off the line by about the size of the
      // rounding error.
      c = {std::nextafter(a.x + t * (b.x - a.x), 0.0), a.y + t * (b.y - a.y)};
    }
    pts.insert(pts.end(), {a, b, c});
  }
  return pts;
}

// Argument 1 selects near-collinear triples, 0 random ones. The results are summed and the sum is
// consumed after the loop, so that the calls are not optimized away.
void BM_orientation(benchmark::State& state) {
  const auto pts = random_triples(state.range(0) == 1, 4096);
  size_t i = 0;
  int sum = 0;
  for (auto _ : state) {
    sum += velkora::orientation_index(pts[i], pts[i + 1], pts[i + 2]);
    // 4096 triples make 12288 points, a multiple of 3, so the index wraps from 12285 to exactly 0
    // and i + 2 stays in range.
    i = (i + 3) % pts.size();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(state.range(0) == 1 ? "near-collinear (exact path)" : "random (filter)");
}
BENCHMARK(BM_orientation)->Arg(0)->Arg(1);

// Needs n of at least 1. The result has n + 1 points, counter-clockwise, the last a copy of the
// first so that the ring closes bit for bit.
Ring circle(Point c, double r, size_t n) {
  Ring ring;
  for (size_t k = 0; k < n; ++k) {
    const double a = 2 * M_PI * double(k) / double(n);
    ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  ring.push_back(ring[0]);
  return ring;
}

// Probes fill a square of half-width 0.012 around a circle of radius 0.01, so roughly 55 % fall
// inside and both outcomes are timed.
void BM_locate_in_ring(benchmark::State& state) {
  const Ring ring = circle({-122.65, 45.52}, 0.01, static_cast<size_t>(state.range(0)));
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-0.012, 0.012);
  std::vector<Point> probes;
  for (int i = 0; i < 1024; ++i) probes.push_back({-122.65 + u(rng), 45.52 + u(rng)});
  size_t i = 0;
  int sum = 0;
  for (auto _ : state) {
    sum += velkora::locate_in_ring(ring, probes[i]);
    i = (i + 1) % probes.size();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_locate_in_ring)->Arg(16)->Arg(256);

// The hole is concentric at half the radius, so the rings never touch and no defect can end the
// test early.
void BM_polygon_is_valid(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const velkora::Polygon polygon = {circle({-122.65, 45.52}, 0.01, n), circle({-122.65, 45.52}, 0.005, n / 2)};
  for (auto _ : state) benchmark::DoNotOptimize(velkora::polygon_is_valid(polygon));
  // Closing points are not counted: n = 100 gives 100 + 50 = 150 points per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (n + n / 2)));
  state.SetLabel("points per second");
}
BENCHMARK(BM_polygon_is_valid)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Feature envelopes: n boxes of 200 m to 2 km over a 30 km square. Edge
// envelopes: short street segments of up to 200 m over the same square.
std::vector<std::optional<Envelope>> feature_envelopes(size_t n) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> pos(0, 0.4), size(0.0025, 0.025);
  std::vector<std::optional<Envelope>> out;
  for (size_t i = 0; i < n; ++i) {
    const double x = -122.85 + pos(rng), y = 45.35 + pos(rng);
    // The order is min x, max x, min y, max y; width and height are drawn separately.
    out.push_back(Envelope{x, x + size(rng), y, y + size(rng)});
  }
  return out;
}

std::vector<Envelope> edge_envelopes(size_t n) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> pos(0, 0.4), size(0, 0.0025);
  std::vector<Envelope> out;
  for (size_t i = 0; i < n; ++i) {
    const double x = -122.85 + pos(rng), y = 45.35 + pos(rng);
    out.push_back(Envelope{x, x + size(rng), y, y + size(rng)});
  }
  return out;
}

// The envelopes are made before the timed loop; each iteration builds and destroys one whole tree.
void BM_str_tree_build(benchmark::State& state) {
  const auto envs = feature_envelopes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velkora::build_str_tree(envs).nodes.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * envs.size()));
}
BENCHMARK(BM_str_tree_build)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_str_tree_query(benchmark::State& state) {
  const auto tree = velkora::build_str_tree(feature_envelopes(static_cast<size_t>(state.range(0))));
  const auto edges = edge_envelopes(1 << 16);
  std::vector<uint32_t> out;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    velkora::str_tree_candidates(tree, edges[i], out);
    found += out.size();
    // The mask works as a modulo only because the edge count is a power of two: 65535 + 1 wraps to
    // 0.
    i = (i + 1) & (edges.size() - 1);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // A plain mean per query, not a rate over time.
  state.counters["candidates"] = benchmark::Counter(double(found) / double(state.iterations()));
}
BENCHMARK(BM_str_tree_query)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
