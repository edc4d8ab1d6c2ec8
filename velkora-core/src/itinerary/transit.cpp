/*
 * Prepares what the transit itineraries of one request share, and turns pieces of found trips into
 * legs and paths. prepare_itinerary_transit gathers the day's timetable, pattern modes and a
 * vertex-to-stop table in a context that points at its inputs, and the transfer functions read
 * that context. A transfer is either a straight line between two stop vertices or the path of a
 * walking search, while an egress path is read back from a search seeded at the destination.
 * Broken indexes end in internal_error; expected failures come back as errors or empty optionals.
 */
#include "itinerary/transit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "itinerary/links.hpp"
#include "raptor/context.hpp"

namespace velkora {

namespace {

constexpr std::string_view kFrequenciesAdvice =
    "Turn the frequencies.txt of those feeds into stop times with a GTFS tool and build the network "
    "again.";

// The distance limit of a transfer walk, metres.
constexpr int32_t kTransferWalkLimitM = 1000;

// Must run before stop_vertex is indexed. An index out of range is a fault of the caller, unlike a
// stop that exists but has no street link.
void check_stop(const TransitLayer& t, uint32_t stop) {
  if (stop >= t.stop_vertex.size()) internal_error("stop " + std::to_string(stop) + " outside the transit layer");
}

// The street vertex of a stop, none when it is not linked.
std::optional<uint32_t> stop_vertex(const ItineraryTransitContext& ctx, uint32_t stop) {
  check_stop(*ctx.transit, stop);
  const int32_t v = ctx.transit->stop_vertex[stop];
  // A negative entry marks an unlinked stop. It has to be handled before the cast to size_t, which
  // would turn it into a huge index.
  if (v < 0) return std::nullopt;
  if (static_cast<size_t>(v) >= ctx.street->vertex_count())
    internal_error("stop vertex " + std::to_string(v) + " outside the street layer");
  return static_cast<uint32_t>(v);
}

// leg_point takes latitude first, while the Point it gives holds longitude in x and latitude in y.
Point vertex_point(const StreetLayer& l, uint32_t v) { return leg_point({l.vertex_lat[v], l.vertex_lon[v]}); }

// Appends p unless it equals the last point.
void append_new(std::vector<Point>& out, Point p) {
  if (out.empty() || !(out.back().x == p.x && out.back().y == p.y)) out.push_back(p);
}

}  // namespace

int32_t itinerary_max_fare_cents(double max_fare) noexcept {
  // Infinity has no value in cents, so it becomes the largest int32_t; NaN takes the same way.
  if (!std::isfinite(max_fare)) return std::numeric_limits<int32_t>::max();
  return max_fare_in_cents(max_fare);
}

// Refuses frequencies and bad dates before any timetable is built. The context keeps plain
// pointers to street, transit, walk_transfers and request, so these must outlive it.
Result<ItineraryTransitContext, std::string> prepare_itinerary_transit(
    const StreetLayer& street, const TransitLayer& transit, const WalkTransfers& walk_transfers,
    const ItineraryRequest& request, std::optional<FareCalculator> fares, bool allow_frequencies) {
  if (!allow_frequencies && transit.has_frequencies)
    return err(std::string(kFrequenciesRefusal) + " " + std::string(kFrequenciesAdvice));
  if (auto e = check_date(request.date)) return err(std::move(*e));
  ServiceFlags active = active_services(transit, request.date, weekday_index(request.date));
  auto timetable = day_timetable(transit, active, request.transit_modes);
  if (!timetable) return err(std::move(timetable).error());

  // The inverse of stop_vertex: -1 marks a street vertex without a stop.
  std::vector<int32_t> vertex_stops(street.vertex_count(), -1);
  for (size_t s = 0; s < transit.stop_vertex.size(); ++s) {
    const int32_t v = transit.stop_vertex[s];
    if (v < 0) continue;
    if (static_cast<size_t>(v) >= vertex_stops.size())
      internal_error("stop vertex " + std::to_string(v) + " outside the street layer");
    // When two stops share a vertex the later one wins: with stops 3 and 8 on vertex 40, entry 40
    // ends as 8.
    vertex_stops[static_cast<size_t>(v)] = static_cast<int32_t>(s);
  }

  auto modes = pattern_modes(transit, active, request.transit_modes);
  if (!modes) return err(std::move(modes).error());

  ItineraryTransitContext ctx;
  ctx.timetable = std::move(timetable).value();
  ctx.vertex_stops = std::move(vertex_stops);
  ctx.pattern_modes = std::move(modes).value();
  // Moved only here, after day_timetable and pattern_modes have both read it.
  ctx.active_services = std::move(active);
  ctx.street = &street;
  ctx.transit = &transit;
  ctx.walk_transfers = &walk_transfers;
  ctx.request = &request;
  // Without fares the context keeps its default cap and the request's max_fare is not read.
  if (fares) ctx.max_fare_cents = itinerary_max_fare_cents(request.max_fare);
  ctx.fares = std::move(fares);
  return ctx;
}

// A binary search, so access_stops must be sorted by ascending stop; in an unsorted list an
// existing stop could be missed.
std::optional<int32_t> access_time_of_stop(std::span<const std::pair<StopIdx, int32_t>> access_stops,
                                           StopIdx stop) {
  const auto it = std::lower_bound(access_stops.begin(), access_stops.end(), stop,
                                   [](const std::pair<StopIdx, int32_t>& a, StopIdx s) { return a.first < s; });
  if (it == access_stops.end() || it->first != stop) return std::nullopt;
  return it->second;
}

// A pattern may serve a stop more than once, so the stop ids alone can fit several position pairs.
// A pair where some trip departs and arrives at exactly the given times is returned at once.
// Failing that, the pair with the fewest stops between wins, the first found on a tie; for stops A
// B A C, boarding at A and alighting at C, that is (2, 3) and not (0, 3). The result is empty when
// the alighting stop never follows the boarding stop.
std::optional<std::pair<size_t, size_t>> ride_stop_positions(const TransitLayer& transit, PatternIdx p,
                                                             uint32_t board_stop, uint32_t alight_stop,
                                                             int32_t board_time, int32_t ride_time) {
  if (p.pos() >= transit.patterns.size())
    internal_error("pattern " + std::to_string(p.value()) + " outside the transit layer");
  const Pattern& pattern = transit.patterns[p];
  const std::vector<uint32_t>& stops = pattern.stops;
  // Added in 64 bits, so a late boarding time plus a long ride cannot overflow.
  const int64_t arrival = int64_t{board_time} + ride_time;
  std::optional<std::pair<size_t, size_t>> best;
  for (size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] != board_stop) continue;
    // Starts after i, so a ride from a stop back to itself needs a second visit to that stop.
    for (size_t j = i + 1; j < stops.size(); ++j) {
      if (stops[j] != alight_stop) continue;
      for (const Trip& trip : pattern.trips) {
        if (trip.departures.size() <= i || trip.arrivals.size() <= j)
          internal_error("a trip of pattern " + std::to_string(p.value()) + " has fewer times than stops");
        if (trip.departures[i] == board_time && trip.arrivals[j] == arrival) return std::pair{i, j};
      }
      if (!best || j - i < best->second - best->first) best = std::pair{i, j};
    }
  }
  return best;
}

