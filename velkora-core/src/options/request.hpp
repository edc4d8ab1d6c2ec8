// The options of one trip-options request, the criteria its options are
// compared on, and the integer limits that the searches read. The R routine
// fills a request from its arguments; the driver computes the effective
// criteria and the OptionLimits once, before any pair is planned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "fares/structure.hpp"
#include "parallel/workers.hpp"
#include "street/mode.hpp"
#include "street/scenario/scenario.hpp"
#include "transit/mode.hpp"

namespace velkora {

// The criteria of the pareto comparison; lists of them are kept sorted by
// this code, so the order in which a user names them does not matter.
enum class Criterion : uint8_t { TIME = 0, FARE = 1, TRANSFERS = 2, WALK = 3 };

// "TIME", "FARE", "TRANSFERS", "WALK".
constexpr std::string_view criterion_text(Criterion c) noexcept {
  switch (c) {
    case Criterion::TIME: return "TIME";
    case Criterion::FARE: return "FARE";
    case Criterion::TRANSFERS: return "TRANSFERS";
    case Criterion::WALK: return "WALK";
  }
  return "";
}

// The criterion named exactly by `s` (case matters), or none.
std::optional<Criterion> parse_criterion(std::string_view s) noexcept;

// The fields shared with ItineraryRequest have the same names, types and
// meanings there.
struct TripOptionsRequest {
  std::vector<TransitMode> transit_modes;     // empty: direct street trips only
  StreetMode mode = StreetMode::Walk;         // access mode and mode of the direct trip
  StreetMode egress_mode = StreetMode::Walk;  // from the last stop; only with transit modes
  uint32_t date = 0;                          // service date, yyyymmdd
  int32_t departure_time = 0;                 // s after midnight: start of the window
  int32_t time_window = 10;                   // minutes; one departure per minute
  std::vector<Criterion> criteria;            // empty: the default set (check_fare_criterion)
  int32_t max_walk_time = 120;                // minutes of a walking leg and of a transfer
  int32_t max_bike_time = 120;                // minutes of a cycling leg
  int32_t max_car_time = 120;                 // minutes of a driving leg
  int32_t max_trip_duration = 120;            // minutes of the whole trip
  double walk_speed = 3.6;                    // km/h
  double bike_speed = 12.0;                   // km/h
  size_t max_rides = 3;                       // public transport rides of one option
  uint32_t max_lts = 2;                       // highest bicycle level of traffic stress, 1 to 4
  size_t n_threads = 0;                       // 0: all available processors
  Scenario scenario;                          // identity by default
  std::shared_ptr<const FareStructure> fare_structure;        // absent: no fares
  double max_fare = std::numeric_limits<double>::infinity();  // money of the fare structure
  size_t max_options = 0;                     // options kept per pair; 0 keeps all
  bool itineraries = true;                    // build each option's detailed itinerary
  bool osm_link_ids = false;                  // fill way, edge and stop ids in them
  int32_t walk_resolution = 60;               // s; walks are compared in this unit
  CancelFlag cancel_flag;                     // raised by the R side on an interrupt
};

// The defaults above, with a new, unraised cancel flag of its own.
inline TripOptionsRequest default_trip_options_request() { return TripOptionsRequest{}; }

// The effective criteria of `request`, ascending by code without repeats:
// its own list, or TIME, FARE (only with a fare structure), TRANSFERS, WALK
// when that is empty. FARE without a fare structure fails with the text for
// the R user.
Result<std::vector<Criterion>, std::string> check_fare_criterion(const TripOptionsRequest& request);

// The integer limits of a request, computed once and read by the searches.
struct OptionLimits {
  size_t max_rides = 0;
  int32_t max_trip_duration = 0;  // s
  int32_t walk_speed = 1;         // mm/s, at least 1
  int32_t max_walk_distance = 0;  // mm
  int32_t max_fare = std::numeric_limits<int32_t>::max();  // cents; 2147483647 without a limit
  bool time = false;
  bool fare = false;
  bool transfers = false;
  bool walk = false;
};

// Walking speed in mm/s: float(walk_speed x 5 / 18) x 1000 in single
// precision, truncated with saturation (NaN gives 0), then at least 1.
int32_t option_walk_speed(double walk_speed_kmh) noexcept;

// The limits of `request` with its effective `criteria`: minutes times 60
// and the walking distance (speed x max_walk_time x 60) as saturating 32-bit
// products; max_fare in whole cents, floor(double(float(max_fare) x 100f) +
// 0.5) clamped, or 2147483647 when it is not finite.
OptionLimits option_limits(const TripOptionsRequest& request, const std::vector<Criterion>& criteria);

}  // namespace velkora
