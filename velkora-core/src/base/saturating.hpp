// The saturating casts and sums: every conversion that must not overflow
// (a plain static_cast of an out-of-range double is undefined) goes through
// one of these. Inline: they sit in hot loops (searches, the linker).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace velkora {

// Seconds of a time that was never reached: the largest signed 32-bit value,
// where the saturating sums of times below end. Shared by the street searches
// and the transit searches.
inline constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

// Truncation toward zero to signed 32 bits, saturating at both ends; NaN
// gives 0. This is also Java's (int) cast of a double, and of a float (a
// float converts to double exactly, and the float just below 2^31 is below
// 2147483647.0).
inline int32_t saturating_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Truncation toward zero to signed 64 bits, saturating at both ends; NaN
// gives 0.
inline int64_t saturating_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Truncation toward zero to unsigned 64 bits, saturating at both ends: NaN
// and values below 1 give 0, 2^64 and above the largest value.
inline uint64_t saturating_u64(double v) noexcept {
  if (!(v >= 1.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// A 64-bit value narrowed to signed 32 bits, saturating at both ends.
inline int32_t saturating_narrow_i32(int64_t v) noexcept {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// a + b in signed 32 bits, saturating at both ends.
inline int32_t saturating_add_i32(int32_t a, int32_t b) noexcept {
  return saturating_narrow_i32(static_cast<int64_t>(a) + b);
}

// a * b in signed 32 bits, saturating at both ends.
inline int32_t saturating_mul_i32(int32_t a, int32_t b) noexcept {
  return saturating_narrow_i32(static_cast<int64_t>(a) * b);
}

// a + b and a * b in signed 64 bits, saturating at both ends.
inline int64_t saturating_add_i64(int64_t a, int64_t b) noexcept {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
inline int64_t saturating_mul_i64(int64_t a, int64_t b) noexcept {
  int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// a + b, a - b and a * b in signed 32 bits, wrapping modulo 2^32 as Java's
// int arithmetic does (a plain signed overflow is undefined in C++).
inline constexpr int32_t wrapping_add_i32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline constexpr int32_t wrapping_sub_i32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline constexpr int32_t wrapping_mul_i32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// a + b and a * b in unsigned 64 bits, saturating at the largest value.
inline uint64_t saturating_add_u64(uint64_t a, uint64_t b) noexcept {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
inline uint64_t saturating_mul_u64(uint64_t a, uint64_t b) noexcept {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max()
                                                                 : a * b;
}

}  // namespace velkora
