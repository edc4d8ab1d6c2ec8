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

#include "numerics/java_number.hpp"

namespace velkora {

// A decimal integer as R writes it: one optional '+' or '-', then one or more
// ASCII digits, nothing else (no blanks, point or exponent; leading zeros are
// fine). None when the syntax fails or the value lies outside int64.
std::optional<int64_t> parse_r_integer(std::string_view text) noexcept;

// parse_r_integer succeeds and the value fits a signed 32-bit integer.
bool is_r_integer(std::string_view text) noexcept;

// Factors and speeds are read by parse_java_float (numerics/java_number.hpp,
// included here): Java's decimal syntax, to single precision.

// A double rounded to the nearest float (ties to even), as a well-defined
// conversion for every input: values beyond the float range round to the
// largest float up to half a float step past it and to ±infinity from there
// on (R's 1e39 gives infinity); NaN stays NaN. For carspeed_scale, which R
// gives as a double.
float nearest_float(double v) noexcept;

}  // namespace velkora
