/*
 * Turns the pair's option map into the ordered list of TripOption records. rank_options moves the
 * groups out of the map, sorts them with ranks_before and cuts the list before building
 * itineraries, so the builder runs only for options that are kept. A group with a path goes
 * through path_candidate to the itinerary builder, while a group without one takes a copy of the
 * direct plan. The position after sorting becomes the option number in both the record and its
 * itinerary.
 */
#include "options/rank.hpp"

#include <algorithm>
#include <utility>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "fares/rules.hpp"
#include "itinerary/mc.hpp"

namespace velkora {

namespace {

// Each field decides only when those before it are equal: of two journeys of 1800 s, the one at
// 200 cents precedes the one at 250, whatever their transfers.
bool ranks_before(const OptionGroup& a, const OptionGroup& b) noexcept {
  if (a.best.total_time != b.best.total_time) return a.best.total_time < b.best.total_time;
  if (a.best.fare != b.best.fare) return a.best.fare < b.best.fare;
  // Compared unsigned, as in OptionKey.
  const auto ta = static_cast<uint32_t>(a.best.transfers), tb = static_cast<uint32_t>(b.best.transfers);
  if (ta != tb) return ta < tb;
  if (a.best.walk != b.best.walk) return a.best.walk < b.best.walk;
  if (a.best_departure != b.best_departure) return a.best_departure < b.best_departure;
  return a.description < b.description;  // bytes; a prefix first
}

// The candidate of a transit group's best path, with its cumulative fares.
PathCandidate path_candidate(const OptionGroup& g, const FareCalculator* fares) {
  // The group must have a best_path; it is read here without a check.
  PathCandidate c;
  const std::vector<OptionLeg>& legs = g.best_path->legs;
  const std::vector<FareRide> rides = option_fare_rides(legs);
  int32_t fare = 0;
  size_t ride = 0;
  for (const OptionLeg& leg : legs) {
    if (!leg.is_ride()) {
      // A transfer carries the fare paid so far, which is 0 before the first ride.
      c.legs.push_back(PathLeg::transfer(static_cast<uint32_t>(leg.from_stop()), static_cast<uint32_t>(leg.to_stop()),
                                         leg.duration(), fare));
      continue;
    }
    ++ride;
    // The fare up to and including this ride comes from pricing the whole prefix again, not from
    // adding single fares: with three rides the calls cover one, two and then three rides.
    fare = fares ? allowance_of_rides(*fares, std::span<const FareRide>(rides.data(), ride)).capped_fare : 0;
    c.legs.push_back(PathLeg::ride(wrapping_sub_i32(leg.arrival_time(), leg.board_time()), leg.wait(), fare,
                                   static_cast<uint64_t>(leg.pattern()), static_cast<uint64_t>(leg.board_position()),
                                   static_cast<uint64_t>(leg.alight_position())));
  }
  c.departure = g.best_departure;
  c.duration = g.best.total_time;
  // After the loop this is the fare of the last prefix, that is, of all the rides.
  c.fare = fare;
  return c;
}

}  // namespace

Result<std::vector<TripOption>, CoreError> rank_options(OptionMap map, const TripOptionsContext& context,
                                                        uint64_t pair, const RankInputs& inputs) {
  const TripOptionsRequest& request = *context.request;
  std::vector<OptionGroup> groups;
  groups.reserve(map.size());
  // Groups leave the map in key order, which the stable sort below keeps for ties. The keys
  // themselves are no longer needed.
  for (auto& entry : map) groups.push_back(std::move(entry.second));
  map.clear();

  std::stable_sort(groups.begin(), groups.end(), ranks_before);
  if (request.max_options >= 1 && request.max_options < groups.size()) groups.resize(request.max_options);

  const FareCalculator* fares = context.fare_calculator ? &*context.fare_calculator : nullptr;
  std::vector<TripOption> out;
  out.reserve(groups.size());
  for (size_t k = 0; k < groups.size(); ++k) {
    OptionGroup& g = groups[k];
    TripOption o;
    if (request.itineraries) {
      std::optional<ItineraryPlan> plan;
      if (g.best_path) {
        if (!context.transit_context || inputs.access == nullptr || inputs.egress == nullptr)
          internal_error("a transit option without the pair's street searches");
        const std::optional<Linkage> none;
        auto built = build_mc_itinerary(*context.transit_context, path_candidate(g, fares), *inputs.access,
                                        *inputs.egress, inputs.destination ? *inputs.destination : none,
                                        inputs.dest_lat, inputs.dest_lon, fares != nullptr, *inputs.scratch);
        // An error here ends the whole pair; options already in out are discarded.
        if (!built) return err(CoreError::message(std::move(built).error()));
        plan = std::move(built).value();
      } else {
        if (inputs.direct == nullptr || !*inputs.direct) internal_error("a direct option without the direct trip");
        // A copy, since the plan belongs to the caller and is changed below.
        plan = **inputs.direct;
        if (request.fare_structure) {
          // The free trip still needs one cumulative fare per leg: a plan with two legs gets {0,
          // 0}.
          plan->total_fare_cents = 0;
          plan->cumulative_fares_cents = std::vector<int32_t>(plan->legs.size(), 0);
        }
      }
      if (plan) {
        std::vector<ItineraryPlan> one;
        one.push_back(std::move(*plan));
        std::vector<Itinerary> assembled = assemble_segments(std::move(one));
        if (assembled.size() != 1) internal_error("an option's plan did not assemble into one itinerary");
        // Must equal o.option below, so that an itinerary can be matched to its record.
        assembled[0].option = static_cast<uint32_t>(k + 1);
        o.itinerary = std::move(assembled[0]);
      }
    }
    // 250 cents becomes 2.5; a fare of -1 leaves the field empty.
    if (g.best.fare >= 0) o.fare = static_cast<double>(g.best.fare) / 100.0;
    o.departures = std::move(g.departures);
    // The seconds are moved first, and the loop below then reads them from the record, as
    // g.total_times no longer holds them.
    o.departure_total_seconds = std::move(g.total_times);
    o.departure_total_times.reserve(o.departure_total_seconds.size());
    for (const int32_t s : o.departure_total_seconds) o.departure_total_times.push_back(minutes_one_decimal(s));
    o.description = std::move(g.description);
    o.pair = pair;
    o.total_time = minutes_one_decimal(g.best.total_time);
    o.walk_time = minutes_one_decimal(g.best.walk);
    o.option = static_cast<int32_t>(k + 1);
    o.total_seconds = g.best.total_time;
    o.transfers = g.best.transfers;
    o.walk_seconds = g.best.walk;
    o.departure_time = g.best_departure;
    o.arrival_time = wrapping_add_i32(g.best_departure, g.best.total_time);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace velkora
