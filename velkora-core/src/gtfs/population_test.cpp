/*
 * Checks the population grid from both sides: the static mapping of coordinates to bit numbers,
 * and the embedded cells reached through population_grid(). The mapping and bound tests need no
 * embedded data, as they call cell_bit() directly or build small bit sets by hand. The others
 * share the one grid of the process, so whichever asks first makes it inflate.
 */
#include "gtfs/population.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace velkora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PopulationGrid, CitiesArePopulatedAndOpenSeaIsNot) {
  struct Case {
    const char* place;
    double lat, lon;
    bool populated;
  } cases[] = {
      {"Paris", 48.85, 2.35, true},
      {"Sao Paulo", -23.55, -46.63, true},
      {"New York", 40.71, -74.01, true},
      {"Tokyo", 35.68, 139.69, true},
      {"Sydney", -33.87, 151.21, true},
      {"Honolulu", 21.31, -157.86, true},
      {"Reykjavik", 64.15, -21.94, true},
      {"Ushuaia", -54.80, -68.30, true},
      {"Pacific", 0, -150, false},
      {"Gulf of Guinea", 0, 0, false},
      {"mid-Atlantic", 30, -40, false},
      {"Indian Ocean", -30, 80, false},
      {"no coordinates", kNaN, kNaN, false},
      {"no latitude", kNaN, 2.35, false},
      {"no longitude", 48.85, kNaN, false},
      {"north of the grid", 86, 2.35, false},
  };
  // Two kinds of false meet here. Latitude 0, longitude 0 is an ordinary cell (row 232, column
  // 720) whose bit is clear, while NaN and latitude 86 get no bit number at all.
  const PopulationGrid& grid = population_grid();
  for (const auto& c : cases) EXPECT_EQ(grid.populated(c.lat, c.lon), c.populated) << c.place;
}

TEST(PopulationGrid, CellsRunFromTheNorthWestRowByRow) {
  struct Case {
    double lat, lon;
    uint32_t bit;
  } cases[] = {
      {84.99, -180, 0},
      {84.76, -179.76, 0},
      {84.74, -180, 1440},
      {84.99, 179.99, 1439},
      {-58, -180, 571 * 1440},
      {-57.76, 179.99, 572 * 1440 - 1},
      // Paris: column trunc(182.35 * 4) = 729, row trunc(106.85 * 4) = 427.
      {48.85, 2.35, (571 - 427) * 1440 + 729},
      // Longitude 180 is the east edge of the last column, not the next band.
      {84.99, 180, 1439},
      {-58, 180, 572 * 1440 - 1},
  };
  // The rows just inside an edge pin the truncation: latitude 84.74 gives row trunc(570.96) = 570,
  // so band 571 - 570 = 1 and bit 1440, while longitude -179.76 gives trunc(0.96) = 0 and stays in
  // column 0.
  for (const auto& c : cases) {
    auto b = PopulationGrid::cell_bit(c.lat, c.lon);
    ASSERT_TRUE(b.has_value()) << c.lat << ", " << c.lon;
    EXPECT_EQ(*b, c.bit) << c.lat << ", " << c.lon;
  }
  // A longitude just past 180 is off the map rather than in column 0 of the
  // band to the south; the same for the other edges.
  const double outside[][2] = {
      {10, 180.0001}, {10, 190},  {10, -180.0001}, {10, -190}, {85, 0},       {86, 0},
      {-58.0001, 0},  {-90, 0},   {kNaN, 0},       {0, kNaN},  {kInf, 0},     {0, -kInf},
      {1e300, 0},     {-1e300, 0}, {0, 1e300},
  };
  // The infinities and 1e300 fit no integer type, and converting such a double is undefined in
  // C++, so the range has to be tested before the truncation.
  for (const auto& p : outside)
    EXPECT_FALSE(PopulationGrid::cell_bit(p[0], p[1]).has_value()) << p[0] << ", " << p[1];
  // The largest latitude below 85 stays in the first band.
  EXPECT_EQ(PopulationGrid::cell_bit(std::nextafter(85.0, 0.0), -180), 0u);
}

TEST(PopulationGrid, BoundIsOnePastTheHighestSetBit) {
  std::vector<uint8_t> bits(PopulationGrid::kBytes, 0);
  EXPECT_EQ(PopulationGrid(bits).bound(), 0u);
  bits[0] = 0x20;  // bit 5
  EXPECT_EQ(PopulationGrid(bits).bound(), 6u);
  bits[1000] = 0x81;  // bits 8000 and 8007
  PopulationGrid g(bits);
  // Bit 8006 lies below the bound and is clear in its byte. Bits 8008 and 0xFFFFFFFF are turned
  // away by the bound before the vector is indexed.
  EXPECT_EQ(g.bound(), 8008u);
  EXPECT_TRUE(g.bit(8007));
  EXPECT_FALSE(g.bit(8006));
  EXPECT_FALSE(g.bit(8008));
  EXPECT_FALSE(g.bit(0xFFFFFFFFu));
  // The top bit of the last byte is 102,959 * 8 + 7 = 823,679, the last cell of the grid.
  bits.back() = 0x80;
  EXPECT_EQ(PopulationGrid(bits).bound(), PopulationGrid::kBits);
}

TEST(PopulationGrid, EmbeddedDataInflatesToTheGeneratedLandMask) {
  const PopulationGrid& grid = population_grid();
  ASSERT_EQ(grid.bits().size(), PopulationGrid::kBytes);
  size_t set = 0;
  for (uint8_t b : grid.bits()) set += std::popcount(b);
  // The count the generating script reported.
  EXPECT_EQ(set, 260798u);
  // With a bound of 0, bound() - 1 would wrap to 0xFFFFFFFF, for which bit() gives false, so the
  // next check would fail without an access out of range.
  EXPECT_GT(grid.bound(), 0u);
  EXPECT_TRUE(grid.bit(grid.bound() - 1));
  // No land reaches the southernmost band (south of Cape Horn).
  EXPECT_LT(grid.bound(), 571u * 1440u);
}

TEST(PopulationGrid, ConcurrentFirstCallsShareOneGrid) {
  std::vector<const PopulationGrid*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that no longer grows, so no lock is needed; the
  // joins come before the elements are read.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &population_grid(); });
  for (auto& t : threads) t.join();
  for (const PopulationGrid* g : seen) EXPECT_EQ(g, seen[0]);
  EXPECT_TRUE(seen[0]->populated(48.85, 2.35));
}

}  // namespace
}  // namespace velkora
