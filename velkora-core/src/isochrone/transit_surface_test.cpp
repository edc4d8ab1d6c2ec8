// Transit travel-time surfaces: the worker's cases on a made-up road with
// one bus, the refusals in order and the layout of the blocks on a fixture
// whose grid is 10 x 20 cells, and, on atlanta, cobb-county and beatty, the
// surface against the transit matrix to the cell centres and the same
// surface on any thread count.
#include "isochrone/transit_surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/transit_matrix.hpp"
#include "fares/setup.hpp"
#include "isochrone/columns.hpp"
#include "isochrone/grid.hpp"
#include "isochrone/isoband.hpp"
#include "isochrone_reference.hpp"
#include "network/build.hpp"
#include "raptor/context.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"
#include "transit_reduction.hpp"

namespace velkora {
namespace {

constexpr int32_t kNever = 2147483647;

using testing::osm_node_xml;

std::string way(int64_t id, const std::vector<int64_t>& nodes) {
  std::string w = "<way id=\"" + std::to_string(id) + "\">";
  for (int64_t n : nodes) w += "<nd ref=\"" + std::to_string(n) + "\"/>";
  return w + "<tag k=\"highway\" v=\"residential\"/></way>\n";
}

std::string osm(const std::string& body) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body +
         "</osm>\n";
}

const char* kAgency = "agency_id,agency_name,agency_url,agency_timezone\nA,Town,http://example.com,Europe/Rome\n";
const char* kCalendar =
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
    "WK,1,1,1,1,1,0,0,20240101,20241231\n";

// A network of one OSM text and one feed, built as rs_build_network builds a
// data directory.
std::unique_ptr<Network> build_network(const std::string& xml, const testing::FeedTables& feed) {
  testing::TempDir dir;
  EXPECT_TRUE(testing::osm_xml_to_pbf(xml, dir.file("town.osm.pbf")));
  testing::write_file(dir.file("town.zip"), testing::zip_tables(feed));
  auto n = network_from_directory(dir.path(), 1, "NONE");
  EXPECT_TRUE(n.ok()) << n.error();
  if (!n.ok()) return nullptr;
  return std::move(*n);
}

SearchOptions weekday_options() {
  SearchOptions o = default_search_options();
  o.date = 20240311;  // a Monday
  o.departure_time = 8 * 3600;
  o.walk_speed = 3.6;  // 1 m/s
  o.n_threads = 2;
  return o;
}

// ---- a road of 12 km with one bus ------------------------------------------------

// About 1 km of longitude at 45 degrees north.
constexpr double kKm = 0.0127;

// The road runs east from (45, 7) for 12 km: a node every 50 m for its
// first 1.7 km and from 4 km to 4.5 km, each with a side street of 50 m to
// the north (so that the streets form one component large enough to be
// linked), nothing in between or after. Stop S1 lies by the road at 0.3 km, stop S2 at 9 km; the bus
// leaves S1 at 08:20 and reaches S2 at 08:25.
class BusRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string body, sides;
    std::vector<int64_t> road;
    for (int i = 0; i <= 34; ++i) {
      body += osm_node_xml(1 + i, 45.0, 7.0 + 0.05 * i * kKm);
      body += osm_node_xml(100 + i, 45.00045, 7.0 + 0.05 * i * kKm);
      road.push_back(1 + i);
      sides += way(2000 + i, {1 + i, 100 + i});
    }
    for (int i = 0; i <= 10; ++i) {
      body += osm_node_xml(40 + i, 45.0, 7.0 + (4.0 + 0.05 * i) * kKm);
      body += osm_node_xml(140 + i, 45.00045, 7.0 + (4.0 + 0.05 * i) * kKm);
      road.push_back(40 + i);
      sides += way(2100 + i, {40 + i, 140 + i});
    }
    body += osm_node_xml(400, 45.0, 7.0 + 12 * kKm);
    road.push_back(400);
    const testing::FeedTables feed{
        {"agency.txt", kAgency},
        {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,45.0001,7.00381\nS2,Two,45.0001,7.1143\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\nR1,A,1,East,3\n"},
        {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
        {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                           "T1,08:20:00,08:20:00,S1,1\nT1,08:25:00,08:25:00,S2,2\n"},
        {"calendar.txt", kCalendar},
    };
    network_ = build_network(osm(body + way(1000, road) + sides), feed).release();
    ASSERT_TRUE(network_ && network_->has_transit());
  }
  static void TearDownTestSuite() { delete network_; }

  static SearchOptions options() {
    SearchOptions o = weekday_options();
    o.max_walk_time = 30;
    o.max_trip_duration = 30;
    return o;
  }
  static constexpr int32_t kZoom = 11;
  static constexpr GeoPoint kWest{45.0, 7.0};  // the road's west end
  static constexpr int32_t kArrival = 8 * 3600 + 25 * 60;

  // The context of the surface's request: its cells' egress lists and the
  // origin's direct times and access stops.
  struct Inputs {
    WebMercatorGrid grid;
    EgressTable egress;
    AccessBuffers access;
  };
  static Inputs inputs(GeoPoint origin, const SearchOptions& o) {
    Inputs in;
    in.grid = *grid_for_network(network_->street_layer, kZoom);
    auto ctx = prepare_transit_search(network_->street_layer, *network_->transit_layer,
                                      network_->walk_transfers, Destinations(in.grid), o);
    EXPECT_TRUE(ctx.ok());
    in.egress = ctx->egress_tables;
    EXPECT_TRUE(origin_access_search(ctx->access_routers, ctx->access_layer(), *network_->transit_layer,
                                     origin.lat, origin.lon, *ctx->access_links, in.access));
    return in;
  }
  // The egress seconds from S2 (stop 1) to a cell, or none.
  static std::optional<int32_t> from_s2(const EgressList& list) {
    for (const auto& [s, e] : list)
      if (s.value() == 1) return e;
    return std::nullopt;
  }
  static TravelTimeSurface surface(std::vector<GeoPoint> origins, const SearchOptions& o) {
    auto s = transit_travel_time_surface(*network_, origins, o, kZoom);
    EXPECT_TRUE(s.ok()) << s.error().text();
    return s.ok() ? std::move(s).value() : TravelTimeSurface{};
  }
  static Network* network_;
};
Network* BusRoad::network_ = nullptr;

// Ten departure minutes all take the bus: a cell by S2 has ten candidates
// 60 s apart, 08:25 + egress - the departure; percentile 1 picks the
// smallest (index 0), 50 the fifth (index 4), 99 the largest (index 9).
TEST_F(BusRoad, TenCandidatesGivePercentileIndicesZeroFourAndNine) {
  SearchOptions o = options();
  o.percentiles = {99, 1, 50};
  const Inputs in = inputs(kWest, o);
  ASSERT_FALSE(in.access.access_stops.empty());
  const TravelTimeSurface s = surface({kWest}, o);
  EXPECT_EQ(s.percentiles, (std::vector<int32_t>{1, 50, 99}));
  ASSERT_EQ(s.times.size(), 3 * in.egress.size());
  size_t checked = 0;
  for (size_t k = 0; k < in.egress.size(); ++k) {
    const auto e = from_s2(in.egress[k]);
    if (!e || *e >= 240) continue;
    ASSERT_GT(in.access.direct_times[k], 1800) << "a cell by S2 is reached on foot";
    const int32_t latest = kArrival - (8 * 3600 + 9 * 60) + *e;  // departing 08:09
    EXPECT_EQ(surface_times(s, 0, 0)[k], latest / 60) << k;
    EXPECT_EQ(surface_times(s, 0, 1)[k], (latest + 4 * 60) / 60) << k;  // 08:05
    EXPECT_EQ(surface_times(s, 0, 2)[k], (latest + 9 * 60) / 60) << k;  // 08:00
    ++checked;
  }
  EXPECT_GT(checked, 3u);
}

// Along the road: cells the walk reaches carry their direct minutes, also
// beyond max_trip_duration (the last piece of edge from 1.7 km carries the
// time on), cells by S2 the bus, and cells more than 30 minutes' walk past
// S2 nothing. An origin that reaches no stop (east of S2) has one candidate
// per cell, its direct time, at every percentile.
TEST_F(BusRoad, DirectMinutesUncutAndCellsWithoutEgressOrStreetUnreached) {
  SearchOptions o = options();
  o.percentiles = {5, 95};
  for (const GeoPoint origin : {kWest, GeoPoint{45.0, 7.0 + 11.9 * kKm}}) {
    const Inputs in = inputs(origin, o);
    const bool transit = !in.access.access_stops.empty();
    EXPECT_EQ(transit, origin.lon == kWest.lon);
    const TravelTimeSurface s = surface({origin}, o);
    size_t beyond_limit = 0, unreached = 0, by_bus = 0;
    for (size_t k = 0; k < in.egress.size(); ++k) {
      const int32_t direct = in.access.direct_times[k];
      const int32_t low = surface_times(s, 0, 0)[k], high = surface_times(s, 0, 1)[k];
      const int32_t want = direct == kNever ? kNever : direct / 60;
      if (!transit || in.egress[k].empty()) {
        EXPECT_EQ(low, want) << k;
        EXPECT_EQ(high, want) << k;
        beyond_limit += want != kNever && want > 30;
        unreached += want == kNever;
      } else {
        EXPECT_LE(low, high);
        EXPECT_LE(high, want);
        by_bus += high < 30 && direct > 1800;
      }
    }
    EXPECT_GT(beyond_limit, 10u);
    EXPECT_GT(unreached, 10u);
    if (transit) EXPECT_GT(by_bus, 3u);
  }
}

// One departure minute at 08:25 + egress - 1800 s arrives exactly at the
// trip limit and is not taken (the cell keeps its direct minutes); one
// second later it arrives 1 s earlier and gives 29 minutes.
TEST_F(BusRoad, ATransitTimeEqualToTheTripLimitIsRefusedAndOneSecondLessTaken) {
  SearchOptions o = options();
  o.time_window = 1;
  const Inputs in = inputs(kWest, o);
  size_t k = in.egress.size();
  for (size_t c = 0; c < in.egress.size(); ++c)
    if (from_s2(in.egress[c]) && (k == in.egress.size() || *from_s2(in.egress[c]) < *from_s2(in.egress[k]))) k = c;
  ASSERT_LT(k, in.egress.size());
  const int32_t e = *from_s2(in.egress[k]);
  ASSERT_LT(e + in.access.access_stops.front().second, 1440) << "the bus leaves before the walk reaches it";
  const int32_t direct = in.access.direct_times[k];
  ASSERT_GT(direct, 1800);
  o.departure_time = kArrival + e - 1800;
  EXPECT_EQ(surface({kWest}, o).times[k], direct == kNever ? kNever : direct / 60);
  o.departure_time += 1;
  EXPECT_EQ(surface({kWest}, o).times[k], 29);
}

// A direct time of 119 s is 1 minute, 120 s are 2: origins are moved along
// the stretch at 4 km, which no stop reaches, until some cell is exactly that
// far.
TEST_F(BusRoad, ACandidateOf119SecondsIsOneMinute) {
  SearchOptions o = options();
  for (int32_t seconds : {119, 120}) {
    bool found = false;
    for (int step = 0; step < 400 && !found; ++step) {
      const GeoPoint origin{45.0, 7.0 + kKm * (4.1 + step * 0.0005)};
      const Inputs in = inputs(origin, o);
      EXPECT_TRUE(in.access.access_stops.empty());
      for (size_t k = 0; k < in.egress.size() && !found; ++k) {
        if (in.access.direct_times[k] != seconds) continue;
        EXPECT_EQ(surface({origin}, o).times[k], seconds / 60);
        found = true;
      }
    }
    EXPECT_TRUE(found) << "no cell " << seconds << " s from an origin";
  }
}

// An origin more than 1,600 m from every street is unreached everywhere; a
// flag raised before the start cancels the request.
TEST_F(BusRoad, AnUnlinkableOriginIsUnreachedEverywhereAndARaisedFlagCancels) {
  SearchOptions o = options();
  o.percentiles = {10, 90};
  const TravelTimeSurface s = surface({GeoPoint{45.1, 7.0}, kWest}, o);
  ASSERT_EQ(s.n_origins, 2u);
  const size_t cells = grid_cell_count(s.grid);
  EXPECT_TRUE(std::all_of(s.times.begin(), s.times.begin() + 2 * cells, [](int32_t t) { return t == kNever; }));
  EXPECT_FALSE(std::all_of(s.times.begin() + 2 * cells, s.times.end(), [](int32_t t) { return t == kNever; }));
  o.cancel.cancel();
  auto c = transit_travel_time_surface(*network_, std::vector<GeoPoint>{kWest}, o, kZoom);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().is_cancelled());
}

