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

// bearing_byte(std::atan2(y, x)), bit for bit, without the arc tangent for
// a direction that lies clear of the edges of its byte's sector.
uint8_t direction_byte(double y, double x) noexcept;

// A point of bearings: its longitude in degrees, its latitude in radians
// and the sine and cosine of the latitude as edge_bearing_bytes works them
// out first (its own evaluation, within 2e-15 of the true values; NaN
// beyond 85 degrees of latitude), so that lines sharing an end work them
// out once.
struct BearingPoint {
  double lon, lat, sin_lat, cos_lat;
};
BearingPoint bearing_point(const LonLat& p) noexcept;

struct EdgeBearingBytes {
  uint8_t in = 0, out = 0;
};

// The bytes of edge_bearings(points), bit for bit: bearing_byte of its in
// and out angles. `first`, when given, holds bearing_point(points[0]);
// `last` receives bearing_point(points.back()) for a line of two points or
// more (the next line's first point, where lines meet). Takes the C math
// library's sin, cos and atan2 only for the few lines where the bytes
// cannot be told without them.
EdgeBearingBytes edge_bearing_bytes(std::span<const LonLat> points, const BearingPoint* first, BearingPoint* last);

}  // namespace velkora
