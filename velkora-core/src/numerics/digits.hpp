// Decimal digits of doubles and integers, inline for the number texts of
// numerics/number_text.cpp. Internal to that module: include it from there
// only (everything else calls the rules of numerics/number_text.hpp).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "numerics/number_text.hpp"

namespace velkora::digits {

// ---- shortest digits of normal doubles ----
//
// The nearest of the shortest decimals in a double's rounding interval, by
// the Schubfach method (R. Giulietti, "The Schubfach way to render doubles",
// 2020): scale v = c 2^q by 10^-k with one 126-bit multiply rounded to odd,
// so that the interval's ends, and v itself, become integers times 4; then
// take the one candidate one decimal digit shorter than the scale if exactly
// one of them lies in the interval, else the nearer of the two candidates at
// the scale (ties to even).

using u128 = unsigned __int128;

inline constexpr int kPow10KMin = -324;
// {g(k) >> 63, g(k) & (2^63 - 1)}: g(k) = floor(10^-k / 2^r) + 1 in
// [2^125, 2^126], for k = -324 .. 292 (numerics/generated/pow10.py).
inline constexpr uint64_t kPow10G[][2] = {
#include "numerics/generated/pow10.inc"
};

inline constexpr int kQMin = -1074;            // exponent of the smallest subnormal
inline constexpr uint64_t kCMin = 1ull << 52;  // the implicit bit of normal doubles
inline constexpr uint64_t kMask63 = (1ull << 63) - 1;

// floor(e log10(2)), floor(e log10(3/4 2)), floor(e log2(10)) for the
// exponents of doubles, by fixed-point products: 661971961083 =
// floor(log10(2) 2^41), -274743187321 = floor(log10(3/4) 2^41),
// 913124641741 = floor(log2(10) 2^38); exact for |e| < 1100 (checked
// against exact logarithms; the shortest-digit tests pass every binary
// exponent of doubles through them).
inline int flog10_pow2(int e) { return static_cast<int>((int64_t{e} * 661971961083LL) >> 41); }
inline int flog10_three_quarters_pow2(int e) {
  return static_cast<int>((int64_t{e} * 661971961083LL - 274743187321LL) >> 41);
}
inline int flog2_pow10(int e) { return static_cast<int>((int64_t{e} * 913124641741LL) >> 38); }

// floor(g cp / 2^127) with its lowest bit set when inexact ("round to odd").
inline uint64_t round_to_odd(uint64_t g1, uint64_t g0, uint64_t cp) {
  const uint64_t x1 = static_cast<uint64_t>((u128{g0} * cp) >> 64);
  const u128 y = u128{g1} * cp;
  const uint64_t y0 = static_cast<uint64_t>(y), y1 = static_cast<uint64_t>(y >> 64);
  const uint64_t z = (y0 >> 1) + x1;
  const uint64_t vbp = y1 + (z >> 63);
  return vbp | (((z & kMask63) + kMask63) >> 63);
}

struct Decimal {
  uint64_t f;  // the value is f x 10^e
  int32_t e;
};

// c 2^q, c = 2^52 + fraction, the exponent of a normal double.
inline Decimal schubfach(int q, uint64_t c) {
  const uint64_t out = c & 1;  // odd c: the interval's ends round away
  const uint64_t cb = c << 2, cbr = cb + 2;
  uint64_t cbl;
  int k;
  if (c != kCMin || q == kQMin) {
    cbl = cb - 2;
    k = flog10_pow2(q);
  } else {  // a power of two: the gap below is half the gap above
    cbl = cb - 1;
    k = flog10_three_quarters_pow2(q);
  }
  const int h = q + flog2_pow10(-k) + 2;  // 1 .. 4
  const uint64_t g1 = kPow10G[k - kPow10KMin][0], g0 = kPow10G[k - kPow10KMin][1];
  const uint64_t vb = round_to_odd(g1, g0, cb << h);
  const uint64_t vbl = round_to_odd(g1, g0, cbl << h);
  const uint64_t vbr = round_to_odd(g1, g0, cbr << h);
  const uint64_t s = vb >> 2;
  if (s >= 100) {
    const uint64_t sp10 = 10 * (s / 10), tp10 = sp10 + 10;
    const bool upin = vbl + out <= sp10 << 2;
    const bool wpin = (tp10 << 2) + out <= vbr;
    if (upin != wpin) return {upin ? sp10 : tp10, k};
  }
  const uint64_t t = s + 1;
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  if (uin != win) return {uin ? s : t, k};
  const int64_t cmp = static_cast<int64_t>(vb - ((s + t) << 1));
  return {cmp < 0 || (cmp == 0 && (s & 1) == 0) ? s : t, k};
}

inline constexpr uint64_t kPow10[20] = {1ull,
                                        10ull,
                                        100ull,
                                        1000ull,
                                        10000ull,
                                        100000ull,
                                        1000000ull,
                                        10000000ull,
                                        100000000ull,
                                        1000000000ull,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull,
                                        1000000000000000000ull,
                                        10000000000000000000ull};

// Number of decimal digits of f > 0, from its bit length (1233 / 4096 is
// just above log10(2)).
inline uint32_t digit_count(uint64_t f) noexcept {
  const uint32_t t = (static_cast<uint32_t>(std::bit_width(f)) * 1233) >> 12;
  return t + (f >= kPow10[t]);
}

// f x 10^e (f > 0) without the trailing zeros of f, with its digit count.
inline DecimalDigits normalise(uint64_t f, int32_t e) noexcept {
  if (f % 10 == 0) {
    while (f % kPow10[8] == 0) f /= kPow10[8], e += 8;
    if (f % kPow10[4] == 0) f /= kPow10[4], e += 4;
    if (f % kPow10[2] == 0) f /= kPow10[2], e += 2;
    if (f % 10 == 0) f /= 10, e += 1;
  }
  const uint32_t n = digit_count(f);
  return {f, n, e + static_cast<int32_t>(n) - 1};
}

// Shortest digits of a normal double x > 0.
inline DecimalDigits shortest_normal(double x) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t c = kCMin | (bits & (kCMin - 1));
  const int q = biased - 1075;
  if (q < 0 && q > -53 && ((c >> -q) << -q) == c)
    return normalise(c >> -q, 0);  // a whole number below 2^53 is its own shortest form
  const Decimal d = schubfach(q, c);
  return normalise(d.f, d.e);
}

