#include "street/routing/p2p.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "elevation/slope.hpp"
#include "numerics/fastmath_trig.hpp"
#include "street/builder.hpp"
#include "street/routing/router.hpp"
#include "street/routing/search.hpp"
#include "street_fixture.hpp"
#include "street_grid.hpp"
#include "test_support.hpp"
#include "street_files.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

P2pSpeeds speeds_kmh(double walk, double bike, uint32_t lts) {
  return {speed_mps(walk), speed_mps(bike), lts};
}

int32_t start_degrees(const StreetLayer& l, uint32_t e) {
  uint8_t b = (e & 1) ? static_cast<uint8_t>(l.bearing_out[e / 2] + 128) : l.bearing_in[e / 2];
  return static_cast<int8_t>(b) * 180 / 128;
}
int32_t end_degrees(const StreetLayer& l, uint32_t e) {
  uint8_t b = (e & 1) ? static_cast<uint8_t>(l.bearing_in[e / 2] + 128) : l.bearing_out[e / 2];
  return static_cast<int8_t>(b) * 180 / 128;
}

// A linkage on pair k, `along` mm from its from vertex, with the snapped
// point interpolated between the two vertices.
Linkage link_on(const StreetLayer& l, uint32_t k, int32_t along, int32_t off_mm = 0) {
  Linkage o;
  o.found = 1;
  o.edge = 2 * k;
  o.from_vertex = l.from_vertex[k];
  o.to_vertex = l.to_vertex[k];
  o.along_from_mm = along;
  o.along_to_mm = l.length_mm[k] - along;
  o.off_street_mm = off_mm;
  const double f = l.length_mm[k] > 0 ? static_cast<double>(along) / l.length_mm[k] : 0;
  auto mix = [f](int32_t a, int32_t b) { return static_cast<int32_t>(a + f * (b - a)); };
  o.snap_lat = mix(l.vertex_lat[o.from_vertex], l.vertex_lat[o.to_vertex]);
  o.snap_lon = mix(l.vertex_lon[o.from_vertex], l.vertex_lon[o.to_vertex]);
  return o;
}

Linkage random_link(const StreetLayer& l, std::mt19937& rng) {
  Linkage o = testing::random_linkage(l, rng);
  return link_on(l, o.edge / 2, o.along_from_mm, o.off_street_mm);
}

int32_t vertex_time(const P2pSearch& s, uint32_t v) {
  auto b = best_label_at_vertex(s, v);
  return b ? s.labels[*b].time : kUnreached;
}

P2pSearch forward_from(const StreetLayer& l, StreetMode m, const P2pSpeeds& sp, const Linkage& o) {
  P2pSearch s = new_p2p_search(l, m, sp, false);
  set_origin(s, o);
  return s;
}

// Adds `count` random restrictions (0 to 2 via edges, "no" and "only") along
// car paths of the layer that `f` builds.
void add_random_restrictions(StreetFixture& f, uint32_t count, uint32_t seed) {
  const StreetLayer l = f.build();
  std::mt19937 rng(seed);
  auto car_out = [&](uint32_t v, uint32_t not_edge) {
    std::vector<uint32_t> c;
    for (uint32_t x : out_edges(l, v))
      if ((l.edge_flags[x] & edge_flags::kCar) && x != (not_edge ^ 1u)) c.push_back(x);
    return c;
  };
  for (uint32_t made = 0, tries = 0; made < count && tries < 100 * count; ++tries) {
    uint32_t from = static_cast<uint32_t>(rng() % l.edge_count());
    if (!(l.edge_flags[from] & edge_flags::kCar)) continue;
    std::vector<uint32_t> chain{from};
    const uint32_t vias = rng() % 3;
    bool ok = true;
    for (uint32_t i = 0; i <= vias && ok; ++i) {
      auto c = car_out(edge_head(l, chain.back()), chain.back());
      if (c.empty()) ok = false;
      else chain.push_back(c[rng() % c.size()]);
    }
    if (!ok) continue;
    f.restriction({.from = chain.front(),
                   .via = std::vector<uint32_t>(chain.begin() + 1, chain.end() - 1),
                   .to = chain.back(),
                   .is_only = rng() % 3 == 0});
    ++made;
  }
}

// ---- forward searches against the one-origin search ---------------------------------------

// Without destination and stop table, a forward search reaches every vertex
// at the time that the one-origin search gives it (on layers without
// connectors, since a first label may take one where the one-origin search may
// not).
// One origin: every vertex time of the forward search is the one-origin
// search's; returns the number of vertices reached.
size_t expect_vertex_times_of_router_from(const StreetLayer& l, StreetMode mode, double walk, double bike,
                                          uint32_t lts, const Linkage& o) {
  StreetRouter r = new_street_router(l, mode, walk, bike, lts);
  StreetSearchState st = new_street_search_state(l);
  route_from_origin(l, r, o, kUnreached, st);
  P2pSearch s = forward_from(l, mode, speeds_kmh(walk, bike, lts), o);
  run_p2p_search(s);
  size_t reached = 0, differ = 0;
  std::string first;
  for (uint32_t v = 0; v < l.vertex_count(); ++v) {
    const int32_t got = vertex_time(s, v);
    if (got != st.vertex_times[v] && differ++ == 0)
      first = "vertex " + std::to_string(v) + ": " + std::to_string(got) + " s, the one-origin search " +
              std::to_string(st.vertex_times[v]) + " s";
    reached += st.vertex_times[v] != kUnreached;
  }
  EXPECT_EQ(differ, 0u) << "origin on pair " << o.edge / 2 << ", first " << first;
  EXPECT_TRUE(s.recorded_choices.empty());
  EXPECT_FALSE(s.note);
  return reached;
}

void expect_vertex_times_of_router(const StreetLayer& l, StreetMode mode, double walk, double bike,
                                   uint32_t lts, uint32_t seed, int origins) {
  StreetRouter r = new_street_router(l, mode, walk, bike, lts);
  StreetSearchState st = new_street_search_state(l);
  std::mt19937 rng(seed);
  size_t reached = 0;
  for (int i = 0; i < origins; ++i) {
    const Linkage o = random_link(l, rng);
    route_from_origin(l, r, o, kUnreached, st);
    P2pSearch s = forward_from(l, mode, speeds_kmh(walk, bike, lts), o);
    run_p2p_search(s);
    for (uint32_t v = 0; v < l.vertex_count(); ++v) {
      ASSERT_EQ(vertex_time(s, v), st.vertex_times[v]) << "origin " << i << " vertex " << v;
      reached += st.vertex_times[v] != kUnreached;
    }
    EXPECT_TRUE(s.recorded_choices.empty());
    EXPECT_FALSE(s.note);
  }
  EXPECT_GT(reached, static_cast<size_t>(origins) * 10);
}

TEST(ForwardP2p, VertexTimesEqualTheOneOriginSearchInEveryMode) {
  for (uint32_t seed : {1u, 2u}) {
    StreetLayer l = testing::random_grid({.rows = 16, .cols = 18, .seed = seed, .connector_share = 0}).build();
    expect_vertex_times_of_router(l, StreetMode::Walk, 4.1, 12, 2, seed, 8);
    expect_vertex_times_of_router(l, StreetMode::Car, 3.6, 12, 2, seed + 10, 8);
    for (uint32_t lts = 1; lts <= 4; ++lts)
      expect_vertex_times_of_router(l, StreetMode::Bicycle, 3.6, 14.5, lts, seed + 20 + lts, 4);
  }
}

TEST(ForwardP2p, VertexTimesEqualTheOneOriginSearchWithSlopes) {
  StreetLayer l = testing::random_grid({.rows = 14, .cols = 14, .seed = 4, .connector_share = 0}).build();
  l.slope_factors.resize(l.edge_count());
  std::mt19937 rng(4);
  for (float& f : l.slope_factors) f = static_cast<float>(rng() % 100) / 100.0f - 0.3f;
  expect_vertex_times_of_router(l, StreetMode::Walk, 5, 12, 2, 4, 6);
  expect_vertex_times_of_router(l, StreetMode::Bicycle, 3.6, 16, 3, 5, 6);
}

