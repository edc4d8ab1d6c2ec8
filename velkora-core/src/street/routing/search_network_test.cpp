// The one-origin search and the street matrix on networks built from real
// OpenStreetMap extracts (the shared atlanta, portland, cobb-county, andorra
// and beatty files): vertex times against a Dijkstra search on the router's
// graph and against the search as it was first written (labels by edge for
// every mode, the restricted search's binary heap with its own sift rules),
// and matrices with the real linker against one such search per origin.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "network/build.hpp"
#include "reference_search.hpp"
#include "search_oracle.hpp"
#include "street_files.hpp"
#include "street/link.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/router.hpp"
#include "street/scenario/model.hpp"
#include "street/scenario/apply.hpp"
#include "street/routing/search.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

const Network& network(const std::string& area, const std::string& elevation = "none") {
  return testing::shared_network(area, elevation);
}

// `n` random points of the layer's bounding box, shrunk by a tenth on every
// side, that the standard linking links for `mode`.
std::vector<Linkage> linked_points(const StreetLayer& l, StreetMode mode, size_t n, uint32_t seed) {
  const LatLonBox& b = *l.bbox;
  std::mt19937 rng(seed);
  const double dlat = (b.max_lat - b.min_lat) * 1e-7, dlon = (b.max_lon - b.min_lon) * 1e-7;
  std::uniform_real_distribution<double> u(0.1, 0.9);
  std::vector<uint32_t> scratch;
  std::vector<Linkage> out;
  for (int tries = 0; out.size() < n && tries < 1000; ++tries) {
    Linkage k = link_point_standard(l, b.min_lat * 1e-7 + u(rng) * dlat, b.min_lon * 1e-7 + u(rng) * dlon,
                                    mode, scratch);
    if (k.found) out.push_back(k);
  }
  EXPECT_EQ(out.size(), n);
  return out;
}

// The layer without its turn restrictions: a car router on it keeps one
// label per edge, which the oracle models.
StreetLayer without_restrictions(const StreetLayer& l) {
  StreetLayer c = l;
  c.turn_restrictions.clear();
  c.no_turn_restrictions.clear();
  c.restriction_starts.clear();
  for (uint32_t& f : c.edge_flags) f &= ~edge_flags::kRestrictionStart;
  clear_caches(c);
  return c;
}

size_t connector_edges(const StreetLayer& l) {
  size_t n = 0;
  for (uint32_t f : l.edge_flags) n += (f & edge_flags::kConnector) != 0;
  return n;
}

// Searches from `origins` and compares every vertex time with the oracle's;
// returns the number of (origin, vertex) times that were reached.
size_t expect_oracle_times(const StreetLayer& l, const testing::OracleRequest& q,
                           const std::vector<Linkage>& origins, int32_t limit) {
  const StreetRouter r = new_street_router(l, q.mode, q.walk_kmh, q.bike_kmh, q.max_lts);
  testing::SearchOracle oracle(l, q);
  StreetSearchState s = new_street_search_state(l);
  size_t reached = 0;
  for (size_t i = 0; i < origins.size(); ++i) {
    route_from_origin(l, r, origins[i], limit, s);
    const std::vector<int64_t> want = oracle.vertex_times(origins[i], limit);
    const std::vector<int64_t> got = testing::as_oracle_times(s.vertex_times);
    size_t wrong = 0;
    uint32_t first = 0;
    for (uint32_t v = 0; v < l.vertex_count(); ++v) {
      if (got[v] != want[v] && wrong++ == 0) first = v;
      reached += got[v] != testing::kOracleUnreached;
    }
    EXPECT_EQ(wrong, 0u) << "origin " << i << " (edge " << origins[i].edge << "): " << wrong
                         << " vertex times differ, the first at vertex " << first << ": " << got[first]
                         << " s, the oracle " << want[first] << " s";
  }
  return reached;
}

struct WalkBikeCase {
  const char* area;
  const char* elevation;
  StreetMode mode;
  uint32_t max_lts;
  int32_t limit;
};

