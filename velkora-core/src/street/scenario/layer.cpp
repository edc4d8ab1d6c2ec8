#include "street/scenario/layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>

#include "base/saturating.hpp"
#include "geometry/jts.hpp"
#include "street/scenario/lts.hpp"

namespace velkora {

namespace {

// Stores the low 16 bits of a computed speed (two's complement wrap) and
// remembers the speeds the store cannot hold.
void store_speed(StreetLayer& l, uint32_t e, int32_t cms, std::vector<WrappedCarSpeed>& wrapped) {
  l.car_speed_cms[e] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(cms)));
  if (cms < std::numeric_limits<int16_t>::min() || cms > std::numeric_limits<int16_t>::max())
    wrapped.push_back({e, cms});
}

// ---- polygons ---------------------------------------------------------------

// A feature with the envelope of each of its rings, so that point location
// and segment tests skip rings an edge cannot reach. The skips are exact: a
// point outside a closed ring's envelope is outside the ring (locate_in_ring
// gives -1), and a segment outside it meets none of the ring's segments.
struct PreparedFeature {
  const SpeedPolygon* feature;
  std::vector<std::vector<std::optional<Envelope>>> ring_envelopes;  // [polygon][ring]
};

PreparedFeature prepare(const SpeedPolygon& f) {
  PreparedFeature p{&f, {}};
  p.ring_envelopes.reserve(f.polygons.size());
  for (const Polygon& polygon : f.polygons) {
    auto& rings = p.ring_envelopes.emplace_back();
    rings.reserve(polygon.size());
    for (const Ring& ring : polygon) rings.push_back(envelope_of(ring));
  }
  return p;
}

bool contains_point(const std::optional<Envelope>& e, Point p) noexcept {
  return e && e->min_x <= p.x && p.x <= e->max_x && e->min_y <= p.y && p.y <= e->max_y;
}

// Inside or on the shell of some polygon, and inside none of its holes.
bool point_in_feature(const PreparedFeature& f, Point p) noexcept {
  const PolygonFeature& polygons = f.feature->polygons;
  for (size_t k = 0; k < polygons.size(); ++k) {
    const Polygon& polygon = polygons[k];
    if (polygon.empty() || !contains_point(f.ring_envelopes[k][0], p)) continue;
    if (locate_in_ring(polygon[0], p) < 0) continue;
    bool in_hole = false;
    for (size_t h = 1; h < polygon.size() && !in_hole; ++h)
      in_hole = contains_point(f.ring_envelopes[k][h], p) && locate_in_ring(polygon[h], p) == 1;
    if (!in_hole) return true;
  }
  return false;
}

// The feature touches the line: a point of the line lies in one of its
// polygons (boundary included), or a segment of the line meets a segment of
// one of its rings. Symmetric in the direction of the line.
bool feature_touches(const PreparedFeature& f, std::span<const Point> line,
                     const Envelope& line_env) noexcept {
  for (const Point p : line)
    if (point_in_feature(f, p)) return true;
  const PolygonFeature& polygons = f.feature->polygons;
  for (size_t k = 0; k < polygons.size(); ++k) {
    for (size_t r = 0; r < polygons[k].size(); ++r) {
      const Ring& ring = polygons[k][r];
      const auto& env = f.ring_envelopes[k][r];
      if (ring.size() < 2 || !env || !env->intersects(line_env)) continue;
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Envelope seg = [&] {
          Envelope e = Envelope::of_point(line[i]);
          e.expand(line[i + 1]);
          return e;
        }();
        if (!env->intersects(seg)) continue;
        for (size_t j = 0; j + 1 < ring.size(); ++j)
          if (segments_intersect(line[i], line[i + 1], ring[j], ring[j + 1])) return true;
      }
    }
  }
  return false;
}

std::string tie_text(size_t a, size_t b, int64_t way) {
  return "new_carspeeds: polygons " + std::to_string(a) + " and " + std::to_string(b) +
         " have the same priority, different scales and overlap OSM way " + std::to_string(way) +
         " by the same length; such a tie has no well-defined winner, so the scenario is not "
         "supported (give one of them a higher priority)";
}

