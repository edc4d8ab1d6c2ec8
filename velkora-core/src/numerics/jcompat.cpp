#include "numerics/jcompat.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

std::int32_t next_prime(std::int64_t n) {
  using namespace jcompat_detail;
  const std::int32_t* begin = TROVE_PRIME_CAPACITIES;
  const std::int32_t* end = TROVE_PRIME_CAPACITIES + kTrovePrimeCount;
  const std::int32_t* p = std::lower_bound(begin, end, n, [](std::int32_t prime, std::int64_t v) {
    return static_cast<std::int64_t>(prime) < v;
  });
  if (p == end) internal_error("hash table capacity beyond the prime table");
  return *p;
}

namespace {

}  // namespace

TroveIntSet::TroveIntSet(std::size_t expected_keys) {
  // Trove sizes the table for expected / load factor keys, in float.
  const float wanted = std::ceil(static_cast<float>(expected_keys) / kLoadFactor);
  set_capacity(next_prime(saturating_i32(wanted)));
}

void TroveIntSet::set_capacity(std::int32_t capacity) {
  keys_.assign(static_cast<std::size_t>(capacity), 0);
  full_.assign(static_cast<std::size_t>(capacity), 0);
  capacity_ = capacity;
  // Trove's computeMaxSize: the product is a float, truncated.
  max_size_ = std::min(capacity - 1, static_cast<std::int32_t>(static_cast<float>(capacity) * kLoadFactor));
  free_ = capacity - static_cast<std::int32_t>(size_);
}

void TroveIntSet::grow() {
  const std::int32_t new_capacity = size_ > static_cast<std::size_t>(max_size_)
                                        ? next_prime(static_cast<std::int64_t>(capacity_) * 2)
                                        : capacity_;
  std::vector<std::int32_t> old_keys = std::move(keys_);
  std::vector<std::uint8_t> old_full = std::move(full_);
  set_capacity(new_capacity);
  // Trove rehashes from the last slot down; the order decides which keys win
  // the contested slots, and so the iteration order.
  for (std::size_t i = old_keys.size(); i-- > 0;) {
    if (old_full[i]) insert(old_keys[i]);
  }
}

std::vector<std::int32_t> TroveIntSet::keys() const {
  std::vector<std::int32_t> out;
  out.reserve(size_);
  for_each([&](std::int32_t k) { out.push_back(k); });
  return out;
}

MersenneTwister mt_from_seed(std::uint64_t seed) {
  constexpr int n = MersenneTwister::kN;
  const std::uint32_t key[2] = {static_cast<std::uint32_t>(seed >> 32),
                                static_cast<std::uint32_t>(seed & 0xFFFFFFFFu)};
  MersenneTwister g;
  auto& mt = g.mt_;
  mt[0] = 19650218u;
  for (int i = 1; i < n; i++) {
    mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  }
  int i = 1;
  int j = 0;
  for (int k = n; k != 0; k--) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] +
            static_cast<std::uint32_t>(j);
    i++;
    j++;
    if (i >= n) {
      mt[0] = mt[n - 1];
      i = 1;
    }
    if (j >= 2) j = 0;
  }
  for (int k = n - 1; k != 0; k--) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
    i++;
    if (i >= n) {
      mt[0] = mt[n - 1];
      i = 1;
    }
  }
  mt[0] = 0x80000000u;  // assures a non-zero initial array
  g.index_ = n;
  return g;
}

void MersenneTwister::regenerate() noexcept {
  constexpr int m = 397;
  constexpr std::uint32_t upper = 0x80000000u;
  constexpr std::uint32_t lower = 0x7FFFFFFFu;
  constexpr std::uint32_t mag01[2] = {0u, 0x9908B0DFu};
  int k = 0;
  for (; k < kN - m; ++k) {
    const std::uint32_t y = (mt_[k] & upper) | (mt_[k + 1] & lower);
    mt_[k] = mt_[k + m] ^ (y >> 1) ^ mag01[y & 1u];
  }
  for (; k < kN - 1; ++k) {
    const std::uint32_t y = (mt_[k] & upper) | (mt_[k + 1] & lower);
    mt_[k] = mt_[k + (m - kN)] ^ (y >> 1) ^ mag01[y & 1u];
  }
  const std::uint32_t y = (mt_[kN - 1] & upper) | (mt_[0] & lower);
  mt_[kN - 1] = mt_[m - 1] ^ (y >> 1) ^ mag01[y & 1u];
  index_ = 0;
}

std::int32_t mt_next_int(MersenneTwister& mt, std::int32_t bound) {
  if (bound < 1) internal_error("nextInt bound must be positive");
  if ((bound & -bound) == bound) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(bound) * mt.next31()) >> 31);
  }
  // Rejects the top partial interval so that every value is equally likely;
  // the test is Java's overflow of bits - val + (bound - 1).
  while (true) {
    const std::int32_t bits = mt.next31();
    const std::int32_t val = bits % bound;
    const std::int64_t sum = static_cast<std::int64_t>(bits) - val + (bound - 1);
    if (sum <= std::numeric_limits<std::int32_t>::max()) return val;
  }
}

std::uint32_t java_string_hash(std::string_view utf8) {
  std::string repaired;
  if (!is_valid_utf8(utf8)) {
    repaired = repair_utf8(utf8);
    utf8 = repaired;
  }
  std::uint32_t h = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    std::uint32_t cp;
    if (*p < 0x80) {
      cp = *p++;
    } else if (*p < 0xE0) {
      cp = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
      p += 2;
    } else if (*p < 0xF0) {
      cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      p += 3;
    } else {
      cp = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
      p += 4;
    }
    if (cp < 0x10000) {
      h = 31u * h + cp;
    } else {
      cp -= 0x10000;
      h = 31u * h + (0xD800u + (cp >> 10));
      h = 31u * h + (0xDC00u + (cp & 0x3FFu));
    }
  }
  return h;
}

namespace {
// The code point of the UTF-8 character that starts at p (valid UTF-8).
std::uint32_t code_point_at(const unsigned char* p) noexcept {
  if (p[0] < 0x80) return p[0];
  if (p[0] < 0xE0) return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
  if (p[0] < 0xF0) return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
}
// A key whose order is the UTF-16 order of single code points: up to U+D7FF
// as they are, then everything above U+FFFF (a high surrogate first), then
// U+E000 to U+FFFF. Valid UTF-8 holds no surrogate code point.
std::uint32_t utf16_order_key(std::uint32_t cp) noexcept {
  if (cp < 0xD800u) return cp;
  if (cp >= 0x10000u) return 0xD800u + (cp - 0x10000u);
  return cp + 0x100000u;
}
}  // namespace

int java_string_compare(std::string_view a, std::string_view b) {
  if (!is_valid_utf8(a) || !is_valid_utf8(b)) {
    const std::string ra = repair_utf8(a), rb = repair_utf8(b);
    return java_string_compare(ra, rb);
  }
  // UTF-8 keeps code point order, so the texts agree up to the first
  // differing byte and only the characters that hold it need decoding.
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0u) == 0x80u) --i;
  const std::uint32_t ka = utf16_order_key(code_point_at(reinterpret_cast<const unsigned char*>(a.data() + i)));
  const std::uint32_t kb = utf16_order_key(code_point_at(reinterpret_cast<const unsigned char*>(b.data() + i)));
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

}  // namespace velkora
