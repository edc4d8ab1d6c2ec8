// Exponential, square, degree conversion and great-circle distance bit for bit
// equal to Apache Commons Math 3 FastMath, so that edge lengths, distances,
// decay weights and slope factors are the same on every machine whatever its
// C library. Sine and cosine are in numerics/fastmath_trig.hpp.
//
// Every function here is pure, allocation-free, thread-safe and noexcept, and
// is defined in this header so that the hot loops of linking, routing and
// accessibility can inline it. The arithmetic is IEEE double with
// round-to-nearest in exactly the order written: compile without fused
// multiply-add contraction (-ffp-contract=off) and without -ffast-math.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/fastmath_trig.hpp"

namespace velkora {

namespace fastmath_tables {
// e^k for k = -750..749 at index 750 + k, as a high part (A) and the rest (B).
extern const double EXP_INT_TABLE_A[1500];
extern const double EXP_INT_TABLE_B[1500];
// e^(j/1024) for j = 0..1024, high part and rest.
extern const double EXP_FRAC_TABLE_A[1025];
extern const double EXP_FRAC_TABLE_B[1025];
// ln(1 + j/1024) for j = 0..1023 as {high, rest}.
extern const double LN_MANT[1024][2];
// Coefficients of the high-precision ln(1 + eps) polynomial as {high, rest}.
extern const double LN_HI_PREC_COEF[6][2];
}  // namespace fastmath_tables

namespace fastmath_detail {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kLn2A = 0.6931470632553101;
inline constexpr double kLn2B = 1.1730463525082348E-7;
inline constexpr double kTwoPower52 = 4503599627370496.0;
// Twice the earth radius of the distance formula (6,367,450 m).
inline constexpr double kEarthDiameterM = 12734900.0;

// FastMath's three-argument exp without the high-precision output.
inline double exp(double x, double extra) noexcept {
  using namespace fastmath_tables;
  int intVal = saturating_i32(x);
  if (x < 0.0) {
    // The underflow test is on the truncated magnitude: -747 < x <= -746
    // still goes through the rescaled path below (and rounds to 0 there).
    const std::int32_t n = saturating_i32(-x);
    if (n > 746) return 0.0;
    if (n > 709) {
      // Subnormal result: e^x = e^(x + 40.19140625) / e^40.19140625.
      return exp(x + 40.19140625, extra) / 285040095144011776.0;
    }
    if (n == 709) {
      // e^1.494140625 is nearly a machine number.
      return exp(x + 1.494140625, extra) / 4.455505956692757;
    }
    intVal = -(n + 1);
  } else if (intVal > 709) {
    return kInf;
  }

  const double intPartA = EXP_INT_TABLE_A[750 + intVal];
  const double intPartB = EXP_INT_TABLE_B[750 + intVal];

  // Greatest multiple of 1/1024 not above the fractional part.
  const int intFrac = saturating_i32((x - intVal) * 1024.0);
  const double fracPartA = EXP_FRAC_TABLE_A[intFrac];
  const double fracPartB = EXP_FRAC_TABLE_B[intFrac];

  // e^epsilon - 1 on [0, 1/1024] by a minimax polynomial.
  const double epsilon = x - (intVal + intFrac / 1024.0);
  double z = 0.04168701738764507;
  z = z * epsilon + 0.1666666505023083;
  z = z * epsilon + 0.5000000000042687;
  z = z * epsilon + 1.0;
  z = z * epsilon + -3.940510424527919E-20;

  // (intPartA + intPartB) * (fracPartA + fracPartB); tempA is exact.
  const double tempA = intPartA * fracPartA;
  const double tempB = intPartA * fracPartB + intPartB * fracPartA + intPartB * fracPartB;
  const double tempC = tempB + tempA;
  // Just below x = 710 the product overflows while z may be negative, and
  // the sums below would give inf - inf = NaN: the value is +inf.
  if (tempC == kInf) return kInf;

  if (extra != 0.0) return tempC * extra * z + tempC * extra + tempC * z + tempB + tempA;
  return tempC * z + tempB + tempA;
}

// ln(x) for finite x > 0 as a head and tail (FastMath's log with a
// high-precision result); returns head + tail.
inline double log_hi_prec(double x, double& head, double& tail) noexcept {
  using namespace fastmath_tables;
  std::int64_t bits = std::bit_cast<std::int64_t>(x);
  int exponent = static_cast<int>(bits >> 52) - 1023;
  if ((bits & 0x7ff0000000000000LL) == 0) {
    // Subnormal: normalise the mantissa.
    bits = static_cast<std::int64_t>(static_cast<std::uint64_t>(bits) << 1);
    while ((bits & 0x0010000000000000LL) == 0) {
      --exponent;
      bits = static_cast<std::int64_t>(static_cast<std::uint64_t>(bits) << 1);
    }
  }

  // ln of the leading 10 mantissa bits, then ln(1 + epsilon) for the rest.
  const double* lnm = LN_MANT[(bits & 0x000ffc0000000000LL) >> 42];
  const double numer = static_cast<double>(bits & 0x3ffffffffffLL);
  const double denom = kTwoPower52 + static_cast<double>(bits & 0x000ffc0000000000LL);
  const double epsilon = numer / denom;

  double tmp = epsilon * kSplit;
  double aa = epsilon + tmp - tmp;
  double ab = epsilon - aa;
  const double xa = aa;
  double xb = ab;
  // A more accurate epsilon: correct for the rounding of the division.
  aa = numer - xa * denom - xb * denom;
  xb += aa / denom;

  double ya = LN_HI_PREC_COEF[5][0];
  double yb = LN_HI_PREC_COEF[5][1];
  for (int i = 4; i >= 0; i--) {
    aa = ya * xa;
    ab = ya * xb + yb * xa + yb * xb;
    tmp = aa * kSplit;
    ya = aa + tmp - tmp;
    yb = aa - ya + ab;

    aa = ya + LN_HI_PREC_COEF[i][0];
    ab = yb + LN_HI_PREC_COEF[i][1];
    tmp = aa * kSplit;
    ya = aa + tmp - tmp;
    yb = aa - ya + ab;
  }
  aa = ya * xa;
  ab = ya * xb + yb * xa + yb * xb;
  const double lnza = aa + ab;
  const double lnzb = -(lnza - aa - ab);

  // ln(x) = exponent * ln 2 + ln(mantissa head) + ln(1 + epsilon), summed
  // with the rounding error of each addition carried in b.
  double a = kLn2A * exponent;
  double b = 0.0;
  double c = a + lnm[0];
  double d = -(c - a - lnm[0]);
  a = c;
  b += d;

  c = a + lnza;
  d = -(c - a - lnza);
  a = c;
  b += d;

  c = a + kLn2B * exponent;
  d = -(c - a - kLn2B * exponent);
  a = c;
  b += d;

  c = a + lnm[1];
  d = -(c - a - lnm[1]);
  a = c;
  b += d;

  c = a + lnzb;
  d = -(c - a - lnzb);
  a = c;
  b += d;

  head = a;
  tail = b;
  return a + b;
}

}  // namespace fastmath_detail

// e^x as FastMath's exp(x, extra): `extra` refines the exponent the way
// FastMath's pow does (e^x * (1 + extra)); pass 0 for plain e^x. Returns 0
// for x <= -747 and +inf for x >= 710 (and on (709.78, 710) where e^x
// overflows); NaN for NaN.
inline double fast_exp(double x, double extra) noexcept { return fastmath_detail::exp(x, extra); }

namespace fastmath_detail {

// FastMath's pow(x, 2.0): ln x in extended precision, doubled, and its
// exponential.
inline double pow2_log_exp(double x) noexcept {
  using namespace fastmath_detail;
  if (x != x) return kNaN;
  if (x == 0.0) return 0.0;
  if (x == kInf || x == -kInf) return kInf;
  if (x < 0) x = -x;

  double lna, lnb;
  const double lores = log_hi_prec(x, lna, lnb);
  if (lores == kInf || lores == -kInf) return lores;

  // Resplit ln x so that multiplying its head by 2 is exact.
  const double tmp1 = lna * kSplit;
  const double tmp2 = (lna + tmp1) - tmp1;
  lnb += lna - tmp2;
  lna = tmp2;

  // 2 * ln(x) = aa + ab, with y = 2 split as ya = 2, yb = 0.
  const double aa = lna * 2.0;
  const double ab = lna * 0.0 + lnb * 2.0 + lnb * 0.0;
  lna = aa + ab;
  lnb = -(lna - aa - ab);

  // e^lnb - 1 for the tiny tail.
  double z = 1.0 / 120.0;
  z = z * lnb + (1.0 / 24.0);
  z = z * lnb + (1.0 / 6.0);
  z = z * lnb + 0.5;
  z = z * lnb + 1.0;
  z *= lnb;
  return fastmath_detail::exp(lna, z);
}

// The square x * x and its exact error: x * x + err is x^2 (Dekker's
// product, no fused multiply-add; no overflow or underflow for the
// magnitudes fast_pow2 gives it).
inline double square_with_error(double x, double& err) noexcept {
  const double p = x * x;
  const double c = 134217729.0 * x;  // 2^27 + 1
  const double hi = c - (c - x);
  const double lo = x - hi;
  err = (((hi * hi - p) + hi * lo) + hi * lo) + lo * lo;
  return p;
}

}  // namespace fastmath_detail

// x * x computed as FastMath's pow(x, 2.0) in its logarithm-and-exponential
// form, which differs from x * x in the last bit for some x. Symmetric in the
// sign of x; +0 for +-0, +inf for +-inf, NaN for NaN.
//
// For 2^-60 <= |x| < 2^-1 (the haversine's half-angle sines) it returns
// x * x when that is sure to be the routine's answer, without running it.
// Why that is exact: there, the routine's steps are those of the normal
// path (exponent -60..-2, exp of -84 < 2 ln x < -1.38), and its result is
// the rounding of a sum V (the last addition's exact value) with
// |V - x^2| <= 2^-59 x^2. The bound adds up, as absolute errors in ln x
// (relative in x^2 once doubled) and relative errors of the exponential:
// the tables LN_MANT (2^-75.4), EXP_INT_TABLE on -84..-2 (2^-72.4) and
// EXP_FRAC_TABLE (2^-62.4) against the true logarithms and exponentials;
// ln 2's two parts times the exponent (60 * 2^-78.1); the polynomials'
// approximation of ln(1 + e) on [0, 2^-10) (2^-77.5) and of e^e - 1 on
// [0, 2^-10] (2^-63.2), bounded on a grid of 20,001 points plus the
// derivative's bound times the spacing; and every rounding of the
// evaluation at u = 2^-53 of its result's magnitude bound, except those
// exact by construction: the 2^30 splits (Sterbenz), products of split
// heads (23 + 23 bits: the table heads too), and the Fast2Sum steps of the
// head and tail sums (the exponent part, |a| >= 1.38, dominates every
// addend). The largest are the exp polynomial's evaluation (2^-61.4), the
// sums with tempC * z (u times 2^-10 each) and the rounding of 1.0 + y in
// the logarithm's polynomial (u times 2^-10); the total is 2^-59.47
// (numerics/generated/pow2_bound.py works it out from the tables). So when
// x^2 = p + err (p = x * x, err exact) lies farther than 2^-59.47 x^2
// from every rounding midpoint, V rounds to p. With p not a power of two
// its midpoints are p +- ulp(p)/2, and 2^-59.47 x^2 < 2^-6.47 ulp(p) =
// 0.0113 ulp(p) (x^2 < 2^53 ulp(p)), so |err| <= 31/64 ulp(p), which keeps
// the square 1/64 = 0.0156 ulp(p) from the midpoints, suffices with a
// factor of 1.39 to spare (the largest |V - x^2| seen on 20 million random
// x of the range is 2^-7.9 ulp(p), a factor of 3.7 below 1/64). Other x,
// powers of two and the 1/32 of squares nearer a midpoint take the
// routine.
inline double fast_pow2(double x) noexcept {
  using namespace fastmath_detail;
  const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(x) & 0x7fffffffffffffffULL;
  const std::uint64_t biased = magnitude >> 52;
  if (biased - (1023 - 60) <= 58) {  // 2^-60 <= |x| < 2^-1
    double err;
    const double p = square_with_error(std::bit_cast<double>(magnitude), err);
    const std::uint64_t pb = std::bit_cast<std::uint64_t>(p);
    const double ulp = std::bit_cast<double>((pb & 0x7ff0000000000000ULL) - (std::uint64_t{52} << 52));
    if ((pb & 0x000fffffffffffffULL) != 0 && std::fabs(err) <= ulp * 0.484375) return p;
  }
  return pow2_log_exp(x);
}

// Degrees to radians as FastMath.toRadians (pi/180 in two parts, applied to
// the two halves of x). +-0 and +-inf come back unchanged, NaN as NaN.
inline double fast_to_radians(double x) noexcept {
  using namespace fastmath_detail;
  if (x == kInf || x == -kInf || x == 0.0) return x;
  constexpr double facta = 0.01745329052209854;
  constexpr double factb = 1.997844754509471E-9;
  constexpr double kSafeMin = 0x1.0p-1022;
  double xa = x;
  if (!(x > -kSafeMin && x < kSafeMin)) {
    xa = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & 0xFFFFFFFFC0000000ULL);
  }
  const double xb = x - xa;
  double result = xb * factb + xb * facta + xa * factb + xa * facta;
  if (result == 0) result *= x;  // keeps the sign when the product underflows
  return result;
}