// ---- a town whose grid at zoom 12 is 10 x 20 cells ---------------------------------

// Degrees of a point of the zoom-12 pixel plane.
double lon_at(double x) { return x / (256.0 * 4096) * 360 - 180; }
double lat_at(double y) {
  return std::atan(std::sinh(std::numbers::pi * (1 - 2 * y / (256.0 * 4096)))) * 180 / std::numbers::pi;
}

// Five streets north to south and nine east to west inside the pixels
// (544650 .. 544659, 377200 .. 377219); stops A in the north-west and B in
// the south-east, a bus from A at 08:05 reaching B at 08:06.
std::unique_ptr<Network> small_town() {
  constexpr double kX0 = 544650, kY0 = 377200;
  std::string body, ways;
  auto id = [](int c, int r) { return int64_t{1 + r * 5 + c}; };
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 5; ++c)
      body += osm_node_xml(id(c, r), lat_at(kY0 + 0.3 + r * (19.4 / 8)), lon_at(kX0 + 0.3 + c * (9.4 / 4)));
  for (int r = 0; r < 9; ++r) ways += way(100 + r, {id(0, r), id(1, r), id(2, r), id(3, r), id(4, r)});
  for (int c = 0; c < 5; ++c) {
    std::vector<int64_t> column;
    for (int r = 0; r < 9; ++r) column.push_back(id(c, r));
    ways += way(200 + c, column);
  }
  char stops[256];
  std::snprintf(stops, sizeof stops, "stop_id,stop_name,stop_lat,stop_lon\nA,A,%.7f,%.7f\nB,B,%.7f,%.7f\n",
                lat_at(kY0 + 1), lon_at(kX0 + 1), lat_at(kY0 + 19), lon_at(kX0 + 9));
  const testing::FeedTables feed{
      {"agency.txt", kAgency},
      {"stops.txt", stops},
      {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\nR1,A,1,Down,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
      {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                         "T1,08:05:00,08:05:00,A,1\nT1,08:06:00,08:06:00,B,2\n"},
      {"calendar.txt", kCalendar},
  };
  return build_network(osm(body + ways), feed);
}

