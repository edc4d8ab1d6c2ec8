/*
 * Pins down which options pass validation, the exact text of each refusal and which refusal wins
 * when several options are bad. Most cases start from valid_options(), change a field or two and
 * compare the returned optional with the expected text, where an empty optional means a pass.
 * Limits are tested on both sides where a neighbouring value matters, such as a trip ending
 * exactly at the 32-bit limit and one second later. The helpers for dates, ranges, percentiles and
 * fares are also called directly, which shows their results without the checks that precede them
 * in the full chain.
 */
#include "raptor/options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace velkora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN fails every ordered comparison, so it shows whether a check is written to refuse values it
// cannot order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The baseline for the failure cases: a date is all the defaults lack, so any error seen after a
// change comes from that change.
SearchOptions valid_options() {
  SearchOptions o = default_search_options();
  o.date = 20240115;
  return o;
}

TEST(SearchOptions, DefaultsFailOnlyForTheMissingDate) {
  SearchOptions o = default_search_options();
  EXPECT_EQ(o.percentiles, std::vector<int32_t>{50});
  // An ASSERT rather than an EXPECT, because the loop below indexes eight elements and must not
  // run on a shorter list.
  ASSERT_EQ(o.transit_modes.size(), 8u);
  // The default modes must be the enum values 0 to 7 in ascending order, not merely the same set.
  for (uint8_t v = 0; v < 8; ++v) EXPECT_EQ(o.transit_modes[v], static_cast<TransitMode>(v));
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_FALSE(o.cancel.is_cancelled());
  EXPECT_EQ(o.fare_structure, nullptr);
  // std::isinf() is true for both signs, so the sign is tested separately; negative infinity would
  // be refused as a fare limit.
  EXPECT_TRUE(std::isinf(o.max_fare) && o.max_fare > 0);
  EXPECT_EQ(validate_search_options(o), "date must be a calendar date written yyyymmdd, got 0");
  // Validation stops at the first error, so the date message above says nothing about the other
  // defaults. Passing once a date is set proves that they are all acceptable.
  EXPECT_EQ(validate_search_options(valid_options()), std::nullopt);
  // Copies share the flag and the fare structure.
  o.fare_structure = std::make_shared<const FareStructure>(default_fare_structure());
  // The copy is taken after the fare structure is assigned, so both records hold the same pointer
  // for the comparison below.
  SearchOptions copy = o;
  // Raised through the copy and read through the original, which only works if the two share one
  // flag.
  copy.cancel.cancel();
  EXPECT_TRUE(o.cancel.is_cancelled());
  EXPECT_EQ(copy.fare_structure.get(), o.fare_structure.get());
  // Two fresh records have their own flags.
  EXPECT_FALSE(default_search_options().cancel.same_as(default_search_options().cancel));
}

TEST(SearchOptions, CheckDate) {
  // One date and whether it must be accepted. The table covers the leap year rule (2000 is
  // divisible by 400 and has a 29 February, 1900 is not and has none), month lengths, and the ends
  // of the year range: 10101 is 1 January of year 1, and 100000101 would need a five-digit year. A
  // dropped digit must fail too: 2024011 splits into year 202, month 40, day 11.
  struct Case {
    uint32_t date;
    bool ok;
  } cases[] = {
      {20240229, true},  {20000229, true},   {20230229, false}, {19000229, false},
      {20241301, false}, {20240100, false},  {9999, false},     {10101, true},
      {99991231, true},  {100000101, false}, {20240431, false}, {20240430, true},
      {20241231, true},  {20241232, false},  {0, false},        {4294967295u, false},
      {2024011, false},  {20230230, false},
  };
  for (const Case& c : cases) {
    // Names the date in any failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.date);
    auto e = check_date(c.date);
    if (c.ok) {
      EXPECT_EQ(e, std::nullopt);
    } else {
      // The number is echoed without padding and as unsigned, so 4294967295 must not appear as -1.
      EXPECT_EQ(e, "date must be a calendar date written yyyymmdd, got " + std::to_string(c.date));
    }
  }
}

TEST(SearchOptions, RangeErrorText) {
  // The narrowest possible range, where the value equals both bounds.
  EXPECT_EQ(range_error("x", 5, 5, 5, ""), std::nullopt);
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 does not fit
  // a signed 64-bit literal. Using both extremes shows that neither the comparison nor the text
  // narrows the numbers.
  EXPECT_EQ(range_error("x", -9223372036854775807 - 1, 0, 9223372036854775807, " minutes"),
            "x must be from 0 to 9223372036854775807 minutes, got -9223372036854775808");
}