// ---- writing digits ----

// "00" "01" ... "99".
inline constexpr auto kTwoDigits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Exactly eight digits of v < 10^8, in 32-bit arithmetic.
inline void write8(uint32_t v, char* out) noexcept {
  const uint32_t hi = v / 10000, lo = v % 10000;
  std::memcpy(out, &kTwoDigits[2 * (hi / 100)], 2);
  std::memcpy(out + 2, &kTwoDigits[2 * (hi % 100)], 2);
  std::memcpy(out + 4, &kTwoDigits[2 * (lo / 100)], 2);
  std::memcpy(out + 6, &kTwoDigits[2 * (lo % 100)], 2);
}

// The n digits of v < 10^8 (n >= 1).
inline void write_small(uint32_t v, uint32_t n, char* out) noexcept {
  char* p = out + n;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, &kTwoDigits[2 * (v % 100)], 2);
    v /= 100;
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, &kTwoDigits[2 * v], 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
}

// The n digits of `digits` (n = its digit count) to out[0..n).
inline void put_digits(uint64_t digits, uint32_t n, char* out) noexcept {
  // Eight-digit groups from the right keep the divisions 32-bit.
  while (n > 8) {
    n -= 8;
    write8(static_cast<uint32_t>(digits % 100'000'000), out + n);
    digits /= 100'000'000;
  }
  write_small(static_cast<uint32_t>(digits), n, out);
}

// A signed integer in decimal at p; returns the end.
inline char* put_int(int64_t v, char* p) noexcept {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  const uint32_t n = u == 0 ? 1 : digit_count(u);
  put_digits(u, n, p);
  return p + n;
}

}  // namespace velkora::digits