TEST(TransitSurface, TwoPercentilesOfA10By20GridGive400TimesPerOriginTheFirstPercentileFirst) {
  const std::unique_ptr<Network> net = small_town();
  ASSERT_TRUE(net);
  const auto grid = grid_for_network(net->street_layer, 12);
  ASSERT_TRUE(grid.ok());
  ASSERT_EQ(grid->width, 10);
  ASSERT_EQ(grid->height, 20);
  const std::vector<GeoPoint> origins{{lat_at(377201.5), lon_at(544651.5)}, {lat_at(377210.5), lon_at(544655.5)}};
  SearchOptions o = weekday_options();
  o.percentiles = {90, 10};
  auto both = transit_travel_time_surface(*net, origins, o, 12);
  ASSERT_TRUE(both.ok()) << both.error().text();
  EXPECT_EQ(both->percentiles, (std::vector<int32_t>{10, 90}));
  ASSERT_EQ(both->times.size(), 800u);
  std::vector<int32_t> want;
  std::vector<std::vector<int32_t>> alone;
  for (int32_t q : {10, 90}) {
    o.percentiles = {q};
    auto s = transit_travel_time_surface(*net, origins, o, 12);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s->times.size(), 400u);
    alone.push_back(s->times);
  }
  for (size_t i = 0; i < 2; ++i)
    for (const auto& a : alone) want.insert(want.end(), a.begin() + i * 200, a.begin() + (i + 1) * 200);
  EXPECT_EQ(both->times, want);
  EXPECT_NE(alone[0], alone[1]) << "the bus makes no percentile differ";
}

