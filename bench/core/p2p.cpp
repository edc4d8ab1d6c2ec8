// Point-to-point car queries with turn restrictions on a synthetic city: a
// 150 x 150 grid of two-way streets about 100 m apart (22,500 vertices,
// 89,400 directed edges, car speeds from 20 to 70 km/h, random bearings so
// that every turn class occurs) with 450 turn restrictions (as many as the
// central Portland extract has), a fifth of them "only", a quarter through
// one or two via edges.
//
// Side by side in one run, over the same 200 origin-destination pairs and a
// 120-minute limit:
//   - BM_p2p_with_destination: a forward P2pSearch towards the destination
//     (straight-line bound, stop once no label can improve the destination);
//   - BM_p2p_without_destination: the same search run to exhaustion, then
//     best_label_at_linkage;
//   - BM_one_origin_search: route_from_origin + time_to_linkage, the one-origin
//     search of the street matrices (times only, no paths).
// Counters: labels per query and the peak RSS of the process; last, how often
// the bound makes the search towards the destination settle for a slower path.
//
// The BM_portland_* benchmarks run the same four on central Portland (the
// shared OSM file under $VELKORA_TEST_DATA, skipped without it): the street
// build with the file's 443 turn restrictions, 200 pairs of points within
// 150 m of streets, linked for cars by the standard linker, 1 to 5 km apart.
//
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   VELKORA_TEST_DATA=../shared/data build/bench_p2p
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "street/builder.hpp"
#include "street/components.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/p2p.hpp"
#include "street/routing/router.hpp"
#include "street/routing/search.hpp"

namespace {

using namespace velkora;

constexpr uint32_t kSide = 150;
constexpr int32_t kLimitS = 120 * 60;

StreetLayer make_city() {
  StreetLayer l;
  std::mt19937 rng(42);
  auto id = [](uint32_t r, uint32_t c) { return r * kSide + c; };
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) {
      l.vertex_lat.push_back(455'000'000 + static_cast<int32_t>(r) * 9'000);
      l.vertex_lon.push_back(-1'226'000'000 + static_cast<int32_t>(c) * 12'800);
      l.vertex_flags.push_back(0);
    }
  const uint32_t all = edge_flags::kWalk | edge_flags::kBicycle | edge_flags::kCar |
                       edge_flags::kLinkable | edge_flags::kLts2;
  auto pair = [&](uint32_t a, uint32_t b, uint8_t bearing) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.length_mm.push_back(static_cast<int32_t>(95'000 + rng() % 10'000));
    l.osm_id.push_back(static_cast<int64_t>(l.osm_id.size() + 1));
    l.street_class.push_back(2);
    l.geometry_range.push_back({0, 0});
    l.bearing_in.push_back(static_cast<uint8_t>(bearing + rng() % 9 - 4));
    l.bearing_out.push_back(static_cast<uint8_t>(bearing + rng() % 9 - 4));
    l.edge_flags.push_back(all);
    l.edge_flags.push_back(all);
    const int16_t speed = static_cast<int16_t>(556 + rng() % 1390);  // 20 to 70 km/h
    l.car_speed_cms.push_back(speed);
    l.car_speed_cms.push_back(speed);
  };
  for (uint32_t r = 0; r < kSide; ++r)
    for (uint32_t c = 0; c < kSide; ++c) {
      if (c + 1 < kSide) pair(id(r, c), id(r, c + 1), 64);  // east
      if (r + 1 < kSide) pair(id(r, c), id(r + 1, c), 0);   // north
    }
  build_vertex_edge_index(l);
  const size_t E = l.edge_count();
  // Restrictions along random car paths of 2 to 4 edges.
  auto out_of = [&](uint32_t e) {
    std::vector<uint32_t> c;
    for (uint32_t x : out_edges(l, edge_head(l, e)))
      if (x != (e ^ 1u)) c.push_back(x);
    return c;
  };
  for (int i = 0; i < 450; ++i) {
    std::vector<uint32_t> chain{static_cast<uint32_t>(rng() % E)};
    const uint32_t vias = rng() % 4 == 0 ? 1 + rng() % 2 : 0;
    for (uint32_t k = 0; k <= vias; ++k) {
      auto c = out_of(chain.back());
      chain.push_back(c[rng() % c.size()]);
    }
    TurnRestriction r;
    r.from_edge = chain.front();
    r.to_edge = chain.back();
    r.via_edges.assign(chain.begin() + 1, chain.end() - 1);
    r.is_only = rng() % 5 == 0;
    r.osm_relation_id = 1000 + i;
    l.turn_restrictions.push_back(r);
  }
  for (uint32_t i = 0; i < l.turn_restrictions.size(); ++i) {
    l.restriction_starts.emplace_back(l.turn_restrictions[i].from_edge, i);
    l.edge_flags[l.turn_restrictions[i].from_edge] |= edge_flags::kRestrictionStart;
  }
  std::sort(l.restriction_starts.begin(), l.restriction_starts.end());
  return l;
}

