// Fares and settings on their way from the doubles of a FareStructure to the
// 32-bit integers that fares are computed in. Every conversion goes through
// the number's format_fare_number text (numerics/number_text.hpp), so that an
// amount is first cut to four decimals (or to the digits of its exponent
// form) and only then made a float and whole cents.
//
// Pure functions; none allocates beyond a short text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velkora {

// format_fare_number(x) read back as a double ("Inf", "-Inf" and "NaN" read
// too), then rounded to the nearest float.
float fare_to_f32(double x);

// Whole cents of a float amount g: floor(double(g x 100 in float arithmetic)
// + 0.5), saturated to the 32-bit range; NaN gives 0 and +infinity
// 2147483647.
int32_t cents_of_f32(float g) noexcept;

// Whole cents of an amount in currency units: cents_of_f32(fare_to_f32(x)).
// 4.35 -> 435, 2.675 -> 268, 0.005 -> 1, -1 -> -100.
int32_t fare_to_cents(double x);

// A setting as a 32-bit integer: +infinity counts as -1; the
// format_fare_number text t of the value is read as a decimal integer when it
// holds none of '.', 'e' and 'E', else as a double truncated toward zero
// (1.5 -> 1, 2.99999 -> "3" -> 3, -0.5 -> 0). A text that does not read, or a
// value outside [-2147483648, 2147483647], fails with
// "{name} ({t}) is out of the range of a 32-bit integer".
Result<int32_t, std::string> setting_to_i32(double x, std::string_view name);

}  // namespace velkora
