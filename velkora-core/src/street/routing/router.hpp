// The street router: the per-request routing table of one street mode.
//
// For every directed edge of a street layer, in the order of the layer's
// outgoing-edge index (so that the entries of one vertex are the contiguous
// range out_edge_offsets[v] .. out_edge_offsets[v + 1]), the router holds what
// a search needs to expand a vertex without touching the layer: its head,
// its traversal time in whole seconds (-1 when closed to the mode), its
// bearings at both ends in degrees, whether it is a connector ("link") edge
// and whether a turn restriction starts on it. The edge ids of the entries
// and the entry of each edge are two arrays beside the table, so that an
// entry stays 16 bytes: the searches label edges by their position in this
// table, and a vertex's outgoing labels are as contiguous as its entries.
//
// A router is built once per request and mode, read-only afterwards and
// shared by all worker threads of the request. It refers to its layer only by
// edge and vertex ids: use it with the layer it was built from.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/mode.hpp"
#include "street/routing/options.hpp"
#include "street/routing/restriction_tracker.hpp"

namespace velkora {

// The largest trip limit in minutes whose seconds (2,147,483,640) fit a
// signed 32-bit integer.
inline constexpr int32_t kMaxTripMinutes = 35'791'394;

// Speeds of one router, derived from the request's km/h values.
struct RouterSpeeds {
  float walk_mps = 0;     // walking speed, m/s (km/h * 5 / 18 in double, rounded to float)
  float bike_mps = 0;     // cycling speed, m/s
  int32_t walk_mms = 0;  // walking speed, mm/s (float product, truncated, saturated)
  int32_t mode_mms = 0;  // the mode's speed, mm/s: walking (Walk, Car) or cycling (Bicycle)
};

struct RouterEdge {
  uint32_t head = 0;             // the vertex the edge leads to
  int32_t seconds = -1;          // traversal time; -1 when the mode may not use the edge
  int16_t bearing = 0;           // direction at the start of the edge, whole degrees, -180 .. 178
  int16_t arrival = 0;           // direction at its end, where a search arrives at the head
  uint8_t is_link = 0;           // 1 for connector edges (EdgeFlags 0x2000)
  uint8_t starts_restriction = 0;  // 1 when a turn restriction starts on the edge (EdgeFlags 0x1000)
  // Car routers on layers with turn restrictions, on an edge where one
  // starts: 1 + the index of its list in StreetRouter::start_offsets, or 0
  // when it has none there (beyond 65,534 such edges the rest have none and
  // a search asks the restriction tracker).
  uint16_t start_list = 0;
};

struct StreetRouter {
  std::vector<RouterEdge> edges;     // in out_edge_ids order ("positions")
  std::vector<uint32_t> edge_ids;    // per position, its directed edge (= out_edge_ids)
  std::vector<uint32_t> positions;   // per directed edge, its position
  // The restrictions starting on each edge that RouterEdge::start_list
  // names, as the restriction tracker starts them on an empty list: list j
  // is start_states[start_offsets[j] .. start_offsets[j + 1]).
  std::vector<uint32_t> start_offsets;
  std::vector<RestrictionState> start_states;
  RouterSpeeds speeds;
  bool restrictions = false;  // Car on a layer with turn restrictions
  StreetMode mode = StreetMode::Walk;
};

// km/h to m/s as the routers hold it: float(kmh * 5 / 18).
float speed_mps(double kmh) noexcept;
// m/s to mm/s: the float product m/s * 1000, truncated toward zero; NaN gives
// 0, 2^31 or more 2147483647, below -2^31 -2147483648.
int32_t speed_mms(float mps) noexcept;

RouterSpeeds router_speeds(double walk_kmh, double bike_kmh, StreetMode mode) noexcept;

// "{name} must be at least 0.0036 km/h (1 mm/s), got {value}" unless the
// speed is finite and at least 1 mm/s.
Status<CoreError> check_speed(std::string_view name, double kmh);

// The options in this order: walk_speed, bike_speed, max_lts (1 to 4),
// max_trip_duration (1 to 35791394 minutes), the scenario. The first failure
// is returned.
Status<CoreError> check_street_options(const StreetOptions& o);

// Whole seconds of a double time: the ceiling, NaN 0, saturating at both ends
// of signed 32-bit.
int32_t ceil_secs(double v) noexcept;
// The slope adjustment of a walking or cycling time t: t plus the float
// product t * factor rounded (halves up), then at least 1 s.
int32_t apply_slope(int32_t t, float factor) noexcept;
// Whether a bicycle may be ridden at `max_lts` on an edge with these flags
// (the bicycle bit aside): with max_lts 1, 2 or 3 the levels above it are
// refused; LTS 1 and edges without a level are always ridden; max_lts 4
// ignores the levels.
bool bicycle_allowed(uint32_t flags, uint32_t max_lts) noexcept;

// How a street mode travels one directed edge: walked (also a pushed
// bicycle), ridden or driven, in whole seconds; kClosed when the mode may not
// use the edge.
struct EdgeTraversal {
  static constexpr uint8_t kWalked = 0, kRidden = 1, kDriven = 2, kClosed = 3;
  int32_t seconds = -1;
  uint8_t how = kClosed;
};
// The rule of every street search: a car needs the car bit and takes
// ceil(metres / float(cm/s / 100.0)); a bicycle rides where the bicycle bit and
// `max_lts` allow, else is pushed where walking is allowed; walking needs the
// walk bit; walking and cycling times get the slope adjustment when the layer
// has slope factors. A negative time (a negative car speed) closes the edge.
EdgeTraversal traverse_edge(const StreetLayer& layer, uint32_t edge, StreetMode mode, float walk_mps,
                            float bike_mps, uint32_t max_lts) noexcept;

StreetRouter build_street_router(const StreetLayer& layer, StreetMode mode,
                                 const RouterSpeeds& speeds, uint32_t max_lts);
StreetRouter new_street_router(const StreetLayer& layer, StreetMode mode, double walk_kmh,
                               double bike_kmh, uint32_t max_lts);

// A bearing byte (256 steps to the circle) as whole degrees, -180 .. 178:
// the byte read as a signed byte b, then b * 180 / 128 rounded toward zero.
inline int16_t bearing_degrees(uint8_t byte) noexcept {
  return static_cast<int16_t>(static_cast<int8_t>(byte) * 180 / 128);
}

// The bearing (degrees) at the end of directed edge e, where a search
// arrives at its head: the pair's end bearing forward, its start bearing
// turned around backward.
inline int16_t arrival_bearing(const StreetLayer& l, uint32_t e) noexcept {
  const uint32_t k = e >> 1;
  const uint8_t b = (e & 1u) ? static_cast<uint8_t>(l.bearing_in[k] + 128) : l.bearing_out[k];
  return bearing_degrees(b);
}

}  // namespace velkora