// The refusals in order: no feed first (even with a scenario), then the
// scenario (carspeed_scale exactly 1 passes), then the grid.
TEST(TransitSurface, RefusalsInOrder) {
  const std::unique_ptr<Network> net = small_town();
  ASSERT_TRUE(net);
  const std::vector<GeoPoint> origin{{lat_at(377201.5), lon_at(544651.5)}};
  struct Case {
    float scale;
    bool lts;
    int32_t zoom;
    const char* text;  // nullptr: a surface
  };
  const Case cases[] = {
      {1.0f, false, 12, nullptr},
      {0.999f, false, 12, kSurfaceScenarioRefusal},
      {1.0f, true, 12, kSurfaceScenarioRefusal},
      {std::nanf(""), false, 12, kSurfaceScenarioRefusal},
      {1.0f, false, 13, "zoom must be from 9 to 12, got 13"},
      {0.999f, false, 13, kSurfaceScenarioRefusal},
  };
  for (const Case& c : cases) {
    SearchOptions o = weekday_options();
    o.scenario.carspeed_scale = c.scale;
    if (c.lts) o.scenario.new_lts = NewLts::by_ways({{1, 3}});
    auto s = transit_travel_time_surface(*net, origin, o, c.zoom);
    if (!c.text) {
      EXPECT_TRUE(s.ok()) << s.error().text();
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), c.text) << c.scale << " " << c.zoom;
    // The same request on a network without feeds.
    VK_REQUIRE_SHARED_DATA();
    auto none = transit_travel_time_surface(testing::shared_network("atlanta"), origin, o, c.zoom);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "the network has no public transport (no GTFS feed)");
  }
  // The options' check comes after the grid.
  SearchOptions bad = weekday_options();
  bad.date = 0;
  auto d = transit_travel_time_surface(*net, origin, bad, 12);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().text(), "date must be a calendar date written yyyymmdd, got 0");
}

