// The version of the core, the network build routine and the routines that
// describe a built network.
#include <memory>
#include <string>
#include <vector>

#include "routines_bodies.h"
#include "elevation/model.hpp"
#include "frame_handle.h"
#include "network/network.hpp"
#include "base/text.hpp"
#include "network/build.hpp"

namespace vk {

namespace {
constexpr const char* kCoreVersion = "0.1.0";
}  // namespace

RResult rs_core_version() { return make_string(kCoreVersion); }

RResult rs_network_valid(SEXP ptr) { return make_logical(network_from_ptr(ptr).ok()); }

// Builds the network of a data directory on the R thread (the build starts
// and joins its own worker threads and polls for no interrupt) and hands it
// to R in a new handle.
RResult rs_build_network(const std::string& data_path, int32_t n_threads, const std::string& elevation) {
  auto network = velkora::network_from_directory(data_path, n_threads, elevation);
  if (!network) return velkora::err(error_from_string(std::move(network).error()));
  return make_network_handle(std::move(network).value());
}

// Sizes and settings: vertices, directed edges, feed names, stops, patterns,
// services, whether any trip runs by frequency, and the elevation model.
RResult rs_network_info(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  std::vector<std::string> feeds;
  double stops = 0, patterns = 0, services = 0;
  bool frequencies = false;
  if (n->has_transit()) {
    const velkora::TransitLayer& t = *n->transit_layer;
    feeds = t.feeds;
    stops = static_cast<double>(t.stop_ids.size());
    patterns = static_cast<double>(t.patterns.size());
    services = static_cast<double>(t.services.size());
    frequencies = t.has_frequencies;
  }
  const velkora::StreetLayer& s = n->street_layer;
  ListBuilder b;
  b.add("vertices", make_double(static_cast<double>(s.vertex_count())));
  b.add("edges", make_double(static_cast<double>(s.edge_count())));
  b.add("feeds", make_strings(feeds));
  b.add("stops", make_double(stops));
  b.add("patterns", make_double(patterns));
  b.add("services", make_double(services));
  b.add("frequencies", make_logical(frequencies));
  b.add("elevation", make_string(velkora::elevation_model_name(s.elevation_model)));
  return b.build();
}

RResult rs_network_build_warnings(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  return make_strings(velkora::network_build_warnings(*n));
}

// The paths of the feeds the transit layer was built from, in its order.
RResult rs_feed_paths(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  std::vector<std::string> paths;
  if (n->has_transit())
    for (const auto& r : n->transit_layer->feed_records) paths.push_back(velkora::path_text(r.path));
  return make_strings(paths);
}

}  // namespace vk
