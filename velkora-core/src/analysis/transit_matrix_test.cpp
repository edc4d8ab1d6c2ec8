// The transit travel-time matrix on atlanta (frequency-based trips, seeded
// draws) and cobb-county (two scheduled feeds) against a reduction written
// here from range RAPTOR's stop times, the context's egress tables and the
// direct street times, with no egress shortcut; the percentile rule in the
// matrix; and the edge cases of a small made-up town.
#include "analysis/transit_matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/saturating.hpp"
#include "fares/setup.hpp"
#include "network/build.hpp"
#include "raptor/origins.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"
#include "transit_reduction.hpp"

namespace velkora {
namespace {

constexpr int32_t kNever = 2147483647;

SearchOptions area_options(const char* area) {
  SearchOptions o = default_search_options();
  o.date = 20211011;  // a Monday within both areas' calendars
  o.departure_time = std::string(area) == "atlanta" ? 8 * 3600 : 7 * 3600;
  o.seed = 33;
  o.max_trip_duration = 60;
  o.max_walk_time = 20;
  return o;
}

using testing::IterationValues;
using testing::points_near_stops;
using testing::reference_percentile_index;

std::vector<std::optional<int32_t>> matrix_of(const IterationValues& iv,
                                              std::vector<int32_t> percentiles, size_t n_dest,
                                              int32_t max_minutes) {
  std::sort(percentiles.begin(), percentiles.end());
  std::vector<std::optional<int32_t>> out;
  for (const auto& origin : iv) {
    if (origin.empty()) {
      out.insert(out.end(), n_dest * percentiles.size(), std::nullopt);
      continue;
    }
    for (std::vector<int32_t> v : origin) {
      std::sort(v.begin(), v.end());
      for (int32_t q : percentiles) {
        const int32_t t = v[reference_percentile_index(q, v.size())];
        const int32_t minutes = t == kNever ? kNever : t / 60;
        out.push_back(minutes <= max_minutes ? std::optional<int32_t>(minutes) : std::nullopt);
      }
    }
  }
  return out;
}

struct AreaRun {
  const char* area;
  int32_t time_window;
  std::vector<int32_t> percentiles;
  size_t iterations;  // per origin that reaches a stop
  double base_fare = 0;  // above 0: a fare structure set up from the network's agencies
  double max_fare = std::numeric_limits<double>::infinity();
};

// The fare structure of a run: every agency's routes at `base_fare`.
void set_fares(const Network& n, const AreaRun& r, SearchOptions& o) {
  if (r.base_fare <= 0) return;
  auto s = setup_fare_structure(n, r.base_fare, "AGENCY_ID");
  ASSERT_TRUE(s.ok()) << s.error();
  o.fare_structure = std::make_shared<const FareStructure>(std::move(s).value());
  o.max_fare = r.max_fare;
}

TEST(TransitMatrix, EqualsTheReductionOnEveryThreadCountAndRun) {
  VK_REQUIRE_SHARED_DATA();
  const AreaRun runs[] = {
      {"atlanta", 10, {75, 25, 50}, 50},      // 5 draws per minute
      {"atlanta", 20, {7, 29, 99, 1}, 100},   // 100 iterations: indices 7, 28, 99, 0
      {"cobb-county", 10, {50, 95, 99, 1, 50}, 10},
      // Fare-aware: one iteration per sampled departure (10 minutes x 5 draws),
      // under a limit that allows two rides.
      {"cobb-county", 10, {25, 50, 90}, 50, 2.5, 5.0},
  };
  for (const AreaRun& r : runs) {
    SCOPED_TRACE(r.area);
    const Network& n = testing::shared_transit_network(r.area);
    ASSERT_TRUE(n.has_transit());
    std::vector<GeoPoint> origins = points_near_stops(n, 30, 11);
    origins.insert(origins.begin() + 3, GeoPoint{0.0, 0.0});  // far from every street
    const std::vector<GeoPoint> dests = points_near_stops(n, 120, 12);
    SearchOptions o = area_options(r.area);
    o.time_window = r.time_window;
    o.percentiles = r.percentiles;
    set_fares(n, r, o);
    const IterationValues iv = testing::transit_iteration_values(n, origins, dests, o);
    size_t with_transit = 0, reached = 0;
    for (const auto& origin : iv)
      if (!origin.empty() && origin[0].size() > 1) {
        EXPECT_EQ(origin[0].size(), r.iterations);
        ++with_transit;
      }
    EXPECT_GT(with_transit, 10u);
    const auto want = matrix_of(iv, r.percentiles, dests.size(), o.max_trip_duration);
    for (const auto& c : want) reached += c.has_value();
    EXPECT_GT(reached, want.size() / 10);

    std::vector<int32_t> sorted = r.percentiles;
    std::sort(sorted.begin(), sorted.end());
    for (size_t threads : {1u, 2u, 15u, 15u}) {
      o.n_threads = threads;
      auto m = transit_travel_time_matrix(n, origins, dests, o);
      ASSERT_TRUE(m.ok()) << m.error().text();
      EXPECT_EQ(m->percentiles, sorted);
      EXPECT_EQ(m->n_origins, origins.size());
      EXPECT_EQ(m->n_destinations, dests.size());
      ASSERT_EQ(m->values, want) << threads << " threads";
    }
    // Percentiles ascending in every cell; the far origin all NA.
    auto m = transit_travel_time_matrix(n, origins, dests, o);
    ASSERT_TRUE(m.ok());
    for (size_t i = 0; i < origins.size(); ++i)
      for (size_t k = 0; k < dests.size(); ++k) {
        const auto cell = matrix_cell(*m, i, k);
        for (size_t j = 1; j < cell.size(); ++j)
          if (cell[j - 1] && cell[j]) EXPECT_LE(*cell[j - 1], *cell[j]);
          else if (!cell[j - 1]) EXPECT_FALSE(cell[j]) << "a later percentile is reached";
        if (i == 3)
          for (const auto& v : cell) EXPECT_FALSE(v);
      }
  }
}

TEST(TransitMatrix, PercentileIndicesOfTheReduction) {
  EXPECT_EQ(reference_percentile_index(7, 100), 7u);
  EXPECT_EQ(reference_percentile_index(29, 100), 28u);
  EXPECT_EQ(reference_percentile_index(50, 10), 4u);
  EXPECT_EQ(reference_percentile_index(95, 10), 9u);
  EXPECT_EQ(reference_percentile_index(99, 10), 9u);
  EXPECT_EQ(reference_percentile_index(1, 10), 0u);
}

TEST(TransitMatrix, RefusalsInOrder) {
  VK_REQUIRE_SHARED_DATA();
  const std::vector<GeoPoint> pts{{33.75, -84.39}};
  SearchOptions bad = default_search_options();  // no date
  bad.percentiles = {0};
  auto none = transit_travel_time_matrix(testing::shared_network("atlanta"), pts, pts, bad);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "the network has no public transport (no GTFS feed)");

