#include "street/bearings.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "base/saturating.hpp"

namespace velkora {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kLengthThresholdM = 10.0;

// The direction from a to b as the two arguments of the bearing's atan2.
struct Direction {
  double y, x;
  // Closer than this both ways the points count as coincident: pi.
  bool coincident() const noexcept { return std::fabs(y) < 1e-10 && std::fabs(x) < 1e-10; }
};

Direction direction(const BearingPoint& a, const BearingPoint& b) noexcept {
  const double delta = (b.lon - a.lon) * kDegToRad;
  const double y = std::sin(delta) * b.cos_lat;
  const double x = a.cos_lat * b.sin_lat - a.sin_lat * b.cos_lat * std::cos(delta);
  return {y, x};
}

double bearing(const BearingPoint& a, const BearingPoint& b) noexcept {
  const Direction d = direction(a, b);
  if (d.coincident()) return M_PI;
  return std::atan2(d.y, d.x);
}

uint8_t bearing_byte_of(const BearingPoint& a, const BearingPoint& b) noexcept {
  const Direction d = direction(a, b);
  if (d.coincident()) return bearing_byte(M_PI);
  return direction_byte(d.y, d.x);
}

// Equirectangular length in metres; good enough for the 10 m test.
double segment_length(const LonLat& a, const LonLat& b) noexcept {
  const double dlat = (b.lat - a.lat) * kDegToRad;
  const double dlon = (b.lon - a.lon) * kDegToRad;
  const double c = std::cos((a.lat + b.lat) * 0.5 * kDegToRad);
  const double x = dlon * c;
  return std::sqrt(dlat * dlat + x * x) * 6371010.0 * 0.999462;
}

// The bearings of a line of at least two points whose ends' terms are
// known, each worked out by angle(a, b): the in angle, then the out angle.
// The two ends' terms serve the whole line's bearing and the end bearings
// that reach them.
template <class Angle>
auto end_angles(std::span<const LonLat> p, const BearingPoint& first, const BearingPoint& last, Angle angle) {
  const size_t n = p.size();
  const auto whole = angle(first, last);
  std::array<std::remove_const_t<decltype(whole)>, 2> out{whole, whole};
  if (n == 2) return out;
  double sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    sum += segment_length(p[i], p[i + 1]);
    if (sum > kLengthThresholdM) {
      if (i + 2 < n) out[0] = angle(first, bearing_point(p[i + 1]));
      break;
    }
  }
  sum = 0;
  for (size_t j = n - 1; j-- > 0;) {
    sum += segment_length(p[j], p[j + 1]);
    if (sum > kLengthThresholdM) {
      if (j > 0) out[1] = angle(bearing_point(p[j]), last);
      break;
    }
  }
  return out;
}

// tan((k - 0.5) pi / 128) for k = 0 to 33, rounded to double: the
// tangents of the edges of the byte sectors between 0 and pi / 4, and one
// beyond each end.
constexpr double kSectorEdges[34] = {
    -0x1.9224e047e368ep-7, 0x1.9224e047e368ep-7, 0x1.2dbaae9a05dafp-5, 0x1.f7495ea3f3782p-5,
    0x1.60b9f7597fdecp-4, 0x1.c63ce377fc801p-4, 0x1.1626d85a91e6fp-3, 0x1.4986a74cf4e58p-3,
    0x1.7d4ec54fb5967p-3, 0x1.b1909efd8b762p-3, 0x1.e65e3f27c9f2ap-3, 0x1.0de53475f3b3cp-2,
    0x1.28f459ecad74dp-2, 0x1.4466d542bac92p-2, 0x1.604775fbb27dfp-2, 0x1.7ca1a832d0f84p-2,
    0x1.998188e816bf0p-2, 0x1.b6f3fc8c61e5bp-2, 0x1.d506c82a2c800p-2, 0x1.f3c8ad985d9eep-2,
    0x1.09a4c59bd0d4dp-1, 0x1.19cd3fe8e405cp-1, 0x1.2a6709a74f289p-1, 0x1.3b7c3289ed6f2p-1,
    0x1.4d17b087b265dp-1, 0x1.5f457e4f4812ep-1, 0x1.7212be621be6dp-1, 0x1.858de3b716571p-1,
    0x1.99c6e0f634395p-1, 0x1.aecf5f9ba35a5p-1, 0x1.c4bb009e77982p-1, 0x1.db9fa89953fcfp-1,
    0x1.f395d9f0e3c92p-1, 0x1.065c900aaf2d8p+0};

}  // namespace