// ---- shared areas ---------------------------------------------------------------

SearchOptions area_options(const std::string& area) {
  SearchOptions o = default_search_options();
  o.date = area == "beatty" ? 20070605 : 20211011;  // Tuesday, Monday within the calendars
  o.departure_time = area == "cobb-county" ? 7 * 3600 : 8 * 3600;
  o.seed = 39;
  o.time_window = 10;
  o.max_trip_duration = 60;
  o.max_walk_time = 30;
  o.percentiles = {75, 5, 50};
  if (area == "beatty") {  // rides of an hour and more, every 30 minutes or so
    o.time_window = 30;
    o.max_trip_duration = 180;
  }
  return o;
}

// Each cell's minutes equal the matrix to the cell centres wherever the
// matrix has a value (it cuts at max_trip_duration, the surface does not):
// with max_walk_time 30 every egress pair kept lies inside its stop's box,
// so the grid's egress and the points' agree.
TEST(TransitSurfaceOnAreas, EqualsTheMatrixToTheCellCentresAtZoom11) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "cobb-county"}) {
    SCOPED_TRACE(area);
    const Network& n = testing::shared_transit_network(area);
    ASSERT_TRUE(n.has_transit());
    std::vector<GeoPoint> origins = testing::points_near_stops(n, 4, 39);
    origins.push_back({0.0, 0.0});
    SearchOptions o = area_options(area);
    if (std::string(area) == "atlanta") o.transit_modes = {TransitMode::BUS, TransitMode::SUBWAY};
    auto s = transit_travel_time_surface(n, origins, o, 11);
    ASSERT_TRUE(s.ok()) << s.error().text();
    const std::vector<GeoPoint> centres = grid_cell_centres(s->grid);
    auto m = transit_travel_time_matrix(n, origins, centres, o);
    ASSERT_TRUE(m.ok()) << m.error().text();
    ASSERT_EQ(m->percentiles, s->percentiles);
    const size_t cells = centres.size(), p = s->percentiles.size();
    size_t compared = 0, uncut = 0;
    for (size_t i = 0; i < origins.size(); ++i)
      for (size_t j = 0; j < p; ++j) {
        const std::span<const int32_t> row = surface_times(*s, i, j);
        for (size_t c = 0; c < cells; ++c) {
          const std::optional<int32_t> want = m->values[(i * cells + c) * p + j];
          if (want) {
            ASSERT_EQ(row[c], *want) << i << " " << j << " " << c;
            ++compared;
          } else {
            EXPECT_TRUE(row[c] == kNever || row[c] > o.max_trip_duration) << i << " " << j << " " << c;
            uncut += row[c] != kNever;
          }
        }
      }
    EXPECT_GT(compared, cells / 4);
    EXPECT_GT(uncut, 0u);
  }
}