// A point of fast_spherical_distance with its own terms worked out once:
// latitude and longitude in radians and the cosine of the latitude. Along a
// polyline each inner point ends one piece and starts the next, so its
// terms serve twice.
struct SphericalPoint {
  double phi = 0, lambda = 0, cos_phi = 0;
};

// The terms of (lat, lon) in degrees, as fast_spherical_distance computes them.
inline SphericalPoint fast_spherical_point(double lat, double lon) noexcept {
  const double phi = fast_to_radians(lat);
  return {phi, fast_to_radians(lon), fast_cos(phi)};
}

// fast_spherical_distance from the points' terms: the same operations in the
// same order, so the same bits.
inline double fast_spherical_distance(const SphericalPoint& a, const SphericalPoint& b) noexcept {
  using namespace fastmath_detail;
  const double h = (b.cos_phi * a.cos_phi) * fast_pow2(fast_sin((b.lambda - a.lambda) * 0.5)) +
                   fast_pow2(fast_sin((b.phi - a.phi) * 0.5));
  if (!(h >= 0)) return kNaN;
  return fastmath_detail::asin(std::sqrt(h)) * kEarthDiameterM;
}

// Great-circle (haversine) distance in metres between (lat1, lon1) and
// (lat2, lon2), all in degrees, on a sphere of radius 6,367,450 m. Exactly
// symmetric in the two points; NaN when any coordinate is NaN.
inline double fast_spherical_distance(double lat1, double lon1, double lat2,
                                      double lon2) noexcept {
  return fast_spherical_distance(fast_spherical_point(lat1, lon1), fast_spherical_point(lat2, lon2));
}

}  // namespace velkora
