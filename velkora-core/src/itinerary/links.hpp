// Street legs: a chain of point-to-point labels (street/routing/p2p.hpp)
// turned into the line, the length and the way and edge ids of a leg, and
// the direct street trip of a pair as a one-leg plan.
//
// Every street leg of an itinerary (the direct trip, access, egress and
// transfer walks) is found by a point-to-point search; its builder runs the
// search and reads the label it found through the functions here. Lines
// cover whole edges, from a vertex of the first edge to a vertex of the last
// one: the linked points themselves are not part of them (egress legs add
// them, itinerary/transit).
//
// Points are (longitude, latitude) degrees, each the stored 1e-7 degree
// integer divided by 10,000,000.0.
//
// Everything runs on the worker that plans the pair and touches only that
// worker's search, scratch list and recorder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/ids.hpp"
#include "geometry/jts.hpp"
#include "itinerary/records.hpp"
#include "itinerary/request.hpp"
#include "itinerary/via.hpp"
#include "street/layer.hpp"
#include "street/routing/p2p.hpp"

namespace velkora {

// A stored coordinate as a leg point: lon / 1e7, lat / 1e7 (divisions).
inline Point leg_point(LatLon c) noexcept {
  return {static_cast<double>(c.lon) / 10000000.0, static_cast<double>(c.lat) / 10000000.0};
}

// The points of directed edge e in its direction of travel: its pair's from
// vertex, intermediate points and to vertex, reversed for an odd (backward)
// edge.
std::vector<Point> directed_edge_points(const StreetLayer& layer, EdgeIdx e);

// The line of the chain that ends at `label`: the points of the first
// labelled edge, then those of every later edge without its first point.
// Labels without an edge (a vertex seed) add nothing.
std::vector<Point> street_path_points(const P2pSearch& s, uint32_t label);

// Metres along the points: floor(sum of fast_spherical_distance over
// consecutive pairs + 0.5) as a saturating 64-bit integer (NaN gives 0); 0
// for fewer than two points.
int64_t polyline_length_m(std::span<const Point> points);
// What a leg stores of polyline_length_m: its low 32 bits.
inline int32_t leg_distance_m(std::span<const Point> points) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(polyline_length_m(points))));
}

struct EdgeMode {
  EdgeIdx edge;
  uint8_t mode = kP2pWalked;  // kP2pWalked, kP2pRidden or kP2pDriven
  friend bool operator==(const EdgeMode&, const EdgeMode&) = default;
};

// (edge, mode) of every label of the chain that has an edge, in chain order.
std::vector<EdgeMode> path_edge_modes(const P2pSearch& s, uint32_t label);

// The id lists of a street leg; its stop ids stay empty.
struct StreetLegIds {
  std::vector<int64_t> osm_id_list;
  std::vector<EdgeIdx> edge_id_list;
  std::string board_stop_id;
  std::string alight_stop_id;
};

// The way ids (each once, first appearance) and directed edge ids (each
// once) of the edges in order; an edge whose way id is below 1 (a connector
// or another edge the network made) adds neither.
StreetLegIds way_and_edge_ids(const StreetLayer& layer, std::span<const EdgeIdx> edges);

// way_and_edge_ids of the edges left when every roundabout edge (0x4000)
// that directly follows a roundabout edge travelled in the same mode is
// dropped: a run through a roundabout keeps its first edge per mode. The
// first entry never counts as a roundabout edge, so a path that starts in a
// roundabout keeps its first two edges there.
StreetLegIds collapse_roundabouts(const StreetLayer& layer, std::span<const EdgeMode> path);

// The ids of a street leg as the request wants them: collapse_roundabouts
// of the chain with osm_link_ids, else nothing.
StreetLegIds street_leg_ids(const StreetLayer& layer, const P2pSearch& s, uint32_t label,
                            bool osm_link_ids);

// The direct street trip of a pair in the request's mode: a forward search
// limited to min(mode limit, max_trip_duration) x 60 s from the origin's
// linkage to the destination's (both by the standard linking, 300 m then
// 1,600 m, with the worker's scratch list), bracketed by the recorder. None
// when either point does not link or the destination is not reached; the
// recorder is unchanged when a point does not link. Otherwise one leg of the
// request's mode: the chain's line, its time as duration, polyline_length_m
// as distance and, with osm_link_ids, its ids; leg_count 1, departure the
// request's departure_time, travel_time and duration the leg's, street_only,
// no fares.
std::optional<ItineraryPlan> direct_street_trip(const StreetLayer& layer, const ItineraryRequest& request,
                                                double from_lat, double from_lon, double to_lat,
                                                double to_lon, std::vector<uint32_t>& scratch,
                                                ViaWayRecorder& recorder);

// The search speeds of a request: km/h x 5 / 18 in double, then float.
P2pSpeeds request_speeds(const ItineraryRequest& request);

}  // namespace velkora
