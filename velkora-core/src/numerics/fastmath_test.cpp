// fast_exp, fast_pow2, fast_to_radians and fast_spherical_distance against
// commons-math3 3.6.1 FastMath, bit for bit (reference values made by
// tests/reference/numerics/NumericsReference.java).
#include "numerics/fastmath.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "numerics_reference.hpp"

namespace velkora {
namespace {

using testing::canonical_bits;
using testing::check_reference_cases;
using testing::check_reference_streams;
using testing::digest_mix;
using testing::FastMathReference;
using testing::kDigestStart;
using testing::NumericFn;

const FastMathReference& reference() {
  static const FastMathReference ref = testing::load_fastmath_reference();
  return ref;
}

void check_against_reference(const std::string& fn, const NumericFn& f, std::size_t min_cases) {
  EXPECT_GE(check_reference_cases(reference(), fn, f), min_cases) << fn;
  EXPECT_GE(check_reference_streams(reference(), fn, f), std::size_t{1000000}) << fn;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <std::size_t N>
std::uint64_t table_digest(const double (&t)[N]) {
  std::uint64_t h = kDigestStart;
  for (double v : t) h = digest_mix(h, canonical_bits(v));
  return h;
}
template <std::size_t N>
std::uint64_t table_digest(const double (&t)[N][2]) {
  std::uint64_t h = kDigestStart;
  for (const auto& p : t) {
    h = digest_mix(h, canonical_bits(p[0]));
    h = digest_mix(h, canonical_bits(p[1]));
  }
  return h;
}

TEST(FastMathTables, EqualThePublishedLiterals) {
  using namespace fastmath_tables;
  const std::pair<const char*, std::pair<std::size_t, std::uint64_t>> ours[] = {
      {"EXP_INT_TABLE_A", {1500, table_digest(EXP_INT_TABLE_A)}},
      {"EXP_INT_TABLE_B", {1500, table_digest(EXP_INT_TABLE_B)}},
      {"EXP_FRAC_TABLE_A", {1025, table_digest(EXP_FRAC_TABLE_A)}},
      {"EXP_FRAC_TABLE_B", {1025, table_digest(EXP_FRAC_TABLE_B)}},
      {"LN_MANT", {2048, table_digest(LN_MANT)}},
      {"LN_HI_PREC_COEF", {12, table_digest(LN_HI_PREC_COEF)}},
      {"SINE_TABLE_A", {14, table_digest(SINE_TABLE_A)}},
      {"SINE_TABLE_B", {14, table_digest(SINE_TABLE_B)}},
      {"COSINE_TABLE_A", {14, table_digest(COSINE_TABLE_A)}},
      {"COSINE_TABLE_B", {14, table_digest(COSINE_TABLE_B)}},
      {"TANGENT_TABLE_A", {14, table_digest(TANGENT_TABLE_A)}},
      {"TANGENT_TABLE_B", {14, table_digest(TANGENT_TABLE_B)}},
      {"EIGHTHS", {14, table_digest(EIGHTHS)}},
  };
  ASSERT_EQ(reference().tables.size(), std::size(ours));
  for (const auto& [name, value] : ours) {
    const auto it = reference().tables.find(name);
    ASSERT_NE(it, reference().tables.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
  // A few published entries, as documented.
  EXPECT_EQ(EXP_INT_TABLE_A[750], 1.0);
  EXPECT_EQ(EXP_INT_TABLE_B[750], 0.0);
  EXPECT_EQ(EXP_FRAC_TABLE_A[1], 1.0009770393371582);
  EXPECT_EQ(LN_MANT[1][0], 9.760860120877624E-4);
  EXPECT_EQ(LN_MANT[1][1], -3.903230345984362E-11);
  EXPECT_EQ(LN_HI_PREC_COEF[5][0], -0.16624879837036133);
  EXPECT_EQ(TANGENT_TABLE_A[12], 14.101419448852539);
  EXPECT_EQ(TANGENT_TABLE_A[13], -18.430862426757812);
}

TEST(FastExp, MatchesFastMathExp) {
  check_against_reference("exp", [](const double* a) { return fast_exp(a[0], 0.0); }, 1500);
}

TEST(FastExp, WithExtraMatchesFastMathThreeArgumentExp) {
  check_against_reference("exp_extra", [](const double* a) { return fast_exp(a[0], a[1]); }, 80);
}

TEST(FastExp, SaturatesBeyondTheDoubleRange) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast_exp(0.0, 0.0)), std::bit_cast<std::uint64_t>(1.0));
  // Every x <= -747 underflows to +0 and every x >= 710 overflows; between
  // 709.78 and 710 the table product overflows first and must give +inf,
  // never inf - inf.
  for (double x = -747.0; x > -2000.0; x -= 0.3125) EXPECT_EQ(canonical_bits(fast_exp(x, 0.0)), 0u) << x;
  for (double x = 710.0; x < 2000.0; x += 0.3125) EXPECT_EQ(fast_exp(x, 0.0), kInf) << x;
  for (double x = 709.78; x < 710.0; x += 1.0 / 4096) {
    const double v = fast_exp(x, 0.0);
    EXPECT_FALSE(std::isnan(v)) << x;
    if (x >= 709.7828) EXPECT_EQ(v, kInf) << x;
  }
  EXPECT_EQ(fast_exp(std::nextafter(710.0, 0.0), 0.0), kInf);
  // On (-747, -746] the underflow test looks at the truncated magnitude, so
  // the value comes from the rescaled path: +0 for any modest extra, and a
  // NaN extra stays visible.
  for (double x : {-746.0, -746.5, std::nextafter(-747.0, 0.0)}) {
    for (double extra : {0.0, 1e-17, -1e-17, 0.5}) {
      EXPECT_EQ(canonical_bits(fast_exp(x, extra)), 0u) << x << " " << extra;
    }
    EXPECT_TRUE(std::isnan(fast_exp(x, kNaN))) << x;
  }
  EXPECT_EQ(fast_exp(-kInf, 0.0), 0.0);
  EXPECT_EQ(fast_exp(kInf, 0.0), kInf);
  EXPECT_TRUE(std::isnan(fast_exp(kNaN, 0.0)));
  EXPECT_TRUE(std::isnan(fast_exp(1.0, kNaN)));
}

TEST(FastPow2, MatchesFastMathLogExpSquare) {
  check_against_reference("pow2", [](const double* a) { return fast_pow2(a[0]); }, 60);
}

TEST(FastPow2, IsEvenAndNotAPlainProduct) {
  // Sign symmetry, bit for bit, across the magnitudes the distance uses.
  testing::SplitMix64 r(7);
  int differs_from_product = 0;
  for (int i = 0; i < 100000; i++) {
    const double x = r.unit() * 2 - 1;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast_pow2(x)), std::bit_cast<std::uint64_t>(fast_pow2(-x))) << x;
    if (fast_pow2(x) != x * x) ++differs_from_product;
  }
  EXPECT_GT(differs_from_product, 0);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast_pow2(-0.0)), 0u);
  EXPECT_EQ(fast_pow2(-kInf), kInf);
  EXPECT_EQ(fast_pow2(1e200), kInf);
  EXPECT_EQ(fast_pow2(1e-200), 0.0);
  EXPECT_TRUE(std::isnan(fast_pow2(kNaN)));
}

