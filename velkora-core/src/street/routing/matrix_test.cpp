/*
 * Checks the street matrix against independent answers and at its edges: rounding, the limit,
 * empty sides, unlinkable points, refused options, cancellation, faults in the linker and
 * scenarios. Most tests replace the real linking by a table: a point's latitude is an index into
 * prepared linkages, so the test decides where each point meets the streets and can count or
 * interrupt the calls. Expected cells come from a separate oracle, from hand-computed seconds or
 * from plain searches on a scenario's copy. Several tests run on one thread and on more, because
 * the cells and the errors must not depend on the thread count.
 */
#include "street/routing/matrix.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "street/routing/router.hpp"
#include "street/scenario/apply.hpp"
#include "street/routing/search.hpp"
#include "search_oracle.hpp"
#include "street_fixture.hpp"
#include "street_grid.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;

// Points name their linkage by index: point (i, 0) is linked as links[i];
// any other point is unlinkable.
struct TableLinker {
  std::vector<Linkage> links;
  // Counts the calls when set. It is atomic because the workers call the linker at the same time.
  std::atomic<size_t>* calls = nullptr;
  PointLinker linker() const {
    // Captures this, so the table must outlive every matrix call that uses the linker. The list is
    // only read here, which lets the workers share it without a lock.
    return [this](const StreetLayer&, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
      if (calls) calls->fetch_add(1);
      size_t i = static_cast<size_t>(p.lat);
      return p.lon == 0 && i < links.size() ? links[i] : Linkage{};
    };
  }
  GeoPoint point(size_t i) const { return {static_cast<double>(i), 0}; }
};

// Points that name the n consecutive table entries from `first`: points(140, 120) names 140 to
// 259.
std::vector<GeoPoint> points(size_t first, size_t n) {
  std::vector<GeoPoint> p;
  for (size_t i = 0; i < n; ++i) p.push_back({static_cast<double>(first + i), 0});
  return p;
}

// n random linkages on l, drawn from a generator seeded with `seed`.
std::vector<Linkage> random_links(const StreetLayer& l, unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::vector<Linkage> links;
  for (int i = 0; i < n; ++i) links.push_back(testing::random_linkage(l, rng));
  return links;
}

// A linkage on the even edge of pair k, placed by its distance from the start. The two partial
// lengths add up to the pair's length: 199,000 mm along a pair of 1,000,000 mm leaves 801,000 mm.
Linkage on_pair(const StreetLayer& l, uint32_t k, int32_t along_from, int32_t off_mm) {
  Linkage o;
  o.found = 1;
  o.edge = 2 * k;
  o.from_vertex = l.from_vertex[k];
  o.to_vertex = l.to_vertex[k];
  o.along_from_mm = along_from;
  o.along_to_mm = l.length_mm[k] - along_from;
  o.off_street_mm = off_mm;
  return o;
}

