// The per-origin fare step on a prepared request: one iteration per sampled
// departure, each the best times of that departure's multi-criteria search;
// the per-stop best; the fare limit of the step; the sampler's refusal;
// cancellation before a departure.
#include "raptor/fare_search.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fare_fixture.hpp"
#include "fares/setup.hpp"
#include "raptor/context.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

const Network& cobb() { return testing::shared_transit_network("cobb-county"); }

// The window runs from 25200 s to 27000 s with one draw per minute, so a search makes 30 draws.
// The fixed seed lets the test repeat the sampling.
SearchOptions cobb_options() {
  SearchOptions o = default_search_options();
  o.date = 20211013;
  o.departure_time = 7 * 3600;
  o.time_window = 30;
  o.draws_per_minute = 1;
  o.seed = 11;
  o.max_walk_time = 30;
  o.n_threads = 2;
  auto s = setup_fare_structure(cobb(), 2.5, "AGENCY_ID");
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
  // If the setup fails, the request goes on without a fare structure; the expectation above has
  // already recorded the failure, since a fatal assertion cannot be used in a function that
  // returns a value.
  if (s.ok()) o.fare_structure = std::make_shared<const FareStructure>(std::move(s).value());
  return o;
}

// One destination is enough because the fare step reports times per stop and does not read the
// destinations. The context points to `o`, which must outlive it.
Result<TransitSearchContext, CoreError> prepare(const SearchOptions& o) {
  Destinations d;
  d.points = {{33.85, -84.55}};
  const Network& n = cobb();
  return prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers, d, o);
}

// Access lists from stops of running patterns (a fixed choice).
std::vector<McStopSeconds> some_access(const TransitSearchContext& ctx) {
  std::vector<McStopSeconds> lists;
  const TransitLayer& layer = *ctx.transit_layer;
  // Takes every 37th stop until six lists are found, keeping stops where at least one pattern runs
  // on the date. Each list holds a single stop with an access time of its index modulo 400, so
  // stop 444 gets 44 s.
  for (size_t s = 0; s < layer.stop_ids.size() && lists.size() < 6; s += 37) {
    bool served = false;
    for (uint32_t p : layer.patterns_of_stop[StopIdx::at(s)]) served |= ctx.timetable.runs(PatternIdx(p));
    if (served) lists.push_back({{StopIdx::at(s), static_cast<int32_t>(s % 400)}});
  }
  return lists;
}

TEST(FareOriginTravelTimes, OneIterationPerSampledDeparture) {
  VK_REQUIRE_SHARED_DATA();
  const SearchOptions o = cobb_options();
  const auto ctx = prepare(o);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  ASSERT_TRUE(ctx->fare_search);
  const FareSearch& f = *ctx->fare_search;
  const double lat = 33.86, lon = -84.57;
  // These parameters are checked field by field first, because the comparison further down builds
  // its own through the same function and would not notice a wrong one.
  const McRaptorParams p = fare_search_params(*ctx, lat, lon, ctx->max_fare_cents);
  EXPECT_EQ(p.draws, 30);
  EXPECT_EQ(p.window_end, 7 * 3600 + 1800);
  EXPECT_EQ(p.walk_speed, ctx->walk_speed_mm_s);
  EXPECT_EQ(p.max_duration, 7200);
  EXPECT_EQ(p.max_fare, 2147483647);
  EXPECT_TRUE(p.has_seed);
  EXPECT_EQ(p.seed, 11);
  size_t reached = 0;
  for (const McStopSeconds& access : some_access(*ctx))
    for (int32_t max_fare : {ctx->max_fare_cents, 250}) {
      StopTravelTimes out;
      ASSERT_TRUE(fare_origin_travel_times(*ctx, lat, lon, access, max_fare, out).ok());
      const size_t stops = ctx->transit_layer->stop_ids.size();
      ASSERT_EQ(out.iterations, 30u);
      ASSERT_EQ(out.times.size(), stops * 30);
      // The same searches run by hand.
      McRaptorParams q = fare_search_params(*ctx, lat, lon, max_fare);
      // Uses the same sampler seed as the step, so both draw the same departures, and one state is
      // taken through them in the same order.
      McRaptorState st = mc_raptor(*ctx->transit_layer, ctx->stop_walks->transfers, f.pattern_active,
                                   f.services, f.pattern_tables, q, McFareMode::with_fares(f.calculator),
                                   std::nullopt, mc_sampler_seed(o.seed, lat, lon));
      const auto times = sample_departure_times(st);
      ASSERT_TRUE(times.ok());
      std::vector<int32_t> best(stops, kUnreached), row;
      for (size_t j = 0; j < times->size(); ++j) {
        ASSERT_TRUE(mc_run_departure(st, (*times)[j], access).ok());
        mc_best_times(st, row);
        for (size_t s = 0; s < stops; ++s) {
          ASSERT_EQ(out.at(s, j), row[s]) << "stop " << s << ", iteration " << j;
          // The minimum starts from kUnreached, so a stop that no departure reaches must keep that
          // marker in `out.best`.
          best[s] = std::min(best[s], row[s]);
          reached += row[s] != kUnreached;
        }
      }
      EXPECT_EQ(out.best, best);
    }
  // Without this the comparisons could pass with nothing but unreached stops on both sides.
  EXPECT_GT(reached, 1000u);
}

TEST(FareOriginTravelTimes, SamplerRefusalAndCancellation) {
  VK_REQUIRE_SHARED_DATA();
  SearchOptions o = cobb_options();
  o.time_window = 40;
  // 40 x 5 draws. The preparation accepts them, and the refusal appears when the origin's
  // departure times are sampled.
  o.draws_per_minute = 5;  // 200 draws
  const auto ctx = prepare(o);
  ASSERT_TRUE(ctx.ok()) << ctx.error().text();
  const auto access = some_access(*ctx);
  ASSERT_FALSE(access.empty());
  StopTravelTimes out;
  auto r = fare_origin_travel_times(*ctx, 33.86, -84.57, access[0], ctx->max_fare_cents, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "the multi-criteria router does not accept exactly 200 Monte Carlo draws; use a slightly "
            "different time window or number of draws per minute");
  SearchOptions c = cobb_options();
  c.cancel.cancel();
  const auto cctx = prepare(c);
  ASSERT_FALSE(cctx.ok()) << "a raised flag cancels the preparation";
  // Raised after the preparation: no departure is searched.
  SearchOptions later = cobb_options();
  const auto lctx = prepare(later);
  ASSERT_TRUE(lctx.ok());
  // The context borrows `later`, so raising its flag now is seen by the search. A context that
  // copied its options could miss it.
  later.cancel.cancel();
  ASSERT_TRUE(fare_origin_travel_times(*lctx, 33.86, -84.57, access[0], lctx->max_fare_cents, out).ok());
  // `out` was last sized for 200 iterations, so 30 here also shows that a reused buffer is
  // resized, and the check below that no old times remain.
  EXPECT_EQ(out.iterations, 30u);
  EXPECT_TRUE(std::all_of(out.times.begin(), out.times.end(), [](int32_t v) { return v == kUnreached; }));
}

}  // namespace
}  // namespace velkora