LegPlan straight_transfer_leg(const ItineraryTransitContext& ctx, uint32_t from, uint32_t to, int32_t seconds) {
  LegPlan leg;
  leg.mode = "WALK";
  leg.duration = seconds;
  leg.wait = 0;
  const auto a = stop_vertex(ctx, from), b = stop_vertex(ctx, to);
  // For the same stop, or when either stop is unlinked, the leg keeps its seconds but has no
  // points and a distance of 0.
  if (from != to && a && b) {
    leg.points = {vertex_point(*ctx.street, *a), vertex_point(*ctx.street, *b)};
    leg.distance = leg_distance_m(leg.points);
  }
  return leg;
}

// Replaces the leg's line and distance with those of a walking search between the two stops. On
// every early return the leg stays as it came in, and its duration is never changed.
void walk_transfer_path(const ItineraryTransitContext& ctx, LegPlan& leg, uint32_t from, uint32_t to,
                        std::vector<uint32_t>& scratch) {
  const auto a = stop_vertex(ctx, from), b = stop_vertex(ctx, to);
  if (!a || !b) return;
  const StreetLayer& street = *ctx.street;
  P2pSearch s = new_p2p_search(street, StreetMode::Walk, request_speeds(*ctx.request), false);
  s.distance_limit_m = kTransferWalkLimitM;
  add_origin_vertex(s, *a);
  const Point target_point = vertex_point(street, *b);
  // The linkage call takes latitude before longitude, hence y before x.
  const Linkage target = link_point_standard(street, target_point.y, target_point.x, StreetMode::Walk, scratch);
  if (!target.found) return;
  s.destination = target;
  run_p2p_search(s);
  const P2pLabel best = best_label_at_linkage(s, target);
  if (best.mode == kP2pNoLabel) return;
  // Taken before the push, so it is the position that the appended label will have. The path
  // functions follow labels by index, so the final label has to be stored first.
  const uint32_t index = static_cast<uint32_t>(s.labels.size());
  s.labels.push_back(best);
  leg.points = street_path_points(s, index);
  leg.distance = leg_distance_m(leg.points);
  if (ctx.request->osm_link_ids) {
    StreetLegIds ids = street_leg_ids(street, s, index, true);
    leg.osm_id_list = std::move(ids.osm_id_list);
    leg.edge_id_list = std::move(ids.edge_id_list);
  }
}

