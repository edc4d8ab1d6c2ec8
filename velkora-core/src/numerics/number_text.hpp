// Numbers inside message texts (raster messages, elevation warnings,
// scenario refusals): the shortest digits that read back to the same value,
// written out positionally.
#pragma once

#include <string>

namespace velkora {

// The shortest decimal text that reads back to the same double, in positional
// notation (no exponent) and without a fractional part when the value is
// whole: 1 -> "1", 0.5 -> "0.5", -9999 -> "-9999", 1e20 -> "100000000000000000000".
// NaN is "NaN", infinities "inf" and "-inf".
std::string plain_number_text(double v);

// The same for a float, with the fewest digits that read back as the same
// float: "-0.25", "1000000000000000000000000000000" for 1e30.
std::string plain_float_text(float v);

}  // namespace velkora
