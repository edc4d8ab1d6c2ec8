// How a request's scenario reaches the street searches: validated with the
// other options, then turned into the street layer the request routes on.
// The scenario code fills these two in; until it does, every scenario is the
// identity scenario (the R side refuses any other).
#pragma once

#include <memory>

#include "lib.hpp"
#include "result.hpp"
#include "street/layer.hpp"
#include "street/scenario.hpp"

namespace velkora {

// The scenario's first failure as the error that reaches R, or success.
Status<CoreError> check_scenario(const Scenario& s);

// The layer a request routes on: nullptr when the scenario leaves the
// network's own layer unchanged (route on it; its caches may be used), else
// a changed copy owned by the request, with empty caches. `routes_cars` is
// set when any street search of the request drives.
Result<std::unique_ptr<StreetLayer>, CoreError> apply_scenario(const StreetLayer& layer,
                                                               const Scenario& s,
                                                               bool routes_cars);

}  // namespace velkora
