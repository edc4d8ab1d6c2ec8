#include "numerics/number_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace velkora {

namespace {

// Lays out the scientific form of std::to_chars ("-1.2345e+02": its digits
// are the shortest round-trip ones) positionally, padded with zeros. (The
// fixed form of std::to_chars may print the exact binary expansion of large
// values instead, which is as long but not the shortest digits.)
std::string positional_text(std::string_view sci) {
  std::string out;
  size_t i = 0;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    i = 1;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp10 = 0;
  if (i + 1 < sci.size()) {
    const size_t from = i + 1 + (sci[i + 1] == '+' ? 1 : 0);
    std::from_chars(sci.data() + from, sci.data() + sci.size(), exp10);
  }
  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exp10.
  const int n = static_cast<int>(digits.size());
  if (exp10 < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out += digits;
  } else if (exp10 + 1 >= n) {
    out += digits;
    out.append(static_cast<size_t>(exp10 + 1 - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exp10 + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(exp10 + 1));
  }
  return out;
}

template <typename T>
std::string plain_text(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return positional_text(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

}  // namespace

std::string plain_number_text(double v) { return plain_text(v); }

std::string plain_float_text(float v) { return plain_text(v); }

}  // namespace velkora
