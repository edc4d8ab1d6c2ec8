/*
 * Fills in the missing times of a trip by the ground distance between its stops. timed_stop_times
 * first copies the given times, then walks the trip once; for each untimed run it checks
 * coordinates, sums leg lengths from ellipsoid_distance_m and spreads the time between the timed
 * neighbours over them. ellipsoid_distance_m iterates on the longitude difference and hands an
 * unsettled case to fast_spherical_distance. Results land in the caller's vectors.
 */
#include "transit/interpolate.hpp"

#include <cmath>

#include "numerics/fastmath.hpp"
#include "numerics/fdlibm.hpp"
#include "base/saturating.hpp"

namespace velkora {

namespace {

// WGS 84.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.314245179;
constexpr double kF = 0.0033528106647474805;  // 1 / 298.257223563
constexpr double kOneMinusF = 0.9966471893352525;
constexpr double kASquaredMinusBSquared = 272331606107.5547;
constexpr double kBSquared = 40408299984661.445;
constexpr double kFOver16 = 0.00020955066654671753;
constexpr double kDegToRad = 0.017453292519943295;
constexpr int kMaxIterations = 200;

// A NaN latitude fails because its comparison is false. Longitude has no range limit, so 190 or
// -540 passes.
bool valid_coordinates(double lat, double lon) noexcept {
  return std::fabs(lat) <= 90.0 && std::isfinite(lon);
}

}  // namespace

double ellipsoid_distance_m(double lat1, double lon1, double lat2, double lon2) noexcept {
  const double l = (lon2 - lon1) * kDegToRad;
  // Reduced latitudes: scaling the tangent by 1 - f moves each point onto the auxiliary sphere on
  // which the iteration works.
  const double u1 = fdlibm_atan(kOneMinusF * fdlibm_tan(lat1 * kDegToRad));
  const double u2 = fdlibm_atan(kOneMinusF * fdlibm_tan(lat2 * kDegToRad));
  const double sin_u1 = fdlibm_sin(u1), cos_u1 = fdlibm_cos(u1);
  const double sin_u2 = fdlibm_sin(u2), cos_u2 = fdlibm_cos(u2);

  double lambda = l;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double sin_lambda = fdlibm_sin(lambda), cos_lambda = fdlibm_cos(lambda);
    const double p = cos_u2 * sin_lambda;
    const double q = cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_lambda;
    const double sin_sq_sigma = p * p + q * q;
    // Equal points leave here with an exact 0; going on would divide 0 by 0 in sin_alpha.
    if (sin_sq_sigma == 0.0) return 0.0;
    const double sin_sigma = std::sqrt(sin_sq_sigma);
    const double cos_sigma = sin_u1 * sin_u2 + cos_u1 * cos_u2 * cos_lambda;
    const double sigma = fdlibm_atan2(sin_sigma, cos_sigma);
    const double sin_alpha = cos_u1 * cos_u2 * sin_lambda / sin_sigma;
    const double cos_sq_alpha = 1.0 - sin_alpha * sin_alpha;
    // cos_sq_alpha is 0 for a line along the equator, where both sines are 0 too; without the test
    // the quotient would be NaN.
    const double cos_2sigma_m = cos_sq_alpha == 0.0 ? 0.0 : cos_sigma - 2.0 * sin_u1 * sin_u2 / cos_sq_alpha;
    const double c = kFOver16 * cos_sq_alpha * (4.0 + kF * (4.0 - 3.0 * cos_sq_alpha));
    const double next =
        l + (1.0 - c) * kF * sin_alpha *
                (sigma +
                 c * sin_sigma * (cos_2sigma_m + c * cos_sigma * (2.0 * cos_2sigma_m * cos_2sigma_m - 1.0)));
    // The bound is in radians, about 0.0006 mm along the equator. The series below run once, on
    // the values of this settled pass.
    if (std::fabs(next - lambda) < 1e-13) {
      const double u_sq = cos_sq_alpha * kASquaredMinusBSquared / kBSquared;
      const double a = 1.0 + u_sq / 16384.0 * (4096.0 + u_sq * (-768.0 + u_sq * (320.0 - 175.0 * u_sq)));
      const double b = u_sq / 1024.0 * (256.0 + u_sq * (-128.0 + u_sq * (74.0 - 47.0 * u_sq)));
      const double delta_sigma = b * sin_sigma *
                                 (cos_2sigma_m + b / 4.0 *
                                                     (cos_sigma * (2.0 * cos_2sigma_m * cos_2sigma_m - 1.0) -
                                                      b / 6.0 * cos_2sigma_m * (4.0 * sin_sq_sigma - 3.0) *
                                                          (4.0 * cos_2sigma_m * cos_2sigma_m - 3.0)));
      return kB * a * (sigma - delta_sigma);
    }
    lambda = next;
  }
  return fast_spherical_distance(lat1, lon1, lat2, lon2);
}

