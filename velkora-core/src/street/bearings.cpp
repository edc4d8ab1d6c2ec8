#include "street/bearings.hpp"

#include <cmath>
#include <cstdint>

#include "base/saturating.hpp"

namespace velkora {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kLengthThresholdM = 10.0;

double bearing(const LonLat& a, const LonLat& b) noexcept {
  const double delta = (b.lon - a.lon) * kDegToRad;
  const double lat_a = a.lat * kDegToRad, lat_b = b.lat * kDegToRad;
  const double y = std::sin(delta) * std::cos(lat_b);
  const double x = std::cos(lat_a) * std::sin(lat_b) - std::sin(lat_a) * std::cos(lat_b) * std::cos(delta);
  if (std::fabs(y) < 1e-10 && std::fabs(x) < 1e-10) return M_PI;
  return std::atan2(y, x);
}

// Equirectangular length in metres; good enough for the 10 m test.
double segment_length(const LonLat& a, const LonLat& b) noexcept {
  const double dlat = (b.lat - a.lat) * kDegToRad;
  const double dlon = (b.lon - a.lon) * kDegToRad;
  const double c = std::cos((a.lat + b.lat) * 0.5 * kDegToRad);
  const double x = dlon * c;
  return std::sqrt(dlat * dlat + x * x) * 6371010.0 * 0.999462;
}

}  // namespace

EdgeBearings edge_bearings(std::span<const LonLat> p) {
  const size_t n = p.size();
  if (n < 2) return {};
  if (n == 2) {
    const double b = bearing(p[0], p[1]);
    return {b, b};
  }
  EdgeBearings out;
  const double whole = bearing(p[0], p[n - 1]);
  out.in = whole;
  double sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    sum += segment_length(p[i], p[i + 1]);
    if (sum > kLengthThresholdM) {
      out.in = bearing(p[0], p[i + 1]);
      break;
    }
  }
  out.out = whole;
  sum = 0;
  for (size_t j = n - 1; j-- > 0;) {
    sum += segment_length(p[j], p[j + 1]);
    if (sum > kLengthThresholdM) {
      out.out = bearing(p[j], p[n - 1]);
      break;
    }
  }
  return out;
}

uint8_t bearing_byte(double theta) noexcept {
  if (std::isnan(theta)) return 0;
  const double v = std::floor(theta * 128.0 / M_PI + 0.5);
  // Saturating conversion to 64 bits (angles from atan2 are far inside).
  const int64_t i = saturating_i64(v);
  return static_cast<uint8_t>(static_cast<uint64_t>(i) & 0xFF);
}

}  // namespace velkora
