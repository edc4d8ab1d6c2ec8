// Number texts of scenario inputs: way ids and LTS values as R writes
// integers, factors and speeds in Java's decimal Double syntax read to single
// precision (checked against Java 17's Float.valueOf, tests/reference/java-float),
// and the plain decimal text of floats in messages.
#include "numerics/number_text.hpp"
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

TEST(ParseJavaFloat, DecimalSyntax) {
  struct Case {
    const char* text;
    std::optional<float> expected;  // NaN compared as NaN
  } cases[] = {
      {"  1.5  ", 1.5f},
      {"1.5f", 1.5f},
      {"1.5D", 1.5f},
      {"+1.5d", 1.5f},
      {"1e3", 1000.0f},
      {"1E+3", 1000.0f},
      {"1000.", 1000.0f},
      {".5", 0.5f},
      {"-0", -0.0f},
      {"Infinity", kInf},
      {"-Infinity", -kInf},
      {"NaN", std::numeric_limits<float>::quiet_NaN()},
      {"-NaN", std::numeric_limits<float>::quiet_NaN()},
      {"1e39", kInf},
      {"-1e39", -kInf},
      {"1e-46", 0.0f},
      {"1e99999999999999999999999", kInf},
      {"1e-99999999999999999999999", 0.0f},
      {"0e99999999999999999999999", 0.0f},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"Infinityf", std::nullopt},
      {"1.5dd", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x10", std::nullopt},
      {"0x1p3", std::nullopt},
      {"1,5", std::nullopt},
      {"1 5", std::nullopt},
      {"--1", std::nullopt},
      {"1..5", std::nullopt},
      {"1e+", std::nullopt},
      {"50 km/h", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_java_float(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "'" << c.text << "'";
    if (!got) continue;
    if (std::isnan(*c.expected))
      EXPECT_TRUE(std::isnan(*got)) << "'" << c.text << "'";
    else
      EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(*c.expected)) << "'" << c.text << "'";
  }
}

TEST(ParseJavaFloat, AgreesWithJavaFloatValueOf) {
  // Syntax, trimming and single rounding (ties, long texts beyond double
  // precision, the float range's ends) as Java 17 reads them.
  const auto path = std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/java-float/floats.ref";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string hex, bits;
  size_t n = 0;
  while (in >> hex >> bits) {
    std::string text;
    if (hex != "-")
      for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const auto got = parse_java_float(text);
    ++n;
    if (bits == "ERR") {
      EXPECT_FALSE(got) << "'" << text << "' gave " << *got;
      continue;
    }
    ASSERT_TRUE(got) << "'" << text << "'";
    const float expected = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(bits, nullptr, 16)));
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(*got)) << "'" << text << "'";
    else
      EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(expected))
          << "'" << text << "': " << *got << " vs " << expected;
  }
  EXPECT_GE(n, 2000u);
}

TEST(PlainFloatText, FewestDigitsWithoutExponent) {
  struct Case {
    float v;
    const char* expected;
  } cases[] = {
      {-1.0f, "-1"},
      {-0.25f, "-0.25"},
      {-0.1f, "-0.1"},
      {1.5f, "1.5"},
      {-123456.7f, "-123456.7"},
      {-1e30f, "-1000000000000000000000000000000"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {-1e-45f, "-0.000000000000000000000000000000000000000000001"},
      {-1.25e-7f, "-0.000000125"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-kInf, "-inf"},
      {kInf, "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_float_text(c.v), c.expected);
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
