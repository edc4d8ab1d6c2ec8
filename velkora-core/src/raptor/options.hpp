// The options of every public-transport request (travel-time matrices and
// surfaces, accessibility, expanded and arrival matrices, pareto frontiers,
// itineraries and trip options) and the check that each request runs before
// any work.
//
// Callers start from default_search_options(), overwrite the fields from
// their arguments and give the request a fresh cancellation flag. The default
// record has no date and does not pass validate_search_options(). Copies
// share one cancellation flag and one fare structure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fares/structure.hpp"
#include "parallel/workers.hpp"
#include "street/mode.hpp"
#include "street/scenario/scenario.hpp"
#include "transit/mode.hpp"

namespace velkora {

struct SearchOptions {
  Scenario scenario;                     // street scenario of this request; identity by default
  std::vector<int32_t> percentiles{50};  // each 1 to 99, any order, at most 5
  std::vector<TransitMode> transit_modes{std::begin(kSelectableModes), std::end(kSelectableModes)};
  std::optional<int32_t> seed;  // seed of the random draws; absent: the clock
  CancelFlag cancel;            // raised by the R thread on an interrupt
  double walk_speed = 3.6;      // km/h
  double bike_speed = 12.0;     // km/h
  uint64_t max_rides = 3;       // transit rides of one trip
  uint64_t n_threads = 0;       // 0: the machine's available parallelism
  std::shared_ptr<const FareStructure> fare_structure;        // present: fares are computed
  double max_fare = std::numeric_limits<double>::infinity();  // money of the fare structure
  uint32_t date = 0;                                          // yyyymmdd; 0 until a caller sets it
  int32_t departure_time = 0;                                 // seconds after midnight of `date`
  int32_t time_window = 10;         // minutes of departures from departure_time
  int32_t max_walk_time = 120;      // minutes of access, egress and transfer walking
  int32_t max_trip_duration = 120;  // minutes
  uint32_t max_lts = 2;             // highest bicycle level of traffic stress, 1 to 4
  int32_t max_bike_time = 120;      // minutes of cycling in access or egress
  int32_t max_car_time = 120;       // minutes of driving in access or egress
  int32_t draws_per_minute = 5;     // random draws per minute for frequency trips
  StreetMode access_mode = StreetMode::Walk;
  StreetMode egress_mode = StreetMode::Walk;
};

// The defaults above with a new, unraised cancellation flag.
inline SearchOptions default_search_options() { return SearchOptions{}; }

// Most percentiles one request may ask for.
inline constexpr size_t kMaxPercentiles = 5;
// Latest departure_time: seven days, in seconds.
inline constexpr int32_t kMaxDepartureTime = 604800;

// None when min <= value <= max, else "{name} must be from {min} to
// {max}{unit}, got {value}"; unit is " seconds", " minutes" or empty.
std::optional<std::string> range_error(std::string_view name, int64_t value, int64_t min,
                                       int64_t max, std::string_view unit);

// One to five percentiles, each 1 to 99; duplicates and any order pass.
std::optional<std::string> check_percentiles(const std::vector<int32_t>& percentiles);

// max_fare must be >= 0 (NaN fails); a finite limit needs a fare structure.
// The value is printed by plain_number_text.
std::optional<std::string> check_max_fare(double max_fare, bool has_fare_structure);

// The first failing check as the text for the R user, in this order: date,
// percentiles, departure_time, time_window, draws_per_minute, their product,
// max_trip_duration, max_walk_time, max_bike_time, max_car_time, the end of
// the last trip, max_rides, walk_speed, bike_speed, max_lts, transit_modes,
// max_fare, the scenario. Reads the options only.
std::optional<std::string> validate_search_options(const SearchOptions& o);

}  // namespace velkora
