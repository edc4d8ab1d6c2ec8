// The cell cap of the libstdc++ order, on surfaces of one block of 33.8
// million cells (135 MB of times, 270 MB of pixel coordinates).
#include <gtest/gtest.h>

#include <vector>

#include "isochrone/isoband.hpp"

namespace velkora {
namespace {

TEST(IsochronePolygonsLarge, LibstdcxxOrderRefusesGridsAboveTheCellCap) {
  TravelTimeSurface s;
  s.percentiles = {50};
  s.n_origins = 1;
  s.grid = WebMercatorGrid{10, 0, 0, 33824573, 1};
  s.times.assign(33824573, 0);
  const std::vector<double> cutoffs = {30};
  const auto refused = isochrone_polygons(s, cutoffs);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "isochrone grid of 33824573 cells is too large to order its polygons as libstdc++ does "
            "(at most 33824572 cells)");
  // The cap is a test of every block: a surface without blocks passes.
  TravelTimeSurface no_origins = s;
  no_origins.n_origins = 0;
  no_origins.times.clear();
  const auto empty = isochrone_polygons(no_origins, cutoffs);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The alternate order has no cap; one row has no squares.
  const auto alternate = isochrone_polygons_ordering(s, cutoffs, false);
  ASSERT_TRUE(alternate.ok());
  ASSERT_EQ(alternate->size(), 1u);
  EXPECT_TRUE((*alternate)[0].polygons.empty());

  s.grid.width = 33824572;
  s.times.resize(33824572);
  const auto at_cap = isochrone_polygons(s, cutoffs);
  ASSERT_TRUE(at_cap.ok()) << at_cap.error().text();
  ASSERT_EQ(at_cap->size(), 1u);
  EXPECT_TRUE((*at_cap)[0].polygons.empty());
}

}  // namespace
}  // namespace velkora
