/*
 * Collects the journeys between two points over a window of departure minutes and hands them to
 * rank_options. plan_options first makes what does not depend on the minute: the direct trip, the
 * access and egress stop lists and the bounds. It then runs search_departure for each minute on
 * one shared OptionSearch. Candidates are only indices into that search's labels and the egress
 * list, so option_path turns each into a path of its own before the next minute is searched. Fare
 * and signature are read from that path, and record_option merges equal journeys in the map.
 */
#include "options/plan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "itinerary/links.hpp"
#include "itinerary/mc.hpp"
#include "itinerary/transit.hpp"
#include "itinerary/via.hpp"
#include "street/link.hpp"

namespace velkora {

namespace {

// A stop listed in found_stops must also have an entry in reached_stops; a missing one is an
// internal error, not a time of 0.
int32_t reached_time(const P2pSearch& s, uint32_t stop) {
  const auto it = s.reached_stops.find(static_cast<int32_t>(stop));
  if (it == s.reached_stops.end()) internal_error("a found stop without its time");
  return it->second;
}

// The reported stops of a search as stops with their times, ascending by
// stop; walk is the time for a walking search.
std::vector<StopReach> reached_list(const P2pSearch& s, StreetMode mode) {
  std::vector<StopReach> out;
  out.reserve(s.found_stops.size());
  for (const uint32_t stop : s.found_stops) {
    const int32_t t = reached_time(s, stop);
    // Only time on foot counts as walk: a stop reached in 300 s becomes {stop, 300, 300} when
    // walking and {stop, 300, 0} in another mode.
    out.push_back({stop, t, mode == StreetMode::Walk ? t : 0});
  }
  // Candidates name their egress stop by position in a list built from this one, so sorting keeps
  // those positions independent of the order of found_stops.
  std::sort(out.begin(), out.end(), [](const StopReach& a, const StopReach& b) { return a.stop < b.stop; });
  return out;
}

// Departure k of the window: departure_time + 60 k, saturating.
int32_t departure_minute(const TripOptionsRequest& r, int32_t k) {
  // The product is formed in 64 bits, so a large k cannot overflow before the narrowing; 28800
  // with k = 3 gives 28980.
  return saturating_narrow_i32(int64_t{r.departure_time} + int64_t{60} * k);
}

}  // namespace

// Follows the parent links from the candidate's label. The search must still hold the labels of
// departure t0, and egress must be the same list that was given to that search, because the
// candidate stores only indices into both.
OptionPath option_path(const OptionSearch& search, const OptionCandidate& candidate,
                       std::span<const StopReach> egress, int32_t t0) {
  OptionPath path;
  // Parent links pass through this check too, so a chain that runs out before an access label ends
  // in an internal error and not in a read outside the vector.
  auto label_at = [&](int32_t i) -> const StopLabel& {
    if (i < 0 || static_cast<size_t>(i) >= search.labels.size()) internal_error("an option's label outside the search");
    return search.labels[static_cast<size_t>(i)];
  };
  int32_t i = candidate.label;
  for (;;) {
    const StopLabel& l = label_at(i);
    if (l.kind == LabelKind::Access) {
      path.access_stop = l.stop;
      // Label times are on the clock, so the departure is taken off: a label at 29100 with t0 =
      // 28800 gives 300 s of access.
      path.access_time = wrapping_sub_i32(l.time, t0);
      break;
    }
    const StopLabel& parent = label_at(l.parent);
    // The parent's time is the arrival at the boarding stop, so the wait is the difference:
    // arriving at 29100 and boarding at 29280 gives 180 s. A transfer's duration is likewise the
    // difference between the two label times.
    if (l.kind == LabelKind::Ride)
      path.legs.push_back(OptionLeg::ride(l.pattern, l.board_position, l.alight_position, l.board_time, l.time,
                                          wrapping_sub_i32(l.board_time, parent.time)));
    else
      path.legs.push_back(OptionLeg::transfer(static_cast<int32_t>(parent.stop), static_cast<int32_t>(l.stop),
                                              wrapping_sub_i32(l.time, parent.time)));
    i = l.parent;
  }
  // The walk went from the last leg to the first, while fares, signature and description need
  // travel order.
  std::reverse(path.legs.begin(), path.legs.end());
  if (candidate.egress >= egress.size()) internal_error("an option's egress element outside the egress list");
  path.egress_stop = egress[candidate.egress].stop;
  path.egress_time = egress[candidate.egress].time;
  return path;
}

Result<std::vector<TripOption>, CoreError> plan_options(const TripOptionsContext& context, uint64_t pair,
                                                        double from_lat, double from_lon, double to_lat,
                                                        double to_lon, std::vector<uint32_t>& scratch,
                                                        OptionSearch& search) {
  if (!std::isfinite(from_lat) || !std::isfinite(from_lon) || !std::isfinite(to_lat) || !std::isfinite(to_lon))
    return std::vector<TripOption>{};
  const TripOptionsRequest& request = *context.request;
  const ItineraryRequest& ir = context.itinerary_request;
  const StreetLayer& street = *context.street;

  // The pair's recorder: an empty memo, so that a backward car search
  // through a restriction with several via ways decides as a fresh network
  // does for this pair alone instead of refusing.
  ViaWayRecorder recorder;
  recorder.memo.emplace();

  // 1. The direct trip.
  const std::optional<ItineraryPlan> direct =
      direct_street_trip(street, ir, from_lat, from_lon, to_lat, to_lon, scratch, recorder);
  // Kept apart from direct, which may exist and still be too long to offer. The limit is in
  // minutes and inclusive: with 120, a trip of exactly 7200 s is usable.
  std::optional<DirectCandidate> usable;
  if (direct && direct->travel_time <= saturating_mul_i32(request.max_trip_duration, 60))
    usable = DirectCandidate{direct->travel_time, request.mode == StreetMode::Walk ? direct->travel_time : 0};
  // The direct trip costs nothing under a fare structure; -1 means no fare at all and later leaves
  // TripOption::fare empty.
  const int32_t no_fare = request.fare_structure ? 0 : -1;
  // The leading 0 keeps this key apart from those of ride_signature, which begin with 1.
  const std::vector<uint32_t> direct_signature{0, static_cast<uint32_t>(request.mode)};

  OptionMap map;
  // Reads usable without a check, so callers must test it first. Each minute gives the same key
  // and total, so all of them fall into one group whose best departure stays the first one
  // recorded.
  auto record_direct = [&](int32_t t0) {
    record_option(map, context, OptionSummary{usable->duration, no_fare, 0, usable->walk, t0}, t0, std::nullopt,
                  direct_signature);
  };

  if (!context.transit_context || !context.search_tables) {
    if (usable)
      for (int32_t k = 0; k < request.time_window; ++k) record_direct(departure_minute(request, k));
    // The null searches are acceptable because no group in this map has a path.
    return rank_options(std::move(map), context, pair, RankInputs{&direct, nullptr, nullptr, nullptr, to_lat, to_lon, &scratch});
  }
  const ItineraryTransitContext& tc = *context.transit_context;

  // 1.4. and 1.5. The access search, and the egress search backwards from
  // both directions of the destination's linked edge.
  const PairStopSearch access = access_stop_search(tc, from_lat, from_lon, scratch, recorder);
  const PairStopSearch egress = egress_stop_search(tc, to_lat, to_lon, scratch, recorder);
  if (egress.search.note) return err(CoreError::message("not supported: " + *egress.search.note));
  std::vector<StopReach> access_list;
  if (access.ran) access_list = reached_list(access.search, ir.mode);
  std::vector<StopReach> egress_list;
  std::optional<Linkage> destination;
  if (egress.linkage.found) destination = egress.linkage;
  if (egress.ran) {
    for (const StopReach& e : reached_list(egress.search, ir.egress_mode)) {
      if (e.stop >= context.transit->stop_vertex.size()) internal_error("an egress stop outside the transit layer");
      const int32_t v = context.transit->stop_vertex[StopIdx(e.stop)];
      // Without a street vertex there is no label to look up, so the stop is dropped.
      if (v < 0) continue;
      // A stop stays in the list only if a path from its vertex to the destination can be made, so
      // the departure search is not offered an egress that has none.
      const std::optional<uint32_t> label = best_label_at_vertex(egress.search, static_cast<uint32_t>(v));
      if (label && egress_path_to_destination(egress.search, *label, egress.linkage, to_lat, to_lon))
        egress_list.push_back(e);
    }
  }

  // 1.7. The pair's bounds.
  const StopBounds bounds =
      pair_option_bounds(egress_list, context.search_tables->lower_bounds, *context.transit);

  // 2. The departures.
  const FareCalculator* fares = context.fare_calculator ? &*context.fare_calculator : nullptr;
  const CancelFlag& cancel = request.cancel_flag;
  for (int32_t k = 0; k < request.time_window; ++k) {
    if (cancel.is_cancelled()) return err(CoreError::cancelled());
    const int32_t t0 = departure_minute(request, k);
    for (const OptionCandidate& c : search_departure(search, context, access_list, egress_list, bounds, t0, usable)) {
      // A negative label stands for the direct trip; it has no labels to follow and must not reach
      // option_path.
      if (c.label < 0) {
        if (!usable) internal_error("a direct journey without the direct trip");
        record_direct(t0);
        continue;
      }
      OptionPath path = option_path(search, c, egress_list, t0);
      const int32_t fare = fares ? allowance_of_rides(*fares, option_fare_rides(path.legs)).capped_fare : -1;
      std::vector<uint32_t> signature = ride_signature(*context.transit, request, path.legs);
      // Three rides make two transfers; the test keeps zero rides from giving a count below 0.
      const int32_t transfers = c.rides > 1 ? static_cast<int32_t>(c.rides - 1) : 0;
      record_option(map, context, OptionSummary{c.total_time, fare, transfers, c.walk, t0}, t0, std::move(path),
                    std::move(signature));
    }
  }
  // Catches a flag raised during the last departure, and is the only check after the setup when
  // the window is empty.
  if (cancel.is_cancelled()) return err(CoreError::cancelled());
  return rank_options(std::move(map), context, pair,
                      RankInputs{&direct, &access.search, &egress.search, &destination, to_lat, to_lon, &scratch});
}

}  // namespace velkora
