/*
 * Turns a trip-options request into the values that a search compares and checks.
 * check_fare_criterion settles the list of criteria first; option_limits then takes that list and
 * sets one flag per criterion beside the saturated integer limits. Neither function changes the
 * request.
 */
#include "options/request.hpp"

#include "base/saturating.hpp"
#include "itinerary/transit.hpp"

namespace velkora {

namespace {

constexpr std::string_view kFareCriterionRefusal =
    "the FARE criterion needs a fare_structure; create one with setup_fare_structure() or "
    "read_fare_structure()";

}  // namespace

std::optional<Criterion> parse_criterion(std::string_view s) noexcept {
  // The bound 4 covers the codes 0 to 3 of Criterion; a criterion added there is not recognised
  // here until the bound grows.
  for (uint8_t v = 0; v < 4; ++v) {
    const auto c = static_cast<Criterion>(v);
    if (s == criterion_text(c)) return c;
  }
  return std::nullopt;
}

Result<std::vector<Criterion>, std::string> check_fare_criterion(const TripOptionsRequest& request) {
  std::vector<Criterion> list = request.criteria;
  if (list.empty()) {
    list.push_back(Criterion::TIME);
    if (request.fare_structure) list.push_back(Criterion::FARE);
    list.push_back(Criterion::TRANSFERS);
    list.push_back(Criterion::WALK);
  }
  // Insertion sort: stable, and these lists are short.
  for (size_t i = 1; i < list.size(); ++i)
    for (size_t j = i; j > 0 && list[j] < list[j - 1]; --j) std::swap(list[j], list[j - 1]);
  std::vector<Criterion> out;
  // Equal criteria are neighbours after the sort, so a comparison with the last one kept is
  // enough: WALK, TIME, WALK becomes TIME, WALK.
  for (Criterion c : list)
    if (out.empty() || out.back() != c) out.push_back(c);
  for (Criterion c : out)
    if (c == Criterion::FARE && !request.fare_structure) return err(std::string(kFareCriterionRefusal));
  return out;
}

int32_t option_walk_speed(double walk_speed_kmh) noexcept {
  // The narrowing to float comes before the multiplication by 1000, and the result depends on that
  // order. A speed of 5 km/h gives 1.3888889 m/s and, truncated, 1388 mm/s.
  const auto ms = static_cast<float>(walk_speed_kmh * 5.0 / 18.0);
  const float mms = ms * 1000.0f;
  const int32_t v = saturating_i32(static_cast<double>(mms));
  // The search divides walking distances by this speed, so it must not be 0.
  return v < 1 ? 1 : v;
}

OptionLimits option_limits(const TripOptionsRequest& request, const std::vector<Criterion>& criteria) {
  OptionLimits l;
  l.max_rides = request.max_rides;
  l.max_trip_duration = saturating_mul_i32(request.max_trip_duration, 60);
  l.walk_speed = option_walk_speed(request.walk_speed);
  l.max_walk_distance = saturating_mul_i32(l.walk_speed, saturating_mul_i32(request.max_walk_time, 60));
  l.max_fare = itinerary_max_fare_cents(request.max_fare);
  for (Criterion c : criteria) {
    switch (c) {
      case Criterion::TIME: l.time = true; break;
      case Criterion::FARE: l.fare = true; break;
      case Criterion::TRANSFERS: l.transfers = true; break;
      case Criterion::WALK: l.walk = true; break;
    }
  }
  return l;
}

}  // namespace velkora
