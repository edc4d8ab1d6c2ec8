/*
 * Builds the index from stops to patterns and verifies that a transit layer is consistent.
 * check_layer_invariants works from the outside in: column lengths first, then stops, services and
 * patterns, with check_trip called for each trip, and last the totals that need every pattern
 * seen. Each stage relies on the ones before it for indexes in range, so the order of the checks
 * matters. The first broken rule ends the check with a text; the layer itself is only read there,
 * while fill_patterns_of_stop writes to it.
 */
#include "transit/layer.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace velkora {

// Replaces any earlier lists, so it can run again after patterns change. A stop without patterns
// keeps an empty list.
void fill_patterns_of_stop(TransitLayer& t) {
  t.patterns_of_stop.assign(t.stop_ids.size(), {});
  for (size_t p = 0; p < t.patterns.size(); ++p)
    for (uint32_t s : t.patterns[p].stops) {
      auto& list = t.patterns_of_stop.at(s);
      // Patterns come in ascending index, so a repeat can only be the last entry.
      if (list.empty() || list.back() != p) list.push_back(static_cast<uint32_t>(p));
    }
}

namespace {

std::string at_pattern(size_t p) { return "pattern " + std::to_string(p) + ": "; }

// The first problem of one trip of a pattern with `n` stop positions.
std::optional<std::string> check_trip(const Trip& trip, size_t n, size_t services) {
  // Comes first because the loops below index both vectors up to n. The caller has already refused
  // n == 0, so arrivals[0] exists further down.
  if (trip.arrivals.size() != n || trip.departures.size() != n)
    return "trip '" + trip.trip_id + "' does not have one arrival and one departure per stop";
  if (trip.service >= services) return "trip '" + trip.trip_id + "' names a service out of range";
  for (size_t i = 0; i < n; ++i) {
    // Equal times pass: a trip may arrive in the second it left the stop before, and leave in the
    // second it arrives.
    if (i > 0 && trip.arrivals[i] < trip.departures[i - 1])
      return "trip '" + trip.trip_id + "' arrives before it left the stop before";
    if (trip.departures[i] < trip.arrivals[i]) return "trip '" + trip.trip_id + "' leaves before it arrives";
  }
  const auto& f = trip.frequencies;
  if (f.empty()) return std::nullopt;
  if (trip.arrivals[0] != 0)
    return "trip '" + trip.trip_id + "' runs by frequency but its first arrival is not 0";
  // The lowest int32_t, written as a difference because 2147483648 does not fit an int.
  constexpr int32_t kUnreadable = -2147483647 - 1;
  size_t unreadable = 0, readable = 0;
  bool all_negative = true;
  for (const auto& e : f) {
    if (e.end_time < e.start_time)
      return "trip '" + trip.trip_id + "' has a frequency entry ending before it starts";
    if (e.start_time == kUnreadable) {
      ++unreadable;
    } else {
      ++readable;
      all_negative = all_negative && e.start_time < 0;
    }
  }
  if (unreadable > 1) return "trip '" + trip.trip_id + "' has more than one unreadable frequency start";
  // The unreadable start goes first only if readable starts exist and all are negative: beside -50
  // and -10 it leads, beside -50 and 10 it stands last. Alone, it is front and back at once.
  const bool unreadable_first = unreadable && readable && all_negative;
  if (unreadable && (unreadable_first ? f.front().start_time : f.back().start_time) != kUnreadable)
    return "trip '" + trip.trip_id + "' has its unreadable frequency start in the wrong place";
  // Bounds of the readable entries, leaving out the unreadable one at either end. For three
  // entries with the unreadable one in front, from is 1 and to is 3, so just the last two are
  // compared.
  const size_t from = unreadable_first ? 1 : 0, to = f.size() - (unreadable && !unreadable_first ? 1 : 0);
  for (size_t i = from + 1; i < to; ++i)
    if (!(f[i - 1].start_time < f[i].start_time))
      return "trip '" + trip.trip_id + "' has frequency entries out of order or sharing a start time";
  return std::nullopt;
}

}  // namespace

