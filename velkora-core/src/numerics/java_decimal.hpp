// The decimal digits that Java's binary-to-decimal conversion (the JDK's
// FloatingDecimal, behind java.text.DecimalFormat and, before JDK 19,
// Double.toString) gives a double, and the ordinate text that JTS's WKT
// writer builds from them: fixed point, at most 16 fraction digits, rounded
// half to even the way java.text.DigitList rounds.
//
// Java's digits are not always the shortest ones that read back: outside
// decimal exponents -3..7 at least two digits are generated before the stop
// tests apply, and the tests are symmetric around the value even below a
// power of two (1e23 gives 9999999999999999 x 10^7). So this generator is its
// own, not write_number's and not std::to_chars.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velkora {

// Which arithmetic gave the digits: a whole number below 2^63 read
// directly, 64-bit integers, or the arbitrary-precision integers that values
// of large or small magnitude need (from about 1e26 up, and below 2^-9, about
// 0.002: coordinates within 0.002 degrees of 0 are the only common ones).
enum class DigitTier : uint8_t { Integer, Int64, Big };

struct JavaDecimal {
  std::array<char, 20> digits{};  // ASCII d1 .. dn, d1 not '0'
  uint32_t n = 0;
  int32_t exponent = 0;     // the value is about 0.d1d2..dn x 10^exponent
  bool exact = false;       // the digit generation ended on a zero remainder
  bool rounded_up = false;  // the last digit was incremented (without a carry
                            // out of the first digit)
  DigitTier tier = DigitTier::Integer;
};

// The digits of |x| for a finite, nonzero x (the sign is ignored; zero and
// the special values are the caller's). Never fails, never allocates.
JavaDecimal java_decimal_digits(double x) noexcept;

// The longest ordinate text: '-', 309 integer digits, '.', 16 fraction digits.
inline constexpr size_t kMaxOrdinateText = 327;

// The ordinate text of x at p (room for kMaxOrdinateText bytes); returns the
// end. "NaN" whatever its sign bit, "Inf", "-Inf"; a minus sign whenever the
// sign bit is set, also for -0 and for values that round to 0; then the
// digits of |x| rounded to 16 fraction digits, half to even, trailing zeros
// and a bare point dropped, never an exponent: 1.5, 100, 0.3 for 0.1 + 0.2,
// 0.3333333333333333, -0, 0 for 1e-20, 0.0000000000000001 for 1e-16.
char* put_ordinate(double x, char* p) noexcept;

// Appends the ordinate text of x to out.
void format_ordinate(double x, std::string& out);

}  // namespace velkora
