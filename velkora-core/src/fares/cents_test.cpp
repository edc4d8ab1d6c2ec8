#include "fares/cents.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "numerics/number_text.hpp"
#include "numerics_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FormatFareNumber, Examples) {
  const std::pair<double, const char*> cases[] = {
      {kNaN, "NaN"},
      {kInf, "Inf"},
      {-kInf, "-Inf"},
      // Four decimals, trailing zeros dropped, ties to the even digit.
      {2, "2"},
      {1.5, "1.5"},
      {1.05, "1.05"},
      {12.34567, "12.3457"},
      {0.99996, "1"},
      {0.00002, "0"},
      {-0.00002, "-0"},
      {-1, "-1"},
      {-0.5, "-0.5"},
      {1.00005, "1.0001"},
      {2147483646.99995, "2147483646.9999"},
      {0.00005, "0"},  // f is exactly 0.5: the even 0
      {0.00015, "0.0001"},  // f lies just below 1.5
      {2.99999, "3"},
      // Exponent form: 0, the bounds, negative numbers with four digits.
      {0, "0.0000e0"},
      {-0.0, "-0.0000e0"},
      {1e-5, "1.0000e-5"},
      {1e-6, "1.0000e-6"},
      {3000000000, "3.0000000000000e9"},
      {2147483647, "2.1474836470000e9"},
      {1e20, "1.00000000000000e20"},
      {-3000000000, "-3.0000e9"},
      {-1e-6, "-1.0000e-6"},
      {1e300, "1.00000000000000e300"},
      {5e-324, "4.9407e-324"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(format_fare_number(x), want) << x;
}

TEST(FareToCents, Examples) {
  const std::pair<double, int32_t> cases[] = {
      {4.35, 435},  {2.675, 268}, {12.34567, 1235}, {0.125, 13},        {0.015, 2},
      {0.005, 1},   {1e-6, 0},    {-1, -100},       {kInf, 2147483647}, {-kInf, -2147483648},
      {kNaN, 0},    {0, 0},       {21474836.47, 2147483647},           {1e39, 2147483647},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(fare_to_cents(x), want) << x;
  EXPECT_EQ(fare_to_f32(3.14159265358979), 3.1416f);  // through the text "3.1416"
  EXPECT_TRUE(std::isnan(fare_to_f32(kNaN)));
  EXPECT_EQ(fare_to_f32(1e39), std::numeric_limits<float>::infinity());
}

TEST(SettingToI32, WholeNumbersOrTheRangeFailure) {
  const std::pair<double, int32_t> cases[] = {
      {1.5, 1}, {2.99999, 3}, {0, 0}, {-0.5, 0}, {kInf, -1}, {2147483647, 2147483647},
      {-2147483646.5, -2147483646}, {1e-6, 0}, {120, 120},
      {2147483646.99999, 2147483647},  // the four decimals carry into the whole number "2147483647"
  };
  for (const auto& [x, want] : cases) {
    const auto r = setting_to_i32(x, "max_discounted_transfers");
    ASSERT_TRUE(r.ok()) << x << ": " << r.error();
    EXPECT_EQ(*r, want) << x;
  }
  const std::pair<double, const char*> failures[] = {
      {3e9, "max_discounted_transfers (3.0000000000000e9) is out of the range of a 32-bit integer"},
      {-3e9, "max_discounted_transfers (-3.0000e9) is out of the range of a 32-bit integer"},
      // A negative number in exponent form keeps four digits: -2^31 reads as -2147500000.
      {-2147483648.0, "max_discounted_transfers (-2.1475e9) is out of the range of a 32-bit integer"},
      {kNaN, "max_discounted_transfers (NaN) is out of the range of a 32-bit integer"},
      {-kInf, "max_discounted_transfers (-Inf) is out of the range of a 32-bit integer"},
  };
  for (const auto& [x, want] : failures) {
    const auto r = setting_to_i32(x, "max_discounted_transfers");
    ASSERT_FALSE(r.ok()) << x;
    EXPECT_EQ(r.error(), want);
  }
}

// 10^5 doubles (any bit pattern, money, midpoints of the fourth decimal, the
// bounds of the four-decimal form, powers of ten, amounts near the float
// range) against tests/reference/fares/make_fare_numbers.py: the text by
// Python's double arithmetic and '%.*e', the cents by struct's float32.
TEST(FareNumbers, MatchThePythonReference) {
  const auto lines = testing::read_reference_lines(testing::reference_file("fares/fare_numbers.txt.gz"));
  size_t bad = 0;
  for (const std::string& line : lines) {
    const auto f = testing::fields(line);
    ASSERT_EQ(f.size(), 3u) << line;
    const double x = testing::double_from_hex_bits(f[0]);
    const std::string text = format_fare_number(x);
    const int32_t cents = fare_to_cents(x);
    if ((text != f[1] || std::to_string(cents) != f[2]) && ++bad <= 10)
      ADD_FAILURE() << f[0] << ": got " << text << " " << cents << ", want " << f[1] << " " << f[2];
  }
  EXPECT_EQ(lines.size(), 100000u);
  EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace velkora
