// Street travel-time surfaces: every cell against one search per origin and
// the time to the cell's link worked out here, for walking, cycling and
// driving on the shared atlanta streets and any thread count; the checks in
// their order with their texts; the worker's edge cases; and the polygon
// columns of two requests, committed for the R routine's test to compare with
// (tests/reference/isochrone_routine/).
#include "isochrone/street_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "isochrone/columns.hpp"
#include "isochrone/grid.hpp"
#include "isochrone/isoband.hpp"
#include "isochrone/linkage.hpp"
#include "street/routing/search.hpp"
#include "isochrone_reference.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// Reached cells hold at most 35791394 minutes, so this value can't be mistaken for a time.
constexpr int32_t kUnreachedTime = std::numeric_limits<int32_t>::max();

const Network& atlanta() { return testing::shared_network("atlanta"); }

// Latitude first, then longitude, in degrees. The tests index result blocks by position in this
// list.
std::vector<GeoPoint> atlanta_origins() {
  return {{33.7490, -84.3880}, {33.7625, -84.3920}, {33.7700, -84.3650}, {33.7550, -84.4100}};
}

// The limit is in minutes; the first test multiplies it by 60 where it needs the search's seconds.
StreetOptions options_with(int32_t max_trip_duration, size_t threads) {
  StreetOptions o = default_street_options();
  o.max_trip_duration = max_trip_duration;
  o.n_threads = threads;
  return o;
}

// Counts for a surface with one percentile, where the block of an origin starts at origin * n.
// With P percentiles it would start at origin * P * n, so this must not be used there unchanged.
size_t reached_of_origin(const std::vector<int32_t>& times, size_t origin, size_t n) {
  size_t k = 0;
  for (size_t c = 0; c < n; ++c) k += times[origin * n + c] != kUnreachedTime;
  return k;
}

// The expected minutes are rebuilt in two steps, one street search per origin and then the time
// from its result to each cell's link, and compared cell by cell. Only the single-threaded surface
// is checked this way; the threaded ones are then compared with it.
TEST(StreetSurface, EveryCellIsTheSearchPlusTheTimeToItsLinkForAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = atlanta();
  const StreetLayer& layer = net.street_layer;
  // The last origin lies south of the streets: linked only within 1,600 m.
  std::vector<GeoPoint> origins = atlanta_origins();
  origins.push_back({33.7330, -84.3880});
  const int32_t pcts[] = {50};
  for (const StreetMode mode : {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car}) {
    // Walking gets 45 minutes, the faster modes 20. The threaded runs below read the limit back
    // from these options, so that both surfaces answer the same request.
    const StreetOptions o = options_with(mode == StreetMode::Walk ? 45 : 20, 1);
    auto s1 = street_travel_time_surface(net, origins, mode, o, pcts, 11);
    ASSERT_TRUE(s1.ok()) << s1.error().text();
    const WebMercatorGrid grid = *grid_for_network(layer, 11);
    EXPECT_EQ(s1->grid, grid);
    EXPECT_EQ(s1->n_origins, origins.size());
    const size_t n = static_cast<size_t>(grid_cell_count(grid));
    ASSERT_EQ(s1->times.size(), origins.size() * n);

    // A cell's link depends on the mode but not on the origin, so the cells are linked once here
    // and the links are used for every origin.
    const std::vector<Linkage> cells = link_grid_cells(layer, grid, mode, 1, new_cancel_flag());
    const StreetRouter router = new_street_router(layer, mode, o.walk_speed, o.bike_speed, o.max_lts);
    // One state serves all origins in turn. route_from_origin has to run before the cell loop,
    // because time_to_linkage takes its times from the search held in this state.
    StreetSearchState state = new_street_search_state(layer);
    std::vector<uint32_t> scratch;
    size_t reached = 0, zero = 0;
    for (size_t i = 0; i < origins.size(); ++i) {
      const Linkage origin = link_point_standard(layer, origins[i].lat, origins[i].lon, mode, scratch);
      ASSERT_TRUE(origin.found);
      // The appended origin must find no street within 300 m, or it would not show that origins
      // are linked over the wider distance. The assertion above has already shown that the
      // standard linking finds one.
      if (i + 1 == origins.size())
        ASSERT_FALSE(link_point_to_street(layer, origins[i].lat, origins[i].lon, 300, mode, scratch).found);
      // The search limit is in seconds: 45 minutes become 2700, 20 minutes 1200.
      route_from_origin(layer, router, origin, o.max_trip_duration * 60, state);
      size_t wrong = 0, first = 0;
      for (size_t c = 0; c < n; ++c) {
        int32_t want = kUnreachedTime;
        if (cells[c].found)
          if (std::optional<int64_t> t = time_to_linkage(layer, router, origin, cells[c], state))
            want = static_cast<int32_t>(std::min<int64_t>(*t, 2147483646) / 60);
        // The counter rises only on a mismatch, because && stops at equal values, and the first
        // wrong cell is kept. That gives one message per origin instead of one per cell.
        if (s1->times[i * n + c] != want && wrong++ == 0) first = c;
        reached += want != kUnreachedTime;
        zero += want == 0;
      }
      EXPECT_EQ(wrong, 0u) << street_mode_text(mode) << " origin " << i << ", first at cell " << first;
      // Without this an origin that reached nothing on either side would agree everywhere and
      // prove nothing.
      EXPECT_GT(reached_of_origin(s1->times, i, n), 0u) << street_mode_text(mode) << " origin " << i;
    }
    // Both counts run over all origins of one mode.
    EXPECT_GT(reached, 100u);
    EXPECT_GT(zero, 0u);  // cells reached within a minute hold 0
    // With five origins, 2 threads must share the work and 15 are more than there are origins.
    // Neither may change a single time or its place.
    for (const size_t threads : {2u, 15u}) {
      auto s = street_travel_time_surface(net, origins, mode, options_with(o.max_trip_duration, threads), pcts, 11);
      ASSERT_TRUE(s.ok());
      EXPECT_EQ(s->times, s1->times) << threads << " threads";
    }
  }
}

