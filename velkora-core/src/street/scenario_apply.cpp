#include "street/scenario_apply.hpp"

namespace velkora {

// Only the identity scenario exists so far: nothing to refuse, nothing to change.
Status<CoreError> check_scenario(const Scenario&) { return Unit{}; }

Result<std::unique_ptr<StreetLayer>, CoreError> apply_scenario(const StreetLayer&, const Scenario&,
                                                               bool) {
  return std::unique_ptr<StreetLayer>();
}

}  // namespace velkora