TEST(ForwardP2p, CarVertexTimesEqualTheOneOriginSearchUnderTurnRestrictions) {
  for (uint32_t seed : {3u, 4u, 5u}) {
    StreetFixture f = testing::random_grid({.rows = 14, .cols = 16, .seed = seed, .connector_share = 0});
    add_random_restrictions(f, 120, seed);
    StreetLayer l = f.build();
    ASSERT_GT(l.turn_restrictions.size(), 100u);
    expect_vertex_times_of_router(l, StreetMode::Car, 3.6, 12, 2, seed, 10);
  }
}

// ---- backward searches against a search on the reversed graph -----------------------------

// Edge-based Dijkstra over labels "edge e, standing at the tail of e", going
// from e to the edges that arrive at its tail: the reversed graph, never two
// connectors in a row (the seeds must not be connectors). Returns the best
// time per vertex.
std::vector<int32_t> reversed_graph_times(const StreetLayer& l, StreetMode mode, const P2pSpeeds& sp,
                                          const std::vector<std::pair<uint32_t, int32_t>>& seeds) {
  using Item = std::pair<int64_t, uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> q;
  std::vector<int64_t> best(l.edge_count(), std::numeric_limits<int64_t>::max());
  for (auto [e, t] : seeds)
    if (t < best[e]) q.push({best[e] = t, e});
  while (!q.empty()) {
    auto [t, e] = q.top();
    q.pop();
    if (t > best[e]) continue;
    const bool on_connector = (l.edge_flags[e] & edge_flags::kConnector) != 0;
    for (uint32_t x : in_edges(l, edge_tail(l, e))) {
      if (on_connector && (l.edge_flags[x] & edge_flags::kConnector)) continue;
      EdgeTraversal tr = traverse_edge(l, x, mode, sp.walk_mps, sp.bike_mps, sp.max_lts);
      if (tr.how == EdgeTraversal::kClosed) continue;
      int64_t cost = tr.seconds;
      if (mode == StreetMode::Car) cost += turn_cost(end_degrees(l, x), start_degrees(l, e));
      int64_t t2 = t + std::max<int64_t>(cost, 1);
      if (t2 < best[x]) q.push({best[x] = t2, x});
    }
  }
  std::vector<int32_t> out(l.vertex_count(), kUnreached);
  for (uint32_t e = 0; e < l.edge_count(); ++e) {
    uint32_t v = edge_tail(l, e);
    if (best[e] < out[v]) out[v] = static_cast<int32_t>(best[e]);
  }
  return out;
}

TEST(BackwardP2p, VertexTimesEqualASearchOnTheReversedGraph) {
  struct Case {
    StreetMode mode;
    uint32_t lts;
  } cases[] = {{StreetMode::Walk, 2}, {StreetMode::Bicycle, 1}, {StreetMode::Bicycle, 4},
               {StreetMode::Car, 2}};
  StreetLayer l = testing::random_grid({.rows = 16, .cols = 16, .seed = 9, .connector_share = 0}).build();
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    const P2pSpeeds sp = speeds_kmh(4.4, 13, c.lts);
    size_t reached = 0;
    for (int i = 0; i < 8; ++i) {
      const Linkage d = random_link(l, rng);
      P2pSearch s = new_p2p_search(l, c.mode, sp, true);
      add_origin_edge(s, d.from_vertex, d.edge, d.along_from_mm, d.off_street_mm);
      add_origin_edge(s, d.to_vertex, d.edge + 1, d.along_to_mm, d.off_street_mm);
      std::vector<std::pair<uint32_t, int32_t>> seeds;
      for (const P2pLabel& x : s.labels) seeds.emplace_back(x.edge, x.time);
      run_p2p_search(s);
      const auto want = reversed_graph_times(l, c.mode, sp, seeds);
      for (uint32_t v = 0; v < l.vertex_count(); ++v) {
        ASSERT_EQ(vertex_time(s, v), want[v]) << static_cast<int>(c.mode) << " " << i << " vertex " << v;
        reached += want[v] != kUnreached;
      }
    }
    EXPECT_GT(reached, 100u);
  }
}

// ---- label paths replay -------------------------------------------------------------------

// Recomputes every step of a path from the layer: the traversal rule, the turn
// cost in travel order, at least 1 s and 1 mm per step, the mode per edge.
void expect_path_replays(const P2pSearch& s, uint32_t label) {
  const StreetLayer& l = *s.layer;
  const auto path = label_path(s, label);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), label);
  EXPECT_EQ(s.labels[path.front()].back, kP2pNone);
  for (size_t i = 1; i < path.size(); ++i) {
    const P2pLabel& a = s.labels[path[i - 1]];
    const P2pLabel& b = s.labels[path[i]];
    ASSERT_EQ(b.back, path[i - 1]);
    EdgeTraversal tr = traverse_edge(l, b.edge, s.mode, s.speeds.walk_mps, s.speeds.bike_mps, s.speeds.max_lts);
    ASSERT_NE(tr.how, EdgeTraversal::kClosed);
    int64_t cost = tr.seconds;
    if (s.mode == StreetMode::Car)
      cost += s.backward ? turn_cost(end_degrees(l, b.edge), start_degrees(l, a.edge))
                         : turn_cost(end_degrees(l, a.edge), start_degrees(l, b.edge));
    EXPECT_EQ(b.time, a.time + std::max<int64_t>(cost, 1));
    EXPECT_EQ(b.distance, a.distance + std::max(l.length_mm[b.edge / 2], 1));
    EXPECT_EQ(b.mode, tr.how);
    const uint32_t joint = s.backward ? edge_head(l, b.edge) : edge_tail(l, b.edge);
    EXPECT_EQ(static_cast<uint32_t>(a.vertex), joint);
    EXPECT_EQ(static_cast<uint32_t>(b.vertex), s.backward ? edge_tail(l, b.edge) : edge_head(l, b.edge));
  }
}

TEST(LabelPath, PathsReplayToTheirTimesAndDistances) {
  StreetFixture f = testing::random_grid({.rows = 12, .cols = 12, .seed = 11});
  add_random_restrictions(f, 40, 11);
  StreetLayer l = f.build();
  std::mt19937 rng(11);
  for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car})
    for (bool backward : {false, true}) {
      P2pSearch s = new_p2p_search(l, mode, speeds_kmh(3.6, 12, 2), backward);
      const Linkage o = random_link(l, rng);
      if (backward) {
        add_origin_edge(s, o.from_vertex, o.edge, o.along_from_mm, o.off_street_mm);
        add_origin_edge(s, o.to_vertex, o.edge + 1, o.along_to_mm, o.off_street_mm);
        s.choice_map.emplace();
      } else {
        set_origin(s, o);
      }
      run_p2p_search(s);
      size_t paths = 0;
      for (uint32_t v = 0; v < l.vertex_count(); ++v)
        if (auto b = best_label_at_vertex(s, v)) {
          expect_path_replays(s, *b);
          ++paths;
        }
      EXPECT_GT(paths, 20u);
    }
  EXPECT_TRUE(label_path(forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, 0, 0)),
                         kP2pNone)
                  .empty());
}

// ---- destinations ------------------------------------------------------------------------

// Whether a forward car label may go on to edge m under the turn
// restrictions it is inside (read from the layer's records as stated).
bool restrictions_allow(const P2pSearch& s, const P2pLabel& x, uint32_t m) {
  if (x.states == kP2pNone) return true;
  for (const RestrictionState& st : s.state_store[x.states]) {
    const TurnRestriction& r = s.layer->turn_restrictions[st.restriction];
    const size_t followed = st.progress - 1;
    if (followed < r.via_edges.size()) {
      if (m != r.via_edges[followed] && r.is_only) return false;
    } else if ((m == r.to_edge) != r.is_only) {
      return false;
    }
  }
  return true;
}

