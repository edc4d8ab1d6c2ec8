// How a request's scenario reaches the street searches: validated with the
// other options, then turned, once and before the request's worker threads
// start, into the street layer the request routes on.
#pragma once

#include <memory>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/scenario/scenario.hpp"

namespace velkora {

// The scenario's first failure (validate_scenario) as the error that
// reaches R, or success.
Status<CoreError> check_scenario(const Scenario& s);

// The layer a request routes on: nullptr when the scenario leaves the
// network's own layer unchanged (route on it; its caches may be used), else
// the scenario's copy (street/scenario/layer.hpp) owned by the request, with
// empty caches and no slope factors. `routes_cars` is set when any street
// search of the request drives; such a request refuses a copy that leaves
// edges open to cars at a speed outside 1 .. 32767 cm/s (below 1, or beyond
// what the 16-bit store holds), naming how many, the way of the first and
// its speed as the scenario computed it. Requests that do not drive get the
// copy whatever its car speeds. Validation and polygon tie texts pass
// through unchanged.
Result<std::unique_ptr<StreetLayer>, CoreError> apply_scenario(const StreetLayer& layer,
                                                               const Scenario& s,
                                                               bool routes_cars);

}  // namespace velkora
