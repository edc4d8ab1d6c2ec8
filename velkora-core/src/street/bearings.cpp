#include "street/bearings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "base/saturating.hpp"

namespace velkora {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kLengthThresholdM = 10.0;

// ---- The C library's terms: the definition of the bearings -----------------

// A point with the C library's sine and cosine of its latitude.
struct ExactPoint {
  double lon, sin_lat, cos_lat;
};

ExactPoint exact_point(const LonLat& p) noexcept {
  const double lat = p.lat * kDegToRad;
  return {p.lon, std::sin(lat), std::cos(lat)};
}

// Directions of a pair of points are closer than this both ways, the
// points count as coincident: pi.
constexpr double kCoincident = 1e-10;

// The direction from a to b as the two arguments of the bearing's atan2.
struct Direction {
  double y, x;
  bool coincident() const noexcept { return std::fabs(y) < kCoincident && std::fabs(x) < kCoincident; }
};

Direction direction(const ExactPoint& a, const ExactPoint& b) noexcept {
  const double delta = (b.lon - a.lon) * kDegToRad;
  const double y = std::sin(delta) * b.cos_lat;
  const double x = a.cos_lat * b.sin_lat - a.sin_lat * b.cos_lat * std::cos(delta);
  return {y, x};
}

double bearing(const ExactPoint& a, const ExactPoint& b) noexcept {
  const Direction d = direction(a, b);
  if (d.coincident()) return M_PI;
  return std::atan2(d.y, d.x);
}

uint8_t bearing_byte_of(const ExactPoint& a, const ExactPoint& b) noexcept {
  const Direction d = direction(a, b);
  if (d.coincident()) return bearing_byte(M_PI);
  return direction_byte(d.y, d.x);
}

// Equirectangular length in metres, with `cos` the cosine of the mean
// latitude in radians; good enough for the 10 m test.
template <class Cos>
double segment_length(const LonLat& a, const LonLat& b, Cos cos) noexcept {
  const double dlat = (b.lat - a.lat) * kDegToRad;
  const double dlon = (b.lon - a.lon) * kDegToRad;
  const double c = cos((a.lat + b.lat) * 0.5 * kDegToRad);
  const double x = dlon * c;
  return std::sqrt(dlat * dlat + x * x) * 6371010.0 * 0.999462;
}

double exact_length(const LonLat& a, const LonLat& b) noexcept {
  return segment_length(a, b, [](double m) { return std::cos(m); });
}

// The bearings of a line of at least two points whose ends' terms are
// known, each worked out by angle(a, b): the in angle, then the out angle.
// The two ends' terms serve the whole line's bearing and the end bearings
// that reach them.
template <class Angle>
auto end_angles(std::span<const LonLat> p, const ExactPoint& first, const ExactPoint& last, Angle angle) {
  const size_t n = p.size();
  const auto whole = angle(first, last);
  std::array<std::remove_const_t<decltype(whole)>, 2> out{whole, whole};
  if (n == 2) return out;
  double sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    sum += exact_length(p[i], p[i + 1]);
    if (sum > kLengthThresholdM) {
      if (i + 2 < n) out[0] = angle(first, exact_point(p[i + 1]));
      break;
    }
  }
  sum = 0;
  for (size_t j = n - 1; j-- > 0;) {
    sum += exact_length(p[j], p[j + 1]);
    if (sum > kLengthThresholdM) {
      if (j > 0) out[1] = angle(exact_point(p[j]), last);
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

// The sector j of t in [0, 1] (kSectorEdges[j] <= t < kSectorEdges[j + 1])
// by the cell floor(64 t): no cell holds more than one edge (a sector is at
// least pi / 128 > 1 / 64 wide in t), so a cell gives the sector j of its
// start and the edges j, j + 1 and j + 2 around it.
struct SectorCell {
  int j;
  double edge[3];  // kSectorEdges[j], [j + 1], [j + 2]
};
constexpr std::array<SectorCell, 65> kSectorCells = [] {
  std::array<SectorCell, 65> cells{};
  for (int c = 0; c <= 64; ++c) {
    int j = 0;
    while (kSectorEdges[j + 1] <= c / 64.0) ++j;
    cells[c] = {j, {kSectorEdges[j], kSectorEdges[j + 1], j + 2 < 34 ? kSectorEdges[j + 2] : kSectorEdges[33]}};
  }
  return cells;
}();
constexpr bool cells_hold_one_edge() {
  for (int c = 0; c < 64; ++c)
    if (!(kSectorCells[c].edge[2] > (c + 1) / 64.0)) return false;
  return kSectorCells[64].j == 32 && kSectorCells[64].edge[1] > 1.0;
}
static_assert(cells_hold_one_edge());

// The byte of the direction (y, x) as direction_byte explains, where
// t = min(|x|, |y|) / max(|x|, |y|) lies more than kSectorMargin +
// slack / max(|x|, |y|) from both edges of its sector; -1 nearer an edge and
// for NaN, zero or infinite parts.
constexpr double kSectorMargin = 1e-11;
inline int clear_sector_byte(double y, double x, double slack) noexcept {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  const double m = std::max(ax, ay);  // no branch on steep
  const double t = std::min(ax, ay) / m;
  if (!(t >= 0 && t <= 1) || std::isnan(ay)) return -1;  // NaN, 0/0, infinities
  const SectorCell& cell = kSectorCells[static_cast<int>(t * 64.0)];
  const int up = t >= cell.edge[1];  // an index, not a branch
  const int j = cell.j + up;
  const double gap = std::min(t - cell.edge[up], cell.edge[up + 1] - t) - kSectorMargin;
  if (!(gap > 0 && gap * m > slack)) return -1;
  // The sector of the angle of (|x|, |y|), 0 to 64, mirrored by the signs.
  int s = steep ? 64 - j : j;
  s = x < 0 ? 128 - s : s;
  s = y < 0 ? -s : s;
  return static_cast<int>(static_cast<unsigned>(s) & 0xFF);
}

// ---- Our own terms, and bytes taken only where they are sure --------------
//
// The bytes are those of the C library's terms (above). edge_bearing_bytes
// works them out first from terms of its own, which are cheaper, and keeps
// them only where every decision the bytes rest on is the same for both:
// the coincidence of each direction, the sector of its angle and each
// partial sum of the 10 m walks against the threshold. Elsewhere it takes
// the C library's path. Both sides use the same latitudes and longitude
// differences in radians (the same operations on the same doubles).
//
// What is assumed of the C library: sin, cos and atan2 within 1e-13 of the
// true value, relatively (glibc's are within one unit in the last place,
// 2.2e-16; 1e-13 is 450 units).
//
// Our terms:
// - sine and cosine of a latitude of at most 85 degrees, from those of the
//   nearest k / 64 (a table summed from the series' smallest term at
//   compile time, within 8e-17 of the true values: the test checks the
//   terms at every table point against long double) turned by the
//   remainder r = |lat| - k / 64, |r| <= 1/128 + 2^-60 (exact by Sterbenz
//   but for the |lat| just below 1/128 that rounds to k = 1, where it is
//   within 2^-60), whose sine and cosine are their series to r^5 and r^6
//   (truncation below 4e-19): within 7e-16 with the roundings; 2e-15 is
//   taken below, so the cosine is within 2.3e-14 relatively (it is at least
//   0.087). Beyond 85 degrees the terms are NaN and every decision fails.
// - sine and cosine of the longitude difference delta, |delta| <= 2^-6, by
//   their series to delta^5 and delta^6: relative error below 3.3e-15 and
//   absolute error below 4e-16 with the roundings. Longer differences take
//   the C library's path.
// The directions' arguments: y = sin(delta) cos(lat b) is at most 2^-6, so
// both sides' y lie within 2.01e-13 2^-6 + 1e-16 < 4e-15 of its true value.
// x = cos(lat a) sin(lat b) - sin(lat a) cos(lat b) cos(delta) is a
// difference of two terms of at most 1 each: the C library's x lies within
// 2 (1e-13) + 3 (1e-13) + 4 u < 5.01e-13 of the true x (u = 2^-53), ours
// within 4e-15 + 4.6e-15 + 4 u < 1e-14. So the two sides' y and x differ by
// less than 5.2e-13; kTermsGap = 1e-12 is taken to be sure.
// - Coincidence: ours below kCoincident - kTermsGap both ways means theirs
//   below kCoincident; ours at or above kCoincident + kTermsGap either way
//   means theirs is not coincident.
// - Sector: with M = max(|x|, |y|) >= kCoincident of ours, the two points
//   (x, y) lie within sqrt 2 kTermsGap of each other and their angles within
//   1.42 kTermsGap / M. The C library's byte is the sector of its angle
//   except within 3.3e-13 of an edge (atan2 within 1e-13 pi, the byte's
//   scaling within 1.1e-15). On [0, pi/4 + pi/256] tan has slope at most
//   2.11, so our t more than 2.11 (3.3e-13 + 1.42 kTermsGap / M) plus its
//   own and the edges' roundings (4.2e-16) from both edges gives the same
//   sector: kSectorMargin + 4e-12 / M does, with room for the check's own
//   roundings.
// - cosine of a segment's mean latitude m within kMaxNearLat = 2^-12 of
//   the latitude lat0 of the walk's end point: cos lat0 - d sin lat0 -
//   d^2 cos lat0 / 2 with d = m - lat0 (m's rounding is the same on both
//   sides), whose truncation is at most |d|^3 / 6 < 2.44e-12: within 2.5e-12
//   with the terms' errors and the roundings, and within 2.9e-11
//   relatively (|m| is at most 85.02 degrees). Farther from it, the
//   latitude's terms above.
// - 10 m walks: both sides' segment lengths are the same operations with
//   different cosines of the mean latitude (within 1e-13 and 2.9e-11
//   relatively), so each lies within that plus 8 u of the true length
//   relatively, and a partial sum of i lengths within that plus (8 + i) u
//   of the true sum. For lines of up to 2^20 points the two sides' partial
//   sums near 10 m differ by less than 10.01 (2.92e-11 + 2 (8 + 2^20) u) <
//   2.7e-9 m; one that lies within kSumMargin = 1e-8 m of 10 m takes the C
//   library's path.
constexpr double kTermsGap = 1e-12;
constexpr double kSectorSlack = 4e-12;
constexpr double kSumMargin = 1e-8;
constexpr size_t kMaxOwnPoints = size_t{1} << 20;
constexpr double kMaxOwnLat = 85.0 * kDegToRad;
constexpr double kMaxOwnDelta = 0x1p-6;
constexpr double kMaxNearLat = 0x1p-12;

struct SinCos {
  double sin, cos;
};

// sin and cos of x by their series to x^35, summed from the smallest term.
constexpr SinCos series_sin_cos(double x) {
  double terms[36] = {};
  double term = 1;
  for (int n = 0; n < 36; ++n) {
    terms[n] = term;
    term = term * x / (n + 1);
  }
  double s = 0, c = 0;
  for (int n = 35; n >= 0; --n) {
    const double t = (n % 4 < 2) ? terms[n] : -terms[n];
    if (n % 2) s += t;
    else c += t;
  }
  return {s, c};
}

// sin and cos of k / 64 for k = 0 to 95 (85 degrees is 95.4 / 64).
constexpr std::array<SinCos, 96> kGrid = [] {
  std::array<SinCos, 96> g{};
  for (int k = 0; k < 96; ++k) g[k] = series_sin_cos(k / 64.0);
  return g;
}();

// The sine and cosine of a small r by their series to r^5 and r^6.
[[gnu::always_inline]] inline SinCos small_sin_cos(double r) noexcept {
  const double r2 = r * r;
  return {r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120)), 1.0 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720)))};
}