// The winning feature of one directed edge among the touching candidates,
// in query order; none when no candidate touches it. `line` is the directed
// edge's points. Containment and covered length are worked out at most once
// per candidate, and only for candidates that meet an equal priority with a
// different scale.
class PolygonWinner {
 public:
  explicit PolygonWinner(std::span<const SpeedPolygon> features) : features_(features) {}

  Result<std::optional<uint32_t>, CoreError> operator()(std::span<const uint32_t> touching,
                                                        std::span<const Point> line, int64_t way) {
    facts_.assign(touching.size(), Facts{});
    std::optional<size_t> best;  // index into `touching`
    for (size_t i = 0; i < touching.size(); ++i) {
      if (!best) {
        best = i;
        continue;
      }
      const SpeedPolygon& b = features_[touching[*best]];
      const SpeedPolygon& f = features_[touching[i]];
      if (f.priority > b.priority) {
        best = i;
        continue;
      }
      if (f.priority < b.priority || f.scale == b.scale) continue;
      if (within(*best, touching, line) && within(i, touching, line)) continue;
      const double lb = length(*best, touching, line);
      const double lc = length(i, touching, line);
      if (std::abs(lb - lc) <= 1e-9 * std::max(lb, lc))
        return err(CoreError::message(tie_text(touching[*best] + 1, touching[i] + 1, way)));
      if (lc > lb) best = i;
    }
    if (!best) return std::optional<uint32_t>();
    return std::optional<uint32_t>(touching[*best]);
  }

 private:
  struct Facts {
    int8_t within = -1;  // unknown, 0 or 1
    bool has_length = false;
    double length = 0;
  };
  bool within(size_t i, std::span<const uint32_t> touching, std::span<const Point> line) {
    Facts& f = facts_[i];
    if (f.within < 0) f.within = line_within_polygons(features_[touching[i]].polygons, line) ? 1 : 0;
    return f.within == 1;
  }
  double length(size_t i, std::span<const uint32_t> touching, std::span<const Point> line) {
    Facts& f = facts_[i];
    if (!f.has_length) {
      f.length = length_inside(features_[touching[i]].polygons, line);
      f.has_length = true;
    }
    return f.length;
  }

  std::span<const SpeedPolygon> features_;
  std::vector<Facts> facts_;
};

Envelope envelope_of_line(std::span<const Point> line) noexcept {
  Envelope e = Envelope::of_point(line[0]);
  for (const Point p : line.subspan(1)) e.expand(p);
  return e;
}

void apply_factor(StreetLayer& l, uint32_t e, double factor, std::vector<WrappedCarSpeed>& wrapped) {
  if (factor == 0) {
    l.edge_flags[e] &= ~edge_flags::kCar;
    return;
  }
  store_speed(l, e, saturating_i32(factor * static_cast<double>(l.car_speed_cms[e])), wrapped);
}

}  // namespace

void edge_geometry_degrees(const StreetLayer& layer, uint32_t e, std::vector<Point>& out) {
  out.clear();
  const PairGeometry g = edge_pair_geometry(layer, e >> 1);
  out.reserve(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    const LatLon p = g[i];
    out.push_back({p.lon / 1e7, p.lat / 1e7});
  }
  if (edge_is_backward(e)) std::reverse(out.begin(), out.end());
}

void apply_way_speeds(StreetLayer& copy, std::span<const WayValue> values, bool kmh,
                      float default_factor, std::vector<WrappedCarSpeed>& wrapped) {
  std::unordered_map<int64_t, float> by_way;
  by_way.reserve(values.size());
  for (const WayValue& v : values) by_way.insert_or_assign(v.way_id, v.value);
  const uint32_t n = static_cast<uint32_t>(copy.edge_count());
  for (uint32_t e = 0; e < n; ++e) {
    float t = default_factor;
    bool listed = false;
    if (!by_way.empty()) {
      const auto it = by_way.find(scenario_way_id(copy, e));
      if (it != by_way.end()) {
        t = it->second;
        listed = true;
      }
    }
    if (t == 0) {
      copy.edge_flags[e] &= ~edge_flags::kCar;
      continue;
    }
    const double speed = listed && kmh
                             ? static_cast<double>(t) / 3.6 * 100.0
                             : static_cast<double>(t * static_cast<float>(copy.car_speed_cms[e]));
    store_speed(copy, e, saturating_i32(speed), wrapped);
  }
}

