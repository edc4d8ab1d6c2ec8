// Numbers inside raster messages and elevation warnings.
#pragma once

#include <string>

namespace velkora {

// The shortest decimal text that reads back to the same double, in positional
// notation (no exponent) and without a fractional part when the value is
// whole: 1 -> "1", 0.5 -> "0.5", -9999 -> "-9999", 1e20 -> "100000000000000000000".
// NaN is "NaN", infinities "inf" and "-inf".
std::string plain_number_text(double v);

}  // namespace velkora