TEST(SearchOnRealNetworks, WalkAndBicycleTimesEqualADijkstraThatTakesNoTwoConnectorsInARow) {
  VK_REQUIRE_SHARED_DATA();
  const WalkBikeCase cases[] = {
      {"atlanta", "none", StreetMode::Walk, 2, 7200},    {"atlanta", "none", StreetMode::Walk, 2, 900},
      {"atlanta", "none", StreetMode::Bicycle, 1, 3600}, {"atlanta", "none", StreetMode::Bicycle, 2, 3600},
      {"atlanta", "none", StreetMode::Bicycle, 3, 3600}, {"atlanta", "none", StreetMode::Bicycle, 4, 600},
      {"portland", "none", StreetMode::Walk, 2, 7200},   {"portland", "tobler", StreetMode::Walk, 2, 7200},
      {"portland", "tobler", StreetMode::Bicycle, 1, 3600}, {"portland", "minetti", StreetMode::Bicycle, 4, 3600},
      {"portland", "none", StreetMode::Bicycle, 3, 1200},
  };
  for (const WalkBikeCase& c : cases) {
    SCOPED_TRACE(std::string(c.area) + " " + c.elevation + " mode " + std::to_string(static_cast<int>(c.mode)) +
                 " max_lts " + std::to_string(c.max_lts) + " limit " + std::to_string(c.limit));
    const StreetLayer& l = network(c.area, c.elevation).street_layer;
    ASSERT_EQ(l.slope_factors.empty(), std::string(c.elevation) == "none");
    // Stop and park-and-ride connectors are there for the rule to matter.
    ASSERT_GT(connector_edges(l), 0u);
    const auto origins = linked_points(l, c.mode, 5, c.limit + c.max_lts);
    const size_t reached = expect_oracle_times(l, {c.mode, 4.2, 13.5, c.max_lts}, origins, c.limit);
    EXPECT_GT(reached, origins.size() * l.vertex_count() / 50);  // the searches went far
  }
}

TEST(SearchOnRealNetworks, CarTimesWithTurnCostsEqualAnEdgeBasedDijkstra) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"andorra", "beatty"}) {
    SCOPED_TRACE(area);
    const StreetLayer& l = network(area).street_layer;
    ASSERT_TRUE(l.restriction_starts.empty());  // the files hold no turn restrictions
    const StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
    ASSERT_FALSE(r.restrictions);
    const auto origins = linked_points(l, StreetMode::Car, 6, 3);
    const testing::OracleRequest car{StreetMode::Car, 3.6, 12, 2};
    EXPECT_GT(expect_oracle_times(l, car, origins, 7200), origins.size() * 20);
    expect_oracle_times(l, car, linked_points(l, StreetMode::Car, 4, 4), 300);
  }
  // The restricted cities with their restrictions taken out.
  for (const char* area : {"atlanta", "portland"}) {
    SCOPED_TRACE(area);
    const StreetLayer l = without_restrictions(network(area).street_layer);
    const StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
    ASSERT_FALSE(r.restrictions);
    const auto origins = linked_points(l, StreetMode::Car, 5, 5);
    EXPECT_GT(expect_oracle_times(l, {StreetMode::Car, 3.6, 12, 2}, origins, 1800),
              origins.size() * l.vertex_count() / 10);
  }
}

// A restricted car search never beats the unrestricted one (restrictions
// only remove paths), and it differs somewhere on a city with hundreds of
// restrictions.
TEST(SearchOnRealNetworks, TurnRestrictionsOnlyRemovePaths) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer& l = network("portland").street_layer;
  const StreetLayer free = without_restrictions(l);
  const StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  const StreetRouter rf = new_street_router(free, StreetMode::Car, 3.6, 12, 2);
  ASSERT_TRUE(r.restrictions);
  StreetSearchState s = new_street_search_state(l), sf = new_street_search_state(free);
  size_t slower = 0;
  for (const Linkage& o : linked_points(l, StreetMode::Car, 6, 9)) {
    route_from_origin(l, r, o, 1800, s);
    route_from_origin(free, rf, o, 1800, sf);
    for (uint32_t v = 0; v < l.vertex_count(); ++v) {
      ASSERT_GE(s.vertex_times[v], sf.vertex_times[v]) << "vertex " << v;
      slower += s.vertex_times[v] > sf.vertex_times[v];
    }
  }
  EXPECT_GT(slower, 0u);
}

