/*
 * Builds the rows of a travel-time request from one shared set-up and one pass per origin.
 * prepare_expanded_search checks the request once and fixes links, egress lists, timetable and
 * routers in a context that is only read afterwards. For each origin, origin_rows runs
 * search_expanded_origin, then for each destination destination_trips followed by one of the two
 * row rules. The stages talk through ExpandedBuffers: the search leaves its rows, pool and access
 * times there, and each destination overwrites the trip lists, so its rows must be made before the
 * next destination is begun. With no stop in reach, the range search is skipped and the row rules
 * get direct trips only.
 */
#include "analysis/expanded_search.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "analysis/transit_matrix.hpp"
#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/jcompat.hpp"
#include "raptor/context.hpp"
#include "street/routing/router.hpp"
#include "street/scenario/apply.hpp"

namespace velkora {

namespace {

// The largest value of `p`, lowered to `limit`.
int32_t bound_of(std::span<const int32_t> p, int32_t limit) noexcept {
  // An empty span leaves INT32_MIN as the result, a bound no stop can beat, so
  // best_destination_time then skips every stop.
  int32_t m = INT32_MIN;
  for (int32_t v : p) m = std::max(m, v);
  return std::min(m, limit);
}

// A trip's total in whole seconds, rounded half up, as a 64-bit value.
int64_t total_seconds(const PathSummary& s) noexcept {
  // 0.125 minutes is 7.5 s: the floor is 7, the fraction 0.5 reaches the half, and the result is
  // 8. The fraction is compared rather than 0.5 being added first, since that sum could itself
  // round up for a value just below a half.
  const double x = s.total_time * 60.0;
  const double f = std::floor(x);
  return saturating_i64(x - f >= 0.5 ? f + 1.0 : f);
}

}  // namespace

ExpandedEgress egress_list_in_hash_order(std::span<const std::pair<StopIdx, int32_t>> amounts,
                                         int32_t speed, int32_t limit,
                                         std::span<uint8_t> targets) {
  TroveIntSet set;
  for (const auto& [stop, amount] : amounts) {
    trove_add(set, static_cast<int32_t>(stop.value()));
    // Flagged before the time limit is applied, so a stop that is dropped below still counts as a
    // target. Flags are only ever set here, which lets one array collect the stops of all
    // destinations; it needs an entry for every stop index.
    targets[stop.value()] = 1;
  }
  ExpandedEgress out;
  out.reserve(amounts.size());
  set.for_each([&](int32_t key) {
    // The set gives back bare keys, so the amount is found again by binary search. This relies on
    // `amounts` being ascending by stop; the casts to uint32_t undo the cast made when the key was
    // added.
    const auto it = std::lower_bound(
        amounts.begin(), amounts.end(), static_cast<uint32_t>(key),
        [](const std::pair<StopIdx, int32_t>& a, uint32_t s) { return a.first.value() < s; });
    if (it == amounts.end() || it->first.value() != static_cast<uint32_t>(key))
      internal_error("stop in egress table");
    // At 1000 mm/s an amount of 90,500 mm gives 90 s, which a limit of 91 keeps and a limit of 90
    // drops. For driving the caller passes speed 1, so the seconds pass through unchanged. `speed`
    // must not be zero.
    const int32_t seconds = it->second / speed;
    if (seconds < limit) out.emplace_back(it->first, seconds);
  });
  return out;
}

void best_destination_time(std::span<const int32_t> rows, size_t stops,
                           std::span<const int32_t> stop_minimum, const PathPool& pool,
                           std::span<const std::pair<StopIdx, int32_t>> egress, int32_t limit,
                           DestinationTrips& trips) {
  std::span<int32_t> p(trips.time);
  const size_t n = p.size();
  // The slowest iteration sets the bound, because a stop is worth scanning as long as it could
  // improve that one.
  int32_t bound = bound_of(p, limit);
  for (const auto& [stop, e] : egress) {
    const size_t s = stop.value();
    // The minimum plus the egress is the best this stop can offer in any iteration. With current
    // times 1500 and 1800 and a limit of 3600 the bound is 1800, so a stop with minimum 1500 and
    // egress 300 is skipped: 1800 is not strictly better. The saturating sum keeps a very large
    // minimum from wrapping to a negative time that would pass the test.
    if (saturating_add_i32(stop_minimum[s], e) >= bound) continue;
    const int32_t target = pool.stop_targets[s];
    for (size_t i = 0; i < n; ++i) {
      const int32_t v = rows[i * stops + s];
      // A cheap rejection before the egress is added: egress times are not negative, so a stop
      // time already at or above the current value cannot win.
      if (v >= limit || v >= p[i]) continue;
      const int32_t t = saturating_add_i32(v, e);
      if (t >= limit || t >= p[i]) continue;
      p[i] = t;
      if (target >= 0) {
        // Path and egress are stored together, so trips.egress[i] is always the egress of the stop
        // that trips.path[i] ends at. A negative target means the pool has no slot for this stop.
        const int32_t path = pool.path_of(i, static_cast<size_t>(target));
        if (path != -1) {
          trips.path[i] = path;
          trips.egress[i] = e;
        }
      }
    }
    // Times only go down, so the bound can only tighten, and later stops in the list are skipped
    // more often.
    bound = bound_of(p, limit);
  }
}

Result<Unit, std::string> departure_rows(const RowRule& rule, const OriginTrips& origin,
                                         RoutesTexts& routes, DestinationTrips& trips,
                                         const DestinationChoice& choice,
                                         std::vector<ExpandedRow>& out) {
  if (!choice.direct && !choice.any_path) return Unit{};
  // The direct trip is the same for every minute and draw, so its breakdown is made once. Without
  // a direct trip this is empty, and the filler rows below are still written but carry no
  // breakdown.
  const std::optional<BreakdownRow> direct =
      choice.direct ? breakdown_row(*choice.direct, rule.limit) : std::nullopt;
  for (int32_t k = 0; k < rule.time_window; ++k) {
    const int32_t departure = wrapping_add_i32(rule.departure_time, wrapping_mul_i32(60, k));
    auto listed = describe_path(origin, routes, trips, k);
    if (!listed.ok()) return err(std::move(listed).error());
    const std::span<const PathSummary> list = listed.value();
    int32_t draw = 0;
    for (const PathSummary& s : list)
      out.push_back(ExpandedRow{choice.destination, departure, ++draw, breakdown_row(s, rule.limit)});
    // Continues the draw numbers of the loop above: with 5 draws and 2 listed trips, draws 1 and 2
    // are the trips and 3 to 5 the direct trip. When the list already has as many trips as draws,
    // nothing is added.
    for (uint64_t d = list.size(); d < rule.draws_per_minute; ++d)
      out.push_back(ExpandedRow{choice.destination, departure, ++draw, direct});
  }
  return Unit{};
}

Result<Unit, std::string> arrival_row(const RowRule& rule, const OriginTrips& origin,
                                      RoutesTexts& routes, DestinationTrips& trips,
                                      const DestinationChoice& choice,
                                      std::vector<ExpandedRow>& out) {
  if (!choice.direct && !choice.any_path) return Unit{};
  // Going down from the last minute and returning at the first hit is what makes the row the
  // latest departure; no earlier minute is described after that.
  for (int32_t k = rule.time_window - 1; k >= 0; --k) {
    const int32_t departure = wrapping_add_i32(rule.departure_time, wrapping_mul_i32(60, k));
    auto listed = describe_path(origin, routes, trips, k);
    if (!listed.ok()) return err(std::move(listed).error());
    const std::span<const PathSummary> list = listed.value();
    for (size_t i = 0; i < list.size(); ++i) {
      // With departure_time 28800 and a 60-minute window the deadline is 32400. A 20-minute trip
      // at minute 41 leaves at 31260 and ends at 32460, too late; at minute 40 it leaves at 31200
      // and ends exactly at 32400, which counts.
      if (total_seconds(list[i]) + departure <= rule.deadline) {
        out.push_back(ExpandedRow{choice.destination, departure, static_cast<int32_t>(i + 1),
                                  breakdown_row(list[i], rule.limit)});
        return Unit{};
      }
    }
    // The direct trip is tried only after the minute's listed trips have failed, and only if some
    // draw was left without a trip. Its row carries draw 1 however many trips were listed.
    if (list.size() < rule.draws_per_minute && choice.direct &&
        total_seconds(*choice.direct) + departure <= rule.deadline) {
      out.push_back(
          ExpandedRow{choice.destination, departure, 1, breakdown_row(*choice.direct, rule.limit)});
      return Unit{};
    }
  }
  return Unit{};
}

size_t expanded_row_count(const ExpandedRows& rows) noexcept {
  size_t n = 0;
  for (const auto& list : rows) n += list.size();
  return n;
}

// ---- the set-up ----------------------------------------------------------------

namespace {

const char* direct_trip_text(StreetMode m) noexcept {
  switch (m) {
    case StreetMode::Bicycle: return "[BICYCLE]";
    case StreetMode::Car: return "[CAR]";
    case StreetMode::Walk: break;
  }
  return "[WALK]";
}

}  // namespace

Result<ExpandedSearchContext, CoreError> prepare_expanded_search(
    const Network& network, std::span<const GeoPoint> destinations, const SearchOptions& o) {
  const TransitLayer& transit = *network.transit_layer;
  const StreetLayer& street = network.street_layer;
  if (destinations.size() > kMaxExpandedDestinations)
    return err(CoreError::message("at most 5000 destinations are supported with paths"));
  if (auto e = validate_search_options(o)) return err(CoreError::message(std::move(*e)));
  // Sizes one origin's search before any costly work: 50,000 stops, 120 minutes and 50 draws make
  // 300,000,000 stop-iterations, over the limit of 268,435,456, while 5 draws make 30,000,000 and
  // pass.
  const uint64_t stops = std::max<uint64_t>(transit.stop_ids.size(), 1);
  const uint64_t draws = transit.has_frequencies ? static_cast<uint64_t>(o.draws_per_minute) : 1;
  // Each factor is below 2^31 (checked with the options), the stops below
  // 2^32: the product cannot wrap.
  if (stops * static_cast<uint64_t>(o.time_window) * draws > kMaxExpandedStopIterations)
    return err(CoreError::message("time_window x draws_per_minute is too large for this network"));

  ExpandedSearchContext c;
  c.transit = &transit;
  c.walks = &network.walk_transfers;
  c.street = &street;
  c.options = &o;
  c.services = active_services(transit, o.date, weekday_index(o.date));
  {
    auto timetable = day_timetable(transit, c.services, o.transit_modes);
    if (!timetable.ok()) return err(CoreError::message(std::move(timetable).error()));
    c.timetable = std::move(timetable).value();
  }

  VK_TRY(c.egress_links, link_destinations_expanded(street, destinations, o.egress_mode,
                                                    o.n_threads, o.cancel));
  const std::optional<EgressTable> amounts =
      o.egress_mode == StreetMode::Walk
          ? walk_egress_to_points(transit, network.walk_transfers.stop_walk_tables, street,
                                  destinations, c.egress_links, o.n_threads, o.cancel)
          : street_egress_by_mode(street, transit, o.egress_mode, destinations, c.egress_links,
                                  o.n_threads, o.cancel);
  // The egress builders report a raised cancellation flag as an empty optional; a destination
  // without egress stops is an empty list instead.
  if (!amounts) return err(CoreError::cancelled());
  if (o.access_mode != o.egress_mode) {
    VK_TRY(c.access_links_apart, link_destinations_expanded(street, destinations, o.access_mode,
                                                            o.n_threads, o.cancel));
    // The choice of links is kept as a flag and resolved on each call of access_links(), so no
    // span into the context has to survive its move to the caller.
    c.links_apart = true;
  }
  VK_TRY(c.changed_street, apply_scenario(street, o.scenario, o.access_mode == StreetMode::Car));
  // Must follow apply_scenario, since street_layer() yields the changed copy only once it is set.
  // That copy is held by pointer and keeps its address when the context is moved.
  c.access_routers = build_access_routers(c.street_layer(), o);

  c.walk_speed = speed_mms(speed_mps(o.walk_speed));
  // The defaults serve driving, whose amounts are already seconds; walking and cycling replace
  // both the speed and the limit. Limits are minutes turned into seconds, so 30 minutes become
  // 1800.
  int32_t speed = 1, limit = o.max_car_time * 60;
  if (o.egress_mode == StreetMode::Walk) {
    speed = c.walk_speed;
    limit = o.max_walk_time * 60;
  } else if (o.egress_mode == StreetMode::Bicycle) {
    speed = speed_mms(speed_mps(o.bike_speed));
    limit = o.max_bike_time * 60;
  }
  // Sized and zeroed before the loop, because every call of egress_list_in_hash_order writes into
  // it by stop index.
  c.targets.assign(transit.stop_ids.size(), 0);
  c.egress.reserve(amounts->size());
  for (const EgressList& list : *amounts)
    c.egress.push_back(egress_list_in_hash_order(list, speed, limit, c.targets));
  c.draws_per_minute = draws;
  c.direct_text = direct_trip_text(o.access_mode);
  return c;
}

// ---- the workers -----------------------------------------------------------------

OriginReach search_expanded_origin(const ExpandedSearchContext& c, double lat, double lon,
                                   ExpandedBuffers& b) {
  const SearchOptions& o = *c.options;
  const TransitLayer& transit = *c.transit;
  OriginTrips& origin = b.origin;
  // Filled before the early returns, because the row rules also read it when no stop is reached;
  // the reset leaves no iterations of the previous origin behind.
  origin = OriginTrips{};
  origin.layer = &transit;
  // Points into the same buffers object, so `b` must not be copied or moved between this search
  // and the last use of its origin.
  origin.pool = &b.pool;
  origin.window_end = o.departure_time + 60 * o.time_window;
  origin.time_window = o.time_window;
  origin.draws_per_minute = c.draws_per_minute;
  if (!origin_access_search(c.access_routers, c.street_layer(), transit, lat, lon,
                            c.access_links(), b.access))
    return OriginReach::Unlinked;
  if (b.access.access_stops.empty()) return OriginReach::NoStop;

  const RaptorParams p = origin_raptor_params(o, c.walk_speed, lat, lon);
  range_raptor_with_paths(transit, c.walks->transfers, c.timetable, b.access.access_stops, p,
                          o.cancel, c.targets, b.rows, b.pool, b.raptor);
  // Checked before the rows are read, so the results of an interrupted search are never evaluated.
  if (o.cancel.is_cancelled()) return OriginReach::Cancelled;

  const size_t n_stops = transit.stop_ids.size();
  // At least 1, so that a network without stops does not divide by zero below. With 10 stops,
  // 1,200 values are 120 iterations.
  const size_t row = std::max<size_t>(n_stops, 1);
  const uint64_t n = b.rows.size() / row;
  b.stop_minimum.assign(n_stops, kUnreached);
  for (uint64_t i = 0; i < n; ++i) {
    const int32_t* values = b.rows.data() + i * row;
    for (size_t s = 0; s < n_stops; ++s) b.stop_minimum[s] = std::min(b.stop_minimum[s], values[s]);
  }
  // Replaces the context's value set above with the number of iterations per minute for the
  // parameters this search ran with.
  origin.draws_per_minute = iterations_per_minute(transit, p);
  origin.iterations = n;
  b.access_times.assign(n_stops, -1);
  for (const auto& [stop, t] : b.access.access_stops) b.access_times[stop.pos()] = t;
  origin.access = b.access_times;
  // The route texts belong to the paths of one pool, so they are reset to the size of the pool
  // just filled.
  b.routes.reset(b.pool.paths.size());
  return OriginReach::Searched;
}

DestinationChoice destination_trips(const ExpandedSearchContext& c, size_t d, ExpandedBuffers& b) {
  const uint64_t n = b.origin.iterations;
  const size_t row = std::max<size_t>(c.transit->stop_ids.size(), 1);
  DestinationTrips& t = b.trips;
  // Every iteration starts from the direct time without a path, the state best_destination_time
  // expects; the assignments also wipe the previous destination.
  t.time.assign(n, b.access.direct_times[d]);
  t.path.assign(n, -1);
  t.egress.assign(n, 0);
  best_destination_time(b.rows, row, b.stop_minimum, b.pool, c.egress[d],
                        c.options->max_trip_duration * 60, t);
  // Summaries of a minute derive from the lists just changed, so those of the previous destination
  // must go before describe_path is called.
  t.clear_minutes(c.options->time_window);
  DestinationChoice choice;
  choice.destination = static_cast<uint32_t>(d);
  // Only iterations without a path count. If the direct time is 1500 s and transit wins in two of
  // three iterations, `any_path` is set and the direct trip takes 1500 s; if transit wins in all
  // three, there is no direct trip to fill draws with.
  int32_t fastest = kUnreached;  // the first of the direct trips in the trip order
  for (uint64_t i = 0; i < n; ++i) {
    if (t.path[i] != -1)
      choice.any_path = true;
    else if (t.time[i] != kUnreached)
      fastest = std::min(fastest, t.time[i]);
  }
  if (fastest != kUnreached)
    choice.direct = direct_trip_summary(c.direct_text, seconds_to_minutes(fastest));
  return choice;
}

RowRule row_rule(const ExpandedSearchContext& c, ExpandedRule kind) {
  const SearchOptions& o = *c.options;
  RowRule r;
  r.departure_time = o.departure_time;
  r.time_window = o.time_window;
  r.draws_per_minute = c.draws_per_minute;
  // The arrival driver insists that both options are equal, so there the two branches give the
  // same number.
  r.limit = kind == ExpandedRule::Departure ? o.max_trip_duration : o.time_window;
  r.deadline = o.departure_time + 60 * o.time_window;
  return r;
}

namespace {

template <ExpandedRule kKind>
Result<std::vector<ExpandedRow>, CoreError> origin_rows(const ExpandedSearchContext& c,
                                                        const RowRule& rule, double lat,
                                                        double lon, ExpandedBuffers& b) {
  // Rows go to the worker's scratch list, which keeps its capacity from
  // origin to origin, and leave in a list of their exact size.
  std::vector<ExpandedRow>& out = b.scratch;
  // Needed at the start as well as in `done`: an origin that ended in an error returned without
  // emptying the list.
  out.clear();
  auto done = [&]() -> Result<std::vector<ExpandedRow>, CoreError> {
    std::vector<ExpandedRow> rows(std::make_move_iterator(out.begin()),
                                  std::make_move_iterator(out.end()));
    out.clear();
    return rows;
  };
  auto rows_of = [&](const DestinationChoice& choice) {
    return kKind == ExpandedRule::Departure
               ? departure_rows(rule, b.origin, b.routes, b.trips, choice, out)
               : arrival_row(rule, b.origin, b.routes, b.trips, choice, out);
  };
  const size_t n_dest = c.egress.size();
  switch (search_expanded_origin(c, lat, lon, b)) {
    // Both give an empty list rather than an error, so an origin off the street network does not
    // fail the run.
    case OriginReach::Unlinked:
    case OriginReach::Cancelled:
      return done();
    case OriginReach::NoStop:
      // The direct trips alone, in whole minutes.
      for (size_t d = 0; d < n_dest; ++d) {
        const int32_t s = b.access.direct_times[d];
        // Truncated before the comparison: 1859 s become 30 minutes and pass a limit of 30. The
        // unreached mark is kept undivided, so that it cannot turn into a smaller number of
        // minutes.
        const int32_t x = s == kUnreached ? kUnreached : s / 60;
        DestinationChoice choice;
        choice.destination = static_cast<uint32_t>(d);
        if (x <= c.options->max_trip_duration)
          choice.direct = direct_trip_summary(c.direct_text, static_cast<double>(x));
        // The trip lists are not rebuilt on this route, so the summaries left by the destination
        // before are cleared here.
        b.trips.clear_minutes(rule.time_window);
        auto r = rows_of(choice);
        if (!r.ok()) return err(CoreError::message(std::move(r).error()));
      }
      return done();
    case OriginReach::Searched:
      break;
  }
  for (size_t d = 0; d < n_dest; ++d) {
    if (c.options->cancel.is_cancelled()) return done();
    // `rows_of` reads the lists this call leaves in `b.trips`, so the two must stay paired for
    // each destination.
    const DestinationChoice choice = destination_trips(c, d, b);
    auto r = rows_of(choice);
    if (!r.ok()) return err(CoreError::message(std::move(r).error()));
  }
  return done();
}

template <ExpandedRule kKind>
Result<ExpandedRows, CoreError> run_expanded(const Network& network,
                                             std::span<const GeoPoint> origins,
                                             std::span<const GeoPoint> destinations,
                                             const SearchOptions& o) {
  // The context and the rule live here until all origins are gathered, which lets the lambdas
  // below hold them by reference. Buffers are made through the first lambda and are the only state
  // the work changes.
  VK_TRY(const ExpandedSearchContext c, prepare_expanded_search(network, destinations, o));
  const RowRule rule = row_rule(c, kKind);
  return gather_expanded_rows(
      o.n_threads, origins.size(), o.cancel, [&] { return ExpandedBuffers(*c.transit); },
      [&](size_t i, ExpandedBuffers& b) {
        return origin_rows<kKind>(c, rule, origins[i].lat, origins[i].lon, b);
      });
}

}  // namespace

// The template argument picks the row rule while `rule` only carries values, so `rule` should come
// from row_rule with the matching kind.
Result<std::vector<ExpandedRow>, CoreError> expanded_worker(const ExpandedSearchContext& c,
                                                            const RowRule& rule, double lat,
                                                            double lon, ExpandedBuffers& b) {
  return origin_rows<ExpandedRule::Departure>(c, rule, lat, lon, b);
}

Result<std::vector<ExpandedRow>, CoreError> arrival_worker(const ExpandedSearchContext& c,
                                                           const RowRule& rule, double lat,
                                                           double lon, ExpandedBuffers& b) {
  return origin_rows<ExpandedRule::Arrival>(c, rule, lat, lon, b);
}

// ---- the drivers -------------------------------------------------------------------

Result<ExpandedRows, CoreError> expanded_travel_time_matrix(const Network& network,
                                                            std::span<const GeoPoint> origins,
                                                            std::span<const GeoPoint> destinations,
                                                            const SearchOptions& options) {
  // Comes first because prepare_expanded_search dereferences the transit layer without testing it.
  if (!network.has_transit()) return err(CoreError::message(kNoPublicTransport));
  return run_expanded<ExpandedRule::Departure>(network, origins, destinations, options);
}

Result<ExpandedRows, CoreError> arrival_travel_time_matrix(const Network& network,
                                                           std::span<const GeoPoint> origins,
                                                           std::span<const GeoPoint> destinations,
                                                           const SearchOptions& options) {
  if (!network.has_transit()) return err(CoreError::message(kNoPublicTransport));
  // With equal values the deadline lies exactly one longest trip after the first minute: for 60
  // and 60, a trip leaving at minute 0 may use the full 60 minutes, and later minutes have less.
  if (options.time_window != options.max_trip_duration)
    return err(CoreError::message("an arrival search needs time_window = max_trip_duration"));
  return run_expanded<ExpandedRule::Arrival>(network, origins, destinations, options);
}

}  // namespace velkora
