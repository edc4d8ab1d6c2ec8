// Egress tables and the per-origin access search.
//
// Egress/<mode>/<threads>: the egress table of 10,000 random points of
// atlanta's street box (walk, bicycle, car: 0, 1, 2) at 1 and 8 threads, the
// links made once beforehand. Beside it, EgressEveryPair/<mode>: the same
// table with every stop tried against every point (no latitude index; walk
// reads the walk tables, bicycle and car search once per stop as the
// builder does), on one thread: what the boxes and the index save.
//
// Access/<mode>: origin_access_search of one origin on cobb-county, 200
// origins beside its stops in turn, 1,000 destinations, the defaults
// (120 minutes of walking or driving, 3.6 km/h): walk (0), car with its
// walking continuation (2). AccessCarOnly: the car search of the same
// origins alone (route_from_origin and the same direct times and stops), so
// that the difference is the continuation. Counter stops: access stops per
// origin.
//
// Data: $VELKORA_TEST_DATA (the shared data directory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "raptor/access.hpp"
#include "street/routing/search.hpp"
#include "transit/egress.hpp"
#include "transit/walk.hpp"

namespace {

using namespace velkora;

// Null also when the area has no transit, so callers may dereference transit_layer after one null
// check.
const Network* network(const std::string& area) {
  const Network* n = bench::area_network(area, bench::AreaFiles::All, 8);
  return n && n->has_transit() ? n : nullptr;
}

// Linux gives ru_maxrss in KiB, so 2,097,152 becomes 2,048 MiB. It is the high-water mark of the
// whole process and never falls: a benchmark run after a hungrier one reports the earlier peak, so
// compare memory between separate runs with a filter.
void report_rss(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

constexpr size_t kPoints = 10000;

// links[i] belongs to points[i] and holds for one mode only. A null net marks a case not yet made.
struct EgressCase {
  const Network* net = nullptr;
  std::vector<GeoPoint> points;
  std::vector<Linkage> links;
};

// Makes the case on the first call for a mode and keeps it for later thread counts. Map nodes do
// not move, so a returned pointer stays good when other modes are added. With no network the entry
// keeps its null net and the next call tries again.
const EgressCase* egress_case(StreetMode mode) {
  static std::map<StreetMode, EgressCase> cases;
  EgressCase& c = cases[mode];
  if (!c.net) {
    c.net = network("atlanta");
    if (!c.net) return nullptr;
    c.points = bench::box_points(*c.net->street_layer.bbox, kPoints, 29u);
    auto links = link_destinations_expanded(c.net->street_layer, c.points, mode, 8, CancelFlag());
    c.links = std::move(links).value();
  }
  return &c;
}

// The outer list runs over points, so this sums the stops of each point: lists of 2, 0 and 3 stops
// give 5.
size_t pairs_of(const EgressTable& t) {
  size_t n = 0;
  for (const auto& l : t) n += l.size();
  return n;
}

void BM_Egress(benchmark::State& state) {
  // The argument is cast straight to the enum, so the numbers in the registrations below must
  // follow the values of StreetMode.
  const auto mode = static_cast<StreetMode>(state.range(0));
  const size_t threads = static_cast<size_t>(state.range(1));
  const EgressCase* c = egress_case(mode);
  if (!c) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  const Network& n = *c->net;
  size_t pairs = 0;
  for (auto _ : state) {
    auto t = mode == StreetMode::Walk
                 ? walk_egress_to_points(*n.transit_layer, n.walk_transfers.stop_walk_tables,
                                         n.street_layer, c->points, c->links, threads, CancelFlag())
                 : street_egress_by_mode(n.street_layer, *n.transit_layer, mode, c->points, c->links,
                                         threads, CancelFlag());
    pairs = pairs_of(*t);
    benchmark::DoNotOptimize(t);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  report_rss(state);
}

// Every stop against every point, with the builders' own per-stop values.
void BM_EgressEveryPair(benchmark::State& state) {
  const auto mode = static_cast<StreetMode>(state.range(0));
  const EgressCase* c = egress_case(mode);
  if (!c) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  const Network& n = *c->net;
  const StreetLayer& l = n.street_layer;
  const TransitLayer& t = *n.transit_layer;
  const double radius = mode == StreetMode::Walk      ? kWalkEgressRadiusM
                        : mode == StreetMode::Bicycle ? kBikeEgressRadiusM
                                                      : kCarEgressRadiusM;
  const StreetRouter car = build_street_router(l, StreetMode::Car, RouterSpeeds{1.3f, 4.0f, 1300, 2220}, 4);
  StreetSearchState state_car = new_street_search_state(l);
  DistanceScratch scratch = new_distance_scratch(l);
  std::vector<uint32_t> candidates, reached;
  // One slot per street vertex, shared by all stops. Every slot must be kUnreached when a stop
  // begins, or the stop would inherit distances of the one before.
  std::vector<int32_t> values(l.vertex_count(), kUnreached);
  size_t pairs = 0;
  for (auto _ : state) {
    EgressTable table(c->points.size());
    for (size_t s = 0; s < t.stop_vertex.size(); ++s) {
      const int32_t v = t.stop_vertex[s];
      // A negative vertex means the stop has no place on the street network.
      if (v < 0) continue;
      // Walk and bicycle fill values; car points this at the router's own times instead, which
      // saves a copy and leaves reached empty.
      const std::vector<int32_t>* at = &values;
      reached.clear();
      if (mode == StreetMode::Walk) {
        if (!n.walk_transfers.stop_walk_tables[s]) continue;
        for (const auto& [x, mm] : *n.walk_transfers.stop_walk_tables[s]) {
          values[x] = mm;
          reached.push_back(x);
        }
      } else {
        // Layer coordinates are whole numbers of 1e-7 degree: 337490000 becomes 33.749.
        const Linkage link = link_point_standard(l, l.vertex_lat[v] / 1e7, l.vertex_lon[v] / 1e7, mode, candidates);
        if (!link.found) continue;
        if (mode == StreetMode::Car) {
          route_from_origin(l, car, link, 1800, state_car);
          at = &state_car.vertex_times;
        } else {
          empty_distance_heap(scratch);
          // The two directions of a street differ in the lowest bit of the edge number: link.edge
          // 6 or 7 gives 7 here (back, towards from_vertex) and 6 below (forward, towards
          // to_vertex). Each starts with the way to the street plus the stretch to its own end, so
          // 5,000 mm off the street and 20,000 mm along make 25,000 mm.
          label_edge(scratch, link.edge | 1u, link.off_street_mm + link.along_from_mm);
          label_edge(scratch, link.edge & ~1u, link.off_street_mm + link.along_to_mm);
          expand_distance_search(l, scratch, edge_flags::kWalk | edge_flags::kBicycle, 5000000);
          collect_vertex_distances(l, scratch, reached);
          // Each distance is copied out before its slot in the scratch is set back, so the next
          // stop's search does not meet this stop's distances.
          for (uint32_t x : reached) {
            values[x] = scratch.vertex_best[x];
            scratch.vertex_best[x] = kUnreached;
          }
        }
      }
      const DegreeBox box = search_envelope(t, l, StopIdx::at(s), radius);
      for (size_t i = 0; i < c->points.size(); ++i) {
        const GeoPoint& p = c->points[i];
        // The comparisons are strict: a point on the box's edge is left out, even where its
        // vertices have values.
        if (!(box.min_lat < p.lat && p.lat < box.max_lat && box.min_lon < p.lon && p.lon < box.max_lon))
          continue;
        const Linkage& d = c->links[i];
        // The car branch works on vertex times, the others on distances in millimetres, so the
        // table's unit depends on the mode.
        const int32_t value = mode == StreetMode::Car
                                  ? egress_time_via_link(l, *at, d)
                                  : distance_via_link((*at)[d.from_vertex], (*at)[d.to_vertex], d);
        // Stops are tried in rising order, so each point's list is sorted by stop and holds no
        // entry for a stop that cannot reach it.
        if (d.found && value != kUnreached) table[i].emplace_back(StopIdx::at(s), value);
      }
      // Clears just the slots this stop wrote, which costs far less than refilling the whole array
      // when few vertices were reached.
      for (uint32_t x : reached) values[x] = kUnreached;
    }
    pairs = pairs_of(table);
    benchmark::DoNotOptimize(table);
  }
  // Same counter name as in BM_Egress, so the two tables can be compared by size.
  state.counters["pairs"] = static_cast<double>(pairs);
}

// ---- access ---------------------------------------------------------------------

struct AccessCase {
  const Network* net = nullptr;
  std::vector<GeoPoint> origins;
  std::vector<Linkage> links;  // of 1,000 destinations, for the mode
  AccessRouters routers;
};

const AccessCase* access_case(StreetMode mode) {
  static std::map<StreetMode, AccessCase> cases;
  AccessCase& c = cases[mode];
  if (!c.net) {
    c.net = network("cobb-county");
    if (!c.net) return nullptr;
    const TransitLayer& t = *c.net->transit_layer;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-0.003, 0.003);
    // Steps through the stops by sevens, wrapping round: with 20 stops the order is 0, 7, 14, 1,
    // 8. A stop met again gives a new origin, as the jitter (up to 0.003 degrees, about 330 m of
    // latitude) is drawn afresh; the fixed seed repeats the same origins in every run.
    for (size_t s = 0; c.origins.size() < 200; s = (s + 7) % t.stop_vertex.size())
      if (t.stop_vertex[s] >= 0) c.origins.push_back({t.stop_lat[s] + jitter(rng), t.stop_lon[s] + jitter(rng)});
    const auto points = bench::box_points(*c.net->street_layer.bbox, 1000, 11u);
    c.links = std::move(link_destinations_expanded(c.net->street_layer, points, mode, 8, CancelFlag())).value();
    SearchOptions o = default_search_options();
    o.access_mode = mode;
    c.routers = build_access_routers(c.net->street_layer, o);
  }
  return &c;
}

void BM_Access(benchmark::State& state) {
  const auto mode = static_cast<StreetMode>(state.range(0));
  const AccessCase* c = access_case(mode);
  if (!c) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  // Kept across iterations, so its memory can be reused from one origin to the next.
  AccessBuffers b;
  size_t i = 0, stops = 0, origins = 0;
  for (auto _ : state) {
    const GeoPoint& p = c->origins[i++ % c->origins.size()];
    // A failed search adds to neither sum, so the counter is a mean over the origins that
    // succeeded, though its time is still measured.
    if (origin_access_search(c->routers, c->net->street_layer, *c->net->transit_layer, p.lat, p.lon,
                             c->links, b)) {
      stops += b.access_stops.size();
      ++origins;
    }
  }
  state.counters["stops"] = origins ? static_cast<double>(stops) / origins : 0;
}

// The car search of the same origins without walking on.
void BM_AccessCarOnly(benchmark::State& state) {
  const AccessCase* c = access_case(StreetMode::Car);
  if (!c) {
    state.SkipWithError("set VELKORA_TEST_DATA to the shared data directory");
    return;
  }
  AccessRouters car_only = c->routers;
  // Done on a copy: the cached case keeps its walking router for BM_Access.
  car_only.walking.reset();
  AccessBuffers b;
  size_t i = 0, stops = 0, origins = 0;
  for (auto _ : state) {
    const GeoPoint& p = c->origins[i++ % c->origins.size()];
    if (origin_access_search(car_only, c->net->street_layer, *c->net->transit_layer, p.lat, p.lon,
                             c->links, b)) {
      stops += b.access_stops.size();
      ++origins;
    }
  }
  state.counters["stops"] = origins ? static_cast<double>(stops) / origins : 0;
}

}  // namespace

// Wall time, because the default CPU time covers the main thread only and would miss the work of
// the other threads.
BENCHMARK(BM_Egress)->ArgsProduct({{0, 1, 2}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
// DenseRange includes both ends, so this runs modes 0, 1 and 2.
BENCHMARK(BM_EgressEveryPair)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Access)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessCarOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
