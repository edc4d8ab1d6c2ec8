/*
 * Compares matrices answered through a hierarchy with those of the plain searches, cell by cell,
 * and checks when a request builds, uses or declines a hierarchy. HierarchyUse::Never gives the
 * reference, Always forces the hierarchy where one is possible, and Decide exercises the cost
 * estimate. Many tests use artificial points, whose latitude is an index into a TableLinker, so a
 * test controls exactly where they sit on the network. The cache belongs to the layer, so requests
 * on one layer influence those after them, and the order of calls within a test matters.
 */
#include "street/ch/matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "elevation/slope.hpp"
#include "street/builder.hpp"
#include "street/ch/query.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/router.hpp"
#include "street_fixture.hpp"
#include "street_grid.hpp"
#include "parallel/workers.hpp"
#include "test_support.hpp"
#include "street_files.hpp"

namespace velkora {
namespace {

using testing::PairSpec;
using testing::StreetFixture;
using Kind = StreetProfile::Kind;

// Point (i, 0) is linked as links[i]; any other point is unlinkable.
struct TableLinker {
  std::vector<Linkage> links;
  PointLinker linker() const {
    // The lambda captures `this`, so the table must outlive the linker and stay where it is.
    return [this](const StreetLayer&, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
      size_t i = static_cast<size_t>(p.lat);
      // A longitude other than 0, or an index past the table, gives a default Linkage, which
      // counts as unlinked.
      return p.lon == 0 && i < links.size() ? links[i] : Linkage{};
    };
  }
};

// Consecutive table entries: points(141, 150) stands for entries 141 to 290. Origins and
// destinations are usually neighbouring slices of one table.
std::vector<GeoPoint> points(size_t first, size_t n) {
  std::vector<GeoPoint> p;
  for (size_t i = 0; i < n; ++i) p.push_back({static_cast<double>(first + i), 0});
  return p;
}

// Links a point to edge 2k of the pair, `along_from` millimetres from its first vertex. The rest
// of the length goes to the second vertex, so `along_from` must lie between 0 and the pair's
// length.
Linkage on_pair(const StreetLayer& l, uint32_t k, int32_t along_from, int32_t off_mm = 0) {
  return {1, 2 * k, l.from_vertex[k], l.to_vertex[k], along_from, l.length_mm[k] - along_from,
          off_mm, 0, 0, 0};
}

// One thread by default: the thread count enters the build threshold, so the decision tests need
// it fixed.
StreetOptions options(HierarchyUse use, int32_t minutes, size_t threads = 1) {
  StreetOptions o = default_street_options();
  o.hierarchy = use;
  o.max_trip_duration = minutes;
  o.n_threads = threads;
  return o;
}

// Goes through street_travel_time_matrix, which falls back to the plain searches when the
// hierarchy path declines. Equal cells alone therefore do not prove that a hierarchy was used;
// callers check the cache or call try_ch_matrix for that. On an error the expectation fails and an
// empty matrix comes back, so the test can go on.
StreetTimeMatrix matrix(const StreetLayer& l, const TableLinker& t, std::span<const GeoPoint> orig,
                        std::span<const GeoPoint> dest, StreetMode mode, const StreetOptions& o) {
  auto m = street_travel_time_matrix(l, orig, dest, mode, o, t.linker());
  EXPECT_TRUE(m.ok()) << m.error().text();
  return m.ok() ? std::move(*m) : StreetTimeMatrix{};
}

// Cells of the two matrices that differ, as text (empty when they agree).
std::string differences(const StreetTimeMatrix& want, const StreetTimeMatrix& got) {
  // Checked first because the loop below uses the indices of `want` on `got`.
  if (want.cells.size() != got.cells.size() || want.n_origins != got.n_origins)
    return "sizes differ";
  // The loop stops once the text passes 400 characters, which keeps the failure message short when
  // most cells differ.
  std::string out;
  for (size_t c = 0; c < want.cells.size() && out.size() < 400; ++c)
    if (want.cells[c].reached != got.cells[c].reached || want.cells[c].minutes != got.cells[c].minutes)
      out += " (" + std::to_string(c / want.n_destinations) + "," + std::to_string(c % want.n_destinations) +
             "): " + (want.cells[c].reached ? std::to_string(want.cells[c].minutes) : "NA") + " vs " +
             (got.cells[c].reached ? std::to_string(got.cells[c].minutes) : "NA");
  return out;
}

// Adds up the reached flags, which are 1 or 0. Tests use the count to make sure a reference matrix
// is neither nearly empty nor full.
size_t reached(const StreetTimeMatrix& m) {
  size_t n = 0;
  for (const auto& c : m.cells) n += c.reached;
  return n;
}

size_t cached_hierarchies(const StreetLayer& l) { return hierarchy_cache_snapshot(l).hierarchies.size(); }

// ---- the cells ---------------------------------------------------------------------

TEST(HierarchyMatrix, EqualsThePlainMatrixOnRandomGridsForAnyThreadCount) {
  StreetLayer l = testing::random_grid({.rows = 20, .cols = 20, .seed = 5, .connector_share = 0.08}).build();
  std::mt19937 rng(5);
  TableLinker t;
  // Entries 4, 27, 50 and so on stay unlinked: six of the origins and seven of the destinations,
  // which must give empty rows and columns.
  for (int i = 0; i < 300; ++i) t.links.push_back(i % 23 == 4 ? Linkage{} : testing::random_linkage(l, rng));
  const auto origins = points(0, 141), dests = points(141, 150);
  for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}) {
    // Driving gets a shorter limit so that part of the cells stays unreached there too, as the
    // assertions below demand.
    StreetOptions plain = options(HierarchyUse::Never, mode == StreetMode::Car ? 4 : 15);
    plain.walk_speed = 4.5;
    plain.max_lts = 3;
    const StreetTimeMatrix want = matrix(l, t, origins, dests, mode, plain);
    // More than 5 % of the cells but not all of them must be reached, so that the comparison
    // covers filled as well as empty cells.
    ASSERT_GT(reached(want), want.cells.size() / 20);
    ASSERT_LT(reached(want), want.cells.size());
    for (size_t threads : {1u, 2u, 15u}) {
      StreetOptions o = plain;
      o.hierarchy = HierarchyUse::Always;
      o.n_threads = threads;
      // Called directly, so that a decline shows up as a missing value instead of a silent
      // fallback. The router repeats the walking speed and max_lts of `plain`; other values would
      // describe another graph.
      auto ch = try_ch_matrix(l, build_street_router(l, mode, router_speeds(4.5, 12, mode), 3), origins,
                              dests, o, t.linker());
      ASSERT_TRUE(ch.ok());
      ASSERT_TRUE(ch->has_value());
      EXPECT_EQ(differences(want, **ch), "") << street_mode_text(mode) << ", " << threads << " threads";
    }
  }
  // One hierarchy per mode and not nine: the thread count is not part of the profile, so the
  // second and third counts reuse what the first one built.
  EXPECT_EQ(cached_hierarchies(l), 3u);
}

