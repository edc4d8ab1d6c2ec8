// Written from fdlibm 5.3's published algorithms. Constants are given by
// their bit patterns, so that no decimal conversion can move them. Integer
// arithmetic on the high and low words is done in unsigned or 64-bit types
// where fdlibm's C relies on wrap-around, so that nothing is undefined.
#include "numerics/fdlibm.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace velkora {

namespace {

// Computes sine, cosine, tangent, arctangent and logarithm from polynomials and tables in plain
// double arithmetic, choosing branches by comparing high words as integers. Up to pi/4 the
// trigonometric functions go straight to a kernel; beyond that fdlibm_rem_pio2 removes n quarter
// turns, n picks the kernel and sign, and the remainder goes in as head and tail. fdlibm_atan2
// settles zeros, infinities and extreme ratios itself and leaves the rest to fdlibm_atan. Nothing
// is kept between calls. The grouping of the floating-point expressions is part of the result:
// regrouping one can change the last bit.
constexpr double from_bits(uint64_t b) noexcept { return std::bit_cast<double>(b); }

// High word of x, as a signed 32-bit integer.
inline int32_t hi(double x) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32));
}
// Low word of x.
inline uint32_t lo(double x) noexcept {
  return static_cast<uint32_t>(std::bit_cast<uint64_t>(x));
}
inline double from_words(uint32_t h, uint32_t l) noexcept {
  return std::bit_cast<double>((static_cast<uint64_t>(h) << 32) | l);
}
// Leaves at most 21 significant bits, so the product of two such values needs at most 42 and is
// exact. The tangent kernel relies on this for t * z.
inline double with_low_zero(double x) noexcept {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0xFFFFFFFF00000000ull);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- argument reduction (e_rem_pio2.c, medium range) ----------------------