// Every mode on every shared city gives the vertex times of the search as
// first written, from the same state reused across modes and origins: car
// searches on the restricted cities (portland 443, atlanta 86, cobb-county
// 42 restrictions) keep every first label of a restriction state list, and a
// search that may stop at its targets gives the same times there.
TEST(SearchOnRealNetworks, EveryModeGivesTheTimesOfTheFirstWrittenSearch) {
  VK_REQUIRE_SHARED_DATA();
  struct Request {
    StreetMode mode;
    uint32_t max_lts;
    int32_t limit;
  };
  const Request requests[] = {{StreetMode::Car, 2, 7200},     {StreetMode::Car, 2, 600},
                              {StreetMode::Walk, 2, 7200},    {StreetMode::Walk, 2, 1200},
                              {StreetMode::Bicycle, 1, 3600}, {StreetMode::Bicycle, 2, 3600},
                              {StreetMode::Bicycle, 3, 3600}, {StreetMode::Bicycle, 4, 3600}};
  for (const char* area : {"portland", "atlanta", "cobb-county", "andorra", "beatty"}) {
    const StreetLayer& l = network(area).street_layer;
    StreetSearchState s = new_street_search_state(l);
    size_t restricted_searches = 0, stopped_early = 0;
    for (const Request& q : requests) {
      SCOPED_TRACE(std::string(area) + " mode " + std::to_string(static_cast<int>(q.mode)) + " max_lts " +
                   std::to_string(q.max_lts) + " limit " + std::to_string(q.limit));
      const StreetRouter r = new_street_router(l, q.mode, 4.2, 13.5, q.max_lts);
      restricted_searches += r.restrictions;
      // The router's lists of what starts on an edge, or the tracker where
      // it has none (as beyond 65,534 such edges).
      StreetRouter tracked = r;
      for (RouterEdge& x : tracked.edges) x.start_list = 0;
      const size_t n = q.mode == StreetMode::Car && q.limit > 1000 ? 24 : 8;
      const auto origins = linked_points(l, q.mode, n, q.limit + q.max_lts);
      const auto dests = linked_points(l, q.mode, 30, q.limit + 7);
      const TargetSet target_set(l, dests);
      for (size_t i = 0; i < origins.size(); ++i) {
        const std::vector<int32_t> want = testing::reference_vertex_times(l, r, origins[i], q.limit);
        route_from_origin(l, r, origins[i], q.limit, s);
        size_t wrong = 0;
        for (uint32_t v = 0; v < l.vertex_count(); ++v) wrong += s.vertex_times[v] != want[v];
        EXPECT_EQ(wrong, 0u) << "origin " << i;
        if (r.restrictions && i < 4) {
          route_from_origin(l, tracked, origins[i], q.limit, s);
          EXPECT_TRUE(s.vertex_times == want) << "origin " << i << " without the router's start lists";
        }
        const SearchTargets targets = target_set.targets();
        route_from_origin(l, r, origins[i], q.limit, s, &targets);
        for (uint32_t v : target_set.vertices()) ASSERT_EQ(s.vertex_times[v], want[v]) << "target " << v;
        stopped_early += s.touched_vertices.size() < static_cast<size_t>(
            std::count_if(want.begin(), want.end(), [](int32_t t) { return t != kUnreached; }));
      }
    }
    EXPECT_EQ(restricted_searches > 0, std::string(area) == "portland" || std::string(area) == "atlanta" ||
                                           std::string(area) == "cobb-county");
    if (std::string(area) == "portland") EXPECT_GT(stopped_early, 0u);
  }
}

