// Street accessibility on real streets (atlanta, portland) against a
// reference made per origin from the street search itself, and its refusals.
#include "analysis/street_accessibility.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/percentile.hpp"
#include "street/routing/search.hpp"
#include "street/scenario/apply.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_reduction.hpp"

namespace velkora {
namespace {

// Marks a destination as unreached in the reference; reached times are capped one lower, at
// 2147483646.
constexpr int32_t kNever = 2147483647;

using testing::points_in_box;

// About one value in ten is 0 and one in ten is -3.5; the rest are thirds from 0 to 499 / 3, which
// makes sums sensitive to the order of addition. The generator's raw output is used with a modulo
// because the standard fixes the sequence of mt19937 but not that of its distributions.
std::vector<std::vector<double>> opportunity_columns(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<double>> cols(2, std::vector<double>(n));
  for (auto& c : cols)
    for (auto& v : c) {
      const uint32_t r = rng() % 10;
      v = r == 0 ? 0.0 : r == 1 ? -3.5 : static_cast<double>(rng() % 500) / 3;
    }
  return cols;
}

// Per origin: linked on the routing layer, searched with the limit, each
// destination's one time; the value of (column, percentile, cutoff) summed
// over destinations in order with no shortcut.
std::vector<double> reference(const StreetLayer& network_layer, const StreetLayer& route_layer,
                              StreetMode mode, const StreetOptions& so,
                              const std::vector<GeoPoint>& origins,
                              const std::vector<GeoPoint>& dests, const AccessibilityOptions& o) {
  const StreetRouter router =
      new_street_router(route_layer, mode, so.walk_speed, so.bike_speed, so.max_lts);
  std::vector<uint32_t> scratch;
  std::vector<Linkage> dl;
  // Destinations are linked on the network's layer while the origins below are linked on the
  // routing layer, the same split as in street_accessibility. Under a scenario the two layers are
  // different objects.
  for (const GeoPoint& d : dests) dl.push_back(link_point_standard(network_layer, d.lat, d.lon, mode, scratch));
  // One state serves all origins, so the reference also relies on route_from_origin starting
  // afresh on each call.
  StreetSearchState state = new_street_search_state(route_layer);
  const size_t M = o.opportunities.size(), P = o.percentiles.size(), K = o.cutoffs.size();
  std::vector<double> out(origins.size() * M * P * K, 0.0);
  for (size_t i = 0; i < origins.size(); ++i) {
    const Linkage ol = link_point_standard(route_layer, origins[i].lat, origins[i].lon, mode, scratch);
    if (!ol.found) continue;
    route_from_origin(route_layer, router, ol, so.max_trip_duration * 60, state);
    for (size_t d = 0; d < dests.size(); ++d) {
      int32_t t = kNever;
      if (dl[d].found)
        if (auto s = time_to_linkage(route_layer, router, ol, dl[d], state))
          t = static_cast<int32_t>(std::min<int64_t>(*s, 2147483646));
      if (t == kNever) continue;
      for (size_t c = 0; c < M; ++c) {
        const double v = o.opportunities[c][d];
        // Written as a negated comparison so that NaN is skipped along with zero and negative
        // values; v <= 0 would let NaN through.
        if (!(v > 0)) continue;
        for (size_t p = 0; p < P; ++p)
          for (size_t k = 0; k < K; ++k) {
            if (t >= o.horizons[k]) continue;
            const double w = decay_weight(o.decay, o.cutoff_seconds[k], t);
            // The position runs by origin, column, percentile and cutoff, with the cutoff fastest.
            // With 2 columns, 2 percentiles and 3 cutoffs, origin 5, column 1, percentile 0,
            // cutoff 2 is 5 x 12 + (1 x 2 + 0) x 3 + 2 = 68. Destinations form the outer loop, so
            // each sum adds them in index order.
            if (w > 0) out[i * M * P * K + (c * P + p) * K + k] += w * v;
          }
      }
    }
  }
  return out;
}

// One combination of area, mode and decay; scenario says whether the car speeds are scaled, which
// routes on a copy of the layer.
struct AreaCase {
  const char* area;
  StreetMode mode;
  DecayRequest decay;
  bool scenario;
};

TEST(StreetAccessibility, EqualsPerOriginSearchesOnEveryThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const AreaCase cases[] = {
      {"atlanta", StreetMode::Walk, {DecayKind::Step, 0, 0}, false},
      {"atlanta", StreetMode::Bicycle, {DecayKind::Linear, 10, 10}, false},
      {"atlanta", StreetMode::Car, {DecayKind::Logistic, 0, 8}, false},
      {"atlanta", StreetMode::Car, {DecayKind::Exponential, 0, 0}, true},
      {"portland", StreetMode::Walk, {DecayKind::FixedExponential, 0, 0.004}, false},
      {"portland", StreetMode::Bicycle, {DecayKind::Exponential, 0, 0}, false},
      {"portland", StreetMode::Car, {DecayKind::Step, 0, 0}, false},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(std::string(c.area) + " mode " + std::to_string(static_cast<int>(c.mode)));
    const StreetLayer& layer = testing::shared_network(c.area).street_layer;
    std::vector<GeoPoint> origins = points_in_box(layer, 24, 1);
    // Inserted in the middle, at index 5, so that an origin without a link lies between linked
    // ones. A result that skipped it would shift all later origins.
    origins.insert(origins.begin() + 5, GeoPoint{0.0, 0.0});  // far from every street
    const std::vector<GeoPoint> dests = points_in_box(layer, 300, 2);
    const auto columns = opportunity_columns(dests.size(), 3);
    StreetOptions so = default_street_options();
    so.max_trip_duration = 25;
    so.max_lts = 3;
    if (c.scenario) so.scenario.carspeed_scale = 0.7f;
    // Percentiles and cutoffs are given out of order because the result must hold them ascending,
    // as the checks on a.percentiles and a.cutoffs show. The reference takes the already ordered
    // lists from the validated options.
    const std::vector<int32_t> percentiles{90, 10}, cutoffs{20, 5, 30};

    auto validated = validate_accessibility(percentiles, cutoffs, c.decay, columns, dests.size());
    ASSERT_TRUE(validated.ok());
    auto copy = apply_scenario(layer, so.scenario, c.mode == StreetMode::Car);
    ASSERT_TRUE(copy.ok());
    // A copy is expected just when the scenario changes something. A null pointer means the
    // network's own layer is used for routing.
    ASSERT_EQ(copy.value() != nullptr, c.scenario);
    const StreetLayer& route_layer = copy.value() ? *copy.value() : layer;
    const std::vector<double> want =
        reference(layer, route_layer, c.mode, so, origins, dests, *validated);

    // With 8 threads the origins finish in no fixed order, yet the values must equal the same
    // reference as with 1 thread.
    for (size_t threads : {1u, 8u}) {
      so.n_threads = threads;
      auto r = street_accessibility(layer, origins, dests, columns, percentiles, cutoffs, c.decay,
                                    c.mode, so);
      ASSERT_TRUE(r.ok()) << r.error().text();
      const AccessibilityArray& a = *r;
      EXPECT_EQ(a.percentiles, (std::vector<int32_t>{10, 90}));
      EXPECT_EQ(a.cutoffs, (std::vector<int32_t>{5, 20, 30}));
      EXPECT_EQ(a.column_count, 2u);
      // Doubles are compared exactly. This holds because each origin's sums are made by one
      // worker, so the thread count cannot change the order of addition.
      ASSERT_EQ(a.values, want) << threads << " threads";
      // The unlinkable origin has zeros; the others reach something.
      for (size_t v = 0; v < 12; ++v) EXPECT_EQ(a.values[5 * 12 + v], 0.0);
      // Matching arrays of zeros would pass the comparison above, so something has to be reached.
      double total = 0;
      for (double v : a.values) total += v;
      EXPECT_GT(total, 0.0);
      // One time per destination: both percentiles agree.
      for (size_t o = 0; o < origins.size(); ++o)
        for (size_t col = 0; col < 2; ++col)
          for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(accessibility_value(a, o, col, 0, k), accessibility_value(a, o, col, 1, k));
    }
  }
}

TEST(StreetAccessibility, OpportunitiesAtOrBelowZeroAddNothingToTheirColumn) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer& layer = testing::shared_network("atlanta").street_layer;
  const std::vector<GeoPoint> origins = points_in_box(layer, 6, 4);
  const std::vector<GeoPoint> dests = points_in_box(layer, 40, 5);
  // Column 0 all positive; column 1 zero, negative or NaN everywhere but one.
  std::vector<std::vector<double>> columns(2, std::vector<double>(dests.size(), 1.0));
  // Indices 0, 1 and 2 modulo 3 give zero, -1 and NaN. A single NaN added to a sum would make it
  // NaN, and the check for 0.0 would fail.
  for (size_t d = 0; d < dests.size(); ++d)
    columns[1][d] = d % 3 == 0 ? 0.0 : d % 3 == 1 ? -1.0 : std::numeric_limits<double>::quiet_NaN();
  StreetOptions so = default_street_options();
  so.max_trip_duration = 60;
  auto all = street_accessibility(layer, origins, dests, columns, {50}, {60}, {DecayKind::Step, 0, 0},
                                  StreetMode::Walk, so);
  ASSERT_TRUE(all.ok());
  for (size_t o = 0; o < origins.size(); ++o) EXPECT_EQ(accessibility_value(*all, o, 1, 0, 0), 0.0);
  // Only the one positive destination of column 1 counts, with its value.
  columns[1][7] = 2.5;
  // Destination 7 held -1 before, since 7 % 3 is 1, and is now the one value in column 1 that can
  // count.
  auto one = street_accessibility(layer, origins, dests, columns, {50}, {60}, {DecayKind::Step, 0, 0},
                                  StreetMode::Walk, so);
  ASSERT_TRUE(one.ok());
  bool reached = false;
  for (size_t o = 0; o < origins.size(); ++o) {
    const double v = accessibility_value(*one, o, 1, 0, 0);
    // A step decay gives full weight or none, so an origin sees the whole 2.5 or nothing, never a
    // part of it.
    EXPECT_TRUE(v == 0.0 || v == 2.5) << v;
    reached = reached || v == 2.5;
    // Column 0 was not touched, so its values must be the same as in the first request: the
    // columns are summed independently.
    EXPECT_EQ(accessibility_value(*one, o, 0, 0, 0), accessibility_value(*all, o, 0, 0, 0));
  }
  EXPECT_TRUE(reached);
}

TEST(StreetAccessibility, RefusesAccessibilityOptionsThenStreetOptionsThenTheScenario) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer& layer = testing::shared_network("atlanta").street_layer;
  const std::vector<GeoPoint> pts = points_in_box(layer, 3, 6);
  const std::vector<std::vector<double>> columns{{1, 1, 1}};
  auto run = [&](const std::vector<int32_t>& cutoffs, const StreetOptions& so, StreetMode mode) {
    auto r = street_accessibility(layer, pts, pts, columns, {50}, cutoffs, {DecayKind::Step, 0, 0},
                                  mode, so);
    return r.ok() ? std::string("(no error)") : r.error().text();
  };
  // Wrong in both the walking speed and the scenario. With the cutoff 130 it has three faults, and
  // the message has to be that of the cutoffs; with the cutoff 30 it has to be that of the speed.
  StreetOptions bad_all = default_street_options();
  bad_all.walk_speed = 0;
  bad_all.scenario.carspeed_scale = -1;
  StreetOptions zero_cars = default_street_options();
  zero_cars.scenario.carspeed_scale = 0.0001f;  // valid, but rounds car speeds to 0 cm/s
  auto refused = apply_scenario(layer, zero_cars.scenario, true);
  ASSERT_FALSE(refused.ok());
  StreetOptions bad_scenario = default_street_options();
  bad_scenario.scenario.carspeed_scale = -1;
  // Combines an invalid max_lts with a scenario that fails only when it is applied, to show that
  // the options are checked before the scenario is applied.
  StreetOptions bad_lts = zero_cars;
  bad_lts.max_lts = 5;

