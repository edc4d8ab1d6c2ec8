// Fuzz target of the scenario inputs that come from the user: the number
// texts (way ids, LTS values, factors and speeds) and scenario geometry.
//
// The first byte picks the part:
// - 0: the bytes are a number text; parsed values must print and read back
//   unchanged.
// - 1: the bytes are doubles forming three points; the exact orientation must
//   be antisymmetric and invariant under rotation of the points.
// - 2: the bytes are small coordinates of one ring and a probe point; the
//   validity test, ring location, covered length and Hausdorff distance must
//   run without faults, and for a valid ring, location, containment and
//   covered length of a short line from the probe must agree.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "street/scenario/jts.hpp"
#include "street/scenario/numbers.hpp"

using namespace velkora;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void numbers(std::string_view text) {
  if (const auto v = parse_r_integer(text)) {
    check(parse_r_integer(std::to_string(*v)) == v);
    check(is_r_integer(text) == (*v >= INT32_MIN && *v <= INT32_MAX));
  } else {
    check(!is_r_integer(text));
  }
  if (const auto f = parse_java_float(text)) {
    if (std::isfinite(*f)) {
      const auto back = parse_java_float(plain_float_text(*f));
      check(back && std::memcmp(&*back, &*f, sizeof(float)) == 0);
    }
  }
}

void orientation(const uint8_t* data, size_t size) {
  if (size < 6 * sizeof(double)) return;
  double v[6];
  std::memcpy(v, data, sizeof v);
  // Magnitudes from 1e-100 to 1e100 (or 0): the products and their rounding
  // errors neither overflow nor underflow, which exactness needs.
  for (double& d : v)
    if (!std::isfinite(d) || std::fabs(d) > 1e100 || std::fabs(d) < 1e-100) d = 0;
  const Point a{v[0], v[1]}, b{v[2], v[3]}, c{v[4], v[5]};
  const int o = orientation_index(a, b, c);
  check(o == orientation_index(b, c, a));
  check(o == orientation_index(c, a, b));
  check(o == -orientation_index(b, a, c));
  check(o == -orientation_index(a, c, b));
}

void ring_ops(const uint8_t* data, size_t size) {
  // Coordinates on a 16 x 16 grid, so that touching and collinear cases abound.
  if (size < 8) return;
  const Point probe{double(data[0] & 15), double(data[0] >> 4)};
  Ring ring;
  for (size_t i = 1; i < size && ring.size() < 64; ++i) ring.push_back({double(data[i] & 15), double(data[i] >> 4)});
  ring.push_back(ring[0]);
  const Polygon polygon = {ring};
  const bool valid = ring.size() >= 4 && polygon_is_valid(polygon);
  const int where = locate_in_ring(ring, probe);
  // A short segment through the probe: inside a valid ring it lies inside
  // for its whole length unless a ring segment crosses it.
  // A short segment from the probe: when it meets no ring segment it lies
  // wholly inside or wholly outside, as the probe does.
  const std::vector<Point> line = {probe, {probe.x + 0.25, probe.y + 0.125}};
  const double full = std::hypot(0.25, 0.125);
  const double inside = length_inside({polygon}, line);
  check(inside >= 0 && inside <= full * (1 + 1e-12));
  bool meets = false;
  for (size_t k = 0; k + 1 < ring.size(); ++k) meets = meets || segments_intersect(line[0], line[1], ring[k], ring[k + 1]);
  if (valid && !meets) {
    check(line_within_polygons({polygon}, line) == (where == 1));
    check(where == 1 ? std::fabs(inside - full) <= 1e-12 : inside == 0);
  }
  (void)vertex_hausdorff_distance(ring, line);
  (void)line_within_polygons({polygon}, line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: numbers(std::string_view(reinterpret_cast<const char*>(rest), n)); break;
    case 1: orientation(rest, n); break;
    default: ring_ops(rest, n); break;
  }
  return 0;
}
