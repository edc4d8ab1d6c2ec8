// Sine and cosine bit for bit equal to Apache Commons Math 3 FastMath, and the
// arcsine/arctangent that the haversine distance of numerics/fastmath.hpp needs.
//
// Every function here is pure, allocation-free, thread-safe and noexcept. The
// arithmetic is IEEE double with round-to-nearest, in exactly the order
// written: this header must be compiled without contraction into fused
// multiply-adds (-ffp-contract=off) and without -ffast-math, or the results
// stop matching the reference bit for bit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/saturating.hpp"

namespace velkora {

namespace fastmath_tables {
// sin, cos and tan of k/8 (k = 0..13) as a high part (A) and the rest (B),
// and k/8 itself; the published FastMath literals (numerics/generated/fastmath_trig_tables.cpp).
extern const double SINE_TABLE_A[14];
extern const double SINE_TABLE_B[14];
extern const double COSINE_TABLE_A[14];
extern const double COSINE_TABLE_B[14];
extern const double TANGENT_TABLE_A[14];
extern const double TANGENT_TABLE_B[14];
extern const double EIGHTHS[14];
}  // namespace fastmath_tables

namespace fastmath_detail {

// 2^30: multiplying by it and adding/subtracting splits a double into a high
// part of at most 23 significant bits and an exact remainder.
inline constexpr double kSplit = 1073741824.0;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kHalfPiLow = 6.123233995736766E-17;
// Above this magnitude FastMath leaves Cody-Waite reduction for Payne-Hanek;
// we hand such arguments to the C library instead (no caller passes them).
inline constexpr double kCodyWaiteLimit = 3294198.0;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sin(e) - e and cos(e) - 1 (x2 = e * e) and atan(e) - e (e2 = e * e) for
// |e| up to about 1/16, by FastMath's minimax polynomials.
inline double sin_poly(double x2, double e) noexcept {
  double p = 2.7553817452272217E-6;
  p = p * x2 + -1.9841269659586505E-4;
  p = p * x2 + 0.008333333333329196;
  p = p * x2 + -0.16666666666666666;
  return p * x2 * e;
}
inline double cos_poly(double x2) noexcept {
  double p = 2.479773539153719E-5;
  p = p * x2 + -0.0013888888689039883;
  p = p * x2 + 0.041666666666621166;
  p = p * x2 + -0.49999999999999994;
  return p * x2;
}
inline double atan_poly(double e2, double e) noexcept {
  double p = 0.07490822288864472;
  p = p * e2 - 0.09088450866185192;
  p = p * e2 + 0.11111095942313305;
  p = p * e2 - 0.1428571423679182;
  p = p * e2 + 0.19999999999923582;
  p = p * e2 - 0.33333333333333287;
  return p * e2 * e;
}

// sin(xa + xb) for 0 <= xa <= pi/2 (+ a little), xb a small correction: the
// routine as FastMath writes it, for every table index. sin_q below takes it
// for indices above 0; the tests compare the two.
inline double sin_q_tabled(double xa, double xb) noexcept {
  using namespace fastmath_tables;
  const int idx = static_cast<int>(xa * 8.0 + 0.5);
  const double epsilon = xa - EIGHTHS[idx];
  const double sintA = SINE_TABLE_A[idx];
  const double sintB = SINE_TABLE_B[idx];
  const double costA = COSINE_TABLE_A[idx];
  const double costB = COSINE_TABLE_B[idx];

  // sin(epsilon) - epsilon and cos(epsilon) - 1 by minimax polynomials.
  const double x2 = epsilon * epsilon;
  double sinEpsB = sin_poly(x2, epsilon);
  const double cosEpsB = cos_poly(x2);
  const double cosEpsA = 1.0;

  double sinEpsA = epsilon;
  const double temp = sinEpsA * kSplit;
  const double temp2 = (sinEpsA + temp) - temp;
  sinEpsB += sinEpsA - temp2;
  sinEpsA = temp2;

  // Angle addition, summed from the large terms down with the rounding error
  // of each addition carried in b.
  double a = 0;
  double b = 0;
  double t = sintA;
  double c = a + t;
  double d = -(c - a - t);
  a = c;
  b += d;

  t = costA * sinEpsA;
  c = a + t;
  d = -(c - a - t);
  a = c;
  b += d;

  b = b + sintA * cosEpsB + costA * sinEpsB;
  b = b + sintB + costB * sinEpsA + sintB * cosEpsB + costB * sinEpsB;

  if (xb != 0.0) {
    t = ((costA + costB) * (cosEpsA + cosEpsB) - (sintA + sintB) * (sinEpsA + sinEpsB)) * xb;
    c = a + t;
    d = -(c - a - t);
    a = c;
    b += d;
  }
  return a + b;
}

// sin_q_tabled with the operations that are exact identities at table index
// 0 left out, so the same bits for every input. Index 0 holds 0 <= xa < 1/16
// (less one unit in the last place): the haversine's half-angle
// differences, and the cosine's argument near pi/2.
// Its entries are EIGHTHS[0] = SINE_TABLE_A[0] = SINE_TABLE_B[0] =
// COSINE_TABLE_B[0] = +0 and COSINE_TABLE_A[0] = 1, and with them:
//  - epsilon = xa - (+0) is xa (x - +0 = x for every x, -0 included);
//  - t = costA * sinEpsA is sinEpsA; the first sum adds sintA = +0 to a = +0
//    (giving c = +0 and d = -(+0 - +0 - +0) = -0, so b = +0 + -0 = +0), the
//    second adds sinEpsA to a = +0: c = sinEpsA (+0 + v = v unless v is
//    -0, and sinEpsA = (xa + xa 2^30) - xa 2^30 is never -0: a difference
//    is -0 only as -0 - +0, and for xa = -0 the sum is -0 + -0 = -0, minus
//    -0 gives +0) and d = -(sinEpsA - sinEpsA) = -0, so b stays +0;
//  - b + sintA * cosEpsB + costA * sinEpsB: cosEpsB is finite (|epsilon| <
//    1/16), so the first product is +-0 and +0 + +-0 = +0; the second is
//    sinEpsB, and +0 + sinEpsB = sinEpsB because sinEpsB is never -0 (its
//    last step adds xa - sinEpsA, which is -0 only for xa = -0, where the
//    polynomial term before it is (c * +0) * -0 = +0; a sum is -0 only
//    when both terms are);
//  - the four terms sintB, costB * sinEpsA, sintB * cosEpsB and costB *
//    sinEpsB are +-0 (the factors are finite) and b + +-0 = b since b is
//    never -0;
//  - with xb != 0, t = ((1 + 0) * (1 + cosEpsB) - (0 + 0) * (sinEpsA +
//    sinEpsB)) * xb: 1 + 0 = 1 and 1 * v = v, the product with +0 is +-0,
//    and 1 + cosEpsB (near 1) minus +-0 is itself. The steps kept after it
//    are the routine's own on the same values, whatever xb is (inf and NaN
//    included).
// So a = sinEpsA and b = sinEpsB before the xb step, and the cosine
// polynomial is needed only when xb != 0. Subnormal xa change none of this
// (every identity above holds for subnormals; nothing flushes them to zero).
// NaN and infinite xa never reach here (fast_sin and fast_cos answer them).
inline double sin_q(double xa, double xb) noexcept {
  const int idx = static_cast<int>(xa * 8.0 + 0.5);
  if (idx != 0) return sin_q_tabled(xa, xb);

  const double x2 = xa * xa;
  const double temp = xa * kSplit;
  double a = (xa + temp) - temp;
  double b = sin_poly(x2, xa) + (xa - a);
  if (xb != 0.0) {
    const double t = (1.0 + cos_poly(x2)) * xb;
    const double c = a + t;
    const double d = -(c - a - t);
    a = c;
    b += d;
  }
  return a + b;
}

// cos(xa + xb) as sin(pi/2 - xa - xb), with SinQ as the sine (sin_q, or
// sin_q_tabled for the tests' reference).
template <double (*SinQ)(double, double) = sin_q>
inline double cos_q(double xa, double xb) noexcept {
  const double a = kHalfPi - xa;
  double b = -(a - kHalfPi + xa);
  b += kHalfPiLow - xb;
  return SinQ(a, b);
}

// Cody-Waite reduction of pi/2 < xa <= kCodyWaiteLimit: xa = k*pi/2 + remA + remB
// with remA > 0. Returns k & 3.
inline int cody_waite(double xa, double& remA, double& remB) noexcept {
  int k = static_cast<int>(xa * 0.6366197723675814);
  while (true) {
    double a = -k * 1.570796251296997;
    remA = xa + a;
    remB = -(remA - xa - a);

    a = -k * 7.549789948768648E-8;
    double b = remA;
    remA = a + b;
    remB += -(remA - b - a);

    a = -k * 6.123233995736766E-17;
    b = remA;
    remA = a + b;
    remB += -(remA - b - a);

    if (remA > 0) break;
    // Negative remainder: xa lies just below a multiple of pi/2.
    --k;
  }
  return k & 3;
}

// atan(xa + xb) for the right half plane (FastMath's private atan with
// leftPlane false), for finite xb and xa not NaN: the routine as FastMath
// writes it. atan below takes it except at table index 0; the tests compare
// the two.
inline double atan_tabled(double xa, double xb) noexcept {
  using namespace fastmath_tables;
  if (xa == 0.0) return xa;  // keeps the sign of zero
  bool negate = false;
  if (xa < 0) {
    xa = -xa;
    xb = -xb;
    negate = true;
  }
  if (xa > 1.633123935319537E16) return negate ? -kHalfPi : kHalfPi;

  // Closest tabulated tangent.
  int idx;
  if (xa < 1) {
    idx = static_cast<int>(((-1.7168146928204135 * xa * xa + 8.0) * xa) + 0.5);
  } else {
    const double oneOverXa = 1 / xa;
    idx = static_cast<int>(-((-1.7168146928204135 * oneOverXa * oneOverXa + 8.0) * oneOverXa) +
                           13.07);
  }
  const double ttA = TANGENT_TABLE_A[idx];
  const double ttB = TANGENT_TABLE_B[idx];

  double epsA = xa - ttA;
  double epsB = -(epsA - xa + ttA);
  epsB += xb - ttB;
  double temp = epsA + epsB;
  epsB = -(temp - epsA - epsB);
  epsA = temp;

  // eps / (1 + xa * tangent)
  temp = xa * kSplit;
  double ya = xa + temp - temp;
  double yb = xb + xa - ya;
  xa = ya;
  xb += yb;

  if (idx == 0) {
    const double denom = 1.0 / (1.0 + (xa + xb) * (ttA + ttB));
    ya = epsA * denom;
    yb = epsB * denom;
  } else {
    double temp2 = xa * ttA;
    double za = 1.0 + temp2;
    double zb = -(za - 1.0 - temp2);
    temp2 = xb * ttA + xa * ttB;
    temp = za + temp2;
    zb += -(temp - za - temp2);
    za = temp;

    zb += xb * ttB;
    ya = epsA / za;

    temp = ya * kSplit;
    const double yaa = (ya + temp) - temp;
    const double yab = ya - yaa;
    temp = za * kSplit;
    const double zaa = (za + temp) - temp;
    const double zab = za - zaa;

    // Rounding error of the division.
    yb = (epsA - yaa * zaa - yaa * zab - yab * zaa - yab * zab) / za;
    yb += -epsA * zb / za / za;
    yb += epsB / za;
  }

  epsA = ya;
  epsB = yb;
  yb = atan_poly(epsA * epsA, epsA);

  ya = epsA;
  temp = ya + yb;
  yb = -(temp - ya - yb);
  ya = temp;
  // Effect of epsB: atan'(x) = 1 / (1 + x^2).
  yb += epsB / (1.0 + epsA * epsA);

  const double eighths = EIGHTHS[idx];
  double za = eighths + ya;
  double zb = -(za - eighths - ya);
  temp = za + yb;
  zb += -(temp - za - yb);
  za = temp;

  const double result = za + zb;
  return negate ? -result : result;
}

// atan_tabled with the operations that are exact identities at table index
// 0 left out, so the same bits: index 0 holds every argument below about
// 1/16 (the haversine's arcsines), where TANGENT_TABLE_A[0] =
// TANGENT_TABLE_B[0] = EIGHTHS[0] = +0. Taken for 0 < |xa| < 1 with index 0
// and |xb| < 1, so that every value below is finite (|xa + xb| < 2); other
// arguments (zeros, NaN, infinities, large xb) take the routine. After the
// sign is folded into xa > 0:
//  - epsA = xa - (+0) = xa; epsB = -((xa - xa) + 0) = -(+0) = -0, and
//    -0 + (xb - (+0)) = xb (-0 + v = v for every v). The Fast2Sum of xa and
//    xb that follows is kept.
//  - The split of xa and its correction of xb serve only the denominator
//    1 / (1 + (xa + xb) * (ttA + ttB)): ttA + ttB = +0, the finite product
//    with it is +-0, 1 + +-0 = 1 and 1 / 1 = 1, so ya = epsA * 1 = epsA and
//    yb = epsB * 1 = epsB: the split, the division and the two products go.
//  - za = eighths + ya = +0 + ya is ya, because ya is never -0 (it is epsA
//    plus the polynomial term, and epsA = xa + xb is -0 only if xa is);
//    zb = -(za - 0 - ya) = -(ya - ya) = -0, and -0 + v = v makes the
//    correction after it zb itself.
// Subnormal xa and xb change none of this (no identity above needs a normal
// number, and nothing flushes them to zero).
inline double atan(double xa, double xb) noexcept {
  const bool negate = xa < 0;
  const double x = negate ? -xa : xa;
  const double e = negate ? -xb : xb;
  if (!(x > 0 && x < 1 && std::fabs(e) < 1) ||
      static_cast<int>(((-1.7168146928204135 * x * x + 8.0) * x) + 0.5) != 0) {
    return atan_tabled(xa, xb);
  }

  const double epsA = x + e;
  const double epsB = -(epsA - x - e);
  double yb = atan_poly(epsA * epsA, epsA);

  const double ya = epsA + yb;
  yb = -(ya - epsA - yb);
  yb += epsB / (1.0 + epsA * epsA);

  const double za = ya + yb;
  const double zb = -(za - ya - yb);
  const double result = za + zb;
  return negate ? -result : result;
}

// FastMath asin: asin(x) = atan(x / sqrt(1 - x*x)) in extended precision,
// the routine as FastMath writes it, with Atan as the arctangent (atan, or
// atan_tabled for the tests' reference). NaN outside [-1, 1]. asin below
// takes it except on its short path; the tests compare the two.
template <double (*Atan)(double, double) = atan>
inline double asin_routine(double x) noexcept {
  if (x != x) return kNaN;
  if (x > 1.0 || x < -1.0) return kNaN;
  if (x == 1.0) return kHalfPi;
  if (x == -1.0) return -kHalfPi;
  if (x == 0.0) return x;

  double temp = x * kSplit;
  const double xa = x + temp - temp;
  const double xb = x - xa;

  // 1 - x^2
  double ya = xa * xa;
  double yb = xa * xb * 2.0 + xb * xb;
  ya = -ya;
  yb = -yb;
  double za = 1.0 + ya;
  double zb = -(za - 1.0 - ya);
  temp = za + yb;
  zb += -(temp - za - yb);
  za = temp;

  // Its square root, extended.
  const double y = std::sqrt(za);
  temp = y * kSplit;
  ya = y + temp - temp;
  yb = y - ya;
  yb += (za - ya * ya - 2 * ya * yb - yb * yb) / (2.0 * y);
  const double dx = zb / (2.0 * y);

  // r = x / sqrt(1 - x^2)
  const double r = x / y;
  temp = r * kSplit;
  double ra = r + temp - temp;
  double rb = r - ra;
  rb += (x - ra * ya - ra * yb - rb * ya - rb * yb) / y;
  rb += -x * dx / y / y;

  temp = ra + rb;
  rb = -(temp - ra - rb);
  ra = temp;
  return Atan(ra, rb);
}

// asin_routine's bits, without running it where a short series is sure to
// round to them: 2^-40 <= x < 2^-8, the haversine's sqrt(h) of two points
// from 0.01 mm to about 50 km apart.
//
// Why that is exact. The routine returns V rounded to nearest, V being the
// exact sum of atan's last Fast2Sum (ya + yb there; the Fast2Sum and the
// addition after it return V's rounding). The short path's value is
// C = x + t, t = x^3 (1/6 + 3/40 x^2 + 5/112 x^4) evaluated in double, and
// r = fl(x + t) with e = C - r exact (Fast2Sum, x >= t). For r not a power
// of two, every real within ulp(r)/2 of r (open) rounds to r, so when
// |e| <= ulp(r) (1/2 - 2^-10) and |V - C| < ulp(r) 2^-10, V rounds to r.
// |V - C| <= |V - asin x| + |asin x - C|, and in this range both are small:
//  - the routine's error comes from its double-double steps and from atan.
//    The steps exact by construction are the 2^30 splits (Sterbenz; the
//    heads have at most 24 bits, so xa^2, ya^2 and ra * ya are exact),
//    za - ya^2 and x - ra * ya (Sterbenz: within a factor 2), and every
//    Fast2Sum (1 - xa^2, its correction, r's sum, atan's epsA + epsB and
//    ya + yb). Every other operation rounds, each bounded by u = 2^-53 of
//    its value's bound: 1 - x^2 to within 2^-74 x^2 + 2^-105; the square
//    root's Newton correction (y + (za - y^2) / 2y is Y + (y - Y)^2 / 2y)
//    to about 2^-75, chiefly the rounding of 2 ya * yb and of yb's sum;
//    x / y's correction to 2^-73.7 x (the products with yb and rb and the
//    sums of the tails); dx and the second-order terms of 1/sqrt(za + zb)
//    below 2^-104 x. Together the argument ra + rb lies within 2^-73.2 x
//    of x / sqrt(1 - x^2), and atan' <= 1 carries that over. atan at index
//    0 adds its polynomial's distance from atan (termwise against the
//    series: 2^-50.9 e^3 from the e^3 coefficient, the rest far below),
//    the polynomial's roundings (Horner's running error, about 2^-53.6 e^3)
//    and epsB's quotient (about 2^-105 e);
//  - the series' truncation (x^9 and beyond: 35/1152 x^9 / (1 - x^2)), its
//    coefficients' roundings and the roundings of its evaluation.
// numerics/generated/asin_bound.py works the bound out binade by binade
// with every term written down: at most 2^-13.12 ulp(r) (the top binade,
// where atan's polynomial dominates; 2^-20.2 ulp below 2^-14), under the
// test's 2^-10 by a factor of 8.67 or more. The x whose C is that close
// to a midpoint (about 1 in 500 of the x above 2^-25; none below 2^-26,
// where t stays under a third of an ulp) take the routine, as do powers of
// two r, other x (negative ones included) and NaN.
inline double asin(double x) noexcept {
  constexpr std::uint64_t kLow = std::uint64_t{1023 - 40} << 52;   // 2^-40
  constexpr std::uint64_t kHigh = std::uint64_t{1023 - 8} << 52;   // 2^-8
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (bits - kLow < kHigh - kLow) {
    const double x2 = x * x;
    double p = 0.044642857142857144 * x2 + 0.075;  // 5/112, 3/40
    p = p * x2 + 0.16666666666666666;              // 1/6
    const double t = p * x2 * x;
    const double r = x + t;
    const double e = t - (r - x);
    const std::uint64_t rb = std::bit_cast<std::uint64_t>(r);
    const double ulp = std::bit_cast<double>((rb & 0x7ff0000000000000ULL) - (std::uint64_t{52} << 52));
    if ((rb & 0x000fffffffffffffULL) != 0 && std::fabs(e) <= ulp * 0.4990234375) return r;  // 1/2 - 2^-10
  }
  return asin_routine<atan>(x);
}

// fast_sin and fast_cos with SinQ as the first-quadrant sine (sin_q, or
// sin_q_tabled for the tests' reference).
template <double (*SinQ)(double, double)>
inline double sin_with(double x) noexcept {
  bool negative = false;
  double xa = x;
  if (x < 0) {
    negative = true;
    xa = -xa;
  }
  if (xa == 0.0) return x;
  if (xa != xa || xa == std::numeric_limits<double>::infinity()) return kNaN;

  int quadrant = 0;
  double xb = 0.0;
  if (xa > kCodyWaiteLimit) return std::sin(x);
  if (xa > kHalfPi) {
    double remA, remB;
    quadrant = cody_waite(xa, remA, remB);
    xa = remA;
    xb = remB;
  }
  if (negative) quadrant ^= 2;
  switch (quadrant) {
    case 0: return SinQ(xa, xb);
    case 1: return cos_q<SinQ>(xa, xb);
    case 2: return -SinQ(xa, xb);
    default: return -cos_q<SinQ>(xa, xb);
  }
}

template <double (*SinQ)(double, double)>
inline double cos_with(double x) noexcept {
  double xa = x;
  if (x < 0) xa = -xa;
  if (xa != xa || xa == std::numeric_limits<double>::infinity()) return kNaN;

  int quadrant = 0;
  double xb = 0.0;
  if (xa > kCodyWaiteLimit) return std::cos(x);
  if (xa > kHalfPi) {
    double remA, remB;
    quadrant = cody_waite(xa, remA, remB);
    xa = remA;
    xb = remB;
  }
  switch (quadrant) {
    case 0: return cos_q<SinQ>(xa, xb);
    case 1: return -SinQ(xa, xb);
    case 2: return -cos_q<SinQ>(xa, xb);
    default: return SinQ(xa, xb);
  }
}

}  // namespace fastmath_detail

// Sine of x radians, bit for bit FastMath.sin for |x| <= 3,294,198; beyond,
// the C library's sin (FastMath would use Payne-Hanek reduction there).
// NaN for NaN and infinities; -0.0 for -0.0.
inline double fast_sin(double x) noexcept { return fastmath_detail::sin_with<fastmath_detail::sin_q>(x); }

// Cosine of x radians, bit for bit FastMath.cos for |x| <= 3,294,198; beyond,
// the C library's cos. NaN for NaN and infinities.
inline double fast_cos(double x) noexcept { return fastmath_detail::cos_with<fastmath_detail::sin_q>(x); }

}  // namespace velkora
