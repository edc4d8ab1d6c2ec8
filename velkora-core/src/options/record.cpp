/*
 * Merges the journeys of one pair that differ only in when they leave and how long they take. The
 * signature and the description are both made from the ride legs, with leg_pattern,
 * stop_at_position and leg_route turning a leg's indices into transit layer entries and checking
 * their ranges. record_option builds the key, then either extends the group found under it or
 * starts a new one.
 */
#include "options/record.hpp"

#include <string>
#include <utility>

#include "base/text.hpp"
#include "street/mode.hpp"
#include "transit/mode.hpp"

namespace velkora {

namespace {

const Pattern& leg_pattern(const TransitLayer& transit, const OptionLeg& leg) {
  if (leg.pattern() < 0 || static_cast<size_t>(leg.pattern()) >= transit.patterns.size())
    internal_error("an option's ride on pattern " + std::to_string(leg.pattern()) + " outside the transit layer");
  return transit.patterns[PatternIdx(static_cast<uint32_t>(leg.pattern()))];
}

// Legs hold positions along the pattern, not stop numbers: with stops {7, 9, 12}, position 2 is
// stop 12.
uint32_t stop_at_position(const Pattern& pattern, int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= pattern.stops.size())
    internal_error("an option's ride at position " + std::to_string(position) + " outside its pattern");
  return pattern.stops[static_cast<size_t>(position)];
}

// A negative pattern needs no test of its own, because the cast makes it a huge index that fails
// the size check.
RouteIdx leg_route(const TransitLayer& transit, const OptionLeg& leg) {
  const PatternIdx p(static_cast<uint32_t>(leg.pattern()));
  if (p.value() >= transit.pattern_route.size()) internal_error("an option's pattern without a route");
  const RouteIdx r = transit.pattern_route[p];
  if (r.value() >= transit.routes.size()) internal_error("an option's route outside the transit layer");
  return r;
}

}  // namespace

// Travel order is kept, so the first n entries are the first n rides; path_candidate relies on
// this for its cumulative fares.
std::vector<FareRide> option_fare_rides(std::span<const OptionLeg> legs) {
  std::vector<FareRide> rides;
  for (const OptionLeg& leg : legs)
    if (leg.is_ride()) rides.push_back({PatternIdx(static_cast<uint32_t>(leg.pattern())), leg.board_time()});
  return rides;
}

// A ride on route 5 from stop 7 to stop 12 adds 5, 7, 12. Rides on different patterns of one route
// between the same stops therefore look alike, and transfer legs leave no trace.
std::vector<uint32_t> ride_signature(const TransitLayer& transit, const TripOptionsRequest& request,
                                     std::span<const OptionLeg> legs) {
  std::vector<uint32_t> s{1, static_cast<uint32_t>(request.mode), static_cast<uint32_t>(request.egress_mode)};
  for (const OptionLeg& leg : legs) {
    if (!leg.is_ride()) continue;
    const Pattern& pattern = leg_pattern(transit, leg);
    s.push_back(leg_route(transit, leg).value());
    s.push_back(stop_at_position(pattern, leg.board_position()));
    s.push_back(stop_at_position(pattern, leg.alight_position()));
  }
  return s;
}

std::string_view option_mode_name(int32_t route_type) noexcept {
  const std::optional<TransitMode> m = mode_of_route_type(route_type);
  return m ? transit_mode_text(*m) : transit_mode_text(TransitMode::AIR);
}

std::string option_description(const TransitLayer* transit, const TripOptionsRequest& request,
                               const OptionPath* path) {
  std::string d(street_mode_text(request.mode));
  if (path == nullptr) return d;
  if (transit == nullptr) internal_error("a transit option without a transit layer");
  for (const OptionLeg& leg : path->legs) {
    if (!leg.is_ride()) continue;
    const Pattern& pattern = leg_pattern(*transit, leg);
    // leg_route has already checked the index used here.
    const Route& route = transit->routes[leg_route(*transit, leg)];
    d += " > ";
    d += option_mode_name(pattern.route_type);
    d += ' ';
    d += route.route_short_name && !route.route_short_name->empty() ? *route.route_short_name : route.route_id;
  }
  d += " > ";
  d += street_mode_text(request.egress_mode);
  return d;
}

void record_option(OptionMap& map, const TripOptionsContext& context, const OptionSummary& summary,
                   int32_t departure, std::optional<OptionPath> path, std::vector<uint32_t> signature) {
  // The total time is left out of the key and kept only in best, so runs of 1800 s and 1740 s of
  // the same journey share a group.
  OptionKey key{std::move(signature), summary.fare, static_cast<uint32_t>(summary.transfers), summary.walk};
  const OptionBest best{summary.total_time, summary.fare, summary.transfers, summary.walk};
  auto it = map.find(key);
  if (it != map.end()) {
    OptionGroup& g = it->second;
    // Both lists grow together, so that entry i of each belongs to the same departure.
    g.departures.push_back(departure);
    g.total_times.push_back(summary.total_time);
    // Strictly less, so the earliest recorded wins a tie: totals 1800, 1740, 1740 at 28800, 28860,
    // 28920 leave 28860 as best departure. Figures, departure and path must change together, since
    // the itinerary is later built from all three.
    if (summary.total_time < g.best.total_time) {
      g.best = best;
      g.best_departure = departure;
      g.best_path = std::move(path);
    }
    return;
  }
  if (context.request == nullptr) internal_error("an option recorded without its request");
  OptionGroup g;
  g.departures.push_back(departure);
  g.total_times.push_back(summary.total_time);
  // Must come before path is moved into the group below. It is made once per group and not renewed
  // when a faster journey replaces the best.
  g.description = option_description(context.transit, *context.request, path ? &*path : nullptr);
  g.best = best;
  g.best_departure = departure;
  g.best_path = std::move(path);
  map.emplace(std::move(key), std::move(g));
}

}  // namespace velkora
