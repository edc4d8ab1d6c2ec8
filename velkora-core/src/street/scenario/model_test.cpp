// The scenario record: the identity test and every validation text, in the
// order the checks run.
#include "street/scenario/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "street/routing/options.hpp"
#include "street/scenario/scenario.hpp"

namespace velkora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Corners run from (x0, y0) round to (x0, y0) again, which makes a closed ring of 5 points.
Ring square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Leaves both kinds at None, so only the scale can decide the outcome.
Scenario with_scale(float s) {
  Scenario sc;
  sc.carspeed_scale = s;
  return sc;
}

// Keeps the scale at 1 and sets no LTS, so any message comes from the polygon checks.
Scenario with_features(std::vector<SpeedPolygon> f) {
  Scenario sc;
  sc.new_carspeeds = NewCarSpeeds::by_polygons(std::move(f));
  return sc;
}

// The default scale and priority are ordinary numbers, so a case that gives only rings can fail on
// its geometry alone.
SpeedPolygon feature(PolygonFeature polygons, double scale = 0.5, double priority = 1) {
  return {std::move(polygons), scale, priority};
}

Scenario with_lines(std::vector<LtsLine> lines) {
  Scenario sc;
  sc.new_lts = NewLts::by_lines(std::move(lines));
  return sc;
}

