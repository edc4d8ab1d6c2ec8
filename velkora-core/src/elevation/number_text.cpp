#include "elevation/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velkora {

std::string plain_number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The shortest round-trip digits come from the scientific form
  // ("-1.2345e+02"); they are then written out positionally, padded with
  // zeros. (The fixed form of std::to_chars may print the exact binary
  // expansion of large values instead, which is as long but not the
  // shortest digits.)
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  std::string digits;
  std::string out;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] == '-')
      out += '-';
    else if (s[i] != '.')
      digits += s[i];
  }
  const int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  if (exp >= n - 1) {
    out += digits;
    out.append(static_cast<size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    out += digits.substr(0, static_cast<size_t>(exp) + 1);
    out += '.';
    out += digits.substr(static_cast<size_t>(exp) + 1);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace velkora