// Every length is compared before any element is read, since the later loops index one column by
// positions of another.
std::optional<std::string> check_layer_invariants(const TransitLayer& t) {
  const size_t S = t.stop_ids.size(), V = t.services.size(), P = t.patterns.size();
  const size_t R = t.routes.size(), H = t.shapes.size();
  if (t.stop_lat.size() != S || t.stop_lon.size() != S || t.stop_vertex.size() != S ||
      t.stop_names.size() != S)
    return "the per-stop columns differ in length";
  // An empty list column means fill_patterns_of_stop has not run yet, which is allowed.
  if (!t.patterns_of_stop.empty() && t.patterns_of_stop.size() != S)
    return "patterns_of_stop is not one list per stop";
  if (t.service_ids.size() != V) return "the per-service columns differ in length";
  if (t.pattern_route.size() != P || t.pattern_shape.size() != P || t.pattern_shape_positions.size() != P)
    return "the per-pattern columns differ in length";
  if (S > 0 && t.feeds.empty()) return "stops without any feed name";

  // Stops: the feeds' ranges in order, by the name in front of each id; within
  // a feed ascending byte order of stop_id (so ids are unique).
  std::vector<uint32_t> stop_feed(S);
  // Moves forward only, so a stop of an earlier feed that follows a later feed's stops finds no
  // match and is refused.
  size_t feed = 0;
  for (size_t s = 0; s < S; ++s) {
    auto of_feed = [&](size_t k) {
      const std::string& name = t.feeds[k];
      // The length test makes the read at name.size() valid, and the colon stops a feed "bus" from
      // claiming the stop "bus2:7".
      return t.stop_ids[s].size() > name.size() && t.stop_ids[s].compare(0, name.size(), name) == 0 &&
             t.stop_ids[s][name.size()] == ':';
    };
    while (feed < t.feeds.size() && !of_feed(feed)) ++feed;
    if (feed == t.feeds.size())
      return "stop " + std::to_string(s) + " is not in the range of any feed in order";
    stop_feed[s] = static_cast<uint32_t>(feed);
    // Compared only within one feed; the first stop of a feed may sort below the last stop of the
    // feed before.
    if (s > 0 && stop_feed[s - 1] == feed && !(t.stop_ids[s - 1] < t.stop_ids[s]))
      return "stops " + std::to_string(s - 1) + " and " + std::to_string(s) +
             " are not in byte order of stop_id";
  }
  for (size_t s = 0; s < S; ++s)
    if (t.stop_vertex[s] < -1) return "stop " + std::to_string(s) + " has a vertex below -1";

  // Services: each feed's range ascending, so the list breaks its byte order
  // at most once per later feed.
  size_t service_breaks = 0;
  // Service ids carry no feed name, so borders cannot be seen here. With two feeds, A C B D has
  // one break and passes; a second break would fail.
  for (size_t v = 1; v < V; ++v)
    if (!(t.service_ids[v - 1] < t.service_ids[v])) ++service_breaks;
  if (service_breaks + 1 > std::max<size_t>(t.feeds.size(), 1))
    return "services are not in byte order of service_id within each feed";

  // Patterns.
  std::vector<int64_t> route_feed(R, -1), shape_feed(H, -1), service_feed(V, -1);
  // Each counter is the lowest index not used so far. A pattern may reuse a lower index or take
  // exactly this one: routes 0, 0, 1, 0, 2 pass, while 0, 2 fails at the 2.
  size_t next_route = 0, next_shape = 0;
  int64_t previous_feed = -1;
  bool any_frequency = false, any_schedule = false;
  for (size_t p = 0; p < P; ++p) {
    const Pattern& pt = t.patterns[p];
    const size_t n = pt.stops.size();
    if (n == 0) return at_pattern(p) + "no stops";
    if (pt.pickup_allowed.size() != n || pt.drop_off_allowed.size() != n)
      return at_pattern(p) + "pickup or drop-off flags are not one per stop";
    for (uint32_t s : pt.stops)
      if (s >= S) return at_pattern(p) + "a stop out of range";
    // Safe to read only after the checks for no stops and for stops out of range.
    const int64_t f = stop_feed[pt.stops[0]];
    for (uint32_t s : pt.stops)
      if (stop_feed[s] != f) return at_pattern(p) + "stops of two feeds";
    if (f < previous_feed) return at_pattern(p) + "its feed comes before the feed of the pattern before";
    previous_feed = f;

    const RouteIdx r = t.pattern_route[p];
    if (r.pos() >= R) return at_pattern(p) + "a route out of range";
    if (r.pos() > next_route) return at_pattern(p) + "routes are not in the order of first use";
    if (r.pos() == next_route) ++next_route;
    // A value of -1 means no pattern has used the route yet; the first use fixes its feed for the
    // rest.
    if (route_feed[r.pos()] >= 0 && route_feed[r.pos()] != f)
      return at_pattern(p) + "a route of another feed";
    route_feed[r.pos()] = f;
    if (t.routes[r].route_id != pt.route_id || t.routes[r].route_type != pt.route_type)
      return at_pattern(p) + "its route has another route_id or route_type";

    if (const auto& h = t.pattern_shape[p]) {
      if (h->pos() >= H) return at_pattern(p) + "a shape out of range";
      if (h->pos() > next_shape) return at_pattern(p) + "shapes are not in the order of first use";
      if (h->pos() == next_shape) ++next_shape;
      if (shape_feed[h->pos()] >= 0 && shape_feed[h->pos()] != f)
        return at_pattern(p) + "a shape of another feed";
      shape_feed[h->pos()] = f;
    }
    if (const auto& positions = t.pattern_shape_positions[p]) {
      if (!t.pattern_shape[p]) return at_pattern(p) + "stop positions without a shape";
      if (positions->size() != n) return at_pattern(p) + "stop positions are not one per stop";
      const size_t points = t.shapes[*t.pattern_shape[p]].size();
      for (const ShapePosition& sp : *positions) {
        if (sp.segment >= points) return at_pattern(p) + "a stop position beyond the shape";
        if (!std::isnan(sp.fraction) && !(sp.fraction >= 0 && sp.fraction < 1))
          return at_pattern(p) + "a stop position's fraction outside 0 to 1";
        // The last point starts no segment, so it is written as its own index with fraction 0.
        // With 5 points, segment 4 takes fraction 0 and nothing else; NaN fails here as well.
        if (sp.segment + 1 == points && !(sp.fraction == 0))
          return at_pattern(p) + "a position past the last point";
      }
    }

    bool frequency = false, scheduled = false;
    std::vector<uint32_t> services;
    for (size_t k = 0; k < pt.trips.size(); ++k) {
      const Trip& trip = pt.trips[k];
      // Must precede the lines below, which index service_feed by the trip's service and read
      // departures[0].
      if (auto e = check_trip(trip, n, V)) return at_pattern(p) + *e;
      (trip.frequencies.empty() ? scheduled : frequency) = true;
      services.push_back(trip.service);
      if (service_feed[trip.service] >= 0 && service_feed[trip.service] != f)
        return at_pattern(p) + "a service of another feed";
      service_feed[trip.service] = f;
      if (k > 0) {
        const Trip& before = pt.trips[k - 1];
        // Comparing neighbours is enough for the whole order. The strict comparison also refuses
        // two trips with the same first departure and the same trip_id.
        if (trip.departures[0] < before.departures[0] ||
            (trip.departures[0] == before.departures[0] && !(before.trip_id < trip.trip_id)))
          return at_pattern(p) + "trips are not sorted by first departure, then trip_id";
      }
    }
    // The trips are sorted by now, so last minus first is the widest gap. It is taken in 64 bits
    // because -1 to 2147483647 gives 2147483648, which is refused but would overflow 32 bits.
    if (!pt.trips.empty() &&
        int64_t{pt.trips.back().departures[0]} - pt.trips.front().departures[0] >= (int64_t{1} << 31))
      return at_pattern(p) + "first departures 2^31 s or more apart";
    // Rebuilds the expected list from the trips. A pattern without trips must therefore have no
    // services and both flags false.
    std::sort(services.begin(), services.end());
    services.erase(std::unique(services.begin(), services.end()), services.end());
    if (services != pt.services) return at_pattern(p) + "services are not those of its trips, ascending";
    if (frequency != pt.has_frequency_trips || scheduled != pt.has_scheduled_trips)
      return at_pattern(p) + "flags do not match its trips";
    any_frequency = any_frequency || frequency;
    any_schedule = any_schedule || scheduled;
  }
  // The counters rose by one per newly used index, so a value short of the column's length means
  // unused entries at its end.
  if (next_route != R) return "a route that no pattern uses";
  if (next_shape != H) return "a shape that no pattern uses";
  for (size_t h = 0; h < H; ++h)
    if (t.shapes[ShapeIdx::at(h)].size() < 2)
      return "shape " + std::to_string(h) + " has fewer than two points";
  // Services referenced by the feeds in feed order.
  int64_t last = -1;
  // Services without a trip keep -1 and are skipped. Feeds 0, 0, -1, 1 pass, while 0, 1, 0 fails.
  for (size_t v = 0; v < V; ++v)
    if (service_feed[v] >= 0) {
      if (service_feed[v] < last) return "services of the feeds interleave";
      last = service_feed[v];
    }
  if (any_frequency != t.has_frequencies || any_schedule != t.has_schedules)
    return "the layer's flags do not match its patterns";

  if (!t.patterns_of_stop.empty()) {
    // Recomputed independently with the same rule as fill_patterns_of_stop, so a stale index shows
    // up as a difference.
    std::vector<std::vector<uint32_t>> expected(S);
    for (size_t p = 0; p < P; ++p)
      for (uint32_t s : t.patterns[p].stops)
        if (expected[s].empty() || expected[s].back() != p) expected[s].push_back(static_cast<uint32_t>(p));
    for (size_t s = 0; s < S; ++s)
      if (expected[s] != t.patterns_of_stop[s])
        return "patterns_of_stop does not list the patterns of stop " + std::to_string(s);
  }
  return std::nullopt;
}

}  // namespace velkora
