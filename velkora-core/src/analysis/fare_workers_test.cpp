// The fare-aware workers: on a made-up town where one origin boards a pattern
// with both scheduled and frequency-based trips, that origin's result is the
// search's refusal and the other origin keeps its values, and every request
// fails with the refusal (the transit surface too, whose worker takes the
// matrix's per-origin step); fare-aware matrices, accessibility and pareto
// rows on atlanta are the same on 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pareto.hpp"
#include "analysis/transit_accessibility.hpp"
#include "analysis/transit_matrix.hpp"
#include "fares/setup.hpp"
#include "isochrone/grid.hpp"
#include "isochrone/transit_surface.hpp"
#include "network/build.hpp"
#include "raptor/origins.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"
#include "transit_reduction.hpp"

namespace velkora {
namespace {

// Compared with error().text() by exact equality in each test that expects the refusal, so a
// reworded message, or a prefix added on the way from the search to the request, fails them.
constexpr const char* kMixed =
    "the multi-criteria router does not support frequencies and schedules in the same trip pattern";

// Returns one OSM node element on its own line. Seven decimals are about 1 cm, far finer than the
// 50 m side streets, so rounding moves no node noticeably.
std::string node(int64_t id, double lat, double lon) {
  char pos[96];
  std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", lat, lon);
  return "<node id=\"" + std::to_string(id) + "\" " + pos + "/>\n";
}

// About 1 km of longitude at 45 degrees north.
constexpr double kKm = 0.0127;
// Places a point on the road itself, since its latitude is the road's 45.0. For example,
// at_km(3.1) is longitude 7.0 + 3.1 x 0.0127 = 7.03937.
GeoPoint at_km(double km) { return {45.0, 7.0 + km * kKm}; }

// A road of 8 km running east from (45, 7), a side street of 50 m every
// 200 m. Route R1 runs from S1 (0.3 km) to S2 (3 km) with one scheduled trip
// and one by frequency, in one pattern; route R2 from S3 (5 km) to S4
// (7.7 km) every ten minutes. Origin A (0 km) walks to S1 only, origin B
// (5.3 km) to S3 only.
class MixedTown : public ::testing::Test {
 protected:
  // Builds the town's streets as OSM XML. Node i of the road has id 1 + i (1 to 41) and the far
  // end of its side street 500 + i (500 to 540), with ways 1000 and 2000 to 2040, so no ids
  // collide. Each side street starts at the road's own node, which is what connects the two.
  static std::string road_xml() {
    std::string body, road = "<way id=\"1000\">", sides;
    // 41 nodes at 0.2 km steps give the 8 km: the last one lies at 0.2 x 40. The offset of 0.00045
    // degrees of latitude makes a side street of about 50 m.
    for (int i = 0; i <= 40; ++i) {
      body += node(1 + i, 45.0, 7.0 + 0.2 * i * kKm);
      body += node(500 + i, 45.00045, 7.0 + 0.2 * i * kKm);
      road += "<nd ref=\"" + std::to_string(1 + i) + "\"/>";
      sides += "<way id=\"" + std::to_string(2000 + i) + "\"><nd ref=\"" + std::to_string(1 + i) +
               "\"/><nd ref=\"" + std::to_string(500 + i) +
               "\"/><tag k=\"highway\" v=\"residential\"/></way>\n";
    }
    road += "<tag k=\"highway\" v=\"residential\"/></way>\n";
    // Nodes go before the ways that refer to them, the usual order of an OSM file; that is why the
    // three strings are collected separately in the loop.
    return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" +
           body + road + sides + "</osm>\n";
  }
  // Runs once for the whole suite, so the tests share one network and must not change it. A failed
  // ASSERT here only leaves this function, which is why later steps each check what they depend
  // on.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ASSERT_TRUE(testing::osm_xml_to_pbf(road_xml(), dir_->file("town.osm.pbf")));
    // One line of stops.txt, with the id used as the name too. The fixed latitude puts each stop
    // on the road, at the same kilometre scale as at_km.
    auto stop = [](const char* id, double km) {
      char row[96];
      std::snprintf(row, sizeof row, "%s,%s,45.0,%.7f\n", id, id, 7.0 + km * kKm);
      return std::string(row);
    };
    std::string r2_trips, r2_times;
    // Trips T3 to T8 leave S3 ten minutes apart and ride five minutes: i = 1 gives T4, leaving at
    // 08:15 and reaching S4 at 08:20.
    for (int i = 0; i < 6; ++i) {
      const std::string t = "T" + std::to_string(3 + i);
      char times[128];
      std::snprintf(times, sizeof times, "%s,08:%02d:00,08:%02d:00,S3,1\n%s,08:%02d:00,08:%02d:00,S4,2\n",
                    t.c_str(), 5 + 10 * i, 5 + 10 * i, t.c_str(), 10 + 10 * i, 10 + 10 * i);
      r2_trips += "R2,WK," + t + "\n";
      r2_times += times;
    }
    // T1 and T2 belong to the same route and call at the same two stops in the same order, so they
    // fall into one pattern; only T2 is listed in frequencies.txt, which makes that pattern a
    // mixed one.
    const testing::FeedTables feed{
        {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,Town,http://example.com,Europe/Rome\n"},
        {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\n" + stop("S1", 0.3) + stop("S2", 3.0) +
                          stop("S3", 5.0) + stop("S4", 7.7)},
        {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\n"
                       "R1,A,1,West,3\nR2,A,2,East,3\n"},
        {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\nR1,WK,T2\n" + r2_trips},
        {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                           "T1,08:05:00,08:05:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"
                           "T2,08:00:00,08:00:00,S1,1\nT2,08:05:00,08:05:00,S2,2\n" + r2_times},
        {"frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT2,08:00:00,09:00:00,600\n"},
        {"calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                         "WK,1,1,1,1,1,0,0,20240101,20241231\n"},
    };
    // The feed goes into the same directory as town.osm.pbf, because the network is built from the
    // directory as a whole.
    testing::write_file(dir_->file("town.zip"), testing::zip_tables(feed));
    auto n = network_from_directory(dir_->path(), 1, "NONE");
    ASSERT_TRUE(n.ok()) << n.error();
    // Ownership passes to the raw static pointer here; TearDownTestSuite deletes it.
    network_ = std::move(*n).release();
    ASSERT_TRUE(network_->has_transit());
    // Checks the premise of the suite: if the two R1 trips ended up in separate patterns, no
    // search would be refused and the other tests would fail for a misleading reason.
    bool mixed = false;
    for (const Pattern& p : network_->transit_layer->patterns)
      mixed |= p.has_frequency_trips && p.has_scheduled_trips;
    ASSERT_TRUE(mixed) << "the feed makes no pattern with both kinds of trips";
  }
  // Also correct after a set-up that stopped early, since both pointers start as null and deleting
  // null does nothing.
  static void TearDownTestSuite() {
    delete network_;
    delete dir_;
  }
  // Search settings shared by the tests; `fares` decides between the fare-aware search, which
  // refuses the mixed pattern, and the plain one, which rides it.
  static SearchOptions options(bool fares) {
    SearchOptions o = default_search_options();
    // A Monday within the feed's calendar, whose service WK runs Monday to Friday during 2024. A
    // weekend date would leave no trips at all.
    o.date = 20240311;
    o.departure_time = 8 * 3600;
    o.time_window = 10;
    o.draws_per_minute = 1;
    o.seed = 5;
    // At the pace of 2.5 km in 41 minutes, ten minutes cover about 0.6 km. A is 0.3 km from S1 and
    // B 0.3 km from S3, while every other stop is more than 2 km away, so each origin can board at
    // one stop only.
    o.max_walk_time = 10;
    o.percentiles = {50, 90};
    o.n_threads = 2;
    if (fares) {
      auto s = setup_fare_structure(*network_, 1.0, "GENERIC");
      // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
      // function that returns one; hence the separate check before the result is read.
      EXPECT_TRUE(s.ok());
      if (s.ok()) o.fare_structure = std::make_shared<const FareStructure>(std::move(*s));
    }
    return o;
  }
  // The order matters: the tests take index 0 as the origin that is refused and index 1 as the one
  // that keeps its values.
  static inline const std::vector<GeoPoint> kOrigins{at_km(0), at_km(5.3)};  // A, B
  // The first two lie 0.1 km beyond S2 and S4, the ends of R1 and R2; the third is a short walk
  // from A and out of B's reach by R2, which only runs east.
  static inline const std::vector<GeoPoint> kDests{at_km(3.1), at_km(7.8), at_km(0.1)};
  static testing::TempDir* dir_;
  static Network* network_;
};
testing::TempDir* MixedTown::dir_ = nullptr;
Network* MixedTown::network_ = nullptr;

TEST_F(MixedTown, TheOriginThatBoardsTheMixedPatternGetsTheRefusal) {
  const SearchOptions o = options(true);
  auto ctx = prepare_transit_search(network_->street_layer, *network_->transit_layer,
                                    network_->walk_transfers, Destinations{kDests}, o);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  ASSERT_TRUE(ctx->fare_search);
  const std::vector<int32_t> pct{50, 90};
  // One set of buffers serves A and then B in all three workers. B's results equal to those of a
  // request of B alone therefore also show that a refused search leaves nothing behind that
  // changes the next one.
  TransitOriginBuffers b(*network_->transit_layer);

  // Matrix worker: A fails, B reaches S4's neighbour by R2.
  auto a = transit_matrix_worker(*ctx, pct, kOrigins[0], b);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().text(), kMixed);
  auto row = transit_matrix_worker(*ctx, pct, kOrigins[1], b);
  ASSERT_TRUE(row.ok()) << row.error().text();
  auto alone = transit_travel_time_matrix(*network_, std::vector<GeoPoint>{kOrigins[1]}, kDests, o);
  ASSERT_TRUE(alone.ok()) << alone.error().text();
  EXPECT_EQ(*row, alone->values);
  // Values run by destination and then percentile, so indices 2 and 3 are the second destination
  // at percentiles 50 and 90.
  ASSERT_TRUE((*row)[2] && (*row)[3]);
  // By bus the trip takes about 5 min to S3, up to 10 min of waiting, 5 min of riding and under 2
  // min from S4, about 22 in total. The limit of 30 thus separates riding from walking.
  EXPECT_LT(*(*row)[3], 30) << "B rides R2 to the second destination";  // walking 2.5 km is 41 min

  // Accessibility worker: the same.
  const std::vector<std::vector<double>> columns{{1, 1, 1}};
  auto validated = validate_accessibility(o.percentiles, {30}, DecayRequest{DecayKind::Step, 0, 0},
                                          columns, kDests.size());
  ASSERT_TRUE(validated);
  std::vector<int32_t> picked;
  auto acc_a = transit_accessibility_worker(*ctx, *validated, kOrigins[0], b, picked);
  ASSERT_FALSE(acc_a.ok());
  EXPECT_EQ(acc_a.error().text(), kMixed);
  auto acc_b = transit_accessibility_worker(*ctx, *validated, kOrigins[1], b, picked);
  ASSERT_TRUE(acc_b.ok());
  auto acc_alone = transit_accessibility(*network_, std::vector<GeoPoint>{kOrigins[1]}, kDests,
                                         columns, o, {30}, DecayRequest{DecayKind::Step, 0, 0});
  ASSERT_TRUE(acc_alone.ok()) << acc_alone.error().text();
  EXPECT_EQ(*acc_b, acc_alone->values);
  // With a weight of 1 per destination and a step at 30 minutes, the value counts destinations
  // reached. The first is 2.2 km from B, about 36 minutes on foot, and the third is farther still,
  // so exactly one counts.
  EXPECT_EQ((*acc_b)[0], 1.0) << "the second destination within 30 minutes at percentile 50";

  // Pareto worker: the same.
  const std::vector<int32_t> cents{0, 500};
  auto p_a = pareto_worker(*ctx, cents, pct, kOrigins[0], b);
  ASSERT_FALSE(p_a.ok());
  EXPECT_EQ(p_a.error().text(), kMixed);
  auto p_b = pareto_worker(*ctx, cents, pct, kOrigins[1], b);
  ASSERT_TRUE(p_b.ok());
  // One list per fare cutoff, in the order of `cents`; within a list the index works as in the
  // matrix row, so [1][3] is the second destination at percentile 90 for 500 cents.
  ASSERT_EQ(p_b->size(), 2u);
  EXPECT_EQ((*p_b)[1][3], *(*row)[3]) << "within 5.00, B's minutes are the matrix's";
  EXPECT_GT((*p_b)[0][3], (*p_b)[1][3]) << "with nothing to pay, B walks";
}

// A whole request has one result for all origins, so A's refusal replaces B's values too, unlike
// in the workers, which answer per origin.
TEST_F(MixedTown, EveryFareAwareRequestFailsWithTheRefusal) {
  const SearchOptions o = options(true);
  auto m = transit_travel_time_matrix(*network_, kOrigins, kDests, o);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), kMixed);
  const std::vector<std::vector<double>> columns{{1, 1, 1}};
  auto a = transit_accessibility(*network_, kOrigins, kDests, columns, o, {30},
                                 DecayRequest{DecayKind::Step, 0, 0});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().text(), kMixed);
  // Cutoffs are given here in currency units, whereas pareto_worker takes whole cents.
  auto p = pareto_frontier(*network_, kOrigins, kDests, o, std::vector<double>{0, 2});
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text(), kMixed);
  // Range RAPTOR rides such a pattern: without fares the matrix is given.
  auto plain = transit_travel_time_matrix(*network_, kOrigins, kDests, options(false));
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  EXPECT_TRUE(matrix_cell(*plain, 0, 0)[0].has_value());
}

