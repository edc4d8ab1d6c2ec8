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
// - 3: the bytes are a scenario (car speeds by way or polygon, LTS by way or
//   line) applied to a small street grid; the copy may differ from the
//   network only in car bits cleared, car speeds and LTS bits, the speeds the
//   16-bit store cannot hold are kept beside it, and a driving request is
//   refused exactly when a car-open edge has an unusable speed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/jts.hpp"
#include "street/scenario/layer.hpp"
#include "numerics/number_text.hpp"
#include "street/scenario/numbers.hpp"
#include "street/scenario/apply.hpp"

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


// A 6 x 6 grid of streets 0.001 degree apart; the pairs of one row or column
// share a way; every third pair is closed to cars; speeds vary.
const StreetLayer& grid() {
  static const StreetLayer l = [] {
    StreetLayer g;
    const int n = 6;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        g.vertex_lat.push_back(i * 10000);
        g.vertex_lon.push_back(j * 10000);
        g.vertex_flags.push_back(0);
      }
    auto add = [&](uint32_t a, uint32_t b, int64_t way) {
      const uint32_t k = static_cast<uint32_t>(g.from_vertex.size());
      g.from_vertex.push_back(a);
      g.to_vertex.push_back(b);
      g.length_mm.push_back(111000);
      g.osm_id.push_back(way);
      g.street_class.push_back(4);
      g.geometry_range.push_back({0, 0});
      g.bearing_in.push_back(0);
      g.bearing_out.push_back(0);
      const uint32_t f = edge_flags::kWalk | edge_flags::kBicycle | edge_flags::kLts2 |
                         (k % 3 ? edge_flags::kCar : 0u) | (k % 11 == 5 ? edge_flags::kConnector : 0u);
      g.edge_flags.insert(g.edge_flags.end(), {f, f});
      g.car_speed_cms.insert(g.car_speed_cms.end(),
                             {static_cast<int16_t>(100 + 97 * k), static_cast<int16_t>(32767 - 13 * k)});
    };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j + 1 < n; ++j) {
        add(static_cast<uint32_t>(i * n + j), static_cast<uint32_t>(i * n + j + 1), 100 + i);
        add(static_cast<uint32_t>(j * n + i), static_cast<uint32_t>((j + 1) * n + i), 200 + i);
      }
    return g;
  }();
  return l;
}

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// A coordinate on a half-street grid around the streets: touching and
// collinear cases abound.
double coord(uint8_t b) { return (static_cast<int>(b & 15) - 2) * 0.0005; }

void scenario_layer(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const float values[] = {0.0f, -0.0f, 0.5f, 2.0f, 30.0f, 1e9f, -10.0f,
                          std::numeric_limits<float>::infinity(), 1.0f, 0.001f, 50.0f, 1180.0f};
  const uint8_t mode = in.next();
  Scenario s;
  s.carspeed_scale = values[in.next() % 12];
  const uint8_t count = in.next() % 8;
  switch (mode % 4) {
    case 1:
    case 2: {
      std::vector<WayValue> ways;
      for (uint8_t i = 0; i < count; ++i) {
        const uint8_t b = in.next();
        ways.push_back({(b & 1 ? 200 : 100) + ((b >> 1) & 7) - (b == 255 ? 301 : 0), values[in.next() % 12]});
      }
      s.new_carspeeds = mode % 4 == 1 ? NewCarSpeeds::way_factors(ways) : NewCarSpeeds::way_speeds(ways);
      break;
    }
    case 3: {
      std::vector<SpeedPolygon> features;
      for (uint8_t i = 0; i < count; ++i) {
        Ring ring;
        const uint8_t points = 3 + in.next() % 6;
        for (uint8_t k = 0; k < points; ++k) {
          const uint8_t b = in.next();
          ring.push_back({coord(b), coord(b >> 4)});
        }
        ring.push_back(ring[0]);
        const uint8_t sp = in.next();
        features.push_back({{{ring}}, 0.25 * (sp & 7), static_cast<double>(sp >> 6)});
      }
      s.new_carspeeds = NewCarSpeeds::by_polygons(std::move(features));
      break;
    }
    default: break;
  }
  const uint8_t lts_count = in.next() % 6;
  if (mode & 0x10) {
    std::vector<WayLts> ways;
    for (uint8_t i = 0; i < lts_count; ++i) ways.push_back({100 + in.next() % 8, static_cast<int8_t>(in.next())});
    s.new_lts = NewLts::by_ways(std::move(ways));
  } else if (mode & 0x20) {
    std::vector<LtsLine> lines;
    for (uint8_t i = 0; i < lts_count; ++i) {
      LtsLine line;
      const uint8_t points = 2 + in.next() % 4;
      for (uint8_t k = 0; k < points; ++k) {
        const uint8_t b = in.next();
        line.points.push_back({coord(b), coord(b >> 4)});
      }
      line.lts = static_cast<int8_t>(in.next());
      lines.push_back(std::move(line));
    }
    s.new_lts = NewLts::by_lines(std::move(lines));
  }

  const StreetLayer& l = grid();
  auto r = scenario_street_layer(l, s);
  if (!r.ok()) {
    const std::string t = r.error().text();
    check(t.rfind("carspeed_scale ", 0) == 0 || t.rfind("new_carspeeds: ", 0) == 0 || t.rfind("new_lts: ", 0) == 0);
    return;
  }
  if (!r.value()) {
    check(is_identity_scenario(s));
    return;
  }
  const ScenarioStreetLayer& m = *r.value();
  const StreetLayer& c = *m.layer;
  check(c.edge_count() == l.edge_count() && c.slope_factors.empty());
  constexpr uint32_t kLts = edge_flags::kLtsMask | edge_flags::kLtsFromTag;
  size_t unusable = 0, same_side = 0;  // the refusal counts the side of the first
  bool first_high = false;
  size_t w = 0;
  for (uint32_t e = 0; e < c.edge_count(); ++e) {
    const uint32_t before = l.edge_flags[e], after = c.edge_flags[e];
    check((after & ~(kLts | edge_flags::kCar)) == (before & ~(kLts | edge_flags::kCar)));
    check(!(after & edge_flags::kCar) || (before & edge_flags::kCar));
    if ((after & kLts) != (before & kLts)) {
      const uint32_t levels = after & edge_flags::kLtsMask;
      check((after & edge_flags::kLtsFromTag) && levels != 0 && (levels & (levels - 1)) == 0);
    }
    int32_t cms = c.car_speed_cms[e];
    if (w < m.wrapped_speeds.size() && m.wrapped_speeds[w].edge == e) {
      cms = m.wrapped_speeds[w].cms;
      check(cms < -32768 || cms > 32767);
      check(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(cms))) == c.car_speed_cms[e]);
      ++w;
    }
    if ((after & edge_flags::kCar) && (cms < 1 || cms > 32767)) {
      if (unusable++ == 0) first_high = cms > 32767;
      if ((cms > 32767) == first_high) ++same_side;
    }
  }
  check(w == m.wrapped_speeds.size());  // ascending, one entry per edge at most
  auto car = apply_scenario(l, s, true);
  check(car.ok() == (unusable == 0));
  if (!car.ok()) check(car.error().text().rfind("the scenario leaves " + std::to_string(same_side) + " ", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: numbers(std::string_view(reinterpret_cast<const char*>(rest), n)); break;
    case 1: orientation(rest, n); break;
    case 2: ring_ops(rest, n); break;
    default: scenario_layer(rest, n); break;
  }
  return 0;
}
