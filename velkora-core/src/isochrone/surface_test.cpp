/*
 * Checks the cutoff rules and the block layout of a surface on small values made by hand. The two
 * cutoff tests run tables in which an empty error text means the input is accepted, and otherwise
 * the exact message must match. The layout test fills a surface with its own indices, so that a
 * value read back tells its position.
 */
#include "isochrone/surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CheckCutoffs, RefusesOrGivesTheCanonicalList) {
  struct Case {
    std::vector<double> in;
    std::vector<double> canonical;  // empty when refused
    std::string error;
  };
  // The rows with -1 and NaN in either order show that the first bad value as given is named,
  // before any sorting. The row with -1e21 shows that the number is written out in full digits,
  // without an exponent.
  const std::vector<Case> cases = {
      {{}, {}, "cutoffs must have at least one value"},
      {{0}, {}, "cutoffs must contain at least one value greater than 0"},
      {{0, -0.0}, {}, "cutoffs must contain at least one value greater than 0"},
      {{30, -1, kNaN}, {}, "cutoffs must be finite and at least 0, got -1"},
      {{30, kNaN, -1}, {}, "cutoffs must be finite and at least 0, got NaN"},
      {{kNaN}, {}, "cutoffs must be finite and at least 0, got NaN"},
      {{kInf}, {}, "cutoffs must be finite and at least 0, got inf"},
      {{5, -kInf}, {}, "cutoffs must be finite and at least 0, got -inf"},
      {{-0.1}, {}, "cutoffs must be finite and at least 0, got -0.1"},
      {{1e21, -1e21}, {}, "cutoffs must be finite and at least 0, got -1000000000000000000000"},
      {{45, 15, 30, 15, 0}, {15, 30, 45}, ""},
      {{-0.0, 0.5}, {0.5}, ""},
      {{60, 59.999, 60}, {59.999, 60}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const auto r = check_cutoffs(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.canonical);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(LargestCutoff, TruncatesToWholeMinutesBelowTwoToThe31) {
  struct Case {
    std::vector<double> in;
    int32_t minutes;
    std::string error;
  };
  // The refusal starts exactly at 2^31, and a faulty list gets the message of the cutoff check
  // before any size is looked at.
  const std::vector<Case> cases = {
      {{0.5}, 0, ""},
      {{30.9, 10}, 30, ""},
      {{2147483647.5}, 2147483647, ""},
      {{2147483648.0}, 0, "the largest cutoff (2147483648) is too large"},
      {{15, 1e300}, 0,
       "the largest cutoff (1" + std::string(300, '0') + ") is too large"},
      {{}, 0, "cutoffs must have at least one value"},
      {{0}, 0, "cutoffs must contain at least one value greater than 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const auto r = largest_cutoff(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(*r, c.minutes);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(SurfaceTimes, BlocksRunByOriginThenPercentile) {
  TravelTimeSurface s;
  s.percentiles = {25, 50};
  s.n_origins = 2;
  s.grid = WebMercatorGrid{10, 100, 200, 3, 2};
  // Two origins, two slots and 3 x 2 cells make 24 times, each equal to its index. Origin 1, slot
  // 0 starts at (1 * 2 + 0) * 6 = 12 and ends at 17.
  for (int32_t i = 0; i < 24; ++i) s.times.push_back(i);
  for (size_t o = 0; o < 2; ++o)
    for (size_t p = 0; p < 2; ++p) {
      const auto block = surface_times(s, o, p);
      ASSERT_EQ(block.size(), 6u);
      // Comparing addresses shows that the block is a view into the times and not a copy.
      EXPECT_EQ(block.data(), s.times.data() + (o * 2 + p) * 6);
    }
  EXPECT_EQ(surface_times(s, 1, 0)[0], 12);
  EXPECT_EQ(surface_times(s, 1, 0)[5], 17);
  try {
    (void)surface_times(s, 2, 0);
    FAIL() << "no fault";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "(2, 0) is out of range");
  }
  // Slot 2 of origin 0 would start at 12, inside the list but in origin 1's block, so the slot
  // itself has to be checked.
  EXPECT_THROW((void)surface_times(s, 0, 2), std::logic_error);
  // With 23 times left, the block of origin 1 and slot 1 needs 24 and fails, while slot 0 ends at
  // 18 and can still be read.
  s.times.pop_back();  // shorter than its layout
  EXPECT_THROW((void)surface_times(s, 1, 1), std::logic_error);
  EXPECT_EQ(surface_times(s, 1, 0).size(), 6u);
}

}  // namespace
}  // namespace velkora
