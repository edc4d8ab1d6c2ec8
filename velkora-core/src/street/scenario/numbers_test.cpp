// Number texts of scenario inputs: way ids and LTS values as R writes
// integers, and the float rounding of R's doubles.
#include "street/scenario/numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "test_support.hpp"

namespace velkora {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ParseRInteger, SyntaxAndRange) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"000000000000000000000000009223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const Case& c : cases) EXPECT_EQ(parse_r_integer(c.text), c.expected) << "'" << c.text << "'";
}

TEST(IsRInteger, ThirtyTwoBitRange) {
  EXPECT_TRUE(is_r_integer("2147483647"));
  EXPECT_TRUE(is_r_integer("-2147483648"));
  EXPECT_TRUE(is_r_integer("+3"));
  EXPECT_FALSE(is_r_integer("2147483648"));
  EXPECT_FALSE(is_r_integer("-2147483649"));
  EXPECT_FALSE(is_r_integer("2.0"));
  EXPECT_FALSE(is_r_integer(""));
}

TEST(NearestFloat, RoundsOnceAndOverflowsToInfinity) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const struct {
    double v;
    float expected;
  } cases[] = {
      {0.1, 0.1f},
      {1.0, 1.0f},
      {-0.0, -0.0f},
      {1.0 + 0x1p-24, 1.0f},               // a tie goes to the even neighbour
      {1.0 + 0x1.8p-24, 1.0f + 0x1p-23f},  // past the tie, up
      {1e-46, 0.0f},
      {0x1.fffffep127, kMax},
      {0x1.fffffefffffffp127, kMax},       // just short of half a step beyond
      {0x1.ffffffp127, kInf},               // exactly half a step beyond
      {1e39, kInf},
      {-1e39, -kInf},
      {std::numeric_limits<double>::max(), kInf},
      {-std::numeric_limits<double>::infinity(), -kInf},
  };
  for (const auto& c : cases) {
    const float got = nearest_float(c.v);
    EXPECT_EQ(got, c.expected) << c.v;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.v;
  }
  EXPECT_TRUE(std::isnan(nearest_float(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace velkora
