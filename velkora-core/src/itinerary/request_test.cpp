// The check of a detailed-itineraries request: one table of requests with
// the exact text of their first failure, in the order of the checks.
#include "itinerary/request.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace velkora {
namespace {

// Checks the default values of a request and the text that check_itinerary_options returns for
// changed ones. In the table test each row changes a fresh default request and names the expected
// failure, or none. Rows that break several rules at once fix the order of the checks, since only
// the first failure is reported.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives a request a fare structure to hold; the check looks only at whether the pointer is set.
std::shared_ptr<const FareStructure> fares() {
  return std::make_shared<const FareStructure>(default_fare_structure());
}

// Pins the default of the fields one by one, so a changed default in the header fails here by
// name.
TEST(ItineraryRequest, Defaults) {
  const ItineraryRequest r = default_itinerary_request();
  EXPECT_TRUE(r.transit_modes.empty());
  EXPECT_EQ(r.mode, StreetMode::Walk);
  EXPECT_EQ(r.egress_mode, StreetMode::Walk);
  EXPECT_EQ(r.date, 0u);
  EXPECT_EQ(r.departure_time, 0);
  EXPECT_EQ(r.time_window, 10);
  EXPECT_EQ(r.max_walk_time, 120);
  EXPECT_EQ(r.max_bike_time, 120);
  EXPECT_EQ(r.max_car_time, 120);
  EXPECT_EQ(r.max_trip_duration, 120);
  EXPECT_EQ(r.walk_speed, 3.6);
  EXPECT_EQ(r.bike_speed, 12.0);
  EXPECT_EQ(r.max_rides, 3u);
  EXPECT_EQ(r.max_lts, 2u);
  EXPECT_TRUE(r.shortest_path);
  EXPECT_EQ(r.n_threads, 0u);
  EXPECT_TRUE(is_identity_scenario(r.scenario));
  EXPECT_FALSE(r.osm_link_ids);
  EXPECT_EQ(r.suboptimal_minutes, 0);
  EXPECT_EQ(r.fare_structure, nullptr);
  // Infinity means no limit. It is accepted without a fare structure, whereas a finite limit such
  // as 10 is refused in the table below.
  EXPECT_EQ(r.max_fare, kInf);
  EXPECT_FALSE(r.fail_fast_raptor);
  EXPECT_FALSE(r.cancel_flag.is_cancelled());
  // Each request has a flag of its own.
  EXPECT_FALSE(r.cancel_flag.same_as(default_itinerary_request().cancel_flag));
}

// The expected texts are literal, so a reworded message fails here even when the same check
// rejects the request.
TEST(ItineraryRequest, ChecksInOrderWithExactTexts) {
  // The date in this text is the default 0, which is rejected as soon as a transit mode is set.
  const std::string date = "date must be a calendar date written yyyymmdd, got 0";
  const std::string departure = "departure_time must be from 0 to 604800 seconds, got 604801";
  const std::string scenario = "carspeed_scale must be a finite number of at least 0, got -1";
  // Kept apart from shortest_slack because a slack with both fares and shortest_path breaks both
  // rules, and the row for it shows that this text wins.
  const std::string fare_slack = "suboptimal_minutes must be 0 when calculating fares with detailed_itineraries()";
  const std::string shortest_slack = "suboptimal_minutes must be 0 when shortest_path is true";
  // Starts with a space because it is appended directly to the number, as in "max_fare is 10 but
  // there is".
  const std::string no_fares =
      " but there is no fare_structure, so no fares are calculated and the limit would be ignored";
  const struct {
    const char* name;
    std::function<void(ItineraryRequest&)> change;
    // Empty when the request must be accepted.
    std::optional<std::string> want;
  } cases[] = {
      {"defaults", [](ItineraryRequest&) {}, std::nullopt},
      // A street-only request is checked with a valid date and all modes.
      {"street-only, date 0", [](ItineraryRequest& r) { r.date = 0; }, std::nullopt},
      {"one mode, date 0", [](ItineraryRequest& r) { r.transit_modes = {TransitMode::BUS}; }, date},
      {"one mode, a date",
       [](ItineraryRequest& r) {
         r.transit_modes = {TransitMode::BUS};
         // 29 February of a leap year, so the date check has to know the calendar and not only the
         // digits.
         r.date = 20240229;
       },
       std::nullopt},
      {"street-only, departure 604801", [](ItineraryRequest& r) { r.departure_time = 604801; }, departure},
      {"street-only, window 0", [](ItineraryRequest& r) { r.time_window = 0; },
       "time_window must be from 1 to 2147483647 minutes, got 0"},
      {"street-only, max_rides 0", [](ItineraryRequest& r) { r.max_rides = 0; },
       "max_rides must be from 1 to 2147483647, got 0"},
      {"street-only, max_lts 5", [](ItineraryRequest& r) { r.max_lts = 5; },
       "max_lts must be from 1 to 4 (the highest level of traffic stress), got 5"},
      {"street-only, bike_speed 0", [](ItineraryRequest& r) { r.bike_speed = 0; },
       "bike_speed must be at least 0.0036 km/h (1 mm/s), got 0"},
      {"street-only, max_car_time 0", [](ItineraryRequest& r) { r.max_car_time = 0; },
       "max_car_time must be from 1 to 35791394 minutes, got 0"},
      // Options before the scenario, the scenario before the request's own checks.
      {"options before scenario",
       [](ItineraryRequest& r) {
         // One second above the limit of 604800. With the negative scale below, two checks would
         // fail, and the departure must be the one reported.
         r.departure_time = 604801;
         r.scenario.carspeed_scale = -1;
       },
       departure},
      {"scenario", [](ItineraryRequest& r) { r.scenario.carspeed_scale = -1; }, scenario},
      {"scenario before own checks",
       [](ItineraryRequest& r) {
         // Three faults in one request: the scenario is reported, so it is checked before the
         // slack and the fare limit.
         r.scenario.carspeed_scale = -1;
         r.suboptimal_minutes = -3;
         r.max_fare = kNaN;
       },
       scenario},
      {"suboptimal -3", [](ItineraryRequest& r) { r.suboptimal_minutes = -3; },
       "suboptimal_minutes must be 0 or more, got -3"},
      {"suboptimal before max_fare",
       [](ItineraryRequest& r) {
         // Both values are bad on their own; the slack is reported because max_fare is checked
         // last.
         r.suboptimal_minutes = -3;
         r.max_fare = kNaN;
       },
       "suboptimal_minutes must be 0 or more, got -3"},
      {"suboptimal 5 with fares and shortest_path",
       [](ItineraryRequest& r) {
         // shortest_path is true by default, so this row breaks both slack rules without setting
         // it.
         r.suboptimal_minutes = 5;
         r.fare_structure = fares();
       },
       fare_slack},
      {"suboptimal 5 with shortest_path", [](ItineraryRequest& r) { r.suboptimal_minutes = 5; }, shortest_slack},
      {"suboptimal 5, all paths",
       [](ItineraryRequest& r) {
         // The same slack as in the rejected rows. It passes once shortest_path is off and no
         // fares are asked for.
         r.suboptimal_minutes = 5;
         r.shortest_path = false;
       },
       std::nullopt},
      {"max_fare NaN", [](ItineraryRequest& r) { r.max_fare = kNaN; }, "max_fare must be a number >= 0, got NaN"},
      {"max_fare -1", [](ItineraryRequest& r) { r.max_fare = -1; }, "max_fare must be a number >= 0, got -1"},
      {"max_fare -1 with fares",
       [](ItineraryRequest& r) {
         // A negative limit gives the same text with and without fares, so the value is judged
         // before the missing structure.
         r.max_fare = -1;
         r.fare_structure = fares();
       },
       "max_fare must be a number >= 0, got -1"},
      {"max_fare +inf without fares", [](ItineraryRequest& r) { r.max_fare = kInf; }, std::nullopt},
      {"max_fare 10 without fares", [](ItineraryRequest& r) { r.max_fare = 10; },
       "max_fare requires a fare_structure: max_fare is 10" + no_fares},
      {"max_fare 2.5 without fares", [](ItineraryRequest& r) { r.max_fare = 2.5; },
       "max_fare requires a fare_structure: max_fare is 2.5" + no_fares},
      {"max_fare 0 with fares",
       [](ItineraryRequest& r) {
         // Zero is a valid limit when fares are calculated; the lower bound is inclusive.
         r.max_fare = 0;
         r.fare_structure = fares();
       },
       std::nullopt},
      // Fields the R side always fills validly are not checked.
      {"unchecked fields",
       [](ItineraryRequest& r) {
         // Each field differs from its default, and the cancel flag is raised, yet the check still
         // accepts the request.
         r.mode = StreetMode::Car;
         r.egress_mode = StreetMode::Bicycle;
         r.n_threads = 100000;
         r.osm_link_ids = true;
         r.fail_fast_raptor = true;
         r.cancel_flag.cancel();
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new request for each row keeps one row's change from reaching the next.
    ItineraryRequest r = default_itinerary_request();
    c.change(r);
    const int32_t suboptimal = r.suboptimal_minutes;
    // Compares optionals: an unexpected failure, a missing one and a wrong text all fail, and the
    // row's name tells which case it was.
    EXPECT_EQ(check_itinerary_options(r), c.want) << c.name;
    EXPECT_EQ(r.suboptimal_minutes, suboptimal) << c.name;  // read only
  }
}

}  // namespace
}  // namespace velkora