// The destination step applied to the labels of an exhaustive forward
// search: the fastest candidate over both ends of the destination's pair,
// leaving out labels whose turn restrictions forbid the destination's edge.
int64_t oracle_destination_time(const P2pSearch& full, const Linkage& d) {
  const StreetLayer& l = *full.layer;
  int64_t best = std::numeric_limits<int64_t>::max();
  const struct {
    uint32_t m, v;
    int32_t part;
  } ends[] = {{d.edge, d.from_vertex, d.along_from_mm}, {d.edge + 1, d.to_vertex, d.along_to_mm}};
  for (const auto& e : ends)
    for (uint32_t u : in_edges(l, e.v))
      for (uint32_t i : full.edge_labels.list(u)) {
        const P2pLabel& x = full.labels[i];
        if (!restrictions_allow(full, x, e.m)) continue;
        double speed = x.mode == kP2pDriven ? static_cast<float>(l.car_speed_cms[e.m] / 100.0)
                       : x.mode == kP2pRidden ? full.speeds.bike_mps
                                              : full.speeds.walk_mps;
        int64_t t = x.time + static_cast<int64_t>(std::floor(e.part / 1000.0 / speed + 0.5));
        if (x.mode == kP2pDriven) t += turn_cost(end_degrees(l, x.edge), start_degrees(l, e.m));
        best = std::min(best, t);
      }
  return best;
}

struct DestinationRun {
  int pairs = 0, reached = 0, equal = 0, overestimated = 0;
};

// For random pairs: the search towards the destination gives the oracle's
// time unless the bound overestimates the remaining time somewhere on the
// oracle's path (reported, not failed); it never beats the oracle.
DestinationRun check_destinations(const StreetLayer& l, StreetMode mode, const P2pSpeeds& sp,
                                  const std::vector<std::pair<Linkage, Linkage>>& queries) {
  DestinationRun run;
  for (size_t i = 0; i < queries.size(); ++i) {
    const auto& [o, d] = queries[i];
    if (o.edge == d.edge) continue;
    ++run.pairs;
    P2pSearch full = forward_from(l, mode, sp, o);
    run_p2p_search(full);
    const int64_t want = oracle_destination_time(full, d);
    const P2pLabel at_full = best_label_at_linkage(full, d);
    if (want == std::numeric_limits<int64_t>::max()) {
      EXPECT_EQ(at_full.mode, kP2pNoLabel);
    } else {
      EXPECT_EQ(at_full.time, want);
    }
    P2pSearch s = forward_from(l, mode, sp, o);
    s.destination = d;
    run_p2p_search(s);
    const P2pLabel got = best_label_at_linkage(s, d);
    if (want == std::numeric_limits<int64_t>::max()) {
      EXPECT_EQ(got.mode, kP2pNoLabel) << "pair " << i;
      continue;
    }
    ++run.reached;
    EXPECT_NE(got.mode, kP2pNoLabel) << "pair " << i;
    if (got.mode == kP2pNoLabel) continue;
    EXPECT_LE(got.time, s.best_destination_time);  // labels made but not popped may do better
    EXPECT_GE(got.time, want) << "pair " << i;
    expect_path_replays(s, got.back);
    if (got.time == want) {
      ++run.equal;
      continue;
    }
    bool over = false;
    for (uint32_t j : label_path(full, at_full.back)) {
      const P2pLabel& x = full.labels[j];
      over |= static_cast<int64_t>(x.time) + p2p_bound(s, static_cast<uint32_t>(x.vertex)) > want;
    }
    EXPECT_TRUE(over) << "pair " << i << ": " << got.time << " s instead of " << want
                      << " s with a bound that never overestimates on the best path";
    run.overestimated += over;
  }
  return run;
}

DestinationRun check_destinations(const StreetLayer& l, StreetMode mode, const P2pSpeeds& sp,
                                  uint32_t seed, int pairs) {
  std::mt19937 rng(seed);
  std::vector<std::pair<Linkage, Linkage>> queries;
  for (int i = 0; i < pairs; ++i) {
    const Linkage o = random_link(l, rng);
    queries.emplace_back(o, random_link(l, rng));
  }
  return check_destinations(l, mode, sp, queries);
}

TEST(P2pDestination, ResultsEqualTheDestinationStepOverAllLabels) {
  StreetLayer l = testing::random_grid({.rows = 16, .cols = 16, .seed = 21, .connector_share = 0}).build();
  struct Case {
    StreetMode mode;
    const char* name;
  } cases[] = {{StreetMode::Walk, "walk"}, {StreetMode::Bicycle, "bicycle"}, {StreetMode::Car, "car"}};
  for (const Case& c : cases) {
    DestinationRun r = check_destinations(l, c.mode, speeds_kmh(4.5, 15, 3), 21, 40);
    EXPECT_GT(r.reached, r.pairs / 2) << c.name;
    std::printf("[ destination ] %s: %d pairs, %d reached, %d equal, %d slower where the bound overestimates\n",
                c.name, r.pairs, r.reached, r.equal, r.overestimated);
  }
}

TEST(P2pDestination, SamePairIsReachedThroughItsEndsWithTheTurnCost) {
  // a -> b one way north, 100 m at 10 m/s (the closed way back at 13.41 m/s),
  // then b - c both ways; the origin 20 m from a, the destination 70 m from a.
  // There is no along-the-pair candidate (it would take 5 s): the car gets
  // there from a, paying the U-turn onto the pair, or from b.
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.0009, 7), c = f.vertex(45.0018, 7);
  uint32_t ab = f.pair(a, b, {.length_mm = 100'000, .backward = 0, .forward_cms = 1000, .bearing_in = 0, .bearing_out = 0});
  f.pair(b, c, {.length_mm = 50'000, .forward_cms = 1000, .backward_cms = 1000, .bearing_in = 0, .bearing_out = 0});
  StreetLayer l = f.build();
  const Linkage o = link_on(l, ab, 20'000), d = link_on(l, ab, 70'000);
  for (bool with_destination : {false, true}) {
    P2pSearch s = forward_from(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), o);
    if (with_destination) s.destination = d;
    run_p2p_search(s);
    const P2pLabel got = best_label_at_linkage(s, d);
    // From a: seed 1 s (20 m at 13.41 m/s, truncated), U-turn 90 s, 70 m at 10 m/s.
    // From b: seed 8 s, U-turn 90 s, 30 m at 13.41 m/s (2 s): 100 s.
    EXPECT_EQ(got.time, 1 + 90 + 7);
    EXPECT_EQ(got.vertex, -1);
    EXPECT_EQ(got.edge, 2 * ab);
    EXPECT_EQ(got.distance, 20'000 + 70'000);
    EXPECT_EQ(got.back, 0u);  // the seed at a
    EXPECT_EQ(got.mode, kP2pDriven);
  }
  // Walking, no turn costs: from a 20 + 70 s, from b 80 + 30 s.
  P2pSearch w = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), o);
  run_p2p_search(w);
  const P2pLabel got = best_label_at_linkage(w, d);
  EXPECT_EQ(got.time, 90);
  EXPECT_EQ(got.edge, 2 * ab);
  (void)c;
}