// Tiny grids full of link edges, zero-length edges and one-way streets, every
// vertex and link a possible origin and destination.
TEST(HierarchyMatrix, EqualsThePlainMatrixOnRandomSmallGraphs) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    // The remainders vary the shape and the request together. Seed 7 gives 4 rows, 5 columns, a
    // limit of 2 minutes, 2 threads and max_lts 4.
    testing::GridOptions g{.rows = 2 + seed % 5, .cols = 2 + seed % 4, .seed = seed,
                           .connector_share = 0.3, .oneway_share = 0.4, .zero_length_share = 0.2};
    StreetLayer l = testing::random_grid(g).build();
    std::mt19937 rng(seed);
    TableLinker t;
    for (int i = 0; i < 30; ++i) t.links.push_back(testing::random_linkage(l, rng));
    // Entries 0 to 8 are origins and 9 to 29 destinations, which uses up the 30 links.
    const auto origins = points(0, 9), dests = points(9, 21);
    for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}) {
      StreetOptions o = options(HierarchyUse::Never, 1 + static_cast<int32_t>(seed % 6), seed % 3 + 1);
      o.max_lts = 1 + seed % 4;
      const StreetTimeMatrix want = matrix(l, t, origins, dests, mode, o);
      o.hierarchy = HierarchyUse::Always;
      const StreetTimeMatrix got = matrix(l, t, origins, dests, mode, o);
      EXPECT_EQ(differences(want, got), "") << "seed " << seed << " " << street_mode_text(mode);
    }
    // Shows that the three modes really went through a hierarchy, since matrix() would hide a
    // decline.
    ASSERT_EQ(cached_hierarchies(l), 3u);
  }
}

