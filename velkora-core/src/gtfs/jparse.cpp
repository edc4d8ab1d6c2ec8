#include "gtfs/jparse.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "gtfs/csv.hpp"

namespace velkora {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rounds mant * 2^exp2 (mant != 0; `sticky` says that nonzero bits below mant
// were dropped) to the nearest double, ties to even, with gradual underflow.
double round_binary(std::uint64_t mant, std::int64_t exp2, bool sticky) {
  int lz = std::countl_zero(mant);
  mant <<= lz;
  // Now mant is in [2^63, 2^64) and the value is 1.f * 2^top.
  const std::int64_t top = exp2 - lz + 63;
  if (top > 1023) return std::numeric_limits<double>::infinity();
  // Bits of mant to drop: 11 for a normal result, more below the normal range.
  const std::int64_t drop = top >= -1022 ? 11 : 11 + (-1022 - top);
  if (drop > 64) return 0.0;  // below half the smallest subnormal
  std::uint64_t q, rem, half;
  if (drop == 64) {
    q = 0;
    rem = mant;
    half = std::uint64_t{1} << 63;
  } else {
    q = mant >> drop;
    rem = mant & ((std::uint64_t{1} << drop) - 1);
    half = std::uint64_t{1} << (drop - 1);
  }
  if (rem > half || (rem == half && (sticky || (q & 1)))) ++q;
  // q has at most 53 bits (54 after rounding up 2^53 - 1, still exact in a
  // double); its unit is 2^(top - 52) for normal results and 2^-1074 below.
  const std::int64_t unit = top >= -1022 ? top - 52 : -1074;
  if (unit + 64 - std::countl_zero(q) - 1 > 1023) return std::numeric_limits<double>::infinity();
  return std::ldexp(static_cast<double>(q), static_cast<int>(unit));
}

// The hexadecimal form after "0x": mantissa digits with an optional '.', then
// 'p' or 'P' and a decimal exponent that saturates at the 32-bit limits.
std::optional<double> parse_hex(std::string_view s) {
  std::size_t p = s.find_first_of("pP");
  if (p == std::string_view::npos) return std::nullopt;
  std::string_view mant_text = s.substr(0, p), exp_text = s.substr(p + 1);

  bool exp_neg = false;
  if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-')) {
    exp_neg = exp_text[0] == '-';
    exp_text.remove_prefix(1);
  }
  if (exp_text.empty()) return std::nullopt;
  std::int64_t exp = 0;
  for (char c : exp_text) {
    if (!is_digit(c)) return std::nullopt;
    if (exp <= std::int64_t{1} << 31) exp = exp * 10 + (c - '0');
  }
  exp = exp_neg ? std::max<std::int64_t>(-exp, std::numeric_limits<std::int32_t>::min())
                : std::min<std::int64_t>(exp, std::numeric_limits<std::int32_t>::max());

  std::size_t dot = mant_text.find('.');
  std::string_view int_part = mant_text.substr(0, dot);
  std::string_view frac_part =
      dot == std::string_view::npos ? std::string_view() : mant_text.substr(dot + 1);
  if (int_part.empty() && frac_part.empty()) return std::nullopt;

  // Keep up to 64 significant bits exactly; what does not fit only sets the
  // sticky bit (and, in the integer part, still scales the value).
  std::uint64_t mant = 0;
  std::int64_t scale = 0;
  bool sticky = false;
  for (char c : int_part) {
    int d = hex_value(c);
    if (d < 0) return std::nullopt;
    if (mant >> 60 == 0) {
      mant = mant * 16 + static_cast<unsigned>(d);
    } else {
      sticky |= d != 0;
      scale += 4;
    }
  }
  for (char c : frac_part) {
    int d = hex_value(c);
    if (d < 0) return std::nullopt;
    if (mant >> 60 == 0) {
      mant = mant * 16 + static_cast<unsigned>(d);
      scale -= 4;
    } else {
      sticky |= d != 0;
    }
  }
  if (mant == 0) return 0.0;
  return round_binary(mant, scale + exp, sticky);
}

// The decimal form: digits [. digits] [(e|E) [+-] digits], at least one digit
// before the exponent. Correctly rounded by from_chars; out of range means
// overflow or underflow, told apart by the decimal magnitude of the text.
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0, n = s.size();
  std::size_t int_begin = i;
  while (i < n && is_digit(s[i])) ++i;
  std::size_t int_end = i, frac_begin = i, frac_end = i;
  if (i < n && s[i] == '.') {
    frac_begin = ++i;
    while (i < n && is_digit(s[i])) ++i;
    frac_end = i;
  }
  if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;
  std::int64_t exp = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == n) return std::nullopt;
    for (; i < n; ++i) {
      if (!is_digit(s[i])) return std::nullopt;
      if (exp < (std::int64_t{1} << 40)) exp = exp * 10 + (s[i] - '0');
    }
    if (neg) exp = -exp;
  }
  if (i != n) return std::nullopt;

  // Fast path, exact: at most 15 digits make an integer below 2^53, and a
  // power of ten up to 1e22 is exact, so one multiplication or division
  // rounds once, correctly.
  const std::size_t n_digits = (int_end - int_begin) + (frac_end - frac_begin);
  const std::int64_t e10 = exp - static_cast<std::int64_t>(frac_end - frac_begin);
  if (n_digits <= 15 && e10 >= -22 && e10 <= 22) {
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t m = 0;
    for (std::size_t k = int_begin; k < int_end; ++k) m = m * 10 + static_cast<unsigned>(s[k] - '0');
    for (std::size_t k = frac_begin; k < frac_end; ++k) m = m * 10 + static_cast<unsigned>(s[k] - '0');
    const double dm = static_cast<double>(m);
    return e10 >= 0 ? dm * kPow10[e10] : dm / kPow10[-e10];
  }

  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + n, v);
  if (r.ec == std::errc() && r.ptr == s.data() + n) return v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;  // cannot happen after the checks
  // Position of the first nonzero digit relative to the decimal point.
  std::int64_t magnitude = 0;
  bool found = false;
  for (std::size_t k = int_begin; k < int_end && !found; ++k)
    if (s[k] != '0') {
      magnitude = static_cast<std::int64_t>(int_end - k);
      found = true;
    }
  for (std::size_t k = frac_begin; k < frac_end && !found; ++k)
    if (s[k] != '0') {
      magnitude = -static_cast<std::int64_t>(k - frac_begin);
      found = true;
    }
  if (!found) return 0.0;
  return magnitude + exp > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::optional<std::int32_t> parse_java_int(std::string_view t) noexcept {
  if (t.empty()) return std::nullopt;
  if (t.size() <= 9) {  // the usual case: a few digits, no sign, no overflow possible
    std::uint32_t v = 0;
    bool digits = true;
    for (char c : t) {
      digits &= is_digit(c);
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (digits) return static_cast<std::int32_t>(v);
  }
  bool neg = false;
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
    if (t.size() == 1) return std::nullopt;
  }
  // Accumulate downwards, so that -2147483648 fits.
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return std::nullopt;
    v = v * 10 - (t[i] - '0');
    if (v < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  }
  if (!neg) {
    if (v < -std::int64_t{std::numeric_limits<std::int32_t>::max()}) return std::nullopt;
    v = -v;
  }
  return static_cast<std::int32_t>(v);
}

