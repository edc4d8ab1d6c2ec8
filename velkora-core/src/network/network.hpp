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

// What a feed record tells the user, in this order: its tables in
// subfolders ("its tables are in a subfolder of the .zip ('gtfs/')"), no
// agency.txt ("it has no agency.txt"), and the trips left out for a stop or a
// route that does not exist. Empty for a feed built without such problems
// (they arise only when GTFS errors are ignored).
std::vector<std::string> feed_warning_reasons(const FeedRecord& record);
// "GTFS feed '{path}': {reasons joined by "; "}. A network is built from this
// feed only because GTFS errors are ignored.", or nothing without reasons.
std::optional<std::string> feed_warning(const FeedRecord& record);
// The same text once per reason, each with that reason alone.
std::vector<std::string> feed_warnings_per_reason(const FeedRecord& record);
// feed_warning of every record that has one, in record order.
std::vector<std::string> feed_warnings(const TransitLayer& layer);

}  // namespace velkora