  const Network& n = testing::shared_transit_network("atlanta");
  auto no_date = transit_travel_time_matrix(n, pts, pts, bad);
  ASSERT_FALSE(no_date.ok());
  EXPECT_EQ(no_date.error().text(), "date must be a calendar date written yyyymmdd, got 0");
  // The fare tables' refusal: the default structure prices no route of the network.
  SearchOptions fares = area_options("atlanta");
  fares.fare_structure = std::make_shared<const FareStructure>(default_fare_structure());
  auto f = transit_travel_time_matrix(n, pts, pts, fares);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text().rfind("fare_structure$fares_per_route has no row for agency_id", 0), 0u)
      << f.error().text();
  // An origin whose fare-aware search fails fails the request with its text:
  // atlanta's patterns mix frequency-based and scheduled trips.
  auto priced = setup_fare_structure(n, 2.5, "AGENCY_ID");
  ASSERT_TRUE(priced.ok()) << priced.error();
  SearchOptions mixed = area_options("atlanta");
  mixed.fare_structure = std::make_shared<const FareStructure>(std::move(priced).value());
  const std::vector<GeoPoint> near = points_near_stops(n, 8, 23);
  for (size_t threads : {1u, 8u}) {
    mixed.n_threads = threads;
    auto m = transit_travel_time_matrix(n, near, near, mixed);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().text(),
              "the multi-criteria router does not support frequencies and schedules in the same trip pattern");
  }
  fares.date = 0;
  auto fd = transit_travel_time_matrix(n, pts, pts, fares);
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.error().text(), "date must be a calendar date written yyyymmdd, got 0");
  SearchOptions raised = area_options("atlanta");
  raised.cancel.cancel();
  auto c = transit_travel_time_matrix(n, pts, pts, raised);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().is_cancelled());
}

