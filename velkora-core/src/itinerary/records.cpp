/*
 * Turns planned itineraries into reported records. assemble_segments takes the plans by value and
 * walks them and their legs in order, moving texts and id lists out, thinning the geometry and
 * deriving minutes, currency amounts and option numbers. Both helpers depend on their arguments
 * alone.
 */
#include "itinerary/records.hpp"

#include <cmath>
#include <utility>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

namespace {

// The points without consecutive repeats (both ordinates equal; NaN equals
// nothing), when that leaves at least two points and drops at least one;
// otherwise the points as they are, not copied.
std::vector<Point> cleaned_geometry(std::vector<Point> points) {
  size_t n_kept = points.empty() ? 0 : 1;
  for (size_t j = 1; j < points.size(); ++j) n_kept += !(points[j] == points[j - 1]);
  // Two equal points count as 1 here and both stay, so a two-point line never shrinks to one
  // point.
  if (n_kept < 2 || n_kept == points.size()) return points;
  std::vector<Point> kept;
  kept.reserve(n_kept);
  kept.push_back(points[0]);
  for (size_t j = 1; j < points.size(); ++j)
    if (!(points[j] == points[j - 1])) kept.push_back(points[j]);
  return kept;
}

}  // namespace

double minutes_one_decimal(double seconds) noexcept {
  // Exact halves go up for negative input too: -3 s gives floor(-0.5 + 0.5) = 0, while -90 s gives
  // floor(-14.5) = -15, hence -1.5.
  return static_cast<double>(saturating_i64(std::floor(seconds / 60.0 * 10.0 + 0.5))) / 10.0;
}

std::vector<Itinerary> assemble_segments(std::vector<ItineraryPlan> plans) {
  std::vector<Itinerary> out;
  out.reserve(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    ItineraryPlan& plan = plans[i];
    const auto& fares = plan.cumulative_fares_cents;
    // This guards the unchecked (*fares)[k] below; surplus fares are ignored.
    if (fares && fares->size() < plan.legs.size())
      internal_error("an itinerary plan has " + std::to_string(fares->size()) +
                     " cumulative fares for " + std::to_string(plan.legs.size()) + " legs");
    Itinerary it;
    if (fares) it.total_fare = plan.total_fare_cents / 100.0;
    it.departure_time = clock_text(plan.departure);
    it.segments.reserve(plan.legs.size());
    for (size_t k = 0; k < plan.legs.size(); ++k) {
      LegPlan& leg = plan.legs[k];
      Segment s;
      if (fares) s.cumulative_fare = (*fares)[k] / 100.0;
      s.mode = std::move(leg.mode);
      s.route = std::move(leg.route);
      s.geometry = cleaned_geometry(std::move(leg.points));
      s.osm_id_list = std::move(leg.osm_id_list);
      s.edge_id_list = std::move(leg.edge_id_list);
      s.board_stop_id = std::move(leg.board_stop_id);
      s.alight_stop_id = std::move(leg.alight_stop_id);
      s.segment_duration = minutes_one_decimal(leg.duration);
      s.wait = minutes_one_decimal(leg.wait);
      s.duration_seconds = leg.duration;
      s.wait_seconds = leg.wait;
      s.distance = leg.distance;
      // Plain signed overflow would be undefined, so the sum goes through the wrapping helper.
      it.total_distance = wrapping_add_i32(it.total_distance, leg.distance);
      it.segments.push_back(std::move(s));
    }
    // Taken from the plan, not summed, so the rounded segment minutes need not add up to it.
    it.total_duration = minutes_one_decimal(plan.duration);
    it.option = static_cast<uint32_t>(i + 1);
    it.departure = plan.departure;
    it.duration = plan.duration;
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace velkora
