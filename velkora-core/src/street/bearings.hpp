// Directions of a polyline at its two ends, and the byte they are stored as
// in a street layer (bearing_in, bearing_out).
#pragma once

#include <cstdint>
#include <span>

namespace velkora {

struct LonLat {
  double lon, lat;  // degrees
};

struct EdgeBearings {
  double in = 0;   // radians, at the start; 0 is north, positive turns east
  double out = 0;  // radians, at the end
};

// The in angle is the bearing from the first point to the first point that
// lies more than 10 m along the line; the out angle the bearing from the
// last such point counted from the end to the last point. A line of 10 m or
// less gives the first-to-last bearing for both; fewer than two points give
// (0, 0). Uses the C math library's sin, cos and atan2. Coincident points
// give a bearing of pi.
EdgeBearings edge_bearings(std::span<const LonLat> points);

// The low 8 bits of floor(theta * 128 / pi + 0.5) as a 64-bit integer: north
// 0, east 64, south 128, west 192; NaN gives 0.
uint8_t bearing_byte(double theta) noexcept;

}  // namespace velkora
