/*
 * Checks the number-to-text rules against listed pairs, a compressed reference file and texts
 * built on the spot by the standard library. The helpers number and field hand the appending
 * writers a fresh string, so a comparison sees one whole text. Random inputs come from fixed
 * seeds, so a mismatch shows up again on the next run. The bulk tests of write_number,
 * shortest_digits and write_fwrite_number count their mismatches and describe the first ten, which
 * keeps a broad failure readable.
 */
#include "numerics/number_text.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "test_support.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// ---- write_number --------------------------------------------------------------

std::string number(double x) {
  std::string s;
  write_number(x, s);
  return s;
}

TEST(WriteNumber, JavaLayoutWithShortestDigits) {
  // The pairs sit on both sides of the layout limits: 9999999.0 stays positional while 1e7 takes
  // an exponent, and 0.001 stays positional while 0.0001 does not. Both signs of NaN must give the
  // same text, although a negative zero keeps its minus sign.
  const std::pair<double, const char*> cases[] = {
      {10, "10.0"},
      {1e6, "1000000.0"},
      {1e7, "1.0E7"},
      {0.001, "0.001"},
      {0.0001, "1.0E-4"},
      {123.456, "123.456"},
      {0.1, "0.1"},
      {1.5e300, "1.5E300"},
      {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
      {-2.5, "-2.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e23, "1.0E23"},  // shortest is one digit; two digits read back too
      {9999999.0, "9999999.0"},
      {12345678.9, "1.23456789E7"},
      {0.00123, "0.00123"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {2e-323, "2.0E-323"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (auto [x, want] : cases) EXPECT_EQ(number(x), want) << x;
  // Appends to what is there.
  std::string s = "a,";
  // A writer that cleared or overwrote its argument would pass the table above, since number
  // starts from an empty string; this call would catch it.
  write_number(14.0, s);
  EXPECT_EQ(s, "a,14.0");
}

// 10^5 doubles (any bit pattern, decimal-looking values, powers, the layout
// boundaries, subnormals) against texts made from Python's repr(), the
// shortest round-trip digits, by tests/reference/write_number/make_values.py.
TEST(WriteNumber, MatchesShortestRoundTripReference) {
  // The reference directory is a sibling of the fixtures directory, hence the step up to the
  // parent path.
  const std::string path = (fs::path(VELKORA_FIXTURES).parent_path() / "reference" /
                            "write_number" / "values.txt.gz")
                               .string();
  gzFile f = gzopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  char line[256];
  size_t n = 0, bad = 0;
  while (gzgets(f, line, sizeof line)) {
    std::string_view l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    // A line holds 16 hex digits, one separator and the expected text, so more than 17 characters
    // are needed for the text to be non-empty.
    ASSERT_GT(l.size(), 17u);
    // Inputs are stored as bit patterns, so no decimal parser can disturb them: 3ff0000000000000
    // becomes exactly 1.0, whose text must be "1.0". NaNs and negative zero travel the same way.
    const uint64_t b = std::stoull(std::string(l.substr(0, 16)), nullptr, 16);
    const double x = std::bit_cast<double>(b);
    const std::string got = number(x);
    if (got != l.substr(17) && ++bad <= 10)
      ADD_FAILURE() << "bits " << l.substr(0, 16) << ": got " << got << ", want " << l.substr(17);
    ++n;
  }
  gzclose(f);
  // The line count guards against a truncated or empty reference file, which would otherwise pass
  // with no mismatches.
  EXPECT_EQ(n, 100000u);
  EXPECT_EQ(bad, 0u);
}

// The shortest digits against the standard library's (std::to_chars, also
// shortest and nearest) on every power of two and its neighbours (the
// irregular spacing), powers of ten, whole numbers around 2^53 and 2 * 10^6
// arbitrary doubles.
TEST(ShortestDigits, AgreeWithTheStandardLibrary) {
  std::vector<double> xs;
  // The exponents run from the smallest subnormal, 2^-1074, to the largest finite power of two. At
  // a normal power of two the gap to the next lower double is generally half the gap above, so the
  // interval of texts that read back is lopsided there.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    xs.insert(xs.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
  }
  // Powers below the subnormal range underflow to 0, and the zeros are dropped by the filter in
  // the comparison loop.
  for (int k = -330; k <= 308; ++k) {
    const double p = std::pow(10.0, k);
    xs.insert(xs.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
  }
  // Stepping with nextafter follows the spacing of doubles, which is 1 below 2^53 and 2 from there
  // on; adding 1 to w would get stuck at 2^53.
  for (double w = 9007199254740992.0 - 50; w < 9007199254740992.0 + 50; w = std::nextafter(w, INFINITY))
    xs.push_back(w);
  uint64_t s = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 2'000'000; ++i) {
    // An xorshift step: a nonzero state never becomes 0, so the sequence cannot die out.
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    const double x = std::fabs(std::bit_cast<double>(s));
    // Bit patterns that are infinite, NaN or zero are replaced by 1.5, because shortest_digits
    // requires a finite value above 0.
    xs.push_back(std::isfinite(x) && x != 0 ? x : 1.5);
    // The varying shift yields whole numbers of very different sizes: a shift of 60 leaves at most
    // 15, a shift of 0 the full 64 bits, rounded to a double. A result of 0 is filtered out below.
    xs.push_back(static_cast<double>(s >> (s % 64)));
  }
  size_t bad = 0;
  for (double x : xs) {
    if (!(x > 0) || !std::isfinite(x)) continue;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    // The library's text goes through split_exponent and to_decimal_digits, so both sides are
    // compared as digits, count and exponent: "1.5e+00" becomes 15, 2 and 0. A mismatch here can
    // therefore also come from those two helpers.
    const auto want = to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
    const auto got = shortest_digits(x);
    if ((got.digits != want.digits || got.n != want.n || got.exponent != want.exponent) &&
        ++bad <= 10)
      ADD_FAILURE() << buf << " vs " << got.digits << " (" << got.n << " digits) e" << got.exponent;
  }
  EXPECT_EQ(bad, 0u);
}

TEST(SplitExponent, DigitsAndExponent) {
  auto p = split_exponent("4.9e-324");
  EXPECT_EQ(p.digit_text(), "49");
  EXPECT_EQ(p.exponent, -324);
  p = split_exponent("1e+23");
  EXPECT_EQ(p.digit_text(), "1");
  EXPECT_EQ(p.exponent, 23);
  // A capital E is accepted as well as the small one.
  p = split_exponent("1.25E7");
  EXPECT_EQ(p.digit_text(), "125");
  EXPECT_EQ(p.exponent, 7);
  // In order: no exponent letter, an empty exponent, a sign without a number, no digits before the
  // letter, and an exponent too large for 32 bits.
  for (const char* bad : {"1.5", "1.5e", "1.5e+x", "e5", "1.5e99999999999"})
    EXPECT_THROW(split_exponent(bad), std::logic_error) << bad;
}

// ---- write_fwrite_number ------------------------------------------------------

std::string field(double x) {
  std::string s;
  write_fwrite_number(x, s);
  return s;
}

TEST(FwriteNumber, FifteenDigitsShorterFormWins) {
  const double inf = std::numeric_limits<double>::infinity();
  // The expected form follows from the lengths: 100000 has six characters against five for
  // "1e+05", while "123456789012346000" has 18 against 20 for its exponent form and stays fixed.
  const std::pair<double, const char*> cases[] = {
      {100000, "1e+05"},
      {123456, "123456"},
      {1e15, "1e+15"},
      {1234.5, "1234.5"},
      {0.1, "0.1"},
      {0.001, "0.001"},  // five characters either way: the fixed form
      {0.0001, "1e-04"},
      {1.5e-7, "1.5e-07"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345678.0, "123456789012346000"},
      {-2.5, "-2.5"},
      {-0.0, "0"},
      {0.0, "0"},
      {std::nan(""), ""},
      {-inf, "-Inf"},
      {inf, "Inf"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
      {0.1 + 0.2, "0.3"},
      {1e-300, "1e-300"},
      // Subnormals: correctly rounded like any other value.
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
      {3 * std::numeric_limits<double>::denorm_min(), "1.48219693752374e-323"},
      {2.225073858507201e-308, "2.2250738585072e-308"},
      // 0.1 + 0.7 is 0.79999999999999993338...: 15 digits round it to 0.8.
      {0.1 + 0.7, "0.8"},
      {1234567.1, "1234567.1"},
      // Shortest digits end in a 5 at the 16th place: the exact value decides.
      {4740.535365471265, "4740.53536547127"},
      {634.8606582851885, "634.860658285188"},
      {19.17441039952995, "19.17441039953"},
      {0.9999999999999999, "1"},  // rounding carries into the exponent
      {99999999999999.99, "1e+14"},
  };
  for (auto [x, want] : cases) EXPECT_EQ(field(x), want) << x;
}

// printf("%.14e") (correctly rounded, ties to even, in glibc) and a plain
// layout that builds both forms and keeps the shorter.
std::string printf_reference(double x) {
  if (std::isnan(x)) return "";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  // The comparison holds for both zeros, so a negative zero loses its sign here.
  if (x == 0) return "0";
  char buf[64];
  // One digit before the point and 14 after make 15 significant digits. The sign is left out and
  // put back at the end; it would lengthen both forms equally.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  std::string s(buf);
  const size_t epos = s.find('e');
  // Joins the leading digit to those after the point, skipping the point itself at index 1.
  std::string d = s.substr(0, 1) + s.substr(2, epos - 2);
  const int e = std::stoi(s.substr(epos + 1));
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  std::string fixed;
  if (e >= 0) {
    // k is the number of digits before the point. For 1234.5 the digits are 12345 and e is 3, so k
    // = 4 splits them into "1234" and "5"; for 100000 the single digit 1 is padded with five
    // zeros.
    const size_t k = static_cast<size_t>(e) + 1;
    fixed = k >= d.size() ? d + std::string(k - d.size(), '0') : d.substr(0, k) + "." + d.substr(k);
  } else {
    // With e = -4 three zeros follow the point, so 0.0001 gives "0.0001".
    fixed = "0." + std::string(static_cast<size_t>(-e - 1), '0') + d;
  }
  char ex[8];
  // The exponent has at least two digits, which counts in the length comparison: "1e-04" has five
  // characters, not four.
  std::snprintf(ex, sizeof ex, "%c%02d", e >= 0 ? '+' : '-', std::abs(e));
  std::string sci = d.substr(0, 1) + (d.size() > 1 ? "." + d.substr(1) : "") + "e" + ex;
  // The comparison is strict, so a tie such as "0.001" against "1e-03" goes to the fixed form.
  return (x < 0 ? "-" : "") + (sci.size() < fixed.size() ? sci : fixed);
}

TEST(FwriteNumber, MatchesCorrectlyRoundedPrintf) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  size_t bad = 0;
  for (int i = 0; i < 300000; ++i) {
    double x;
    switch (i % 4) {
      case 0: x = std::bit_cast<double>(rng()); break;                        // any double
      // A shift by 12 clears the sign and the whole exponent, leaving a subnormal or zero; a shift
      // by 11 can leave the lowest exponent bit set, which adds the smallest normal doubles.
      case 1: x = std::bit_cast<double>(rng() >> (i % 3 ? 12 : 11)); break;   // subnormals, tiny
      // A whole number up to a million divided by a power of ten from 10^0 to 10^8 gives values
      // with few decimal digits, where dropping trailing zeros and choosing the form matter.
      case 2: x = std::round(unit(rng) * 1e6) / std::pow(10.0, i % 9); break; // decimal-looking
      default: x = unit(rng) * std::pow(10.0, int(rng() % 40) - 20); break;
    }
    // Texts are compared, not values, so the NaNs among the arbitrary bit patterns need no special
    // case.
    if (field(x) != printf_reference(x) && ++bad <= 10)
      ADD_FAILURE() << std::hexfloat << x << ": " << field(x) << " vs " << printf_reference(x);
  }
  EXPECT_EQ(bad, 0u);
}

// ---- message texts ---------------------------------------------------------------

TEST(PlainNumberText, ShortestDigitsWithoutExponent) {
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-9999.0, "-9999"},
      {30.0, "30"},
      {-30.0, "-30"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {-122.6765, "-122.6765"},
      {1e21, "1000000000000000000000"},
      {1.5e308, "15" + std::string(307, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number_text(c.v), c.want);
  // Whatever the value, the text reads back to it.
  for (double v : {0.1 + 0.2, 1.0 / 3, 6356752.314245179, -1.862645149230957e-09, 4.4e-300})
    EXPECT_EQ(std::strtod(plain_number_text(v).c_str(), nullptr), v) << plain_number_text(v);
}

TEST(PlainFloatText, FewestDigitsWithoutExponent) {
  // The digits must be the shortest for a float: widened to double, -0.1f would need
  // "-0.10000000149011612" to read back, where "-0.1" is expected.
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
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_float_text(c.v), c.expected);
}

TEST(PlainOrExponentNumberText, PositionalTextUpToSixteenCharacters) {
  EXPECT_EQ(plain_or_exponent_number_text(30.0), "30");
  EXPECT_EQ(plain_or_exponent_number_text(0.1), "0.1");
  EXPECT_EQ(plain_or_exponent_number_text(1e-7), "0.0000001");
  EXPECT_EQ(plain_or_exponent_number_text(123456789012345.0), "123456789012345");
  // In positional form 1e20 takes 21 characters, past the limit of 16, whereas the 15 digits of
  // the line before still fit.
  EXPECT_EQ(plain_or_exponent_number_text(1e20), "1e20");
  EXPECT_EQ(plain_or_exponent_number_text(-2.5e-30), "-2.5e-30");
}

TEST(G15NumberText, FifteenDigitsUnlessTheyDoNotReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {0.1, "0.1"},
      {3e9, "3000000000"},
      {1e20, "1e+20"},
      {-2147483649.0, "-2147483649"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "1e-05"},
      {1.0 / 3, "0.33333333333333331"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "Inf"},
      {-inf, "-Inf"},
  };
  for (auto [x, want] : cases) EXPECT_EQ(g15_number_text(x), want) << x;
  // printf's %.15g / %.17g, whatever the value.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::bit_cast<double>(rng());
    // Infinities and NaN are left to the table above, since printf spells them differently from
    // "Inf" and "NaN".
    if (!std::isfinite(x)) continue;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    // Repeats the read-back rule with the C library: 0.1 + 0.2 prints as "0.3" with 15 digits,
    // which reads back as another double, so 17 digits are used.
    if (std::strtod(buf, nullptr) != x) std::snprintf(buf, sizeof buf, "%.17g", x);
    ASSERT_EQ(g15_number_text(x), buf);
  }
}

TEST(PutInt, SignedDecimal) {
  // The buffer has exactly the promised size, and INT64_MIN fills all 20 characters. The returned
  // end pointer bounds the string, so no terminator is needed.
  char buf[kMaxIntText];
  for (int64_t v : {int64_t{0}, int64_t{7}, int64_t{-1}, int64_t{1234567890123}, INT64_MIN, INT64_MAX})
    EXPECT_EQ(std::string(buf, put_int(v, buf)), std::to_string(v));
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

TEST(ClockText, HoursMinutesSecondsNotWrapped) {
  // The last pair is the smallest 32-bit value, whose magnitude 2147483648 does not fit in
  // int32_t; negating it in 32 bits would overflow. It is also the longest clock text, 13
  // characters.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "00:00:00"},           {59, "00:00:59"},
      {3600, "01:00:00"},        {29100, "08:05:00"},
      {90600, "25:10:00"},       {360000, "100:00:00"},
      {-61, "-00:01:01"},        {2147483647, "596523:14:07"},
      {-2147483647 - 1, "-596523:14:08"},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(clock_text(s), want) << s;
}

}  // namespace
}  // namespace velkora
