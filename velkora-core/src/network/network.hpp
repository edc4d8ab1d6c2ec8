// The built network: the street layer and, when the data directory had GTFS
// feeds, the transit layer with the walking transfers of its stops.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "street/layer.hpp"
#include "transit/layer.hpp"

namespace velkora {

// The built network: owned by one R handle and read-only for every query,
// except for the two mutex-guarded caches inside the street layer. It exists
// only complete. It has public transport exactly when the transit layer is
// present, that is when at least one feed was built; the walking transfers
// belong to that layer's stops and are empty without it.
struct Network {
  StreetLayer street_layer;  // with its elevation model, slope factors and warnings
  std::optional<TransitLayer> transit_layer;
  WalkTransfers walk_transfers;

  bool has_transit() const noexcept { return transit_layer.has_value(); }
};

// The build warnings of a network, derived on request: first those drawn
// from the feed records (only with public transport), then the street
// layer's warning texts in their order.
std::vector<std::string> network_build_warnings(const Network& network);

}  // namespace velkora
