#include "street/scenario/numbers.hpp"

#include <cmath>
#include <limits>

namespace velkora {

namespace {

inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> parse_r_integer(std::string_view text) noexcept {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulated towards the sign so that INT64_MIN is reachable.
  int64_t v = 0;
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    const int d = text[i] - '0';
    if (negative) {
      if (v < (lo + d) / 10) return std::nullopt;
      v = v * 10 - d;
    } else {
      if (v > (hi - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
  }
  return v;
}

bool is_r_integer(std::string_view text) noexcept {
  const auto v = parse_r_integer(text);
  return v && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max();
}

float nearest_float(double v) noexcept {
  constexpr double kMax = std::numeric_limits<float>::max();  // 0x1.fffffep127
  // Half a float step above the largest float: from here on (the tie
  // included, ties going to the even neighbour 2^128) the nearest is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  if (v > kMax) return static_cast<float>(kMax);
  if (v < -kMax) return -static_cast<float>(kMax);
  return static_cast<float>(v);
}

}  // namespace velkora
