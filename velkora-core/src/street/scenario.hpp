// Scenarios: changes to car speeds and traffic stress that one request applies
// to a copy of the street layer. The model grows with the scenario code; the
// identity scenario changes nothing.
#pragma once

namespace velkora {

struct Scenario {
  double carspeed_scale = 1.0;
};

}  // namespace velkora