TEST(StreetMatrix, CellsAreTheSearchTimesInWholeMinutesForAnyThreadCount) {
  StreetLayer l = testing::random_grid({.rows = 20, .cols = 20, .seed = 11}).build();
  std::mt19937 rng(11);
  TableLinker t;
  // Every 17th entry from 3 on cannot be linked: 9 of the 140 origins (3 to 139) and 7 of the 120
  // destinations (156 to 258).
  for (int i = 0; i < 260; ++i) t.links.push_back(i % 17 == 3 ? Linkage{} : testing::random_linkage(l, rng));
  // Both sides name entries of the same table, which is why destination j reads entry 140 + j
  // below.
  const auto origins = points(0, 140), dests = points(140, 120);
  for (StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}) {
    StreetOptions o = default_street_options();
    o.max_trip_duration = mode == StreetMode::Car ? 4 : 15;
    o.walk_speed = 4.5;
    o.max_lts = 3;
    // The cells from the oracle (its own edge times, seeds and destination
    // times): floor(seconds / 60) up to the limit.
    testing::SearchOracle oracle(l, {mode, o.walk_speed, o.bike_speed, o.max_lts});
    // Cells start unreached with 0 minutes, and those with an unlinked side stay so.
    std::vector<StreetCell> want(origins.size() * dests.size());
    size_t reached = 0;
    for (size_t i = 0; i < origins.size(); ++i) {
      const Linkage& ol = t.links[i];
      if (!ol.found) continue;
      // The times from this origin are computed once, then time_to reads them for each
      // destination.
      oracle.vertex_times(ol, o.max_trip_duration * 60);
      for (size_t j = 0; j < dests.size(); ++j) {
        const Linkage& dl = t.links[140 + j];
        if (!dl.found) continue;
        auto sec = oracle.time_to(ol, dl);
        if (sec && *sec / 60 <= o.max_trip_duration) {
          want[i * dests.size() + j] = {1, static_cast<int32_t>(*sec / 60)};
          ++reached;
        }
      }
    }
    // Keeps the comparison from being empty: more than 840 of the 16,800 cells must be reached,
    // and not all of them.
    ASSERT_GT(reached, want.size() / 20);
    ASSERT_LT(reached, want.size());
    // The same cells are wanted when one worker does everything and when many share the two
    // queues.
    for (size_t threads : {1u, 2u, 15u}) {
      o.n_threads = threads;
      auto m = street_travel_time_matrix(l, origins, dests, mode, o, t.linker());
      ASSERT_TRUE(m.ok()) << m.error().text();
      EXPECT_EQ(m->n_origins, origins.size());
      EXPECT_EQ(m->n_destinations, dests.size());
      ASSERT_EQ(m->cells.size(), want.size());
      for (size_t c = 0; c < want.size(); ++c) {
        ASSERT_EQ(m->cells[c].reached, want[c].reached) << "cell " << c << " threads " << threads;
        // Minutes are compared for unreached cells too, so these must hold 0 and not a leftover
        // time.
        ASSERT_EQ(m->cells[c].minutes, want[c].minutes) << "cell " << c << " threads " << threads;
      }
    }
  }
}