// After a restricted car search given targets, which does not list the edge
// labels it sets, the reset still clears every label, and the next search
// without targets on the same state lists exactly the labels it sets (what
// the access searches read back), in portland (443 restrictions).
TEST(SearchOnRealNetworks, ARestrictedSearchWithTargetsLeavesNoLabelBehind) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer& l = network("portland").street_layer;
  const StreetRouter r = new_street_router(l, StreetMode::Car, 4.2, 13.5, 2);
  ASSERT_TRUE(r.restrictions);
  const auto origins = linked_points(l, StreetMode::Car, 4, 11);
  const TargetSet target_set(l, linked_points(l, StreetMode::Car, 30, 12));
  const SearchTargets targets = target_set.targets();
  StreetSearchState s = new_street_search_state(l);
  for (const Linkage& o : origins) {
    route_from_origin(l, r, o, 7200, s, &targets);
    ASSERT_GT(std::count_if(s.edge_times.begin(), s.edge_times.end(),
                            [](int32_t t) { return t != kUnreached; }),
              static_cast<std::ptrdiff_t>(s.touched_edges.size()));
    reset_search_state(s);
    EXPECT_TRUE(std::all_of(s.edge_times.begin(), s.edge_times.end(),
                            [](int32_t t) { return t == kUnreached; }));
    EXPECT_TRUE(s.touched_edges.empty());
    route_from_origin(l, r, o, 7200, s);
    std::vector<uint32_t> set;
    for (uint32_t p = 0; p < s.edge_times.size(); ++p)
      if (s.edge_times[p] != kUnreached) set.push_back(p);
    std::vector<uint32_t> listed = s.touched_edges;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, set);
  }
}

// ---- matrices with the real linker ------------------------------------------------------

std::vector<GeoPoint> area_points(const StreetLayer& l, size_t n, uint32_t seed) {
  const LatLonBox& b = *l.bbox;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lat(b.min_lat * 1e-7, b.max_lat * 1e-7), lon(b.min_lon * 1e-7, b.max_lon * 1e-7);
  std::vector<GeoPoint> p(n);
  for (auto& x : p) x = {lat(rng), lon(rng)};
  p.push_back({0, 0});  // far from every street: never linked
  return p;
}

// `n` points within about 100 m of random vertices, and one never linked.
std::vector<GeoPoint> vertex_points(const StreetLayer& l, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.001, 0.001);
  std::vector<GeoPoint> p(n);
  for (auto& x : p) {
    const uint32_t v = static_cast<uint32_t>(rng() % l.vertex_count());
    x = {l.vertex_lat[v] * 1e-7 + jitter(rng), l.vertex_lon[v] * 1e-7 + jitter(rng)};
  }
  p.push_back({0, 0});
  return p;
}

// The cells from the oracle (its own edge times, seeds and destination
// times): origins linked to `route` (the layer routed on), destinations to
// `own` (the network's layer), floor(seconds / 60) up to the limit.
std::vector<StreetCell> cells_by_oracle(const StreetLayer& own, const StreetLayer& route,
                                        const testing::OracleRequest& q, const std::vector<GeoPoint>& orig,
                                        const std::vector<GeoPoint>& dest, int32_t max_minutes) {
  std::vector<uint32_t> scratch;
  std::vector<Linkage> dl;
  for (const GeoPoint& p : dest) dl.push_back(link_point_standard(own, p.lat, p.lon, q.mode, scratch));
  testing::SearchOracle oracle(route, q);
  std::vector<StreetCell> want(orig.size() * dest.size());
  for (size_t i = 0; i < orig.size(); ++i) {
    const Linkage ol = link_point_standard(route, orig[i].lat, orig[i].lon, q.mode, scratch);
    if (!ol.found) continue;
    oracle.vertex_times(ol, max_minutes * 60);
    for (size_t j = 0; j < dest.size(); ++j) {
      if (!dl[j].found) continue;
      auto t = oracle.time_to(ol, dl[j]);
      if (t && *t / 60 <= max_minutes) want[i * dest.size() + j] = {1, static_cast<int32_t>(*t / 60)};
    }
  }
  return want;
}

// The same with the search as first written, one per origin: for car
// layers with turn restrictions, which the oracle does not model.
std::vector<StreetCell> cells_by_search(const StreetLayer& own, const StreetLayer& route, const StreetRouter& r,
                                        const std::vector<GeoPoint>& orig, const std::vector<GeoPoint>& dest,
                                        StreetMode mode, int32_t max_minutes) {
  std::vector<uint32_t> scratch;
  std::vector<Linkage> dl;
  for (const GeoPoint& p : dest) dl.push_back(link_point_standard(own, p.lat, p.lon, mode, scratch));
  StreetSearchState s = new_street_search_state(route);
  std::vector<StreetCell> want(orig.size() * dest.size());
  for (size_t i = 0; i < orig.size(); ++i) {
    const Linkage ol = link_point_standard(route, orig[i].lat, orig[i].lon, mode, scratch);
    if (!ol.found) continue;
    s.vertex_times = testing::reference_vertex_times(route, r, ol, max_minutes * 60);
    for (size_t j = 0; j < dest.size(); ++j) {
      if (!dl[j].found) continue;
      auto t = time_to_linkage(route, r, ol, dl[j], s);
      if (t && *t / 60 <= max_minutes) want[i * dest.size() + j] = {1, static_cast<int32_t>(*t / 60)};
    }
  }
  return want;
}

