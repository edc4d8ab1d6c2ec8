// Java's number syntax, read once for the integer, double and float readers.
#include "numerics/java_number.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace velkora {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponents this far out are beyond every double for any mantissa a
// text can hold; clamping keeps the arithmetic in range.
constexpr std::int64_t kExponentClamp = std::int64_t{1} << 40;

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

// The decimal form of a number text (after its sign and suffix): digits
// [. digits] [(e|E) [+-] digits], at least one digit before the exponent,
// nothing else.
struct DecimalForm {
  std::string_view text;         // the whole form, in from_chars' syntax
  std::string_view int_digits;   // before the point
  std::string_view frac_digits;  // after it
  std::int64_t exponent = 0;     // its magnitude clamped to kExponentClamp

  // For a value out of range: the decimal exponent of the first nonzero digit
  // plus the exponent is above 0 for an overflow, below it for an underflow
  // (the value d.ddd x 10^that lies beyond 1e38 or below 1e-45 for a float,
  // 1e308 and 1e-324 for a double). Nothing when every digit is 0.
  std::optional<std::int64_t> lead_exponent() const {
    for (std::size_t k = 0; k < int_digits.size(); ++k)
      if (int_digits[k] != '0') return static_cast<std::int64_t>(int_digits.size() - k) - 1 + exponent;
    for (std::size_t k = 0; k < frac_digits.size(); ++k)
      if (frac_digits[k] != '0') return -static_cast<std::int64_t>(k) - 1 + exponent;
    return std::nullopt;
  }
};

std::optional<DecimalForm> scan_decimal(std::string_view s) {
  DecimalForm f;
  f.text = s;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && is_digit(s[i])) ++i;
  f.int_digits = s.substr(0, i);
  if (i < n && s[i] == '.') {
    const std::size_t frac_begin = ++i;
    while (i < n && is_digit(s[i])) ++i;
    f.frac_digits = s.substr(frac_begin, i - frac_begin);
  }
  if (f.int_digits.empty() && f.frac_digits.empty()) return std::nullopt;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == n) return std::nullopt;
    for (; i < n; ++i) {
      if (!is_digit(s[i])) return std::nullopt;
      if (f.exponent < kExponentClamp) f.exponent = f.exponent * 10 + (s[i] - '0');
    }
    if (neg) f.exponent = -f.exponent;
  }
  if (i != n) return std::nullopt;
  return f;
}

// A number text split by Java's syntax: blanks and control characters
// trimmed, the sign taken, NaN and Infinity told apart, the suffix dropped.
struct JavaNumber {
  enum class Kind { NaN, Infinity, Hex, Decimal };
  Kind kind = Kind::Decimal;
  bool negative = false;
  std::string_view body;  // Hex: the digits after "0x"; Decimal: the form
};

std::optional<JavaNumber> split_java_number(std::string_view t) {
  // Java's trim(): every leading and trailing character up to U+0020.
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 0x20) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 0x20) t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  JavaNumber j;
  if (t[0] == '+' || t[0] == '-') {
    j.negative = t[0] == '-';
    t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
  }
  if (t == "NaN") {
    j.kind = JavaNumber::Kind::NaN;
    return j;
  }
  if (t == "Infinity") {
    j.kind = JavaNumber::Kind::Infinity;
    return j;
  }
  const char last = t.back();
  if (last == 'd' || last == 'D' || last == 'f' || last == 'F') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    j.kind = JavaNumber::Kind::Hex;
    j.body = t.substr(2);
  } else {
    j.body = t;
  }
  return j;
}

// The decimal form as a double. Correctly rounded by from_chars; out of
// range means overflow or underflow, told apart by the decimal magnitude.
std::optional<double> decimal_double(std::string_view s) {
  const auto f = scan_decimal(s);
  if (!f) return std::nullopt;
  // Fast path, exact: at most 15 digits make an integer below 2^53, and a
  // power of ten up to 1e22 is exact, so one multiplication or division
  // rounds once, correctly.
  const std::size_t n_digits = f->int_digits.size() + f->frac_digits.size();
  const std::int64_t e10 = f->exponent - static_cast<std::int64_t>(f->frac_digits.size());
  if (n_digits <= 15 && e10 >= -22 && e10 <= 22) {
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t m = 0;
    for (char c : f->int_digits) m = m * 10 + static_cast<unsigned>(c - '0');
    for (char c : f->frac_digits) m = m * 10 + static_cast<unsigned>(c - '0');
    const double dm = static_cast<double>(m);
    return e10 >= 0 ? dm * kPow10[e10] : dm / kPow10[-e10];
  }
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;  // cannot happen after the scan
  const auto lead = f->lead_exponent();
  if (!lead) return 0.0;
  return *lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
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
  const auto j = split_java_number(t);
  if (!j) return std::nullopt;
  std::optional<double> v;
  switch (j->kind) {
    case JavaNumber::Kind::NaN: return std::numeric_limits<double>::quiet_NaN();
    case JavaNumber::Kind::Infinity: v = std::numeric_limits<double>::infinity(); break;
    case JavaNumber::Kind::Hex: v = parse_hex(j->body); break;
    case JavaNumber::Kind::Decimal: v = decimal_double(j->body); break;
  }
  if (v && j->negative) *v = -*v;
  return v;
}

std::optional<float> parse_java_float(std::string_view text) noexcept {
  const auto j = split_java_number(text);
  if (!j) return std::nullopt;
  float value = 0;
  switch (j->kind) {
    case JavaNumber::Kind::NaN: return std::numeric_limits<float>::quiet_NaN();
    case JavaNumber::Kind::Infinity: value = std::numeric_limits<float>::infinity(); break;
    case JavaNumber::Kind::Hex: return std::nullopt;
    case JavaNumber::Kind::Decimal: {
      const auto f = scan_decimal(j->body);
      if (!f) return std::nullopt;
      // from_chars rounds the decimal value once, to nearest-even.
      const char* const first = f->text.data();
      const char* const end = first + f->text.size();
      const auto r = std::from_chars(first, end, value, std::chars_format::general);
      if (r.ec == std::errc::result_out_of_range) {
        const auto lead = f->lead_exponent();
        value = lead && *lead > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
      } else if (r.ec != std::errc() || r.ptr != end) {
        return std::nullopt;  // cannot happen after the scan
      }
      break;
    }
  }
  return j->negative ? -value : value;
}

}  // namespace velkora
