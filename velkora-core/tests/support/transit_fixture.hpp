// Test helpers for the transit layer: feeds from table texts, and layers
// built from feeds the way the network build builds them (feed names, the
// per-feed counts, the patterns of each stop), checked against the layer's
// invariants.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtfs/feed.hpp"
#include "transit/layer.hpp"

namespace velkora::testing {

using FeedTables = std::vector<std::pair<std::string, std::string>>;  // (file name, text)

// The tables as a ZIP archive (stored members, in this order).
std::string zip_tables(const FeedTables& tables);
// The tables zipped and loaded by load_feed; a load failure fails the test
// and gives an empty feed.
GtfsFeed feed_of(const FeedTables& tables);

struct LayerBuild {
  TransitLayer layer;
  std::vector<LeftOutCounts> counts;  // per feed built
  std::optional<std::string> error;   // the refusal text of the feed that ended the build
};

// Builds the feeds in order, each under its name; on success lists the
// patterns of every stop and checks the layer's invariants (a broken one
// fails the test).
LayerBuild build_layer(const std::vector<std::pair<std::string, const GtfsFeed*>>& feeds);

// The layer of feeds of the shared data directory (paths relative to it),
// loaded and built in this order, each named by its path. A feed that cannot
// be found or loaded fails the test and is left out.
LayerBuild build_shared_layer(const std::vector<std::string>& rel_paths);

// A layer of feed "f" with stops "f:0", "f:1", ... at (lat, lon) degrees,
// no names, not yet joined to the streets (stop_vertex -1), and nothing else.
TransitLayer unlinked_stops(const std::vector<std::pair<double, double>>& points);

}  // namespace velkora::testing
