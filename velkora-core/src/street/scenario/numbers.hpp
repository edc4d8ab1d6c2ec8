// Number texts of scenario inputs.
//
// R hands the way ids and values of a scenario over as character vectors, so
// that 64-bit way ids survive and values keep the spelling the user gave.
// These readers turn such texts into numbers with fixed syntaxes; they are
// pure, never throw, never allocate, and read UTF-8 text byte by byte (any
// byte outside the syntax, multi-byte characters included, fails).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

// A decimal integer as R writes it: one optional '+' or '-', then one or more
// ASCII digits, nothing else (no blanks, point or exponent; leading zeros are
// fine). None when the syntax fails or the value lies outside int64.
std::optional<int64_t> parse_r_integer(std::string_view text) noexcept;

// parse_r_integer succeeds and the value fits a signed 32-bit integer.
bool is_r_integer(std::string_view text) noexcept;

// A number in the decimal syntax of Java's Double.valueOf, read to single
// precision: surrounding characters up to U+0020 are trimmed; "Infinity" and
// "NaN" with an optional sign; otherwise an optional sign, digits with at most
// one point (at least one digit), an optional exponent (e or E, optional sign,
// digits) and an optional suffix d, D, f or F. Hexadecimal forms are refused.
// The decimal value is rounded once, directly to the nearest float (ties to
// even); values beyond the float range give ±infinity, tiny ones ±0 or a
// subnormal.
std::optional<float> parse_java_float(std::string_view text) noexcept;

// A double rounded to the nearest float (ties to even), as a well-defined
// conversion for every input: values beyond the float range round to the
// largest float up to half a float step past it and to ±infinity from there
// on (R's 1e39 gives infinity); NaN stays NaN. For carspeed_scale, which R
// gives as a double.
float nearest_float(double v) noexcept;

}  // namespace velkora