// A 7,000 m walk at 1 m/s to B, then destinations along B -> C.
TEST(StreetMatrix, MinutesTruncateAndTheLimitIsInclusive) {
  StreetFixture f;
  // The lengths are given outright below, so the times follow from them and not from the
  // coordinates.
  uint32_t A = f.vertex(45, 7), B = f.vertex(45.063, 7), C = f.vertex(45.072, 7);
  uint32_t ab = f.pair(A, B, {.length_mm = 7'000'000});
  uint32_t bc = f.pair(B, C, {.length_mm = 1'000'000});
  StreetLayer l = f.build();
  TableLinker t;
  // Entry 0 is the origin. Entries 1 to 3 lie 199, 259 and 260 m past B, giving 7,199, 7,259 and
  // 7,260 s, and entry 4 is the origin's place again.
  t.links = {on_pair(l, ab, 0, 0), on_pair(l, bc, 199'000, 0), on_pair(l, bc, 259'000, 0),
             on_pair(l, bc, 260'000, 0), on_pair(l, ab, 0, 0)};
  StreetOptions o = default_street_options();
  // The search limit is 7,200 s. B is reached at 7,000 s, below it, and the partial edge after B
  // is added later, so 7,259 s can still count as minute 120.
  o.max_trip_duration = 120;
  auto m = street_travel_time_matrix(l, points(0, 1), points(1, 4), StreetMode::Walk, o, t.linker());
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(m->cells.size(), 4u);
  EXPECT_EQ(m->cells[0].reached, 1u);  // 7199 s
  EXPECT_EQ(m->cells[0].minutes, 119);
  EXPECT_EQ(m->cells[1].reached, 1u);  // 7259 s
  EXPECT_EQ(m->cells[1].minutes, 120);
  EXPECT_EQ(m->cells[2].reached, 0u);  // 7260 s
  EXPECT_EQ(m->cells[2].minutes, 0);
  EXPECT_EQ(m->cells[3].reached, 1u);  // the origin's own point
  EXPECT_EQ(m->cells[3].minutes, 0);
}

TEST(StreetMatrix, UnlinkedPointsAndEmptySides) {
  StreetLayer l = testing::random_grid({.rows = 5, .cols = 5, .seed = 2}).build();
  std::mt19937 rng(2);
  TableLinker t;
  for (int i = 0; i < 6; ++i) t.links.push_back(testing::random_linkage(l, rng));
  StreetOptions o = default_street_options();
  // Origin 1 cannot be linked: its row stays unreached; the others reach something.
  std::vector<GeoPoint> origins = {t.point(0), {0.5, 7}, t.point(1)};
  auto m = street_travel_time_matrix(l, origins, points(2, 4), StreetMode::Walk, o, t.linker());
  ASSERT_TRUE(m.ok());
  // Row 1 of a matrix with 4 columns is cells 4 to 7.
  for (size_t d = 0; d < 4; ++d) EXPECT_EQ(m->cells[4 + d].reached, 0u);
  // Cells 0 and 8 are the first destination seen from the two linked origins. One reached cell is
  // enough to show that the unlinked row did not spoil its neighbours.
  EXPECT_GT(m->cells[0].reached + m->cells[8].reached, 0u);

  // An empty side gives no cells, but the size of the other side must still be reported.
  auto no_dest = street_travel_time_matrix(l, points(0, 3), {}, StreetMode::Walk, o, t.linker());
  ASSERT_TRUE(no_dest.ok());
  EXPECT_EQ(no_dest->n_origins, 3u);
  EXPECT_EQ(no_dest->n_destinations, 0u);
  EXPECT_TRUE(no_dest->cells.empty());
  auto no_orig = street_travel_time_matrix(l, {}, points(0, 2), StreetMode::Car, o, t.linker());
  ASSERT_TRUE(no_orig.ok());
  EXPECT_EQ(no_orig->n_origins, 0u);
  EXPECT_EQ(no_orig->n_destinations, 2u);

  // With no points no worker runs, yet a raised flag must still turn the empty matrix into the
  // cancelled error.
  o.cancel.cancel();
  auto cancelled = street_travel_time_matrix(l, {}, {}, StreetMode::Walk, o, t.linker());
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is_cancelled());
  EXPECT_EQ(cancelled.error().text(), "the computation was cancelled");
}

TEST(StreetMatrix, BadOptionsAreRefusedBeforeAnyLinking) {
  StreetLayer l = testing::random_grid({.rows = 3, .cols = 3, .seed = 1}).build();
  std::atomic<size_t> calls{0};
  TableLinker t;
  t.calls = &calls;
  StreetOptions o = default_street_options();
  // Levels run from 1 to 4, so 7 fails the option check.
  o.max_lts = 7;
  auto m = street_travel_time_matrix(l, points(0, 2), points(0, 2), StreetMode::Bicycle, o, t.linker());
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "max_lts must be from 1 to 4 (the highest level of traffic stress), got 7");
  // The linker was never asked, which shows that the check comes before any work on the points.
  EXPECT_EQ(calls.load(), 0u);
}

TEST(StreetMatrix, CancelDuringTheRoutingDropsTheRows) {
  StreetLayer l = testing::random_grid({.rows = 10, .cols = 10, .seed = 3}).build();
  // Entries 0 to 49 serve as destinations and 50 to 399 as origins.
  const std::vector<Linkage> links = random_links(l, 3, 400);
  for (size_t threads : {1u, 4u}) {
    StreetOptions o = default_street_options();
    o.n_threads = threads;
    std::atomic<size_t> calls{0};
    // The copy shares its state with o.cancel, so raising it inside the linker is seen by the
    // workers.
    const CancelFlag flag = o.cancel;
    // The 50 destinations are linked first; the flag goes up at the 20th origin.
    PointLinker link = [&](const StreetLayer&, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
      // fetch_add returns the count before the call, so exactly one call sees 70 and raises the
      // flag, on whichever thread it runs.
      if (calls.fetch_add(1) == 70) flag.cancel();
      return links[static_cast<size_t>(p.lat)];
    };
    auto m = street_travel_time_matrix(l, points(50, 350), points(0, 50), StreetMode::Walk, o, link);
    ASSERT_FALSE(m.ok());
    EXPECT_TRUE(m.error().is_cancelled());
    EXPECT_LT(calls.load(), 50u + 350u);  // the remaining origins were never linked
  }
}

