/*
 * Plans the trips of one origin and destination pair and turns them into itineraries. A direct
 * street trip is searched first; with transit, the pair then goes either to the multi-criteria
 * builder or to a range RAPTOR search that looks for the single fastest trip. That search works
 * backwards from the destination, then forwards from the origin, and rebuilds the winning path leg
 * by leg. If the path cannot be confirmed, it returns a fallback error, on which the caller starts
 * over with the multi-criteria builder. One recorder and one scratch buffer pass through all the
 * street searches of a pair.
 */
#include "itinerary/fastest.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/saturating.hpp"
#include "itinerary/hops.hpp"
#include "itinerary/links.hpp"
#include "itinerary/mc.hpp"
#include "raptor/paths.hpp"
#include "street/link.hpp"
#include "street/routing/p2p.hpp"
#include "transit/mode.hpp"

namespace velkora {

namespace {

// The largest 32-bit unsigned value, used for "no path yet". Path numbers come from non-negative
// signed integers, so none can equal it.
constexpr uint32_t kNoPath = 4294967295u;

// The limit is in minutes, and a mode other than walking or cycling gets the car limit.
int32_t mode_minutes(const ItineraryRequest& r, StreetMode m) {
  return m == StreetMode::Walk ? r.max_walk_time : m == StreetMode::Bicycle ? r.max_bike_time : r.max_car_time;
}

// The stops a search recorded below `limit_s`, ascending by stop.
AccessStops stops_below(const P2pSearch& s, int64_t limit_s) {
  AccessStops out;
  // Each found stop must also have a recorded time; a missing one is a broken invariant of the
  // search and not a normal "no result".
  for (const uint32_t stop : s.found_stops) {
    const auto it = s.reached_stops.find(static_cast<int32_t>(stop));
    if (it == s.reached_stops.end()) internal_error("a found stop without its time");
    // The limit itself is excluded: with 3600 seconds, a stop at 3599 is kept and one at 3600 is
    // dropped.
    if (it->second < limit_s) out.emplace_back(StopIdx(stop), it->second);
  }
  // Sorting makes the list independent of the order in which the search found the stops. That
  // order matters later, because a full tie between egress stops goes to the one listed first.
  std::sort(out.begin(), out.end());
  return out;
}

// Failures built here carry the common prefix that is_fallback looks for, so a reason meant to
// trigger the hand-over has to be wrapped by this function.
CoreError fallback(std::string_view why) { return CoreError::message(fallback_reason_text(why)); }

// The hand-over test: a failure whose text starts with the fallback prefix.
bool is_fallback(const CoreError& e) {
  // The prefix is taken from the text for an empty reason and computed once. The test therefore
  // holds only while the first 111 characters of that text do not depend on the reason.
  static const std::string prefix = [] {
    const std::string full = fallback_reason_text("");
    return full.substr(0, 111);
  }();
  // A cancelled search must end the pair, so it is ruled out before its text is compared.
  if (e.is_cancelled()) return false;
  const std::string text = e.text();
  return text.size() >= 111 && text.compare(0, 111, prefix) == 0;
}

// The transit plan of the fastest-trip router; none when the pair has no
// transit plan (no link, no seed, no stop, no path, no egress path). Fills
// the step's stop lists as far as it gets.
Result<std::optional<ItineraryPlan>, CoreError> fastest_transit_plan(const ItineraryTransitContext& ctx,
                                                                     const PairPoint& from, const PairPoint& to,
                                                                     std::vector<uint32_t>& scratch,
                                                                     ViaWayRecorder& recorder,
                                                                     FastestPlanStep& step) {
  const ItineraryRequest& request = *ctx.request;
  const StreetLayer& street = *ctx.street;
  const TransitLayer& transit = *ctx.transit;
  // Widened to 64 bits before multiplying, so a very long trip duration in minutes cannot overflow
  // when turned into seconds.
  const int64_t trip_limit_s = int64_t{60} * request.max_trip_duration;
  using Out = std::optional<ItineraryPlan>;

  // 1. Egress search, backwards from the destination.
  const PairStopSearch e = egress_stop_search(ctx, to.first, to.second, scratch, recorder);
  const P2pSearch& egress = e.search;
  if (egress.note) return err(CoreError::message("not supported: " + *egress.note));
  // An empty optional is a success without a transit plan, which leaves the direct street trip as
  // the only candidate; an error would end the pair or start the hand-over.
  if (!e.ran) return Out();

  // 2. Egress stops.
  step.egress_stops = stops_below(egress, trip_limit_s);
  // Returning here saves the access search, and step.access_stops then stays empty.
  if (step.egress_stops.empty()) return Out();

  // 3. and 4. Access search and access stops.
  const PairStopSearch a = access_stop_search(ctx, from.first, from.second, scratch, recorder);
  const P2pSearch& access = a.search;
  if (!a.linkage.found) return Out();
  step.access_stops = stops_below(access, trip_limit_s);
  if (step.access_stops.empty()) return Out();

  // 5.
  if (request.fail_fast_raptor) return err(fallback("fail_fast_raptor is set"));

  // 6. Range RAPTOR with paths to the egress stops.
  const size_t n_stops = transit.stop_ids.size();
  std::vector<uint8_t> marks(n_stops, 0);
  // One byte per stop, set to 1 for the egress stops, tells the router where paths are wanted. The
  // loops below read paths for just these stops.
  for (const auto& [s, t] : step.egress_stops) marks[s.value()] = 1;
  RaptorParams params;
  params.seed = std::nullopt;
  params.max_rides = request.max_rides;
  params.origin_lat = from.first;
  params.origin_lon = from.second;
  params.departure_time = request.departure_time;
  params.time_window = request.time_window;
  // The limit is clamped to the 32-bit range, so a huge duration becomes the largest value and
  // does not wrap to a negative one.
  params.max_duration = saturating_narrow_i32(trip_limit_s);
  params.walk_speed = raptor_walk_speed_mm_s(request.walk_speed);
  params.max_walk_time = request.max_walk_time;
  params.draws = request.time_window;
  std::vector<int32_t> rows;
  PathPool pool;
  RaptorWorkspace workspace(transit);
  range_raptor_with_paths(transit, ctx.walk_transfers->transfers, ctx.timetable, step.access_stops, params,
                          request.cancel_flag, marks, rows, pool, workspace);
  // 7.
  if (request.cancel_flag.is_cancelled()) return err(CoreError::cancelled());

  // 8. Best time per egress stop: the least travel time, the earliest
  // departure minute among equals.
  const size_t n_egress = step.egress_stops.size();
  std::vector<int32_t> best(n_egress, kUnreached), best_departure(n_egress, 0);
  std::vector<uint32_t> best_path(n_egress, kNoPath);
  // The rows hold one value per stop for each departure minute. The guard avoids dividing by zero
  // stops, and the smaller count keeps the loop inside both the rows and the path pool.
  const size_t n_rows = std::min<uint64_t>(n_stops == 0 ? 0 : rows.size() / n_stops, pool.iterations);
  for (size_t r = 0; r < n_rows; ++r) {
    // Row 0 is the last minute of the window and later rows go back in time. With departure 28800
    // and a window of 60, row 0 leaves at 28800 + 59 * 60 = 32340 and row 59 at 28800.
    const int32_t departure = wrapping_add_i32(
        request.departure_time, wrapping_mul_i32(wrapping_add_i32(request.time_window - 1, -static_cast<int32_t>(r)), 60));
    for (size_t e = 0; e < n_egress; ++e) {
      const uint32_t s = step.egress_stops[e].first.value();
      const int32_t position = pool.stop_targets[s];
      // A negative position means the pool keeps no paths for this stop.
      if (position < 0) continue;
      const int32_t path = pool.path_of(r, static_cast<size_t>(position));
      const int32_t t = rows[r * n_stops + s];
      if (path < 0 || t == kUnreached) continue;
      // Since rows run from late to early, a plain "less than" would keep the latest of equally
      // fast departures. If 08:10 and 08:05 both take 1500 seconds, the second condition picks
      // 08:05.
      if (t < best[e] || (t == best[e] && departure < best_departure[e])) {
        best[e] = t;
        best_departure[e] = departure;
        best_path[e] = static_cast<uint32_t>(path);
      }
    }
  }

  // 9. Egress stop of the least sum, the earlier departure among equals.
  std::optional<size_t> chosen;
  int64_t chosen_sum = 0;
  for (size_t e = 0; e < n_egress; ++e) {
    if (best_path[e] == kNoPath) continue;
    // The fastest ride need not win: 1200 seconds plus 300 of egress loses to 1300 plus 150,
    // because 1450 is below 1500.
    const int64_t sum = int64_t{best[e]} + step.egress_stops[e].second;
    // If both the sum and the departure are equal, the stop with the lower index stays, since it
    // was visited first.
    if (!chosen || sum < chosen_sum || (sum == chosen_sum && best_departure[e] < best_departure[*chosen])) {
      chosen = e;
      chosen_sum = sum;
    }
  }
  if (!chosen) return Out();
  const int32_t travel_time = wrapping_add_i32(best[*chosen], step.egress_stops[*chosen].second);
  const int32_t departure = best_departure[*chosen];
  const int32_t egress_time = step.egress_stops[*chosen].second;

  // 10. Path checks; the rides become the legs of a path candidate.
  const std::span<const RaptorPathLeg> path = pooled_path(pool, best_path[*chosen]);
  PathCandidate candidate;
  candidate.departure = departure;
  candidate.duration = travel_time;
  // A failed check after some rides: the geometry of those rides is cut
  // first, and its error wins over the hand-over.
  auto fail_check = [&](std::string_view why) -> CoreError {
    // The candidate is captured by reference, so this covers exactly the legs added before the
    // check failed.
    for (const PathLeg& l : candidate.legs) {
      if (l.kind != PathLeg::Kind::Ride) continue;
      auto cut = cut_shape_at_stops(street, transit, PatternIdx::at(static_cast<size_t>(l.pattern)),
                                    static_cast<size_t>(l.board_pos), static_cast<size_t>(l.alight_pos));
      if (!cut) return CoreError::message("not supported: " + std::move(cut).error());
    }
    return fallback(why);
  };
  const std::optional<int32_t> first_access =
      path.empty() ? std::nullopt
                   : access_time_of_stop(step.access_stops, StopIdx(static_cast<uint32_t>(path.front().board_stop)));
  // An empty path also ends here, because it has no first boarding stop to look up.
  if (!first_access) return err(fail_check("its path does not start at an access stop"));
  // This clock holds the time at which the traveller is ready at the current stop; each transfer
  // and ride moves it on.
  int32_t at = wrapping_add_i32(departure, *first_access);
  for (size_t i = 0; i < path.size(); ++i) {
    const RaptorPathLeg& ride = path[i];
    const uint32_t board = static_cast<uint32_t>(ride.board_stop), alight = static_cast<uint32_t>(ride.alight_stop);
    // Alighting and boarding at the same stop needs no transfer leg; the time between the rides is
    // then counted as waiting.
    if (i > 0 && path[i - 1].alight_stop != ride.board_stop) {
      candidate.legs.push_back(
          PathLeg::transfer(static_cast<uint32_t>(path[i - 1].alight_stop), board, ride.walk_time, 0));
      at = wrapping_add_i32(at, ride.walk_time);
    }
    // Leaving at 28800 with 120 seconds of access gives 28920, so a ride boarding at 28980 has a
    // wait of 60. A negative wait would mean the vehicle left before the traveller arrived.
    const int32_t wait = wrapping_add_i32(ride.board_time, -at);
    if (wait < 0) return err(fail_check("its path boards before reaching the stop"));
    const PatternIdx pattern = PatternIdx::at(static_cast<size_t>(ride.pattern));
    // The cut needs positions within the pattern, not just stop numbers, so the ride times are
    // passed along with the two stops.
    const auto positions = ride_stop_positions(transit, pattern, board, alight, ride.board_time, ride.ride_time);
    if (!positions) return err(fail_check("its ride stops are not in its pattern"));
    const std::optional<TransitMode> mode = mode_of_route_type(transit.patterns[pattern].route_type);
    // An air route is treated like an unknown route type: both hand the pair over.
    if (!mode || *mode == TransitMode::AIR) return err(fail_check("a route type without a transit mode"));
    candidate.legs.push_back(
        PathLeg::ride(ride.ride_time, wait, 0, static_cast<uint64_t>(ride.pattern), positions->first, positions->second));
    at = wrapping_add_i32(ride.board_time, ride.ride_time);
  }
  // Adding up the legs must give the time the router reported. With departure 28800, a clock of
  // 29280 after the last ride and 200 seconds of egress, the sum is 200 - 28800 + 29280 = 680.
  if (wrapping_add_i32(wrapping_add_i32(egress_time, -departure), at) != travel_time)
    return err(fail_check("its path duration does not match its travel time"));

  // 11. to 14. Geometry, transfer walks, the access and the egress leg.
  const std::optional<Linkage> destination(e.linkage);
  // The candidate is moved away here, so fail_check, which reads its legs, must not be called
  // after this point.
  auto built = build_mc_itinerary(ctx, std::move(candidate), access, egress, destination, to.first, to.second,
                                  false, scratch);
  if (!built) return err(CoreError::message(std::move(built).error()));
  return std::move(built).value();
}

// Step 7 of the plan: limit, order, fastest, zero fares.
void select_plans(const ItineraryRequest& request, std::vector<ItineraryPlan>& plans) {
  // Without transit modes the limit of the street mode applies too, and the tighter one wins: 30
  // minutes of walking within a 60 minute trip gives 1800 seconds. A plan of exactly 1800 is kept,
  // since only longer ones are erased.
  int64_t limit = int64_t{60} * request.max_trip_duration;
  if (request.transit_modes.empty())
    limit = int64_t{60} * std::min(mode_minutes(request, request.mode), request.max_trip_duration);
  std::erase_if(plans, [&](const ItineraryPlan& p) { return p.travel_time > limit; });
  // Street trips come first, then plans with fewer legs, then faster ones. The sort is stable, so
  // plans equal in all three keep the order in which they were added.
  std::stable_sort(plans.begin(), plans.end(), [](const ItineraryPlan& a, const ItineraryPlan& b) {
    if (a.street_only != b.street_only) return a.street_only;
    if (a.leg_count != b.leg_count) return a.leg_count < b.leg_count;
    return a.travel_time < b.travel_time;
  });
  // The strict comparison keeps the earliest entry among equals. After the sort above, a street
  // trip therefore beats a transit trip of the same duration.
  if (request.shortest_path && !plans.empty()) {
    size_t best = 0;
    for (size_t i = 1; i < plans.size(); ++i)
      if (plans[i].travel_time < plans[best].travel_time) best = i;
    ItineraryPlan only = std::move(plans[best]);
    plans.clear();
    plans.push_back(std::move(only));
  }
  // A plan that has no fares yet gets a total of 0 and one zero per leg, so a request with a fare
  // structure finds fares on plans that were never priced.
  if (request.fare_structure) {
    for (ItineraryPlan& p : plans) {
      if (p.cumulative_fares_cents) continue;
      p.total_fare_cents = 0;
      p.cumulative_fares_cents = std::vector<int32_t>(p.legs.size(), 0);
    }
  }
}

}  // namespace

// Converts km/h to whole millimetres per second, for example 3.6 km/h to 1 m/s and then 1000. The
// middle steps use single precision on purpose of the result: computing in double throughout could
// give a different integer for some speeds.
int32_t raptor_walk_speed_mm_s(double walk_speed_kmh) noexcept {
  const float mps = static_cast<float>(walk_speed_kmh * 5.0 / 18.0);
  return saturating_i32(static_cast<double>(mps * 1000.0f));
}

Result<FastestPlanStep, CoreError> plan_fastest_itinerary(const PairContext& pair, ViaWayRecorder& recorder) {
  // The index is checked before either list is read, because an index past the end would read
  // foreign memory.
  if (pair.pair >= pair.origins.size() || pair.pair >= pair.destinations.size())
    internal_error("pair " + std::to_string(pair.pair) + " beyond the points");
  const ItineraryRequest& request = *pair.request;
  const PairPoint from = pair.origins[pair.pair], to = pair.destinations[pair.pair];
  std::vector<uint32_t>& scratch = *pair.scratch;
  FastestPlanStep step;
  // 1.
  if (!std::isfinite(from.first) || !std::isfinite(from.second) || !std::isfinite(to.first) ||
      !std::isfinite(to.second)) {
    // Coordinates that are not finite give an empty but successful step, so one bad point does not
    // fail the other pairs.
    step.multi_criteria = recorder.multi_criteria;
    return step;
  }
  // 2.
  std::optional<ItineraryPlan> direct =
      direct_street_trip(*pair.street, request, from.first, from.second, to.first, to.second, scratch, recorder);

  if (pair.transit) {
    const ItineraryTransitContext& ctx = *pair.transit;
    // 4. The multi-criteria builder's plans stand as they are.
    auto run_mc = [&](const std::optional<ItineraryPlan>& d, const std::optional<McFareTables>& fares)
        -> Result<FastestPlanStep, CoreError> {
      auto plans = mc_itineraries(ctx, from.first, from.second, to.first, to.second, d, fares, scratch, recorder);
      if (!plans) return err(std::move(plans).error());
      // Only the plans are replaced. Stop lists filled by an earlier fastest-trip attempt stay in
      // the step.
      step.plans = std::move(plans).value();
      step.multi_criteria = recorder.multi_criteria;
      // The step belongs to the enclosing function and is moved out here, so callers must return
      // this result at once.
      return std::move(step);
    };
    // Fares take precedence over shortest_path: with a fare calculator the pair goes to the
    // multi-criteria builder even if only the fastest trip is wanted. A missing fare limit is
    // passed as 0.
    if (ctx.fares) return run_mc(direct, McFareTables{&*ctx.fares, ctx.max_fare_cents.value_or(0)});
    if (!request.shortest_path) return run_mc(direct, std::nullopt);
    // 5. and 6.
    auto transit_plan = fastest_transit_plan(ctx, from, to, scratch, recorder, step);
    if (!transit_plan) {
      CoreError e = std::move(transit_plan).error();
      // Only hand-over failures lead to a second attempt; cancellation and other errors go back to
      // the caller unchanged.
      if (!is_fallback(e)) return err(std::move(e));
      // The flag is set before the direct trip is searched again with the same recorder. It also
      // becomes part of the result, where replays of a pair are compared by it.
      recorder.multi_criteria = true;
      std::optional<ItineraryPlan> again =
          direct_street_trip(*pair.street, request, from.first, from.second, to.first, to.second, scratch, recorder);
      return run_mc(again, std::nullopt);
    }
    // The direct trip goes in before the transit plan, which fixes their order should the sort
    // find them equal.
    if (direct) step.plans.push_back(std::move(*direct));
    if (transit_plan->has_value()) step.plans.push_back(std::move(**transit_plan));
  } else if (direct) {
    // 3.
    step.plans.push_back(std::move(*direct));
  }
  // 7.
  select_plans(request, step.plans);
  step.multi_criteria = recorder.multi_criteria;
  return step;
}

// Passes errors through and turns the plans into segments. The stop lists of the step are dropped
// here, so a caller that needs them has to use plan_fastest_itinerary.
Result<PairItineraries, CoreError> build_fastest_itinerary(const PairContext& pair, ViaWayRecorder& recorder) {
  auto step = plan_fastest_itinerary(pair, recorder);
  if (!step) return err(std::move(step).error());
  PairItineraries out;
  out.itineraries = assemble_segments(std::move(step->plans));
  out.multi_criteria = recorder.multi_criteria;
  return out;
}

}  // namespace velkora
