// The choice of a network's elevation raster among the data directory's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/build_error.hpp"
#include "base/result.hpp"

namespace velkora {

// The chosen raster: its path and the whole content of the file. A parsed
// raster reads these bytes in place, so they must outlive it.
struct ElevationRasterFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Picks the raster of a data directory among `candidates`, the paths of its
// entries whose names end in ".tif" or ".tiff" (byte for byte). No candidate
// gives nothing. Refused, as Path errors: several candidates, a name ending in
// ".tiff", a ".prj" file beside the raster (its system would silently take
// the GeoTIFF's place in other tools). A read failure gives an Io error whose
// text starts with the raster's path. Nothing is renamed, merged or guessed.
Result<std::optional<ElevationRasterFile>, NetworkBuildError> find_elevation_raster(
    std::string_view data_dir, std::vector<std::string> candidates);

}  // namespace velkora