// The transit surface: its worker refuses A and gives B the block of a
// surface request of B alone, the request of both fails with the refusal,
// and without fares A rides R1 on the surface.
TEST_F(MixedTown, TheSurfaceWorkerRefusesTheOriginThatBoardsTheMixedPattern) {
  constexpr int32_t kZoom = 12;
  const SearchOptions o = options(true);
  // The grid must come from the same street layer and zoom as the surface requests below, or the
  // blocks could not be compared cell by cell.
  auto grid = grid_for_network(network_->street_layer, kZoom);
  ASSERT_TRUE(grid.ok()) << grid.error();
  const Destinations cells(*grid);
  auto ctx = prepare_transit_search(network_->street_layer, *network_->transit_layer,
                                    network_->walk_transfers, cells, o);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  ASSERT_TRUE(ctx->fare_search);
  const std::vector<int32_t> pct{50, 90};
  TransitOriginBuffers b(*network_->transit_layer);
  const size_t n_cells = grid_cell_count(*grid);
  // The cell holding a point of the road.
  auto cell_of = [&](GeoPoint p) {
    // Takes the point's whole pixel at this zoom and subtracts the grid's west and north edges.
    // The result stays a double until the bounds are checked: converting a negative offset to
    // size_t first would turn it into a huge index.
    const double col = std::floor(pixel_x(p.lon, kZoom)) - grid->west;
    const double row = std::floor(pixel_y(p.lat, kZoom)) - grid->north;
    const bool inside = col >= 0 && col < grid->width && row >= 0 && row < grid->height;
    EXPECT_TRUE(inside) << "the point lies outside the grid";
    // Cells are numbered row by row from the north-west corner. A point outside has already failed
    // the test; index 0 only keeps the caller's lookup within the block.
    return inside ? static_cast<size_t>(row * grid->width + col) : size_t{0};
  };

  auto a = transit_surface_worker(*ctx, pct, kOrigins[0], b);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().text(), kMixed);
  auto block = transit_surface_worker(*ctx, pct, kOrigins[1], b);
  ASSERT_TRUE(block.ok()) << block.error().text();
  auto alone = transit_travel_time_surface(*network_, std::vector<GeoPoint>{kOrigins[1]}, o, kZoom);
  ASSERT_TRUE(alone.ok()) << alone.error().text();
  // Equal grids come first, since equal times mean the same places only if both blocks number
  // their cells alike.
  EXPECT_EQ(alone->grid, *grid);
  EXPECT_EQ(*block, alone->times);
  ASSERT_EQ(block->size(), 2 * n_cells);
  // cell_of stays below n_cells, so this reads the first half of the block, that of percentile 50.
  EXPECT_LT((*block)[cell_of(kDests[1])], 30) << "B rides R2 to the cell of the second destination";

  auto both = transit_travel_time_surface(*network_, kOrigins, o, kZoom);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text(), kMixed);

  // Range RAPTOR rides the pattern: without fares the surface is given, and
  // A reaches the cell of the first destination (3.1 km on) by R1.
  auto plain = transit_travel_time_surface(*network_, kOrigins, options(false), kZoom);
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  ASSERT_EQ(plain->n_origins, 2u);
  // Origin 0 at percentile index 0. Walking the 3.1 km would take about 51 minutes at the pace
  // above, so a time under 30 needs the ride.
  EXPECT_LT(surface_times(*plain, 0, 0)[cell_of(kDests[0])], 30);
}

