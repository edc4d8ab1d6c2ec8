// The street layer a scenario makes: a full copy of the network's layer with
// the scenario's car speeds, car permissions and levels of traffic stress.
//
// The network's own layer is never changed, so any number of requests with
// different scenarios can run on one network. A copy starts with empty
// caches (it never reads or fills the network's contraction hierarchies or
// grid links) and carries no slope factors: walking and cycling on a copy are
// timed without elevation, whatever the network was built with.
//
// Car speeds are signed 16-bit cm/s per directed edge. A new speed is worked
// out in 32 bits (truncated toward zero, saturating) and its low 16 bits are
// stored, so a speed beyond the store wraps (40,230 cm/s is stored as
// -25,306, 67,050 as 1,514). The copy keeps, beside the stored speeds, the
// 32-bit speed of every edge whose new speed the store could not hold, so
// that a request that drives can refuse it (apply_scenario) while the listing
// of the copy's edges shows what is stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/scenario/model.hpp"

namespace velkora {

// A car speed the 16-bit store could not hold: the directed edge and the
// 32-bit speed (cm/s) the scenario gave it.
struct WrappedCarSpeed {
  uint32_t edge = 0;
  int32_t cms = 0;
};

struct ScenarioStreetLayer {
  std::unique_ptr<StreetLayer> layer;
  // Edges whose computed speed lies outside -32768 .. 32767 cm/s, by
  // ascending edge; for every other edge the stored speed is the computed
  // one.
  std::vector<WrappedCarSpeed> wrapped_speeds;
};

// The layer a scenario makes, in this order: the validation text of
// validate_scenario(); none when the scenario is the identity (no copy is
// made); else the copy with new car speeds (way values or polygons, then
// carspeed_scale on every other edge) and new LTS bits. Fails with the
// polygon tie text when two features of equal priority and different scales
// cover an edge by the same length. Runs on the calling thread; reads the
// network's layer only.
Result<std::optional<ScenarioStreetLayer>, CoreError> scenario_street_layer(const StreetLayer& layer,
                                                                            const Scenario& s);

// The points of directed edge e as (longitude, latitude) degrees, each
// stored 1e-7-degree value divided by 1e7: from vertex, intermediate points,
// to vertex of its pair, reversed for a backward edge. Replaces `out`.
void edge_geometry_degrees(const StreetLayer& layer, uint32_t e, std::vector<Point>& out);

// The OSM way id a scenario matches a directed edge by: -1 for connector
// edges (flag 0x2000), else the way of the edge's pair.
inline int64_t scenario_way_id(const StreetLayer& layer, uint32_t e) noexcept {
  return (layer.edge_flags[e] & edge_flags::kConnector) ? -1 : layer.osm_id[e >> 1];
}

// New car speeds by way on the copy: each directed edge, whatever its
// permissions, takes its way's value when the list names the way (the last
// entry of a repeated way counts), else `default_factor`. A value of 0 (or
// -0) closes the edge to cars and leaves its speed; otherwise a km/h value
// found in the list sets speed = value / 3.6 * 100 (in double precision),
// and a factor multiplies the current speed in single precision. Appends the
// speeds the store cannot hold to `wrapped`. Never opens an edge to cars.
void apply_way_speeds(StreetLayer& copy, std::span<const WayValue> values, bool kmh,
                      float default_factor, std::vector<WrappedCarSpeed>& wrapped);

// New car speeds by polygon on the copy: every directed edge takes the scale
// of the feature that wins it (higher priority first; at equal priority and
// different scales the feature covering the longer length, an exact tie
// being refused), else `default_factor`; the factor multiplies the current
// speed in double precision, 0 closes the edge to cars. Candidates come from
// an STR-tree over the features' envelopes, in its query order. The error is
// the tie text of the first tie met (edges in index order).
Status<CoreError> apply_polygon_speeds(StreetLayer& copy, std::span<const SpeedPolygon> features,
                                       double default_factor, std::vector<WrappedCarSpeed>& wrapped);

}  // namespace velkora