// A 7,000 m walk at 1 m/s to B, then destinations along B -> C.
TEST(HierarchyMatrix, MinutesTruncateAndTheLimitIsInclusive) {
  StreetFixture f;
  uint32_t A = f.vertex(45, 7), B = f.vertex(45.063, 7), C = f.vertex(45.072, 7);
  uint32_t ab = f.pair(A, B, {.length_mm = 7'000'000});
  uint32_t bc = f.pair(B, C, {.length_mm = 1'000'000});
  StreetLayer l = f.build();
  TableLinker t;
  // At 1 m/s, 199 m past B are 7199 s, truncated to 119 minutes. 259 m past B are 7259 s,
  // truncated to 120 and still inside the limit. One metre more makes 7260 s, exactly 121 minutes,
  // and is out. The last destination is the origin's own point.
  t.links = {on_pair(l, ab, 0), on_pair(l, bc, 199'000), on_pair(l, bc, 259'000), on_pair(l, bc, 260'000),
             on_pair(l, ab, 0)};
  auto m = matrix(l, t, points(0, 1), points(1, 4), StreetMode::Walk, options(HierarchyUse::Always, 120));
  // Confirms that the cells below come from a hierarchy.
  ASSERT_EQ(cached_hierarchies(l), 1u);
  ASSERT_EQ(m.cells.size(), 4u);
  const StreetCell want[] = {{1, 119}, {1, 120}, {0, 0}, {1, 0}};  // 7199 s, 7259 s, 7260 s, own point
  for (size_t d = 0; d < 4; ++d) {
    EXPECT_EQ(m.cells[d].reached, want[d].reached) << d;
    EXPECT_EQ(m.cells[d].minutes, want[d].minutes) << d;
  }
}

TEST(HierarchyMatrix, UnlinkedPointsGiveEmptyRowsAndColumns) {
  StreetLayer l = testing::random_grid({.rows = 6, .cols = 6, .seed = 3}).build();
  std::mt19937 rng(3);
  TableLinker t;
  for (int i = 0; i < 12; ++i) t.links.push_back(testing::random_linkage(l, rng));
  t.links[1] = Linkage{};  // origin 1
  t.links[7] = Linkage{};  // destination 2
  // Origins are entries 0 to 4 and destinations 5 to 11, so entry 7 is the destination with index
  // 2.
  const auto origins = points(0, 5), dests = points(5, 7);
  auto o = options(HierarchyUse::Always, 60);
  auto m = matrix(l, t, origins, dests, StreetMode::Walk, o);
  // Cells are stored row by row with seven destinations each: origin 1 owns cells 7 to 13, and
  // destination 2 is the third cell of each row.
  for (size_t d = 0; d < 7; ++d) EXPECT_EQ(m.cells[7 + d].reached, 0u);
  for (size_t r = 0; r < 5; ++r) EXPECT_EQ(m.cells[r * 7 + 2].reached, 0u);
  // Within 60 minutes the linked points all reach each other, so 4 x 6 = 24 cells are filled and
  // only the unlinked row and column are empty.
  EXPECT_EQ(reached(m), (5 - 1) * (7 - 1));
  auto plain = o;
  plain.hierarchy = HierarchyUse::Never;
  EXPECT_EQ(differences(matrix(l, t, origins, dests, StreetMode::Walk, plain), m), "");

  // No destination links at all: every cell empty.
  const std::vector<GeoPoint> nowhere = {{0.5, 1}, {2.5, 1}};
  // Destinations that cannot be linked differ from having none: the request is answered, with 5 x
  // 2 empty cells, and not declined.
  auto none = try_ch_matrix(l, new_street_router(l, StreetMode::Walk, 3.6, 12, 2), origins, nowhere, o,
                            t.linker());
  ASSERT_TRUE(none.ok() && none->has_value());
  EXPECT_EQ((*none)->cells.size(), 10u);
  EXPECT_EQ(reached(**none), 0u);
}

// O - A, then A to C either over two link edges in a row (A -link- B -link-
// C, 120 m) or along streets (A - D - C, 1,200 m); destination at C.
TEST(HierarchyMatrix, PathsNeverTakeTwoLinkEdgesInARow) {
  // A pair whose edges carry the connector flags in both directions, 60 m long.
  const PairSpec link{.length_mm = 60'000, .forward = edge_flags::kConnectorFlags,
                      .backward = edge_flags::kConnectorFlags};
  for (bool street_between : {false, true}) {
    StreetFixture f;
    uint32_t O = f.vertex(45, 6.99), A = f.vertex(45, 7), B = f.vertex(45, 7.001),
             C = f.vertex(45, 7.002), D = f.vertex(45.003, 7.001), Z = f.vertex(45, 7.01);
    uint32_t oa = f.pair(O, A, {.length_mm = 100'000});
    f.pair(A, B, link);
    if (street_between) {
      // A 60 m street between the two links makes the short way legal, as the links no longer
      // follow each other directly.
      uint32_t B2 = f.vertex(45, 7.0015);
      f.pair(B, B2, {.length_mm = 60'000});
      f.pair(B2, C, link);
    } else {
      f.pair(B, C, link);
    }
    f.pair(A, D, {.length_mm = 600'000});
    f.pair(D, C, {.length_mm = 600'000});
    uint32_t cz = f.pair(C, Z, {.length_mm = 500'000});
    StreetLayer l = f.build();
    TableLinker t;
    // The origin sits at the A end of the first street and the destination at the C end of the
    // last, so neither adds any distance of its own.
    t.links = {on_pair(l, oa, 100'000), on_pair(l, cz, 0)};
    for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle}) {
      auto o = options(HierarchyUse::Always, 60);
      // Slows cycling to 3.6 km/h, or 1 m/s, so that one expected time serves both modes.
      o.bike_speed = 3.6;
      auto m = matrix(l, t, points(0, 1), points(1, 1), mode, o);
      ASSERT_EQ(m.cells.size(), 1u);
      EXPECT_EQ(m.cells[0].reached, 1u);
      // With the street between, 60 + 60 + 60 m take 180 s, or 3 minutes. Otherwise the way over
      // D, 600 + 600 m, takes 1200 s, or 20 minutes; 2 minutes here would mean that two links were
      // taken in a row.
      EXPECT_EQ(m.cells[0].minutes, street_between ? 3 : 20) << street_mode_text(mode);
    }
  }
}

TEST(HierarchyMatrix, CarOnALayerWithTurnRestrictionsRunsThePlainSearches) {
  StreetFixture f;
  uint32_t a = f.vertex(45, 7), b = f.vertex(45, 7.001), c = f.vertex(45.001, 7.001);
  uint32_t ab = f.pair(a, b), bc = f.pair(b, c);
  // Restricts the turn from the forward edge of a-b onto the forward edge of b-c, which lies on
  // the way the request would drive.
  f.restriction({.from = 2 * ab, .to = 2 * bc});
  StreetLayer l = f.build();
  TableLinker t;
  t.links = {on_pair(l, ab, 0), on_pair(l, bc, 10'000)};
  const StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  // The decline below depends on this router flag, so the test stops here if the restriction was
  // not picked up.
  ASSERT_TRUE(car.restrictions);
  for (HierarchyUse use : {HierarchyUse::Always, HierarchyUse::Decide}) {
    auto r = try_ch_matrix(l, car, points(0, 1), points(1, 1), options(use, 60), t.linker());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
  }
  // The decline comes before the cache is read or written, so even Decide records no demand.
  auto snap = hierarchy_cache_snapshot(l);
  EXPECT_TRUE(snap.hierarchies.empty());
  EXPECT_TRUE(snap.demand.empty());
  // Walking on the same layer may use a hierarchy.
  auto walk = try_ch_matrix(l, new_street_router(l, StreetMode::Walk, 3.6, 12, 2), points(0, 1),
                            points(1, 1), options(HierarchyUse::Always, 60), t.linker());
  ASSERT_TRUE(walk.ok());
  EXPECT_TRUE(walk->has_value());
}

TEST(HierarchyMatrix, RaisedFlagDuringTheQueryGivesCancelled) {
  StreetLayer l = testing::random_grid({.rows = 5, .cols = 5, .seed = 8}).build();
  std::mt19937 rng(8);
  TableLinker t;
  for (int i = 0; i < 4; ++i) t.links.push_back(testing::random_linkage(l, rng));
  const StreetRouter r = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
  // Built here with a flag that is not raised, so that the cancellation below can only come from
  // the query. Through try_ch_matrix a raised flag would already stop the build.
  auto h = build_contraction_hierarchy(l, r, 2, layer_edge_stats(l), 2, CancelFlag());
  ASSERT_NE(h, nullptr);
  CancelFlag raised;
  raised.cancel();
  auto m = query_hierarchy_matrix(*h, l, r, points(0, 2), points(2, 2), 60, 2, raised, t.linker());
  ASSERT_FALSE(m.ok());
  EXPECT_TRUE(m.error().is_cancelled());
}

// Requests of several profiles at once on one layer share its cache: every
// answer is the plain matrix, and the cache keeps its limits and unique
// profiles whatever the interleaving.
TEST(HierarchyMatrix, ConcurrentRequestsShareTheLayersCache) {
  StreetLayer l = testing::random_grid({.rows = 8, .cols = 8, .seed = 12}).build();
  std::mt19937 rng(12);
  TableLinker t;
  for (int i = 0; i < 40; ++i) t.links.push_back(testing::random_linkage(l, rng));
  struct Profile {
    StreetMode mode;
    double walk_kmh;
  };
  // Five walking or cycling profiles compete for three places, so hierarchies are evicted and
  // rebuilt while other workers may still be querying them; their shared pointers keep those
  // alive.
  const std::vector<Profile> profiles = {{StreetMode::Walk, 3.6}, {StreetMode::Walk, 4.0}, {StreetMode::Walk, 4.5},
                                         {StreetMode::Bicycle, 3.6}, {StreetMode::Walk, 5.0}, {StreetMode::Car, 3.6}};
  const auto origins = points(0, 20), dests = points(20, 20);
  // The references are computed beforehand on a single thread with Never, so they neither use nor
  // fill the cache.
  std::vector<StreetTimeMatrix> want;
  for (const Profile& p : profiles) {
    auto o = options(HierarchyUse::Never, 20);
    o.walk_speed = p.walk_kmh;
    want.push_back(matrix(l, t, origins, dests, p.mode, o));
  }
  // One string per worker, so the workers write without a lock. The expectations run after the
  // workers have finished.
  std::vector<std::string> failures(8);
  run_scoped_workers(8, [&](size_t w) {
    for (size_t i = 0; i < 12; ++i) {
      // Workers start at different profiles and go round the six twice, so several of them ask for
      // different profiles at the same time.
      const size_t k = (w + i) % profiles.size();
      // Every third request lets the estimate decide, which mixes demand updates with the forced
      // lookups and inserts.
      auto o = options(i % 3 == 0 ? HierarchyUse::Decide : HierarchyUse::Always, 20, 1 + i % 2);
      o.walk_speed = profiles[k].walk_kmh;
      auto m = street_travel_time_matrix(l, origins, dests, profiles[k].mode, o, t.linker());
      if (!m.ok()) failures[w] += " error";
      else if (!differences(want[k], *m).empty()) failures[w] += " profile " + std::to_string(k);
    }
  });
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  auto snap = hierarchy_cache_snapshot(l);
  size_t car = 0, others = 0;
  for (size_t i = 0; i < snap.hierarchies.size(); ++i) {
    (snap.hierarchies[i]->profile.kind == Kind::Car ? car : others) += 1;
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(snap.hierarchies[i]->profile == snap.hierarchies[j]->profile);
  }
  // Eight neighbouring starting points cover all six profiles with both settings, so each profile
  // is requested with Always at least once. The car hierarchy is then never evicted, and the five
  // others fill the three places whatever the timing.
  EXPECT_EQ(car, 1u);
  EXPECT_EQ(others, 3u);
  EXPECT_LE(snap.demand.size(), kMaxDemandEntries);
}

// ---- real street networks ----------------------------------------------------------

StreetLayer shared_layer(const std::string& rel) { return testing::shared_street_layer(rel); }

// Adds `n` stop-like vertices, each tied by connector pairs (open both ways
// to every mode) to a random street vertex and to a second one, so that a
// path through a stop would take two link edges in a row.
void add_stops(StreetLayer& l, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  // Taken before the loop, so that stops are tied to street vertices only and not to stops added
  // earlier.
  const uint32_t V = static_cast<uint32_t>(l.vertex_count());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = rng() % V, b = rng() % V, stop = static_cast<uint32_t>(l.vertex_count());
    // 50 units of 1e-7 degree put the stop about half a metre from its first street vertex.
    l.vertex_lat.push_back(l.vertex_lat[a] + 50);
    l.vertex_lon.push_back(l.vertex_lon[a] + 50);
    l.vertex_flags.push_back(0);
    for (uint32_t street : {a, b}) {
      // The arrays run in parallel: a pair adds one entry to those kept per pair and two to the
      // flags and car speeds, which are kept per directed edge. Leaving one out would shift the
      // indices of later pairs.
      l.from_vertex.push_back(street);
      l.to_vertex.push_back(stop);
      // Between 5 and just under 45 m, whatever the real distance to the second street vertex.
      l.length_mm.push_back(static_cast<int32_t>(5'000 + rng() % 40'000));
      l.osm_id.push_back(-1);
      l.street_class.push_back(4);
      l.geometry_range.push_back({0, 0});
      l.bearing_in.push_back(static_cast<uint8_t>(rng()));
      l.bearing_out.push_back(static_cast<uint8_t>(rng()));
      l.edge_flags.insert(l.edge_flags.end(), 2, edge_flags::kConnectorFlags);
      l.car_speed_cms.insert(l.car_speed_cms.end(), 2, int16_t{500});
    }
  }
  // Read again after the loop, because the vertex and edge counts have both grown and the two edge
  // indexes must cover the new ones.
  const size_t Vn = l.vertex_count(), E = l.edge_count();
  // Builds an offset list and an id list by counting sort. Counts go one place to the right, so
  // that the running sum makes off[v] the start of vertex v's edges. Tails 1, 0, 1 on two vertices
  // give offsets {0, 1, 3} and ids {1, 0, 2}.
  auto index = [&](bool by_tail, std::vector<uint32_t>& off, std::vector<uint32_t>& ids) {
    off.assign(Vn + 1, 0);
    for (uint32_t e = 0; e < E; ++e) ++off[(by_tail ? edge_tail(l, e) : edge_head(l, e)) + 1];
    for (size_t v = 0; v < Vn; ++v) off[v + 1] += off[v];
    ids.assign(E, 0);
    // A second set of starts serves as write positions, so `off` itself stays intact. Edges are
    // placed in rising order and so stay sorted within a vertex.
    std::vector<uint32_t> next(off.begin(), off.end() - 1);
    for (uint32_t e = 0; e < E; ++e) ids[next[by_tail ? edge_tail(l, e) : edge_head(l, e)]++] = e;
  };
  index(true, l.out_edge_offsets, l.out_edge_ids);
  index(false, l.in_edge_offsets, l.in_edge_ids);
  // The arrays were edited directly, so whatever was cached for the old edges has to go by hand.
  clear_caches(l);
  // Returns a description of the first problem, or nothing when the arrays fit together.
  auto broken = check_street_layer(l);
  EXPECT_FALSE(broken) << *broken;
}

// Points on random streets that the mode may be linked to.
TableLinker street_points(const StreetLayer& l, StreetMode mode, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  TableLinker t;
  // Draws again until n pairs pass, so the layer must have at least one pair that the mode may be
  // linked to; otherwise the loop does not end.
  while (t.links.size() < n) {
    const uint32_t k = static_cast<uint32_t>(rng() % l.pair_count());
    // Edge 2k must carry all the bits of the mode's link mask, not just one of them.
    if ((l.edge_flags[2 * k] & link_mask(mode)) != link_mask(mode)) continue;
    const int32_t len = l.length_mm[k];
    // The + 1u lets the far end of the street be drawn as well. A street without length has only
    // position 0.
    t.links.push_back(on_pair(l, k, len > 0 ? static_cast<int32_t>(rng() % (len + 1u)) : 0,
                              static_cast<int32_t>(rng() % 100'000)));
  }
  return t;
}

TEST(HierarchyMatrix, EqualsThePlainMatrixOnSharedStreetNetworks) {
  VK_REQUIRE_SHARED_DATA();
  struct Area {
    const char* file;
    std::vector<StreetMode> modes;
    size_t stops;
    bool restricted;  // the file has turn restrictions
  };
  const std::vector<Area> areas = {
      {"atlanta/central-atlanta-filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}, 300, true},
      {"portland/portland-central-filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}, 300, true},
      {"cobb-county/cobb-county.filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}, 300, true},
      {"andorra/andorra.osm.pbf", {StreetMode::Car, StreetMode::Walk}, 0, false},
      {"beatty/beatty.osm.pbf", {StreetMode::Car, StreetMode::Walk}, 0, false},
  };
  // Both slices together use the 400 links that street_points makes for each mode.
  const auto origins = points(0, 200), dests = points(200, 200);
  for (const Area& a : areas) {
    StreetLayer l = shared_layer(a.file);
    ASSERT_GT(l.pair_count(), 0u) << a.file;
    // Stops are added before the first matrix, as they change the graph and clear the cache.
    if (a.stops) add_stops(l, a.stops, 9);
    for (StreetMode mode : a.modes) {
      const TableLinker t = street_points(l, mode, 400, 3);
      StreetOptions o = options(HierarchyUse::Never, mode == StreetMode::Car ? 10 : 25);
      const StreetRouter r = build_street_router(l, mode, router_speeds(o.walk_speed, o.bike_speed, mode), o.max_lts);
      // Only the car router takes up the file's turn restrictions; walking and cycling on the same
      // layer keep their hierarchies.
      ASSERT_EQ(r.restrictions, a.restricted && mode == StreetMode::Car) << a.file;
      if (r.restrictions) {
        // Turn restrictions are followed by the plain searches only.
        o.hierarchy = HierarchyUse::Always;
        auto ch = try_ch_matrix(l, r, origins, dests, o, t.linker());
        ASSERT_TRUE(ch.ok());
        EXPECT_FALSE(ch->has_value()) << a.file;
        // Nothing is left to compare after a decline, since matrix() would run the plain searches
        // on both sides.
        continue;
      }
      const StreetTimeMatrix want = matrix(l, t, origins, dests, mode, o);
      // Guards against an agreement between two nearly empty matrices.
      ASSERT_GT(reached(want), want.cells.size() / 100) << a.file << " " << street_mode_text(mode);
      for (size_t threads : {1u, 2u, 15u}) {
        // The first pass builds the hierarchy and the next two query it from the cache, so here
        // the thread count varies the query only.
        o.hierarchy = HierarchyUse::Always;
        o.n_threads = threads;
        EXPECT_EQ(differences(want, matrix(l, t, origins, dests, mode, o)), "")
            << a.file << " " << street_mode_text(mode) << ", " << threads << " threads";
      }
    }
    // A car-free result would still be cached for walking, so an empty cache means that no request
    // on this area took the hierarchy path.
    EXPECT_GE(cached_hierarchies(l), 1u) << a.file;
  }
}

// Points around the streets of a layer, as users give them: most within
// 150 m of a street vertex, some farther (linked only within 1,600 m), a few
// kilometres out (not linked at all), and some exactly on a vertex.
std::vector<GeoPoint> points_near_streets(const StreetLayer& l, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<GeoPoint> p;
  while (p.size() < n) {
    const uint32_t v = static_cast<uint32_t>(rng() % l.vertex_count());
    // Vertex coordinates are stored as integers in units of 1e-7 degree.
    const double lat = l.vertex_lat[v] / 1e7, lon = l.vertex_lon[v] / 1e7;
    const double pick = u(rng);
    // One draw picks the band: 10 % lie on the vertex, 70 % within 150 m, 15 % between 150 and
    // 1,150 m, and 5 % between 2 and 5 km away.
    const double metres = pick < 0.1 ? 0.0 : pick < 0.8 ? 150 * u(rng) : pick < 0.95 ? 150 + 1000 * u(rng)
                                                                                  : 2000 + 3000 * u(rng);
    const double angle = 2 * 3.141592653589793 * u(rng);
    // A degree of latitude is taken as 111,111 m. The longitude offset is divided by the cosine of
    // the latitude, so that the same number of metres is covered in any direction.
    p.push_back({lat + metres * std::cos(angle) / 111'111.111,
                 lon + metres * std::sin(angle) / (111'111.111 * std::cos(lat * 0.017453292519943295))});
  }
  return p;
}

// The linking of run_street_ttm.
PointLinker standard_linker() {
  return [](const StreetLayer& l, GeoPoint p, StreetMode mode, std::vector<uint32_t>& scratch) {
    return link_point_standard(l, p.lat, p.lon, mode, scratch);
  };
}

// The counterpart of matrix() for real coordinates: the same request and the same handling of
// errors, but the standard linker places the points.
StreetTimeMatrix linked_matrix(const StreetLayer& l, std::span<const GeoPoint> orig, std::span<const GeoPoint> dest,
                               StreetMode mode, const StreetOptions& o) {
  auto m = street_travel_time_matrix(l, orig, dest, mode, o, standard_linker());
  EXPECT_TRUE(m.ok()) << m.error().text();
  return m.ok() ? std::move(*m) : StreetTimeMatrix{};
}

// Whole network builds, points linked by the standard linker: the cells of
// the hierarchy are the plain searches' cells, for walking and cycling
// everywhere and for driving where the layer has no turn restrictions.
TEST(HierarchyMatrix, EqualsThePlainMatrixWithTheStandardLinkerOnSharedNetworks) {
  VK_REQUIRE_SHARED_DATA();
  struct Area {
    const char* file;
    std::vector<StreetMode> modes;
    const char* raster = nullptr;  // slope factors (Tobler) from this raster
  };
  // The second Portland entry loads its own layer and adds slopes, so the flat and the sloped
  // network are compared separately, each with its own cache.
  const std::vector<Area> areas = {
      {"atlanta/central-atlanta-filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle}},
      {"portland/portland-central-filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle}},
      {"portland/portland-central-filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle},
       "portland/portland-ned-4326-deflate-pred3-tiled.tif"},
      {"cobb-county/cobb-county.filtered.osm.pbf", {StreetMode::Walk, StreetMode::Bicycle}},
      {"andorra/andorra.osm.pbf", {StreetMode::Car}},
      {"beatty/beatty.osm.pbf", {StreetMode::Car}},
  };
  for (const Area& a : areas) {
    StreetLayer l = shared_layer(a.file);
    ASSERT_GT(l.pair_count(), 0u) << a.file;
    // Slopes are applied before any router is made, so that the reference and the hierarchy both
    // see the slope factors.
    if (a.raster) {
      const std::string tif = testing::read_file(testing::shared_data(a.raster));
      ASSERT_TRUE(apply_elevation(
          l, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tif.data()), tif.size()),
          ElevationModel::Tobler, 4));
      ASSERT_EQ(l.slope_factors.size(), l.edge_count());
    }
    // Atlanta's points go to themselves: every diagonal cell is an origin and
    // a destination on the same pair.
    const bool to_themselves = std::string(a.file).starts_with("atlanta");
    const auto origins = points_near_streets(l, 150, 21);
    // The other areas draw destinations from another seed, so their points differ from the
    // origins.
    const auto dests = to_themselves ? origins : points_near_streets(l, 150, 22);
    for (StreetMode mode : a.modes) {
      // Only a cycling profile contains max_lts, so walking and driving need a single value, while
      // cycling builds three hierarchies.
      for (uint32_t lts : mode == StreetMode::Bicycle ? std::vector<uint32_t>{1, 2, 4} : std::vector<uint32_t>{2}) {
        StreetOptions o = options(HierarchyUse::Never, mode == StreetMode::Car ? 20 : 40, 4);
        o.max_lts = lts;
        o.walk_speed = 4.3;
        o.bike_speed = 14;
        const StreetRouter r = build_street_router(l, mode, router_speeds(o.walk_speed, o.bike_speed, mode), lts);
        // A restricted router would make the hierarchy path decline, and the comparison would set
        // the plain searches against themselves.
        ASSERT_FALSE(r.restrictions) << a.file;
        const StreetTimeMatrix want = linked_matrix(l, origins, dests, mode, o);
        const size_t got_reached = reached(want);
        ASSERT_GT(got_reached, want.cells.size() / 50) << a.file << " " << street_mode_text(mode);
        // Some cells must stay empty, so that the time limit and the unlinked points are compared
        // too.
        ASSERT_LT(got_reached, want.cells.size()) << a.file << " " << street_mode_text(mode);
        for (size_t threads : {4u, 1u}) {  // the first builds the hierarchy on 4 threads
          o.hierarchy = HierarchyUse::Always;
          o.n_threads = threads;
          EXPECT_EQ(differences(want, linked_matrix(l, origins, dests, mode, o)), "")
              << a.file << " " << street_mode_text(mode) << " max_lts " << lts << ", " << threads << " threads";
        }
      }
    }
  }
}

// The contraction of a real street graph does not depend on the thread count.
TEST(HierarchyMatrix, SharedNetworksContractAlikeOnAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const std::pair<const char*, StreetMode> cases[] = {{"portland/portland-central-filtered.osm.pbf", StreetMode::Bicycle},
                                                      {"andorra/andorra.osm.pbf", StreetMode::Car}};
  for (const auto& [file, mode] : cases) {
    const StreetLayer l = shared_layer(file);
    const StreetRouter r = new_street_router(l, mode, 3.6, 12, 3);
    const LayerEdgeStats stats = layer_edge_stats(l);
    // Built directly and not through the cache, so each of these calls really contracts the graph.
    // The single-threaded result is the reference.
    auto one = build_contraction_hierarchy(l, r, 3, stats, 1, CancelFlag());
    ASSERT_NE(one, nullptr);
    // Makes sure that the graph needs many rounds; a contraction over in a few would say little
    // about the order in which threads finish.
    EXPECT_GT(one->graph.rounds, 10u);
    for (size_t threads : {3u, 8u}) {
      auto many = build_contraction_hierarchy(l, r, 3, stats, threads, CancelFlag());
      ASSERT_NE(many, nullptr);
      // Compares the whole contracted graph, which is stricter than comparing the travel times it
      // gives.
      EXPECT_TRUE(many->graph == one->graph) << file << ", " << threads << " threads";
      EXPECT_EQ(many->node_map, one->node_map);
    }
  }
}

// Central Portland (443 turn restrictions in the file): no car request on it
// gets a hierarchy, whether forced or decided, and nothing is recorded in the
// cache; its matrices are the plain searches', which follow the restrictions.
// The same streets without their restrictions give other cells, so a car
// hierarchy (which cannot model them) would answer wrongly.
TEST(HierarchyMatrix, CarOnARestrictedSharedNetworkIsAlwaysDeclined) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer l = shared_layer("portland/portland-central-filtered.osm.pbf");
  ASSERT_GT(l.turn_restrictions.size(), 300u);
  const StreetRouter car = new_street_router(l, StreetMode::Car, 3.6, 12, 2);
  ASSERT_TRUE(car.restrictions);
  // 400 origins at a full reach pay for a car build on one thread (320).
  const auto many = points_near_streets(l, 400, 31), dests = points_near_streets(l, 20, 32);
  ASSERT_TRUE(build_pays(Kind::Car, 1, 0.0, 1.0, many.size()));
  for (HierarchyUse use : {HierarchyUse::Always, HierarchyUse::Decide}) {
    auto r = try_ch_matrix(l, car, many, dests, options(use, 30, 1), standard_linker());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value()) << "declined";
  }
  const auto origins = points_near_streets(l, 120, 33), targets = points_near_streets(l, 120, 34);
  StreetOptions o = options(HierarchyUse::Never, 20, 4);
  const StreetTimeMatrix plain = linked_matrix(l, origins, targets, StreetMode::Car, o);
  for (HierarchyUse use : {HierarchyUse::Always, HierarchyUse::Decide}) {
    o.hierarchy = use;
    // Through the public entry point a decline leads to the plain searches, so forcing a hierarchy
    // changes no cell.
    EXPECT_EQ(differences(plain, linked_matrix(l, origins, targets, StreetMode::Car, o)), "");
  }
  const auto snap = hierarchy_cache_snapshot(l);
  EXPECT_TRUE(snap.hierarchies.empty());
  EXPECT_TRUE(snap.demand.empty());

  StreetLayer open = l;
  // The lists and the flag on the edges are cleared together, so that no edge is still marked for
  // a restriction that is gone.
  open.turn_restrictions.clear();
  open.no_turn_restrictions.clear();
  open.restriction_starts.clear();
  for (uint32_t& f : open.edge_flags) f &= ~edge_flags::kRestrictionStart;
  clear_caches(open);
  o.hierarchy = HierarchyUse::Never;
  const StreetTimeMatrix unrestricted = linked_matrix(open, origins, targets, StreetMode::Car, o);
  // Shows that the restrictions matter for these very points. Without a difference, the equal
  // matrices above would prove little.
  EXPECT_NE(differences(plain, unrestricted), "");
  o.hierarchy = HierarchyUse::Always;
  // With the restrictions gone a car request may use a hierarchy again, and it matches the plain
  // searches on the same open layer.
  EXPECT_EQ(differences(unrestricted, linked_matrix(open, origins, targets, StreetMode::Car, o)), "");
  EXPECT_EQ(cached_hierarchies(open), 1u);
}

// ---- the decision -----------------------------------------------------------------

TEST(HierarchyDecision, ReachFractionAndThresholds) {
  // A 60 min limit at 1 m/s: a circle of 3.6 km radius.
  EXPECT_DOUBLE_EQ(reach_fraction(60, 1.0, 1e9), 3.141592653589793 * 3600.0 * 3600.0 / 1e9);
  // The circle of about 40.7 km² is larger than the area of 1 km², so the fraction is cut to 1.
  EXPECT_EQ(reach_fraction(60, 1.0, 1e6), 1.0);
  EXPECT_EQ(reach_fraction(60, 1.0, 0.0), 1.0);
  EXPECT_EQ(reach_fraction(60, 0.0, 0.0), 1.0);  // 0 / 0

  struct Cached {
    double reach;
    size_t origins;
    bool use;
  };
  // A request declines only when it is below both limits. 0.04 x 40 = 1.6 searches fail both, 0.04
  // x 50 = 2.0 meets the second, and a reach of 0.05 meets the first even with one origin.
  for (const Cached& c : std::vector<Cached>{{0.04, 40, false}, {0.04, 50, true}, {0.05, 1, true},
                                             {0.049, 1, false}, {1.0, 1, true}})
    EXPECT_EQ(use_cached_hierarchy(c.reach, c.origins), c.use) << c.reach << " x " << c.origins;

  struct Build {
    Kind kind;
    size_t threads;
    double demand, reach;
    size_t origins;
    bool build;
  };
  // The threshold is sqrt(threads) x 150, or x 320 for cars, and reaching it exactly is enough.
  // Two threads walking need 212.1, so 212 fall short and 213 pay. Four threads driving need 640,
  // so 636 + 3 fail and 636 + 4 pass. In the last case 100 + 100 x 0.5 makes exactly 150.
  const std::vector<Build> builds = {
      {Kind::Walk, 1, 0.0, 1.0, 149, false},   {Kind::Walk, 1, 149.0, 1.0, 1, true},
      {Kind::Bicycle, 1, 0.0, 1.0, 150, true}, {Kind::Car, 1, 0.0, 1.0, 319, false},
      {Kind::Car, 1, 0.0, 1.0, 320, true},     {Kind::Walk, 4, 0.0, 1.0, 299, false},
      {Kind::Walk, 4, 296.0, 1.0, 4, true},    {Kind::Car, 4, 636.0, 1.0, 3, false},
      {Kind::Car, 4, 636.0, 1.0, 4, true},     {Kind::Walk, 2, 0.0, 1.0, 212, false},
      {Kind::Walk, 2, 0.0, 1.0, 213, true},    {Kind::Walk, 1, 100.0, 0.5, 100, true},
  };
  for (const Build& b : builds)
    EXPECT_EQ(build_pays(b.kind, b.threads, b.demand, b.reach, b.origins), b.build)
        << b.threads << " threads, demand " << b.demand << ", " << b.origins << " origins";
}

// A 5 x 5 grid (about 500 x 400 m): a 120-minute walk reaches all of it.
struct SmallCity {
  StreetLayer layer = testing::random_grid({.rows = 5, .cols = 5, .seed = 4}).build();
  TableLinker t;
  SmallCity() {
    std::mt19937 rng(4);
    // Must cover the origins from entry 0 upwards and the destinations at 690 to 692. The largest
    // request below has 636 origins, so the two do not overlap.
    for (int i = 0; i < 700; ++i) t.links.push_back(testing::random_linkage(layer, rng));
  }
  // try_ch_matrix with n origins and 3 destinations.
  Result<std::optional<StreetTimeMatrix>, CoreError> ask(StreetMode mode, size_t n, StreetOptions o,
                                                         double walk_kmh = 3.6) {
    // The options repeat the speed given to the router. The profile takes its speeds from the
    // router but max_lts from the options, so the router must be built with that same max_lts.
    o.walk_speed = walk_kmh;
    const auto origins = points(0, n), dests = points(690, 3);
    return try_ch_matrix(layer, build_street_router(layer, mode, router_speeds(walk_kmh, o.bike_speed, mode),
                                                    o.max_lts),
                         origins, dests, o, t.linker());
  }
  // True when the hierarchy path gave a matrix, false when it declined. An error also fails the
  // expectation.
  bool answered(StreetMode mode, size_t n, StreetOptions o, double walk_kmh = 3.6) {
    auto r = ask(mode, n, o, walk_kmh);
    EXPECT_TRUE(r.ok());
    return r.ok() && r->has_value();
  }
};

// Converts km/h with speed_mps, so that the key has the same float bits as the router's speed; a
// value rounded in another way would not match.
StreetProfile walk_profile(double kmh) { return {Kind::Walk, speed_mps(kmh), 0, 0}; }

TEST(HierarchyDecision, DeclinedRequestsAddUpUntilABuildPays) {
  SmallCity c;
  const auto o = options(HierarchyUse::Decide, 120, 1);
  // The reach is capped at 1 in this small layer, so each origin counts as one search, and 149 is
  // one short of 150.
  EXPECT_FALSE(c.answered(StreetMode::Walk, 149, o));
  EXPECT_EQ(recorded_demand(c.layer, walk_profile(3.6)), 149.0);
  EXPECT_EQ(cached_hierarchies(c.layer), 0u);
  // 149 + 1 reaches the walking threshold of one thread.
  auto m = c.ask(StreetMode::Walk, 1, o);
  ASSERT_TRUE(m.ok() && m->has_value());
  auto snap = hierarchy_cache_snapshot(c.layer);
  ASSERT_EQ(snap.hierarchies.size(), 1u);
  EXPECT_EQ(snap.hierarchies[0]->profile, walk_profile(3.6));
  // Inserting the hierarchy erased the demand that had paid for it.
  EXPECT_TRUE(snap.demand.empty());
  auto plain = o;
  plain.hierarchy = HierarchyUse::Never;
  EXPECT_EQ(differences(matrix(c.layer, c.t, points(0, 1), points(690, 3), StreetMode::Walk, plain), **m), "");
  // From now on, one origin uses it.
  EXPECT_TRUE(c.answered(StreetMode::Walk, 1, o));
  // Cars have a higher threshold.
  EXPECT_FALSE(c.answered(StreetMode::Car, 319, o));
  // The 319 just recorded and this one origin meet the car cost of 320. The walking requests did
  // not count, since demand is kept per profile.
  EXPECT_TRUE(c.answered(StreetMode::Car, 1, o));
}

TEST(HierarchyDecision, ThresholdGrowsWithTheSquareRootOfTheQueryThreads) {
  if (thread_count() < 4) GTEST_SKIP() << "needs four processors";
  SmallCity c;
  const auto o = options(HierarchyUse::Decide, 120, 4);
  // The threshold is sqrt(4) x 150 = 300. The follow-up needs four origins and not one, as the
  // threads that count are capped by the origins and a single one would lower the threshold to
  // 150.
  EXPECT_FALSE(c.answered(StreetMode::Walk, 296, o));
  EXPECT_TRUE(c.answered(StreetMode::Walk, 4, o));  // 296 + 4 = sqrt(4) x 150
  EXPECT_FALSE(c.answered(StreetMode::Car, 636, o));
  EXPECT_TRUE(c.answered(StreetMode::Car, 4, o));  // 636 + 4 = sqrt(4) x 320
  // The query threads are capped by the origins: two origins count as two
  // threads, sqrt(2) x 150 = 212.1.
  EXPECT_FALSE(c.answered(StreetMode::Walk, 210, o, 4.0));
  // The 210 recorded before and these 2 make 212, just under 212.1, so the request declines and
  // adds its share.
  EXPECT_FALSE(c.answered(StreetMode::Walk, 2, o, 4.0));
  EXPECT_EQ(recorded_demand(c.layer, walk_profile(4.0)), 212.0);
  // 212 + 2 = 214 is past the threshold. The speed of 4.0 km/h has a profile of its own, so the
  // hierarchy built for 3.6 km/h did not serve it.
  EXPECT_TRUE(c.answered(StreetMode::Walk, 2, o, 4.0));
}

// A 20 x 20 grid (about 1.9 x 1.7 km) and a one-minute walk: each origin
// reaches well under 5 % of it.
TEST(HierarchyDecision, SmallRequestsDeclineACachedHierarchyButStillMoveItToTheFront) {
  StreetLayer l = testing::random_grid({.rows = 20, .cols = 20, .seed = 6}).build();
  std::mt19937 rng(6);
  TableLinker t;
  for (int i = 0; i < 800; ++i) t.links.push_back(testing::random_linkage(l, rng));
  // One minute at 4.0 km/h is a radius of about 67 m, which is roughly 0.4 % of this grid.
  const double reach = reach_fraction(1, speed_mps(4.0), layer_edge_stats(l).area_m2);
  ASSERT_LT(reach, 0.05);
  // The smallest number of origins whose searches add up to kMinCachedSearches, given that the
  // reach alone is too small.
  const size_t enough = static_cast<size_t>(std::ceil(2.0 / reach));
  // The origins must end before entry 790, where the destinations begin.
  ASSERT_LT(enough, 790u);
  auto ask = [&](double walk_kmh, size_t n, HierarchyUse use) {
    auto o = options(use, 1);
    o.walk_speed = walk_kmh;
    auto r = try_ch_matrix(l, new_street_router(l, StreetMode::Walk, walk_kmh, 12, 2), points(0, n),
                           points(790, 5), o, t.linker());
    EXPECT_TRUE(r.ok());
    return r.ok() && r->has_value();
  };
  // Two cached hierarchies are needed to see a change of order; the one built last is in front.
  ASSERT_TRUE(ask(3.6, 1, HierarchyUse::Always));
  ASSERT_TRUE(ask(4.0, 1, HierarchyUse::Always));
  auto front = [&] { return hierarchy_cache_snapshot(l).hierarchies.front()->profile; };
  ASSERT_EQ(front(), walk_profile(4.0));
  EXPECT_FALSE(ask(3.6, 1, HierarchyUse::Decide));
  // The lookup comes before the decision, so even the declined request counts as a use and
  // protects its hierarchy from eviction.
  EXPECT_EQ(front(), walk_profile(3.6));
  EXPECT_TRUE(hierarchy_cache_snapshot(l).demand.empty());  // a declined hit records nothing
  // One origin fewer than `enough` stays just below two searches and declines; the next request
  // meets the limit and is answered.
  EXPECT_FALSE(ask(4.0, enough - 1, HierarchyUse::Decide));
  EXPECT_TRUE(ask(4.0, enough, HierarchyUse::Decide));
  // No origins or no destinations: declined before the cache is looked at.
  auto o = options(HierarchyUse::Always, 1);
  // The 3.6 km/h hierarchy is not the one in front, so a lookup with this router would move it
  // there and the loop's last check would notice.
  const StreetRouter r = new_street_router(l, StreetMode::Walk, 3.6, 12, 2);
  for (auto [n_orig, n_dest] : {std::pair<size_t, size_t>{0, 5}, {5, 0}}) {
    auto none = try_ch_matrix(l, r, points(0, n_orig), points(790, n_dest), o, t.linker());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(front(), walk_profile(4.0));
  }
}

TEST(HierarchyDecision, CancelledBuildLeavesTheCacheAsItWas) {
  SmallCity c;
  // Leaves a demand of 100 for walking, as 100 is less than 150.
  ASSERT_FALSE(c.answered(StreetMode::Walk, 100, options(HierarchyUse::Decide, 120, 1)));
  // Puts a car hierarchy in the cache, so that the text compared below has an entry that could
  // change.
  ASSERT_TRUE(c.answered(StreetMode::Car, 1, options(HierarchyUse::Always, 120, 1)));
  const std::string before = fmt_ch_cache(c.layer);
  for (HierarchyUse use : {HierarchyUse::Decide, HierarchyUse::Always}) {
    auto o = options(use, 120, 2);
    // Raised before the request starts, so the build gives up at once and returns null.
    o.cancel.cancel();
    auto r = c.ask(StreetMode::Walk, 120, o);  // 100 + 120 > sqrt(2) x 150
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled());
    auto snap = hierarchy_cache_snapshot(c.layer);
    ASSERT_EQ(snap.demand.size(), 1u);
    // Neither raised nor erased: a request that chose to build records no demand, and the entry is
    // removed only by insert_hierarchy, which a cancelled build does not reach.
    EXPECT_EQ(snap.demand[0].demand, 100.0);
    EXPECT_EQ(fmt_ch_cache(c.layer), before);
  }
}

// A hierarchy answers only requests of its own profile: another walking
// speed or another max_lts gets its own, with its own cells.
TEST(HierarchyDecision, OtherSpeedsNeverUseAnotherProfilesHierarchy) {
  SmallCity c;
  const auto dests = points(690, 3);
  // These are 1 and 1.5 m/s walking, and the doubled cycling speeds are 2 and 3 m/s.
  for (double kmh : {3.6, 5.4}) {
    for (uint32_t lts : {1u, 4u}) {
      auto o = options(HierarchyUse::Always, 10, 1);
      o.walk_speed = kmh;
      o.bike_speed = 2 * kmh;
      o.max_lts = lts;
      // Walking ignores max_lts, so its second round at the same speed finds the hierarchy of the
      // first, while cycling builds a new one for each value.
      for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle}) {
        auto got = matrix(c.layer, c.t, points(0, 40), dests, mode, o);
        auto plain = o;
        plain.hierarchy = HierarchyUse::Never;
        EXPECT_EQ(differences(matrix(c.layer, c.t, points(0, 40), dests, mode, plain), got), "")
            << kmh << " km/h, max_lts " << lts << ", " << street_mode_text(mode);
      }
    }
  }
  // Two walking speeds and four cycling profiles were built; three remain.
  const std::string text = fmt_ch_cache(c.layer);
  // rfind with position 0 tests for a prefix. The profile requested last stands first in the text:
  // 10.8 km/h cycling is 3 m/s and 5.4 km/h walking is 1.5 m/s.
  EXPECT_EQ(text.rfind("[bicycle 3 m/s, walk 1.5 m/s, max_lts 4: ", 0), 0u) << text;
  EXPECT_EQ(cached_hierarchies(c.layer), 3u);
}

}  // namespace
}  // namespace velkora