TEST(IdentityScenario, OnlyTheDefaultChangesNothing) {
  EXPECT_TRUE(is_identity_scenario(Scenario{}));
  // The options' default scenario has to be an identity too, or a request that sets nothing would
  // count as changing the network.
  EXPECT_TRUE(is_identity_scenario(default_street_options().scenario));
  // This is the largest float below 1, so the comparison with 1 has no tolerance.
  EXPECT_FALSE(is_identity_scenario(with_scale(0.99999994f)));
  EXPECT_FALSE(is_identity_scenario(with_scale(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_FALSE(is_identity_scenario(with_scale(0)));
  // An empty list of a chosen kind still changes the layer (it is copied).
  Scenario empty_factors;
  empty_factors.new_carspeeds = NewCarSpeeds::way_factors({});
  EXPECT_FALSE(is_identity_scenario(empty_factors));
  Scenario empty_lts;
  empty_lts.new_lts = NewLts::by_ways({});
  EXPECT_FALSE(is_identity_scenario(empty_lts));
  EXPECT_FALSE(is_identity_scenario(with_lines({})));
}

// The expected texts are spelled out here instead of being taken from the validator, so a change
// of wording there must be repeated here.
const std::string kTooLarge =
    "carspeed_scale is too large: it is read as a 32-bit float, in which it becomes infinite; use a "
    "smaller factor";
const std::string kNotAtLeastZero = "carspeed_scale must be a finite number of at least 0, got ";
// Takes the id as text, so the expected digits of a 64-bit id do not pass through a number
// conversion.
std::string nan_way(const char* id) { return std::string("new_carspeeds: the max_speed of OSM way ") + id + " is NaN"; }
std::string nan_feature(int n) {
  return "new_carspeeds: the scale or priority of polygon " + std::to_string(n) + " is NaN";
}
std::string bad_rings(int n) {
  return "new_carspeeds: polygon " + std::to_string(n) +
         " must have finite coordinates and closed rings of at least 4 points";
}
std::string invalid(int n) {
  return "new_carspeeds: polygon " + std::to_string(n) +
         " is not valid (a ring crosses or touches itself or another ring, or a hole is outside its "
         "shell); the ways such a polygon covers cannot be told reliably, so it is refused "
         "(sf::st_make_valid() can repair it)";
}
std::string bad_line(int n) {
  return "new_lts: line " + std::to_string(n) + " must have at least 2 points, with finite coordinates";
}

// The cases lie on both sides of the float range: 3e38 stays finite, while 3.5e38 exceeds the
// largest float, about 3.4e38, and must give the too-large text. Negative infinity gets the other
// text, because only positive infinity is tested for first.
TEST(ValidateScenario, CarspeedScale) {
  struct Case {
    double r_value;  // as R holds it, rounded to the nearest float below
    std::optional<std::string> expected;
  } cases[] = {
      {1e39, kTooLarge},  // finite in R, infinite as a float
      {kInf, kTooLarge},
      {3.5e38, kTooLarge},
      {-1, kNotAtLeastZero + "-1"},
      {-0.25, kNotAtLeastZero + "-0.25"},
      {-0.1, kNotAtLeastZero + "-0.1"},
      {-1e30, kNotAtLeastZero + "-1000000000000000000000000000000"},
      {kNaN, kNotAtLeastZero + "NaN"},
      {-kInf, kNotAtLeastZero + "-inf"},
      {-1e39, kNotAtLeastZero + "-inf"},
      {-0.0, std::nullopt},
      {0, std::nullopt},
      {1, std::nullopt},
      {3e38, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validate_scenario(with_scale(static_cast<float>(c.r_value))), c.expected) << c.r_value;
}

TEST(ValidateScenario, WayValues) {
  // Both factories have the same signature and both kinds share one check, so the same lists must
  // give the same results for each.
  for (const auto& make : {NewCarSpeeds::way_factors, NewCarSpeeds::way_speeds}) {
    Scenario sc;
    sc.new_carspeeds = make({{10, 0}, {20, -5}, {30, 2.5f}});
    EXPECT_EQ(validate_scenario(sc), std::nullopt) << "0 and negative values pass";
    // The entry for way 10 is good and two NaN entries follow; the message must name way -3, the
    // earlier of them.
    sc.new_carspeeds = make({{10, 0}, {-3, std::numeric_limits<float>::quiet_NaN()},
                             {9223372036854775807, std::numeric_limits<float>::quiet_NaN()}});
    EXPECT_EQ(validate_scenario(sc), nan_way("-3")) << "the first NaN in list order";
    // The largest int64 has to appear digit for digit; a detour through double would alter it.
    sc.new_carspeeds = make({{9223372036854775807, std::numeric_limits<float>::quiet_NaN()}});
    EXPECT_EQ(validate_scenario(sc), nan_way("9223372036854775807"));
    // Changes the value in place, so the kind and the way id stay as they were.
    sc.new_carspeeds.ways[0].value = std::numeric_limits<float>::infinity();
    EXPECT_EQ(validate_scenario(sc), std::nullopt) << "infinite values are not checked here";
  }
}

// Each faulty ring below breaks one rule, so the message shows which check caught it.
TEST(ValidateScenario, PolygonFeatures) {
  const Ring sq = square(0, 0, 4, 4);
  Ring open = sq;
  // The ring starts at (0, 0) and now ends at (0.5, 0).
  open.back().x = 0.5;
  Ring open_y = sq;
  // The smallest of offsets still opens the ring, which pins the exact comparison of end points.
  open_y.back().y = 1e-300;
  // The shortest ring that passes: three corners plus the repeated first point.
  const Ring triangle = {{0, 0}, {4, 0}, {2, 3}, {0, 0}};
  // Closed and finite, so it can fail only on its length.
  const Ring three_points = {{0, 0}, {4, 0}, {0, 0}};
  Ring nan_point = sq;
  // An inner point is changed, so the ring stays closed and only the finiteness test can refuse
  // it.
  nan_point[2].y = kNaN;
  Ring inf_point = sq;
  inf_point[1].x = kInf;
  // The edges (0, 0)-(2, 2) and (2, 0)-(0, 2) cross at (1, 1).
  const Ring bow_tie = {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}};
  // Runs from (4, 4) up to (4, 6) and back along the same segment, so the ring touches itself.
  const Ring spike = {{0, 0}, {4, 0}, {4, 4}, {4, 6}, {4, 4}, {0, 4}, {0, 0}};
  // Shares only the corner (0, 0) with the square; its other points lie inside, and that single
  // contact is enough to refuse it.
  const Ring touching_hole = {{0, 0}, {2, 1}, {1, 2}, {0, 0}};
  const Ring outside_hole = square(5, 5, 6, 6);

  // The last cases pin the order of checks. Within a feature, the rings of all polygons are
  // checked before any validity test, so an open second polygon is reported ahead of a bow tie in
  // the first. Across features, the first is finished before the second is looked at.
  struct Case {
    const char* what;
    std::vector<SpeedPolygon> features;
    std::optional<std::string> expected;
  } cases[] = {
      {"closed square", {feature({{sq}})}, std::nullopt},
      {"triangle of 4 points", {feature({{triangle}})}, std::nullopt},
      {"square with a hole inside", {feature({{sq, square(1, 1, 3, 3)}})}, std::nullopt},
      {"multipolygon", {feature({{sq}, {square(10, 10, 11, 11)}})}, std::nullopt},
      {"feature without polygons", {feature({})}, std::nullopt},
      {"no features", {}, std::nullopt},
      {"last point moved in x", {feature({{open}})}, bad_rings(1)},
      {"last point moved in y", {feature({{open_y}})}, bad_rings(1)},
      {"ring of 3 points", {feature({{three_points}})}, bad_rings(1)},
      {"NaN coordinate", {feature({{nan_point}})}, bad_rings(1)},
      {"infinite coordinate", {feature({{inf_point}})}, bad_rings(1)},
      {"polygon without rings", {feature({{}})}, bad_rings(1)},
      {"open hole", {feature({{sq, open}})}, bad_rings(1)},
      {"bow tie", {feature({{bow_tie}})}, invalid(1)},
      {"spike", {feature({{spike}})}, invalid(1)},
      {"hole touching the shell", {feature({{sq, touching_hole}})}, invalid(1)},
      {"hole outside the shell", {feature({{sq, outside_hole}})}, invalid(1)},
      {"second polygon of the feature invalid", {feature({{sq}, {bow_tie}})}, invalid(1)},
      {"NaN scale", {feature({{sq}}, kNaN, 1)}, nan_feature(1)},
      {"NaN priority", {feature({{sq}}, 1, kNaN)}, nan_feature(1)},
      {"NaN priority before open rings", {feature({{open}}, 1, kNaN)}, nan_feature(1)},
      {"open rings before invalid rings", {feature({{bow_tie}, {open}})}, bad_rings(1)},
      {"features are numbered from 1", {feature({{sq}}), feature({{sq}}), feature({{bow_tie}})}, invalid(3)},
      {"NaN priority of feature 1 before invalid feature 2",
       {feature({{sq}}, 1, kNaN), feature({{bow_tie}})}, nan_feature(1)},
      {"invalid feature 1 before NaN priority of feature 2",
       {feature({{bow_tie}}), feature({{sq}}, 1, kNaN)}, invalid(1)},
      {"infinite scale and priority pass", {feature({{sq}}, kInf, -kInf)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_scenario(with_features(c.features)), c.expected) << c.what;
}

TEST(ValidateScenario, LtsLinesAndWays) {
  // Only the number of points and their finiteness count: two identical points pass, and so do LTS
  // values of -7 and 99.
  struct Case {
    const char* what;
    std::vector<LtsLine> lines;
    std::optional<std::string> expected;
  } cases[] = {
      {"two points", {{{{0, 0}, {1, 1}}, 3}}, std::nullopt},
      {"any LTS value", {{{{0, 0}, {1, 1}}, -7}, {{{0, 0}, {0, 0}}, 99}}, std::nullopt},
      {"one point", {{{{0, 0}, {1, 1}}, 3}, {{{0, 0}}, 3}}, bad_line(2)},
      {"no point", {{{}, 3}}, bad_line(1)},
      {"NaN coordinate", {{{{0, 0}, {1, kNaN}}, 3}}, bad_line(1)},
      {"infinite coordinate", {{{{-kInf, 0}, {1, 1}}, 3}}, bad_line(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_scenario(with_lines(c.lines)), c.expected) << c.what;

  Scenario ways;
  ways.new_lts = NewLts::by_ways({{1, 0}, {2, -4}, {3, INT32_MAX}});
  EXPECT_EQ(validate_scenario(ways), std::nullopt) << "LTS by way is not checked";
}

TEST(ValidateScenario, ChecksRunInOrder) {
  // Every part is wrong: the first check in order reports.
  Scenario sc = with_features({feature({{square(0, 0, 1, 1)}}, kNaN)});
  // A line of one point, the fault that is checked last.
  sc.new_lts = NewLts::by_lines({{{{0, 0}}, 1}});
  sc.carspeed_scale = -2;
  EXPECT_EQ(validate_scenario(sc), kNotAtLeastZero + "-2");
  // Each repair from here on uncovers the next fault: with a good scale, the NaN scale of the
  // polygon is reported.
  sc.carspeed_scale = 2;
  EXPECT_EQ(validate_scenario(sc), nan_feature(1));
  // Dropping the polygons leaves the short line as the only fault.
  sc.new_carspeeds = NewCarSpeeds::none();
  EXPECT_EQ(validate_scenario(sc), bad_line(1));
}

}  // namespace
}  // namespace velkora