// x with x^2 = m * 2^(2k) and m mod 2^52 = 2^51 + offset (offset odd and
// 1 mod 8 away from 2^51): the square lies |offset| units of 2^(2k) from a
// rounding midpoint of x * x. The 53-bit odd root comes by lifting a square
// root of m mod 2^52 bit by bit (Hensel); `top` picks one of the roots in
// [2^52, 2^52.5), so that x^2 has ulp 2^52 * 2^(2k).
double square_near_midpoint(int64_t offset, int k, uint64_t top) {
  using u128 = unsigned __int128;
  const uint64_t mod = uint64_t{1} << 52;
  const uint64_t c = ((uint64_t{1} << 51) + static_cast<uint64_t>(offset)) & (mod - 1);
  uint64_t r = 1;  // r^2 = c mod 2^i, i = 3, 4, ...
  for (int i = 3; i < 52; ++i) {
    const u128 sq = static_cast<u128>(r) * r;
    if (((sq - c) >> i) & 1) r += uint64_t{1} << (i - 1);
  }
  // Every n = +-r + j 2^51 has that square mod 2^52; of the two classes mod
  // 2^51 at least one gives n = 2^52 + (n mod 2^51) below 2^52.5.
  const uint64_t half = uint64_t{1} << 51;
  const uint64_t b1 = r & (half - 1), b2 = (half - b1) & (half - 1);
  const double limit = 6369051672525772.0;  // 2^52.5, rounded down
  uint64_t n = (uint64_t{1} << 52) + (top & 1 ? b1 : b2);
  if (static_cast<double>(n) >= limit) n = (uint64_t{1} << 52) + (top & 1 ? b2 : b1);
  return std::ldexp(static_cast<double>(n), k - 52);
}

bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// fast_pow2 answers most squares of 2^-60 <= |x| < 2^-1 as x * x, by a
// bound on the routine's error: it must give the routine's bits for every
// input. Haversine sines of real node pairs, magnitudes across the range,
// squares at chosen distances from a midpoint (down to 1 unit of 2^-52
// ulp, and around the 1/64 ulp the fast path stops at and 1/32), exact ties, edges
// of the range, and inputs the fast path leaves alone. VELKORA_POW2_CASES
// sets the number of random cases (4 million by default).
TEST(FastPow2, SquaresTakenAsTheProductAreTheRoutinesBits) {
  using fastmath_detail::pow2_log_exp;
  const char* cases_env = std::getenv("VELKORA_POW2_CASES");
  const uint64_t cases = cases_env ? std::strtoull(cases_env, nullptr, 10) : 4000000;
  testing::SplitMix64 r(2047);
  uint64_t product = 0, checked = 0;
  auto check = [&](double x) {
    const double f = fast_pow2(x), full = pow2_log_exp(x);
    ++checked;
    product += f == x * x;
    if (!same_bits(f, full)) {
      ADD_FAILURE() << std::hexfloat << x << ": fast " << f << " routine " << full;
      return false;
    }
    return true;
  };
  // The exact error of the square, against 128-bit integers.
  for (int i = 0; i < 100000; ++i) {
    const uint64_t m = (uint64_t{1} << 52) | (r.next() >> 12);
    const int k = -60 - 52 + static_cast<int>(r.next() % 59);
    const double x = std::ldexp(static_cast<double>(m), k);
    double err;
    const double p = fastmath_detail::square_with_error(x, err);
    const auto exact = static_cast<__int128>(static_cast<unsigned __int128>(m) * m);
    ASSERT_EQ(static_cast<__int128>(std::ldexp(p, -2 * k)) + static_cast<__int128>(std::ldexp(err, -2 * k)), exact)
        << std::hexfloat << x;
  }
  for (uint64_t i = 0; i < cases; ++i) {
    double x;
    switch (i % 4) {
      case 0: {  // half the latitude step of two nodes up to about 10 km apart
        const double lat = std::round((r.unit() * 170 - 85) * 1e7) / 1e7;
        const double next = lat + std::round(std::pow(10.0, 5 * r.unit())) * 1e-7 * (r.unit() < 0.5 ? -1 : 1);
        x = fast_sin((fast_to_radians(next) - fast_to_radians(lat)) * 0.5);
        break;
      }
      case 1: {  // half the longitude step, as the distance takes it
        const double lon = std::round((r.unit() * 360 - 180) * 1e7) / 1e7;
        const double next = lon + std::round(std::pow(10.0, 5 * r.unit())) * 1e-7;
        x = fast_sin((fast_to_radians(next) - fast_to_radians(lon)) * 0.5);
        break;
      }
      case 2:  // any mantissa, exponents -62..0, either sign
        x = std::ldexp(1.0 + r.unit(), -62 + static_cast<int>(r.next() % 63)) * (r.unit() < 0.5 ? -1 : 1);
        break;
      default: {  // squares near a midpoint: 1 to 2^51 units of 2^-52 ulp, or about 1/64 or 1/32 ulp
        const int64_t near = int64_t{1} << (46 + static_cast<int>(r.next() & 1));
        int64_t t = r.unit() < 0.5 ? static_cast<int64_t>(std::ldexp(1.0, static_cast<int>(r.next() % 52)))
                                   : near + static_cast<int64_t>(r.next() >> 40) - (int64_t{1} << 23);
        const bool above = r.unit() < 0.5;
        t = above ? (t & ~int64_t{7}) + 1 : (t | 7);  // 1 mod 8 from the midpoint's class
        const int k = -60 + static_cast<int>(r.next() % 59);
        x = square_near_midpoint(above ? t : -t, k, r.next());
        double err;
        const double p = fastmath_detail::square_with_error(x, err);
        // The square lies t units of 2^(2k - 104) from the midpoint, on the chosen side.
        ASSERT_EQ(std::floor(std::ldexp(p, 52 - 2 * k)), std::ldexp(p, 52 - 2 * k));  // ulp(p) = 2^(2k - 52)
        ASSERT_EQ(std::ldexp(err, 104 - 2 * k), above ? -static_cast<double>((int64_t{1} << 51) - t)
                                                      : static_cast<double>((int64_t{1} << 51) - t))
            << std::hexfloat << x;
        break;
      }
    }
    if (!check(x)) return;
  }
  // Exact ties and coarse fractions of an ulp: 27- to 31-bit integers.
  for (int bits = 27; bits <= 31; ++bits)
    for (int i = 0; i < 20000; ++i) {
      const uint64_t n = (uint64_t{1} << (bits - 1)) | (r.next() >> (65 - bits));
      if (!check(std::ldexp(static_cast<double>(n), -bits - static_cast<int>(r.next() % 58)))) return;
    }
  const double edges[] = {0x1p-60, std::nextafter(0x1p-60, 0.0), std::nextafter(0x1p-60, 1.0), 0x1p-1,
                          std::nextafter(0x1p-1, 0.0), 0x1p-2, 0x1p-30, 0x1.6a09e667f3bcdp-31, 0x1.6a09e667f3bccp-31,
                          0.0, -0.0, 1.0, -1.0, 1e-300, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-160,
                          1e150, 1e300, kInf, -kInf, kNaN, 0.75, 3.0, -0x1p-10, 0x1.fffffffffffffp-2};
  for (double x : edges)
    if (!check(x)) return;
  // The fast path answers most of them.
  EXPECT_GT(product, checked / 2);
}

