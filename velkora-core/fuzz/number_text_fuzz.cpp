// Number texts of result files and fwrite text, against the standard
// library: for any double, write_number's digits are std::to_chars' shortest
// digits and read back exactly, and the fwrite field carries printf's
// correctly rounded 15 digits. Input: 8 bytes per double.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "numerics/number_text.hpp"

namespace {

void check(double x) {
  using namespace velkora;
  std::string s;
  write_number(x, s);
  if (std::isnan(x)) {
    if (s != "NaN") std::abort();
    return;
  }
  double back = std::strtod(s.c_str(), nullptr);
  if (std::isinf(x)) {
    if (s != (x > 0 ? "Infinity" : "-Infinity")) std::abort();
    return;
  }
  if (back != x || std::signbit(back) != std::signbit(x)) std::abort();
  const double a = std::fabs(x);
  if (a != 0) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    DecimalDigits want = to_decimal_digits(split_exponent({buf, size_t(r.ptr - buf)}));
    DecimalDigits got = shortest_digits(a);
    if (got.digits != want.digits || got.exponent != want.exponent) std::abort();
    // fwrite: the same decimal value as printf's 15 digits.
    std::string f;
    write_fwrite_number(x, f);
    std::snprintf(buf, sizeof buf, "%.14e", x);
    if (std::strtod(f.c_str(), nullptr) != std::strtod(buf, nullptr)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 <= size; i += 8) {
    double x;
    std::memcpy(&x, data + i, 8);
    check(x);
  }
  return 0;
}
