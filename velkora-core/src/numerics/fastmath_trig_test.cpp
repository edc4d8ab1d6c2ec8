// fast_sin, fast_cos and the arcsine of the distance formula against
// commons-math3 3.6.1 FastMath, bit for bit (reference values made by
// tests/reference/numerics/NumericsReference.java).
#include "numerics/fastmath_trig.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "numerics_reference.hpp"

namespace velkora {
namespace {

using testing::check_reference_cases;
using testing::check_reference_streams;

const testing::FastMathReference& reference() {
  static const testing::FastMathReference ref = testing::load_fastmath_reference();
  return ref;
}

void check_against_reference(const std::string& fn, const testing::NumericFn& f, std::size_t min_cases) {
  EXPECT_GE(check_reference_cases(reference(), fn, f), min_cases) << fn;
  EXPECT_GE(check_reference_streams(reference(), fn, f), std::size_t{3000000}) << fn;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(FastSin, MatchesFastMathSin) {
  check_against_reference("sin", [](const double* a) { return fast_sin(a[0]); }, 400);
}

TEST(FastCos, MatchesFastMathCos) {
  check_against_reference("cos", [](const double* a) { return fast_cos(a[0]); }, 400);
}

TEST(FastAsin, MatchesFastMathAsin) {
  check_against_reference("asin", [](const double* a) { return fastmath_detail::asin(a[0]); }, 30);
}

TEST(FastSinCos, SpecialValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(bits(fast_sin(-0.0)), bits(-0.0));
  EXPECT_EQ(bits(fast_sin(0.0)), bits(0.0));
  EXPECT_EQ(fast_cos(0.0), 1.0);
  EXPECT_EQ(fast_cos(-0.0), 1.0);
  for (double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(fast_sin(x))) << x;
    EXPECT_TRUE(std::isnan(fast_cos(x))) << x;
  }
}

TEST(FastSinCos, HandBeyondCodyWaiteToTheCLibrary) {
  // FastMath switches to Payne-Hanek reduction above 3,294,198; we use the
  // platform there, exactly.
  for (double x : {4000000.0, -4000000.0, std::nextafter(3294198.0, 4e6), 1e10, -1e300}) {
    EXPECT_EQ(bits(fast_sin(x)), bits(std::sin(x))) << x;
    EXPECT_EQ(bits(fast_cos(x)), bits(std::cos(x))) << x;
  }
}

}  // namespace
}  // namespace velkora
