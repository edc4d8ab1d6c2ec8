// Points that become vertices of the street graph: park-and-ride points and
// areas of the OpenStreetMap data and, in the transit build, transit stops.
//
// Such a point is linked by the standard linking; when the snapped point lies
// well inside a pair (at least kSplitMinMm from both ends), the pair is split
// there: a new vertex at the snapped point, the pair shortened to end at it,
// and a tail pair from it to the old to vertex with the same way id, flags,
// car speeds and street class. The caller then joins its own vertex to the
// returned street vertex with a connector pair (EdgeFlags 0x2007 both ways,
// never linkable, a negative way id).
//
// Everything here changes the layer in place and runs only while a network
// is built, on the building thread, with exclusive access and empty caches.
// The vertex-edge lists are not touched: callers rebuild them after all
// their additions (build_vertex_edge_index). Ids out of range are faults.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "osm/pbf.hpp"
#include "street/layer.hpp"
#include "street/mode.hpp"

namespace velkora {

// A linked point is split into its pair only this far (mm) from both ends;
// nearer, the nearer end vertex serves.
inline constexpr int32_t kSplitMinMm = 5000;
// Length (mm) of the connectors of park-and-ride vertices.
inline constexpr int32_t kParkRideConnectorMm = 1;

struct StreetVertexLink {
  bool found = false;
  uint32_t vertex = 0;  // meaningful only when found
};

// Links (lat, lon) degrees for `mode` by the standard linking. Nothing found:
// not found, layer unchanged. Snapped point at least kSplitMinMm from both
// ends: the pair is split there and the new vertex returned (turn
// restrictions already resolved follow the split). Otherwise the from vertex
// when it is strictly nearer, else the to vertex.
StreetVertexLink link_park_ride(StreetLayer& layer, double lat, double lon, StreetMode mode);

// Appends a vertex at (lat, lon) in 1e-7 degree with the given VertexFlags;
// returns its index. Its edge lists are empty until build_vertex_edge_index.
uint32_t append_vertex(StreetLayer& layer, int32_t lat, int32_t lon, uint8_t flags);

// Appends pair (from, to) with the given length and way id: street class 4,
// no intermediate points, both EdgeFlags 0, both car speeds 50 cm/s, bearings
// of the straight line. Returns its id (the former number of pairs).
uint32_t add_edge_pair(StreetLayer& layer, uint32_t from, uint32_t to, int32_t length_mm,
                       int64_t osm_id);

// The tail of a split of `pair`: add_edge_pair(new_vertex, old_to, length_mm,
// the pair's way id), then the pair's EdgeFlags, car speeds and street class
// copied onto it (forward onto forward). Its bearings are those of the
// straight line until the caller gives it geometry and updates them.
uint32_t add_tail_pair(StreetLayer& layer, uint32_t pair, uint32_t new_vertex, uint32_t old_to,
                       int32_t length_mm);

// Recomputes bearing_in and bearing_out of a pair from its polyline.
void update_edge_bearings(StreetLayer& layer, uint32_t pair);

// Enters a pair into the added part of the spatial index: every cell its box
// touches, or the added wide list when that box covers more than
// kMaxGridCellsPerPair cells (so that no pair can make the index allocate
// without bound).
void index_edge_pair(StreetLayer& layer, uint32_t pair);

// ---- the street build's park-and-ride steps -------------------------------------

// Park-and-ride ways (their first park_ride tag other than "no", every node
// known with coordinates), in the order of `ways`: one vertex (VertexFlags
// 0x4) at the length-weighted centre of the outline, and per linkable street
// pair of the index that meets the outline one connector per crossing point
// and two per stretch of shared outline, to the pair's from vertex (its to
// vertex when its length is 0 or less). Connector way ids are -n with n
// taken from `counter` and advanced. `lat` and `lon` are the builder's node
// coordinates, parallel to `node_ids`. The ways are searched for areas, and
// the areas for the pairs they meet, on up to `n_threads` workers; the areas
// are joined in way order.
void connect_park_ride_areas(StreetLayer& layer, std::span<const OsmWay> ways,
                             std::span<const int64_t> node_ids, std::span<const int32_t> lat,
                             std::span<const int32_t> lon, int64_t& counter, unsigned n_threads = 1);

// A park-and-ride point at (lat, lon) degrees: a vertex with VertexFlags 0x4,
// joined to the street vertex of link_park_ride for Walk and, when it is
// another vertex, to that for Car. Without a walkable street within 1,600 m
// the vertex stays without edges and the counter is not advanced.
void connect_park_ride_point(StreetLayer& layer, double lat, double lon, int64_t& counter);

// ---- the outline intersection ------------------------------------------------------

// A point of the plane: (longitude, latitude) in degrees.
struct PlanarPoint {
  double x = 0, y = 0;
};

// The number of connectors a street polyline gets from an outline (an open
// polyline; closed only when its last point repeats its first): the distinct
// points where the two meet, not counting points on shared stretches, plus
// two per group of shared stretches that touch end to end.
size_t outline_connector_count(std::span<const PlanarPoint> line, std::span<const PlanarPoint> outline);

}  // namespace velkora