// ---- the same on 1, 2 and 8 threads -------------------------------------------------

// Atlanta's feed has patterns with both kinds of trips (bus 21 and the green
// line), so that most of its origins that reach a stop fail: there the
// per-origin results, values and refusals, are compared. Cobb-county's
// schedules run every request through.

SearchOptions seeded_fares(const Network& n, uint32_t date, int32_t departure) {
  // The fixed seed makes the random draws repeatable, without which runs on different thread
  // counts could not be compared for equality. Ten minutes of two draws make 20 iterations per
  // origin.
  SearchOptions o = default_search_options();
  o.date = date;
  o.departure_time = departure;
  o.time_window = 10;
  o.draws_per_minute = 2;
  o.seed = 40;
  o.max_trip_duration = 60;
  o.max_walk_time = 20;
  o.percentiles = {25, 75};
  auto s = setup_fare_structure(n, 2.5, "MODE");
  EXPECT_TRUE(s.ok()) << s.error();
  if (s.ok()) o.fare_structure = std::make_shared<const FareStructure>(std::move(*s));
  o.max_fare = 5;
  return o;
}

// Compares position by position, so the same rows in another order count as different: the order
// of the output must not depend on the threads either. The size check comes first because the loop
// indexes y by x's length.
bool same_rows(const std::vector<ParetoRow>& x, const std::vector<ParetoRow>& y) {
  if (x.size() != y.size()) return false;
  for (size_t r = 0; r < x.size(); ++r)
    if (!(x[r].from == y[r].from && x[r].to == y[r].to && x[r].monetary_cost == y[r].monetary_cost &&
          x[r].percentile == y[r].percentile && x[r].travel_time == y[r].travel_time))
      return false;
  return true;
}

