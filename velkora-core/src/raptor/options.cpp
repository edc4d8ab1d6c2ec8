/*
 * Turns the options of a request into either nothing or the text of the first failing check. The
 * small helpers return an empty optional on a pass and a finished message on a failure, and
 * validate_search_options() chains them with early returns, so statement order decides which
 * message wins. Order also matters for the arithmetic: the product and the trip end are computed
 * only once their operands have passed their own range checks.
 */
#include "raptor/options.hpp"

#include <cmath>
#include <limits>

#include "numerics/number_text.hpp"
#include "street/routing/router.hpp"
#include "transit/services.hpp"

namespace velkora {

namespace {

// Held as 64 bits so that sums and products of 32-bit options are compared with it before they are
// narrowed.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

}  // namespace

std::optional<std::string> range_error(std::string_view name, int64_t value, int64_t min,
                                       int64_t max, std::string_view unit) {
  // Both bounds are inclusive, so min == max accepts exactly that one value.
  if (min <= value && value <= max) return std::nullopt;
  std::string s(name);
  s += " must be from " + std::to_string(min) + " to " + std::to_string(max);
  s += unit;
  s += ", got " + std::to_string(value);
  return s;
}

std::optional<std::string> check_percentiles(const std::vector<int32_t>& percentiles) {
  if (percentiles.empty() || percentiles.size() > kMaxPercentiles)
    return "between 1 and " + std::to_string(kMaxPercentiles) + " percentiles are allowed, got " +
           std::to_string(percentiles.size());
  // Stops at the first value out of range: {50, 0, 100} reports 0, not 100.
  for (int32_t p : percentiles)
    if (p < 1 || p > 99) return "percentiles must be in 1..=99, got " + std::to_string(p);
  return std::nullopt;
}

std::optional<std::string> check_max_fare(double max_fare, bool has_fare_structure) {
  // Written as a negated >= because every comparison with NaN is false; `max_fare < 0` would let
  // NaN through. Negative zero compares equal to 0 and passes.
  if (!(max_fare >= 0)) return "max_fare must be a number >= 0, got " + plain_number_text(max_fare);
  // Infinity stands for no limit and so needs no fare structure.
  if (std::isfinite(max_fare) && !has_fare_structure)
    return "max_fare requires a fare_structure: max_fare is " + plain_number_text(max_fare) +
           " but there is no fare_structure, so no fares are calculated and the limit would be "
           "ignored";
  return std::nullopt;
}

std::optional<std::string> validate_search_options(const SearchOptions& o) {
  if (auto e = check_date(o.date)) return e;
  if (auto e = check_percentiles(o.percentiles)) return e;
  if (auto e = range_error("departure_time", o.departure_time, 0, kMaxDepartureTime, " seconds"))
    return e;
  if (auto e = range_error("time_window", o.time_window, 1, kInt32Max, " minutes")) return e;
  if (auto e = range_error("draws_per_minute", o.draws_per_minute, 1, kInt32Max, "")) return e;
  // One operand is widened before multiplying; 65536 x 32768 = 2147483648 would already overflow
  // 32 bits.
  int64_t draws = int64_t{o.time_window} * o.draws_per_minute;
  if (draws > kInt32Max)
    return "time_window x draws_per_minute (" + std::to_string(o.time_window) + " x " +
           std::to_string(o.draws_per_minute) + " = " + std::to_string(draws) +
           " Monte Carlo draws) must be at most " + std::to_string(kInt32Max);
  if (auto e =
          range_error("max_trip_duration", o.max_trip_duration, 1, kMaxTripMinutes, " minutes"))
    return e;
  if (auto e = range_error("max_walk_time", o.max_walk_time, 1, kMaxTripMinutes, " minutes"))
    return e;
  if (auto e = range_error("max_bike_time", o.max_bike_time, 1, kMaxTripMinutes, " minutes"))
    return e;
  if (auto e = range_error("max_car_time", o.max_car_time, 1, kMaxTripMinutes, " minutes"))
    return e;
  // Seconds from midnight to the end of the last trip. Widening the first term keeps the whole sum
  // in 64 bits, where the ranges checked above cannot overflow it.
  int64_t trip_end = (int64_t{o.max_trip_duration} + o.time_window) * 60 + o.departure_time;
  if (trip_end > kInt32Max)
    return "time_window + max_trip_duration (" + std::to_string(o.time_window) + " + " +
           std::to_string(o.max_trip_duration) + " min) after a departure at " +
           std::to_string(o.departure_time) + " s must end within " + std::to_string(kInt32Max) +
           " s (about 68 years); reduce time_window or max_trip_duration";
  // Shown as the largest signed 64-bit value when it is above it.
  auto rides =
      static_cast<int64_t>(std::min<uint64_t>(o.max_rides, std::numeric_limits<int64_t>::max()));
  // The unsigned count was capped before the cast, so a huge value stays positive and is still
  // refused here.
  if (auto e = range_error("max_rides", rides, 1, kInt32Max, "")) return e;
  if (auto s = check_speed("walk_speed", o.walk_speed); !s) return s.error().text();
  if (auto s = check_speed("bike_speed", o.bike_speed); !s) return s.error().text();
  if (o.max_lts < 1 || o.max_lts > 4)
    return "max_lts must be from 1 to 4 (the highest level of traffic stress), got " +
           std::to_string(static_cast<int32_t>(o.max_lts));
  if (o.transit_modes.empty())
    return std::string("transit_modes must hold at least one public transport mode");
  if (auto e = check_max_fare(o.max_fare, o.fare_structure != nullptr)) return e;
  return validate_scenario(o.scenario);
}

}  // namespace velkora