[[gnu::always_inline]] inline SinCos own_sin_cos(double phi) noexcept {
  const double a = std::fabs(phi);
  if (!(a <= kMaxOwnLat)) return {std::nan(""), std::nan("")};
  const int k = static_cast<int>(a * 64.0 + 0.5);
  const double r = a - k * (1.0 / 64);
  const SinCos rc = small_sin_cos(r);
  const SinCos g = kGrid[k];
  const double s = g.sin * rc.cos + g.cos * rc.sin;
  return {phi < 0 ? -s : s, g.cos * rc.cos - g.sin * rc.sin};
}

// The byte of the direction from a to b, or -1 where our terms cannot tell
// what the C library's give.
int own_byte(const BearingPoint& a, const BearingPoint& b) noexcept {
  const double delta = (b.lon - a.lon) * kDegToRad;
  if (!(std::fabs(delta) <= kMaxOwnDelta)) return -1;
  const SinCos dc = small_sin_cos(delta);
  const double y = dc.sin * b.cos_lat;
  const double x = a.cos_lat * b.sin_lat - a.sin_lat * b.cos_lat * dc.cos;
  const double ay = std::fabs(y), ax = std::fabs(x);
  if (ay < kCoincident - kTermsGap && ax < kCoincident - kTermsGap) return bearing_byte(M_PI);
  if (!(ay >= kCoincident + kTermsGap || ax >= kCoincident + kTermsGap)) return -1;  // or NaN
  return clear_sector_byte(y, x, kSectorSlack);
}