// One text per origin: its values or its refusal.
template <class T>
std::vector<std::string> origin_texts(const std::vector<Result<T, CoreError>>& results) {
  // Gets one entry per result, in the same order, so entry i belongs to origin i whether it
  // succeeded or not.
  std::vector<std::string> out;
  for (const auto& r : results) {
    if (!r.ok()) {
      out.push_back("error: " + r.error().text());
      continue;
    }
    std::string t;
    for (const auto& list : *r) {
      // Picks the format by what an element can do: a list per cutoff (pareto) has size(), an
      // optional cell (matrix) can be dereferenced, and the rest are plain numbers
      // (accessibility). The checks may fail quietly only because the element type depends on T.
      // An empty cell prints as NA, so that later values keep their position.
      if constexpr (requires { list.size(); })
        for (auto v : list) t += std::to_string(v) + " ";
      else if constexpr (requires { *list; })
        t += list ? std::to_string(*list) + " " : "NA ";
      else
        t += std::to_string(list) + " ";
    }
    out.push_back(t);
  }
  return out;
}

TEST(FareAwareRequests, PerOriginResultsSameOnOneTwoAndEightThreadsOnAtlanta) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("atlanta");
  const SearchOptions o = seeded_fares(n, 20211016, 8 * 3600);  // a Saturday
  const auto origins = testing::points_near_stops(n, 40, 40);
  const auto dests = testing::points_near_stops(n, 30, 41);
  auto ctx = prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers,
                                    Destinations{dests}, o);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  const std::vector<int32_t> pct{25, 75}, cents{0, 250, 500};
  const std::vector<std::vector<double>> columns{std::vector<double>(dests.size(), 1.0)};
  auto access = validate_accessibility(pct, {20, 40}, DecayRequest{DecayKind::Step, 0, 0}, columns,
                                       dests.size());
  ASSERT_TRUE(access);
  // The texts of the single-threaded run for matrix, accessibility and pareto, the baseline for
  // the others. The loop must therefore start with 1.
  std::vector<std::string> first[3];
  for (size_t threads : {1, 2, 8}) {
    // A factory instead of one shared object, since a search writes to its buffers and two threads
    // must not use the same ones.
    auto make = [&] { return TransitOriginBuffers(*n.transit_layer); };
    auto m = route_origins_ordered(threads, origins.size(), o.cancel, make,
                                   [&](size_t i, TransitOriginBuffers& b) {
                                     return transit_matrix_worker(*ctx, pct, origins[i], b);
                                   });
    auto a = route_origins_ordered(threads, origins.size(), o.cancel, make,
                                   [&](size_t i, TransitOriginBuffers& b) {
                                     // Local to the call, so that no two threads write to the same
                                     // vector.
                                     std::vector<int32_t> picked;
                                     return transit_accessibility_worker(*ctx, *access, origins[i], b, picked);
                                   });
    auto p = route_origins_ordered(threads, origins.size(), o.cancel, make,
                                   [&](size_t i, TransitOriginBuffers& b) {
                                     return pareto_worker(*ctx, cents, pct, origins[i], b);
                                   });
    // Only the outer results, those of the runs, are required here; a refused origin is an error
    // inside the list and shows up in its text.
    ASSERT_TRUE(m.ok() && a.ok() && p.ok());
    const std::vector<std::string> texts[3] = {origin_texts(*m), origin_texts(*a), origin_texts(*p)};
    if (threads == 1) {
      size_t failed = 0;
      for (size_t i = 0; i < origins.size(); ++i) failed += !(*m)[i].ok();
      // Both kinds of outcome must occur, or the comparison would cover only refusals or only
      // values. The subtraction below cannot wrap, as `failed` counts at most once per origin.
      EXPECT_GT(failed, 0u) << "no origin boards a pattern with both kinds of trips";
      EXPECT_GT(origins.size() - failed, 5u);
      for (int k = 0; k < 3; ++k) first[k] = texts[k];
      continue;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(texts[k], first[k]) << threads << " threads, worker " << k;
  }
}

