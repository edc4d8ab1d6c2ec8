#include "street/scenario/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace velkora {

namespace {

inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Decimal exponents this far out are beyond every float for any mantissa a
// text can hold; clamping keeps the arithmetic below in range.
constexpr int64_t kExponentClamp = int64_t{1} << 40;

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

std::optional<float> parse_java_float(std::string_view text) noexcept {
  // Java's trim(): every leading and trailing character up to U+0020.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  const bool negative = text[0] == '-';
  std::string_view unsigned_text = text;
  if (text[0] == '+' || text[0] == '-') unsigned_text.remove_prefix(1);
  if (unsigned_text == "Infinity")
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (unsigned_text == "NaN") return std::numeric_limits<float>::quiet_NaN();

  std::string_view body = unsigned_text;
  if (!body.empty()) {
    const char last = body.back();
    if (last == 'd' || last == 'D' || last == 'f' || last == 'F') body.remove_suffix(1);
  }

  // Mantissa: digits with at most one point, at least one digit.
  size_t i = 0;
  size_t digits = 0, points = 0;
  int64_t int_digits = 0;   // digits before the point
  int64_t first_nonzero = -1;  // index among all digits, -1 when all are 0
  for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
    const char c = body[i];
    if (c == '.') {
      if (++points > 1) return std::nullopt;
    } else if (is_digit(c)) {
      if (c != '0' && first_nonzero < 0) first_nonzero = static_cast<int64_t>(digits);
      ++digits;
      if (points == 0) ++int_digits;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < body.size()) {
    ++i;  // the 'e' or 'E'
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    if (i == body.size()) return std::nullopt;
    for (; i < body.size(); ++i) {
      if (!is_digit(body[i])) return std::nullopt;
      if (exponent < kExponentClamp) exponent = exponent * 10 + (body[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }

  // The syntax is that of from_chars without its sign, so the sign is put back
  // afterwards; from_chars rounds the decimal value once, to nearest-even.
  const char* const first = body.data();
  const char* const end = body.data() + body.size();
  float value = 0;
  const auto r = std::from_chars(first, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range: the decimal exponent of the leading non-zero digit tells
    // a magnitude too large for a float (above 1e38) from one too small
    // (below 1e-45).
    const int64_t lead = int_digits - 1 - first_nonzero;
    value = lead + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (r.ec != std::errc() || r.ptr != end) {
    return std::nullopt;  // cannot happen after the syntax check above
  }
  return negative ? -value : value;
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
