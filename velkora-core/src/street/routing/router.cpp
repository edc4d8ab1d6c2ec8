/*
 * Turns a street layer and a request's speeds into the flat edge table that searches read for one
 * street mode. new_street_router converts km/h to the routers' units and hands over to
 * build_street_router, which asks traverse_edge for the time of every directed edge and then, for
 * cars on restricted layers, lists the restrictions starting on each edge. The builders take
 * speeds and max_lts as given: the range checks are in check_street_options, so it has to run
 * first. The rounding and the float conversions are part of the result, since a small change in
 * either can move a time by a second.
 */
#include "street/routing/router.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/number_text.hpp"
#include "street/scenario/apply.hpp"

namespace velkora {

int32_t ceil_secs(double v) noexcept {
  // NaN comes from 0 / 0, an edge of no length at speed 0, and counts as no time. A real length at
  // speed 0 gives infinity instead, which saturates to 2147483647.
  if (std::isnan(v)) return 0;
  return saturating_i32(std::ceil(v));
}

int32_t apply_slope(int32_t t, float factor) noexcept {
  float v = static_cast<float>(t) * factor;
  if (std::isnan(v)) return t;
  float f = std::floor(v);
  // Halves go up, also below zero: t = 100 with factor -0.125 gives v = -12.5 and f = -13, the
  // difference is exactly 0.5, so r = -12 and the result is 88.
  float r = (v - f < 0.5f) ? f : f + 1.0f;
  // Summed in 64 bits because t and the saturated r can each be near the 32-bit limit.
  int64_t sum = static_cast<int64_t>(t) + saturating_i32(r);
  if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
  if (sum < 2) sum = 1;
  return static_cast<int32_t>(sum);
}

// The tests add up: max_lts 2 passes through the first two and so refuses levels 4 and 3. A value
// outside 1 to 3 matches none of them and allows every level.
bool bicycle_allowed(uint32_t flags, uint32_t max_lts) noexcept {
  if (max_lts >= 1 && max_lts <= 3 && (flags & edge_flags::kLts4)) return false;
  if (max_lts >= 1 && max_lts <= 2 && (flags & edge_flags::kLts3)) return false;
  if (max_lts == 1 && (flags & edge_flags::kLts2)) return false;
  return true;
}

EdgeTraversal traverse_edge(const StreetLayer& layer, uint32_t e, StreetMode mode, float walk_mps,
                            float bike_mps, uint32_t max_lts) noexcept {
  const uint32_t f = layer.edge_flags[e];
  // Directed edges 2k and 2k + 1 are the two directions of pair k and share its length, hence e >>
  // 1.
  const double m = layer.length_mm[e >> 1] / 1000.0;
  const bool slopes = e < layer.slope_factors.size();
  auto walked = [&] {
    int32_t t = ceil_secs(m / static_cast<double>(walk_mps));
    return slopes ? apply_slope(t, layer.slope_factors[e]) : t;
  };
  EdgeTraversal r;
  switch (mode) {
    case StreetMode::Walk:
      if (f & edge_flags::kWalk) r = {walked(), EdgeTraversal::kWalked};
      break;
    case StreetMode::Car:
      if (f & edge_flags::kCar) {
        // The speed is narrowed to float before the division in double. Dividing by the double
        // itself could land on the other side of a whole second.
        double c = static_cast<double>(static_cast<float>(layer.car_speed_cms[e] / 100.0));
        r = {ceil_secs(m / c), EdgeTraversal::kDriven};
      }
      break;
    case StreetMode::Bicycle:
      if ((f & edge_flags::kBicycle) && bicycle_allowed(f, max_lts)) {
        int32_t t = ceil_secs(m / static_cast<double>(bike_mps));
        r = {slopes ? apply_slope(t, layer.slope_factors[e]) : t, EdgeTraversal::kRidden};
      } else if (f & edge_flags::kWalk) {
        r = {walked(), EdgeTraversal::kWalked};  // the bicycle is pushed
      }
      break;
  }
  // Resets `how` along with the time, so that a negative time is reported as kClosed and not as
  // driven or walked.
  if (r.seconds < 0) r = {};
  return r;
}

float speed_mps(double kmh) noexcept { return static_cast<float>(kmh * 5 / 18); }

int32_t speed_mms(float mps) noexcept { return saturating_i32(mps * 1000.0f); }

RouterSpeeds router_speeds(double walk_kmh, double bike_kmh, StreetMode mode) noexcept {
  RouterSpeeds s;
  s.walk_mps = speed_mps(walk_kmh);
  s.bike_mps = speed_mps(bike_kmh);
  s.walk_mms = speed_mms(s.walk_mps);
  s.mode_mms = mode == StreetMode::Bicycle ? speed_mms(s.bike_mps) : s.walk_mms;
  return s;
}

Status<CoreError> check_speed(std::string_view name, double kmh) {
  // The converted speed is tested, not the km/h: 0.0035 becomes 0.97 mm/s, truncates to 0 and is
  // refused. isfinite is needed because infinity would saturate to 2147483647 and pass.
  if (std::isfinite(kmh) && speed_mms(speed_mps(kmh)) >= 1) return Unit{};
  return err(CoreError::message(std::string(name) + " must be at least 0.0036 km/h (1 mm/s), got " +
                                plain_or_exponent_number_text(kmh)));
}

Status<CoreError> check_street_options(const StreetOptions& o) {
  VK_CHECK(check_speed("walk_speed", o.walk_speed));
  VK_CHECK(check_speed("bike_speed", o.bike_speed));
  if (o.max_lts < 1 || o.max_lts > 4)
    return err(CoreError::message(
        "max_lts must be from 1 to 4 (the highest level of traffic stress), got " +
        std::to_string(static_cast<int32_t>(o.max_lts))));
  if (o.max_trip_duration < 1 || o.max_trip_duration > kMaxTripMinutes)
    return err(CoreError::message("max_trip_duration must be from 1 to " +
                                  std::to_string(kMaxTripMinutes) + " minutes, got " +
                                  std::to_string(o.max_trip_duration)));
  return check_scenario(o.scenario);
}

StreetRouter build_street_router(const StreetLayer& layer, StreetMode mode,
                                 const RouterSpeeds& speeds, uint32_t max_lts) {
  const size_t E = layer.edge_count();
  if (layer.out_edge_ids.size() != E || layer.car_speed_cms.size() != E ||
      layer.length_mm.size() * 2 != E || layer.bearing_in.size() * 2 != E ||
      layer.bearing_out.size() * 2 != E)
    internal_error("the street layer's edge arrays do not match its outgoing-edge index");
  StreetRouter r;
  r.speeds = speeds;
  r.mode = mode;
  r.restrictions = mode == StreetMode::Car && !layer.restriction_starts.empty();
  r.edges.resize(E);
  r.edge_ids = layer.out_edge_ids;
  r.positions.assign(E, 0);
  for (size_t i = 0; i < E; ++i) {
    const uint32_t e = layer.out_edge_ids[i];
    // Must come before the lookups below, which index the edge arrays and `positions` by e
    // unchecked.
    if (e >= E) internal_error("edge id " + std::to_string(e) + " outside the street layer");
    const uint32_t k = e >> 1;
    const uint32_t f = layer.edge_flags[e];
    const int32_t secs = traverse_edge(layer, e, mode, speeds.walk_mps, speeds.bike_mps, max_lts).seconds;
    // The reverse edge starts where the pair ends, so it takes the end bearing turned by half a
    // circle. The cast wraps at 256: 200 + 128 = 328 becomes 72.
    const uint8_t byte = (e & 1u) ? static_cast<uint8_t>(layer.bearing_out[k] + 128) : layer.bearing_in[k];
    RouterEdge& x = r.edges[i];
    x.head = (e & 1u) ? layer.from_vertex[k] : layer.to_vertex[k];
    x.seconds = secs;
    x.bearing = bearing_degrees(byte);
    x.arrival = arrival_bearing(layer, e);
    x.is_link = (f & edge_flags::kConnector) ? 1 : 0;
    x.starts_restriction = (f & edge_flags::kRestrictionStart) ? 1 : 0;
    r.positions[e] = static_cast<uint32_t>(i);
  }
  if (r.restrictions) {
    const RestrictionTracker tracker = RestrictionTracker::forward(layer);
    RestrictionStates states;
    r.start_offsets.push_back(0);
    for (size_t i = 0; i < E; ++i) {
      RouterEdge& x = r.edges[i];
      // The size before the push becomes the edge's start_list, so 65,534 is the largest number
      // given and fits 16 bits. Later edges keep start_list 0 but still have starts_restriction
      // set.
      if (!x.starts_restriction || r.start_offsets.size() > 65'534) continue;
      states.clear();
      tracker.start(states, EdgeIdx(r.edge_ids[i]));
      r.start_states.insert(r.start_states.end(), states.begin(), states.end());
      r.start_offsets.push_back(static_cast<uint32_t>(r.start_states.size()));
      x.start_list = static_cast<uint16_t>(r.start_offsets.size() - 1);
    }
  }
  return r;
}

StreetRouter new_street_router(const StreetLayer& layer, StreetMode mode, double walk_kmh,
                               double bike_kmh, uint32_t max_lts) {
  return build_street_router(layer, mode, router_speeds(walk_kmh, bike_kmh, mode), max_lts);
}

}  // namespace velkora
