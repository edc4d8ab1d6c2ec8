/*
 * Turns the label chain that a point-to-point search leaves behind into what a street leg stores,
 * and runs such a search itself for the direct trip of a pair. label_path yields the chain; one
 * reader joins the edges' points into a line, another lists edges with their modes, and that list
 * is thinned at roundabouts before it becomes way and edge ids. A label index has meaning only in
 * the search that holds the label, so the direct trip adds its best label to the search before
 * reading the chain.
 */
#include "itinerary/links.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/fastmath.hpp"
#include "street/link.hpp"
#include "street/routing/router.hpp"

namespace velkora {

namespace {

void check_edge(const StreetLayer& layer, EdgeIdx e) {
  if (e.pos() >= layer.edge_count())
    internal_error("edge " + std::to_string(e.value()) + " outside the street layer");
}

// Appends the points of e; `skip_first` leaves out its first point.
void append_edge_points(const StreetLayer& layer, EdgeIdx e, bool skip_first, std::vector<Point>& out) {
  check_edge(layer, e);
  const PairGeometry g = edge_pair_geometry(layer, edge_pair(e.value()));
  const size_t n = g.size();
  const bool backward = edge_is_backward(e.value());
  // The pair's geometry is stored once, so a backward edge reads it from the end. With 4 points,
  // backward and skip_first, i runs 1 to 3 and reads g[2], g[1], g[0].
  for (size_t i = skip_first ? 1 : 0; i < n; ++i) out.push_back(leg_point(g[backward ? n - 1 - i : i]));
}

}  // namespace

std::vector<Point> directed_edge_points(const StreetLayer& layer, EdgeIdx e) {
  std::vector<Point> out;
  append_edge_points(layer, e, false, out);
  return out;
}

std::vector<Point> street_path_points(const P2pSearch& s, uint32_t label) {
  std::vector<Point> out;
  for (const uint32_t i : label_path(s, label)) {
    const uint32_t e = s.labels[i].edge;
    if (e == kP2pNone) continue;
    // The first point of a later edge is the vertex where the previous edge ended. Testing out,
    // not the loop position, keeps the first edge whole even when seeds without an edge come
    // before it.
    append_edge_points(*s.layer, EdgeIdx(e), !out.empty(), out);
  }
  return out;
}

int64_t polyline_length_m(std::span<const Point> points) {
  if (points.size() < 2) return 0;
  double sum = 0;
  for (size_t i = 1; i < points.size(); ++i)
    sum += fast_spherical_distance(points[i - 1].y, points[i - 1].x, points[i].y, points[i].x);
  return saturating_i64(std::floor(sum + 0.5));
}

std::vector<EdgeMode> path_edge_modes(const P2pSearch& s, uint32_t label) {
  std::vector<EdgeMode> out;
  for (const uint32_t i : label_path(s, label)) {
    const P2pLabel& l = s.labels[i];
    if (l.edge != kP2pNone) out.push_back({EdgeIdx(l.edge), l.mode});
  }
  return out;
}

StreetLegIds way_and_edge_ids(const StreetLayer& layer, std::span<const EdgeIdx> edges) {
  StreetLegIds ids;
  std::unordered_set<int64_t> ways;
  std::unordered_set<uint32_t> seen;
  for (const EdgeIdx e : edges) {
    check_edge(layer, e);
    // Way ids are stored per pair, so both directions give the same way: turning back over edges 4
    // and 5 lists one way id but two edge ids.
    const int64_t w = layer.osm_id[edge_pair(e.value())];
    if (w < 1) continue;
    if (ways.insert(w).second) ids.osm_id_list.push_back(w);
    if (seen.insert(e.value()).second) ids.edge_id_list.push_back(e);
  }
  return ids;
}

StreetLegIds collapse_roundabouts(const StreetLayer& layer, std::span<const EdgeMode> path) {
  std::vector<EdgeIdx> kept;
  kept.reserve(path.size());
  bool previous_roundabout = false;  // the first entry counts as off the roundabout
  for (size_t i = 0; i < path.size(); ++i) {
    check_edge(layer, path[i].edge);
    const bool roundabout = i > 0 && (layer.edge_flags[path[i].edge.pos()] & edge_flags::kRoundabout);
    // Modes 1, 1, 0, 0 on a normal edge and three roundabout edges keep the first three entries:
    // the second enters the run, the third changes mode, the fourth is dropped.
    if (!(roundabout && previous_roundabout && path[i].mode == path[i - 1].mode))
      kept.push_back(path[i].edge);
    // Set for dropped edges too, otherwise every second edge of a long run would be kept.
    previous_roundabout = roundabout;
  }
  return way_and_edge_ids(layer, kept);
}

StreetLegIds street_leg_ids(const StreetLayer& layer, const P2pSearch& s, uint32_t label,
                            bool osm_link_ids) {
  if (!osm_link_ids) return {};
  return collapse_roundabouts(layer, path_edge_modes(s, label));
}

P2pSpeeds request_speeds(const ItineraryRequest& request) {
  return {speed_mps(request.walk_speed), speed_mps(request.bike_speed), request.max_lts};
}

std::optional<ItineraryPlan> direct_street_trip(const StreetLayer& layer, const ItineraryRequest& request,
                                                double from_lat, double from_lon, double to_lat,
                                                double to_lon, std::vector<uint32_t>& scratch,
                                                ViaWayRecorder& recorder) {
  const StreetMode m = request.mode;
  const int32_t mode_limit = m == StreetMode::Walk      ? request.max_walk_time
                             : m == StreetMode::Bicycle ? request.max_bike_time
                                                        : request.max_car_time;
  // Widened before the multiplication so that a large minute limit cannot overflow; limits of 7
  // and 5 minutes give 300 s.
  const int64_t limit_s = int64_t{std::min(mode_limit, request.max_trip_duration)} * 60;
  // Both points are linked before the search takes the recorder, so that a
  // point that does not link leaves the recorder as it was.
  const Linkage origin = link_point_standard(layer, from_lat, from_lon, m, scratch);
  if (!origin.found) return std::nullopt;
  const Linkage destination = link_point_standard(layer, to_lat, to_lon, m, scratch);
  if (!destination.found) return std::nullopt;
  P2pSearch s = new_p2p_search(layer, m, request_speeds(request), false);
  s.time_limit_s = saturating_narrow_i32(limit_s);
  hand_recorder_to_search(recorder, s);
  set_origin(s, origin);
  s.destination = destination;
  run_p2p_search(s);
  const P2pLabel best = best_label_at_linkage(s, destination);
  // Comes before the test for a missing label, so the caller has its recorder back whether or not
  // the destination was reached.
  take_back_from_search(recorder, s);
  if (best.mode == kP2pNoLabel) return std::nullopt;
  // The size before the push is the index the new label gets, which the chain readers below need.
  const uint32_t index = static_cast<uint32_t>(s.labels.size());
  s.labels.push_back(best);

  LegPlan leg;
  leg.mode = std::string(street_mode_text(m));
  leg.points = street_path_points(s, index);
  StreetLegIds ids = street_leg_ids(layer, s, index, request.osm_link_ids);
  leg.osm_id_list = std::move(ids.osm_id_list);
  leg.edge_id_list = std::move(ids.edge_id_list);
  leg.duration = best.time;
  leg.wait = 0;
  // The line covers whole edges while the duration runs between the linked points, so distance
  // divided by duration is not the travel speed.
  leg.distance = leg_distance_m(leg.points);

  ItineraryPlan plan;
  plan.leg_count = 1;
  plan.departure = request.departure_time;
  plan.travel_time = leg.duration;
  plan.duration = leg.duration;
  plan.street_only = true;
  plan.legs.push_back(std::move(leg));
  return plan;
}

}  // namespace velkora
