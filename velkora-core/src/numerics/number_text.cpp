// The number texts: one function per rule (see the header).
#include "numerics/number_text.hpp"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "base/text.hpp"
#include "numerics/digits.hpp"

namespace velkora {

// ---- decimal digits --------------------------------------------------------------

ExponentParts split_exponent(std::string_view text) {
  ExponentParts p;
  size_t i = 0;
  const size_t n = text.size();
  for (; i < n && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') continue;
    if (c < '0' || c > '9' || p.n_digits == ExponentParts::kMaxDigits)
      internal_error("bad digits in number text: " + std::string(text));
    p.digits[p.n_digits++] = c;
  }
  if (i == n) internal_error("number text without exponent: " + std::string(text));
  ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  const size_t first = i;
  for (; i < n && text[i] >= '0' && text[i] <= '9' && v <= INT32_MAX; ++i) v = v * 10 + (text[i] - '0');
  if (i == first || i != n || v > INT32_MAX || p.n_digits == 0)
    internal_error("bad exponent in number text: " + std::string(text));
  p.exponent = static_cast<int32_t>(negative ? -v : v);
  return p;
}

namespace {

// The digits of a double by the standard library, shortest (precision < 0)
// or correctly rounded to 1 + precision digits. For subnormals, whose
// rounding intervals are not relative to the value (rare).
DecimalDigits library_digits(double x, int precision) {
  char buf[64];
  auto r = precision < 0
               ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific)
               : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision);
  return to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
}

}  // namespace

namespace {

// The digits d[0..n) (n >= 1) of d1.d2...dn x 10^e laid out without an
// exponent at p: "1230", "12.3", "0.00123"; zeros pad a whole number and no
// point follows it. Writes n + |e| + 2 bytes at most; returns the end.
char* put_positional(const char* d, size_t n, int32_t e, char* p) noexcept {
  if (e >= 0) {
    const size_t whole = static_cast<size_t>(e) + 1;
    if (n <= whole) {
      std::memcpy(p, d, n);
      std::memset(p + n, '0', whole - n);
      return p + whole;
    }
    std::memcpy(p, d, whole);
    p[whole] = '.';
    std::memcpy(p + whole + 1, d + whole, n - whole);
    return p + n + 1;
  }
  const size_t zeros = static_cast<size_t>(-static_cast<int64_t>(e)) - 1;
  std::memcpy(p, "0.", 2);
  p += 2;
  std::memset(p, '0', zeros);
  p += zeros;
  std::memcpy(p, d, n);
  return p + n;
}

// The exponent form of std::to_chars ("-1.25e+07", "3.0000e-05") with a
// bare exponent: no plus sign and no leading zeros ("-1.25e7", "3.0000e-5",
// "0e0").
std::string bare_exponent_text(std::string_view sci) {
  const size_t at = sci.find('e');
  std::string out(sci.substr(0, at + 1));
  std::string_view exp = sci.substr(at + 1);
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
    if (exp[0] == '-') out += '-';
    exp.remove_prefix(1);
  }
  const size_t nz = exp.find_first_not_of('0');
  out += nz == std::string_view::npos ? std::string_view("0") : exp.substr(nz);
  return out;
}

}  // namespace

DecimalDigits to_decimal_digits(const ExponentParts& p) {
  if (p.n_digits > 19) internal_error("more than 19 digits: " + std::string(p.digit_text()));
  uint64_t f = 0;
  for (size_t i = 0; i < p.n_digits; ++i) f = f * 10 + static_cast<uint64_t>(p.digits[i] - '0');
  if (f == 0) return {0, 1, p.exponent};
  return digits::normalise(f, p.exponent - static_cast<int32_t>(p.n_digits) + 1);
}

void write_digits(uint64_t d, uint32_t n, char* out) noexcept { digits::put_digits(d, n, out); }

DecimalDigits decimal_digits(uint64_t f, int32_t e) {
  if (f == 0) internal_error("decimal_digits of 0");
  return digits::normalise(f, e);
}

DecimalDigits shortest_digits(double x) {
  if (x < std::numeric_limits<double>::min()) return library_digits(x, -1);
  return digits::shortest_normal(x);
}

// ---- result files: Java's Double.toString layout -----------------------------

