#include "street/bearings.hpp"

#include <cmath>
#include <cstdint>

#include "base/saturating.hpp"

namespace velkora {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kLengthThresholdM = 10.0;

// A point of a bearing with the sine and cosine of its latitude.
struct BearingPoint {
  double lon, sin_lat, cos_lat;
};

BearingPoint bearing_point(const LonLat& p) noexcept {
  const double lat = p.lat * kDegToRad;
  return {p.lon, std::sin(lat), std::cos(lat)};
}

double bearing(const BearingPoint& a, const BearingPoint& b) noexcept {
  const double delta = (b.lon - a.lon) * kDegToRad;
  const double y = std::sin(delta) * b.cos_lat;
  const double x = a.cos_lat * b.sin_lat - a.sin_lat * b.cos_lat * std::cos(delta);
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

// The two ends' terms serve the whole line's bearing and the end bearings
// that reach them.
EdgeBearings edge_bearings(std::span<const LonLat> p) {
  const size_t n = p.size();
  if (n < 2) return {};
  const BearingPoint first = bearing_point(p[0]), last = bearing_point(p[n - 1]);
  const double whole = bearing(first, last);
  if (n == 2) return {whole, whole};
  EdgeBearings out;
  out.in = whole;
  double sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    sum += segment_length(p[i], p[i + 1]);
    if (sum > kLengthThresholdM) {
      if (i + 2 < n) out.in = bearing(first, bearing_point(p[i + 1]));
      break;
    }
  }
  out.out = whole;
  sum = 0;
  for (size_t j = n - 1; j-- > 0;) {
    sum += segment_length(p[j], p[j + 1]);
    if (sum > kLengthThresholdM) {
      if (j > 0) out.out = bearing(bearing_point(p[j]), last);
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
