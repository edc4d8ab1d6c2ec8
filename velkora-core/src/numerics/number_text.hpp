// Every rule that turns a number into text, one function per rule. Code that
// writes a number into a result, a file or a message calls one of these:
//
//   write_number, put_number      result files (per-origin files, itineraries,
//                                 trip options): Java's Double.toString layout
//                                 with the shortest round-trip digits
//   write_fwrite_number,          fwrite tables: 15 significant digits, fixed or
//   put_fwrite_number             exponent form, whichever is shorter
//   plain_number_text,            numbers inside messages: the shortest
//   plain_float_text              round-trip digits, positional, no exponent
//   plain_or_exponent_number_text the speed messages: positional up to 16
//                                 characters, else exponent form
//   format_fare_number            fare amounts and settings on their way to
//                                 whole cents: four decimals, or exponent form
//   g15_number_text               values in the binding layer's argument
//                                 messages: printf's %.15g, %.17g when fifteen
//                                 digits do not read back
//   put_int                       integers in decimal
//   clock_text, put_clock         times of day in results: H:MM:SS, hours not
//                                 wrapped at 24
//   format_ordinate, put_ordinate WKT ordinates of itineraries and trip options
//                                 (numerics/java_decimal.hpp): Java's digits,
//                                 16 fraction digits half to even, no exponent
//
// The digit generator behind them (numerics/digits.hpp) is internal to this
// module. The digit-level pieces below the rules (shortest_digits,
// split_exponent, ...) are public for tests and checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkora {

// ---- result files: Java's Double.toString layout -----------------------------

// Appends the text of `x` as Java's Double.toString lays it out, with the
// shortest digits that read back to `x` (the nearest such string; an exact
// tie goes to the even digit):
//   NaN -> "NaN"; a minus sign whenever the sign bit is set; "Infinity";
//   "0.0"; for a decimal exponent E of 7 or more, or -4 or less,
//   "d.dddE<E>" ("1.0E7", "1.5E300", "1.0E-4"); else positional with at least
//   one digit after the point ("10.0", "0.001", "123.456").
// A one-digit result takes two digits when those read back exactly too, so
// the smallest subnormal prints as 4.9E-324 and 1e23 as 1.0E23. Never fails;
// allocates only when `out` grows.
void write_number(double x, std::string& out);

// The longest text of write_number: '-', 17 digits, '.', "E-324", or a
// positional form of at most 7 + 1 + 17 characters ("0.00" and 17 digits).
inline constexpr size_t kMaxNumberText = 32;

// write_number at p (room for kMaxNumberText bytes); returns the end.
char* put_number(double x, char* p);

// ---- fwrite tables -------------------------------------------------------------

// Appends the field text of a double: "" for NaN, "Inf", "-Inf", "0" for
// either zero, else |x| correctly rounded to 15 significant digits (ties to
// even), trailing zeros dropped, in fixed notation or, when strictly shorter,
// exponent notation ("1e+05", "1.5e-07", "1e+100"), after '-' for x < 0.
void write_fwrite_number(double x, std::string& out);

// The longest text of write_fwrite_number: '-', 15 digits, '.', "e-308" (a
// fixed form is only used when it is not longer than the exponent form).
inline constexpr size_t kMaxFwriteNumberText = 24;

// write_fwrite_number at p (room for kMaxFwriteNumberText bytes); returns the end.
char* put_fwrite_number(double x, char* p);

// ---- messages --------------------------------------------------------------------

// The shortest decimal text that reads back to the same double, in positional
// notation (no exponent) and without a fractional part when the value is
// whole: 1 -> "1", 0.5 -> "0.5", -9999 -> "-9999", 1e20 -> "100000000000000000000".
// NaN is "NaN", infinities "inf" and "-inf".
std::string plain_number_text(double v);

// The same for a float, with the fewest digits that read back as the same
// float: "-0.25", "1000000000000000000000000000000" for 1e30.
std::string plain_float_text(float v);

// plain_number_text when that text has at most 16 characters ("30",
// "0.0035"), else the shortest digits in exponent form with a lower-case e
// and a bare exponent, no plus sign and no leading zeros ("1e-300", "1.5e20").
std::string plain_or_exponent_number_text(double x);