// A linker that faults while the workers link the points: the fault reaches
// the caller once every worker has ended (none waits for the links that will
// not come), on one thread and on several.
TEST(StreetMatrix, AFaultWhileLinkingEndsTheCall) {
  StreetLayer l = testing::random_grid({.rows = 10, .cols = 10, .seed = 4}).build();
  const std::vector<Linkage> links = random_links(l, 4, 400);
  for (size_t threads : {1u, 4u}) {
    // The three places are the first destination, a later destination and, as 390 is above 49, an
    // origin near the end of the queue.
    for (size_t fault_at : {0u, 30u, 390u}) {
      StreetOptions o = default_street_options();
      o.n_threads = threads;
      PointLinker link = [&](const StreetLayer&, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
        const size_t i = static_cast<size_t>(p.lat);
        // Keyed on the point and not on a call count, so the same link fails whatever order the
        // threads work in.
        if (i == fault_at) throw std::runtime_error("linker fault");
        return links[i];
      };
      // The exception must keep its type on its way from a worker to the caller. A worker left
      // waiting at the gate would show as a test that never ends.
      EXPECT_THROW(street_travel_time_matrix(l, points(50, 350), points(0, 50), StreetMode::Walk, o, link),
                   std::runtime_error)
          << threads << " threads, fault at point " << fault_at;
    }
  }
}

// Under a scenario the car matrix routes on the scenario's copy: origins are
// linked to the copy, destinations to the network's own layer, and the cells
// are those of plain searches on the copy (no hierarchy is built or used).
TEST(StreetMatrix, ScenarioRoutesOnTheCopyWithDestinationsLinkedOnTheNetwork) {
  StreetLayer l = testing::random_grid({.rows = 15, .cols = 15, .seed = 5}).build();
  const std::vector<Linkage> links = random_links(l, 5, 90);
  const auto origins = points(0, 50), dests = points(50, 40);
  StreetOptions o = default_street_options();
  o.max_trip_duration = 6;
  o.scenario.carspeed_scale = 0.8f;
  std::vector<WayValue> ways;
  // Every 7th pair gives its way a factor, in turn 0 (pairs 0, 14) and 3 (pairs 7, 21), on top of
  // the general scale.
  for (size_t k = 0; k < l.pair_count(); k += 7) ways.push_back({l.osm_id[k], k % 2 ? 3.0f : 0.0f});
  o.scenario.new_carspeeds = NewCarSpeeds::way_factors(ways);

  // Built here with the same scenario and the car flag set, as the matrix does for itself. The
  // test needs a non-null copy, since a null one would mean that the scenario changed nothing.
  auto made = apply_scenario(l, o.scenario, true);
  ASSERT_TRUE(made.ok() && made.value());
  const StreetLayer& copy = *made.value();
  const StreetRouter r = new_street_router(copy, StreetMode::Car, o.walk_speed, o.bike_speed, o.max_lts);
  StreetSearchState st = new_street_search_state(copy);
  std::vector<StreetCell> want(origins.size() * dests.size());
  for (size_t i = 0; i < origins.size(); ++i) {
    // No target set is passed here, while the matrix passes one, so equal cells also show that the
    // targets do not change the answers.
    route_from_origin(copy, r, links[i], o.max_trip_duration * 60, st);
    for (size_t j = 0; j < dests.size(); ++j) {
      auto sec = time_to_linkage(copy, r, links[i], links[50 + j], st);
      if (sec && *sec / 60 <= o.max_trip_duration) want[i * dests.size() + j] = {1, static_cast<int32_t>(*sec / 60)};
    }
  }

  // Count only the links made on the network's own layer, split by side at entry 50.
  std::atomic<size_t> on_network_dests{0}, on_network_origins{0};
  PointLinker link = [&](const StreetLayer& layer, GeoPoint p, StreetMode, std::vector<uint32_t>&) {
    const size_t i = static_cast<size_t>(p.lat);
    // The layer's address tells the network from the scenario's copy, which the matrix makes
    // internally and the test cannot name.
    if (&layer == &l) (i < 50 ? on_network_origins : on_network_dests).fetch_add(1);
    return links[i];
  };
  // Keeps the last scenario matrix for the comparison with the plain one.
  std::optional<StreetTimeMatrix> under;
  for (size_t threads : {1u, 4u}) {
    o.n_threads = threads;
    auto m = street_travel_time_matrix(l, origins, dests, StreetMode::Car, o, link);
    ASSERT_TRUE(m.ok()) << m.error().text();
    for (size_t c = 0; c < want.size(); ++c) {
      ASSERT_EQ(m->cells[c].reached, want[c].reached) << "cell " << c;
      ASSERT_EQ(m->cells[c].minutes, want[c].minutes) << "cell " << c;
    }
    under = std::move(m).value();
  }
  // Two runs of 40 destinations make 80 links: each destination is linked once a run, and on the
  // network.
  EXPECT_EQ(on_network_dests.load(), 2 * dests.size());
  EXPECT_EQ(on_network_origins.load(), 0u);
  // The network's hierarchy cache was neither read nor filled (the same
  // request without the scenario does use it).
  EXPECT_TRUE(l.ch_cache.empty());
  auto plain = street_travel_time_matrix(l, origins, dests, StreetMode::Car, default_street_options(), link);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(l.ch_cache.empty());
  size_t differ = 0;
  for (size_t c = 0; c < want.size(); ++c)
    differ += under->cells[c].reached != plain->cells[c].reached || under->cells[c].minutes != plain->cells[c].minutes;
  EXPECT_GT(differ, 0u);  // the scenario changed the answer

  // A scenario that leaves cars on an edge at 0 cm/s is refused before any linking.
  o.scenario.new_carspeeds = NewCarSpeeds::way_factors({{l.osm_id[0], 0.0001f}});
  // Set back because the earlier runs have already counted here; 0 at the end then means that the
  // refusal came first.
  on_network_dests = 0;
  auto refused = street_travel_time_matrix(l, origins, dests, StreetMode::Car, o, link);
  ASSERT_FALSE(refused.ok());
  // A prefix test: rfind from position 0 gives 0 only when the text starts with these words.
  EXPECT_EQ(refused.error().text().rfind("the scenario leaves ", 0), 0u) << refused.error().text();
  EXPECT_EQ(on_network_dests.load(), 0u);
  // The same scenario is accepted for walking, because only a car request asks for the car side of
  // the scenario to be applied.
  auto walking = street_travel_time_matrix(l, origins, dests, StreetMode::Walk, o, link);
  EXPECT_TRUE(walking.ok());
}