bool same_cells(std::span<const StreetCell> a, std::span<const StreetCell> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].reached != b[i].reached || a[i].minutes != b[i].minutes) return false;
  return true;
}

size_t reached_cells(std::span<const StreetCell> c) {
  size_t n = 0;
  for (const StreetCell& x : c) n += x.reached;
  return n;
}

TEST(StreetMatrixOnRealNetworks, PlainSearchesWithTheRealLinkerOnAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = network("atlanta");
  const StreetLayer& l = net.street_layer;
  const auto orig = area_points(l, 30, 1), dest = area_points(l, 25, 2);
  for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}) {
    SCOPED_TRACE(static_cast<int>(mode));
    StreetOptions o = default_street_options();
    o.max_trip_duration = mode == StreetMode::Car ? 15 : 40;
    o.hierarchy = HierarchyUse::Never;
    const testing::OracleRequest q{mode, o.walk_speed, o.bike_speed, o.max_lts};
    // Cars on atlanta meet its turn restrictions, which the oracle does not
    // model: their matrix is compared with one search per origin, and the
    // same matrix on the network without its restrictions with the oracle.
    const bool restricted = mode == StreetMode::Car;
    const StreetRouter r = new_street_router(l, mode, o.walk_speed, o.bike_speed, o.max_lts);
    const auto want = restricted ? cells_by_search(l, l, r, orig, dest, mode, o.max_trip_duration)
                                 : cells_by_oracle(l, l, q, orig, dest, o.max_trip_duration);
    EXPECT_GT(reached_cells(want), want.size() / 10);
    for (size_t threads : {1u, 7u}) {
      o.n_threads = threads;
      auto m = run_street_ttm(net, orig, dest, mode, o);
      ASSERT_TRUE(m.ok()) << m.error().text();
      EXPECT_EQ(m->n_origins, orig.size());
      EXPECT_EQ(m->n_destinations, dest.size());
      EXPECT_TRUE(same_cells(m->cells, want)) << threads << " threads";
    }
    if (restricted) {
      Network free;
      free.street_layer = without_restrictions(l);
      const auto oracle = cells_by_oracle(free.street_layer, free.street_layer, q, orig, dest, o.max_trip_duration);
      EXPECT_GT(reached_cells(oracle), oracle.size() / 10);
      o.n_threads = 7;
      auto m = run_street_ttm(free, orig, dest, mode, o);
      ASSERT_TRUE(m.ok()) << m.error().text();
      EXPECT_TRUE(same_cells(m->cells, oracle));
    }
  }
}

// The car matrices of the three restricted cities, and their walking and
// cycling matrices, cell for cell those of the first written search, on 1,
// 2 and 15 threads.
TEST(StreetMatrixOnRealNetworks, RestrictedCitiesGiveTheCellsOfTheFirstWrittenSearch) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"portland", "atlanta", "cobb-county"}) {
    const Network& net = network(area);
    const StreetLayer& l = net.street_layer;
    const auto orig = vertex_points(l, 40, 21), dest = vertex_points(l, 60, 22);
    for (StreetMode mode : {StreetMode::Car, StreetMode::Walk, StreetMode::Bicycle}) {
      SCOPED_TRACE(std::string(area) + " mode " + std::to_string(static_cast<int>(mode)));
      StreetOptions o = default_street_options();
      o.max_trip_duration = mode == StreetMode::Car ? 30 : 60;
      o.max_lts = 3;
      o.hierarchy = HierarchyUse::Never;
      const StreetRouter r = new_street_router(l, mode, o.walk_speed, o.bike_speed, o.max_lts);
      EXPECT_EQ(r.restrictions, mode == StreetMode::Car);
      const auto want = cells_by_search(l, l, r, orig, dest, mode, o.max_trip_duration);
      EXPECT_GT(reached_cells(want), want.size() / 10);
      for (size_t threads : {1u, 2u, 15u}) {
        o.n_threads = threads;
        auto m = run_street_ttm(net, orig, dest, mode, o);
        ASSERT_TRUE(m.ok()) << m.error().text();
        EXPECT_TRUE(same_cells(m->cells, want)) << threads << " threads";
      }
    }
  }
}

