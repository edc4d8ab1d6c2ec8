// Test helpers for the multi-criteria search: everything one search reads,
// made from a layer (hand-made or of shared feeds) for one date, with an
// optional fare structure set up as its calculator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/structure.hpp"
#include "raptor/mcraptor.hpp"
#include "transit/layer.hpp"

namespace velkora::testing {

// The read-only inputs of a search, kept together so that states can point
// into them. Held by pointer: the states refer to its members.
struct McInputs {
  TransitLayer layer;
  StopTransfers transfers;
  ServiceFlags services;
  PatternFlags active;
  McPatternTables tables;
  McPatternTables no_tables;  // every pattern without a table: the general scan only
  std::optional<FareCalculator> calculator;
};

// The inputs of `layer` on `date` in every mode; pattern_modes and, with a
// structure, the calculator must succeed (else the test fails).
std::unique_ptr<McInputs> mc_inputs(TransitLayer layer, StopTransfers transfers, uint32_t date,
                                    const FareStructure* fares = nullptr);

// A hand-made layer's routes: route "r{p}" of agency "ag" for pattern p (so
// that a structure can give each pattern its fares_per_route row).
void add_pattern_routes(TransitLayer& layer);

// A fare structure of one type per pattern route "r{p}" at fares[p] (types
// "T{p}", no transfer fares, default settings otherwise).
FareStructure per_route_fares(const std::vector<double>& fares);

// Parameters of the hand-made cases: seed 7, 08:00 to 08:10, 120 minutes, 3
// rides, 1388 mm/s, no fare limit (2147483647 in fare mode), 5 draws.
McRaptorParams mc_test_params(bool fares);

// A state over the inputs: fare mode when the inputs have a calculator and
// `fares` is set, else time-only with the given limit.
McRaptorState mc_state(const McInputs& in, const McRaptorParams& params, bool fares,
                       bool general_scan_only = false,
                       std::optional<McStopSeconds> egress = std::nullopt,
                       int32_t time_limit = kUnreached, bool tighten = false);

}  // namespace velkora::testing