char* put_number(double x, char* p) {
  if (std::isnan(x)) {
    std::memcpy(p, "NaN", 3);
    return p + 3;
  }
  if (std::signbit(x)) {
    *p++ = '-';
    x = -x;
  }
  if (std::isinf(x)) {
    std::memcpy(p, "Infinity", 8);
    return p + 8;
  }
  if (x == 0.0) {
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  const bool normal = x >= std::numeric_limits<double>::min();
  DecimalDigits dd = normal ? digits::shortest_normal(x) : library_digits(x, -1);
  if (dd.n == 1 && !normal) {
    // Java's rule: two digits when the two-digit correctly rounded form reads
    // back too (5e-324 prints as 4.9E-324). For a normal double the one digit
    // is within an ulp of x, so the two-digit form is that digit and 0: only
    // subnormals can change.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 1);
    double back = 0.0;
    auto b = std::from_chars(buf, r.ptr, back);
    if (b.ec == std::errc() && back == x)
      dd = to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
  }
  char d[24];
  digits::put_digits(dd.digits, dd.n, d);
  const size_t n = dd.n;
  const int32_t E = dd.exponent;
  if (E >= 7 || E <= -4) {
    *p++ = d[0];
    *p++ = '.';
    if (n > 1) {
      std::memcpy(p, d + 1, n - 1);
      p += n - 1;
    } else {
      *p++ = '0';
    }
    *p++ = 'E';
    return digits::put_int(E, p);
  }
  p = put_positional(d, n, E, p);
  if (E >= 0 && n <= static_cast<size_t>(E) + 1) {  // whole: Java writes ".0"
    std::memcpy(p, ".0", 2);
    p += 2;
  }
  return p;
}

void write_number(double x, std::string& out) {
  char buf[kMaxNumberText];
  out.append(buf, put_number(x, buf));
}

// ---- fwrite tables -------------------------------------------------------------

namespace {

constexpr uint32_t kFwriteDigits = 15;

// Digits and exponent of finite x > 0 correctly rounded to 15 significant
// digits (ties to even), trailing zeros dropped.
//
// The shortest round-trip digits S of a normal double decide the rounding
// without the exact value in all but one case. S lies in x's rounding
// interval, which holds no decimal shorter than S, and no other decimal of
// S's length nearer to x. So:
//  - at most 15 digits: S is within half an ulp of x (at most x * 2^-53),
//    while 15-digit decimals around x are spaced at least x * 1e-15 apart:
//    S is the 15-digit rounding;
//  - 16 or 17 digits: no 15-digit decimal and no midpoint between two of
//    them (a 16-digit decimal ending in 5) lies between x and S, else it
//    would have been chosen over S; so x and S round alike, by S's 16th and
//    17th digits. Only a 16-digit S that is itself such a midpoint leaves
//    the side of x open.
// That case, and subnormals (whose ulp is not relative to x), take the exact
// conversion.
DecimalDigits fwrite_digits(double x) {
  if (x >= DBL_MIN) {
    const DecimalDigits p = digits::shortest_normal(x);
    if (p.n <= kFwriteDigits) return p;
    uint64_t head;
    bool up;
    if (p.n == 17) {
      head = p.digits / 100;
      up = p.digits % 100 > 50;  // the 17th digit is not 0: never exactly 50
    } else {
      head = p.digits / 10;
      const uint64_t last = p.digits % 10;
      up = last > 5;
      if (last == 5) head = 0;  // a midpoint: the exact value decides
    }
    if (head != 0)  // 15 digits; rounding up 999...9 gives 10^15, one digit more
      return digits::normalise(head + up, p.exponent - static_cast<int32_t>(kFwriteDigits) + 1);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                         static_cast<int>(kFwriteDigits - 1));
  return to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
}

}  // namespace

char* put_fwrite_number(double x, char* p) {
  if (std::isnan(x)) return p;
  if (std::isinf(x)) {
    if (x < 0) *p++ = '-';
    std::memcpy(p, "Inf", 3);
    return p + 3;
  }
  if (x == 0.0) {
    *p = '0';
    return p + 1;
  }
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  const DecimalDigits dd = fwrite_digits(x);
  char d[24];
  digits::put_digits(dd.digits, dd.n, d);
  const size_t n = dd.n;
  const int32_t e = dd.exponent;
  const size_t abs_e = static_cast<size_t>(e < 0 ? -static_cast<int64_t>(e) : e);
  // Lengths of the two forms, to pick the shorter without building both.
  size_t fixed_len;
  if (e >= 0) {
    const size_t k = static_cast<size_t>(e) + 1;
    fixed_len = k >= n ? k : n + 1;
  } else {
    fixed_len = 2 + (abs_e - 1) + n;
  }
  const size_t exp_digits = abs_e < 100 ? 2 : 3;
  const size_t exp_len = 1 + (n > 1 ? n : 0) + 2 + exp_digits;
  if (exp_len < fixed_len) {
    *p++ = d[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, n - 1);
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = e >= 0 ? '+' : '-';
    if (abs_e < 10) *p++ = '0';
    return digits::put_int(static_cast<int64_t>(abs_e), p);
  }
  return put_positional(d, n, e, p);
}

void write_fwrite_number(double x, std::string& out) {
  char buf[kMaxFwriteNumberText];
  out.append(buf, put_fwrite_number(x, buf));
}

// ---- messages --------------------------------------------------------------------

namespace {

template <typename T>
std::string plain_text(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The scientific form of std::to_chars has the shortest round-trip digits
  // (its fixed form may print the exact binary expansion of large values
  // instead, as long but not the shortest digits), laid out positionally.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  const ExponentParts parts = split_exponent(sci);
  std::string out(parts.n_digits + static_cast<size_t>(std::abs(parts.exponent)) + 3, '\0');
  char* p = out.data();
  if (negative) *p++ = '-';
  p = put_positional(parts.digits.data(), parts.n_digits, parts.exponent, p);
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

}  // namespace

std::string plain_number_text(double v) { return plain_text(v); }

std::string plain_float_text(float v) { return plain_text(v); }

std::string plain_or_exponent_number_text(double x) {
  std::string plain = plain_number_text(x);
  if (plain.size() <= 16) return plain;
  // The shortest digits in exponent form.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return bare_exponent_text(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

std::string format_fare_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  const double a = std::fabs(x);
  char buf[48];
  char* p = buf;
  if (a > 1e-5 && a < 2147483647.0) {
    const double whole = std::trunc(a);
    const double f = (a - whole) * 10000.0;
    int64_t b = static_cast<int64_t>(whole);
    int64_t c = static_cast<int64_t>(f);  // 0 <= f < 10000
    const double r = f - static_cast<double>(c);
    if (r > 0.5 || (r == 0.5 && (c & 1) != 0)) ++c;
    if (c > 9999) {
      ++b;
      c = 0;
    }
    if (x < 0) *p++ = '-';
    p = digits::put_int(b, p);
    if (c != 0) {
      const char d[4] = {static_cast<char>('0' + c / 1000), static_cast<char>('0' + c / 100 % 10),
                         static_cast<char>('0' + c / 10 % 10), static_cast<char>('0' + c % 10)};
      size_t n = 4;
      while (d[n - 1] == '0') --n;
      *p++ = '.';
      std::memcpy(p, d, n);
      p += n;
    }
    return std::string(buf, p);
  }
  // fmax ignores a NaN argument: the logarithm of a negative x counts as 1,
  // and that of 0 (-inf) is below 1 anyway.
  const double digits_after = std::ceil(std::fmin(std::fmax(std::log10(x), 1.0) + 4.0, 15.0)) - 1.0;
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                               static_cast<int>(digits_after));
  return bare_exponent_text(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

std::string g15_number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  // std::to_chars with the general format and a precision is printf's %g in
  // the C locale.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  double back = 0;
  std::from_chars(buf, r.ptr, back);
  if (back != x) r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  return std::string(buf, r.ptr);
}

// ---- integers ----------------------------------------------------------------------

char* put_int(int64_t v, char* p) noexcept { return digits::put_int(v, p); }

// ---- times of day ------------------------------------------------------------------

char* put_clock(int32_t seconds, char* p) noexcept {
  int64_t s = seconds;
  if (s < 0) {
    *p++ = '-';
    s = -s;
  }
  const int64_t h = s / 3600;
  if (h < 10) *p++ = '0';
  p = digits::put_int(h, p);
  const int64_t fields[2] = {(s / 60) % 60, s % 60};
  for (int64_t v : fields) {
    p[0] = ':';
    p[1] = static_cast<char>('0' + v / 10);
    p[2] = static_cast<char>('0' + v % 10);
    p += 3;
  }
  return p;
}

std::string clock_text(int32_t seconds) {
  char buf[kMaxClockText];
  return std::string(buf, put_clock(seconds, buf));
}

}  // namespace velkora