std::optional<double> parse_java_double(std::string_view t) noexcept {
  // The usual coordinate or distance: an optional '-', digits, an optional
  // '.' and digits, at most 15 digits in all. Exact digits and an exact power
  // of ten up to 1e15 make a single correctly rounded division.
  if (!t.empty() && t.size() <= 17) {
    static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = t.data();
    const char* const end = p + t.size();
    const bool neg = *p == '-';
    p += neg;
    const char* const first = p;
    std::uint64_t m = 0;
    for (; p < end && is_digit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
    std::size_t digits = static_cast<std::size_t>(p - first), frac = 0;
    if (p < end && *p == '.') {
      const char* const f = ++p;
      for (; p < end && is_digit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
      frac = static_cast<std::size_t>(p - f);
      digits += frac;
    }
    if (p == end && digits >= 1 && digits <= 15) {
      const double v = static_cast<double>(m) / kPow10[frac];
      return neg ? -v : v;
    }
  }
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 0x20) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 0x20) t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
  }
  if (t == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (t == "Infinity")
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  char last = t.back();
  if (last == 'd' || last == 'D' || last == 'f' || last == 'F') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  std::optional<double> v;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    v = parse_hex(t.substr(2));
  else
    v = parse_decimal(t);
  if (v && neg) *v = -*v;
  return v;
}

std::optional<std::uint32_t> parse_gtfs_date(std::string_view t) noexcept {
  if (t.size() < 8) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!is_digit(t[i])) return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(t[i] - '0');
  }
  const std::uint32_t year = v / 10000, month = v / 100 % 100, day = v % 100;
  if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const std::uint32_t month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > month_days) return std::nullopt;

  std::string_view rest = t.substr(8);
  if (rest.empty() || rest == "Z") return v;
  if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.size() != 2 && rest.size() != 4 && rest.size() != 6) return std::nullopt;
  static constexpr int kMax[3] = {18, 59, 59};  // hours, minutes, seconds
  for (std::size_t k = 0; k < rest.size(); k += 2) {
    if (!is_digit(rest[k]) || !is_digit(rest[k + 1])) return std::nullopt;
    if ((rest[k] - '0') * 10 + (rest[k + 1] - '0') > kMax[k / 2]) return std::nullopt;
  }
  return v;
}

std::optional<std::int32_t> parse_gtfs_time(std::string_view t) noexcept {
  // The usual H:MM:SS or HH:MM:SS, read directly.
  if ((t.size() == 7 || t.size() == 8) && t[t.size() - 3] == ':' && t[t.size() - 6] == ':') {
    const char* p = t.data() + t.size() - 5;  // MM:SS
    const bool two_hours = t.size() == 8;
    if (is_digit(t[0]) && (!two_hours || is_digit(t[1])) && is_digit(p[0]) && is_digit(p[1]) &&
        is_digit(p[3]) && is_digit(p[4])) {
      const int hours = two_hours ? (t[0] - '0') * 10 + (t[1] - '0') : t[0] - '0';
      return hours * 3600 + ((p[0] - '0') * 10 + (p[1] - '0')) * 60 + (p[3] - '0') * 10 +
             (p[4] - '0');
    }
  }
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);  // empty trailing parts
  std::size_t a = t.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  std::size_t b = t.find(':', a + 1);
  if (b == std::string_view::npos || t.find(':', b + 1) != std::string_view::npos)
    return std::nullopt;
  auto h = parse_java_int(t.substr(0, a));
  auto m = parse_java_int(t.substr(a + 1, b - a - 1));
  auto s = parse_java_int(t.substr(b + 1));
  if (!h || !m || !s) return std::nullopt;
  // Wrapping 32-bit arithmetic, as the stored times are 32-bit.
  std::uint32_t v = static_cast<std::uint32_t>(*h) * 3600u + static_cast<std::uint32_t>(*m) * 60u +
                    static_cast<std::uint32_t>(*s);
  if (v == 0x80000000u) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> parse_gtfs_time(const CsvRecord& record,
                                            std::string_view column) noexcept {
  return parse_gtfs_time(column_value(record, column));
}

}  // namespace velkora