Result<bool, std::string> timed_stop_times(std::span<const StopTimeInput> st, std::string_view trip_id,
                                           std::vector<int32_t>& arr, std::vector<int32_t>& dep) {
  const size_t n = st.size();
  arr.resize(n);
  dep.resize(n);
  // Which positions are timed; the untimed ones hold placeholders until their
  // run is filled.
  bool first_timed = false, last_timed = false;
  for (size_t i = 0; i < n; ++i) {
    const auto& s = st[i];
    const bool timed = s.arrival || s.departure;
    arr[i] = s.arrival ? *s.arrival : s.departure.value_or(0);
    dep[i] = s.departure ? *s.departure : s.arrival.value_or(0);
    if (i == 0) first_timed = timed;
    if (i + 1 == n) last_timed = timed;
  }
  // Timed ends give each run a timed neighbour on both sides, so a - 1 and the scan for b stay
  // inside the span. On false the vectors are already resized and may hold placeholder zeros.
  if (n == 0 || !first_timed || !last_timed) return false;

  auto timed = [&](size_t i) { return st[i].arrival || st[i].departure; };
  size_t i = 1;
  while (i < n) {
    if (timed(i)) {
      ++i;
      continue;
    }
    // A run of untimed positions a .. b-1, between timed a-1 and b.
    const size_t a = i;
    size_t b = a;
    while (!timed(b)) ++b;  // the last position is timed
    // Both ends of each leg are tested, from a - 1 through b, before the run's distances are
    // taken. Runs filled earlier keep their times on an error.
    for (size_t k = a; k <= b; ++k) {
      for (size_t s : {k - 1, k}) {
        if (!valid_coordinates(st[s].lat, st[s].lon))
          return err("stop '" + std::string(st[s].stop_id) + "' of trip '" + std::string(trip_id) +
                     "', next to a stop time without a time, has no valid coordinates");
      }
    }
    // The total c_b first, then the partial sums c_k again in the same order
    // (so the last partial sum would equal the total bit for bit); runs are
    // short, and this needs no buffer of distances.
    double total = 0;
    for (size_t k = a; k <= b; ++k)
      total += ellipsoid_distance_m(st[k - 1].lat, st[k - 1].lon, st[k].lat, st[k].lon);
    const int32_t start = dep[a - 1];
    // Subtracting as unsigned makes the wrap well defined, where signed overflow would be
    // undefined behaviour: 2147483647 - (-1) becomes -2147483648.
    const int32_t span32 = static_cast<int32_t>(static_cast<uint32_t>(arr[b]) - static_cast<uint32_t>(start));
    const double span = static_cast<double>(span32);
    double c = 0;
    for (size_t k = a; k < b; ++k) {
      c += ellipsoid_distance_m(st[k - 1].lat, st[k - 1].lon, st[k].lat, st[k].lon);
      // With legs of 250 m and 750 m between a departure at 600 and an arrival at 700, c / total
      // is 0.25 and the stop gets 625.
      const double t = static_cast<double>(start) + (c / total) * span;
      arr[k] = dep[k] = saturating_i32(t);
    }
    // Position b is timed, so the next run starts at b + 1 at the earliest, and then counts from
    // dep[b].
    i = b + 1;
  }
  return true;
}

}  // namespace velkora
