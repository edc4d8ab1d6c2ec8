#include "isochrone/edges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velkora {
namespace {

using namespace edge_flags;

// Three vertices and three pairs: a two-way street with one intermediate
// point, a one-way street, and a connector that has no row.
StreetLayer sample_layer() {
  StreetLayer l;
  l.vertex_lat = {450000000, 450010000, 450020000};
  l.vertex_lon = {70000000, 70000000, 70010000};
  l.vertex_flags = {0, 0, 0};
  l.geometry_points = {{450005000, 70005000}};
  auto add = [&](uint32_t a, uint32_t b, GeometryRange g, uint32_t f, uint32_t r, int16_t sf, int16_t sb,
                 uint8_t cls, int64_t way) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.length_mm.push_back(123456);
    l.osm_id.push_back(way);
    l.street_class.push_back(cls);
    l.geometry_range.push_back(g);
    l.bearing_in.push_back(0);
    l.bearing_out.push_back(0);
    l.edge_flags.push_back(f);
    l.edge_flags.push_back(r);
    l.car_speed_cms.push_back(sf);
    l.car_speed_cms.push_back(sb);
  };
  add(0, 1, {0, 1}, kWalk | kCar | kLts2 | kLts3, kWalk | kBicycle | kLts1, 1389, 1118, 1, (int64_t{1} << 53) + 1);
  add(1, 2, {1, 1}, kCar | kLts4 | kLts2, 0, 500, 500, 7, 42);
  add(2, 0, {1, 1}, kConnectorFlags, kConnectorFlags, 50, 50, 4, -1);
  return l;
}

TEST(EdgeTable, OneRowPerStreetEdgeWithItsLineAndColumns) {
  const StreetLayer l = sample_layer();
  const EdgeTable t = build_edge_table(l);
  ASSERT_EQ(t.rows(), 4u);  // the connector pair has no rows
  EXPECT_EQ(t.edge_index, (std::vector<uint32_t>{0, 1, 2, 3}));
  // Both directions of the two-way street: same way, class and length,
  // swapped vertices and a reversed line.
  EXPECT_EQ(from_vertex_of(t, 0), 0u);
  EXPECT_EQ(to_vertex_of(t, 0), 1u);
  EXPECT_EQ(from_vertex_of(t, 1), 1u);
  EXPECT_EQ(to_vertex_of(t, 1), 0u);
  ASSERT_EQ(line_of(t, 0).size(), 3u);
  EXPECT_EQ(line_of(t, 0)[0].x, 7.0);
  EXPECT_EQ(line_of(t, 0)[1].y, 45.0005);
  EXPECT_EQ(line_of(t, 1)[0].y, 45.001);
  EXPECT_EQ(line_of(t, 1)[2].y, 45.0);
  EXPECT_EQ(osm_id_of(t, 1), (int64_t{1} << 53) + 1);
  EXPECT_EQ(length_of(t, 1), 123.456);
  EXPECT_EQ(street_class_of(t, 0), "PRIMARY");
  EXPECT_EQ(street_class_of(t, 2), "OTHER");  // classes above 4 read OTHER
  // A straight edge has its two vertices as its line; a closed direction
  // still has its row.
  EXPECT_EQ(line_of(t, 2).size(), 2u);
  EXPECT_FALSE(walk_of(t, 3) || car_of(t, 3) || bicycle_of(t, 3));
  EXPECT_TRUE(walk_of(t, 0) && car_of(t, 0) && !bicycle_of(t, 0));
  EXPECT_TRUE(bicycle_of(t, 1));
  // Levels: the highest bit, 0x80 alone or none reads 1.
  EXPECT_EQ(bicycle_lts_of(t, 0), 3);
  EXPECT_EQ(bicycle_lts_of(t, 1), 1);
  EXPECT_EQ(bicycle_lts_of(t, 2), 4);
  EXPECT_EQ(bicycle_lts_of(t, 3), 1);
  // 1389 cm/s is 50.004 km/h rounded to a 32-bit float.
  EXPECT_EQ(car_speed_of(t, 0), 50.00400161743164);
  EXPECT_EQ(car_speed_of(t, 1), static_cast<double>(40.248f));
  EXPECT_EQ(t.line_offsets, (std::vector<uint32_t>{0, 3, 6, 8, 10}));
}