// With a fare structure (every agency's routes at 2.5, at most 5.0) the
// cells take the fare-aware search of sampled departures, as the matrix's
// destinations do; an origin whose fare-aware search is refused (atlanta's
// patterns mix frequency-based and scheduled trips) fails the request with
// its text.
TEST(TransitSurfaceOnAreas, WithFaresEqualsTheFareAwareMatrixToTheCellCentres) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"cobb-county", "atlanta"}) {
    SCOPED_TRACE(area);
    const Network& n = testing::shared_transit_network(area);
    auto fares = setup_fare_structure(n, 2.5, "AGENCY_ID");
    ASSERT_TRUE(fares.ok()) << fares.error();
    SearchOptions o = area_options(area);
    o.fare_structure = std::make_shared<const FareStructure>(std::move(fares).value());
    o.max_fare = 5.0;
    const std::vector<GeoPoint> origins = testing::points_near_stops(n, 3, 41);
    auto s = transit_travel_time_surface(n, origins, o, 11);
    if (std::string(area) == "atlanta") {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().text(),
                "the multi-criteria router does not support frequencies and schedules in the same trip pattern");
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.error().text();
    const std::vector<GeoPoint> centres = grid_cell_centres(s->grid);
    auto m = transit_travel_time_matrix(n, origins, centres, o);
    ASSERT_TRUE(m.ok()) << m.error().text();
    const size_t cells = centres.size(), p = s->percentiles.size();
    size_t compared = 0;
    for (size_t i = 0; i < origins.size(); ++i)
      for (size_t j = 0; j < p; ++j)
        for (size_t c = 0; c < cells; ++c)
          if (const std::optional<int32_t> want = m->values[(i * cells + c) * p + j]) {
            ASSERT_EQ(surface_times(*s, i, j)[c], *want) << i << " " << j << " " << c;
            ++compared;
          }
    EXPECT_GT(compared, 1000u);
    // The fares change what is reached: the surface without them differs.
    SearchOptions free = area_options(area);
    auto plain = transit_travel_time_surface(n, origins, free, 11);
    ASSERT_TRUE(plain.ok());
    EXPECT_NE(plain->times, s->times);
  }
}

