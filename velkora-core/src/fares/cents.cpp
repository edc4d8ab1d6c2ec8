#include "fares/cents.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/saturating.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

namespace {

// The double of a format_fare_number text; NaN when it does not read.
double read_fare_text(const std::string& t) {
  // from_chars reads "inf" and "nan" in any letter case, with a minus sign.
  double v = std::numeric_limits<double>::quiet_NaN();
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

}  // namespace

float fare_to_f32(double x) { return static_cast<float>(read_fare_text(format_fare_number(x))); }

int32_t cents_of_f32(float g) noexcept {
  const float v = g * 100.0f;
  // saturating_i32 truncates, which leaves the floor as it is; NaN gives 0.
  return saturating_i32(std::floor(static_cast<double>(v) + 0.5));
}

int32_t fare_to_cents(double x) { return cents_of_f32(fare_to_f32(x)); }

Result<int32_t, std::string> setting_to_i32(double x, std::string_view name) {
  if (x == std::numeric_limits<double>::infinity()) x = -1;
  const std::string t = format_fare_number(x);
  const auto fail = [&] {
    return err(std::string(name) + " (" + t + ") is out of the range of a 32-bit integer");
  };
  if (t.find_first_of(".eE") == std::string::npos) {
    int32_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return fail();
    return v;
  }
  const double v = read_fare_text(t);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return fail();
  return static_cast<int32_t>(v);
}

}  // namespace velkora