// Joins the whole edges from the egress stop, the walked part of the destination's edge and the
// destination itself. The result is empty when the seed does not lie on that edge in either
// direction.
std::optional<EgressPath> egress_path_to_destination(const P2pSearch& search, uint32_t label,
                                                     const Linkage& destination, double dest_lat,
                                                     double dest_lon) {
  const StreetLayer& street = *search.layer;
  std::vector<uint32_t> chain = label_path(search, label);  // seed first
  if (chain.empty()) internal_error("an egress path from no label");
  std::reverse(chain.begin(), chain.end());  // from the egress stop towards the destination
  EgressPath path;
  // Stops before the last label, the seed: its edge is walked only as far as the snap point and is
  // added separately below.
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    const P2pLabel& l = search.labels[chain[k]];
    if (l.edge == kP2pNone) continue;
    for (const Point p : directed_edge_points(street, EdgeIdx(l.edge))) append_new(path.points, p);
    path.edge_ids.push_back(EdgeIdx(l.edge));
  }

  const P2pLabel& seed = search.labels[chain.back()];
  // The two directions of a street differ in the lowest bit: from edge 7 this gives 6, and linked
  // | 1u gives 7 again.
  const uint32_t linked = destination.edge & ~1u;
  const bool on_linked = seed.edge == linked && seed.vertex == static_cast<int32_t>(destination.from_vertex);
  const bool on_reverse =
      seed.edge == (linked | 1u) && seed.vertex == static_cast<int32_t>(destination.to_vertex);
  if (!on_linked && !on_reverse) return std::nullopt;

  const std::vector<Point> edge = directed_edge_points(street, EdgeIdx(linked));
  const size_t seg = destination.segment_index;
  // Segment i runs from point i to point i + 1, so both must exist.
  if (seg + 1 >= edge.size())
    internal_error("segment " + std::to_string(seg) + " outside an edge of " + std::to_string(edge.size()) +
                   " points");
  if (on_linked) {
    for (size_t i = 0; i <= seg; ++i) append_new(path.points, edge[i]);
  } else {
    // The reverse direction enters at the far end: on an edge of 4 points with seg 1 it adds
    // points 3 and 2, where the forward case adds 0 and 1. The test comes before the decrement, so
    // the unsigned index cannot wrap.
    for (size_t i = edge.size(); i-- > seg + 1;) append_new(path.points, edge[i]);
  }
  append_new(path.points, leg_point({destination.snap_lat, destination.snap_lon}));
  // The edge is listed only if some length of it is walked; a snap point right at the entry vertex
  // adds none.
  if (on_linked ? destination.along_from_mm > 0 : destination.along_to_mm > 0)
    path.edge_ids.push_back(EdgeIdx(seed.edge));
  append_new(path.points, Point{dest_lon, dest_lat});
  // When all points coincide append_new leaves a single one; doubling it keeps the path a line of
  // two points.
  if (path.points.size() == 1) path.points.push_back(path.points.back());
  return path;
}

// Puts the caller's reason in brackets at the end, so why should read as a short phrase without
// its own brackets or full stop.
std::string fallback_reason_text(std::string_view why) {
  std::string text =
      "not supported: this trip is routed with the multi-criteria router because the fastest-trip router's "
      "path fails ";
  text += "(";
  text += why;
  text += ")";
  return text;
}

}  // namespace velkora