TEST(EdgeTable, Centroids) {
  // A meridian segment: its centroid is its midpoint.
  const std::vector<XY> meridian = {{10.0, 0.0}, {10.0, 20.0}};
  const auto c = line_centroid(meridian);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->first, 10.0, 1e-12);
  EXPECT_NEAR(c->second, 10.0, 1e-12);
  // Chord-weighted: a long and a short leg pull toward the long one.
  const std::vector<XY> legs = {{0.0, 0.0}, {0.0, 10.0}, {1.0, 10.0}};
  EXPECT_GT(line_centroid(legs)->first, 4.0);
  // Degenerate lines have none; the whole-table list gives NaN for them.
  EXPECT_FALSE(line_centroid(std::vector<XY>{{1.0, 2.0}, {1.0, 2.0}}));
  EXPECT_FALSE(line_centroid(std::vector<XY>{{1.0, 2.0}}));
  // Longitudes are brought into range first; the antimeridian reads +180.
  const auto wrapped = line_centroid(std::vector<XY>{{370.0, 0.0}, {370.0, 2.0}});
  EXPECT_NEAR(wrapped->second, 10.0, 1e-9);
  const auto anti = line_centroid(std::vector<XY>{{180.0, -1.0}, {-180.0, 1.0}});
  EXPECT_EQ(anti->second, 180.0);

  StreetLayer l = sample_layer();
  l.vertex_lat[1] = l.vertex_lat[2];
  l.vertex_lon[1] = l.vertex_lon[2];  // pair 1 now has two equal points
  const auto all = edge_centroids(build_edge_table(l));
  EXPECT_TRUE(std::isnan(all[2].first) && std::isnan(all[2].second));
  EXPECT_FALSE(std::isnan(all[0].first));
}

TEST(EdgeTable, ALayerOfConnectorsOnlyGivesAnEmptyTable) {
  StreetLayer l = sample_layer();
  for (auto& f : l.edge_flags) f |= kConnector;
  const EdgeTable t = build_edge_table(l);
  EXPECT_EQ(t.rows(), 0u);
  EXPECT_EQ(t.line_offsets, (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// The table of a scenario's layer shows the copy as stored, speeds a driving
// request would refuse included; the network's layer is untouched.
TEST(ScenarioStreetEdges, TheCopyAsStoredOrNoneForTheIdentity) {
  Network n;
  n.street_layer = sample_layer();
  auto same = scenario_street_edges(n, Scenario{});
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same.value().has_value());

  Scenario s;
  s.new_carspeeds = NewCarSpeeds::way_factors({{42, 100}});  // 50000 cm/s, stored as -15536
  s.new_lts = NewLts::by_ways({{(int64_t{1} << 53) + 1, 4}});
  auto r = scenario_street_edges(n, s);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r.value().has_value());
  const EdgeTable& t = *r.value();
  ASSERT_EQ(t.rows(), 4u);
  EXPECT_EQ(t.car_speed_cms[2], -15536);
  EXPECT_EQ(car_speed_of(t, 2), static_cast<double>(static_cast<float>(-15536 / 100.0 * 3.6)));
  EXPECT_EQ(t.car_speed_cms[0], 1389);
  EXPECT_EQ(bicycle_lts_of(t, 0), 4);
  EXPECT_EQ(bicycle_lts_of(t, 1), 4);
  EXPECT_EQ(n.street_layer.car_speed_cms[2], 500);

  s.carspeed_scale = -2;
  auto bad = scenario_street_edges(n, s);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "carspeed_scale must be a finite number of at least 0, got -2");
}

// ---- line isochrones ------------------------------------------------------------------

