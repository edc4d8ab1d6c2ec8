#include "street/routing/search.hpp"
#include "street/routing/detail/search_internals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "street/routing/router.hpp"
#include "java_queue.hpp"
#include "reference_search.hpp"
#include "search_oracle.hpp"
#include "street_fixture.hpp"
#include "street_grid.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// ---- queues --------------------------------------------------------------------------

TEST(RadixHeap, PopsInTimeOrderLastInFirstOutAmongEqualTimes) {
  RadixHeap h;
  radix_heap_push(h, 7, 1);
  radix_heap_push(h, -5, 2);
  radix_heap_push(h, 0, 3);
  radix_heap_push(h, 3, 4);
  radix_heap_push(h, 3, 9);
  std::vector<std::pair<int32_t, uint32_t>> got;
  while (auto p = radix_heap_pop(h)) got.push_back(*p);
  std::vector<std::pair<int32_t, uint32_t>> want = {{-5, 2}, {0, 3}, {3, 9}, {3, 4}, {7, 1}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(radix_heap_pop(h));
}

TEST(RadixHeap, KeysBelowTheLastPopAreRaisedUntilReset) {
  RadixHeap h;
  radix_heap_push(h, 100, 1);
  ASSERT_EQ(radix_heap_pop(h)->first, 100);
  radix_heap_push(h, 40, 2);  // below the last key: comes out as 100
  EXPECT_EQ(radix_heap_pop(h)->first, 100);
  StreetSearchState s;
  s.radix = h;
  reset_search_state(s);
  radix_heap_push(s.radix, 40, 2);
  EXPECT_EQ(radix_heap_pop(s.radix)->first, 40);
}

TEST(RadixHeap, MatchesASortOnRandomMonotoneSequences) {
  std::mt19937 rng(7);
  RadixHeap h;
  std::vector<int32_t> pending;
  int32_t last = std::numeric_limits<int32_t>::min();
  for (int round = 0; round < 20000; ++round) {
    if (pending.empty() || rng() % 3) {
      int32_t base = pending.empty() && last == std::numeric_limits<int32_t>::min() ? -1000 : last;
      int32_t t = base + static_cast<int32_t>(rng() % 5000);
      if (rng() % 50 == 0) t = 2147483647;
      radix_heap_push(h, t, 0);
      pending.push_back(t);
    } else {
      auto p = radix_heap_pop(h);
      ASSERT_TRUE(p);
      auto it = std::min_element(pending.begin(), pending.end());
      ASSERT_EQ(p->first, *it);
      last = *it;
      pending.erase(it);
    }
  }
}

// The restricted search's heap gives the entries of java.util.PriorityQueue
// in its order, ties everywhere: search-like sequences (times never below
// the last taken one, few distinct times), arbitrary ones, times of
// 2147483647 (equal to the sentinel past the last entry), heaps of every
// size from 0 up to several thousand (the two-level descent, its ends and
// the single steps below it), and a heap emptied and used again.
TEST(TimeHeap, TakesTheEntriesOfJavaPriorityQueueInItsOrder) {
  constexpr auto key = [](const HeapEntry& e) { return e.time; };
  std::mt19937 rng(29);
  TimeHeap heap;
  for (int trial = 0; trial < 400; ++trial) {
    const int spread = 1 + trial % 37;
    const bool monotone = trial % 3 != 0;
    const int push_share = trial % 2 == 0 ? 3 : 4;  // of 5: heaps that grow large
    time_heap_clear(heap);
    std::vector<HeapEntry> java;
    int32_t last = 0;
    uint32_t id = 0;
    for (int step = 0; step < 4000; ++step) {
      if (static_cast<int>(rng() % 5) < push_share || java.empty()) {
        int32_t t = (monotone ? last : 0) + static_cast<int32_t>(rng() % static_cast<uint32_t>(spread));
        if (rng() % 97 == 0) t = 2147483647;
        time_heap_push(heap, t, id);
        testing::java_offer(java, HeapEntry{t, id}, key);
        ++id;
      } else {
        ASSERT_GT(heap.size, 0u);
        const HeapEntry got = time_heap_take(heap);
        const auto want = testing::java_poll(java, key);
        ASSERT_EQ(got.id, want->id) << "trial " << trial << " step " << step;
        ASSERT_EQ(got.time, want->time);
        last = got.time;
      }
      ASSERT_EQ(heap.size, java.size());
    }
    while (auto want = testing::java_poll(java, key)) {
      const HeapEntry got = time_heap_take(heap);
      ASSERT_EQ(got.id, want->id) << "trial " << trial << " draining";
    }
    EXPECT_EQ(heap.size, 0u);
  }
}

// ---- hand fixtures ----------------------------------------------------------------------

Linkage at_from_vertex(const StreetLayer& l, uint32_t k, int32_t off_mm = 0) {
  Linkage o;
  o.found = 1;
  o.edge = 2 * k;
  o.from_vertex = l.from_vertex[k];
  o.to_vertex = l.to_vertex[k];
  o.along_from_mm = 0;
  o.along_to_mm = l.length_mm[k];
  o.off_street_mm = off_mm;
  return o;
}

Linkage on_pair(const StreetLayer& l, uint32_t k, int32_t along_from, int32_t off_mm) {
  Linkage o = at_from_vertex(l, k, off_mm);
  o.along_from_mm = along_from;
  o.along_to_mm = l.length_mm[k] - along_from;
  return o;
}

int32_t vt(const StreetSearchState& s, uint32_t v) { return s.vertex_times[v]; }

TEST(OriginSeeds, PartialEdgesInWholeMetresAndTruncatedSeconds) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45.01, 7);
  uint32_t k = f.pair(a, b, {.length_mm = 1'000'000, .forward_cms = 1000, .backward_cms = 500});
  StreetLayer l = f.build();
  Linkage o = on_pair(l, k, 300'500, 1'500);
  auto walk = seed_origin_edge(l, new_street_router(l, StreetMode::Walk, 3.6, 12, 2), o);
  EXPECT_EQ(walk[0].edge, 2 * k + 1);
  EXPECT_EQ(walk[0].time, 301);  // 300 m at 1 m/s, plus 1 s off the street
  EXPECT_EQ(walk[1].edge, 2 * k);
  EXPECT_EQ(walk[1].time, 700);  // 699 m
  auto car = seed_origin_edge(l, new_street_router(l, StreetMode::Car, 3.6, 12, 2), o);
  EXPECT_EQ(car[0].time, 61);  // 300 m at 5 m/s, the off-street part walked
  EXPECT_EQ(car[1].time, 70);  // 699 m at 10 m/s: 69.9 truncated
  auto bike = seed_origin_edge(l, new_street_router(l, StreetMode::Bicycle, 3.6, 18, 2), o);
  EXPECT_EQ(bike[1].time, 140);  // 699 m at 5 m/s
}

