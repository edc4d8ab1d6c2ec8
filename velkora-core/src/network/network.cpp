#include "network/network.hpp"

#include "base/text.hpp"

namespace velkora {

std::vector<std::string> network_build_warnings(const Network& n) {
  // Feed records give warnings only once feeds can be built into a network;
  // until then a network never has public transport.
  if (n.has_transit()) internal_error("feed warnings of a network with public transport");
  return n.street_layer.elevation_warnings;
}

}  // namespace velkora