// Each case changes valid options and expects the first failure's text (or
// none); the order of the checks decides which of several bad options wins.
TEST(SearchOptions, ChecksInOrderWithTheirTexts) {
  // One row of the table: a label for failure messages, an edit applied to valid options, and the
  // expected text, with std::nullopt for options that must still pass.
  struct Case {
    const char* name;
    // std::function gives lambdas with different captures, or none, one common type for the array.
    std::function<void(SearchOptions&)> change;
    std::optional<std::string> text;
  };
  // The tail shared by the messages for a finite limit without a fare structure; each case puts
  // its own printed number in front.
  const std::string fare_needs_structure =
      " but there is no fare_structure, so no fares are calculated and the limit would be ignored";
  // Rows that need a fare structure capture this lambda by reference, so it has to be declared
  // before the table and outlive it.
  auto with_fares = [](SearchOptions& o) {
    o.fare_structure = std::make_shared<const FareStructure>(default_fare_structure());
  };
  const Case cases[] = {
      {"bad date hides bad percentile",
       [](SearchOptions& o) {
         o.date = 20230229;
         o.percentiles = {0};
       },
       "date must be a calendar date written yyyymmdd, got 20230229"},
      {"no percentiles", [](SearchOptions& o) { o.percentiles = {}; },
       "between 1 and 5 percentiles are allowed, got 0"},
      {"six percentiles", [](SearchOptions& o) { o.percentiles = {1, 2, 3, 4, 5, 6}; },
       "between 1 and 5 percentiles are allowed, got 6"},
      {"five percentiles, repeated, any order",
       [](SearchOptions& o) {
         o.percentiles = {99, 1, 50, 50, 1};
       },
       std::nullopt},
      {"first bad percentile",
       [](SearchOptions& o) {
         // Both 0 and 100 are out of range; the expected text names 0 because the list is scanned
         // from the front.
         o.percentiles = {50, 0, 100};
       },
       "percentiles must be in 1..=99, got 0"},
      {"negative percentile", [](SearchOptions& o) { o.percentiles = {-5}; },
       "percentiles must be in 1..=99, got -5"},
      {"bad percentile hides bad departure",
       [](SearchOptions& o) {
         o.percentiles = {100};
         o.departure_time = -1;
       },
       "percentiles must be in 1..=99, got 100"},
      {"departure 604800", [](SearchOptions& o) { o.departure_time = 604800; }, std::nullopt},
      {"departure 604801", [](SearchOptions& o) { o.departure_time = 604801; },
       "departure_time must be from 0 to 604800 seconds, got 604801"},
      {"departure -1", [](SearchOptions& o) { o.departure_time = -1; },
       "departure_time must be from 0 to 604800 seconds, got -1"},
      {"time_window 0", [](SearchOptions& o) { o.time_window = 0; },
       "time_window must be from 1 to 2147483647 minutes, got 0"},
      {"draws_per_minute 0", [](SearchOptions& o) { o.draws_per_minute = 0; },
       "draws_per_minute must be from 1 to 2147483647, got 0"},
      {"65536 x 32768 draws",
       [](SearchOptions& o) {
         // The product is 2147483648, one above the limit. Each factor passes its own range check,
         // so only the check of the product can refuse it, and the text shows the unwrapped 64-bit
         // value.
         o.time_window = 65536;
         o.draws_per_minute = 32768;
       },
       "time_window x draws_per_minute (65536 x 32768 = 2147483648 Monte Carlo draws) must be "
       "at most 2147483647"},
      {"65535 x 32768 draws",
       [](SearchOptions& o) {
         // One minute less gives 65535 x 32768 = 2147450880 draws, which fits. The longer window
         // also has to pass the later trip end check: (120 + 65535) x 60 = 3939300 seconds.
         o.time_window = 65535;
         o.draws_per_minute = 32768;
       },
       std::nullopt},
      {"max_trip_duration 0", [](SearchOptions& o) { o.max_trip_duration = 0; },
       "max_trip_duration must be from 1 to 35791394 minutes, got 0"},
      {"max_trip_duration 35791395", [](SearchOptions& o) { o.max_trip_duration = 35791395; },
       "max_trip_duration must be from 1 to 35791394 minutes, got 35791395"},
      {"max_walk_time 0", [](SearchOptions& o) { o.max_walk_time = 0; },
       "max_walk_time must be from 1 to 35791394 minutes, got 0"},
      {"max_bike_time 35791395", [](SearchOptions& o) { o.max_bike_time = 35791395; },
       "max_bike_time must be from 1 to 35791394 minutes, got 35791395"},
      {"max_car_time -3", [](SearchOptions& o) { o.max_car_time = -3; },
       "max_car_time must be from 1 to 35791394 minutes, got -3"},
      {"walk before bike before car",
       [](SearchOptions& o) {
         // All three limits are out of range, so the text shows which one is checked first.
         o.max_walk_time = 0;
         o.max_bike_time = 0;
         o.max_car_time = 0;
       },
       "max_walk_time must be from 1 to 35791394 minutes, got 0"},
      {"max_trip_duration 35791394 fails at the end of the trip",
       [](SearchOptions& o) {
         // The longest duration that passes its own range check. With a window of one minute the
         // trip ends at (35791394 + 1) x 60 = 2147483700 seconds, 53 beyond the limit, so the
         // combined check must refuse it.
         o.max_trip_duration = 35791394;
         o.time_window = 1;
       },
       "time_window + max_trip_duration (1 + 35791394 min) after a departure at 0 s must end "
       "within 2147483647 s (about 68 years); reduce time_window or max_trip_duration"},
      {"trip end at the limit",
       [](SearchOptions& o) {
         o.max_trip_duration = 35791393;
         o.time_window = 1;
         // (35791393 + 1) x 60 + 7 = 2147483647, exactly the largest end allowed.
         o.departure_time = 7;
       },
       std::nullopt},
      {"trip end one second beyond",
       [](SearchOptions& o) {
         o.max_trip_duration = 35791393;
         o.time_window = 1;
         // One second later than the case above gives 2147483648, the first end that is refused.
         o.departure_time = 8;
       },
       "time_window + max_trip_duration (1 + 35791393 min) after a departure at 8 s must end "
       "within 2147483647 s (about 68 years); reduce time_window or max_trip_duration"},
      {"max_rides 0", [](SearchOptions& o) { o.max_rides = 0; },
       "max_rides must be from 1 to 2147483647, got 0"},
      {"max_rides 2147483648", [](SearchOptions& o) { o.max_rides = 2147483648u; },
       "max_rides must be from 1 to 2147483647, got 2147483648"},
      {"max_rides above the largest signed 64-bit value",
       [](SearchOptions& o) { o.max_rides = 9223372036854775808u; },
       "max_rides must be from 1 to 2147483647, got 9223372036854775807"},
      {"max_rides 2147483647", [](SearchOptions& o) { o.max_rides = 2147483647; }, std::nullopt},
      {"walk_speed 0", [](SearchOptions& o) { o.walk_speed = 0; },
       "walk_speed must be at least 0.0036 km/h (1 mm/s), got 0"},
      {"walk_speed NaN", [kNaN = kNaN](SearchOptions& o) { o.walk_speed = kNaN; },
       "walk_speed must be at least 0.0036 km/h (1 mm/s), got NaN"},
      {"bike_speed inf", [kInf = kInf](SearchOptions& o) { o.bike_speed = kInf; },
       "bike_speed must be at least 0.0036 km/h (1 mm/s), got inf"},
      {"bad walk hides bad bike",
       [](SearchOptions& o) {
         // Both speeds are below the minimum; the walking speed is checked first and is the one
         // reported.
         o.walk_speed = -1;
         o.bike_speed = 0;
       },
       "walk_speed must be at least 0.0036 km/h (1 mm/s), got -1"},
      {"max_lts 0", [](SearchOptions& o) { o.max_lts = 0; },
       "max_lts must be from 1 to 4 (the highest level of traffic stress), got 0"},
      {"max_lts 5", [](SearchOptions& o) { o.max_lts = 5; },
       "max_lts must be from 1 to 4 (the highest level of traffic stress), got 5"},
      {"no modes", [](SearchOptions& o) { o.transit_modes.clear(); },
       "transit_modes must hold at least one public transport mode"},
      {"one mode", [](SearchOptions& o) { o.transit_modes = {TransitMode::FERRY}; }, std::nullopt},
      {"max_fare inf without structure", [kInf = kInf](SearchOptions& o) { o.max_fare = kInf; },
       std::nullopt},
      {"max_fare 0 without structure", [](SearchOptions& o) { o.max_fare = 0; },
       "max_fare requires a fare_structure: max_fare is 0" + fare_needs_structure},
      {"max_fare 2.5 without structure", [](SearchOptions& o) { o.max_fare = 2.5; },
       "max_fare requires a fare_structure: max_fare is 2.5" + fare_needs_structure},
      {"max_fare 1e20 without structure", [](SearchOptions& o) { o.max_fare = 1e20; },
       "max_fare requires a fare_structure: max_fare is 100000000000000000000" +
           fare_needs_structure},
      {"max_fare 0 with structure",
       [&](SearchOptions& o) {
         with_fares(o);
         // A limit of 0 is finite and therefore needs the structure, but it is a valid limit in
         // itself.
         o.max_fare = 0;
       },
       std::nullopt},
      {"max_fare inf with structure", [&](SearchOptions& o) { with_fares(o); }, std::nullopt},
      {"max_fare -1 without structure", [](SearchOptions& o) { o.max_fare = -1; },
       "max_fare must be a number >= 0, got -1"},
      {"max_fare -1 with structure",
       [&](SearchOptions& o) {
         // Having a structure must not excuse a negative limit: the sign is checked before the
         // structure is considered.
         with_fares(o);
         o.max_fare = -1;
       },
       "max_fare must be a number >= 0, got -1"},
      {"max_fare NaN", [kNaN = kNaN](SearchOptions& o) { o.max_fare = kNaN; },
       "max_fare must be a number >= 0, got NaN"},
      {"max_fare -inf", [kInf = kInf](SearchOptions& o) { o.max_fare = -kInf; },
       "max_fare must be a number >= 0, got -inf"},
      {"max_fare -0 with structure",
       [&](SearchOptions& o) {
         with_fares(o);
         // Negative zero satisfies >= 0, so it counts as an ordinary finite limit of zero. The
         // structure is set so that only the sign of the zero is under test.
         o.max_fare = -0.0;
       },
       std::nullopt},
      {"bad scenario", [](SearchOptions& o) { o.scenario.carspeed_scale = -1.0f; },
       validate_scenario([] {
         // The expected text comes from validate_scenario() itself, so this row fixes that its
         // message is passed on, not how it is worded.
         Scenario s;
         s.carspeed_scale = -1.0f;
         return s;
       }())},
      {"bad fare hides bad scenario",
       [](SearchOptions& o) {
         // Both the fare and the scenario are bad; the scenario is validated last, so the fare
         // text is expected.
         o.max_fare = -1;
         o.scenario.carspeed_scale = -1.0f;
       },
       "max_fare must be a number >= 0, got -1"},
      {"seed, threads and street modes pass whatever they hold",
       [](SearchOptions& o) {
         // The smallest 32-bit integer, written as a subtraction because 2147483648 does not fit
         // an int. Any seed is acceptable, negative ones included.
         o.seed = -2147483647 - 1;
         o.n_threads = 1000000;
         o.access_mode = StreetMode::Car;
         o.egress_mode = StreetMode::Bicycle;
         // Only an empty mode list is refused, so a repeated mode passes.
         o.transit_modes = {TransitMode::AIR, TransitMode::AIR};
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that no change carries over into the next case.
    SearchOptions o = valid_options();
    c.change(o);
    // Compares optionals: an unexpected error and a missing one both fail, and the text must match
    // in full.
    EXPECT_EQ(validate_search_options(o), c.text);
  }
}

TEST(SearchOptions, BadScenarioTextIsPassedOn) {
  Scenario s;
  // The table uses a negative scale; NaN takes the other way to a bad scenario, one that ordered
  // comparisons can miss.
  s.carspeed_scale = std::numeric_limits<float>::quiet_NaN();
  auto text = validate_scenario(s);
  // Without this, two empty optionals would compare equal below and the test would pass without
  // any error being passed on.
  ASSERT_TRUE(text.has_value());
  SearchOptions o = valid_options();
  o.scenario = s;
  EXPECT_EQ(validate_search_options(o), text);
}

// Calls the two helpers without the rest of the chain, so no date or other option can affect the
// outcome.
TEST(SearchOptions, CheckPercentilesAndMaxFareAlone) {
  EXPECT_EQ(check_percentiles({1, 99}), std::nullopt);
  EXPECT_EQ(check_percentiles({1, 2, 3, 4, 5}), std::nullopt);
  // 99 is the last accepted percentile and 100 the first refused, so the message must skip over
  // the first element.
  EXPECT_EQ(check_percentiles({99, 100}), "percentiles must be in 1..=99, got 100");
  // An infinite limit passes without a structure, while the finite 0.1 below is accepted only with
  // one.
  EXPECT_EQ(check_max_fare(kInf, false), std::nullopt);
  EXPECT_EQ(check_max_fare(0.1, true), std::nullopt);
  // 0.1 has no exact binary form; the text must show it as 0.1 and not as a long run of digits.
  EXPECT_EQ(check_max_fare(0.1, false),
            "max_fare requires a fare_structure: max_fare is 0.1 but there is no "
            "fare_structure, so no fares are calculated and the limit would be ignored");
  EXPECT_EQ(check_max_fare(-0.5, true), "max_fare must be a number >= 0, got -0.5");
}

}  // namespace
}  // namespace velkora
