// The core's own copies of fdlibm 5.3 routines (sin, cos, tan, atan, atan2,
// log and their kernels), bit for bit as fdlibm computes them, so that raster
// transforms give the same pixel on every machine whatever the platform's
// libm does.
//
// Every operation is IEEE 754 double, round-to-nearest-even, in fdlibm's
// order; the build forbids fused multiply-adds (-ffp-contract=off). The one
// departure from fdlibm: the argument reduction by pi/2 handles medium
// arguments only (|x| < 1,647,100, about 2^20 * pi/2), and sin, cos and tan of
// larger arguments are NaN. All functions are pure, allocate nothing, never
// throw and are safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace velkora {

// x = n * pi/2 + (y0 + y1), with y0 + y1 in [-pi/4, pi/4] split into head and
// tail. fdlibm's __ieee754_rem_pio2 for |x| < 1,647,100 (high word of |x| at
// most 0x413921FB); nothing for larger |x|, infinities and NaN.
struct RemPio2 {
  int32_t n;
  double y0;
  double y1;
};
std::optional<RemPio2> fdlibm_rem_pio2(double x) noexcept;

double fdlibm_sin(double x) noexcept;
double fdlibm_cos(double x) noexcept;
// fdlibm's tan (s_tan.c): the kernel tangent after reduction by pi/2.
double fdlibm_tan(double x) noexcept;
double fdlibm_atan(double x) noexcept;
// fdlibm's __ieee754_atan2(y, x) (e_atan2.c), angle of (x, y) in [-pi, pi].
double fdlibm_atan2(double y, double x) noexcept;
// fdlibm's __ieee754_log (e_log.c): natural logarithm.
double fdlibm_log(double x) noexcept;

// fdlibm's __kernel_tan(x, y, k) (k_tan.c, the revision that computes
// -1/(x + r) carefully): tan(x + y) for k = 1, -1/tan(x + y) for k = -1,
// with |x + y| <= pi/4 and y the tail of x.
double fdlibm_kernel_tan(double x, double y, int k) noexcept;

}  // namespace velkora