// segment_length with our cosine of the mean latitude m: near the latitude
// of `near`, its terms' series to the second order.
double own_length(const LonLat& a, const LonLat& b, const BearingPoint& near) noexcept {
  return segment_length(a, b, [&near](double m) {
    const double d = m - near.lat;
    if (!(std::fabs(d) <= kMaxNearLat)) return own_sin_cos(m).cos;
    return near.cos_lat - d * (near.sin_lat + d * 0.5 * near.cos_lat);
  });
}

// Whether a partial sum of the 10 m walk is surely on the same side of the
// threshold as the C library's.
bool clear_of_threshold(double sum) noexcept { return std::fabs(sum - kLengthThresholdM) > kSumMargin; }

// end_angles' bytes from our terms; false where one decision is not clear.
// The whole line's byte is worked out only where an end takes it.
bool own_end_bytes(std::span<const LonLat> p, const BearingPoint& first, const BearingPoint& last,
                   EdgeBearingBytes& bytes) noexcept {
  const size_t n = p.size();
  if (n > kMaxOwnPoints) return false;
  constexpr int kWhole = -2;
  int in = kWhole, out = kWhole;
  if (n > 2) {
    double sum = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
      sum += own_length(p[i], p[i + 1], first);
      if (!clear_of_threshold(sum)) return false;
      if (sum > kLengthThresholdM) {
        if (i + 2 < n && (in = own_byte(first, bearing_point(p[i + 1]))) < 0) return false;
        break;
      }
    }
    sum = 0;
    for (size_t j = n - 1; j-- > 0;) {
      sum += own_length(p[j], p[j + 1], last);
      if (!clear_of_threshold(sum)) return false;
      if (sum > kLengthThresholdM) {
        if (j > 0 && (out = own_byte(bearing_point(p[j]), last)) < 0) return false;
        break;
      }
    }
  }
  if (in == kWhole || out == kWhole) {
    const int whole = own_byte(first, last);
    if (whole < 0) return false;
    if (in == kWhole) in = whole;
    if (out == kWhole) out = whole;
  }
  bytes = {static_cast<uint8_t>(in), static_cast<uint8_t>(out)};
  return true;
}

}  // namespace