// The text through which fares and fare settings become 32-bit floats,
// cents and whole numbers:
//   "NaN", "Inf", "-Inf" for the special values;
//   for 1e-5 < |x| < 2147483647: "-" when x < 0, the integer part b of |x|,
//   then, unless they round to 0, four decimals c without trailing zeros,
//   where f = (|x| - b) x 10000 in double arithmetic is rounded to the whole
//   number c half to even (c = 10000 carries into b): 1.05 -> "1.05",
//   12.34567 -> "12.3457", 0.99996 -> "1", -0.00002 -> "-0";
//   otherwise (0 included) the exponent form with p digits after the point,
//   p = ceil(min(max(log10(x), 1) + 4, 15)) - 1 (the maximum ignores the NaN
//   logarithm of a negative x, so p is 4 for x <= 10), the mantissa correctly
//   rounded from the exact value of x (ties to even) and a bare exponent:
//   0 -> "0.0000e0", 3e9 -> "3.0000000000000e9", -3e9 -> "-3.0000e9".
// log10 is the C library's: it only picks the digit count, and libraries can
// differ there only for a few doubles just above a power of ten near 1e10.
std::string format_fare_number(double x);

// printf's "%.15g" of x, or "%.17g" when the fifteen-digit text does not read
// back to x ("0.1", "1e+20", "0.30000000000000004"); "NaN", "Inf" and "-Inf"
// for the special values. Independent of the C locale.
std::string g15_number_text(double x);

// ---- integers ----------------------------------------------------------------------

// The longest text of put_int: '-' and 19 digits.
inline constexpr size_t kMaxIntText = 20;

// v in decimal at p (room for kMaxIntText bytes), '-' first when negative;
// returns the end.
char* put_int(int64_t v, char* p) noexcept;

// ---- times of day ------------------------------------------------------------------

// Seconds after midnight as a clock text, H:MM:SS with at least two digits
// in each part, by truncating division, hours not wrapped at 24: 0 reads
// 00:00:00, 29100 08:05:00, 90600 25:10:00, 360000 100:00:00. Negative
// seconds read as the clock text of their magnitude after a '-'. Every
// result that shows a time of day uses it (expanded-matrix files,
// itineraries, trip options).
std::string clock_text(int32_t seconds);

// The longest clock text: "-596523:14:08".
inline constexpr size_t kMaxClockText = 13;

// clock_text at p (room for kMaxClockText bytes); returns the end.
char* put_clock(int32_t seconds, char* p) noexcept;

// ---- decimal digits ------------------------------------------------------------------

// The digits and decimal exponent of an exponent-form number text.
struct ExponentParts {
  static constexpr size_t kMaxDigits = 40;
  std::array<char, kMaxDigits> digits;  // without the point; digits[0..n_digits)
  size_t n_digits = 0;
  int32_t exponent = 0;  // the value is d.ddd x 10^exponent
  std::string_view digit_text() const noexcept { return {digits.data(), n_digits}; }
};

// A positive decimal in scientific reading: `n` digits (no trailing zeros)
// d1 d2 ... dn, the value d1.d2...dn x 10^exponent.
struct DecimalDigits {
  uint64_t digits = 0;
  uint32_t n = 0;
  int32_t exponent = 0;
};

// The shortest digits that read back to `x` (finite, > 0), the nearest to x
// of several such strings (ties to the even digit).
DecimalDigits shortest_digits(double x);

// Writes the n decimal digits of `digits` (n = its digit count, 1 to 20) to
// out[0..n), most significant first.
void write_digits(uint64_t digits, uint32_t n, char* out) noexcept;

// f x 10^e (f > 0) as DecimalDigits.
DecimalDigits decimal_digits(uint64_t f, int32_t e);

// The digits of an ExponentParts (at most 19), trailing zeros dropped.
DecimalDigits to_decimal_digits(const ExponentParts& p);

// Splits "d[.ddd]e[+|-]x" (digits with one optional point, the letter e, a
// decimal exponent with an optional sign). A text without 'e', with an
// exponent that does not parse or with more than kMaxDigits digits is a fault.
ExponentParts split_exponent(std::string_view text);

}  // namespace velkora
