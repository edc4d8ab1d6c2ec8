// The trip-options request: its defaults, the effective criteria and the
// integer limits the searches read.
#include "options/request.hpp"

#include "street/scenario/model.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velkora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
using C = Criterion;

// Each call builds a new structure. The cases care only whether one is present.
std::shared_ptr<const FareStructure> fares() {
  return std::make_shared<const FareStructure>(default_fare_structure());
}

TEST(TripOptionsRequest, Defaults) {
  const TripOptionsRequest r = default_trip_options_request();
  EXPECT_TRUE(r.transit_modes.empty());
  EXPECT_EQ(r.mode, StreetMode::Walk);
  EXPECT_EQ(r.egress_mode, StreetMode::Walk);
  EXPECT_EQ(r.date, 0u);
  EXPECT_EQ(r.departure_time, 0);
  EXPECT_EQ(r.time_window, 10);
  EXPECT_TRUE(r.criteria.empty());
  EXPECT_EQ(r.max_walk_time, 120);
  EXPECT_EQ(r.max_bike_time, 120);
  EXPECT_EQ(r.max_car_time, 120);
  EXPECT_EQ(r.max_trip_duration, 120);
  EXPECT_EQ(r.walk_speed, 3.6);
  EXPECT_EQ(r.bike_speed, 12.0);
  EXPECT_EQ(r.max_rides, 3u);
  EXPECT_EQ(r.max_lts, 2u);
  EXPECT_EQ(r.n_threads, 0u);
  EXPECT_TRUE(is_identity_scenario(r.scenario));
  EXPECT_EQ(r.fare_structure, nullptr);
  EXPECT_EQ(r.max_fare, kInf);
  EXPECT_EQ(r.max_options, 0u);
  EXPECT_TRUE(r.itineraries);
  EXPECT_FALSE(r.osm_link_ids);
  EXPECT_EQ(r.walk_resolution, 60);
  EXPECT_FALSE(r.cancel_flag.is_cancelled());
  // Two requests must not share a flag, or cancelling one would stop the other as well.
  EXPECT_FALSE(r.cancel_flag.same_as(default_trip_options_request().cancel_flag));
}

TEST(TripOptionsRequest, CriterionNamesAreExact) {
  EXPECT_EQ(parse_criterion("TIME"), C::TIME);
  EXPECT_EQ(parse_criterion("FARE"), C::FARE);
  EXPECT_EQ(parse_criterion("TRANSFERS"), C::TRANSFERS);
  EXPECT_EQ(parse_criterion("WALK"), C::WALK);
  // The rejected strings vary the case, add a space at either end, drop a letter, or are empty or
  // unknown.
  for (const char* bad : {"time", "Walk", " TIME", "TIME ", "", "TRANSFER", "COST"})
    EXPECT_EQ(parse_criterion(bad), std::nullopt) << bad;
  // Text and code must be inverse to each other over all four codes.
  for (uint8_t v = 0; v < 4; ++v)
    EXPECT_EQ(parse_criterion(criterion_text(static_cast<C>(v))), static_cast<C>(v));
}

TEST(TripOptionsRequest, EffectiveCriteria) {
  // The text is written out in full because users see it, so changing the message has to change
  // this test too.
  const std::string refusal =
      "the FARE criterion needs a fare_structure; create one with setup_fare_structure() or read_fare_structure()";
  // An empty want can stand for the refusal because a successful result is never empty: an empty
  // request list is replaced by the default set.
  const struct {
    std::vector<C> criteria;
    bool with_fares;
    std::vector<C> want;  // empty: the refusal
  } cases[] = {
      {{}, true, {C::TIME, C::FARE, C::TRANSFERS, C::WALK}},
      {{}, false, {C::TIME, C::TRANSFERS, C::WALK}},
      {{C::WALK, C::TIME, C::WALK}, false, {C::TIME, C::WALK}},
      {{C::WALK, C::TRANSFERS, C::FARE, C::TIME}, true, {C::TIME, C::FARE, C::TRANSFERS, C::WALK}},
      {{C::TRANSFERS, C::TRANSFERS}, true, {C::TRANSFERS}},
      {{C::FARE}, false, {}},
      {{C::WALK, C::FARE, C::WALK}, false, {}},
      {{C::FARE}, true, {C::FARE}},
  };
  for (const auto& c : cases) {
    TripOptionsRequest r;
    r.criteria = c.criteria;
    if (c.with_fares) r.fare_structure = fares();
    const auto got = check_fare_criterion(r);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), refusal);
    } else {
      // The error text is streamed so that an unexpected refusal shows its reason.
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got.value(), c.want);
    }
  }
}

