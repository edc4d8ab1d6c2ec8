// Transit accessibility on atlanta and cobb-county for every decay kind,
// against plain loops over the iteration values of the matrix reduction
// (tests/support/transit_reduction).
#include "analysis/transit_accessibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "fares/setup.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_reduction.hpp"

namespace velkora {
namespace {

// The largest int32, which stands for an iteration that does not reach the destination; sorting
// puts these values last.
constexpr int32_t kNever = 2147483647;
using testing::IterationValues;

// The seed is fixed so that the reference and the tested code draw the same departures. The
// percentiles are out of order on purpose, since results are expected in ascending order.
SearchOptions area_options(const char* area) {
  SearchOptions o = default_search_options();
  o.date = 20211011;
  o.departure_time = std::string(area) == "atlanta" ? 8 * 3600 : 7 * 3600;
  o.seed = 5;
  o.max_trip_duration = 60;
  o.max_walk_time = 20;
  o.percentiles = {75, 25, 50};
  return o;
}

// Two opportunity columns that depend on the seed alone. About one value in eight is 0 and one in
// eight is -2, neither of which may add anything; the rest run from 0 to 899/7, mostly fractions
// whose sums reveal a changed order of addition.
std::vector<std::vector<double>> columns_of(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<double>> cols(2, std::vector<double>(n));
  for (auto& c : cols)
    for (auto& v : c) {
      const uint32_t r = rng() % 8;
      v = r == 0 ? 0.0 : r == 1 ? -2.0 : static_cast<double>(rng() % 900) / 7;
    }
  return cols;
}

// Sorted values, one time per percentile, the weight of every cutoff below
// its horizon when positive, sums in destination order.
std::vector<double> plain_loops(const IterationValues& iv, const AccessibilityOptions& o) {
  const size_t M = o.opportunities.size(), P = o.percentiles.size(), K = o.cutoffs.size();
  // Sized by all origins, including unlinked ones: their entry in iv is empty, so the loops pass
  // over them and their block stays zero.
  std::vector<double> out(iv.size() * M * P * K, 0.0);
  for (size_t i = 0; i < iv.size(); ++i)
    for (size_t d = 0; d < iv[i].size(); ++d) {
      std::vector<int32_t> v = iv[i][d];
      std::sort(v.begin(), v.end());
      for (size_t c = 0; c < M; ++c)
        for (size_t p = 0; p < P; ++p)
          for (size_t k = 0; k < K; ++k) {
            const double x = o.opportunities[c][d];
            // Among 10 sorted times percentile 50 takes index 4; an origin without a transit
            // search has one time, which serves every percentile.
            const int32_t t = v[testing::reference_percentile_index(o.percentiles[p], v.size())];
            // Written as a negation so that a NaN opportunity would be skipped along with zero and
            // negative ones.
            if (!(x > 0) || t == kNever || t >= o.horizons[k]) continue;
            const double w = decay_weight(o.decay, o.cutoff_seconds[k], t);
            // Cells run by origin, column, percentile, then cutoff. With 2 x 3 x 4 cells per
            // origin, the last cell of origin 2 is 2 * 24 + (1 * 3 + 2) * 4 + 3 = 71.
            if (w > 0) out[i * M * P * K + (c * P + p) * K + k] += w * x;
          }
    }
  return out;
}

TEST(TransitAccessibility, EqualsPlainLoopsOverTheReductionForEveryDecay) {
  VK_REQUIRE_SHARED_DATA();
  const DecayRequest decays[] = {{DecayKind::Step, 0, 0},
                                 {DecayKind::Exponential, 0, 0},
                                 {DecayKind::FixedExponential, 0, 0.002},
                                 {DecayKind::Linear, 15, 15},
                                 {DecayKind::Logistic, 0, 9.5}};
  const std::vector<int32_t> cutoffs{45, 15, 30, 60};
  for (const char* area : {"atlanta", "cobb-county"}) {
    SCOPED_TRACE(area);
    const Network& n = testing::shared_transit_network(area);
    std::vector<GeoPoint> origins = testing::points_near_stops(n, 25, 31);
    // The unlinkable point sits between linked origins, so a result that dropped its block would
    // shift all later ones and fail the comparison.
    origins.insert(origins.begin() + 2, GeoPoint{0.0, 0.0});
    const std::vector<GeoPoint> dests = testing::points_near_stops(n, 100, 32);
    const auto columns = columns_of(dests.size(), 33);
    const SearchOptions base = area_options(area);
    const IterationValues iv = testing::transit_iteration_values(n, origins, dests, base);
    // Makes sure the reference also finds this origin unlinked, which the zero check on its block
    // below relies on.
    ASSERT_TRUE(iv[2].empty());
    for (const DecayRequest& decay : decays) {
      SCOPED_TRACE(static_cast<int>(decay.kind));
      auto validated = validate_accessibility(base.percentiles, cutoffs, decay, columns, dests.size());
      ASSERT_TRUE(validated.ok());
      // The reference reads percentiles, cutoffs and horizons from validated options, already in
      // the order of the result, so the comparison covers the search and the sums rather than the
      // validation.
      const std::vector<double> want = plain_loops(iv, *validated);
      double total = 0;
      for (double v : want) total += v;
      // Without this, two arrays of nothing but zeros would count as agreement.
      EXPECT_GT(total, 0.0);
      for (size_t threads : {1u, 8u}) {
        SearchOptions o = base;
        o.n_threads = threads;
        auto a = transit_accessibility(n, origins, dests, columns, o, cutoffs, decay);
        ASSERT_TRUE(a.ok()) << a.error().text();
        EXPECT_EQ(a->percentiles, (std::vector<int32_t>{25, 50, 75}));
        EXPECT_EQ(a->cutoffs, (std::vector<int32_t>{15, 30, 45, 60}));
        EXPECT_EQ(a->column_count, 2u);
        // Doubles are compared exactly, which holds only if each cell adds its destinations in the
        // same order whatever the thread count.
        ASSERT_EQ(a->values, want) << threads << " threads";
        // Origin 2 owns cells 48 to 71.
        for (size_t v = 0; v < 2 * 3 * 4; ++v) EXPECT_EQ(a->values[2 * 24 + v], 0.0);
      }
    }
  }
}

// With a fare structure each origin's iterations are its sampled departures
// under the fare limit; the accumulation is the same.
TEST(TransitAccessibility, FareAwareEqualsPlainLoopsOverTheFareReduction) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("cobb-county");
  std::vector<GeoPoint> origins = testing::points_near_stops(n, 20, 34);
  origins.insert(origins.begin() + 1, GeoPoint{0.0, 0.0});
  const std::vector<GeoPoint> dests = testing::points_near_stops(n, 80, 35);
  const auto columns = columns_of(dests.size(), 36);
  SearchOptions o = area_options("cobb-county");
  auto s = setup_fare_structure(n, 2.5, "AGENCY_ID");
  ASSERT_TRUE(s.ok()) << s.error();
  o.fare_structure = std::make_shared<const FareStructure>(std::move(s).value());
  o.max_fare = 5.0;
  // Taken only after the fare structure and the limit are set, because both decide which rides the
  // reference may use. Later changes to o touch the thread count alone.
  const IterationValues iv = testing::transit_iteration_values(n, origins, dests, o);
  const std::vector<int32_t> cutoffs{20, 40, 60};
  for (const DecayRequest& decay : {DecayRequest{DecayKind::Step, 0, 0}, DecayRequest{DecayKind::Logistic, 0, 9.5}}) {
    auto validated = validate_accessibility(o.percentiles, cutoffs, decay, columns, dests.size());
    ASSERT_TRUE(validated.ok());
    const std::vector<double> want = plain_loops(iv, *validated);
    double total = 0;
    for (double v : want) total += v;
    EXPECT_GT(total, 0.0);
    for (size_t threads : {1u, 8u}) {
      o.n_threads = threads;
      auto a = transit_accessibility(n, origins, dests, columns, o, cutoffs, decay);
      ASSERT_TRUE(a.ok()) << a.error().text();
      ASSERT_EQ(a->values, want) << threads << " threads";
    }
  }
}

// A destination reached in fewer than a quarter of the iterations adds
// nothing at percentile 25, but counts at percentile 1 (the smallest time).
TEST(TransitAccessibility, RarelyReachedDestinationsAddNothingAtTheFirstQuartile) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("atlanta");
  const std::vector<GeoPoint> origins = testing::points_near_stops(n, 40, 41);
  const std::vector<GeoPoint> dests = testing::points_near_stops(n, 150, 42);
  SearchOptions o = area_options("atlanta");
  const IterationValues iv = testing::transit_iteration_values(n, origins, dests, o);
  size_t checked = 0;
  for (size_t i = 0; i < iv.size() && checked < 3; ++i)
    for (size_t d = 0; d < iv[i].size() && checked < 3; ++d) {
      const auto& v = iv[i][d];
      const size_t reached = static_cast<size_t>(std::count_if(v.begin(), v.end(), [](int32_t t) { return t != kNever; }));
      // Of 50 iterations, 12 reached ones qualify (48 < 50) and 13 do not (52). With 12, the
      // sorted times are unreached from index 12 on. Pairs that are never reached are left out, as
      // percentile 1 would add nothing either.
      if (reached == 0 || 4 * reached >= v.size()) continue;
      o.percentiles = {25, 1};
      // A request for this single pair repeats the iterations found above, since the search
      // parameters depend on the origin's coordinates and not on its index. One opportunity of 1.0
      // under a step decay makes each cell either 1 or 0.
      auto a = transit_accessibility(n, std::vector<GeoPoint>{origins[i]}, std::vector<GeoPoint>{dests[d]},
                                     std::vector<std::vector<double>>{{1.0}}, o, {120},
                                     {DecayKind::Step, 0, 0});
      ASSERT_TRUE(a.ok()) << a.error().text();
      // The request named 25 before 1, but the result is ascending, so percentile 1 has index 0.
      EXPECT_EQ(accessibility_value(*a, 0, 0, 0, 0), 1.0) << i << " " << d;  // percentile 1
      EXPECT_EQ(accessibility_value(*a, 0, 0, 1, 0), 0.0) << i << " " << d;  // percentile 25
      ++checked;
    }
  // Fails the test when the data offers too few such pairs, instead of letting it pass with little
  // checked.
  EXPECT_EQ(checked, 3u) << "too few destinations reached in under a quarter of the iterations";
}