const StreetLayer& city() {
  static const StreetLayer l = make_city();
  return l;
}

// Central Portland from the shared OSM file (under $VELKORA_TEST_DATA): the
// street build with its 443 turn restrictions; empty when the file is absent.
const StreetLayer& portland() {
  static const StreetLayer l = [] {
    auto r = bench::shared_street_layer("portland/portland-central-filtered.osm.pbf", 8);
    return r ? std::move(*r) : StreetLayer{};
  }();
  return l;
}

Linkage link_at(const StreetLayer& l, uint32_t p, int32_t along, int32_t off) {
  Linkage k{1, 2 * p, l.from_vertex[p], l.to_vertex[p], along, l.length_mm[p] - along, off, 0, 0, 0};
  const double f = static_cast<double>(along) / l.length_mm[p];
  k.snap_lat = static_cast<int32_t>(l.vertex_lat[k.from_vertex] + f * (l.vertex_lat[k.to_vertex] - l.vertex_lat[k.from_vertex]));
  k.snap_lon = static_cast<int32_t>(l.vertex_lon[k.from_vertex] + f * (l.vertex_lon[k.to_vertex] - l.vertex_lon[k.from_vertex]));
  return k;
}

// Origin-destination pairs 1 to 5 km apart (straight line).
struct Query {
  Linkage from, to;
};
const std::vector<Query>& grid_queries() {
  static const std::vector<Query> q = [] {
    const StreetLayer& l = city();
    std::mt19937 rng(7);
    std::vector<Query> out;
    while (out.size() < 200) {
      auto random_link = [&] {
        uint32_t p = static_cast<uint32_t>(rng() % l.pair_count());
        return link_at(l, p, static_cast<int32_t>(rng() % static_cast<uint32_t>(l.length_mm[p])),
                       static_cast<int32_t>(rng() % 50'000));
      };
      Query q{random_link(), random_link()};
      const double dy = (q.to.snap_lat - q.from.snap_lat) * 0.0111;
      const double dx = (q.to.snap_lon - q.from.snap_lon) * 0.0078;
      const double m = std::sqrt(dx * dx + dy * dy);
      if (m >= 1000 && m <= 5000) out.push_back(q);
    }
    return out;
  }();
  return q;
}

// Portland: points within 150 m of random street vertices, linked for cars
// by the standard linker (300 m, else 1,600 m), paired 1 to 5 km apart.
const std::vector<Query>& portland_queries() {
  static const std::vector<Query> q = [] {
    const StreetLayer& l = portland();
    std::vector<Query> out;
    if (l.vertex_count() == 0) return out;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<uint32_t> scratch;
    auto random_link = [&] {
      for (;;) {
        const uint32_t v = static_cast<uint32_t>(rng() % l.vertex_count());
        const double metres = 150 * u(rng), angle = 6.283185307179586 * u(rng);
        const double lat = l.vertex_lat[v] / 1e7 + metres * std::cos(angle) / 111'111.111;
        const double lon = l.vertex_lon[v] / 1e7 +
                           metres * std::sin(angle) / (111'111.111 * std::cos(lat * 0.017453292519943295));
        const Linkage k = link_point_standard(l, lat, lon, StreetMode::Car, scratch);
        if (k.found) return k;
      }
    };
    while (out.size() < 200) {
      Query q{random_link(), random_link()};
      const double dy = (q.to.snap_lat - q.from.snap_lat) * 0.0111;
      const double dx = (q.to.snap_lon - q.from.snap_lon) * 0.0078;
      const double m = std::sqrt(dx * dx + dy * dy);
      if (m >= 1000 && m <= 5000) out.push_back(q);
    }
    return out;
  }();
  return q;
}

const P2pSpeeds kSpeeds{speed_mps(3.6), speed_mps(12), 2};

struct Net {
  const StreetLayer& layer;
  const std::vector<Query>& queries;
};
Net grid() { return {city(), grid_queries()}; }
Net portland_net() { return {portland(), portland_queries()}; }

bool missing(benchmark::State& state, const Net& n) {
  if (!n.queries.empty()) return false;
  state.SkipWithError("no street layer: set VELKORA_TEST_DATA to the shared data directory");
  return true;
}

void report(benchmark::State& state, const Net& n, double labels) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["labels_per_query"] = labels / static_cast<double>(n.queries.size());
  state.counters["queries_per_s"] = benchmark::Counter(static_cast<double>(n.queries.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// One forward car search per query, towards the destination (with the
// bound) or to exhaustion, then the best label at the destination point.
void p2p(benchmark::State& state, const Net& n, bool towards_destination) {
  if (missing(state, n)) return;
  double labels = 0;
  for (auto _ : state) {
    labels = 0;
    for (const Query& q : n.queries) {
      P2pSearch s = new_p2p_search(n.layer, StreetMode::Car, kSpeeds, false);
      s.time_limit_s = kLimitS;
      if (towards_destination) s.destination = q.to;
      set_origin(s, q.from);
      run_p2p_search(s);
      benchmark::DoNotOptimize(best_label_at_linkage(s, q.to));
      labels += static_cast<double>(s.labels.size());
    }
  }
  report(state, n, labels);
}

void one_origin(benchmark::State& state, const Net& n) {
  if (missing(state, n)) return;
  const StreetRouter r = new_street_router(n.layer, StreetMode::Car, 3.6, 12, 2);
  StreetSearchState st = new_street_search_state(n.layer);
  for (auto _ : state) {
    for (const Query& q : n.queries) {
      route_from_origin(n.layer, r, q.from, kLimitS, st);
      benchmark::DoNotOptimize(time_to_linkage(n.layer, r, q.from, q.to, st));
    }
  }
  report(state, n, 0);
}

// Not a timing: the share of queries where the search towards the destination
// settles for a slower path than the exhaustive search (the car bound at
// 2.22 m/s overestimates), and their mean excess in seconds.
void bound_quality(benchmark::State& state, const Net& n) {
  if (missing(state, n)) return;
  double slower = 0, excess = 0;
  for (auto _ : state) {
    slower = excess = 0;
    for (const Query& q : n.queries) {
      P2pSearch a = new_p2p_search(n.layer, StreetMode::Car, kSpeeds, false);
      a.time_limit_s = kLimitS;
      a.destination = q.to;
      set_origin(a, q.from);
      run_p2p_search(a);
      P2pSearch b = new_p2p_search(n.layer, StreetMode::Car, kSpeeds, false);
      b.time_limit_s = kLimitS;
      set_origin(b, q.from);
      run_p2p_search(b);
      const int32_t ta = best_label_at_linkage(a, q.to).time, tb = best_label_at_linkage(b, q.to).time;
      if (ta != tb) {
        ++slower;
        excess += ta - tb;
      }
    }
  }
  state.counters["slower_share"] = slower / static_cast<double>(n.queries.size());
  state.counters["mean_excess_s"] = slower > 0 ? excess / slower : 0;
}

void BM_p2p_with_destination(benchmark::State& s) { p2p(s, grid(), true); }
void BM_p2p_without_destination(benchmark::State& s) { p2p(s, grid(), false); }
void BM_one_origin_search(benchmark::State& s) { one_origin(s, grid()); }
void BM_bound_result_quality(benchmark::State& s) { bound_quality(s, grid()); }
void BM_portland_p2p_with_destination(benchmark::State& s) { p2p(s, portland_net(), true); }
void BM_portland_p2p_without_destination(benchmark::State& s) { p2p(s, portland_net(), false); }
void BM_portland_one_origin_search(benchmark::State& s) { one_origin(s, portland_net()); }
void BM_portland_bound_result_quality(benchmark::State& s) { bound_quality(s, portland_net()); }

BENCHMARK(BM_p2p_with_destination)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p2p_without_destination)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_one_origin_search)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bound_result_quality)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_portland_p2p_with_destination)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_portland_p2p_without_destination)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_portland_one_origin_search)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_portland_bound_result_quality)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
