// Street layers built the way the network build makes them: from OSM XML
// written in a test (turned into PBF by osmium) or from a shared OSM file.
#pragma once

#include <string>
#include <vector>

#include "network/network.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"

namespace velkora::testing {

// The layer of `xml` on one thread; a failed build or a layer that breaks
// its invariants is a test failure (and gives an empty layer).
StreetLayer street_layer_from_xml(const std::string& xml);

// The layer of a file of the shared data directory (a path below it) on
// `n_threads` threads; a failed build is a test failure.
StreetLayer shared_street_layer(const std::string& rel, unsigned n_threads = 4);

// The network of a shared area folder ("atlanta", "portland", ...) as
// rs_build_network makes it from a directory that holds the folder's .pbf
// and .tif files (its GTFS feeds are left out), with the elevation model
// `elevation`. Built once per area and model for the whole program; a failed
// build is a test failure and gives an empty network.
const Network& shared_network(const std::string& area, const std::string& elevation = "none");

// The network of a shared area folder with its GTFS feeds, as
// rs_build_network makes it from the folder (no elevation). Built once per
// area for the whole program; a failed build is a test failure and gives an
// empty network.
const Network& shared_transit_network(const std::string& area);

// `n` points drawn uniformly (std::mt19937 from `seed`) from the layer's
// bounding box of way nodes, latitude then longitude per point.
std::vector<GeoPoint> random_points_in_box(const StreetLayer& layer, size_t n, uint32_t seed);

}  // namespace velkora::testing