BearingPoint bearing_point(const LonLat& p) noexcept {
  const double lat = p.lat * kDegToRad;
  return {p.lon, std::sin(lat), std::cos(lat)};
}

EdgeBearings edge_bearings(std::span<const LonLat> p) {
  if (p.size() < 2) return {};
  const auto a = end_angles(p, bearing_point(p[0]), bearing_point(p[p.size() - 1]), bearing);
  return {a[0], a[1]};
}

EdgeBearingBytes edge_bearing_bytes(std::span<const LonLat> p, const BearingPoint* first, BearingPoint* last) {
  if (p.size() < 2) return {};
  const BearingPoint a = first ? *first : bearing_point(p[0]);
  *last = bearing_point(p[p.size() - 1]);
  const auto b = end_angles(p, a, *last, bearing_byte_of);
  return {b[0], b[1]};
}

uint8_t bearing_byte(double theta) noexcept {
  if (std::isnan(theta)) return 0;
  const double v = std::floor(theta * 128.0 / M_PI + 0.5);
  // Saturating conversion to 64 bits (angles from atan2 are far inside).
  const int64_t i = saturating_i64(v);
  return static_cast<uint8_t>(static_cast<uint64_t>(i) & 0xFF);
}

// The byte is the sector, of width pi / 128 and centred on k pi / 128, in
// which the angle lies. With t = min(|x|, |y|) / max(|x|, |y|) in [0, 1],
// the angle of (|x|, |y|) is atan(t) or pi / 2 - atan(t), and the signs of x
// and y mirror it into the other quadrants; each of these maps the sectors'
// edges onto edges, so the sector j of atan(t) (the number of edges
// tan((k - 0.5) pi / 128), k >= 1, at or below t) gives the byte. That holds
// for the angle's exact value; the byte that atan2 and bearing_byte give
// differs from it only within about 1e-14 of an edge (atan2 within a few
// units in the last place, below 2e-15; M_PI for pi, the division and the
// addition of 0.5 within 1e-13 of 128 / pi units together, below 3e-15).
// So the sector is taken where t lies more than 1e-11 from both edges next
// to it: the quotient's rounding (1.2e-16) and the edges' (below 3e-16)
// leave the angle more than 4e-12 from every edge (atan's slope is at least
// 1/2 on [0, 1]). Nearer an edge, and for NaN, the long way.
uint8_t direction_byte(double y, double x) noexcept {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  const double t = steep ? ax / ay : ay / ax;
  if (!(t >= 0 && t <= 1)) return bearing_byte(std::atan2(y, x));  // NaN, 0/0, infinities
  // A guess (atan(t) ~ t (pi/4 + 0.273 (1 - t)), within 0.0038 of it: off
  // by at most one sector), moved by the edges next to it; where t then
  // does not lie clear between the sector's two edges, the long way.
  const int guess = static_cast<int>(t * (32.0 + 11.12 * (1.0 - t)) + 0.5);  // 0 to 32
  const int j = guess - (t < kSectorEdges[guess]) + (t >= kSectorEdges[guess + 1]);
  constexpr double kMargin = 1e-11;
  if (!(t - kSectorEdges[j] > kMargin && kSectorEdges[j + 1] - t > kMargin)) return bearing_byte(std::atan2(y, x));
  int s = steep ? 64 - j : j;  // sector of the angle of (|x|, |y|), 0 to 64
  if (x < 0) s = 128 - s;
  if (y < 0) s = -s;
  return static_cast<uint8_t>(static_cast<unsigned>(s) & 0xFF);
}

}  // namespace velkora