Status<CoreError> apply_polygon_speeds(StreetLayer& copy, std::span<const SpeedPolygon> features,
                                       double default_factor, std::vector<WrappedCarSpeed>& wrapped) {
  std::vector<std::optional<Envelope>> envelopes;
  std::vector<PreparedFeature> prepared;
  envelopes.reserve(features.size());
  prepared.reserve(features.size());
  for (const SpeedPolygon& f : features) {
    envelopes.push_back(envelope_of(f.polygons));
    prepared.push_back(prepare(f));
  }
  const StrTree tree = build_str_tree(envelopes);

  // Both edges of a pair have the same points, so they share their
  // candidates and which of them touch (exact predicates, independent of the
  // direction); the winner is chosen per directed edge, since covered
  // lengths are measured along the edge's own direction.
  std::vector<Point> forward, backward;
  std::vector<uint32_t> candidates, touching;
  PolygonWinner winner(features);
  const uint32_t pairs = static_cast<uint32_t>(copy.pair_count());
  for (uint32_t k = 0; k < pairs; ++k) {
    edge_geometry_degrees(copy, 2 * k, forward);
    const Envelope env = envelope_of_line(forward);
    str_tree_candidates(tree, env, candidates);
    touching.clear();
    for (const uint32_t c : candidates)
      if (feature_touches(prepared[c], forward, env)) touching.push_back(c);
    backward.assign(forward.rbegin(), forward.rend());
    for (const uint32_t e : {2 * k, 2 * k + 1}) {
      std::optional<uint32_t> best;
      if (!touching.empty()) {
        VK_TRY(best, winner(touching, e == 2 * k ? forward : backward, scenario_way_id(copy, e)));
      }
      apply_factor(copy, e, best ? features[*best].scale : default_factor, wrapped);
    }
  }
  return Unit{};
}

Result<std::optional<ScenarioStreetLayer>, CoreError> scenario_street_layer(const StreetLayer& layer,
                                                                            const Scenario& s) {
  if (auto text = validate_scenario(s)) return err(CoreError::message(std::move(*text)));
  if (is_identity_scenario(s)) return std::optional<ScenarioStreetLayer>();

  // The copy: every array in full; its caches start empty (copying a cache
  // slot never reads the network's slot), and it has no slope factors.
  ScenarioStreetLayer out;
  out.layer = std::make_unique<StreetLayer>(layer);
  StreetLayer& copy = *out.layer;
  clear_caches(copy);
  std::vector<float>().swap(copy.slope_factors);
  copy.elevation_model = ElevationModel::None;

  const NewCarSpeeds& cars = s.new_carspeeds;
  switch (cars.kind) {
    case NewCarSpeeds::Kind::None:
      if (s.carspeed_scale != 1.0f) apply_way_speeds(copy, {}, false, s.carspeed_scale, out.wrapped_speeds);
      break;
    case NewCarSpeeds::Kind::WayFactors:
      apply_way_speeds(copy, cars.ways, false, s.carspeed_scale, out.wrapped_speeds);
      break;
    case NewCarSpeeds::Kind::WaySpeeds:
      apply_way_speeds(copy, cars.ways, true, s.carspeed_scale, out.wrapped_speeds);
      break;
    case NewCarSpeeds::Kind::Polygons:
      VK_CHECK(apply_polygon_speeds(copy, cars.polygons, static_cast<double>(s.carspeed_scale),
                                    out.wrapped_speeds));
      break;
  }

  switch (s.new_lts.kind) {
    case NewLts::Kind::None: break;
    case NewLts::Kind::Ways: apply_lts_by_way(copy, s.new_lts.ways); break;
    case NewLts::Kind::Lines: apply_lts_by_line(copy, s.new_lts.lines); break;
  }
  return std::optional<ScenarioStreetLayer>(std::move(out));
}

}  // namespace velkora