// Seconds are cut down to whole minutes, not rounded: 59 gives 0 and 119 gives 1. A missing time
// becomes the unreached value.
TEST(StreetSurface, CellMinutes) {
  struct Case {
    std::optional<int64_t> seconds;
    int32_t minutes;
  };
  // The last case, 2^40 seconds, needs the cap to come before the narrowing to 32 bits: its low 32
  // bits are all zero, so narrowing first would give 0 minutes.
  const Case cases[] = {
      {std::nullopt, kUnreachedTime}, {0, 0}, {59, 0}, {60, 1}, {119, 1},
      // Held at 2147483646 s, so a reached cell never reads as unreached.
      {2147483646, 35791394}, {2147483647, 35791394}, {int64_t{1} << 40, 35791394},
  };
  // A missing time is printed as -1 in the failure message.
  for (const Case& c : cases) EXPECT_EQ(cell_minutes(c.seconds), c.minutes) << c.seconds.value_or(-1);
}

TEST(StreetSurface, PercentilesAreCheckedThenSortedAndEverySlotRepeatsTheCells) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = atlanta();
  const std::vector<GeoPoint> origins = atlanta_origins();
  const StreetOptions o = options_with(30, 2);
  struct Refused {
    std::vector<int32_t> percentiles;
    const char* text;
  };
  // Six percentiles are refused for their number although each is in range. In the last case both
  // values are out of range and the text names 0, the first one given.
  const Refused refused[] = {
      {{}, "between 1 and 5 percentiles are allowed, got 0"},
      {{10, 20, 30, 40, 50, 60}, "between 1 and 5 percentiles are allowed, got 6"},
      {{50, 100}, "percentiles must be in 1..=99, got 100"},
      {{0, 100}, "percentiles must be in 1..=99, got 0"},
  };
  for (const Refused& r : refused) {
    auto s = street_travel_time_surface(net, origins, StreetMode::Walk, o, r.percentiles, 10);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), r.text);
  }
  // The lists are out of order on purpose, and 75 stands twice: sorting must keep the duplicate,
  // giving 5, 75, 75.
  const int32_t one[] = {50}, unsorted[] = {90, 10}, three[] = {75, 5, 75};
  // Street times here don't vary by percentile, so this surface with a single slot is the
  // yardstick for every slot of the other two.
  auto base = street_travel_time_surface(net, origins, StreetMode::Walk, o, one, 10);
  auto two = street_travel_time_surface(net, origins, StreetMode::Walk, o, unsorted, 10);
  auto rep = street_travel_time_surface(net, origins, StreetMode::Walk, o, three, 10);
  ASSERT_TRUE(base.ok() && two.ok() && rep.ok());
  EXPECT_EQ(two->percentiles, (std::vector<int32_t>{10, 90}));
  EXPECT_EQ(rep->percentiles, (std::vector<int32_t>{5, 75, 75}));
  const size_t n = static_cast<size_t>(grid_cell_count(base->grid));
  for (size_t i = 0; i < origins.size(); ++i)
    for (size_t p = 0; p < 3; ++p)
      for (size_t c = 0; c < n; ++c) {
        // The same cell in two layouts: for origin 1 and slot 2 the block starts at (1 * 3 + 2) *
        // n = 5n here and at n in the base surface.
        ASSERT_EQ(rep->times[(i * 3 + p) * n + c], base->times[i * n + c]);
        // This surface has two slots per origin. A slot index of 2 would land in the next origin's
        // block, or past the end for the last origin.
        if (p < 2) ASSERT_EQ(two->times[(i * 2 + p) * n + c], base->times[i * n + c]);
      }
}