// The same surface on 1, 2 and 15 threads; a cell's minutes never decrease
// from one percentile to the next.
TEST(TransitSurfaceOnAreas, SameOnEveryThreadCountAndAscendingByPercentile) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "cobb-county", "beatty"}) {
    SCOPED_TRACE(area);
    const Network& n = testing::shared_transit_network(area);
    ASSERT_TRUE(n.has_transit());
    const std::vector<GeoPoint> origins = testing::points_near_stops(n, 6, 40);
    SearchOptions o = area_options(area);
    const int32_t zoom = std::string(area) == "beatty" ? 10 : 11;
    std::optional<TravelTimeSurface> first;
    for (size_t threads : {1u, 2u, 15u}) {
      o.n_threads = threads;
      auto s = transit_travel_time_surface(n, origins, o, zoom);
      ASSERT_TRUE(s.ok()) << s.error().text();
      if (!first) {
        first = std::move(s).value();
        continue;
      }
      EXPECT_TRUE(s->times == first->times) << threads << " threads";
    }
    const size_t cells = grid_cell_count(first->grid);
    size_t spread = 0;
    for (size_t i = 0; i < origins.size(); ++i)
      for (size_t j = 1; j < first->percentiles.size(); ++j) {
        const auto lo = surface_times(*first, i, j - 1), hi = surface_times(*first, i, j);
        for (size_t c = 0; c < cells; ++c) {
          ASSERT_LE(lo[c], hi[c]) << i << " " << j << " " << c;
          spread += lo[c] < hi[c];
        }
      }
    EXPECT_GT(spread, 0u);
  }
}


// ---- the columns of two requests, for the R routine's test ------------------------------

// The same requests stand in tests/testthat/test-isochrone-polygons.R, whose
// arguments search_options_from_args turns into these options.
struct Request {
  const char* name;
  const char* area;
  std::vector<TransitMode> modes;
  std::vector<GeoPoint> origins;
  std::vector<double> cutoffs;
  std::vector<int32_t> percentiles;
  int32_t departure_time;
};

std::vector<Request> requests() {
  return {
      {"atlanta-transit", "atlanta", {TransitMode::BUS, TransitMode::SUBWAY},
       {{33.7490, -84.3880}, {33.7550, -84.4100}}, {15, 30, 45}, {25, 75}, 8 * 3600},
      {"cobb-county-transit", "cobb-county", {TransitMode::BUS},
       {{33.7609, -84.4623}, {33.7626, -84.4440}}, {20, 40}, {50}, 7 * 3600},
  };
}

TEST(TransitSurfaceOnAreas, PolygonColumnsOfTwoRequestsAsCommitted) {
  VK_REQUIRE_SHARED_DATA();
  for (const Request& r : requests()) {
    SCOPED_TRACE(r.name);
    SearchOptions o = default_search_options();
    o.transit_modes = r.modes;
    o.date = 20211011;
    o.departure_time = r.departure_time;
    o.time_window = 20;
    o.percentiles = r.percentiles;
    o.max_walk_time = 20;
    o.max_bike_time = 30;
    o.max_car_time = 30;
    o.max_trip_duration = static_cast<int32_t>(*std::max_element(r.cutoffs.begin(), r.cutoffs.end())) + 10;
    o.seed = 39;
    o.n_threads = 2;
    auto s = transit_travel_time_surface(testing::shared_transit_network(r.area), r.origins, o, 11);
    ASSERT_TRUE(s.ok()) << s.error().text();
    testing::expect_committed_polygons(r.name, *s, r.cutoffs);
  }
}

}  // namespace
}  // namespace velkora
