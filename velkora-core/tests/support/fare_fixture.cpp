/*
 * Generates fare test data in which ids and indices agree. A random case names its routes once and
 * uses them both for the layer and for the fares_per_route rows, while the patterns refer to those
 * routes by position. Rides are then drawn against that layer, so their pattern indices fit it.
 * The generator passed in carries its state from draw to draw, so adding or moving a draw changes
 * the data that follows.
 */
#include "fare_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>

#include "network/build.hpp"
#include "test_support.hpp"

namespace velkora::testing {

namespace {

// Both ends are included, so lo must not exceed hi; pick(rng, 0, 3) == 0 holds for about one draw
// in four.
int64_t pick(std::mt19937_64& rng, int64_t lo, int64_t hi) {
  return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

}  // namespace

Route fare_route(std::string route_id, std::optional<std::string> agency_id) {
  Route r;
  r.route_id = std::move(route_id);
  r.agency_id = std::move(agency_id);
  return r;
}

TransitLayer fare_layer(std::vector<Route> routes, const std::vector<uint32_t>& pattern_routes) {
  TransitLayer layer;
  for (Route& r : routes) layer.routes.push_back(std::move(r));
  layer.patterns.resize(pattern_routes.size());
  // The indices are not checked against routes; {0, 0, 1} gives three patterns, the first two on
  // route 0.
  for (uint32_t r : pattern_routes) layer.pattern_route.push_back(RouteIdx(r));
  return layer;
}

RouteFareRow fare_row(std::optional<std::string> agency_id, std::string route_id, std::string fare_type,
                      double route_fare) {
  return {std::move(agency_id), "A", std::move(route_id), "s", "l", "BUS", route_fare, std::move(fare_type)};
}

FareCalculator built_calculator(const FareStructure& s, const TransitLayer& layer) {
  auto c = build_fare_calculator(s, layer);
  // A failed EXPECT_TRUE does not leave the function, so the result is tested again before its
  // value is taken.
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? std::move(c).value() : FareCalculator{};
}

RandomFareCase random_fare_case(std::mt19937_64& rng) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double transfers[] = {0, 1, 2, 3, kInf};
  const double allowances[] = {0, 1, 30, 120, kInf};
  const double caps[] = {kInf, 0, 4, 7.5};
  const std::string names[] = {"A", "B", "C"};
  RandomFareCase out;
  FareStructure& s = out.structure;
  s.max_discounted_transfers = transfers[pick(rng, 0, 4)];
  s.transfer_time_allowance = allowances[pick(rng, 0, 4)];
  s.fare_cap = caps[pick(rng, 0, 3)];
  const int n_types = static_cast<int>(pick(rng, 1, 3));
  for (int t = 0; t < n_types; ++t)
    s.fares_per_type.push_back({names[t], pick(rng, 0, 3) == 0, pick(rng, 0, 1) == 0, pick(rng, 0, 2) == 0,
                                static_cast<double>(pick(rng, 0, 400)) / 100});
  // Pairs are ordered and include a type with itself: (A, B) and (B, A) are drawn separately, and
  // about a third get no row.
  for (int a = 0; a < n_types; ++a)
    for (int b = 0; b < n_types; ++b)
      if (pick(rng, 0, 2) != 0)
        s.fares_per_transfer.push_back({names[a], names[b], static_cast<double>(pick(rng, 0, 800)) / 100});
  const int n_routes = static_cast<int>(pick(rng, 1, 4));
  std::vector<Route> routes;
  for (int r = 0; r < n_routes; ++r) {
    routes.push_back(fare_route("r" + std::to_string(r)));
    s.fares_per_route.push_back(fare_row("ag", routes.back().route_id, names[pick(rng, 0, n_types - 1)],
                                         static_cast<double>(pick(rng, 0, 500)) / 100));
  }
  std::vector<uint32_t> pattern_routes(static_cast<size_t>(pick(rng, 1, 6)));
  for (uint32_t& r : pattern_routes) r = static_cast<uint32_t>(pick(rng, 0, n_routes - 1));
  out.layer = fare_layer(std::move(routes), pattern_routes);
  return out;
}

std::vector<FareRide> random_rides(std::mt19937_64& rng, const TransitLayer& layer) {
  std::vector<FareRide> rides(static_cast<size_t>(pick(rng, 0, 6)));
  int32_t t = static_cast<int32_t>(pick(rng, 0, 86400));
  for (FareRide& r : rides) {
    // The layer must have a pattern, or the upper end of this draw would be -1.
    r = {PatternIdx(static_cast<uint32_t>(pick(rng, 0, static_cast<int64_t>(layer.patterns.size()) - 1))), t};
    // One gap in four is drawn from up to three hours, the others from up to 40 minutes, and a gap
    // may be 0. Times run on past midnight: a start at 86400 and five gaps of 10800 put the sixth
    // ride at 140400.
    t += static_cast<int32_t>(pick(rng, 0, 3) == 0 ? pick(rng, 0, 10800) : pick(rng, 0, 2400));
  }
  return rides;
}

}  // namespace velkora::testing