TEST(TransitAccessibility, RefusalsInOrder) {
  VK_REQUIRE_SHARED_DATA();
  const std::vector<GeoPoint> pts{{33.75, -84.39}};
  const std::vector<std::vector<double>> one{{1.0}};
  // Starts without a date and keeps that fault until the last use of bad, so each earlier message
  // proves that its check comes before the date check.
  SearchOptions bad = default_search_options();
  auto none = transit_accessibility(testing::shared_network("atlanta"), pts, pts, one, bad, {130},
                                    {DecayKind::Step, 0, 0});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "the network has no public transport (no GTFS feed)");
  const Network& n = testing::shared_transit_network("atlanta");
  // The accessibility options before the search options.
  auto cut = transit_accessibility(n, pts, pts, one, bad, {130}, {DecayKind::Step, 0, 0});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text(), "cutoffs must be 0 to 120 minutes, got 130");
  bad.percentiles = {50, 100};
  auto pct = transit_accessibility(n, pts, pts, one, bad, {30}, {DecayKind::Step, 0, 0});
  ASSERT_FALSE(pct.ok());
  EXPECT_EQ(pct.error().text(), "percentiles must be in 1..=99, got 100");
  bad.percentiles = {50};
  auto date = transit_accessibility(n, pts, pts, one, bad, {30}, {DecayKind::Step, 0, 0});
  ASSERT_FALSE(date.ok());
  EXPECT_EQ(date.error().text(), "date must be a calendar date written yyyymmdd, got 0");
  // A valid date lets this request get as far as the fare tables.
  SearchOptions fares = area_options("atlanta");
  fares.fare_structure = std::make_shared<const FareStructure>(default_fare_structure());
  auto f = transit_accessibility(n, pts, pts, one, fares, {30}, {DecayKind::Step, 0, 0});
  ASSERT_FALSE(f.ok());
  // Compares only the start of the message, as rfind with position 0 can match nowhere else.
  EXPECT_EQ(f.error().text().rfind("fare_structure$fares_per_route has no row for agency_id", 0), 0u)
      << f.error().text();
  SearchOptions raised = area_options("atlanta");
  // Every other option is valid here, so the flag alone has to turn the run into an error rather
  // than an array of zeros.
  raised.cancel.cancel();
  auto c = transit_accessibility(n, pts, pts, one, raised, {30}, {DecayKind::Step, 0, 0});
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().is_cancelled());
}

}  // namespace
}  // namespace velkora