  EXPECT_EQ(run({130}, bad_all, StreetMode::Car), "cutoffs must be 0 to 120 minutes, got 130");
  EXPECT_EQ(run({30}, bad_all, StreetMode::Car),
            "walk_speed must be at least 0.0036 km/h (1 mm/s), got 0");
  EXPECT_EQ(run({30}, bad_lts, StreetMode::Car), check_street_options(bad_lts).error().text());
  // A negative scale is refused for walking too, because it is found while checking the options,
  // whatever the mode.
  EXPECT_EQ(run({30}, bad_scenario, StreetMode::Walk),
            "carspeed_scale must be a finite number of at least 0, got -1");
  EXPECT_EQ(run({30}, zero_cars, StreetMode::Car), refused.error().text());
  // The same scale that fails for cars passes for walking: speeds rounded to 0 are a refusal only
  // where cars are routed.
  EXPECT_EQ(run({30}, zero_cars, StreetMode::Walk), "(no error)");
}

TEST(StreetAccessibility, CancelledBeforeOrDuringTheRequest) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer& layer = testing::shared_network("atlanta").street_layer;
  const std::vector<GeoPoint> pts = points_in_box(layer, 20, 7);
  const std::vector<std::vector<double>> columns{std::vector<double>(20, 1.0)};
  StreetOptions so = default_street_options();
  // Raised before the call, so the request validates its options, links the destinations and then
  // stops at the first look at the flag.
  so.cancel.cancel();
  auto r = street_accessibility(layer, pts, pts, columns, {50}, {30}, {DecayKind::Step, 0, 0},
                                StreetMode::Walk, so);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  // Bad options are refused before the flag is looked at.
  auto bad = street_accessibility(layer, pts, pts, columns, {0}, {30}, {DecayKind::Step, 0, 0},
                                  StreetMode::Walk, so);
  // The flag is still raised here, but percentile 0 fails in the validation that runs first, so
  // the error must not be a cancellation.
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().is_cancelled());
}

}  // namespace
}  // namespace velkora