TEST(StreetSurface, OptionsScenarioAndGridAreCheckedInTurn) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = atlanta();
  const std::vector<GeoPoint> origins = atlanta_origins();
  const int32_t pcts[] = {50};
  StreetOptions o = options_with(30, 2);
  o.scenario.carspeed_scale = 1.0f;  // changes nothing: accepted
  EXPECT_TRUE(street_travel_time_surface(net, origins, StreetMode::Car, o, pcts, 9).ok());
  struct Case {
    float scale;
    int32_t max_lts, zoom;
    const char* text;
  };
  // Rows with two faults fix the order of the checks. Scale 1.1 with zoom 13 gets the scenario's
  // text, so the scenario comes before the grid. NaN also differs from 1 but gets the text about
  // its value, so the options are checked before the scenario.
  const Case cases[] = {
      {1.1f, 2, 10, "travel-time surfaces take no scenario: isochrone() has no new_carspeeds, carspeed_scale or new_lts"},
      {NAN, 2, 10, "carspeed_scale must be a finite number of at least 0, got NaN"},
      {1.0f, 5, 10, "max_lts must be from 1 to 4 (the highest level of traffic stress), got 5"},
      {1.1f, 2, 13, "travel-time surfaces take no scenario: isochrone() has no new_carspeeds, carspeed_scale or new_lts"},
      {1.0f, 2, 13, "zoom must be from 9 to 12, got 13"},
      {1.0f, 2, 8, "zoom must be from 9 to 12, got 8"},
  };
  for (const Case& c : cases) {
    StreetOptions k = options_with(30, 2);
    k.scenario.carspeed_scale = c.scale;
    k.max_lts = static_cast<uint32_t>(c.max_lts);
    auto s = street_travel_time_surface(net, origins, StreetMode::Car, k, pcts, c.zoom);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().text(), c.text);
  }
  // New levels of traffic stress are refused as well, not only a car speed scale. Assigning the
  // whole scenario replaces the scale of 1 set at the top.
  Scenario ways;
  ways.new_lts = NewLts::by_ways({{1, 3}});
  o.scenario = ways;
  auto s = street_travel_time_surface(net, origins, StreetMode::Bicycle, o, pcts, 10);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "travel-time surfaces take no scenario: isochrone() has no new_carspeeds, carspeed_scale or new_lts");
  // A network without streets has no grid.
  const Network empty;
  auto none = street_travel_time_surface(empty, origins, StreetMode::Walk, options_with(30, 1), pcts, 10);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "the network has no streets to make a grid of");
}

TEST(StreetSurface, UnlinkableOriginsAreUnreachedEverywhereAndCancellationStopsTheWork) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = atlanta();
  const int32_t pcts[] = {20, 80};
  // The origin that can be linked stands between two that can't, so a block written to the wrong
  // place would show on either side.
  const std::vector<GeoPoint> origins = {{0, 0}, {33.7490, -84.3880}, {NAN, -84.3880}};
  auto s = street_travel_time_surface(net, origins, StreetMode::Walk, options_with(30, 3), pcts, 10);
  ASSERT_TRUE(s.ok());
  // The length of one origin's block: two percentiles times the number of cells.
  const size_t block = 2 * static_cast<size_t>(grid_cell_count(s->grid));
  size_t reached = 0;
  for (size_t i = 0; i < 3 * block; ++i) {
    if (i < block || i >= 2 * block) ASSERT_EQ(s->times[i], kUnreachedTime) << i;
    else reached += s->times[i] != kUnreachedTime;
  }
  EXPECT_GT(reached, 0u);
  // No origin: a surface without blocks.
  auto empty = street_travel_time_surface(net, {}, StreetMode::Walk, options_with(30, 3), pcts, 10);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->n_origins, 0u);
  EXPECT_TRUE(empty->times.empty());

  // A flag raised before the start: the driver answers Cancelled (here at
  // the linking of a grid not cached yet) and a worker takes no origin.
  StreetOptions o = options_with(30, 2);
  cancel(o.cancel);
  auto c = street_travel_time_surface(net, origins, StreetMode::Walk, o, pcts, 12);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().is_cancelled());
  auto c2 = street_travel_time_surface(net, origins, StreetMode::Walk, o, pcts, 10);  // grid cached
  ASSERT_FALSE(c2.ok());
  EXPECT_TRUE(c2.error().is_cancelled());
  // Zoom 10 on foot was already linked for the first surface in this test, and its grid is used
  // again, so the worker's blocks can be compared with that surface.
  const GridLinks links = *grid_links(net.street_layer, s->grid, StreetMode::Walk, 1, new_cancel_flag());
  // The arguments are walking speed, cycling speed and highest stress level. The walking times
  // must come out as they do with the default options, because the last loop compares the blocks
  // with the surface made from those.
  const StreetRouter router = new_street_router(net.street_layer, StreetMode::Walk, 3.6, 12, 2);
  // The 2 is the number of percentile slots, and 1800 is the 30 minute limit in seconds.
  StreetSurfaceWork work{net.street_layer, *links, o.cancel, {}, origins, StreetMode::Walk, 2, links->size(), router, 1800};
  EXPECT_TRUE(street_surface_worker(work).empty());
  // The counter still stands at 0, so the flag is looked at before an origin is claimed.
  EXPECT_EQ(work.next_origin.load(), 0u);
  // An unraised flag: the worker takes every origin, in order, on its own.
  const CancelFlag go = new_cancel_flag();
  StreetSurfaceWork all{net.street_layer, *links, go, {}, origins, StreetMode::Walk, 2, links->size(), router, 1800};
  // Called directly on this thread, the one worker claims origins 0, 1 and 2 in turn. Origins that
  // can't be linked still yield a block, which is why three are expected.
  const std::vector<OriginBlock> blocks = street_surface_worker(all);
  ASSERT_EQ(blocks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(blocks[i].origin, i);
    // Origin i owns the times from i * block up to (i + 1) * block, both percentile slots
    // included.
    EXPECT_EQ(blocks[i].block, std::vector<int32_t>(s->times.begin() + i * block, s->times.begin() + (i + 1) * block));
  }
}

