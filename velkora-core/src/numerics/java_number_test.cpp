// Java's number syntax: Integer.parseInt and Double.parseDouble (checked
// against Java 17, tests/reference/jparse) and Float.valueOf without its
// hexadecimal form (tests/reference/java-float).
#include "numerics/java_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "test_support.hpp"

namespace velkora {
namespace {

// Checks the three parsers in two ways: against tables of texts written out here, and against
// reference files that pair hex-encoded texts with recorded results. An empty optional means a
// refused text, so the comparisons cover acceptance as well as value. Doubles are compared through
// their printed digits or bits and floats through their bits, which tells -0 from 0, something a
// plain == would miss. The file-driven tests also count the records they read, so a truncated file
// cannot pass unnoticed.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Seventeen significant digits identify a double uniquely, so equal strings mean equal values, and
// -0 prints with its sign. A refused text becomes "none", which no number prints as.
std::string show(std::optional<double> v) {
  if (!v) return "none";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", *v);
  return buf;
}

TEST(JavaInt, AcceptsExactlyJavaIntegers) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"+7", 7},        {"-0", 0},          {"007", 7},
      {"2147483647", 2147483647},           {"2147483648", std::nullopt},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", std::nullopt},        {" 7", std::nullopt},
      {"7 ", std::nullopt},                 {"1.0", std::nullopt},
      {"+", std::nullopt},                  {"", std::nullopt},
      {"1e3", std::nullopt},                {"+-1", std::nullopt},
      {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic digits: ASCII only
      {"99999999999999999999", std::nullopt},
  };
  // Whole optionals are compared, so a refused text must come back empty; a parser that returned 0
  // for it would fail.
  for (const Case& c : cases) EXPECT_EQ(parse_java_int(c.text), c.value) << c.text;
}

TEST(JavaDouble, AcceptsJavaSyntax) {
  const double inf = std::numeric_limits<double>::infinity();
  // The subnormal cases sit around the smallest double, 2^-1074. 0x8p-1077 is 8 * 2^-1077, exactly
  // that value; 0x3p-1076 is three quarters of it and rounds up; 0x1p-1075 is exactly half, a tie
  // that goes to the even neighbour, zero.
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {" 1.5 ", 1.5},     {"1.5f", 1.5},        {"1.5D", 1.5},      {"5.", 5.0},
      {".5", 0.5},        {"-.5e-3", -0.0005},  {".", std::nullopt}, {"e5", std::nullopt},
      {"5e", std::nullopt}, {"5e+", std::nullopt}, {"1.5ff", std::nullopt},
      {"nan", std::nullopt}, {"-Infinity", -inf}, {"0x1.8p1", 3.0},  {"0X10P-4", 1.0},
      {"0x1p", std::nullopt}, {"0x1", std::nullopt}, {"1e400", inf},  {"-1e400", -inf},
      {"1e-400", 0.0},    {"\x01 2\x00", 2.0},   {"Infinityd", std::nullopt},
      {"0x.p1", std::nullopt}, {"0x1.p1", 2.0},  {"0x.8p1", 1.0},    {"1e99999999999999999999", inf},
      // Hexadecimal numbers are rounded once, exactly: a zero mantissa is zero
      // whatever its exponent, and the smallest subnormal is reachable from
      // a mantissa above 1.
      {"0x0p99999", 0.0}, {"0x8p-1077", 4.9406564584124654e-324},
      {"0x3p-1076", 4.9406564584124654e-324}, {"0x1p-1075", 0.0},
      {"0x1p2147483648", inf}, {"0x1p-99999999999", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parse_java_double(c.text)), show(c.value)) << c.text;
  auto nan = parse_java_double("+NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(std::signbit(*parse_java_double("-0x0p5")));
}

// Turns two hex digits into one byte, so "2037" gives " 7". An empty input gives an empty text,
// and a lone last digit is ignored.
std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// Cuts the compiled source path at its last "/src/", so the path passed to the compiler must
// contain that part and the source tree must still be there when the test runs.
std::string reference_file(std::string_view rel) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/src/")) + "/tests/reference/" + std::string(rel);
}

// Every value of tests/reference/jparse/expected.tsv, made by Java 17's
// Integer.parseInt and Double.parseDouble, bit for bit.
TEST(JavaParsers, AgreeWithJavaOnTheReferenceTexts) {
  std::ifstream in(reference_file("jparse/expected.tsv"));
  ASSERT_TRUE(in) << "reference values missing";
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line)) {
    // Three tab-separated columns: the text in hex, the int result, the double's bits. For "37",
    // "7", "401c000000000000" the tabs are at 2 and 4, and the middle column is the one character
    // from 3.
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    const std::string text = unhex(line.substr(0, t1));
    const std::string want_int = line.substr(t1 + 1, t2 - t1 - 1), want_bits = line.substr(t2 + 1);
    bool ascii = true;
    // The loop variable is unsigned because a signed char would be negative for bytes from 0x80 up
    // and pass the comparison.
    for (unsigned char c : text) ascii &= c < 0x80;
    if (ascii) {  // Java also takes digits of other scripts; the loader does not.
      auto i = parse_java_int(text);
      EXPECT_EQ(i ? std::to_string(*i) : "none", want_int) << "int of '" << text << "'";
    }
    auto d = parse_java_double(text);
    // Holds 16 zero-padded lowercase hex digits and the terminator, or stays "none" for a refused
    // text. NaN is compared by its bits here too, so its exact pattern matters.
    char bits[20] = "none";
    if (d) std::snprintf(bits, sizeof bits, "%016llx",
                         static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*d)));
    EXPECT_EQ(bits, want_bits) << "double of '" << text << "'";
    ++n;
  }
  // Without a minimum count, an empty file would pass, since the loop would check nothing.
  EXPECT_GT(n, 500u);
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
    // Has to be an ASSERT: the lines below dereference both optionals, and a mismatch must end the
    // test before they do.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "'" << c.text << "'";
    if (!got) continue;
    // NaN may carry different bits, so only its kind is checked; other values must match bit for
    // bit, including the sign of zero.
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
    // Fields are split at whitespace, so an empty text cannot be written as an empty field and
    // appears as "-".
    if (hex != "-")
      for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const auto got = parse_java_float(text);
    ++n;
    if (bits == "ERR") {
      // The streamed message is evaluated only when the check fails, which is when the optional
      // holds a value to print.
      EXPECT_FALSE(got) << "'" << text << "' gave " << *got;
      continue;
    }
    ASSERT_TRUE(got) << "'" << text << "'";
    // Negative floats have the top bit set, such as bf800000 for -1, which is beyond the range of
    // stoi; hence stoul.
    const float expected = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(bits, nullptr, 16)));
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(*got)) << "'" << text << "'";
    else
      EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(expected))
          << "'" << text << "': " << *got << " vs " << expected;
  }
  EXPECT_GE(n, 2000u);
}

}  // namespace
}  // namespace velkora