TEST(TripOptionsRequest, Limits) {
  // Each row gives the four inputs and then the four expected limits. In the third, 5 km/h gives
  // 1388 mm/s, and 20 minutes at that speed are 1388 x 1200 = 1665600 mm. The last two rows sit on
  // either side of the saturation point: 35791394 x 60 = 2147483640 still fits in 32 bits, while
  // 35791395 x 60 = 2147483700 does not and becomes the maximum.
  const struct {
    double walk_speed;
    int32_t max_walk_time, max_trip_duration;
    // Infinities of either sign and NaN all mean no limit, whereas a finite value out of range,
    // such as -1e12, is clamped to the nearest end.
    double max_fare;
    int32_t speed_mms, walk_mm, duration_s, fare_cents;
  } cases[] = {
      {3.6, 120, 120, kInf, 1000, 7200000, 7200, kMax},
      {3.6, 120, 120, 3.5, 1000, 7200000, 7200, 350},
      {5.0, 20, 60, 2.675, 1388, 1665600, 3600, 268},  // float(2.675) x 100 = 267.5 -> 268
      {3.6, 120, 120, 0.0, 1000, 7200000, 7200, 0},
      {3.6, 120, 120, -kInf, 1000, 7200000, 7200, kMax},
      {3.6, 120, 120, std::numeric_limits<double>::quiet_NaN(), 1000, 7200000, 7200, kMax},
      {3.6, 120, 120, 1e300, 1000, 7200000, 7200, kMax},
      {3.6, 120, 120, -1e12, 1000, 7200000, 7200, std::numeric_limits<int32_t>::min()},
      {0.0, 120, 120, kInf, 1, 7200, 7200, kMax},        // a speed of 0 becomes 1 mm/s
      {1e-9, 10, 10, kInf, 1, 600, 600, kMax},
      {1e12, 35791394, 35791394, kInf, kMax, kMax, 2147483640, kMax},
      {3.6, 35791395, 35791395, kInf, 1000, kMax, kMax, kMax},  // products saturate
  };
  for (const auto& c : cases) {
    TripOptionsRequest r;
    r.walk_speed = c.walk_speed;
    r.max_walk_time = c.max_walk_time;
    r.max_trip_duration = c.max_trip_duration;
    r.max_fare = c.max_fare;
    // Differs from the default of 3, so the check below shows that the value is really taken from
    // the request.
    r.max_rides = 7;
    // Two of the four criteria are passed, so that the check can also see the other two flags stay
    // false.
    const OptionLimits l = option_limits(r, {C::TIME, C::WALK});
    EXPECT_EQ(l.walk_speed, c.speed_mms) << c.walk_speed;
    EXPECT_EQ(l.max_walk_distance, c.walk_mm) << c.walk_speed << " " << c.max_walk_time;
    EXPECT_EQ(l.max_trip_duration, c.duration_s) << c.max_trip_duration;
    EXPECT_EQ(l.max_fare, c.fare_cents) << c.max_fare;
    EXPECT_EQ(l.max_rides, 7u);
    EXPECT_TRUE(l.time && l.walk);
    EXPECT_FALSE(l.fare || l.transfers);
  }
  // NaN saturates to 0 and is then raised to 1. The -4 on the next line gives about -1111 mm/s and
  // ends at 1 too.
  EXPECT_EQ(option_walk_speed(std::numeric_limits<double>::quiet_NaN()), 1);
  EXPECT_EQ(option_walk_speed(-4), 1);
  const OptionLimits all = option_limits(TripOptionsRequest{}, {C::TIME, C::FARE, C::TRANSFERS, C::WALK});
  EXPECT_TRUE(all.time && all.fare && all.transfers && all.walk);
  EXPECT_EQ(all.max_rides, 3u);
}

}  // namespace
}  // namespace velkora
