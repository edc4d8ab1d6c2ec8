/*
 * Decides whether a scenario would change the street layer and, separately, finds the first fault
 * in its values as a finished message. Both functions read the scenario and leave it untouched.
 * Validation returns at the first failed check, so the order of the checks decides which message a
 * scenario with several faults gets. The file-local helpers test coordinates and rings and put the
 * 1-based number into messages.
 */
#include "street/scenario/model.hpp"

#include <cmath>
#include <limits>

#include "numerics/number_text.hpp"
#include "street/scenario/numbers.hpp"

namespace velkora {

namespace {

bool finite_point(Point p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

// Finite coordinates and closed rings of at least 4 points, in every polygon
// of the feature; a polygon without any ring cannot be tested for validity
// and fails here too.
bool rings_well_formed(const PolygonFeature& feature) noexcept {
  // A feature with no polygons at all skips this loop and passes; only a polygon without rings
  // fails.
  for (const Polygon& polygon : feature) {
    if (polygon.empty()) return false;
    for (const Ring& ring : polygon) {
      // The size test comes first, so front() and back() below are never called on an empty ring.
      if (ring.size() < 4) return false;
      for (const Point p : ring)
        if (!finite_point(p)) return false;
      // Closure is exact, without tolerance: a last point off by 1e-300 leaves the ring open.
      if (ring.front().x != ring.back().x || ring.front().y != ring.back().y) return false;
    }
  }
  return true;
}

std::string feature_text(std::string_view before, size_t n, std::string_view after) {
  std::string s(before);
  s += std::to_string(n);
  s += after;
  return s;
}

}  // namespace

// Looks at the kinds, not the lists, so a chosen kind with an empty list is not an identity.
bool is_identity_scenario(const Scenario& s) noexcept {
  return s.new_carspeeds.is_none() && s.carspeed_scale == 1.0f && s.new_lts.is_none();
}

std::optional<std::string> validate_scenario(const Scenario& s) {
  const float scale = s.carspeed_scale;
  // Must precede the next test, which positive infinity would pass.
  if (scale == std::numeric_limits<float>::infinity())
    return "carspeed_scale is too large: it is read as a 32-bit float, in which it becomes "
           "infinite; use a smaller factor";
  // Written as a negation so that NaN, for which each comparison is false, fails here too.
  if (!(scale >= 0))
    return "carspeed_scale must be a finite number of at least 0, got " + plain_float_text(scale);

  const NewCarSpeeds& cars = s.new_carspeeds;
  if (cars.kind == NewCarSpeeds::Kind::WayFactors || cars.kind == NewCarSpeeds::Kind::WaySpeeds) {
    for (const WayValue& w : cars.ways)
      if (std::isnan(w.value))
        return "new_carspeeds: the max_speed of OSM way " + std::to_string(w.way_id) + " is NaN";
  } else if (cars.kind == NewCarSpeeds::Kind::Polygons) {
    for (size_t i = 0; i < cars.polygons.size(); ++i) {
      const SpeedPolygon& f = cars.polygons[i];
      const size_t n = i + 1;
      if (std::isnan(f.scale) || std::isnan(f.priority))
        return feature_text("new_carspeeds: the scale or priority of polygon ", n, " is NaN");
      // Covers the whole feature before the first validity test, so polygon_is_valid only gets
      // closed, finite rings.
      if (!rings_well_formed(f.polygons))
        return feature_text("new_carspeeds: polygon ", n,
                            " must have finite coordinates and closed rings of at least 4 points");
      for (const Polygon& polygon : f.polygons)
        if (!polygon_is_valid(polygon))
          return feature_text(
              "new_carspeeds: polygon ", n,
              " is not valid (a ring crosses or touches itself or another ring, or a hole is "
              "outside its shell); the ways such a polygon covers cannot be told reliably, so it "
              "is refused (sf::st_make_valid() can repair it)");
    }
  }

  if (s.new_lts.kind == NewLts::Kind::Lines) {
    for (size_t i = 0; i < s.new_lts.lines.size(); ++i) {
      const LtsLine& line = s.new_lts.lines[i];
      bool ok = line.points.size() >= 2;
      for (const Point p : line.points) ok = ok && finite_point(p);
      if (!ok)
        return feature_text("new_lts: line ", i + 1,
                            " must have at least 2 points, with finite coordinates");
    }
  }
  return std::nullopt;
}

}  // namespace velkora
