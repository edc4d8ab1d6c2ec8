// Building a Network from a data directory: one OpenStreetMap .pbf file, any
// number of GTFS .zip feeds and, when an elevation model is asked for, one
// .tif raster.
//
// The build keeps no state between calls and runs to its end or to its first
// failure (no interrupt polling); nothing half-built survives a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elevation/model.hpp"
#include "network/raster_file.hpp"
#include "base/files.hpp"
#include "network/build_error.hpp"
#include "network/network.hpp"
#include "base/result.hpp"

namespace velkora {

struct BuildOptions {
  unsigned n_threads = 0;  // 0: the machine's available parallelism
  ElevationModel elevation = ElevationModel::None;
};

// The data directory is listed by list_data_directory (base/files.hpp).

// The street layer from the PBF bytes (released as soon as it exists), the
// feeds, stop linking, the elevation step and the walking transfers, in
// that order.
Result<std::unique_ptr<Network>, NetworkBuildError> build_network(
    const std::string& pbf_path, std::vector<uint8_t> pbf_bytes,
    std::optional<ElevationRasterFile> raster, const BuildOptions& options,
    const std::vector<std::string>& feeds);

// The whole build of rs_build_network from its arguments: the elevation
// model name (any ASCII case), the listing, the raster choice, reading the
// PBF file and build_network. `n_threads` below 1 means 0. The error is the
// text R shows.
Result<std::unique_ptr<Network>, std::string> network_from_directory(std::string_view data_path,
                                                                     int32_t n_threads,
                                                                     std::string_view elevation);

}  // namespace velkora