TEST(FastToRadians, MatchesFastMathToRadians) {
  check_against_reference("to_radians", [](const double* a) { return fast_to_radians(a[0]); }, 30);
}

double distance(const double* a) { return fast_spherical_distance(a[0], a[1], a[2], a[3]); }

TEST(FastSphericalDistance, MatchesHaversineOfFastMathParts) {
  check_against_reference("distance", distance, 20);
}

TEST(FastSphericalDistance, KnownDistancesAndSymmetry) {
  EXPECT_EQ(fast_spherical_distance(33.7489954, -84.3879824, 33.7489954, -84.3879824), 0.0);
  // One degree of the equator on the 6,367,450 m sphere: 12734900 * pi / 360.
  const double degree = fast_spherical_distance(0, 0, 0, 1);
  EXPECT_NEAR(degree, 111132.97, 0.005);
  EXPECT_EQ(fast_spherical_distance(0, 1, 0, 0), degree);
  // Half the circumference between antipodes.
  EXPECT_NEAR(fast_spherical_distance(0, 0, 0, 180), 12734900 * M_PI / 2, 1e-6);

  testing::SplitMix64 r(11);
  for (int i = 0; i < 20000; i++) {
    const double lat1 = r.unit() * 170 - 85, lon1 = r.unit() * 360 - 180;
    const double lat2 = lat1 + (r.unit() - 0.5) * 0.01, lon2 = lon1 + (r.unit() - 0.5) * 0.01;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast_spherical_distance(lat1, lon1, lat2, lon2)),
              std::bit_cast<std::uint64_t>(fast_spherical_distance(lat2, lon2, lat1, lon1)))
        << lat1 << " " << lon1 << " " << lat2 << " " << lon2;
  }
  for (int k = 0; k < 4; k++) {
    double p[4] = {10, 20, 10.001, 20.001};
    p[k] = kNaN;
    EXPECT_TRUE(std::isnan(distance(p))) << k;
  }
}

// The builder sums a polyline's pieces from terms carried from one point to
// the next; the sums must be the plain calls' bits, also at the poles, the
// antimeridian, signed zeros, coincident points and NaN.
TEST(FastSphericalDistance, CarriedPointTermsGiveThePlainBits) {
  testing::SplitMix64 r(47);
  const double hard[][2] = {{0.0, -0.0}, {-0.0, 0.0}, {90, 0}, {-90, 180}, {89.9999999, -180}, {0, 180},
                            {0, -180}, {45.5, 179.9999999}, {45.5, -179.9999999}, {kNaN, 1}, {1, kNaN},
                            {45.5231, -122.6765}, {45.5231, -122.6765}};
  std::vector<std::array<double, 2>> line;
  for (int i = 0; i < 200000; i++) {
    if (i % 1000 == 0) line.clear();
    if (i % 97 == 0) {
      const auto& h = hard[(i / 97) % std::size(hard)];
      line.push_back({h[0], h[1]});
    } else if (line.empty() || r.unit() < 0.05) {
      line.push_back({r.unit() * 180 - 90, r.unit() * 360 - 180});
    } else {  // a street's next node: 1e-7 degree steps, up to about 100 m away
      const auto& b = line.back();
      const double s = std::pow(10.0, -7 + 4 * r.unit());
      line.push_back({std::round((b[0] + (r.unit() - 0.5) * s) * 1e7) / 1e7, std::round((b[1] + (r.unit() - 0.5) * s) * 1e7) / 1e7});
    }
    if (line.size() < 2) continue;
    const auto& a = line[line.size() - 2];
    const auto& b = line.back();
    const SphericalPoint pa = fast_spherical_point(a[0], a[1]), pb = fast_spherical_point(b[0], b[1]);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast_spherical_distance(pa, pb)),
              std::bit_cast<std::uint64_t>(fast_spherical_distance(a[0], a[1], b[0], b[1])))
        << a[0] << " " << a[1] << " " << b[0] << " " << b[1];
  }
}

}  // namespace
}  // namespace velkora
