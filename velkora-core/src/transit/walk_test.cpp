#include "transit/walk.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <queue>
#include <random>
#include <sstream>
#include <unordered_set>

#include "network/build.hpp"
#include "numerics_reference.hpp"
#include "street_fixture.hpp"
#include "street_grid.hpp"
#include "test_support.hpp"
#include "transfer_replay.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;

// Shortest walking distances in mm from `origin`, by Dijkstra over nodes
// (vertex, entered by a link edge), with a source node of its own: walk
// edges only, no link edge right after another one (out of the source any),
// 1 mm for an edge of length 0, nothing beyond 2,000,000 mm. A vertex's
// distance is the smallest of its two nodes; the origin counts only when an
// edge leads back to it.
WalkTable oracle_table(const StreetLayer& l, uint32_t origin) {
  using namespace edge_flags;
  const size_t V = l.vertex_count(), source = 2 * V;
  constexpr int64_t kInf = INT64_MAX;
  std::vector<int64_t> dist(2 * V + 1, kInf);
  using Item = std::pair<int64_t, size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  dist[source] = 0;
  q.push({0, source});
  while (!q.empty()) {
    auto [d, n] = q.top();
    q.pop();
    if (d > dist[n]) continue;
    const uint32_t v = n == source ? origin : static_cast<uint32_t>(n / 2);
    const bool by_link = n != source && n % 2 == 1;
    for (uint32_t e : out_edges(l, v)) {
      if (!(l.edge_flags[e] & kWalk)) continue;
      const bool link = (l.edge_flags[e] & kConnector) != 0;
      if (by_link && link) continue;
      const int64_t len = l.length_mm[e / 2];
      const int64_t nd = d + (len == 0 ? 1 : len);
      if (nd > kWalkTableLimitMm) continue;
      const size_t m = 2 * size_t{edge_head(l, e)} + (link ? 1 : 0);
      if (nd < dist[m]) {
        dist[m] = nd;
        q.push({nd, m});
      }
    }
  }
  WalkTable out;
  for (uint32_t v = 0; v < V; ++v) {
    const int64_t d = std::min(dist[2 * v], dist[2 * v + 1]);
    if (d != kInf) out.emplace_back(v, static_cast<int32_t>(d));
  }
  return out;
}

TEST(WalkTable, RandomGridsAgreeWithTheOracle) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    testing::GridOptions o;
    o.rows = o.cols = 24;
    o.seed = seed;
    o.connector_share = 0.25;  // link edges in a row are common
    o.zero_length_share = 0.1;
    StreetLayer l = random_grid(o).build();
    // Walking closed in one direction on some edges.
    std::mt19937 rng(seed);
    for (auto& f : l.edge_flags)
      if (rng() % 8 == 0) f &= ~edge_flags::kWalk;
    DistanceScratch scratch = new_distance_scratch(l);
    size_t compared = 0;
    for (int k = 0; k < 40; ++k) {
      const uint32_t origin = static_cast<uint32_t>(rng() % l.vertex_count());
      const WalkTable got = walk_table(l, scratch, origin);
      ASSERT_EQ(got, oracle_table(l, origin)) << "seed " << seed << " origin " << origin;
      compared += got.size();
      // The workspace is clean again.
      for (int32_t v : scratch.edge_label) ASSERT_EQ(v, 2147483647);
      for (int32_t v : scratch.vertex_best) ASSERT_EQ(v, 2147483647);
      ASSERT_TRUE(scratch.labelled.empty());
      ASSERT_EQ(scratch.heap.count, 0u);
    }
    EXPECT_GT(compared, 2000u);
  }
}

// Street vertices s0 .. s5 on a line: s0-s1 300 m, s1-s2 600 m, s2-s3
// 200 m, s3-s4 900 m, s4-s5 0 m. Stops (connector length): A at s0 (10 m,
// pattern 0), D at s1 (10 m, no pattern), B at s2 (10 m, patterns 0 and 1),
// F at s2 (5 m, pattern 0), C at s3 (10 m, pattern 2), U unlinked
// (pattern 0).
struct Line {
  StreetLayer layer;
  TransitLayer transit;
  enum Stop : uint32_t { A, D, B, F, C, U };
};