// A - B - C - D walking at 1 m/s: 10 m, 0 m, 10 m.
class WalkChain : public ::testing::Test {
 protected:
  StreetFixture f;
  uint32_t A = f.vertex(45, 7), B = f.vertex(45.0001, 7), C = f.vertex(45.0001, 7), D = f.vertex(45.0002, 7);
  uint32_t ab = f.pair(A, B, {.length_mm = 10'000});
  uint32_t bc = f.pair(B, C, {.length_mm = 0});
  uint32_t cd = f.pair(C, D, {.length_mm = 10'000});
  StreetLayer l = f.build();
  StreetRouter r = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
  StreetSearchState s = new_street_search_state(l);
};

TEST_F(WalkChain, ZeroLengthStepCostsOneSecond) {
  route_from_origin(l, r, at_from_vertex(l, ab), 1000, s);
  EXPECT_EQ(vt(s, A), 0);
  EXPECT_EQ(vt(s, B), 10);
  EXPECT_EQ(vt(s, C), 11);
  EXPECT_EQ(vt(s, D), 21);
}

TEST_F(WalkChain, NoLabelAtTheLimitButSeedsBeyondIt) {
  route_from_origin(l, r, at_from_vertex(l, ab), 21, s);
  EXPECT_EQ(vt(s, C), 11);
  EXPECT_EQ(vt(s, D), kUnreached);
  route_from_origin(l, r, at_from_vertex(l, ab), 22, s);
  EXPECT_EQ(vt(s, D), 21);
  route_from_origin(l, r, at_from_vertex(l, ab), 5, s);
  EXPECT_EQ(vt(s, B), 10);  // the forward seed, beyond the limit
  EXPECT_EQ(vt(s, C), kUnreached);
}

// A search given targets stops once the queue passes their largest time;
// an unreachable target lets it run to the end.
TEST_F(WalkChain, TargetsStopTheSearchOnceTheirTimesAreFinal) {
  std::vector<uint8_t> marks(l.vertex_count(), 0);
  marks[B] = 1;
  const std::vector<uint32_t> b{B};
  const SearchTargets at_b{b, marks};
  route_from_origin(l, r, at_from_vertex(l, ab), 1000, s, &at_b);
  EXPECT_EQ(vt(s, B), 10);
  EXPECT_EQ(s.vertex_labels[2 * C], kUnreached);  // B's label is final before C is labelled
  EXPECT_EQ(vt(s, D), kUnreached);
  marks[D] = 1;
  const std::vector<uint32_t> bd{B, D};
  const SearchTargets at_bd{bd, marks};
  route_from_origin(l, r, at_from_vertex(l, ab), 1000, s, &at_bd);
  EXPECT_EQ(vt(s, D), 21);
  route_from_origin(l, r, at_from_vertex(l, ab), 21, s, &at_bd);  // D beyond the limit
  EXPECT_EQ(vt(s, B), 10);
  EXPECT_EQ(s.vertex_labels[2 * C], 11);  // the search went on to the limit
  EXPECT_EQ(vt(s, C), kUnreached);        // keeping the targets' times only
  EXPECT_EQ(vt(s, D), kUnreached);
  // The targets of links: the ends of every found link's pair.
  Linkage on_cd = at_from_vertex(l, cd), none;
  const std::vector<Linkage> links{on_cd, none};
  const TargetSet set(l, links);
  EXPECT_EQ(set.vertices(), (std::vector<uint32_t>{C, D}));
}

TEST_F(WalkChain, ResetLeavesNothingBehind) {
  route_from_origin(l, r, at_from_vertex(l, ab), 1000, s);
  ASSERT_FALSE(s.touched_labels.empty());
  reset_search_state(s);
  EXPECT_TRUE(s.touched_labels.empty());
  EXPECT_TRUE(s.touched_vertices.empty());
  for (int32_t t : s.vertex_labels) EXPECT_EQ(t, kUnreached);
  for (int32_t t : s.vertex_times) EXPECT_EQ(t, kUnreached);
  EXPECT_EQ(s.radix.count, 0u);
  // A car search on the same state labels edges, and its reset clears them too.
  const StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  route_from_origin(l, car, at_from_vertex(l, ab), 1000, s);
  ASSERT_FALSE(s.touched_edges.empty());
  reset_search_state(s);
  for (int32_t t : s.edge_times) EXPECT_EQ(t, kUnreached);
  for (int32_t t : s.vertex_times) EXPECT_EQ(t, kUnreached);
}

// One-way car streets at 10 m/s, 100 m each, all heading north (no turn cost).
struct CarNet {
  StreetFixture f;
  uint32_t vertex() { return f.vertex(45 + 0.001 * static_cast<double>(f.vertex_count()), 7); }
  uint32_t street(uint32_t a, uint32_t b, uint32_t flags = ff::kAll) {
    return f.pair(a, b, {.length_mm = 100'000, .forward = flags, .backward = 0, .forward_cms = 1000,
                         .bearing_in = 0, .bearing_out = 0});
  }
  uint32_t link(uint32_t a, uint32_t b) { return street(a, b, edge_flags::kConnectorFlags); }
};

TEST(CarSearch, NeverTwoConnectorsInARow) {
  CarNet n;
  uint32_t o = n.vertex(), s = n.vertex(), m = n.vertex(), u = n.vertex(), p = n.vertex(), w = n.vertex();
  uint32_t start = n.street(o, s);
  n.link(s, m);     // street -> link
  n.link(m, u);     // link -> link: never taken
  n.street(m, p);   // link -> street
  n.link(p, w);     // street -> link again
  StreetLayer l = n.f.build();
  for (StreetMode mode : {StreetMode::Car, StreetMode::Walk}) {
    StreetRouter r = new_street_router(l, mode, 36, 12, 2);
    StreetSearchState st = new_street_search_state(l);
    route_from_origin(l, r, at_from_vertex(l, start), 10000, st);
    EXPECT_NE(vt(st, m), kUnreached);
    EXPECT_EQ(vt(st, u), kUnreached);
    EXPECT_NE(vt(st, w), kUnreached);
  }
}

TEST(CarSearch, TurnCostsBySide) {
  StreetFixture f;
  uint32_t Q = f.vertex(44.998, 7), S = f.vertex(44.999, 7), X = f.vertex(45, 7),
           E = f.vertex(45, 7.001), W = f.vertex(45, 6.999);
  auto street = [&](uint32_t a, uint32_t b, uint8_t in, uint8_t out) {
    return f.pair(a, b, {.length_mm = 100'000, .forward_cms = 1000, .backward_cms = 1000,
                         .bearing_in = in, .bearing_out = out});
  };
  uint32_t qs = street(Q, S, 0, 0);
  uint32_t sx = street(S, X, 0, 0);
  street(X, E, 64, 64);
  street(X, W, 192, 192);
  StreetLayer l = f.build();
  StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  StreetSearchState s = new_street_search_state(l);
  route_from_origin(l, r, at_from_vertex(l, qs), 10000, s);
  EXPECT_EQ(vt(s, X), 20);
  EXPECT_EQ(vt(s, E), 40);                     // b_in - b_out = 0 - 90 + 360 = 270: 10 s
  EXPECT_EQ(vt(s, W), 60);                     // 0 - (-90) = 90: 30 s
  EXPECT_EQ(edge_time(r, s, 2 * sx + 1), 120);  // back the way it came: 90 s
}

TEST(CarSearch, TurnCostClasses) {
  struct Case {
    int in, out, cost;
  } cases[] = {{0, 0, 0},     {26, 0, 0},    {27, 0, 30},   {152, 0, 30},  {153, 0, 90},
               {0, -153, 90}, {206, 0, 90},  {207, 0, 10},  {0, 153, 10},  {0, 27, 0},
               {0, 28, 10},   {-180, 178, 0}, {178, -180, 0}, {90, -90, 90}, {-90, 90, 90}};
  for (const Case& c : cases) EXPECT_EQ(turn_cost(c.in, c.out), c.cost) << c.in << " " << c.out;
}

// s -A-> j1 -V-> j2 -B-> b, j2 -D-> d, j1 -D'-> d1; the origin at o before s.
class RestrictedJunctions : public ::testing::Test {
 protected:
  CarNet n;
  uint32_t o = n.vertex(), s = n.vertex(), j1 = n.vertex(), j2 = n.vertex(), b = n.vertex(),
           d = n.vertex(), d1 = n.vertex();
  uint32_t start = n.street(o, s);
  uint32_t A = 2 * n.street(s, j1), V = 2 * n.street(j1, j2), B = 2 * n.street(j2, b),
           D = 2 * n.street(j2, d), D1 = 2 * n.street(j1, d1);

  struct Reached {
    int32_t b, d, d1;
  };
  Reached run() {
    StreetLayer l = n.f.build();
    StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
    EXPECT_EQ(r.restrictions, !l.turn_restrictions.empty());
    StreetSearchState st = new_street_search_state(l);
    route_from_origin(l, r, at_from_vertex(l, start), 10000, st);
    return {vt(st, b), vt(st, d), vt(st, d1)};
  }
};

constexpr int32_t U = kUnreached;

TEST_F(RestrictedJunctions, Unrestricted) {
  Reached r = run();
  EXPECT_EQ(r.b, 40);
  EXPECT_EQ(r.d, 40);
  EXPECT_EQ(r.d1, 30);
}

TEST_F(RestrictedJunctions, NoRestrictionOverAViaEdge) {
  n.f.restriction({.from = A, .via = {V}, .to = B});
  Reached r = run();
  EXPECT_EQ(r.b, U);
  EXPECT_EQ(r.d, 40);
  EXPECT_EQ(r.d1, 30);  // leaving the path early: the restriction stops applying
}

TEST_F(RestrictedJunctions, OnlyRestrictionKeepsItsPath) {
  n.f.restriction({.from = A, .via = {V}, .to = B, .is_only = true});
  Reached r = run();
  EXPECT_EQ(r.b, 40);
  EXPECT_EQ(r.d, U);
  EXPECT_EQ(r.d1, U);
}

TEST_F(RestrictedJunctions, TwoRestrictionsFromOneEdge) {
  n.f.restriction({.from = A, .via = {V}, .to = B});
  n.f.restriction({.from = A, .to = D1});
  Reached r = run();
  EXPECT_EQ(r.b, U);
  EXPECT_EQ(r.d, 40);
  EXPECT_EQ(r.d1, U);
}

// The first label of a restriction state on an edge wins: the edge is first
// reached at 150 s after a U-turn, later at 120 s straight on; both labels
// carry the same state (the edge starts a restriction), so 150 s stays.
TEST(CarSearch, FirstLabelPerRestrictionStateWins) {
  for (bool restricted : {false, true}) {
    StreetFixture f;
    uint32_t O = f.vertex(44.99, 7), A = f.vertex(44.995, 7), X = f.vertex(45, 7), N = f.vertex(45.001, 7),
             Y = f.vertex(44.999, 7.0001), Z = f.vertex(44.998, 7.0001);
    auto oneway = [&](uint32_t a, uint32_t b, int32_t metres, uint8_t in, uint8_t out) {
      return f.pair(a, b, {.length_mm = metres * 1000, .backward = 0, .forward_cms = 1000,
                           .bearing_in = in, .bearing_out = out});
    };
    uint32_t start = f.pair(O, A, {.length_mm = 10'000, .forward_cms = 1000, .backward_cms = 1000,
                                   .bearing_in = 0, .bearing_out = 0});
    oneway(A, X, 500, 0, 0);      // P1: at X at 50 s, heading north
    oneway(A, N, 1000, 0, 128);   // Q: at N at 100 s
    oneway(N, X, 100, 128, 128);  // P2: at X at 110 s, heading south
    uint32_t e = oneway(X, Y, 100, 128, 128);  // E, heading south
    uint32_t g = oneway(Y, Z, 100, 128, 128);
    if (restricted) f.restriction({.from = 2 * e, .to = 2 * g});
    StreetLayer l = f.build();
    StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
    StreetSearchState s = new_street_search_state(l);
    Linkage o = on_pair(l, start, 10'000, 0);  // at A: the forward seed reaches A at 0 s, heading north
    route_from_origin(l, r, o, 10000, s);
    EXPECT_EQ(vt(s, X), 50);
    EXPECT_EQ(vt(s, Y), restricted ? 150 : 120);
    EXPECT_EQ(vt(s, Z), restricted ? U : 130);
  }
}

// The contest of the two tests below: from A (reached at 0 s heading north,
// the origin `o` on the pair from O), X is reached at 50 s heading north
// over M (P1) and at 50 s heading south over N (P2); E leads on from X to Y
// heading south, with a restriction from E onto G (Y to Z). The first legs'
// lengths decide which of P1 and P2 the binary heap takes first (the one
// pushed first).
struct Contest {
  StreetFixture f;
  uint32_t O = f.vertex(44.99, 7), A = f.vertex(44.995, 7), X = f.vertex(45, 7), M = f.vertex(44.997, 7),
           N = f.vertex(45.001, 7), Y = f.vertex(44.999, 7.0001), Z = f.vertex(44.998, 7.0001);
  uint32_t start, e, g;
  explicit Contest(bool p1_first) {
    start = f.pair(O, A, {.length_mm = 10'000, .forward_cms = 1000, .backward_cms = 1000,
                          .bearing_in = 0, .bearing_out = 0});
    const int32_t to_m = p1_first ? 100 : 400, to_n = p1_first ? 400 : 100;
    oneway(A, M, to_m, 0, 0);
    oneway(M, X, 500 - to_m, 0, 0);      // P1: at X at 50 s, heading north
    oneway(A, N, to_n, 0, 128);
    oneway(N, X, 500 - to_n, 128, 128);  // P2: at X at 50 s, heading south
    e = oneway(X, Y, 100, 128, 128);     // E, heading south
    g = oneway(Y, Z, 100, 128, 128);
    f.restriction({.from = 2 * e, .to = 2 * g});
  }
  // A one-way pair at 10 m/s.
  uint32_t oneway(uint32_t a, uint32_t b, int32_t metres, uint8_t in, uint8_t out) {
    return f.pair(a, b, {.length_mm = metres * 1000, .backward = 0, .forward_cms = 1000,
                         .bearing_in = in, .bearing_out = out});
  }
  // The layer with what was added, its car router and the origin at A.
  struct Built {
    StreetLayer l;
    StreetRouter r;
    Linkage o;
  };
  Built build() {
    StreetLayer l = f.build();
    StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
    const Linkage o = on_pair(l, start, 10'000, 0);
    return {std::move(l), std::move(r), o};
  }
};

// Targets of a layer of `vertex_count` vertices, with their marks.
struct OwnedTargets {
  std::vector<uint32_t> vertices;  // ascending
  std::vector<uint8_t> marks;
  OwnedTargets(std::vector<uint32_t> v, size_t vertex_count) : vertices(std::move(v)), marks(vertex_count, 0) {
    std::sort(vertices.begin(), vertices.end());
    for (uint32_t x : vertices) marks[x] = 1;
  }
  SearchTargets view() const { return {vertices, marks}; }
};

// Two labels of one time give the first label of a restriction state list on
// an edge different times: X is reached at 50 s heading north (over M, P1)
// and at 50 s heading south (over N, P2); E, where a restriction starts, is
// 60 s on straight from P2 and 150 s on after a U-turn from P1. Which of the
// two is first is the binary heap's to say: the one pushed first, so the one
// whose first leg is shorter. A search given targets, which takes the labels
// of one time in any order, must tell whether that choice reaches a target's
// time (Y over E; V over E and two edges without states), and if so run
// again on the heap; not when it reaches none (X, Z) or when a target has a
// faster way that avoids E (V over a direct edge from A to W).
TEST(CarSearch, TargetsGiveTheHeapsFirstLabelWhenTwoOfOneTimeMeet) {
  struct Case {
    const char* name;
    bool to_w_directly;
    std::vector<char> targets;  // of X, Y, Z, V
    size_t reruns;
  };
  const Case cases[] = {{"Y, reached over E", false, {'Y', 'Z'}, 1},
                        {"X and Z only", false, {'X', 'Z'}, 0},
                        {"V over E and on", false, {'V'}, 1},
                        {"V faster from A", true, {'V', 'X'}, 0}};
  for (const Case& c : cases) {
    for (bool p1_first : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (p1_first ? ", P1 pushed first" : ", P2 pushed first"));
      Contest k(p1_first);
      const uint32_t A = k.A, X = k.X, Y = k.Y, Z = k.Z;
      const uint32_t W = k.f.vertex(44.998, 7.0002), V = k.f.vertex(44.997, 7.0002);
      k.oneway(Y, W, 100, 128, 128);
      k.oneway(W, V, 100, 128, 128);
      if (c.to_w_directly) k.oneway(A, W, 200, 0, 128);
      const auto [l, r, o] = k.build();
      ASSERT_TRUE(r.restrictions);
      StreetSearchState s = new_street_search_state(l);
      route_from_origin(l, r, o, 10000, s);
      const std::vector<int32_t> want = s.vertex_times;
      EXPECT_EQ(want, testing::reference_vertex_times(l, r, o, 10000));
      EXPECT_EQ(want[X], 50);
      EXPECT_EQ(want[Y], p1_first ? 150 : 60);
      EXPECT_EQ(want[Z], U);
      EXPECT_EQ(want[V], c.to_w_directly ? 30 : want[Y] + 20);
      const std::map<char, uint32_t> named = {{'X', X}, {'Y', Y}, {'Z', Z}, {'V', V}};
      std::vector<uint32_t> targets_list;
      for (char t : c.targets) targets_list.push_back(named.at(t));
      const OwnedTargets owned(targets_list, l.vertex_count());
      const SearchTargets targets = owned.view();
      route_from_origin(l, r, o, 10000, s, &targets);
      EXPECT_EQ(s.heap_reruns, c.reruns);
      for (uint32_t v : targets_list) EXPECT_EQ(s.vertex_times[v], want[v]) << "vertex " << v;
    }
  }
}

// A side label that a descendant of a contested label makes may be made
// later in the heap's order, so a step that offers it less afterwards can
// win there. The contest at E is the one above (60 s or 150 s); from E, a
// U-turn onto E2, where a restriction starts too, offers E2 160 s or 250 s;
// a path from A reaches Y heading north at 100 s and offers E2 110 s. With
// 150 s at E the heap makes E2 at 110 s and reaches T over it at 120 s; with
// 60 s at E, E2 is made at 160 s first and T is reached directly at 140 s.
TEST(CarSearch, TargetsSeeALaterStepWinADescendantsSideLabel) {
  for (bool p1_first : {true, false}) {
    SCOPED_TRACE(p1_first ? "P1 pushed first" : "P2 pushed first");
    Contest k(p1_first);
    const uint32_t A = k.A, Y = k.Y;
    const uint32_t C = k.f.vertex(44.996, 7.0003), Q = k.f.vertex(45.0, 7.0003), H = k.f.vertex(45.001, 7.0004),
                   T = k.f.vertex(45.002, 7.0003);
    uint32_t e2 = k.oneway(Y, Q, 100, 0, 0);  // E2, heading north
    uint32_t h = k.oneway(Q, H, 100, 64, 64);
    k.oneway(Q, T, 100, 0, 0);
    k.oneway(A, C, 900, 0, 0);
    k.oneway(C, Y, 100, 0, 0);                // at Y at 100 s, heading north
    k.oneway(A, T, 1400, 0, 0);               // T directly at 140 s
    k.f.restriction({.from = 2 * e2, .to = 2 * h});
    const auto [l, r, o] = k.build();
    ASSERT_TRUE(r.restrictions);
    StreetSearchState s = new_street_search_state(l);
    route_from_origin(l, r, o, 10000, s);
    EXPECT_EQ(s.vertex_times, testing::reference_vertex_times(l, r, o, 10000));
    EXPECT_EQ(vt(s, Y), p1_first ? 100 : 60);
    EXPECT_EQ(vt(s, T), p1_first ? 120 : 140);
    const OwnedTargets owned({T}, l.vertex_count());
    const SearchTargets targets = owned.view();
    route_from_origin(l, r, o, 10000, s, &targets);
    EXPECT_EQ(vt(s, T), p1_first ? 120 : 140);
  }
}

// ---- time to a linked destination ------------------------------------------------------

TEST(TimeToLinkage, SamePairEndsAndUnreachedEdges) {
  CarNet n;
  uint32_t a = n.vertex(), b = n.vertex(), c = n.vertex(), d = n.vertex(), x = n.vertex(), y = n.vertex();
  uint32_t ab = n.street(a, b), bc = n.street(b, c), cd = n.street(c, d);
  uint32_t xy = n.street(x, y);  // not connected
  (void)cd;
  StreetLayer l = n.f.build();
  StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  StreetRouter walk = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
  StreetSearchState s = new_street_search_state(l);
  Linkage o = on_pair(l, ab, 80'000, 2'000);
  route_from_origin(l, car, o, 10000, s);
  // Behind the origin on its one-way pair: the along-edge time all the same.
  EXPECT_EQ(time_to_linkage(l, car, o, on_pair(l, ab, 20'000, 2'000), s), 2 + 2 + 6);
  EXPECT_EQ(time_to_linkage(l, car, o, o, s), 4);
  // b is reached at 2 + 2 s, c at 14 s: the nearer end by time wins.
  EXPECT_EQ(time_to_linkage(l, car, o, on_pair(l, bc, 30'000, 3'000), s), 4 + 3 + 3);
  EXPECT_EQ(time_to_linkage(l, car, o, on_pair(l, bc, 90'000, 0), s), 4 + 9);
  EXPECT_FALSE(time_to_linkage(l, car, o, on_pair(l, xy, 50'000, 0), s));
  // Walking uses the router's speed along the edge (1 m/s).
  route_from_origin(l, walk, o, 10000, s);
  EXPECT_EQ(time_to_linkage(l, walk, o, on_pair(l, ab, 20'000, 2'000), s), 2 + 2 + 60);
}

// A car speed of 0 along the destination's edge would divide by zero: such a
// destination (on an edge closed to cars) is not reached, not even from its
// own pair.
TEST(TimeToLinkage, NoCarSpeedAlongTheDestinationEdge) {
  CarNet n;
  uint32_t a = n.vertex(), b = n.vertex(), c = n.vertex();
  uint32_t ab = n.street(a, b);
  uint32_t bc = n.f.pair(b, c, {.length_mm = 100'000, .forward = 0, .backward = 0, .forward_cms = 0});
  StreetLayer l = n.f.build();
  StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  StreetSearchState s = new_street_search_state(l);
  Linkage o = on_pair(l, bc, 10'000, 0);
  route_from_origin(l, car, at_from_vertex(l, ab), 10000, s);
  EXPECT_FALSE(time_to_linkage(l, car, at_from_vertex(l, ab), on_pair(l, bc, 50'000, 0), s));
  EXPECT_FALSE(time_to_linkage(l, car, o, on_pair(l, bc, 50'000, 0), s));
  l.car_speed_cms[2 * bc] = -300;
  EXPECT_FALSE(time_to_linkage(l, car, at_from_vertex(l, ab), on_pair(l, bc, 50'000, 0), s));
}

TEST(TimeToLinkage, OneReachedEndOnly) {
  CarNet n;
  uint32_t a = n.vertex(), b = n.vertex(), c = n.vertex();
  uint32_t ab = n.street(a, b);
  uint32_t bc = n.f.pair(b, c, {.length_mm = 100'000, .forward = 0, .backward = 0, .forward_cms = 1000});
  StreetLayer l = n.f.build();
  StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  StreetSearchState s = new_street_search_state(l);
  Linkage o = at_from_vertex(l, ab);
  route_from_origin(l, car, o, 10000, s);
  ASSERT_EQ(vt(s, c), kUnreached);
  EXPECT_EQ(time_to_linkage(l, car, o, on_pair(l, bc, 70'000, 1'000), s), 10 + 1 + 7);
}

// ---- oracle: Dijkstra with Boost.Graph on edge times of its own ---------------------------

void expect_oracle(const StreetLayer& l, const testing::OracleRequest& q, int32_t limit, uint32_t seed,
                   int origins) {
  std::mt19937 rng(seed);
  const StreetRouter r = new_street_router(l, q.mode, q.walk_kmh, q.bike_kmh, q.max_lts);
  StreetSearchState s = new_street_search_state(l);
  testing::SearchOracle oracle(l, q);
  size_t reached = 0;
  for (int i = 0; i < origins; ++i) {
    Linkage o = testing::random_linkage(l, rng);
    route_from_origin(l, r, o, limit, s);
    std::vector<int64_t> want = oracle.vertex_times(o, limit);
    std::vector<int64_t> got = testing::as_oracle_times(s.vertex_times);
    for (uint32_t v = 0; v < l.vertex_count(); ++v) {
      ASSERT_EQ(got[v], want[v]) << "origin " << i << " vertex " << v;
      reached += got[v] != testing::kOracleUnreached;
    }
  }
  EXPECT_GT(reached, static_cast<size_t>(origins));  // the searches went somewhere
}

TEST(SearchOracle, WalkOnRandomGrids) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    StreetLayer l = testing::random_grid({.rows = 18, .cols = 22, .seed = seed}).build();
    const testing::OracleRequest walk{StreetMode::Walk, 4.1, 12, 2};
    expect_oracle(l, walk, 1'000'000, seed, 12);
    expect_oracle(l, walk, 900, seed + 10, 12);
  }
}

TEST(SearchOracle, BicycleAtEveryLevelOfTrafficStress) {
  StreetLayer l = testing::random_grid({.rows = 18, .cols = 22, .seed = 4}).build();
  l.slope_factors.resize(l.edge_count());
  std::mt19937 rng(4);
  for (float& f : l.slope_factors) f = static_cast<float>(rng() % 100) / 100.0f - 0.3f;
  for (uint32_t lts = 1; lts <= 4; ++lts) {
    expect_oracle(l, {StreetMode::Bicycle, 3.6, 14.5, lts}, 1'000'000, 20 + lts, 10);
  }
}

TEST(SearchOracle, CarWithTurnCostsOnRandomGrids) {
  for (uint32_t seed : {5u, 6u, 7u}) {
    StreetLayer l = testing::random_grid({.rows = 18, .cols = 22, .seed = seed}).build();
    StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
    ASSERT_FALSE(r.restrictions);
    expect_oracle(l, {StreetMode::Car, 3.6, 12, 2}, 1'000'000, seed, 12);
    expect_oracle(l, {StreetMode::Car, 3.6, 12, 2}, 300, seed + 10, 12);
  }
}

// The restricted search, with restrictions that never apply on any path
// (their from edge is closed to cars), is exactly the plain search.
TEST(SearchOracle, RestrictedSearchWithoutActiveRestrictions) {
  testing::StreetFixture f = testing::random_grid({.rows = 15, .cols = 15, .seed = 8});
  uint32_t a = f.vertex(44.9, 6.9), b = f.vertex(44.9, 6.901), c = f.vertex(44.9, 6.902);
  uint32_t k = f.pair(a, b, {.forward = ff::kWalkOnly, .backward = ff::kWalkOnly});
  uint32_t j = f.pair(b, c);
  f.restriction({.from = 2 * k, .to = 2 * j});
  StreetLayer l = f.build();
  StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  ASSERT_TRUE(r.restrictions);
  expect_oracle(l, {StreetMode::Car, 3.6, 12, 2}, 1'000'000, 8, 12);
}

// Restricted car searches given targets on random grids with turn
// restrictions at random junctions (some with a via edge, some "only"),
// where many labels share a time (whole seconds of short edges), and
// with pairs far longer than the buckets' ring: the targets' times are the
// binary heap's (the search without targets and the first-written one), for
// random target sets and limits.
TEST(SearchOracle, RestrictedSearchesGivenTargetsGiveTheHeapsTimes) {
  size_t searches = 0, reruns = 0;
  for (uint32_t seed : {31u, 32u, 33u, 34u, 35u}) {
    const testing::GridOptions g{.rows = 20, .cols = 20, .seed = seed, .zero_length_share = 0.1};
    const StreetLayer grid = testing::random_grid(g).build();
    testing::StreetFixture f = testing::random_grid(g);
    std::mt19937 rng(seed);
    constexpr uint32_t kNoEdge = 0xFFFFFFFFu;
    const auto random_out = [&](uint32_t v) {
      const auto out = out_edges(grid, v);
      return out.empty() ? kNoEdge : out[rng() % out.size()];
    };
    for (int k = 0; k < 300; ++k) {
      const uint32_t from = static_cast<uint32_t>(rng() % grid.edge_count());
      const uint32_t next = random_out(edge_head(grid, from));
      if (next == kNoEdge) continue;
      const bool is_only = rng() % 4 == 0;
      if (rng() % 3 == 0) {
        const uint32_t to = random_out(edge_head(grid, next));
        if (to != kNoEdge) f.restriction({.from = from, .via = {next}, .to = to, .is_only = is_only});
      } else {
        f.restriction({.from = from, .to = next, .is_only = is_only});
      }
    }
    for (int k = 0; k < 6; ++k)  // 2,000 to 4,000 s at 10 m/s
      f.pair(static_cast<uint32_t>(rng() % grid.vertex_count()), static_cast<uint32_t>(rng() % grid.vertex_count()),
             {.length_mm = 20'000'000 + static_cast<int32_t>(rng() % 20'000'000), .forward_cms = 1000,
              .backward_cms = 1000});
    const StreetLayer l = f.build();
    const StreetRouter r = new_street_router(l, StreetMode::Car, 3.6, 12, 4);
    ASSERT_TRUE(r.restrictions);
    StreetSearchState s = new_street_search_state(l), heap = new_street_search_state(l);
    for (int i = 0; i < 60; ++i) {
      const Linkage o = testing::random_linkage(l, rng);
      const int32_t limit = i % 4 == 0 ? 600 : 100'000;
      std::vector<uint8_t> marks(l.vertex_count(), 0);
      std::vector<uint32_t> vertices;
      const uint32_t every = 1 + static_cast<uint32_t>(rng() % 8);
      for (uint32_t v = static_cast<uint32_t>(rng() % every); v < l.vertex_count(); v += every) {
        marks[v] = 1;
        vertices.push_back(v);
      }
      const SearchTargets targets{vertices, marks};
      const size_t before = s.heap_reruns;
      route_from_origin(l, r, o, limit, s, &targets);
      route_from_origin(l, r, o, limit, heap);
      if (i % 8 == 0) EXPECT_EQ(heap.vertex_times, testing::reference_vertex_times(l, r, o, limit));
      for (uint32_t v : vertices)
        ASSERT_EQ(s.vertex_times[v], heap.vertex_times[v]) << "seed " << seed << " origin " << i << " vertex " << v;
      ++searches;
      reruns += s.heap_reruns - before;
    }
  }
  EXPECT_LT(reruns, searches);  // most searches stay on the buckets
}

}  // namespace
}  // namespace velkora
