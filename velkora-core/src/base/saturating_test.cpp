/*
 * Checks the saturating and wrapping helpers at the ends of their ranges, where an off-by-one
 * limit would show. The conversions from double run through tables of input and expected result,
 * with the input printed on a mismatch; the sums and products are single expectations, and the
 * wrapping helpers are checked at compile time. The tests share only constants, so they can run in
 * any order.
 */
#include "base/saturating.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace velkora {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Saturating, TruncationTowardZeroWithNaNAsZero) {
  // Rows just inside a limit must truncate rather than saturate: -2147483647.9 gives -2147483647,
  // one above kMin32.
  const std::pair<double, int32_t> i32[] = {
      {0.0, 0},          {-0.0, 0},          {2.9, 2},          {-2.9, -2},
      {kNaN, 0},         {kInf, kMax32},     {-kInf, kMin32},   {2147483646.5, 2147483646},
      {2147483647.0, kMax32}, {3e9, kMax32}, {-2147483648.0, kMin32}, {-2147483647.9, -2147483647},
      {-3e9, kMin32},
  };
  for (auto [v, want] : i32) EXPECT_EQ(saturating_i32(v), want) << v;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: the literal itself rounds to 2^53,
  // hence the expected value ending in 992.
  const std::pair<double, int64_t> i64[] = {
      {kNaN, 0}, {-7.5, -7}, {1e19, kMax64}, {-1e19, kMin64}, {9007199254740993.0, 9007199254740992},
  };
  for (auto [v, want] : i64) EXPECT_EQ(saturating_i64(v), want) << v;
  // Doubles just below 2^64 are 2048 apart, so 18446744073709549568 is the largest one that
  // converts without saturating.
  const std::pair<double, uint64_t> u64[] = {
      {kNaN, 0}, {-kInf, 0}, {-5.5, 0}, {0.75, 0}, {1.0, 1}, {13.9, 13},
      {18446744073709549568.0, 18446744073709549568u}, {18446744073709551616.0, UINT64_MAX}, {kInf, UINT64_MAX},
  };
  for (auto [v, want] : u64) EXPECT_EQ(saturating_u64(v), want) << v;
}

// A float passed to saturating_i32 gives Java's (int) cast of the float: the
// float limits 2^31 and -2^31, and the floats just inside them.
TEST(Saturating, FloatsSaturateAtTheirOwnLimits) {
  // Floats between 2^30 and 2^31 are 128 apart, so this is 2^31 - 128.
  const float below = std::nextafter(2147483648.0f, 0.0f);  // 2147483520
  EXPECT_EQ(saturating_i32(2147483648.0f), kMax32);
  EXPECT_EQ(saturating_i32(below), 2147483520);
  EXPECT_EQ(saturating_i32(-2147483648.0f), kMin32);
  EXPECT_EQ(saturating_i32(-below), -2147483520);
  EXPECT_EQ(saturating_i32(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Saturating, NarrowingAndSums) {
  // The low 32 bits of 2^40 are zero, so a plain cast would give 0 here instead of the limit.
  EXPECT_EQ(saturating_narrow_i32(int64_t{1} << 40), kMax32);
  EXPECT_EQ(saturating_narrow_i32(-(int64_t{1} << 40)), kMin32);
  EXPECT_EQ(saturating_narrow_i32(-5), -5);
  EXPECT_EQ(saturating_add_i32(kMax32, 1), kMax32);
  EXPECT_EQ(saturating_add_i32(kMax32 - 1, 1), kMax32);
  EXPECT_EQ(saturating_add_i32(kMin32, -1), kMin32);
  EXPECT_EQ(saturating_add_i32(-3, 5), 2);
  constexpr uint64_t kMaxU = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(saturating_add_u64(kMaxU - 1, 1), kMaxU);
  EXPECT_EQ(saturating_add_u64(kMaxU - 1, 2), kMaxU);
  // 2^32 * 2^32 is 2^64, one past the largest value; the 2^63 below still fits and must come out
  // exact.
  EXPECT_EQ(saturating_mul_u64(uint64_t{1} << 32, uint64_t{1} << 32), kMaxU);
  EXPECT_EQ(saturating_mul_u64(uint64_t{1} << 31, uint64_t{1} << 32), uint64_t{1} << 63);
  // A zero factor has to bypass the overflow test, which divides by b.
  EXPECT_EQ(saturating_mul_u64(kMaxU, 0), 0u);
  EXPECT_EQ(saturating_mul_i32(kMax32, 60), kMax32);
  EXPECT_EQ(saturating_mul_i32(kMin32 / 2, 3), kMin32);
  EXPECT_EQ(saturating_mul_i32(-7, 60), -420);
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max(), kMin64 = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(saturating_add_i64(kMax64, 1), kMax64);
  EXPECT_EQ(saturating_add_i64(kMin64, -1), kMin64);
  EXPECT_EQ(saturating_add_i64(kMax64, kMin64), -1);
  EXPECT_EQ(saturating_mul_i64(int64_t{kMax32}, -(int64_t{1} << 40)), kMin64);
  EXPECT_EQ(saturating_mul_i64(-(int64_t{1} << 40), -(int64_t{1} << 40)), kMax64);
  EXPECT_EQ(saturating_mul_i64(int64_t{kMax32}, -int64_t{kMax32}), -(int64_t{kMax32} * kMax32));
}

TEST(Saturating, WrappingAsJavaInts) {
  static_assert(wrapping_add_i32(kMax32, 1) == kMin32);
  static_assert(wrapping_sub_i32(kMin32, 1) == kMax32);
  // 961 * (2^31 - 1) is 961 * 2^31 - 961; as 961 is odd, this leaves 2^31 - 961 = 2147482687
  // modulo 2^32.
  static_assert(wrapping_mul_i32(kMax32, 2) == -2 && wrapping_mul_i32(961, kMax32) == 2147482687);
  static_assert(wrapping_mul_i32(65536, 65536) == 0);
  static_assert(wrapping_add_i32(-3, 5) == 2 && wrapping_sub_i32(3, 5) == -2);
}

}  // namespace
}  // namespace velkora