// Under a scenario the matrix routes on the scenario's copy (never on a
// hierarchy) with the origins linked to the copy and the destinations to the
// network's own layer. Closing a way to cars makes the two linkings differ.
TEST(StreetMatrixOnRealNetworks, ACarMatrixUnderAScenarioIsAPlainSearchOnTheCopy) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = network("portland");
  const StreetLayer& l = net.street_layer;
  const auto orig = area_points(l, 25, 3), dest = area_points(l, 30, 4);
  // The busiest way among the destinations' links, closed to cars.
  std::vector<uint32_t> scratch;
  std::map<int64_t, int> ways;
  for (const GeoPoint& p : dest) {
    Linkage k = link_point_standard(l, p.lat, p.lon, StreetMode::Car, scratch);
    if (k.found) ++ways[l.osm_id[k.edge / 2]];
  }
  ASSERT_FALSE(ways.empty());
  auto busiest = ways.begin();
  for (auto it = ways.begin(); it != ways.end(); ++it)
    if (it->second > busiest->second) busiest = it;

  Scenario halved;
  halved.carspeed_scale = 0.5f;
  Scenario closed;
  closed.new_carspeeds = NewCarSpeeds::way_factors({WayValue{busiest->first, 0.0f}});  // factor 0 closes
  // Portland's turn restrictions, which the oracle does not model, are
  // taken out for the comparison with it; the network as it is is compared
  // with one search per origin on the copy.
  Network free;
  free.street_layer = without_restrictions(l);
  for (const Scenario* sc : {&halved, &closed}) {
    StreetOptions o = default_street_options();
    o.scenario = *sc;
    o.max_trip_duration = 20;
    o.n_threads = 4;
    auto copy = apply_scenario(l, *sc, true);
    ASSERT_TRUE(copy.ok()) << copy.error().text();
    ASSERT_TRUE(*copy);
    const StreetRouter r = new_street_router(**copy, StreetMode::Car, o.walk_speed, o.bike_speed, o.max_lts);
    const auto want = cells_by_search(l, **copy, r, orig, dest, StreetMode::Car, o.max_trip_duration);
    EXPECT_GT(reached_cells(want), want.size() / 10);
    auto m = run_street_ttm(net, orig, dest, StreetMode::Car, o);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_TRUE(same_cells(m->cells, want));

    // The oracle routes on a copy made here, with the scenario's car speeds
    // worked out from the layer's own: every speed times 0.5 in single
    // precision, truncated; or the busiest way's edges closed to cars.
    StreetLayer by_hand = free.street_layer;
    clear_caches(by_hand);
    for (uint32_t e = 0; e < by_hand.edge_count(); ++e) {
      const int64_t way = (by_hand.edge_flags[e] & 0x2000) ? -1 : by_hand.osm_id[e / 2];
      if (sc == &halved)
        by_hand.car_speed_cms[e] =
            static_cast<int16_t>(std::trunc(0.5f * static_cast<float>(free.street_layer.car_speed_cms[e])));
      else if (way == busiest->first)
        by_hand.edge_flags[e] &= ~0x4u;
    }
    const auto oracle = cells_by_oracle(free.street_layer, by_hand, {StreetMode::Car, o.walk_speed, o.bike_speed,
                                                                   o.max_lts}, orig, dest, o.max_trip_duration);
    EXPECT_GT(reached_cells(oracle), oracle.size() / 10);
    auto mf = run_street_ttm(free, orig, dest, StreetMode::Car, o);
    ASSERT_TRUE(mf.ok()) << mf.error().text();
    EXPECT_TRUE(same_cells(mf->cells, oracle));
  }
}

}  // namespace
}  // namespace velkora
