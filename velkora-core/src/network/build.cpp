#include "network/build.hpp"

#include <algorithm>

#include "elevation/slope.hpp"
#include "street/builder.hpp"
#include "street/components.hpp"
#include "parallel/workers.hpp"
#include "base/text.hpp"
#include "transit/layer.hpp"

namespace velkora {

Result<std::unique_ptr<Network>, NetworkBuildError> build_network(
    const std::string& pbf_path, std::vector<uint8_t> pbf_bytes,
    std::optional<ElevationRasterFile> raster, const BuildOptions& options,
    const std::vector<std::string>& feeds) {
  auto network = std::make_unique<Network>();
  {
    auto street = street_layer_from_osm(pbf_path, pbf_bytes, options.n_threads);
    std::vector<uint8_t>().swap(pbf_bytes);
    if (!street) return err(NetworkBuildError::street(std::move(street).error()));
    network->street_layer = std::move(street).value();
  }
  // GTFS feeds: read, checked and loaded here, feed by feed, once the
  // transit layer can be built from them.
  if (!feeds.empty()) return err(NetworkBuildError::io("GTFS feeds are not available yet"));
  // Stop linking: a writer of the street layer, so it empties the caches
  // first and rebuilds the vertex-edge lists after adding the stop
  // connectors (there are none without stops).
  clear_caches(network->street_layer);
  build_vertex_edge_index(network->street_layer);
  if (raster && options.elevation != ElevationModel::None) {
    // After the stops are linked, so that their connectors get factors too.
    const size_t available = thread_count();
    const size_t threads = options.n_threads == 0 ? available : std::min<size_t>(options.n_threads, available);
    auto applied = apply_elevation(network->street_layer, raster->bytes, options.elevation, threads);
    const std::string path = std::move(raster->path);
    raster.reset();  // the bytes are not needed any more
    if (!applied) return err(NetworkBuildError::path(path, std::move(applied).error()));
  }
  // Without feeds the network has no transit layer and no walking transfers.
  return network;
}

Result<std::unique_ptr<Network>, std::string> network_from_directory(std::string_view data_path,
                                                                     int32_t n_threads,
                                                                     std::string_view elevation) {
  BuildOptions options;
  options.n_threads = n_threads < 1 ? 0u : static_cast<unsigned>(n_threads);
  const auto model = parse_elevation_model(elevation);
  if (!model) return err("unknown elevation model " + quoted_text(elevation));
  options.elevation = *model;
  auto listing = list_data_directory(data_path);
  if (!listing) return err(std::move(listing).error());
  DataDirectory& dir = listing.value();
  if (!dir.pbf) return err(no_pbf_error(data_path).text());
  std::optional<ElevationRasterFile> raster;
  if (options.elevation != ElevationModel::None) {
    auto chosen = find_elevation_raster(data_path, std::move(dir.rasters));
    if (!chosen) return err(chosen.error().text());
    raster = std::move(chosen).value();
  }
  auto bytes = read_whole_file(*dir.pbf);
  if (!bytes) return err(StreetBuildError::context(*dir.pbf, StreetBuildError::io(bytes.error())).text());
  auto network = build_network(*dir.pbf, std::move(bytes).value(), std::move(raster), options, dir.feeds);
  // Once feeds are built, the refusal for HIGH-priority GTFS errors
  // (failing_feeds) is worded here with the get_gtfs_errors hint; every
  // other error shows its own text.
  if (!network) return err(network.error().text());
  return std::move(network).value();
}

}  // namespace velkora
