// Completing the stop times of a trip before it joins a pattern: a stop time
// with one of its two times gets it for both, and a run of stop times without
// any time gets times spread along the run in proportion to the distance
// between its stops on the WGS 84 ellipsoid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// Vincenty's inverse formula on the WGS 84 ellipsoid: the distance in metres
// between two points given in degrees. The trigonometry is the core's fdlibm,
// so the value is the same on every machine. Exactly 0 for two equal points;
// when 200 iterations do not converge (points nearly antipodal) the value is
// fast_spherical_distance's.
double ellipsoid_distance_m(double lat1, double lon1, double lat2, double lon2) noexcept;

// One stop time of a trip as the interpolation reads it.
struct StopTimeInput {
  std::optional<int32_t> arrival;  // seconds after midnight
  std::optional<int32_t> departure;
  std::string_view stop_id;  // as stop_times.txt wrote it, for the refusal text
  double lat;                // the stop's coordinates, degrees, possibly NaN
  double lon;
};

// Both times of every stop time of a trip (given in stop_sequence order),
// written to `arrivals` and `departures` (resized to the input's size). Gives
// true when the trip is timed, false when its first or last stop time has no
// time at all (the trip is left out), or the refusal message (without the
// transit build's ending) when a stop next to a run of untimed stop times has
// no valid coordinates (|lat| <= 90 and a finite longitude).
//
// A run between the timed departure d of the stop time before it and the
// arrival a of the one after it gets, at each position k, the time
// d + (c_k / c_total) * (a - d), truncated toward zero and saturated (NaN, when
// the whole run lies at one point, gives 0); c_k sums the ellipsoid distances
// from the run's start up to k. The difference a - d is taken in 32 bits.
Result<bool, std::string> timed_stop_times(std::span<const StopTimeInput> stop_times,
                                           std::string_view trip_id, std::vector<int32_t>& arrivals,
                                           std::vector<int32_t>& departures);

}  // namespace velkora