BearingPoint bearing_point(const LonLat& p) noexcept {
  const double lat = p.lat * kDegToRad;
  const SinCos t = own_sin_cos(lat);
  return {p.lon, lat, t.sin, t.cos};
}

EdgeBearings edge_bearings(std::span<const LonLat> p) {
  if (p.size() < 2) return {};
  const auto a = end_angles(p, exact_point(p[0]), exact_point(p[p.size() - 1]), bearing);
  return {a[0], a[1]};
}

EdgeBearingBytes edge_bearing_bytes(std::span<const LonLat> p, const BearingPoint* first, BearingPoint* last) {
  if (p.size() < 2) return {};
  *last = bearing_point(p[p.size() - 1]);
  EdgeBearingBytes bytes;
  if (own_end_bytes(p, first ? *first : bearing_point(p[0]), *last, bytes)) return bytes;
  const auto b = end_angles(p, exact_point(p[0]), exact_point(p[p.size() - 1]), bearing_byte_of);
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
// differs from it only within 3.3e-13 of an edge (the C library's atan2
// within 1e-13 relatively, as edge_bearing_bytes assumes, so within 3.2e-13;
// M_PI for pi, the division and the addition of 0.5 within 1.1e-15). So the
// sector is taken where t lies more than kSectorMargin = 1e-11 from both
// edges next to it: the quotient's rounding (1.2e-16) and the edges' (below
// 3e-16) leave the angle more than 4.7e-12 from every edge (atan's slope is
// at least 1/2 on [0, 1]). Nearer an edge, and for NaN, the long way.
uint8_t direction_byte(double y, double x) noexcept {
  const int s = clear_sector_byte(y, x, 0.0);
  return s >= 0 ? static_cast<uint8_t>(s) : bearing_byte(std::atan2(y, x));
}

}  // namespace velkora