// High words of n * pi/2 for n = 1 .. 32: below 32, an argument whose high
// word differs from these cannot lose bits in the first subtraction.
constexpr int32_t kNpio2Hw[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB,
    0x402921FB, 0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB,
    0x40378FDB, 0x403921FB, 0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C,
    0x4041475C, 0x4042106C, 0x4042D97C, 0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB,
    0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

constexpr double kInvPio2 = from_bits(0x3FE45F306DC9C883);  // 2/pi, 53 bits
// n is at most 2^20 in the medium range, so n times a 33-bit piece fits in 53 bits and is exact.
// The constants ending in t hold what the pieces so far leave of pi/2.
constexpr double kPio2_1 = from_bits(0x3FF921FB54400000);   // first 33 bits of pi/2
constexpr double kPio2_1t = from_bits(0x3DD0B4611A626331);  // pi/2 - pio2_1
constexpr double kPio2_2 = from_bits(0x3DD0B4611A600000);   // next 33 bits
constexpr double kPio2_2t = from_bits(0x3BA3198A2E037073);  // pi/2 - (pio2_1 + pio2_2)
constexpr double kPio2_3 = from_bits(0x3BA3198A2E000000);   // next 33 bits
constexpr double kPio2_3t = from_bits(0x397B839A252049C1);  // pi/2 - (pio2_1 + pio2_2 + pio2_3)

// Exponent field of the high word.
inline int32_t exponent_of(double v) noexcept { return (hi(v) >> 20) & 0x7FF; }

// ---- kernels (k_sin.c, k_cos.c) --------------------------------------------

constexpr double kS1 = from_bits(0xBFC5555555555549);
constexpr double kS2 = from_bits(0x3F8111111110F8A6);
constexpr double kS3 = from_bits(0xBF2A01A019C161D5);
constexpr double kS4 = from_bits(0x3EC71DE357B1FE7D);
constexpr double kS5 = from_bits(0xBE5AE5E68A2B9CEB);
constexpr double kS6 = from_bits(0x3DE5D93A5ACFD57C);

// Sine of x + y for |x| up to about pi/4, y being the tail of x. iy = 0 says that y is zero, so
// the correction is skipped; otherwise the tail adds about y * cos(x), taken as y * (1 - z / 2).
double kernel_sin(double x, double y, int iy) noexcept {
  const int32_t ix = hi(x) & 0x7FFFFFFF;
  if (ix < 0x3E400000) {  // |x| < 2^-27
    if (static_cast<int>(x) == 0) return x;
  }
  const double z = x * x;
  const double v = z * x;
  const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
  if (iy == 0) return x + v * (kS1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

constexpr double kC1 = from_bits(0x3FA555555555554C);
constexpr double kC2 = from_bits(0xBF56C16C16C15177);
constexpr double kC3 = from_bits(0x3EFA01A019CB1590);
constexpr double kC4 = from_bits(0xBE927E4F809C52AD);
constexpr double kC5 = from_bits(0x3E21EE9EBDB4B1C4);
constexpr double kC6 = from_bits(0xBDA8FAE9BE8838D4);

double kernel_cos(double x, double y) noexcept {
  const int32_t ix = hi(x) & 0x7FFFFFFF;
  if (ix < 0x3E400000) {  // |x| < 2^-27
    if (static_cast<int>(x) == 0) return 1.0;
  }
  const double z = x * x;
  const double r = z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
  if (ix < 0x3FD33333) return 1.0 - (0.5 * z - (z * r - x * y));  // |x| < 0.3
  // For larger x a short number qx is taken from both 1 and z / 2, so that 1 - qx is exact and hz
  // stays small. For x = 0.5 the high word 0x3FE00000 becomes 0x3FC00000: qx = 0.125, hz = 0, a =
  // 0.875, and the remaining terms bring this to about 0.8776.
  double qx;
  if (ix > 0x3FE90000) {  // |x| > 0.78125
    qx = 0.28125;
  } else {
    qx = from_words(static_cast<uint32_t>(ix - 0x00200000), 0);  // |x| / 4
  }
  const double hz = 0.5 * z - qx;
  const double a = 1.0 - qx;
  return a - (hz - (z * r - x * y));
}

// ---- arctangent tables (s_atan.c) ------------------------------------------

constexpr double kAtanHi[4] = {
    from_bits(0x3FDDAC670561BB4F),  // atan(0.5)
    from_bits(0x3FE921FB54442D18),  // atan(1)
    from_bits(0x3FEF730BD281F69B),  // atan(1.5)
    from_bits(0x3FF921FB54442D18),  // atan(inf)
};
constexpr double kAtanLo[4] = {
    from_bits(0x3C7A2B7F222F65E2),
    from_bits(0x3C81A62633145C07),
    from_bits(0x3C7007887AF0CBBD),
    from_bits(0x3C91A62633145C07),
};
constexpr double kAT[11] = {
    from_bits(0x3FD555555555550D), from_bits(0xBFC999999998EBC4), from_bits(0x3FC24924920083FF),
    from_bits(0xBFBC71C6FE231671), from_bits(0x3FB745CDC54C206E), from_bits(0xBFB3B0F2AF749A6D),
    from_bits(0x3FB10D66A0D03D51), from_bits(0xBFADDE2D52DEFD9A), from_bits(0x3FA97B4B24760DEB),
    from_bits(0xBFA2B4442C6A6C2F), from_bits(0x3F90AD3AE322DA11),
};

// ---- tangent kernel (k_tan.c) ----------------------------------------------

constexpr double kT[13] = {
    from_bits(0x3FD5555555555563), from_bits(0x3FC111111110FE7A), from_bits(0x3FABA1BA1BB341FE),
    from_bits(0x3F9664F48406D637), from_bits(0x3F8226E3E96E8493), from_bits(0x3F6D6D22C9560328),
    from_bits(0x3F57DBC8FEE08315), from_bits(0x3F4344D8F2F26501), from_bits(0x3F3026F71A8D1068),
    from_bits(0x3F147E88A03792A6), from_bits(0x3F12B80F32F0A7E9), from_bits(0xBEF375CBDB605373),
    from_bits(0x3EFB2A7074BF7AD4),
};
constexpr double kPio4 = from_bits(0x3FE921FB54442D18);    // 0.7853981633974483
constexpr double kPio4Lo = from_bits(0x3C81A62633145C07);  // 3.061616997868383E-17

// ---- logarithm (e_log.c) ---------------------------------------------------

constexpr double kLn2Hi = from_bits(0x3FE62E42FEE00000);
// kLn2Hi ends in 21 zero bits, so k * kLn2Hi is exact for every exponent k of a double; kLn2Lo
// supplies the rest of ln 2.
constexpr double kLn2Lo = from_bits(0x3DEA39EF35793C76);
constexpr double kTwo54 = from_bits(0x4350000000000000);
constexpr double kLg1 = from_bits(0x3FE5555555555593);
constexpr double kLg2 = from_bits(0x3FD999999997FA04);
constexpr double kLg3 = from_bits(0x3FD2492494229359);
constexpr double kLg4 = from_bits(0x3FCC71C51D8E78AF);
constexpr double kLg5 = from_bits(0x3FC7466496CB03DE);
constexpr double kLg6 = from_bits(0x3FC39A09D078C69F);
constexpr double kLg7 = from_bits(0x3FC2F112DF3E5244);

}  // namespace

std::optional<RemPio2> fdlibm_rem_pio2(double x) noexcept {
  const int32_t hx = hi(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return RemPio2{0, x, 0.0};  // |x| <= pi/4
  if (ix < 0x4002D97C) {                             // |x| < 3pi/4: n = +-1
    if (hx > 0) {
      double z = x - kPio2_1;
      double y0, y1;
      // When x shares the high word of pi/2, x - kPio2_1 can cancel nearly all leading bits, so a
      // second piece of pi/2 has to be subtracted before the tail.
      if (ix != 0x3FF921FB) {  // 33 + 53 bits of pi/2 are enough
        y0 = z - kPio2_1t;
        y1 = (z - y0) - kPio2_1t;
      } else {  // near pi/2: 33 + 33 + 53 bits
        z -= kPio2_2;
        y0 = z - kPio2_2t;
        y1 = (z - y0) - kPio2_2t;
      }
      return RemPio2{1, y0, y1};
    }
    double z = x + kPio2_1;
    double y0, y1;
    if (ix != 0x3FF921FB) {
      y0 = z + kPio2_1t;
      y1 = (z - y0) + kPio2_1t;
    } else {
      z += kPio2_2;
      y0 = z + kPio2_2t;
      y1 = (z - y0) + kPio2_2t;
    }
    return RemPio2{-1, y0, y1};
  }
  if (ix > 0x413921FB) return std::nullopt;  // large, infinite or NaN: not reduced here

  // Medium: Cody-Waite with up to three rounds.
  const double t = std::fabs(x);
  // Adding 0.5 and truncating rounds to the nearest multiple: t = 1e6 gives 636619.77 + 0.5, so n
  // = 636620 and the remainder is negative.
  const int32_t n = static_cast<int32_t>(t * kInvPio2 + 0.5);
  const double fn = static_cast<double>(n);
  double r = t - fn * kPio2_1;
  double w = fn * kPio2_1t;  // first round good to 85 bits
  double y0;
  // t is at least about 3pi/4, so n is at least 1 and the index cannot be negative; testing n < 32
  // first keeps it inside the table.
  if (n < 32 && ix != kNpio2Hw[n - 1]) {
    y0 = r - w;  // no cancellation possible
  } else {
    const int32_t j = ix >> 20;
    y0 = r - w;
    // The drop in exponent from t to y0 counts the leading bits that cancelled. Above 16, too few
    // good bits are left for head and tail, and the subtraction is refined with a longer pi/2.
    int32_t i = j - exponent_of(y0);
    if (i > 16) {  // second round, good to 118 bits
      double t2 = r;
      w = fn * kPio2_2;
      r = t2 - w;
      // (t2 - r) - w is the rounding error of the subtraction just made; folding it into w keeps r
      // - w accurate.
      w = fn * kPio2_2t - ((t2 - r) - w);
      y0 = r - w;
      i = j - exponent_of(y0);
      if (i > 49) {  // third round, 151 bits
        t2 = r;
        w = fn * kPio2_3;
        r = t2 - w;
        w = fn * kPio2_3t - ((t2 - r) - w);
        y0 = r - w;
      }
    }
  }
  const double y1 = (r - y0) - w;
  if (hx < 0) return RemPio2{-n, -y0, -y1};
  return RemPio2{n, y0, y1};
}

double fdlibm_sin(double x) noexcept {
  const int32_t ix = hi(x) & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return kernel_sin(x, 0.0, 0);
  if (ix >= 0x7FF00000) return kNaN;
  const auto r = fdlibm_rem_pio2(x);
  if (!r) return kNaN;
  // Sine runs through sin, cos, -sin, -cos as n grows. n & 3 also serves negative n, since -1 & 3
  // = 3: x = 2 gives n = 1 and cos(0.4292) = 0.9093, x = -2 gives n = -1 and -cos(-0.4292) =
  // -0.9093.
  switch (r->n & 3) {
    case 0:
      return kernel_sin(r->y0, r->y1, 1);
    case 1:
      return kernel_cos(r->y0, r->y1);
    case 2:
      return -kernel_sin(r->y0, r->y1, 1);
    default:
      return -kernel_cos(r->y0, r->y1);
  }
}

double fdlibm_cos(double x) noexcept {
  const int32_t ix = hi(x) & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return kernel_cos(x, 0.0);
  if (ix >= 0x7FF00000) return kNaN;
  const auto r = fdlibm_rem_pio2(x);
  if (!r) return kNaN;
  switch (r->n & 3) {
    case 0:
      return kernel_cos(r->y0, r->y1);
    case 1:
      return -kernel_sin(r->y0, r->y1, 1);
    case 2:
      return -kernel_cos(r->y0, r->y1);
    default:
      return kernel_sin(r->y0, r->y1, 1);
  }
}

double fdlibm_kernel_tan(double x, double y, int k) noexcept {
  const int32_t hx = hi(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  if (ix < 0x3E300000) {  // |x| < 2^-28
    if (static_cast<int>(x) == 0) {
      // Both zeros must give +infinity; the reciprocal below would multiply infinity by zero and
      // end in NaN.
      if ((static_cast<uint32_t>(ix) | lo(x)) == 0 && k == -1) return 1.0 / std::fabs(x);
      if (k == 1) return x;
      // -1 / (x + y), computed carefully.
      const double w = x + y;
      // z and t are short, so t * z is exact and s measures how far t is from -1 / z. v is the
      // part of x + y that z leaves out; the return line corrects t for both.
      const double z = with_low_zero(w);
      const double v = y - (z - x);
      const double a = -1.0 / w;
      const double t = with_low_zero(a);
      const double s = 1.0 + t * z;
      return t + a * (s + t * v);
    }
  }
  // The polynomial is then applied to pi/4 - |x|, at most about 0.111. The new x absorbs the old
  // tail, hence y = 0.
  if (ix >= 0x3FE59428) {  // |x| >= 0.6744: reflect about pi/4
    if (hx < 0) {
      x = -x;
      y = -y;
    }
    const double z = kPio4 - x;
    const double w = kPio4Lo - y;
    x = z + w;
    y = 0.0;
  }
  const double z = x * x;
  double w = z * z;
  // x^5 (T1 + x^2 T2 + ...) split into odd and even powers of w = x^4.
  double r = kT[1] + w * (kT[3] + w * (kT[5] + w * (kT[7] + w * (kT[9] + w * kT[11]))));
  double v = z * (kT[2] + w * (kT[4] + w * (kT[6] + w * (kT[8] + w * (kT[10] + w * kT[12])))));
  const double s = z * x;
  r = y + z * (s * (r + v) + y);
  r += kT[0] * s;
  w = x + r;
  if (ix >= 0x3FE59428) {
    // Undoes the reflection: with w the tangent of the reduced x, tan(pi/4 - x) = (1 - w) / (1 +
    // w) = 1 - 2 * (w - w^2 / (1 + w)), and v = -1 gives the negative reciprocal. hx still has the
    // sign of the argument, so the first factor is -1 for negative input.
    v = static_cast<double>(k);
    return static_cast<double>(1 - ((hx >> 30) & 2)) * (v - 2.0 * (x - (w * w / (w + v) - r)));
  }
  if (k == 1) return w;
  // -1 / (x + r), computed carefully.
  const double z2 = with_low_zero(w);
  const double v2 = r - (z2 - x);  // z2 + v2 = r + x
  const double a = -1.0 / w;
  const double t = with_low_zero(a);
  const double s2 = 1.0 + t * z2;
  return t + a * (s2 + t * v2);
}

double fdlibm_tan(double x) noexcept {
  const int32_t ix = hi(x) & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return fdlibm_kernel_tan(x, 0.0, 1);
  if (ix >= 0x7FF00000) return kNaN;
  const auto r = fdlibm_rem_pio2(x);
  if (!r) return kNaN;
  return fdlibm_kernel_tan(r->y0, r->y1, 1 - ((r->n & 1) << 1));  // 1 for even n, -1 for odd
}

// Uses atan(x) = atan(c) + atan((x - c) / (1 + c * x)) with c = 0.5, 1, 1.5 or, as the limit,
// infinity. id selects the tabulated atan(c); -1 means no shift. For x = 1, id = 1 and the
// quotient is 0, so the result is the table's atan(1).
double fdlibm_atan(double x) noexcept {
  const int32_t hx = hi(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  int id;
  if (ix >= 0x44100000) {  // |x| >= 2^66
    if (ix > 0x7FF00000 || (ix == 0x7FF00000 && lo(x) != 0)) return x + x;  // NaN
    if (hx > 0) return kAtanHi[3] + kAtanLo[3];
    return -kAtanHi[3] - kAtanLo[3];
  }
  if (ix < 0x3FDC0000) {                   // |x| < 0.4375
    if (ix < 0x3E200000) return x;         // |x| < 2^-29
    id = -1;
  } else {
    x = std::fabs(x);
    if (ix < 0x3FF30000) {      // |x| < 1.1875
      if (ix < 0x3FE60000) {    // 7/16 <= |x| < 11/16
        id = 0;
        x = (2.0 * x - 1.0) / (2.0 + x);
      } else {  // 11/16 <= |x| < 19/16
        id = 1;
        x = (x - 1.0) / (x + 1.0);
      }
    } else if (ix < 0x40038000) {  // |x| < 2.4375
      id = 2;
      x = (x - 1.5) / (1.0 + 1.5 * x);
    } else {  // 2.4375 <= |x| < 2^66
      id = 3;
      x = -1.0 / x;
    }
  }
  const double z = x * x;
  const double w = z * z;
  const double s1 = z * (kAT[0] + w * (kAT[2] + w * (kAT[4] + w * (kAT[6] + w * (kAT[8] + w * kAT[10])))));
  const double s2 = w * (kAT[1] + w * (kAT[3] + w * (kAT[5] + w * (kAT[7] + w * kAT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  // The small terms, including the low part of the angle, are summed before they meet the large
  // kAtanHi, which keeps their low bits.
  const double r = kAtanHi[id] - ((x * (s1 + s2) - kAtanLo[id]) - x);
  return hx < 0 ? -r : r;
}

double fdlibm_atan2(double y, double x) noexcept {
  constexpr double kTiny = 1.0e-300;
  constexpr double kPiO4 = from_bits(0x3FE921FB54442D18);
  constexpr double kPiO2 = from_bits(0x3FF921FB54442D18);
  constexpr double kPi = from_bits(0x400921FB54442D18);
  constexpr double kPiLo = from_bits(0x3CA1A62633145C07);  // 1.2246467991473532e-16

  const int32_t hx = hi(x);
  const int32_t ix = hx & 0x7FFFFFFF;
  const uint32_t lx = lo(x);
  const int32_t hy = hi(y);
  const int32_t iy = hy & 0x7FFFFFFF;
  const uint32_t ly = lo(y);
  // NaN when the exponent is all ones and any mantissa bit is set.
  const uint32_t nx = static_cast<uint32_t>(ix) | ((lx | (0u - lx)) >> 31);
  // v | -v has its top bit set for any nonzero v, so a nonzero low word sets the lowest bit here.
  // An infinity stays at exactly 0x7FF00000, and a NaN goes above it even if its mantissa bits are
  // all in the low word.
  const uint32_t ny = static_cast<uint32_t>(iy) | ((ly | (0u - ly)) >> 31);
  if (nx > 0x7FF00000u || ny > 0x7FF00000u) return x + y;
  if (((static_cast<uint32_t>(hx) - 0x3FF00000u) | lx) == 0) return fdlibm_atan(y);  // x = 1
  const int m = ((hy >> 31) & 1) | ((hx >> 30) & 2);  // 2 * sign(x) + sign(y)

  // Comes before the test for x = 0, so the sign of x settles two zeros: atan2(0.0, 0.0) is 0.0,
  // atan2(0.0, -0.0) is pi.
  if ((static_cast<uint32_t>(iy) | ly) == 0) {  // y = 0
    switch (m) {
      case 0:
      case 1:
        return y;
      case 2:
        return kPi + kTiny;
      default:
        return -kPi - kTiny;
    }
  }
  if ((static_cast<uint32_t>(ix) | lx) == 0) return hy < 0 ? -kPiO2 - kTiny : kPiO2 + kTiny;  // x = 0
  if (ix == 0x7FF00000) {  // x infinite
    if (iy == 0x7FF00000) {
      switch (m) {
        case 0:
          return kPiO4 + kTiny;
        case 1:
          return -kPiO4 - kTiny;
        case 2:
          return 3.0 * kPiO4 + kTiny;
        default:
          return -3.0 * kPiO4 - kTiny;
      }
    }
    switch (m) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return kPi + kTiny;
      default:
        return -kPi - kTiny;
    }
  }
  if (iy == 0x7FF00000) return hy < 0 ? -kPiO2 - kTiny : kPiO2 + kTiny;  // y infinite

  // Approximates log2 |y/x|. Both words are nonnegative, so the subtraction cannot overflow.
  const int32_t k = (iy - ix) >> 20;
  double z;
  if (k > 60) {
    z = kPiO2 + 0.5 * kPiLo;  // |y/x| > 2^60
  } else if (hx < 0 && k < -60) {
    // Restricted to negative x, where so small an angle vanishes against pi; for positive x the
    // tiny quotient is itself the answer and has to be computed.
    z = 0.0;  // |y|/x < -2^60
  } else {
    z = fdlibm_atan(std::fabs(y / x));
  }
  switch (m) {
    case 0:
      return z;
    case 1:
      return std::bit_cast<double>(std::bit_cast<uint64_t>(z) ^ 0x8000000000000000ull);
    case 2:
      return kPi - (z - kPiLo);
    default:
      return (z - kPiLo) - kPi;
  }
}

// Writes x as 2^k * (1 + f) and returns k * ln 2 + log(1 + f). With s = f / (2 + f), log(1 + f) is
// f - s * (f - R), R being a polynomial in s^2.
double fdlibm_log(double x) noexcept {
  int32_t hx = hi(x);
  const uint32_t lx = lo(x);
  int32_t k = 0;
  if (hx < 0x00100000) {  // x < 2^-1022
    if (((static_cast<uint32_t>(hx) & 0x7FFFFFFFu) | lx) == 0)
      return -std::numeric_limits<double>::infinity();  // log(+-0)
    if (hx < 0) return kNaN;                            // log(negative)
    k -= 54;
    x *= kTwo54;  // subnormal: scale up
    hx = hi(x);
  }
  if (hx >= 0x7FF00000) return x + x;
  k += (hx >> 20) - 1023;
  hx &= 0x000FFFFF;
  // The sum carries into bit 20 once the mantissa field reaches 0x6A09C, about sqrt(2) - 1; x is
  // then halved and k raised by one. For x = 3 the field is 0x80000, so x becomes 0.75, k goes
  // from 1 to 2, and log(3) = 2 * ln 2 + log(0.75).
  int32_t i = (hx + 0x95F64) & 0x100000;
  x = from_words(static_cast<uint32_t>(hx | (i ^ 0x3FF00000)), lo(x));  // x or x/2 in [sqrt(2)/2, sqrt(2))
  k += i >> 20;
  const double f = x - 1.0;
  // Adding 2 and masking sends the fields 0xFFFFE, 0xFFFFF and 0 to 0, 1 and 2, so one comparison
  // catches values on both sides of 1.
  if ((0x000FFFFF & (2 + hx)) < 3) {  // |f| < 2^-20
    if (f == 0.0) {
      if (k == 0) return 0.0;
      const double dk = static_cast<double>(k);
      return dk * kLn2Hi + dk * kLn2Lo;
    }
    const double R = f * f * (0.5 - 0.33333333333333333 * f);
    if (k == 0) return f - R;
    const double dk = static_cast<double>(k);
    return dk * kLn2Hi - ((R - dk * kLn2Lo) - f);
  }
  const double s = f / (2.0 + f);
  const double dk = static_cast<double>(k);
  const double z = s * s;
  i = hx - 0x6147A;
  const double w = z * z;
  const int32_t j = 0x6B851 - hx;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  // Positive only if neither operand is negative, that is for a mantissa field from 0x6147A to
  // 0x6B851, around sqrt(2) - 1. There f^2 / 2 is carried as a separate term.
  i |= j;
  const double R = t2 + t1;
  if (i > 0) {
    const double hfsq = 0.5 * f * f;
    if (k == 0) return f - (hfsq - s * (hfsq + R));
    return dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + dk * kLn2Lo)) - f);
  }
  if (k == 0) return f - s * (f - R);
  return dk * kLn2Hi - ((s * (f - R) - dk * kLn2Lo) - f);
}

}  // namespace velkora
