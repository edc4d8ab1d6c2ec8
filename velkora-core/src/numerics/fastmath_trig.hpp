// Sine and cosine bit for bit equal to Apache Commons Math 3 FastMath, and the
// arcsine/arctangent that the haversine distance of numerics/fastmath.hpp needs.
//
// Every function here is pure, allocation-free, thread-safe and noexcept. The
// arithmetic is IEEE double with round-to-nearest, in exactly the order
// written: this header must be compiled without contraction into fused
// multiply-adds (-ffp-contract=off) and without -ffast-math, or the results
// stop matching the reference bit for bit.
#pragma once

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

// sin(xa + xb) for 0 <= xa <= pi/2 (+ a little), xb a small correction.
inline double sin_q(double xa, double xb) noexcept {
  using namespace fastmath_tables;
  const int idx = static_cast<int>(xa * 8.0 + 0.5);
  const double epsilon = xa - EIGHTHS[idx];
  const double sintA = SINE_TABLE_A[idx];
  const double sintB = SINE_TABLE_B[idx];
  const double costA = COSINE_TABLE_A[idx];
  const double costB = COSINE_TABLE_B[idx];

  // sin(epsilon) - epsilon and cos(epsilon) - 1 by minimax polynomials.
  const double x2 = epsilon * epsilon;
  double sinEpsB = 2.7553817452272217E-6;
  sinEpsB = sinEpsB * x2 + -1.9841269659586505E-4;
  sinEpsB = sinEpsB * x2 + 0.008333333333329196;
  sinEpsB = sinEpsB * x2 + -0.16666666666666666;
  sinEpsB = sinEpsB * x2 * epsilon;
  double cosEpsB = 2.479773539153719E-5;
  cosEpsB = cosEpsB * x2 + -0.0013888888689039883;
  cosEpsB = cosEpsB * x2 + 0.041666666666621166;
  cosEpsB = cosEpsB * x2 + -0.49999999999999994;
  cosEpsB *= x2;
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

// cos(xa + xb) as sin(pi/2 - xa - xb).
inline double cos_q(double xa, double xb) noexcept {
  const double a = kHalfPi - xa;
  double b = -(a - kHalfPi + xa);
  b += kHalfPiLow - xb;
  return sin_q(a, b);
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
// leftPlane false).
inline double atan(double xa, double xb) noexcept {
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
  const double epsA2 = epsA * epsA;
  yb = 0.07490822288864472;
  yb = yb * epsA2 - 0.09088450866185192;
  yb = yb * epsA2 + 0.11111095942313305;
  yb = yb * epsA2 - 0.1428571423679182;
  yb = yb * epsA2 + 0.19999999999923582;
  yb = yb * epsA2 - 0.33333333333333287;
  yb = yb * epsA2 * epsA;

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

// FastMath asin: asin(x) = atan(x / sqrt(1 - x*x)) in extended precision.
// NaN outside [-1, 1].
inline double asin(double x) noexcept {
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
  return atan(ra, rb);
}

}  // namespace fastmath_detail

// Sine of x radians, bit for bit FastMath.sin for |x| <= 3,294,198; beyond,
// the C library's sin (FastMath would use Payne-Hanek reduction there).
// NaN for NaN and infinities; -0.0 for -0.0.
inline double fast_sin(double x) noexcept {
  using namespace fastmath_detail;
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
    case 0: return sin_q(xa, xb);
    case 1: return cos_q(xa, xb);
    case 2: return -sin_q(xa, xb);
    default: return -cos_q(xa, xb);
  }
}

// Cosine of x radians, bit for bit FastMath.cos for |x| <= 3,294,198; beyond,
// the C library's cos. NaN for NaN and infinities.
inline double fast_cos(double x) noexcept {
  using namespace fastmath_detail;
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
    case 0: return cos_q(xa, xb);
    case 1: return -sin_q(xa, xb);
    case 2: return -cos_q(xa, xb);
    default: return sin_q(xa, xb);
  }
}

}  // namespace velkora