TEST(FareAwareRequests, SameOnOneTwoAndEightThreadsOnCobbCounty) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("cobb-county");
  // A Wednesday at 07:00, on a weekday timetable.
  SearchOptions o = seeded_fares(n, 20211013, 7 * 3600);
  const auto origins = testing::points_near_stops(n, 24, 40);
  const auto dests = testing::points_near_stops(n, 40, 41);
  const std::vector<std::vector<double>> columns{std::vector<double>(dests.size(), 1.0)};
  const std::vector<double> cutoffs{0, 2.5, 5, 7.5};
  std::optional<TravelTimeMatrix> m1;
  std::optional<AccessibilityArray> a1;
  std::optional<std::vector<ParetoRow>> p1;
  for (uint64_t threads : {1, 2, 8}) {
    // The only option that changes between rounds, so a difference in the results can come from
    // nothing but the number of threads.
    o.n_threads = threads;
    auto m = transit_travel_time_matrix(n, origins, dests, o);
    auto a = transit_accessibility(n, origins, dests, columns, o, {20, 40},
                                   DecayRequest{DecayKind::Step, 0, 0});
    auto p = pareto_frontier(n, origins, dests, o, cutoffs);
    ASSERT_TRUE(m.ok()) << m.error().text();
    ASSERT_TRUE(a.ok()) << a.error().text();
    ASSERT_TRUE(p.ok()) << p.error().text();
    // An empty m1 marks the first round, which checks that there is enough to compare and then
    // becomes the baseline. Two empty results would also be equal, so without these minimums the
    // test could pass while comparing nothing.
    if (!m1) {
      size_t reached = 0;
      for (const auto& v : m->values) reached += v.has_value();
      EXPECT_GT(reached, m->values.size() / 4) << "the case reaches too little";
      EXPECT_GT(p->size(), dests.size()) << "the frontier is nearly empty";
      m1 = std::move(*m);
      a1 = std::move(*a);
      p1 = std::move(*p);
      continue;
    }
    EXPECT_EQ(m->values, m1->values) << threads;
    EXPECT_EQ(a->values, a1->values) << threads;
    EXPECT_TRUE(same_rows(*p, *p1)) << threads;
  }
}

}  // namespace
}  // namespace velkora
