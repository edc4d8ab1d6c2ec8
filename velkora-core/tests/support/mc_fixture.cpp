/*
 * Turns a layer and a date into the inputs of one multi-criteria search and runs the search on
 * them. Each step feeds the next: the date picks the services, these pick the active patterns, and
 * both go into the pattern tables. A hand-made layer needs its pattern routes added before the
 * inputs are made with a fare structure, because the fare rows name those routes. The inputs must
 * outlive every state made from them.
 */
#include "mc_fixture.hpp"

#include <gtest/gtest.h>

#include <iterator>

#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora::testing {

std::unique_ptr<McInputs> mc_inputs(TransitLayer layer, StopTransfers transfers, uint32_t date,
                                    const FareStructure* fares) {
  auto in = std::make_unique<McInputs>();
  in->layer = std::move(layer);
  in->transfers = std::move(transfers);
  in->services = active_services(in->layer, date, weekday_index(date));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto active = pattern_modes(in->layer, in->services, modes);
  EXPECT_TRUE(active.ok()) << (active.ok() ? "" : active.error());
  if (active.ok()) in->active = std::move(active).value();
  // Gives each pattern a flag even when pattern_modes has failed, so that the table build gets a
  // full list of zeros and not an empty one.
  in->active.resize(in->layer.patterns.size(), 0);
  in->tables = mc_pattern_table(in->layer, in->active, in->services);
  in->no_tables.resize(in->layer.patterns.size());
  if (fares) {
    auto c = build_fare_calculator(*fares, in->layer);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
    if (c.ok()) in->calculator = std::move(c).value();
  }
  return in;
}

void add_pattern_routes(TransitLayer& layer) {
  layer.routes.clear();
  layer.pattern_route.clear();
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    Route r;
    r.route_id = "r" + std::to_string(p);
    r.agency_id = "ag";
    r.route_type = layer.patterns[PatternIdx::at(p)].route_type;
    layer.routes.push_back(r);
    layer.pattern_route.push_back(RouteIdx::at(p));
  }
}

FareStructure per_route_fares(const std::vector<double>& fares) {
  FareStructure s = default_fare_structure();
  for (size_t p = 0; p < fares.size(); ++p) {
    const std::string type = "T" + std::to_string(p);
    // The fare sits in the type entry, and the route row ties route to type: fares {1.5, 2} give
    // r0 type T0 at 1.5 and r1 type T1 at 2.
    s.fares_per_type.push_back({type, false, false, false, fares[p]});
    s.fares_per_route.push_back({"ag", "A", "r" + std::to_string(p), "s", "l", "BUS", 0, type});
  }
  return s;
}

McRaptorParams mc_test_params(bool fares) {
  McRaptorParams p;
  p.has_seed = true;
  p.seed = 7;
  p.max_rides = 3;
  p.walk_speed = 1388;
  p.lat = 33.75;
  p.lon = -84.39;
  p.window_start = 8 * 3600;
  p.window_end = 8 * 3600 + 600;
  p.max_duration = 120 * 60;
  p.suboptimal_minutes = 0;
  p.max_fare = fares ? 2147483647 : -1;
  p.draws = 5;
  return p;
}

McRaptorState mc_state(const McInputs& in, const McRaptorParams& params, bool fares,
                       bool general_scan_only, std::optional<McStopSeconds> egress,
                       int32_t time_limit, bool tighten) {
  // Asking for fares on inputs without a calculator falls back to time only, with no failure. In
  // fare mode time_limit and tighten are ignored.
  const McFareMode mode = fares && in.calculator ? McFareMode::with_fares(*in.calculator)
                                                 : McFareMode::time_only(time_limit, tighten);
  const std::optional<int32_t> seed =
      params.has_seed ? std::optional<int32_t>(params.seed) : std::nullopt;
  return mc_raptor(in.layer, in.transfers, in.active, in.services,
                   general_scan_only ? in.no_tables : in.tables, params, mode, std::move(egress),
                   mc_sampler_seed(seed, params.lat, params.lon));
}

}  // namespace velkora::testing