TEST(P2pDestination, CarPaysTheTurnOntoTheDestinationEdge) {
  // s -> x north, then x -> e east (a right turn: 10 s), destination on x -> e.
  StreetFixture f;
  uint32_t s0 = f.vertex(44.999, 7), x = f.vertex(45, 7), e = f.vertex(45, 7.001);
  uint32_t sx = f.pair(s0, x, {.length_mm = 100'000, .forward_cms = 1000, .backward_cms = 1000, .bearing_in = 0, .bearing_out = 0});
  uint32_t xe = f.pair(x, e, {.length_mm = 100'000, .forward_cms = 1000, .backward_cms = 500, .bearing_in = 64, .bearing_out = 64});
  StreetLayer l = f.build();
  P2pSearch s = forward_from(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), link_on(l, sx, 0));
  run_p2p_search(s);
  const Linkage d = link_on(l, xe, 25'000);
  P2pLabel got = best_label_at_linkage(s, d);
  // At x after 10 s; 25 m at 10 m/s is 2.5 s, rounded half up to 3; right turn 10 s.
  EXPECT_EQ(got.time, 10 + 10 + 3);
  EXPECT_EQ(got.edge, 2 * xe);
  EXPECT_EQ(got.distance, 100'000 + 25'000);
  EXPECT_EQ(got.mode, kP2pDriven);
}

TEST(P2pDestination, EqualCandidatesGoToTheToVertexEnd) {
  // A walk to both ends of a 100 m pair in 50 s each, the destination in its middle.
  StreetFixture f;
  uint32_t o = f.vertex(45, 7), a = f.vertex(45.0005, 6.9995), b = f.vertex(45.0005, 7.0005);
  uint32_t oa = f.pair(o, a, {.length_mm = 50'000});
  f.pair(o, b, {.length_mm = 50'000});
  uint32_t ab = f.pair(a, b, {.length_mm = 100'000});
  StreetLayer l = f.build();
  P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, oa, 0));
  run_p2p_search(s);
  P2pLabel got = best_label_at_linkage(s, link_on(l, ab, 50'000));
  EXPECT_EQ(got.time, 100);
  EXPECT_EQ(got.edge, 2 * ab + 1);
  EXPECT_EQ(static_cast<uint32_t>(s.labels[got.back].vertex), b);
}

TEST(P2pDestination, BackwardSearchReachesThePointFromTheLabelsLeavingItsEnds) {
  // a -> b -> c, 100 m each, walking at 1 m/s; a backward search from b (on
  // b -> c) towards a point 30 m from a on a -> b. From the point the walk
  // goes on to b (70 m) and then by b's label (0 s): 70 s; going back to a
  // first would take 30 + 100 s.
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.0009, 7), c = f.vertex(45.0018, 7);
  uint32_t ab = f.pair(a, b, {.length_mm = 100'000});
  uint32_t bc = f.pair(b, c, {.length_mm = 100'000});
  StreetLayer l = f.build();
  const Linkage target = link_on(l, ab, 30'000);
  for (bool with_destination : {false, true}) {
    P2pSearch s = new_p2p_search(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), true);
    if (with_destination) s.destination = target;
    add_origin_edge(s, b, 2 * bc, 0, 0);
    run_p2p_search(s);
    const P2pLabel got = best_label_at_linkage(s, target);
    EXPECT_EQ(got.time, 70);
    EXPECT_EQ(got.edge, 2 * ab);  // leaves the point towards b
    EXPECT_EQ(got.back, 0u);      // the seed at b
    EXPECT_EQ(got.distance, 70'000);
    if (with_destination) EXPECT_EQ(s.best_destination_time, 70);
  }
  (void)c;
}

TEST(P2pVertex, EqualTimesGoToTheEarlierEdge) {
  // o -> u1 -> v and o -> u2 -> v, 50 m each at 1 m/s: v is reached at 100 s twice.
  StreetFixture f;
  uint32_t o = f.vertex(45, 7), u1 = f.vertex(45.0004, 6.9995), u2 = f.vertex(45.0004, 7.0005),
           v = f.vertex(45.0008, 7);
  uint32_t ou1 = f.pair(o, u1, {.length_mm = 50'000});
  f.pair(o, u2, {.length_mm = 50'000});
  uint32_t first = f.pair(u1, v, {.length_mm = 50'000});
  uint32_t second = f.pair(u2, v, {.length_mm = 50'000});
  StreetLayer l = f.build();
  P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, ou1, 0));
  run_p2p_search(s);
  ASSERT_EQ(s.edge_labels.list(2 * second).size(), 1u);
  auto best = best_label_at_vertex(s, v);
  ASSERT_TRUE(best);
  EXPECT_EQ(s.labels[*best].time, 100);
  EXPECT_EQ(s.labels[*best].edge, 2 * first);
}

// A slow direct street O - D (2 km at 2 m/s) and a fast detour O - W - D at
// 50 m/s; the destination lies 10 m beyond D on D - E. The car bound (2.22
// m/s) puts W at a key above the time of a label just past D, so the search
// towards the destination stops before it expands W and settles for the
// direct street.
TEST(P2pDestination, CarBoundOverestimatesAndSettlesForTheSlowerPath) {
  StreetFixture f;
  uint32_t O = f.vertex(45, 7), D = f.vertex(45.018, 7), E = f.vertex(45.0189, 7), W = f.vertex(45, 7.0254);
  uint32_t od = f.pair(O, D, {.length_mm = 2'000'000, .forward_cms = 200, .backward_cms = 200,
                              .bearing_in = 0, .bearing_out = 0});
  uint32_t de = f.pair(D, E, {.length_mm = 100'000, .forward_cms = 200, .backward_cms = 200,
                              .bearing_in = 0, .bearing_out = 0});
  f.pair(O, W, {.length_mm = 2'000'000, .forward_cms = 5000, .backward_cms = 5000, .bearing_in = 64, .bearing_out = 64});
  uint32_t wd = f.pair(W, D, {.length_mm = 2'830'000, .forward_cms = 5000, .backward_cms = 5000, .bearing_in = 224, .bearing_out = 224});
  StreetLayer l = f.build();
  const Linkage o = link_on(l, od, 0), d = link_on(l, de, 10'000);
  P2pSearch full = forward_from(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), o);
  run_p2p_search(full);
  // O (0 s) turn left 30 s, 40 s to W, turn left 30 s, 57 s to D, turn right
  // 10 s, 10 m at 2 m/s 5 s.
  EXPECT_EQ(best_label_at_linkage(full, d).time, 30 + 40 + 30 + 57 + 10 + 5);
  P2pSearch s = forward_from(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), o);
  s.destination = d;
  run_p2p_search(s);
  EXPECT_EQ(best_label_at_linkage(s, d).time, 1000 + 5);
  EXPECT_TRUE(best_label_at_vertex(s, W));    // made,
  EXPECT_TRUE(s.edge_labels.list(2 * wd).empty());  // never expanded
  for (const P2pLabel& x : s.labels)
    if (x.back != kP2pNone) EXPECT_EQ(x.bound, p2p_bound(s, static_cast<uint32_t>(x.vertex)));
  (void)E;
}

TEST(P2pDestination, BestDestinationTimeStopsOnlySlowerLabels) {
  // A walking chain o - v1 - v2 - v3 with steps that put v1 at 600 s and v2 at
  // 601 s: with a best destination time of 600 the label at v1 is expanded,
  // the one at v2 is not.
  StreetFixture f;
  uint32_t o = f.vertex(45, 7), v1 = f.vertex(45.001, 7), v2 = f.vertex(45.002, 7), v3 = f.vertex(45.003, 7);
  uint32_t first = f.pair(o, v1, {.length_mm = 600'000});
  f.pair(v1, v2, {.length_mm = 1'000});
  f.pair(v2, v3, {.length_mm = 1'000});
  StreetLayer l = f.build();
  P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, first, 0));
  s.best_destination_time = 600;
  run_p2p_search(s);
  EXPECT_EQ(vertex_time(s, v1), 600);
  EXPECT_EQ(vertex_time(s, v2), 601);  // made by expanding v1
  EXPECT_EQ(vertex_time(s, v3), kUnreached);
}

TEST(P2pDestination, BoundIsTheStraightLineAtTheModeSpeed) {
  StreetFixture f;
  uint32_t v = f.vertex(45, 7);
  uint32_t w = f.vertex(45.01, 7.01);
  uint32_t k = f.pair(v, w);
  StreetLayer l = f.build();
  Linkage d = link_on(l, k, 0);
  d.snap_lat = 450'100'000;  // 0.01 degree north and east of v
  d.snap_lon = 70'100'000;
  struct Case {
    StreetMode mode;
    float speed;
    double mps;
  } cases[] = {{StreetMode::Walk, speed_mps(3.6), 1.0}, {StreetMode::Bicycle, speed_mps(18), 5.0},
               {StreetMode::Car, 0, 2.22}};
  for (const Case& c : cases) {
    P2pSearch s = new_p2p_search(l, c.mode, {speed_mps(3.6), speed_mps(18), 2}, false);
    s.destination = d;
    run_p2p_search(s);  // nothing seeded: sets the scales only
    const double lon_scale = fast_cos(45.01 * 0.017453292519943295) * kBoundMmPerUnit;
    const double mm = std::sqrt(std::pow(100'000 * kBoundMmPerUnit, 2) + std::pow(100'000 * lon_scale, 2));
    EXPECT_EQ(p2p_bound(s, v), static_cast<int32_t>(mm * (1.0 / (c.mps * 1000.0)))) << static_cast<int>(c.mode);
    EXPECT_EQ(p2p_bound(s, w), 0);
  }
  P2pSearch none = new_p2p_search(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), false);
  EXPECT_EQ(p2p_bound(none, v), 0);
}

// ---- seeds --------------------------------------------------------------------------------

TEST(P2pSeeds, OriginLabelsInWholeMetresAndTruncatedSeconds) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.01, 7);
  uint32_t k = f.pair(a, b, {.length_mm = 1'000'000, .forward_cms = 1000, .backward_cms = 500});
  StreetLayer l = f.build();
  const Linkage o = link_on(l, k, 300'500, 1'500);
  struct Case {
    StreetMode mode;
    double bike;
    int32_t back_time, fwd_time;
  } cases[] = {{StreetMode::Walk, 12, 301, 700}, {StreetMode::Car, 12, 61, 70}, {StreetMode::Bicycle, 18, 61, 140}};
  for (const Case& c : cases) {
    P2pSearch s = forward_from(l, c.mode, speeds_kmh(3.6, c.bike, 2), o);
    ASSERT_EQ(s.labels.size(), 2u);
    EXPECT_EQ(s.labels[0].vertex, static_cast<int32_t>(a));
    EXPECT_EQ(s.labels[0].edge, 2 * k + 1);
    EXPECT_EQ(s.labels[0].time, c.back_time);
    EXPECT_EQ(s.labels[0].distance, 1'500 + 300'500);
    EXPECT_EQ(s.labels[1].vertex, static_cast<int32_t>(b));
    EXPECT_EQ(s.labels[1].edge, 2 * k);
    EXPECT_EQ(s.labels[1].time, c.fwd_time);
    EXPECT_EQ(s.labels[1].distance, 1'500 + 699'500);
    EXPECT_EQ(s.labels[1].mode, static_cast<uint8_t>(c.mode));
    EXPECT_EQ(s.heap.size(), 2u);
  }
}

TEST(P2pSeeds, EdgeSeedsByModeAndLevelOfTrafficStress) {
  // 100 m pairs: bicycle-only LTS 3, bicycle and walk LTS 3, car only.
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.001, 7);
  const uint32_t bike3 = edge_flags::kBicycle | edge_flags::kLts3 | edge_flags::kLinkable;
  uint32_t bike_only = f.pair(a, b, {.length_mm = 100'000, .forward = bike3, .backward = bike3});
  uint32_t bike_walk = f.pair(a, b, {.length_mm = 100'000, .forward = bike3 | edge_flags::kWalk,
                                     .backward = bike3 | edge_flags::kWalk});
  uint32_t car = f.pair(a, b, {.length_mm = 100'000, .forward = ff::kCarOnly, .backward = ff::kCarOnly});
  StreetLayer l = f.build();
  struct Case {
    StreetMode mode;
    uint32_t lts;
    uint32_t pair;
    int32_t part_mm;
    int32_t limit;
    bool added;
    uint8_t how;
    int32_t time;
  } cases[] = {
      {StreetMode::Bicycle, 2, bike_only, 40'000, 0, true, kP2pRidden, 8 + 2},    // 20 s ride, 40 %; 2 s off street
      {StreetMode::Bicycle, 2, bike_walk, 40'000, 0, true, kP2pWalked, 40 + 2},   // walked: 100 s, 40 %
      {StreetMode::Bicycle, 4, bike_walk, 40'000, 0, true, kP2pRidden, 8 + 2},
      {StreetMode::Walk, 2, bike_only, 40'000, 0, false, 0, 0},
      {StreetMode::Walk, 2, car, 40'000, 0, false, 0, 0},
      {StreetMode::Car, 2, car, 0, 0, true, kP2pDriven, 2},                        // no part: off street only
      {StreetMode::Walk, 2, bike_walk, 40'000, 43, true, kP2pWalked, 42},
      {StreetMode::Walk, 2, bike_walk, 40'000, 42, false, 0, 0},                   // at the limit
  };
  for (const Case& c : cases) {
    P2pSearch s = new_p2p_search(l, c.mode, speeds_kmh(3.6, 18, c.lts), true);
    s.time_limit_s = c.limit;
    add_origin_edge(s, a, 2 * c.pair, c.part_mm, 2'000);
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " pair " << c.pair);
    ASSERT_EQ(s.labels.size(), c.added ? 1u : 0u);
    ASSERT_EQ(s.heap.size(), s.labels.size());
    if (!c.added) continue;
    const P2pLabel& x = s.labels[0];
    EXPECT_EQ(x.vertex, static_cast<int32_t>(a));
    EXPECT_EQ(x.edge, 2 * c.pair);
    EXPECT_EQ(x.mode, c.how);
    EXPECT_EQ(x.time, c.time);
    EXPECT_EQ(x.distance, c.part_mm + 2'000);
    EXPECT_EQ(x.back, kP2pNone);
  }
}

TEST(P2pSeeds, VertexSeedStandsInNoEdgeListAndLeavesByAConnector) {
  // A stop's vertex t joined by a connector to the street o - u, which a
  // second connector joins to the stop vertex w; 100 m each, walked at 1 m/s.
  StreetFixture f;
  uint32_t t = f.vertex(45, 7), o = f.vertex(45.001, 7), u = f.vertex(45.002, 7), w = f.vertex(45.003, 7);
  const PairSpec connector{.length_mm = 100'000, .forward = edge_flags::kConnectorFlags,
                           .backward = edge_flags::kConnectorFlags};
  f.pair(t, o, connector);
  f.pair(o, u, {.length_mm = 100'000});
  f.pair(u, w, connector);
  StreetLayer l = f.build();
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    const uint32_t start = backward ? w : t, end = backward ? t : w;
    const uint32_t next = backward ? u : o;
    P2pSearch s = new_p2p_search(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), backward);
    add_origin_vertex(s, start);
    ASSERT_EQ(s.labels.size(), 1u);
    const P2pLabel seed = s.labels[0];
    EXPECT_EQ(seed.vertex, static_cast<int32_t>(start));
    EXPECT_EQ(seed.edge, kP2pNone);
    EXPECT_EQ(seed.time, 0);
    EXPECT_EQ(seed.distance, 0);
    EXPECT_EQ(seed.back, kP2pNone);
    EXPECT_EQ(seed.states, kP2pNone);
    EXPECT_EQ(seed.bound, 0);
    EXPECT_EQ(seed.mode, kP2pWalked);
    ASSERT_EQ(s.heap.size(), 1u);
    EXPECT_EQ(s.heap[0].key, 0);
    run_p2p_search(s);
    EXPECT_EQ(vertex_time(s, next), 100);
    EXPECT_EQ(vertex_time(s, end), 300);
    const std::vector<uint32_t> path = label_path(s, *best_label_at_vertex(s, end));
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path.front(), 0u);
    // The connector back to the start follows a connector: refused; the
    // start is reached again only over the street.
    EXPECT_EQ(vertex_time(s, start), 400);
  }
}

// ---- steps --------------------------------------------------------------------------------

TEST(P2pSteps, ZeroLengthEdgeAddsOneSecondAndOneMillimetre) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.0001, 7), c = f.vertex(45.0001, 7);
  uint32_t ab = f.pair(a, b, {.length_mm = 10'000});
  f.pair(b, c, {.length_mm = 0});
  StreetLayer l = f.build();
  P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, ab, 0));
  run_p2p_search(s);
  const P2pLabel& at_b = s.labels[*best_label_at_vertex(s, b)];
  const P2pLabel& at_c = s.labels[*best_label_at_vertex(s, c)];
  EXPECT_EQ(at_c.time, at_b.time + 1);
  EXPECT_EQ(at_c.distance, at_b.distance + 1);
}

TEST(P2pSteps, SecondConnectorOnlyFromAFirstLabel) {
  // o -L1-> m -L2-> u: from a first label on L1 the car may take L2; a path
  // s -S-> o -L1-> m may not.
  StreetFixture f;
  uint32_t s0 = f.vertex(44.999, 7), o = f.vertex(45, 7), m = f.vertex(45.001, 7), u = f.vertex(45.002, 7);
  auto one_way = [&](uint32_t a, uint32_t b, uint32_t flags) {
    return f.pair(a, b, {.length_mm = 100'000, .forward = flags, .backward = 0, .forward_cms = 1000,
                         .bearing_in = 0, .bearing_out = 0});
  };
  uint32_t street = one_way(s0, o, ff::kAll);
  uint32_t l1 = one_way(o, m, edge_flags::kConnectorFlags);
  one_way(m, u, edge_flags::kConnectorFlags);
  StreetLayer l = f.build();
  for (StreetMode mode : {StreetMode::Car, StreetMode::Walk}) {
    P2pSearch first = forward_from(l, mode, speeds_kmh(36, 12, 2), link_on(l, l1, 0));
    run_p2p_search(first);
    EXPECT_NE(vertex_time(first, u), kUnreached);
    P2pSearch later = forward_from(l, mode, speeds_kmh(36, 12, 2), link_on(l, street, 0));
    run_p2p_search(later);
    EXPECT_NE(vertex_time(later, m), kUnreached);
    EXPECT_EQ(vertex_time(later, u), kUnreached);
  }
}

TEST(P2pSteps, StepRefusalsGiveNoLabel) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.001, 7);
  uint32_t walk = f.pair(a, b, {.length_mm = 100'000, .forward = ff::kWalkOnly, .backward = ff::kWalkOnly});
  StreetLayer l = f.build();
  P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), false);
  P2pLabel from;
  from.vertex = static_cast<int32_t>(a);
  from.mode = kP2pDriven;
  EXPECT_EQ(step_label(s, from, 0, 2 * walk, s.speeds).mode, kP2pNoLabel);
  P2pSearch w = new_p2p_search(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), false);
  P2pLabel n = step_label(w, from, 7, 2 * walk, w.speeds);
  EXPECT_EQ(n.mode, kP2pWalked);
  EXPECT_EQ(n.time, 100);
  EXPECT_EQ(n.back, 7u);
  EXPECT_EQ(n.vertex, static_cast<int32_t>(b));
  P2pSearch wb = new_p2p_search(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), true);
  EXPECT_EQ(step_label(wb, from, 7, 2 * walk, wb.speeds).vertex, static_cast<int32_t>(a));  // the tail
}

TEST(P2pLimits, TimeAndDistanceLimits) {
  // A walking chain of 100 m steps at 1 m/s.
  StreetFixture f;
  std::vector<uint32_t> v;
  for (int i = 0; i < 6; ++i) v.push_back(f.vertex(45 + 0.001 * i, 7));
  uint32_t first = f.pair(v[0], v[1], {.length_mm = 100'000});
  for (int i = 1; i < 5; ++i) f.pair(v[i], v[i + 1], {.length_mm = 100'000});
  StreetLayer l = f.build();
  struct Case {
    int32_t time_limit, distance_limit_m;
    int reached;  // vertices v1.. reached
  } cases[] = {{0, 0, 5}, {300, 0, 2}, {301, 0, 3}, {0, 300, 3}, {0, 299, 2}, {-5, -1, 5}};
  for (const Case& c : cases) {
    P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, first, 0));
    s.time_limit_s = c.time_limit;
    s.distance_limit_m = c.distance_limit_m;
    run_p2p_search(s);
    int reached = 0;
    for (int i = 1; i < 6; ++i) reached += vertex_time(s, v[i]) != kUnreached;
    EXPECT_EQ(reached, c.reached) << c.time_limit << " s, " << c.distance_limit_m << " m";
  }
}

// ---- stops --------------------------------------------------------------------------------

TEST(P2pStops, RecordedFromTheEarliestStopTimeInOrderOfFirstReach) {
  // A walking chain of 100 m steps; stops 7 at v1, 3 at v2 and v4, 9 at v3.
  StreetFixture f;
  std::vector<uint32_t> v;
  for (int i = 0; i < 5; ++i) v.push_back(f.vertex(45 + 0.001 * i, 7));
  uint32_t first = f.pair(v[0], v[1], {.length_mm = 100'000, .backward = 0});
  for (int i = 1; i < 4; ++i) f.pair(v[i], v[i + 1], {.length_mm = 100'000, .backward = 0});
  StreetLayer l = f.build();
  std::vector<int32_t> stops = {-1, 7, 3, 9, 3};
  P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, first, 0));
  s.vertex_stops = std::span<const int32_t>(stops);
  s.min_stop_time = 150;  // v1 at 100 s is too early
  run_p2p_search(s);
  EXPECT_EQ(s.found_stops, (std::vector<uint32_t>{3, 9}));
  EXPECT_EQ(s.reached_stops.size(), 2u);
  EXPECT_EQ(s.reached_stops.at(3), 200);
  EXPECT_EQ(s.reached_stops.at(9), 300);
}

TEST(P2pStops, SearchEndsAtTheTwoHundredthStop) {
  StreetFixture f = testing::random_grid({.rows = 20, .cols = 20, .seed = 31, .connector_share = 0,
                                          .oneway_share = 0, .zero_length_share = 0});
  StreetLayer l = f.build();
  std::vector<int32_t> stops(l.vertex_count());
  for (uint32_t i = 0; i < stops.size(); ++i) stops[i] = static_cast<int32_t>(i);  // 400 stops
  P2pSearch s = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, 0, 0));
  s.vertex_stops = std::span<const int32_t>(stops);
  run_p2p_search(s);
  EXPECT_EQ(s.found_stops.size(), 200u);
  EXPECT_EQ(s.reached_stops.size(), 200u);
  EXPECT_TRUE(s.heap.empty());
  P2pSearch all = forward_from(l, StreetMode::Walk, speeds_kmh(3.6, 12, 2), link_on(l, 0, 0));
  run_p2p_search(all);
  size_t reached = 0;
  for (uint32_t v = 0; v < l.vertex_count(); ++v) reached += vertex_time(all, v) != kUnreached;
  EXPECT_GT(reached, 200u);  // the stop was the limit, not the network
}

// ---- turn restrictions and via-order choices ------------------------------------------------

// One-way car streets north, 100 m at 10 m/s each (10 s):
//   a -F-> b -V1-> c -V2-> d -T-> e -Z-> g, and a detour a -P1-> h -P2-> e
// of 2 x 300 m. The restriction F, V1, V2, T (relation 77) is "no" or "only".
struct ViaNet {
  StreetFixture f;
  uint32_t a = f.vertex(45.000, 7), b = f.vertex(45.001, 7), c = f.vertex(45.002, 7), d = f.vertex(45.003, 7),
           e = f.vertex(45.004, 7), g = f.vertex(45.005, 7), h = f.vertex(45.002, 7.001), s0 = f.vertex(44.999, 7);
  uint32_t street(uint32_t x, uint32_t y, int32_t mm = 100'000) {
    return f.pair(x, y, {.length_mm = mm, .forward = ff::kAll, .backward = 0, .forward_cms = 1000,
                         .bearing_in = 0, .bearing_out = 0});
  }
  uint32_t S = street(s0, a), F = street(a, b), V1 = street(b, c), V2 = street(c, d), T = street(d, e),
           Z = street(e, g), P1 = street(a, h, 300'000), P2 = street(h, e, 300'000);
  StreetLayer build(bool only) {
    f.restriction({.from = 2 * F, .via = {2 * V1, 2 * V2}, .to = 2 * T, .is_only = only, .relation_id = 77});
    return f.build();
  }
};

struct ViaCase {
  const char* name;
  bool backward, only;
  std::optional<std::vector<uint8_t>> replay;
  std::optional<std::vector<std::pair<uint64_t, uint8_t>>> map;
  bool restriction_applies;  // the direct path through F, V1, V2, T is refused
  std::vector<uint8_t> recorded;
  bool note;
  std::vector<std::pair<uint64_t, uint8_t>> map_after;
};

TEST(ViaOrder, ChoicesByDirectionReplayAndChoiceMap) {
  const ViaCase cases[] = {
      // Forward, "no": choices only at ambiguous steps (the next edge is exactly
      // one of V[l], V[n-1-l]).
      {"forward none", false, false, std::nullopt, std::nullopt, true, {}, false, {}},
      {"forward replay runs out: 0", false, false, std::vector<uint8_t>{}, std::nullopt, true, {0, 0}, false, {}},
      {"forward replay 1 mirrors", false, false, std::vector<uint8_t>{1}, std::nullopt, false, {1}, false, {}},
      {"forward replay 0 then 1", false, false, std::vector<uint8_t>{0, 1}, std::nullopt, false, {0, 1}, false, {}},
      // The forward map is read, never inverted; a new key stores 0.
      {"forward map new key", false, false, std::nullopt, std::vector<std::pair<uint64_t, uint8_t>>{}, true,
       {0, 0}, false, {{77, 0}}},
      {"forward map bit 1", false, false, std::nullopt, std::vector<std::pair<uint64_t, uint8_t>>{{77, 1}}, false,
       {1}, false, {{77, 1}}},
      // Forward "only" restrictions make no choices.
      {"forward only", false, true, std::vector<uint8_t>{1}, std::nullopt, false, {}, false, {}},
      // Backward: meeting order V2, V1; without replay or map the note is set.
      {"backward none", true, false, std::nullopt, std::nullopt, true, {}, true, {}},
      {"backward replay runs out: 1", true, false, std::vector<uint8_t>{}, std::nullopt, false, {1}, false, {}},
      {"backward replay 0 then 1", true, false, std::vector<uint8_t>{0}, std::nullopt, false, {0, 1}, false, {}},
      {"backward replay 0 0", true, false, std::vector<uint8_t>{0, 0}, std::nullopt, true, {0, 0}, false, {}},
      // Backward with a map: every use inverts the stored bit. At d the state
      // is used for V2 (ambiguous, bit 1: mirrored, dropped) and for the closed
      // reverse of T (bit back to 0).
      {"backward map new key", true, false, std::nullopt, std::vector<std::pair<uint64_t, uint8_t>>{}, false, {1},
       false, {{77, 0}}},
      // Bit 1: 0 at V2 (matched), 1 at the reverse of T, 0 at V1 (matched), 1 at
      // the reverse of V2; then F is refused.
      {"backward map bit 1", true, false, std::nullopt, std::vector<std::pair<uint64_t, uint8_t>>{{77, 1}}, true,
       {0, 0}, false, {{77, 1}}},
  };
  for (const ViaCase& c : cases) {
    SCOPED_TRACE(c.name);
    ViaNet n;
    StreetLayer l = n.build(c.only);
    P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), c.backward);
    s.replay_choices = c.replay;
    if (c.map) s.choice_map.emplace(c.map->begin(), c.map->end());
    if (c.backward) {
      const Linkage d = link_on(l, n.Z, 50'000);
      add_origin_edge(s, d.from_vertex, d.edge, d.along_from_mm, 0);
      add_origin_edge(s, d.to_vertex, d.edge + 1, d.along_to_mm, 0);
    } else {
      set_origin(s, link_on(l, n.S, 0));
    }
    run_p2p_search(s);
    // Direct: 4 streets (40 s) between a and e; the detour takes 60 s.
    const uint32_t far = c.backward ? n.a : n.e;
    const uint32_t near = c.backward ? n.e : n.a;
    EXPECT_EQ(vertex_time(s, far) - vertex_time(s, near), c.restriction_applies ? 60 : 40);
    EXPECT_EQ(s.recorded_choices, c.recorded);
    EXPECT_EQ(s.note.has_value(), c.note);
    if (c.note) EXPECT_EQ(*s.note, kBackwardViaNote);
    if (s.choice_map) {
      std::vector<std::pair<uint64_t, uint8_t>> after(s.choice_map->begin(), s.choice_map->end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, c.map_after);
    }
  }
  // A backward record that comes from an "only" restriction is keyed by its
  // index with the top bit set (its relation id is no "no" key).
  ViaNet n;
  n.street(n.d, n.f.vertex(45.003, 7.001));  // an alternative to T for the "only" to forbid
  StreetLayer l = n.build(true);
  ASSERT_FALSE(l.no_turn_restrictions.empty());
  P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), true);
  s.choice_map.emplace();
  for (uint32_t i = 0; i < l.no_turn_restrictions.size(); ++i) {
    const TurnRestriction& r = l.no_turn_restrictions[i];
    if (r.via_edges.size() < 2) continue;
    P2pLabel on_to;
    on_to.vertex = static_cast<int32_t>(edge_tail(l, r.to_edge));
    on_to.edge = r.to_edge;
    on_to.mode = kP2pDriven;
    s.state_store.push_back({{i, 1}});
    on_to.states = static_cast<uint32_t>(s.state_store.size() - 1);
    advance_label_restrictions(s, on_to, r.via_edges.back());
    EXPECT_TRUE(s.choice_map->count((uint64_t{1} << 63) | i)) << i;
  }
  EXPECT_FALSE(s.choice_map->count(77));
}

TEST(ViaOrder, TwoBackwardUsesOfOneKeyUseOppositeOrders) {
  ViaNet n;
  StreetLayer l = n.build(false);
  P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), true);
  s.choice_map.emplace();
  // A label on T entering the restriction backwards, stepping onto V2.
  P2pLabel on_t;
  on_t.vertex = static_cast<int32_t>(n.d);
  on_t.edge = 2 * n.T;
  on_t.mode = kP2pDriven;
  s.state_store.push_back(start_label_restrictions(s, {}, 2 * n.T));
  ASSERT_EQ(s.state_store.back().size(), 1u);
  on_t.states = 0;
  auto first = advance_label_restrictions(s, on_t, 2 * n.V2);   // bit 1: V1 expected, dropped
  auto second = advance_label_restrictions(s, on_t, 2 * n.V2);  // bit 0: V2 matched
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->empty());
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].progress, 2u);
  EXPECT_EQ(s.recorded_choices, (std::vector<uint8_t>{1, 0}));
}

TEST(ViaOrder, BackwardRestrictionsStartAtTheirToEdge) {
  // A backward car search from beyond T reaches b over V1 but never a over F
  // when F, V1, V2, T is forbidden (and the detour is closed).
  ViaNet n;
  StreetLayer l = n.build(false);
  l.edge_flags[2 * n.P1] &= ~edge_flags::kCar;
  P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds_kmh(3.6, 12, 2), true);
  s.replay_choices = std::vector<uint8_t>{0, 0};
  const Linkage d = link_on(l, n.Z, 0);
  add_origin_edge(s, d.from_vertex, d.edge, 0, 0);
  run_p2p_search(s);
  EXPECT_EQ(vertex_time(s, n.b), 30);
  EXPECT_EQ(vertex_time(s, n.a), kUnreached);
  // Without the restriction the same path is open.
  ViaNet open;
  StreetLayer lo = open.f.build();
  P2pSearch o = new_p2p_search(lo, StreetMode::Car, speeds_kmh(3.6, 12, 2), true);
  add_origin_edge(o, lo.from_vertex[open.Z], 2 * open.Z, 0, 0);
  run_p2p_search(o);
  EXPECT_EQ(vertex_time(o, open.a), 40);
}

// ---- shared street networks ------------------------------------------------------------

StreetLayer shared_layer(const std::string& rel) { return testing::shared_street_layer(rel); }

// Points within 200 m of random street vertices, linked for `mode` by the
// standard linking; those that do not link are left out.
std::vector<Linkage> linked_points(const StreetLayer& l, StreetMode mode, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<uint32_t> scratch;
  std::vector<Linkage> out;
  for (size_t tries = 0; out.size() < n && tries < 100 * n; ++tries) {
    const uint32_t v = static_cast<uint32_t>(rng() % l.vertex_count());
    const double metres = u(rng) < 0.1 ? 0.0 : 200 * u(rng), angle = 6.283185307179586 * u(rng);
    const double lat = l.vertex_lat[v] / 1e7 + metres * std::cos(angle) / 111'111.111;
    const double lon = l.vertex_lon[v] / 1e7 +
                       metres * std::sin(angle) / (111'111.111 * std::cos(lat * 0.017453292519943295));
    const Linkage k = link_point_standard(l, lat, lon, mode, scratch);
    if (k.found) out.push_back(k);
  }
  EXPECT_EQ(out.size(), n);
  return out;
}

size_t connector_pairs(const StreetLayer& l) {
  size_t n = 0;
  for (size_t k = 0; k < l.pair_count(); ++k) n += (l.edge_flags[2 * k] & edge_flags::kConnector) != 0;
  return n;
}

const char* const kSharedStreets[] = {"atlanta/central-atlanta-filtered.osm.pbf",
                                      "portland/portland-central-filtered.osm.pbf"};

struct SharedMode {
  StreetMode mode;
  uint32_t max_lts;
};
const SharedMode kSharedModes[] = {{StreetMode::Walk, 2},    {StreetMode::Bicycle, 1}, {StreetMode::Bicycle, 2},
                                   {StreetMode::Bicycle, 3}, {StreetMode::Bicycle, 4}, {StreetMode::Car, 2}};

// The street builds of the shared files with their park-and-ride
// connectors; car searches follow the files' turn restrictions.
TEST(ForwardP2p, VertexTimesEqualTheOneOriginSearchOnSharedNetworks) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* file : kSharedStreets) {
    SCOPED_TRACE(file);
    const StreetLayer l = shared_layer(file);
    ASSERT_GT(l.turn_restrictions.size(), 50u);
    EXPECT_GT(connector_pairs(l), 0u);  // park-and-ride connectors
    for (const SharedMode& m : kSharedModes) {
      SCOPED_TRACE(std::string(street_mode_text(m.mode)) + " max_lts " + std::to_string(m.max_lts));
      const auto origins = linked_points(l, m.mode, m.mode == StreetMode::Car ? 6 : 4, 40 + m.max_lts);
      for (const Linkage& o : origins)
        EXPECT_GT(expect_vertex_times_of_router_from(l, m.mode, 4.3, 14, m.max_lts, o), l.vertex_count() / 2);
    }
  }
}

// Egress searches (backward, seeded at both ends of a linked destination)
// on the shared streets with their connectors. Cars on streets without
// turn restrictions: the reversed graph knows none.
TEST(BackwardP2p, VertexTimesEqualASearchOnTheReversedGraphOfSharedNetworks) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* file : kSharedStreets) {
    SCOPED_TRACE(file);
    StreetLayer l = shared_layer(file);
    for (const SharedMode& m : kSharedModes) {
      SCOPED_TRACE(std::string(street_mode_text(m.mode)) + " max_lts " + std::to_string(m.max_lts));
      if (m.mode == StreetMode::Car) {
        l.turn_restrictions.clear();
        l.no_turn_restrictions.clear();
        l.restriction_starts.clear();
        for (uint32_t& f : l.edge_flags) f &= ~edge_flags::kRestrictionStart;
      }
      const P2pSpeeds sp = speeds_kmh(4.3, 14, m.max_lts);
      for (const Linkage& d : linked_points(l, m.mode, 3, 80 + m.max_lts)) {
        P2pSearch s = new_p2p_search(l, m.mode, sp, true);
        add_origin_edge(s, d.from_vertex, d.edge, d.along_from_mm, d.off_street_mm);
        add_origin_edge(s, d.to_vertex, d.edge + 1, d.along_to_mm, d.off_street_mm);
        std::vector<std::pair<uint32_t, int32_t>> seeds;
        for (const P2pLabel& x : s.labels) seeds.emplace_back(x.edge, x.time);
        ASSERT_FALSE(seeds.empty());
        run_p2p_search(s);
        const auto want = reversed_graph_times(l, m.mode, sp, seeds);
        size_t reached = 0, differ = 0;
        for (uint32_t v = 0; v < l.vertex_count(); ++v) {
          differ += vertex_time(s, v) != want[v];
          reached += want[v] != kUnreached;
        }
        EXPECT_EQ(differ, 0u) << "destination on pair " << d.edge / 2;
        EXPECT_GT(reached, l.vertex_count() / 2);
      }
    }
  }
}

// Walking and cycling over portland's slopes (Tobler factors from its raster).
TEST(ForwardP2p, VertexTimesEqualTheOneOriginSearchOverSharedSlopes) {
  VK_REQUIRE_SHARED_DATA();
  StreetLayer l = shared_layer(kSharedStreets[1]);
  const std::string tif = testing::read_file(testing::shared_data("portland/portland-ned-4326-deflate-pred3-tiled.tif"));
  ASSERT_TRUE(apply_elevation(l, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tif.data()), tif.size()),
                              ElevationModel::Tobler, 4));
  ASSERT_EQ(l.slope_factors.size(), l.edge_count());
  for (const SharedMode& m : {kSharedModes[0], kSharedModes[2], kSharedModes[4]})
    for (const Linkage& o : linked_points(l, m.mode, 4, 70 + m.max_lts))
      expect_vertex_times_of_router_from(l, m.mode, 4.3, 14, m.max_lts, o);
}

// Real pairs 300 m to 4 km apart (straight line). The counts of results that
// the bound made slower are printed.
TEST(P2pDestination, ResultsEqualTheDestinationStepOnSharedNetworks) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* file : kSharedStreets) {
    const StreetLayer l = shared_layer(file);
    for (const SharedMode& m : {kSharedModes[0], kSharedModes[2], kSharedModes[5]}) {
      const auto points = linked_points(l, m.mode, 200, 60);
      std::vector<std::pair<Linkage, Linkage>> queries;
      for (size_t i = 0; i + 1 < points.size() && queries.size() < 25; i += 2) {
        const double dy = (points[i].snap_lat - points[i + 1].snap_lat) * 0.0111;
        const double dx = (points[i].snap_lon - points[i + 1].snap_lon) * 0.0078;
        const double metres = std::sqrt(dx * dx + dy * dy);
        if (metres >= 300 && metres <= 4000) queries.emplace_back(points[i], points[i + 1]);
      }
      ASSERT_GE(queries.size(), 20u);
      const DestinationRun r = check_destinations(l, m.mode, speeds_kmh(4.3, 14, m.max_lts), queries);
      EXPECT_GT(r.reached, r.pairs * 3 / 4) << file << " " << street_mode_text(m.mode);
      std::printf("[ destination ] %s %s: %d pairs, %d reached, %d equal, %d slower where the bound overestimates\n",
                  file, std::string(street_mode_text(m.mode)).c_str(), r.pairs, r.reached, r.equal,
                  r.overestimated);
    }
  }
}

TEST(EdgeLabelLists, KeepsArrivalOrderAcrossUnlinksAndGrowth) {
  EdgeLabelLists lists;
  for (uint32_t i = 0; i < 1000; ++i) lists.push(i % 97 * 1000003u % 4000000000u, i);
  std::vector<uint32_t> want;
  for (uint32_t i = 5; i < 1000; i += 97) want.push_back(i);
  const uint32_t e = 5 * 1000003u % 4000000000u;
  EXPECT_EQ(lists.list(e), want);
  lists.unlink(e, kP2pNone, want[0]);
  lists.unlink(e, want[1], want[2]);
  lists.unlink(e, want[want.size() - 2], want.back());
  EXPECT_FALSE(lists.contains(want[0]));
  EXPECT_TRUE(lists.contains(want[1]));
  lists.push(e, want[0]);  // back at the end
  std::vector<uint32_t> now(want.begin() + 1, want.end() - 1);
  now.erase(now.begin() + 1);
  now.push_back(want[0]);
  EXPECT_EQ(lists.list(e), now);
  EXPECT_TRUE(lists.list(12345).empty());
}

}  // namespace
}  // namespace velkora
