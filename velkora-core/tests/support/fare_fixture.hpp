// Test helpers for the fares: transit layers of bare patterns over named
// routes, fares_per_route rows, calculators that must build, and random small
// fare structures with random ride lists.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/rules.hpp"
#include "fares/structure.hpp"
#include "network/network.hpp"
#include "street_files.hpp"  // shared_transit_network
#include "transit/layer.hpp"

namespace velkora::testing {

// A route with its agency ("ag" unless given; nullopt for none).
Route fare_route(std::string route_id, std::optional<std::string> agency_id = std::string("ag"));

// A layer of bare patterns: pattern i uses route pattern_routes[i].
TransitLayer fare_layer(std::vector<Route> routes, const std::vector<uint32_t>& pattern_routes);

// A fares_per_route row with placeholder descriptive texts.
RouteFareRow fare_row(std::optional<std::string> agency_id, std::string route_id, std::string fare_type,
                      double route_fare = 0);

// build_fare_calculator, which must succeed (else the test fails and an
// empty calculator comes back).
FareCalculator built_calculator(const FareStructure& s, const TransitLayer& layer);

// A random valid structure over up to three types "A", "B", "C" (random
// flags, fares, pairs and settings: transfers 0 to 3 or infinite, allowance 0
// to 120 minutes or infinite, cap off, 0 or a few units) and a layer of up
// to four routes "r0"... of agency "ag" and six patterns.
struct RandomFareCase {
  FareStructure structure;
  TransitLayer layer;
};
RandomFareCase random_fare_case(std::mt19937_64& rng);

// Up to six rides on the case's patterns, boarding times ascending from a
// random time of day, a few minutes to three hours apart.
std::vector<FareRide> random_rides(std::mt19937_64& rng, const TransitLayer& layer);

}  // namespace velkora::testing
