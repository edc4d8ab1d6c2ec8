// Java's binary-to-decimal digits and the WKT ordinate text, against the
// committed texts of JTS 1.19 on OpenJDK 17 (tests/reference/wkt, made by
// OrdinateReference.java): the digits, exponent and both flags of the JDK's
// conversion, and OrdinateFormat.create(16)'s text, for about 10^5 doubles.
#include "numerics/java_decimal.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics_reference.hpp"

namespace velkora {
namespace {

// Runs the digit generator and the ordinate writer against reference records, then against fixed
// examples and seeded pseudo-random doubles. The records are parsed once and shared by three
// tests: one compares digits, exponent and flags, one compares the text, and one tallies the
// tiers. Text checks go through a small wrapper over format_ordinate, while digit and tier checks
// call java_decimal_digits directly.
std::string reference_path() {
  std::string tests = VELKORA_FIXTURES;
  // Cuts at the last slash to reach the parent directory: "a/tests/fixtures" becomes "a/tests". A
  // trailing slash would lose only itself, and a path without one makes resize throw.
  tests.resize(tests.rfind('/'));
  return tests + "/reference/wkt/ordinates.ref.gz";
}

std::string ordinate(double x) {
  std::string s;
  format_ordinate(x, s);
  return s;
}

struct ValueRecord {
  double x;
  std::string bits, text, digits;
  int exponent;
  bool exact, rounded_up;
};

// Built on the first call and kept until exit, so the returned reference stays valid across tests.
const std::vector<ValueRecord>& value_records() {
  static const std::vector<ValueRecord> records = [] {
    std::vector<ValueRecord> out;
    for (const auto& line : testing::read_reference_lines(reference_path())) {
      if (line[0] != 'V') continue;
      const auto f = testing::fields(line);
      // The values follow ValueRecord's member order. Swapping text and digits there would still
      // compile but would mix up the comparisons.
      out.push_back({testing::double_from_hex_bits(f[1]), f[1], f[2], f[3], std::stoi(f[4]),
                     f[5] == "1", f[6] == "1"});
    }
    return out;
  }();
  return records;
}

TEST(JavaDecimal, DigitsExponentAndFlagsMatchTheJdk) {
  const auto& records = value_records();
  ASSERT_GT(records.size(), 100000u);
  size_t checked = 0, failures = 0;
  for (const ValueRecord& r : records) {
    // A "-" means the record has no digits to compare; its text is still checked by the next test.
    if (r.digits == "-") continue;
    ++checked;
    const JavaDecimal d = java_decimal_digits(r.x);
    // The array has no terminator, so the length must come from n.
    const std::string digits(d.digits.data(), d.n);
    if (digits != r.digits || d.exponent != r.exponent || d.exact != r.exact ||
        d.rounded_up != r.rounded_up) {
      if (++failures <= 20)
        ADD_FAILURE() << r.bits << ": got " << digits << " E" << d.exponent << " exact " << d.exact
                      << " up " << d.rounded_up << " tier " << int(d.tier) << ", JDK " << r.digits
                      << " E" << r.exponent << " exact " << r.exact << " up " << r.rounded_up;
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << checked;
}

TEST(JavaDecimal, OrdinateTextsMatchJts) {
  size_t failures = 0;
  for (const ValueRecord& r : value_records()) {
    const std::string got = ordinate(r.x);
    if (got != r.text && ++failures <= 20)
      ADD_FAILURE() << r.bits << ": got " << got << ", JTS " << r.text;
  }
  EXPECT_EQ(failures, 0u);
}

// Every tier is reached by the corpus, and coordinates of the street layer
// (degrees with 7 decimals) need the arbitrary-precision one only within
// 2^-9 (0.00195...) degrees of 0.
TEST(JavaDecimal, TiersOfTheDigitGenerator) {
  // Indexed by the enum's value, so a further DigitTier needs a larger array.
  size_t tiers[3] = {};
  for (const ValueRecord& r : value_records())
    if (r.digits != "-") ++tiers[static_cast<int>(java_decimal_digits(r.x).tier)];
  for (size_t n : tiers) EXPECT_GT(n, 1000u);

  testing::SplitMix64 rng(7);
  size_t big = 0;
  for (int i = 0; i < 200000; ++i) {
    // The remainder is cast to signed before the subtraction, giving -1800000000 to 1800000000, or
    // -180 to 180 degrees after the division.
    const auto fixed = static_cast<int64_t>(rng.next() % 3600000001ULL) - 1800000000;
    const double x = static_cast<double>(fixed) / 1e7;
    if (x == 0) continue;
    const DigitTier t = java_decimal_digits(x).tier;
    big += t == DigitTier::Big;
    if (std::fabs(x) >= 0x1p-9) ASSERT_NE(t, DigitTier::Big) << x;
  }
  // Only |fixed| up to 19531 lies below 2^-9, so about 2 of the 200000 draws are expected there.
  EXPECT_LE(big, 10u);
  // Pins the small-value case, which the random draws may miss.
  EXPECT_EQ(java_decimal_digits(0.0012378).tier, DigitTier::Big);
}

TEST(JavaDecimal, WorkedExamples) {
  struct Case {
    double x;
    const char* text;
  };
  // For 4e-17 and 9e-17 the exponent is -16, so the first digit alone decides: 4 drops to 0, 9
  // rounds up to 1e-16.
  const Case cases[] = {
      {1.5, "1.5"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {-0.0, "-0"},
      {1e-20, "0"},
      {-1e-20, "-0"},
      {1e21, "1000000000000000000000"},
      {0.000123, "0.000123"},
      {1e-16, "0.0000000000000001"},
      {-46.6333094, "-46.6333094"},
      {4e-17, "0"},
      {9e-17, "0.0000000000000001"},
      {0.12345678901234568, "0.1234567890123457"},
      {1e23, "99999999999999990000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(ordinate(c.x), c.text) << c.text;
}

TEST(JavaDecimal, TextsStayWithinTheirBounds) {
  // At most 16 digits after the point, never an exponent, never longer than
  // kMaxOrdinateText (the largest doubles have 309 integer digits).
  EXPECT_EQ(ordinate(-std::numeric_limits<double>::max()).size(), 310u);
  testing::SplitMix64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // Raw bit patterns also reach subnormals, infinities and NaNs, which uniformly drawn values
    // would hardly touch.
    const double x = std::bit_cast<double>(rng.next());
    const std::string s = ordinate(x);
    ASSERT_LE(s.size(), kMaxOrdinateText);
    ASSERT_EQ(s.find_first_of("eE+"), std::string::npos) << s;
    const size_t point = s.find('.');
    if (point != std::string::npos) ASSERT_LE(s.size() - point - 1, 16u) << s;
  }
}

}  // namespace
}  // namespace velkora
