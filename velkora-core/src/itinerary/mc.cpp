/*
 * Plans the transit itineraries of a pair with a multi-criteria search over sampled departures.
 * Street searches from the origin and backwards from the destination give the stops and their
 * times; the router then runs once per departure, and its label chains become light candidates
 * described by their routes. A table keeps one candidate per description, with the direct street
 * trip among them. Only candidates that pass the limits are expanded into plans with lines, ids
 * and fares, and that step reads the labels of both street searches again, so these must live
 * until the last plan is built.
 */
#include "itinerary/mc.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "itinerary/hops.hpp"
#include "itinerary/links.hpp"
#include "numerics/jcompat.hpp"
#include "raptor/mc_pattern_table.hpp"
#include "street/mode.hpp"
#include "transit/mode.hpp"

namespace velkora {

namespace {

const Pattern& pattern_at(const TransitLayer& transit, uint64_t p) {
  // A negative index that a caller widens to uint64_t becomes a huge number, so this one
  // comparison catches both ends of the range.
  if (p >= transit.patterns.size()) internal_error("pattern " + std::to_string(p) + " outside the transit layer");
  return transit.patterns[PatternIdx::at(static_cast<size_t>(p))];
}

uint32_t stop_at(const Pattern& pattern, uint64_t pos) {
  if (pos >= pattern.stops.size()) internal_error("stop position " + std::to_string(pos) + " outside its pattern");
  return pattern.stops[static_cast<size_t>(pos)];
}

// The street vertex of a stop, none when it is not linked.
std::optional<uint32_t> vertex_of_stop(const ItineraryTransitContext& ctx, uint32_t stop) {
  if (stop >= ctx.transit->stop_vertex.size())
    internal_error("stop " + std::to_string(stop) + " outside the transit layer");
  const int32_t v = ctx.transit->stop_vertex[StopIdx(stop)];
  if (v < 0) return std::nullopt;
  return static_cast<uint32_t>(v);
}

int32_t mode_minutes(const ItineraryRequest& r, StreetMode m) {
  return m == StreetMode::Walk ? r.max_walk_time : m == StreetMode::Bicycle ? r.max_bike_time : r.max_car_time;
}

}  // namespace

// Prepares a search that reports stops but does not run it; the caller still has to add the
// origin. The search keeps a span into ctx.vertex_stops, so ctx must outlive it.
P2pSearch stop_search(const ItineraryTransitContext& ctx, StreetMode mode, bool backward) {
  const ItineraryRequest& r = *ctx.request;
  P2pSearch s = new_p2p_search(*ctx.street, mode, request_speeds(r), backward);
  s.vertex_stops = std::span<const int32_t>(ctx.vertex_stops);
  s.min_stop_time = mode == StreetMode::Walk ? 0 : 300;
  // Only the mode's own limit applies here. The direct trip also caps its search by
  // max_trip_duration; for transit paths the total is checked on the finished candidates.
  s.time_limit_s = saturating_narrow_i32(int64_t{60} * mode_minutes(r, mode));
  return s;
}

// The recorder goes into the search before the point is linked, so it has to be taken back on the
// path without a link as well. When the point does not link, the result holds a search that never
// ran and ran stays false.
PairStopSearch access_stop_search(const ItineraryTransitContext& ctx, double lat, double lon,
                                  std::vector<uint32_t>& scratch, ViaWayRecorder& recorder) {
  const StreetMode mode = ctx.request->mode;
  PairStopSearch a{stop_search(ctx, mode, false), {}, false};
  hand_recorder_to_search(recorder, a.search);
  a.linkage = link_point_standard(*ctx.street, lat, lon, mode, scratch);
  if (a.linkage.found) {
    set_origin(a.search, a.linkage);
    run_p2p_search(a.search);
    a.ran = true;
  }
  take_back_from_search(recorder, a.search);
  return a;
}

PairStopSearch egress_stop_search(const ItineraryTransitContext& ctx, double lat, double lon,
                                  std::vector<uint32_t>& scratch, ViaWayRecorder& recorder) {
  const StreetMode mode = ctx.request->egress_mode;
  PairStopSearch e{stop_search(ctx, mode, true), {}, false};
  hand_recorder_to_search(recorder, e.search);
  e.linkage = link_point_standard(*ctx.street, lat, lon, mode, scratch);
  if (e.linkage.found) {
    // Clearing the low bit gives the even edge of the pair: a linkage on edge 7 seeds edges 6 and
    // 7. The search runs backwards, so each seed is the last edge towards the destination: from
    // from_vertex over the even edge, from to_vertex over the odd one.
    const uint32_t linked = e.linkage.edge & ~1u;
    add_origin_edge(e.search, e.linkage.from_vertex, linked, e.linkage.along_from_mm, e.linkage.off_street_mm);
    add_origin_edge(e.search, e.linkage.to_vertex, linked | 1u, e.linkage.along_to_mm, e.linkage.off_street_mm);
    // The heap is empty when neither end gave a seed. The point is then linked although no search
    // ran, which is why the caller tests ran as well as found.
    if (!e.search.heap.empty()) {
      run_p2p_search(e.search);
      e.ran = true;
    }
  }
  take_back_from_search(recorder, e.search);
  return e;
}

namespace {

// Expects a stop taken from the found_stops of the same search; a stop without a time is an
// internal error, not an unreachable stop.
int32_t stop_time(const P2pSearch& s, uint32_t stop) {
  const auto it = s.reached_stops.find(static_cast<int32_t>(stop));
  if (it == s.reached_stops.end()) internal_error("no entry found for key");
  return it->second;
}

// Returns the index of the description, whether it was just added or already held. The hash passed
// along is Java's string hash, on which the table's iteration order rests.
Result<size_t, std::string> insert_description(JavaHashOrder& table, const std::string& description) {
  return java_hash_order_insert(table, description, java_string_hash(description));
}

// The candidate table: descriptions in HashMap order, one candidate each.
struct CandidateTable {
  JavaHashOrder names;
  std::vector<PathCandidate> candidates;  // at the index of their description
};

// Inserts a candidate under its description; a held candidate stays unless
// the new one is faster.
Status<std::string> merge_candidate(CandidateTable& t, PathCandidate c, const std::string& description) {
  auto index = insert_description(t.names, description);
  if (!index) return err(std::move(index).error());
  // Names and candidates grow together, so an index equal to the candidate count can only belong
  // to a description that was just added.
  if (*index == t.candidates.size()) {
    // A tie keeps the earlier candidate, which makes the order of the merge calls part of the
    // result: against a held 1800 s, another 1800 s is ignored and 1740 s replaces it. The
    // replacement takes over the index and with it the place in the table's order.
    t.candidates.push_back(std::move(c));
  } else if (t.candidates[*index].duration > c.duration) {
    t.candidates[*index] = std::move(c);
  }
  return Unit{};
}

}  // namespace

Result<std::string, std::string> ride_mode_text(int32_t route_type) {
  const std::optional<TransitMode> m = mode_of_route_type(route_type);
  if (!m) return err("unsupported GTFS route_type " + std::to_string(route_type));
  return std::string(transit_mode_text(*m));
}

// Expands a candidate into a full plan: its steps first, then the access leg in front and the
// egress leg behind. There are three outcomes: an error, which the caller turns into a failure of
// the whole pair; an empty optional, which drops only this candidate; or the plan. The fares list
// grows in step with the legs so that entry i belongs to leg i.
Result<std::optional<ItineraryPlan>, std::string> build_mc_itinerary(
    const ItineraryTransitContext& ctx, PathCandidate candidate, const P2pSearch& access,
    const P2pSearch& egress, const std::optional<Linkage>& destination, double dest_lat,
    double dest_lon, bool with_fares, std::vector<uint32_t>& scratch) {
  const ItineraryRequest& request = *ctx.request;
  const StreetLayer& street = *ctx.street;
  const TransitLayer& transit = *ctx.transit;
  std::vector<LegPlan> legs;
  std::vector<int32_t> fares;
  legs.reserve(candidate.legs.size() + 2);
  fares.reserve(candidate.legs.size() + 2);
  std::optional<uint32_t> first_stop, last_stop;
  int32_t last_fare = 0;
  for (const PathLeg& step : candidate.legs) {
    if (step.kind == PathLeg::Kind::Transfer) {
      LegPlan leg = straight_transfer_leg(ctx, step.from_stop, step.to_stop, step.walk_time);
      walk_transfer_path(ctx, leg, step.from_stop, step.to_stop, scratch);
      legs.push_back(std::move(leg));
      // Set by the first step only, while last_stop moves on with every step; the two choose the
      // stops where the street legs attach.
      if (!first_stop) first_stop = step.from_stop;
      last_stop = step.to_stop;
    } else {
      const Pattern& pattern = pattern_at(transit, step.pattern);
      auto mode = ride_mode_text(pattern.route_type);
      if (!mode) return err(std::move(mode).error());
      const uint32_t board = stop_at(pattern, step.board_pos), alight = stop_at(pattern, step.alight_pos);
      auto points = cut_shape_at_stops(street, transit, PatternIdx::at(static_cast<size_t>(step.pattern)),
                                       static_cast<size_t>(step.board_pos), static_cast<size_t>(step.alight_pos));
      if (!points) return err("not supported: " + std::move(points).error());
      LegPlan leg;
      leg.mode = std::move(mode).value();
      leg.route = pattern.route_id;
      leg.points = std::move(points).value();
      leg.distance = leg_distance_m(leg.points);
      if (request.osm_link_ids) {
        leg.board_stop_id = transit.stop_ids[StopIdx(board)];
        leg.alight_stop_id = transit.stop_ids[StopIdx(alight)];
      }
      // The leg's duration is the ride alone; the wait before boarding is kept apart and added
      // again in the plan's duration.
      leg.duration = step.in_vehicle_time;
      leg.wait = step.wait;
      legs.push_back(std::move(leg));
      if (!first_stop) first_stop = board;
      last_stop = alight;
    }
    // Step fares are already running totals, not prices of single steps. Steps with 200, 200 and
    // 350 between an access and an egress leg give 0, 200, 200, 350, 350.
    fares.push_back(step.fare);
    last_fare = step.fare;
  }

  // first_stop and last_stop are set exactly when there is a step, so this test also guards the
  // dereferences below.
  if (!candidate.legs.empty()) {
    // Access leg from the origin to the first stop.
    if (const auto v = vertex_of_stop(ctx, *first_stop)) {
      // A first stop that has no vertex or no label leaves the access leg out, but the plan is
      // still built. On the egress side a label without a path to the destination drops the plan.
      if (const auto label = best_label_at_vertex(access, *v)) {
        LegPlan leg;
        leg.mode = std::string(street_mode_text(request.mode));
        leg.points = street_path_points(access, *label);
        leg.distance = leg_distance_m(leg.points);
        StreetLegIds ids = street_leg_ids(street, access, *label, request.osm_link_ids);
        leg.osm_id_list = std::move(ids.osm_id_list);
        leg.edge_id_list = std::move(ids.edge_id_list);
        leg.duration = access.labels[*label].time;
        legs.insert(legs.begin(), std::move(leg));
        fares.insert(fares.begin(), 0);
      }
    }
    // Egress leg from the last stop to the destination.
    if (destination) {
      if (const auto v = vertex_of_stop(ctx, *last_stop)) {
        if (const auto label = best_label_at_vertex(egress, *v)) {
          auto path = egress_path_to_destination(egress, *label, *destination, dest_lat, dest_lon);
          if (!path) return std::optional<ItineraryPlan>();
          LegPlan leg;
          leg.mode = std::string(street_mode_text(request.egress_mode));
          leg.points = std::move(path->points);
          leg.distance = leg_distance_m(leg.points);
          if (request.osm_link_ids) {
            // The path's edges go straight to the id lists, so unlike on the access leg a run
            // through a roundabout keeps all its edges.
            StreetLegIds ids = way_and_edge_ids(street, path->edge_ids);
            leg.osm_id_list = std::move(ids.osm_id_list);
            leg.edge_id_list = std::move(ids.edge_id_list);
          }
          leg.duration = egress.labels[*label].time;
          legs.push_back(std::move(leg));
          fares.push_back(last_fare);
        }
      }
    }
  }

  ItineraryPlan plan;
  plan.total_fare_cents = candidate.fare;
  // Counts the candidate's steps without access and egress: three steps with both street legs give
  // a leg_count of 3 and five legs.
  plan.leg_count = candidate.legs.size();
  plan.departure = candidate.departure;
  plan.travel_time = candidate.duration;
  int32_t duration = 0;
  // Summed over the built legs, while travel_time comes from the search, so the two can differ,
  // for instance when a street leg was left out.
  for (const LegPlan& leg : legs) duration = wrapping_add_i32(duration, wrapping_add_i32(leg.duration, leg.wait));
  plan.duration = duration;
  plan.street_only = false;
  plan.legs = std::move(legs);
  if (with_fares) plan.cumulative_fares_cents = std::move(fares);
  return std::optional<ItineraryPlan>(std::move(plan));
}

// Follows each end label back through prev to the start, which yields the steps last to first, and
// then reverses them. Each path is added to out with its own copies, so nothing in out depends on
// the search state afterwards.
void collect_departure_paths(const McRaptorState& state, const TransitLayer& transit,
                             int32_t departure, std::span<const int32_t> labels,
                             std::vector<DescribedPath>& out) {
  const std::vector<McStateRecord>& records = state.records;
  auto record = [&](int32_t i) -> const McStateRecord& {
    if (i < 0 || static_cast<size_t>(i) >= records.size())
      internal_error("label " + std::to_string(i) + " outside the multi-criteria search");
    return records[static_cast<size_t>(i)];
  };
  // A label without a fare counts as 0, so the fare fields are plain zeros in a search by time
  // only.
  auto fare_of = [](const McStateRecord& r) { return r.has_fare == 1 ? r.allowance.capped_fare : 0; };
  std::vector<PathLeg> legs;
  std::vector<const std::string*> routes;
  for (const int32_t end : labels) {
    legs.clear();
    routes.clear();
    const McStateRecord& last = record(end);
    for (int32_t i = end; i != -1;) {
      const McStateRecord& r = record(i);
      // It stands for reaching the destination and adds no step, yet its time and fare are those
      // of the whole path, read below through last.
      if (r.stop == -1) {  // the destination label
        i = r.prev;
        continue;
      }
      if (r.pattern == -1) {
        // A label with neither pattern nor predecessor is where the access walk ended. It gives no
        // step here because the access leg is built from the street search.
        if (r.prev == -1) break;  // the access label
        const McStateRecord& p = record(r.prev);
        legs.push_back(PathLeg::transfer(static_cast<uint32_t>(p.stop), static_cast<uint32_t>(r.stop),
                                         wrapping_sub_i32(r.time, p.time), fare_of(r)));
      } else {
        const int32_t prev_time = r.prev == -1 ? 0 : record(r.prev).time;
        // With the previous label at 29100, boarding at 29220 and arrival at 29820, the ride takes
        // 600 s after a wait of 120 s.
        legs.push_back(PathLeg::ride(wrapping_sub_i32(r.time, r.board_time), wrapping_sub_i32(r.board_time, prev_time),
                                     fare_of(r), static_cast<uint64_t>(r.pattern),
                                     static_cast<uint64_t>(r.board_pos), static_cast<uint64_t>(r.alight_pos)));
        // Points into the transit layer to avoid copying the id; the text is copied only when the
        // description is put together.
        routes.push_back(&pattern_at(transit, static_cast<uint64_t>(r.pattern)).route_id);
      }
      i = r.prev;
    }
    std::reverse(legs.begin(), legs.end());
    std::reverse(routes.begin(), routes.end());
    std::string description;
    for (const std::string* route : routes) {
      // Empty route ids leave no stray separator: A, an empty id and B give A|B. Transfers are not
      // part of the description, so paths that ride the same routes through different stops share
      // one entry in the table.
      if (route->empty()) continue;
      if (!description.empty()) description += '|';
      description += *route;
    }
    PathCandidate c;
    c.legs = legs;
    c.departure = departure;
    c.duration = wrapping_sub_i32(last.time, departure);
    c.fare = fare_of(last);
    out.emplace_back(std::move(c), std::move(description));
  }
}

McRaptorParams mc_itinerary_params(const ItineraryRequest& r, double from_lat, double from_lon,
                                   const std::optional<McFareTables>& fares) {
  McRaptorParams p;
  p.has_seed = false;
  p.max_rides = r.max_rides;
  // The speed is narrowed to float before it is scaled to millimetres per second, and that product
  // is a float too. Doing it all in double could change the last digits. A walk_speed of 3.6 km/h
  // gives 1 m/s and then 1000.
  const float mps = static_cast<float>(r.walk_speed * 5.0 / 18.0);
  p.walk_speed = static_cast<double>(mps * 1000.0f);
  p.lat = from_lat;
  p.lon = from_lon;
  p.window_start = r.departure_time;
  // A departure at 28800 with a window of 120 minutes ends at 36000. The same minute count is used
  // below as the number of draws.
  p.window_end = wrapping_add_i32(r.departure_time, wrapping_mul_i32(60, r.time_window));
  p.max_duration = wrapping_mul_i32(60, r.max_trip_duration);
  p.suboptimal_minutes = r.suboptimal_minutes;
  // Without fare tables -1 is passed in place of a limit.
  p.max_fare = fares ? fares->max_fare_cents : -1;
  p.draws = r.time_window;
  return p;
}

// Runs the numbered steps below for one pair. An empty list is a normal result, given when no
// candidate passes the limits; errors are kept for failed steps and cancellation.
Result<std::vector<ItineraryPlan>, CoreError> mc_itineraries(
    const ItineraryTransitContext& ctx, double from_lat, double from_lon, double to_lat,
    double to_lon, const std::optional<ItineraryPlan>& direct,
    const std::optional<McFareTables>& fares, std::vector<uint32_t>& scratch,
    ViaWayRecorder& recorder) {
  const ItineraryRequest& request = *ctx.request;
  const TransitLayer& transit = *ctx.transit;
  const int32_t max_duration_s = wrapping_mul_i32(60, request.max_trip_duration);
  auto fail = [](std::string text) { return err(CoreError::message(std::move(text))); };

  // 1. The direct trip competes under its mode's name.
  CandidateTable table;
  if (direct) {
    PathCandidate c;
    c.direct = *direct;
    c.departure = direct->departure;
    c.duration = direct->travel_time;
    c.fare = 0;
    if (auto s = merge_candidate(table, std::move(c), std::string(street_mode_text(request.mode))); !s.ok())
      return fail(std::move(s).error());
  }

  // 2. Access search from the origin; 3. egress search backwards from the destination.
  const PairStopSearch a = access_stop_search(ctx, from_lat, from_lon, scratch, recorder);
  // Gets the recorder as the access search left it, so the two calls cannot be swapped without
  // possibly changing what is recorded.
  const PairStopSearch e = egress_stop_search(ctx, to_lat, to_lon, scratch, recorder);
  const P2pSearch& access = a.search;
  const P2pSearch& egress = e.search;
  const Linkage& origin = a.linkage;
  const Linkage& target = e.linkage;
  const bool egress_ran = e.ran;
  if (egress.note) return fail("not supported: " + *egress.note);

  // 4. and 5. The stops around the origin and the destination.
  McStopSeconds access_stops;
  // An origin that does not link leaves this list empty without ending the request, so a direct
  // trip given by the caller still goes through the remaining steps.
  if (origin.found)
    for (const uint32_t s : access.found_stops) access_stops.emplace_back(StopIdx(s), stop_time(access, s));
  McStopSeconds egress_stops;
  if (target.found && egress_ran) {
    // Passing the stops through the set lists each one once and in the set's own order, not in the
    // order the search met them.
    TroveIntSet set;
    for (const uint32_t s : egress.found_stops) trove_add(set, static_cast<int32_t>(s));
    set.for_each([&](int32_t s) {
      egress_stops.emplace_back(StopIdx(static_cast<uint32_t>(s)), stop_time(egress, static_cast<uint32_t>(s)));
    });
  }

  // 6. The router and its departures.
  const McPatternTables& tables =
      init_mc_pattern_table(*ctx.mc_pattern_table, transit, ctx.pattern_modes, ctx.active_services);
  const McRaptorParams params = mc_itinerary_params(request, from_lat, from_lon, fares);
  McFareMode mode;
  if (fares) {
    mode = McFareMode::with_fares(*fares->calculator);
  } else {
    int32_t limit = max_duration_s;
    // In the end only the fastest candidate is kept, so a path slower than the direct trip cannot
    // win: a direct trip of 1500 s lowers a limit of 3600 s to 1500 s.
    if (request.shortest_path && direct) limit = std::min(direct->travel_time, max_duration_s);
    mode = McFareMode::time_only(limit, request.shortest_path);
  }
  McRaptorState state = mc_raptor(transit, ctx.walk_transfers->transfers, ctx.pattern_modes, ctx.active_services,
                                  tables, params, mode, std::move(egress_stops),
                                  mc_sampler_seed(std::nullopt, from_lat, from_lon));
  auto departures = sample_departure_times(state);
  if (!departures) return fail(std::move(departures).error());

  // 7. and 8. One search per departure.
  std::vector<std::pair<int32_t, std::vector<DescribedPath>>> found;
  found.reserve(departures->size());
  std::vector<int32_t> labels;
  for (const int32_t d : *departures) {
    if (request.cancel_flag.is_cancelled()) break;
    if (auto s = mc_run_departure(state, d, access_stops); !s.ok()) return fail(std::move(s).error());
    mc_destination_labels(state, labels);
    std::vector<DescribedPath> paths;
    // The state is used again for the next departure, so the paths are copied out of it before the
    // loop goes on.
    collect_departure_paths(state, transit, d, labels, paths);
    found.emplace_back(d, std::move(paths));
  }
  // 9.
  if (request.cancel_flag.is_cancelled()) return err(CoreError::cancelled());

  // 10. Merge in the departures' set order; a departure found twice keeps its last list.
  std::unordered_map<int32_t, size_t> latest;
  TroveIntSet departure_set;
  for (size_t i = 0; i < found.size(); ++i) {
    trove_add(departure_set, found[i].first);
    // Overwrites the index of an earlier run: departures 29000, 28900, 29000 leave 2 for 29000,
    // and the list at 0 is never merged. Each list is thus used at most once, which matters
    // because merging moves its candidates out.
    latest[found[i].first] = i;
  }
  std::optional<std::string> failure;
  departure_set.for_each([&](int32_t d) {
    // The callback cannot end the iteration, so after a failure the remaining calls do nothing and
    // the first error text is kept.
    if (failure) return;
    for (DescribedPath& p : found[latest.at(d)].second) {
      if (auto s = merge_candidate(table, std::move(p.first), p.second); !s.ok()) {
        failure = std::move(s).error();
        return;
      }
    }
  });
  if (failure) return fail(std::move(*failure));

  // 11. Admissible candidates in the table's order.
  std::vector<PathCandidate> kept;
  for (const size_t i : table.names.iteration_order()) {
    PathCandidate& c = table.candidates[i];
    // Both limits are inclusive: 3600 s passes a limit of 3600 s. The direct trip is held to them
    // too, with a fare of 0.
    if (c.duration > max_duration_s) continue;
    if (fares && c.fare > fares->max_fare_cents) continue;
    kept.push_back(std::move(c));
  }

  // 12. Direct trip first, then by leg count, then by duration.
  std::stable_sort(kept.begin(), kept.end(), [](const PathCandidate& a, const PathCandidate& b) {
    if (a.direct.has_value() != b.direct.has_value()) return a.direct.has_value();
    const uint64_t la = a.direct ? a.direct->leg_count : a.legs.size();
    const uint64_t lb = b.direct ? b.direct->leg_count : b.legs.size();
    if (la != lb) return la < lb;
    return a.duration < b.duration;
  });

  // 13.
  if (request.shortest_path && !kept.empty()) {
    size_t best = 0;
    // The strict comparison leaves ties to the earlier entry, so a direct trip of 1500 s wins over
    // a ride of 1500 s.
    for (size_t i = 1; i < kept.size(); ++i)
      if (kept[i].duration < kept[best].duration) best = i;
    // Moved out first, since clear destroys the entries.
    PathCandidate only = std::move(kept[best]);
    kept.clear();
    kept.push_back(std::move(only));
  }

  // 14. Plans.
  const std::optional<Linkage> destination = target.found ? std::optional<Linkage>(target) : std::nullopt;
  std::vector<ItineraryPlan> plans;
  plans.reserve(kept.size());
  for (PathCandidate& c : kept) {
    if (c.direct) {
      ItineraryPlan plan = std::move(*c.direct);
      if (fares) {
        // A direct trip costs nothing, but with fares it still needs one entry per leg, like the
        // built plans.
        plan.cumulative_fares_cents = std::vector<int32_t>(plan.legs.size(), 0);
        plan.total_fare_cents = 0;
      }
      plans.push_back(std::move(plan));
      continue;
    }
    auto plan = build_mc_itinerary(ctx, std::move(c), access, egress, destination, to_lat, to_lon,
                                   fares.has_value(), scratch);
    if (!plan) return fail(std::move(plan).error());
    // A candidate without an egress path is skipped here, so there can be fewer plans than kept
    // candidates.
    if (*plan) plans.push_back(std::move(**plan));
  }
  return plans;
}

}  // namespace velkora