// A flag raised after the last origin's row, before the workers are joined.
TEST(TransitMatrix, AFlagRaisedAfterTheLastOriginCancels) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("atlanta");
  const std::vector<GeoPoint> origins = points_near_stops(n, 6, 21), dests = points_near_stops(n, 10, 22);
  SearchOptions o = area_options("atlanta");
  auto ctx = prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers,
                                    Destinations{dests}, o);
  ASSERT_TRUE(ctx.ok());
  const std::vector<int32_t> percentiles{50};
  size_t rows = 0;
  auto r = route_origins_ordered(
      2, origins.size(), o.cancel, [&] { return TransitOriginBuffers(*n.transit_layer); },
      [&](size_t i, TransitOriginBuffers& b) {
        auto row = transit_matrix_worker(*ctx, percentiles, origins[i], b);
        if (i + 1 == origins.size()) o.cancel.cancel();
        ++rows;
        return row;
      });
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(rows, origins.size());
}

// ---- a made-up town: a straight road of 10 km, two stops at its far end ----------

std::string node(int64_t id, double lat, double lon) {
  char pos[96];
  std::snprintf(pos, sizeof pos, "lat=\"%.7f\" lon=\"%.7f\"", lat, lon);
  return "<node id=\"" + std::to_string(id) + "\" " + pos + "/>\n";
}

// About 1 km of longitude at 45 degrees north.
constexpr double kKm = 0.0127;

// The road runs east from (45, 7) for 10 km. Side streets of 50 m branch off
// every 200 m of its first 5 km and once at 7.1 km (so that the streets form
// one component large enough to be linked); from 7.1 km the road has no
// crossing, so the walking search from its west end stops at 7.1 km and a
// destination further on is reached along the last piece of edge.
std::string road_xml() {
  std::vector<double> at;
  for (int i = 0; i <= 25; ++i) at.push_back(0.2 * i);
  at.push_back(7.1);
  std::string body, road = "<way id=\"1000\">", sides;
  for (size_t i = 0; i < at.size(); ++i) {
    body += node(1 + i, 45.0, 7.0 + at[i] * kKm);
    body += node(500 + i, 45.00045, 7.0 + at[i] * kKm);
    road += "<nd ref=\"" + std::to_string(1 + i) + "\"/>";
    sides += "<way id=\"" + std::to_string(2000 + i) + "\"><nd ref=\"" + std::to_string(1 + i) +
             "\"/><nd ref=\"" + std::to_string(500 + i) + "\"/><tag k=\"highway\" v=\"residential\"/></way>\n";
  }
  body += node(400, 45.0, 7.0 + 10 * kKm);
  road += "<nd ref=\"400\"/><tag k=\"highway\" v=\"residential\"/></way>\n";
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body +
         road + sides + "</osm>\n";
}

class LongRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ASSERT_TRUE(testing::osm_xml_to_pbf(road_xml(), dir_->file("road.osm.pbf")));
    const testing::FeedTables feed{
        {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,Road,http://example.com,Europe/Rome\n"},
        {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,45.0,7.1143\nS2,Two,45.0,7.1257\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\nR1,A,1,East,3\n"},
        {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
        {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                           "T1,08:05:00,08:05:00,S1,1\nT1,08:08:00,08:08:00,S2,2\n"},
        {"calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                         "WK,1,1,1,1,1,0,0,20240101,20241231\n"},
    };
    testing::write_file(dir_->file("road.zip"), testing::zip_tables(feed));
    auto n = network_from_directory(dir_->path(), 1, "NONE");
    ASSERT_TRUE(n.ok()) << n.error();
    network_ = std::move(*n).release();
    ASSERT_TRUE(network_->has_transit());
  }
  static void TearDownTestSuite() {
    delete network_;
    delete dir_;
  }
  static SearchOptions options() {
    SearchOptions o = default_search_options();
    o.date = 20240311;
    o.departure_time = 8 * 3600;
    o.walk_speed = 3.6;  // 1 m/s
    return o;
  }
  // The direct walking times from the road's west end to these points.
  static std::vector<int32_t> direct_times(const std::vector<GeoPoint>& points) {
    SearchOptions o = options();
    auto ctx = prepare_transit_search(network_->street_layer, *network_->transit_layer,
                                      network_->walk_transfers, Destinations{points}, o);
    EXPECT_TRUE(ctx.ok());
    AccessBuffers b;
    EXPECT_TRUE(origin_access_search(ctx->access_routers, ctx->access_layer(), *network_->transit_layer,
                                     kOrigin.lat, kOrigin.lon, *ctx->access_links, b));
    EXPECT_TRUE(b.access_stops.empty());  // both stops lie beyond two hours of walking
    return b.direct_times;
  }
  static constexpr GeoPoint kOrigin{45.0, 7.0};
  static testing::TempDir* dir_;
  static Network* network_;
};
testing::TempDir* LongRoad::dir_ = nullptr;
Network* LongRoad::network_ = nullptr;

// The search creates no label at or beyond 7,200 s, but the last piece of
// edge to a destination's link carries the time past it: 7,259 s are 120
// minutes and reported, 7,260 s are 121 minutes and NA.
TEST_F(LongRoad, ADirectTimeOf7259SecondsIs120MinutesAnd7260IsNA) {
  std::vector<GeoPoint> candidates;
  for (int m = 14400; m <= 14640; ++m) candidates.push_back({45.0, 7.0 + kKm * m / 2000.0});  // every 0.5 m
  const std::vector<int32_t> t = direct_times(candidates);
  std::vector<GeoPoint> dests(2);
  bool found[2] = {false, false};
  for (size_t i = 0; i < t.size(); ++i)
    for (int which : {0, 1})
      if (t[i] == 7259 + which) dests[which] = candidates[i], found[which] = true;
  ASSERT_TRUE(found[0] && found[1]) << "no destination 7259 s or 7260 s away";
  SearchOptions o = options();
  o.percentiles = {5, 50, 95};
  auto m = transit_travel_time_matrix(*network_, std::vector<GeoPoint>{kOrigin}, dests, o);
  ASSERT_TRUE(m.ok()) << m.error().text();
  for (const auto& v : matrix_cell(*m, 0, 0)) EXPECT_EQ(v, std::optional<int32_t>(120));
  for (const auto& v : matrix_cell(*m, 0, 1)) EXPECT_EQ(v, std::nullopt);
}

// No stop within the access limit: every percentile gets the walking time,
// or NA when it exceeds max_trip_duration (the last destination, about 1 km
// off the road, is over two hours away).
TEST_F(LongRoad, ADestinationReachedOnlyOnFootGetsItsWalkingTimeAtEveryPercentile) {
  const std::vector<GeoPoint> dests{{45.0, 7.0 + kKm * 1.5}, {45.0, 7.0 + kKm * 3.25},
                                    {45.005, 7.0 + kKm * 4.1}, {45.01, 7.0 + kKm * 6.3}};
  const std::vector<int32_t> t = direct_times(dests);
  SearchOptions o = options();
  o.percentiles = {99, 1, 50};
  auto m = transit_travel_time_matrix(*network_, std::vector<GeoPoint>{kOrigin}, dests, o);
  ASSERT_TRUE(m.ok()) << m.error().text();
  for (size_t k = 0; k < dests.size(); ++k) {
    const auto want = k < 3 ? std::optional<int32_t>(t[k] / 60) : std::nullopt;
    if (k < 3) EXPECT_LT(t[k], 7200);
    else EXPECT_GT(t[k], 7260);
    for (const auto& v : matrix_cell(*m, 0, k)) EXPECT_EQ(v, want) << k;
  }
}

}  // namespace
}  // namespace velkora