TEST(StreetMatrixRow, RepeatsEachCellAndFaultsOutsideTheMatrix) {
  StreetTimeMatrix m;
  m.n_origins = 2;
  m.n_destinations = 3;
  // Stored row after row, so row 1 is the last three cells: unreached, 9 and 2.
  m.cells = {{1, 4}, {0, 0}, {1, 0}, {0, 0}, {1, 9}, {1, 2}};
  StreetMatrixRow row = street_matrix_row(m, 1, 3, 2);
  std::vector<int32_t> got;
  for (size_t i = 0; i < row.size(); ++i) got.push_back(row[i]);
  // Each of the three cells comes twice in a row, and the unreached one reads as the largest
  // 32-bit value instead of its stored 0.
  EXPECT_EQ(got, (std::vector<int32_t>{2147483647, 2147483647, 9, 9, 2, 2}));
  // A row may ask for fewer columns than the matrix has.
  EXPECT_EQ(street_matrix_row(m, 0, 2, 1).size(), 2u);
  EXPECT_EQ(street_matrix_row(m, 5, 3, 0).size(), 0u);  // nothing asked, nothing checked
  try {
    // Row 2 is the first one past the end, and the constructor itself must fault, before any value
    // is read.
    street_matrix_row(m, 2, 3, 1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "internal error: (2, 0) is outside a 2 x 3 matrix");
  }
  // The row exists here, but four columns are asked of three.
  EXPECT_THROW(street_matrix_row(m, 0, 4, 1), std::exception);
}

}  // namespace
}  // namespace velkora
