// Number texts in Java's syntax, read as Java reads them: Integer.parseInt,
// Double.parseDouble (the GTFS readers) and Float.valueOf without its
// hexadecimal form (the scenario values R hands over as texts). One scanner
// reads the common syntax; each reader rounds to its own precision. None of
// them allocates, throws or reads any locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkora {

// An optional sign ('+' or '-') and one or more ASCII digits, nothing else (no
// blanks); leading zeros allowed; the value must fit in 32 bits
// (-2147483648 is accepted).
std::optional<std::int32_t> parse_java_int(std::string_view text) noexcept;

// Java's floating-point syntax: blanks and control characters (code <= 0x20)
// trimmed from both ends, an optional sign, then "NaN", "Infinity", a decimal
// number (digits, optional '.' and digits, optional exponent; at least one
// digit before the exponent) or a hexadecimal one (0x, hex digits with an
// optional '.', a binary exponent p[+-]digits), either number with one
// optional suffix d, D, f or F (read as double precision all the same).
// The value is correctly rounded (nearest, ties to even), hexadecimal ones
// included: overflow gives infinity, underflow zero, and a zero mantissa gives
// zero whatever its exponent.
std::optional<double> parse_java_double(std::string_view text) noexcept;

// The same syntax without the hexadecimal form (refused), read to single
// precision: the decimal value is rounded once, directly to the nearest
// float (ties to even); values beyond the float range give ±infinity, tiny
// ones ±0 or a subnormal.
std::optional<float> parse_java_float(std::string_view text) noexcept;

}  // namespace velkora