std::vector<EdgeMinutes> reached(std::initializer_list<uint32_t> minutes) {
  std::vector<EdgeMinutes> v;
  for (uint32_t m : minutes) v.push_back({1, m});
  return v;
}

TEST(EdgeIsochrones, EachCellTakesTheSmallestCutoffAtOrAboveItsMinutes) {
  const double cutoffs[] = {30, 15, 15, 45};
  struct Case {
    uint32_t minutes;
    double cutoff;  // 0: no row
  };
  for (const Case c : {Case{15, 15}, Case{16, 30}, Case{1, 15}, Case{30, 30}, Case{45, 45}, Case{46, 0}, Case{0, 0}}) {
    auto rows = edge_isochrones(1, 1, reached({c.minutes}), cutoffs);
    ASSERT_TRUE(rows.ok());
    if (c.cutoff == 0) {
      EXPECT_TRUE(rows->empty()) << c.minutes;
    } else {
      ASSERT_EQ(rows->size(), 1u) << c.minutes;
      EXPECT_EQ((*rows)[0].cutoff, c.cutoff);
      EXPECT_EQ((*rows)[0].travel_time, c.minutes);
    }
  }
  // Unreached cells give no row whatever their minutes; fractional cutoffs
  // compare with the minutes as doubles.
  const std::vector<EdgeMinutes> cells = {{0, 10}, {1, 10}};
  const double fractional[] = {9.5, 10.5};
  auto rows = edge_isochrones(1, 2, cells, fractional);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].edge, 1u);
  EXPECT_EQ((*rows)[0].cutoff, 10.5);
}

TEST(EdgeIsochrones, RowsGoByOriginThenCutoffAndTimeDescendingThenEdge) {
  const double cutoffs[] = {15, 45};
  // Origin 1 holds the four-edge example; origin 0 two rows of its own.
  std::vector<EdgeMinutes> cells = reached({3, 0, 44, 0});
  for (const EdgeMinutes& m : reached({10, 40, 14, 10})) cells.push_back(m);
  auto rows = edge_isochrones(2, 4, cells, cutoffs);
  ASSERT_TRUE(rows.ok());
  struct Want {
    uint64_t origin, edge;
    double cutoff;
    uint32_t time;
  };
  const Want want[] = {{0, 2, 45, 44}, {0, 0, 15, 3}, {1, 1, 45, 40}, {1, 2, 15, 14}, {1, 0, 15, 10}, {1, 3, 15, 10}};
  ASSERT_EQ(rows->size(), std::size(want));
  for (size_t i = 0; i < rows->size(); ++i) {
    EXPECT_EQ((*rows)[i].origin, want[i].origin) << i;
    EXPECT_EQ((*rows)[i].edge, want[i].edge) << i;
    EXPECT_EQ((*rows)[i].cutoff, want[i].cutoff) << i;
    EXPECT_EQ((*rows)[i].travel_time, want[i].time) << i;
  }
}

TEST(EdgeIsochrones, CutoffsAreCheckedBeforeTheSize) {
  const double ok[] = {30};
  const double none[] = {0, -0.0};
  const double bad[] = {30, -1, NAN};
  EXPECT_EQ(edge_isochrones(2, 3, reached({1, 2, 3, 4, 5}), ok).error().text(),
            "a matrix of 2 x 3 needs 6 values, got 5");
  EXPECT_EQ(edge_isochrones(0, 3, reached({1}), ok).error().text(), "a matrix of 0 x 3 needs 0 values, got 1");
  EXPECT_EQ(edge_isochrones(2, 3, reached({1}), none).error().text(),
            "cutoffs must contain at least one value greater than 0");
  EXPECT_EQ(edge_isochrones(2, 3, reached({1}), bad).error().text(), "cutoffs must be finite and at least 0, got -1");
  EXPECT_EQ(edge_isochrones(2, 3, reached({1}), {}).error().text(), "cutoffs must have at least one value");
  auto empty = edge_isochrones(0, 0, {}, ok);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace velkora