// ---- the columns of two requests, for the R routine's test --------------------------------

struct Request {
  // Passed on to the comparison, where it tells the two requests' committed columns apart.
  const char* name;
  const char* area;
  StreetMode mode;
  std::vector<GeoPoint> origins;
  std::vector<double> cutoffs;
  std::vector<int32_t> percentiles;
  // In both requests the limit of 40 minutes lies above the largest cutoff of 30, so cells a
  // little past the outermost cutoff still carry a time.
  int32_t zoom, max_trip_duration, max_lts;
};

// The same requests stand in tests/testthat/test-isochrone-polygons.R.
std::vector<Request> requests() {
  return {
      {"atlanta-walk", "atlanta", StreetMode::Walk, {{33.7490, -84.3880}, {33.7625, -84.3920}},
       {10, 20, 30}, {50}, 10, 40, 2},
      {"portland-bicycle", "portland", StreetMode::Bicycle, {{45.5231, -122.6765}, {45.5120, -122.6500}},
       {15, 30}, {25, 75}, 10, 40, 3},
  };
}

// Runs each request from network to surface and hands that to the comparison with its cutoffs.
// Changing a request here means changing its twin in the R test and the committed columns too.
TEST(StreetSurface, PolygonColumnsOfTwoRequestsAsCommitted) {
  VK_REQUIRE_SHARED_DATA();
  for (const Request& r : requests()) {
    StreetOptions o = options_with(r.max_trip_duration, 0);
    o.max_lts = static_cast<uint32_t>(r.max_lts);
    auto s = street_travel_time_surface(testing::shared_network(r.area), r.origins, r.mode, o, r.percentiles, r.zoom);
    ASSERT_TRUE(s.ok()) << s.error().text();
    testing::expect_committed_polygons(r.name, *s, r.cutoffs);
  }
}

// The counts nest: n_polygons has an entry per band, n_rings per polygon and n_points per ring.
// Band one has one polygon with an outer ring of 5 points and a hole of 4, hence 9 coordinates.
// Band two has no polygon and adds a 0 to n_polygons but nothing to the other counts. Origins 0
// and 1 come out as 1 and 2.
TEST(StreetSurface, ColumnCountsAddUp) {
  std::vector<IsochroneBand> bands(2);
  bands[0] = {{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{0.2, 0.2}, {0.4, 0.2}, {0.2, 0.4}, {0.2, 0.2}}}}, 0, 50, 30};
  bands[1] = {{}, 1, 90, 15};
  const IsochroneColumns c = isochrone_columns(bands);
  EXPECT_EQ(c.origin, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(c.isochrone, (std::vector<double>{30, 15}));
  EXPECT_EQ(c.percentile, (std::vector<int32_t>{50, 90}));
  EXPECT_EQ(c.n_polygons, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(c.n_rings, (std::vector<int32_t>{2}));
  EXPECT_EQ(c.n_points, (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(c.x.size(), 9u);
  // Points 0 to 4 are the outer ring, so index 6 is the hole's second point, (0.4, 0.2). Swapped
  // coordinates would give 0.4.
  EXPECT_EQ(c.y[6], 0.2);
}

}  // namespace
}  // namespace velkora