Line line_network() {
  StreetFixture f;
  std::vector<uint32_t> s;
  for (int i = 0; i < 6; ++i) s.push_back(f.vertex(45.0, 7.0 + i * 0.01));
  const int32_t lengths[] = {300'000, 600'000, 200'000, 900'000, 0};
  for (int i = 0; i < 5; ++i) f.pair(s[i], s[i + 1], {.length_mm = lengths[i]});
  const uint32_t at[] = {s[0], s[1], s[2], s[2], s[3]};
  const int32_t connector[] = {10'000, 10'000, 10'000, 5'000, 10'000};
  std::vector<int32_t> stop_vertex;
  for (int i = 0; i < 5; ++i) {
    const uint32_t v = f.vertex(45.001, 7.0 + i * 0.01);
    f.pair(v, at[i],
           {.length_mm = connector[i],
            .forward = edge_flags::kConnectorFlags,
            .backward = edge_flags::kConnectorFlags});
    stop_vertex.push_back(static_cast<int32_t>(v));
  }
  stop_vertex.push_back(-1);
  Line n{f.build(), {}};
  TransitLayer& t = n.transit;
  t.feeds = {"f"};
  for (size_t i = 0; i < stop_vertex.size(); ++i) {
    t.stop_ids.push_back("f:" + std::to_string(i));
    t.stop_vertex.push_back(stop_vertex[i]);
  }
  t.patterns.resize(3);
  t.patterns_of_stop = {{0}, {}, {0, 1}, {0}, {2}, {0}};
  return n;
}

int32_t distance_in(const WalkTable& t, uint32_t vertex) {
  for (const auto& [v, d] : t)
    if (v == vertex) return d;
  return -1;
}

TEST(WalkTransfers, NearestStopOfEachPatternWithinOneKilometre) {
  Line n = line_network();
  const auto& sv = n.transit.stop_vertex;
  const WalkTransfers w = build_walk_transfers(n.layer, n.transit);
  ASSERT_EQ(w.stop_walk_tables.size(), 6u);
  ASSERT_TRUE(w.stop_walk_tables[Line::A].has_value());
  EXPECT_FALSE(w.stop_walk_tables[Line::U].has_value());
  EXPECT_TRUE(w.transfers[Line::U].empty());
  const WalkTable& a = *w.stop_walk_tables[Line::A];
  EXPECT_EQ(a, oracle_table(n.layer, static_cast<uint32_t>(sv[Line::A])));
  // A reaches F over 915 m and B over 920 m: F is pattern 0's nearest, B
  // stays for pattern 1; C (1,120 m) is in the table but too far; D serves
  // no pattern. A's own vertex is reached again only through a street edge
  // and back (A -> s0 -> s1 -> s0 -> A, 620 m), and is no transfer.
  EXPECT_EQ(distance_in(a, static_cast<uint32_t>(sv[Line::F])), 915'000);
  EXPECT_EQ(distance_in(a, static_cast<uint32_t>(sv[Line::B])), 920'000);
  EXPECT_EQ(distance_in(a, static_cast<uint32_t>(sv[Line::C])), 1'120'000);
  EXPECT_EQ(distance_in(a, static_cast<uint32_t>(sv[Line::A])), 620'000);
  // Beyond 2 km nothing: s4 lies at 2,010 m, s5 (0 m further) too.
  EXPECT_EQ(distance_in(a, 4), -1);
  std::map<uint32_t, int32_t> from_a(w.transfers[Line::A].begin(), w.transfers[Line::A].end());
  EXPECT_EQ(from_a, (std::map<uint32_t, int32_t>{{Line::B, 920'000}, {Line::F, 915'000}}));
  // From B, F's connector starts where B's ends (s2): two link edges in a
  // row are not walked, so F is reached through s3 and back (B -> s2 -> s3
  // -> s2 -> F, 415 m) and is pattern 0's nearest, before A (920 m); C
  // (220 m) is pattern 2's.
  const WalkTable& b = *w.stop_walk_tables[Line::B];
  EXPECT_EQ(distance_in(b, static_cast<uint32_t>(sv[Line::F])), 415'000);
  std::map<uint32_t, int32_t> from_b(w.transfers[Line::B].begin(), w.transfers[Line::B].end());
  EXPECT_EQ(from_b, (std::map<uint32_t, int32_t>{{Line::F, 415'000}, {Line::C, 220'000}}));
  // From C: s4 at 910 m and s5, behind the edge of length 0, at 1 mm more.
  const WalkTable& c = *w.stop_walk_tables[Line::C];
  EXPECT_EQ(distance_in(c, 4), 910'000);
  EXPECT_EQ(distance_in(c, 5), 910'001);
  // No stop lists itself; the unlinked stop is no target.
  for (uint32_t s = 0; s < 6; ++s)
    for (const auto& [target, d] : w.transfers[s]) {
      EXPECT_NE(target, s);
      EXPECT_NE(target, static_cast<uint32_t>(Line::U));
      EXPECT_LE(d, kTransferLimitMm);
      EXPECT_FALSE(n.transit.patterns_of_stop[target].empty());
    }
}

TEST(WalkTransfers, StopOrderListsEachStopVertexOnce) {
  Line n = line_network();
  const StopOrder o = stop_order_of(n.transit);
  std::vector<int32_t> sorted = o.stop_order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{6, 7, 8, 9, 10}));  // -1 left out
  ASSERT_EQ(o.position_of_vertex.size(), 11u);
  for (size_t j = 0; j < o.stop_order.size(); ++j) {
    EXPECT_EQ(o.position_of_vertex[static_cast<size_t>(o.stop_order[j])], static_cast<int32_t>(j));
    EXPECT_EQ(n.transit.stop_vertex[o.stop_at_position[j]], o.stop_order[j]);
  }
  for (int32_t v = 0; v < 6; ++v) EXPECT_EQ(o.position_of_vertex[static_cast<size_t>(v)], -1);
  // No linked stop: one entry.
  TransitLayer none;
  none.stop_vertex = {-1, -1};
  const StopOrder e = stop_order_of(none);
  EXPECT_TRUE(e.stop_order.empty());
  EXPECT_EQ(e.position_of_vertex, std::vector<int32_t>{-1});
}

// ---- the shared areas -----------------------------------------------------------

struct Replayed {
  std::map<std::string, std::string> input;  // area -> replay text
  std::map<std::pair<std::string, uint32_t>, std::vector<std::pair<uint32_t, int32_t>>> transfers;
};

Replayed committed_replay() {
  Replayed r;
  std::string area;
  for (const std::string& line :
       testing::read_reference_lines(testing::reference_file("walk_transfers/input.txt.gz"))) {
    if (line.rfind("area ", 0) == 0) area = line.substr(5, line.find(' ', 5) - 5);
    r.input[area] += line + "\n";
  }
  std::ifstream in(testing::reference_file("walk_transfers/transfers.txt"));
  EXPECT_TRUE(in) << "replayed transfers missing";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word, a;
    uint32_t stop, n;
    ls >> word >> a >> stop >> n;
    auto& list = r.transfers[{a, stop}];
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t t;
      int32_t d;
      ls >> t >> d;
      list.emplace_back(t, d);
    }
  }
  return r;
}

// Every walk table of the shared areas equals the oracle's; the transfers
// of the chosen stops equal the replay with GNU Trove 3.0.3's TIntHashSet,
// fed with exactly these tables, stop vertices and patterns of stops.
TEST(WalkTransfersShared, WalkTablesAndTheTroveReplay) {
  VK_REQUIRE_SHARED_DATA();
  const Replayed replay = committed_replay();
  size_t replayed = 0, grown = 0, unlinked_areas = 0;
  for (const char* area : {"atlanta", "cobb-county", "beatty"}) {
    SCOPED_TRACE(area);
    auto r = network_from_directory(testing::shared_data(area), 4, "NONE");
    ASSERT_TRUE(r) << r.error();
    const Network& n = **r;
    const TransitLayer& t = *n.transit_layer;
    const WalkTransfers& w = n.walk_transfers;
    for (size_t s = 0; s < t.stop_vertex.size(); ++s) {
      if (t.stop_vertex[s] < 0) {
        EXPECT_FALSE(w.stop_walk_tables[s].has_value());
        continue;
      }
      ASSERT_TRUE(w.stop_walk_tables[s].has_value());
      ASSERT_EQ(*w.stop_walk_tables[s], oracle_table(n.street_layer, static_cast<uint32_t>(t.stop_vertex[s])))
          << "stop " << s;
    }
    ASSERT_EQ(testing::replay_input_text(area, t, w), replay.input.at(area))
        << "the committed replay input is stale: run tests/reference/walk_transfers/make_reference.sh";
    unlinked_areas += std::count(t.stop_vertex.begin(), t.stop_vertex.end(), -1) > 0;
    const std::unordered_set<int32_t> stop_vertices(t.stop_vertex.begin(), t.stop_vertex.end());
    for (uint32_t s : testing::replay_stops(t, w)) {
      EXPECT_EQ(w.transfers[s], replay.transfers.at({area, s})) << "stop " << s;
      ++replayed;
      size_t reached = 0;
      for (const auto& [v, d] : *w.stop_walk_tables[s])
        reached += d <= kTransferLimitMm && stop_vertices.count(static_cast<int32_t>(v)) &&
                   static_cast<int32_t>(v) != t.stop_vertex[s];
      grown += reached > 11;
    }
  }
  EXPECT_EQ(replayed, 47u);
  // The replay covers sets that grow past 11 stops and stop vertices of -1.
  EXPECT_GT(grown, 0u);
  EXPECT_GT(unlinked_areas, 0u);
}

}  // namespace
}  // namespace velkora
