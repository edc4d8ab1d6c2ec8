// The elevation model of a network build, and the choice of its raster among
// the data directory's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib.hpp"
#include "result.hpp"

namespace velkora {

// How street slopes change travel times. One byte; the values are fixed.
enum class ElevationModel : uint8_t {
  None = 0,     // no elevation step, no slope factors
  Tobler = 1,   // Tobler's hiking function
  Minetti = 2,  // Minetti's energy cost of walking
};

// "NONE", "TOBLER" or "MINETTI": the model's name in R.
std::string_view elevation_model_name(ElevationModel m);

// The model named by `name` in any ASCII letter case ("tobler", "Tobler"),
// with no trimming; nothing for any other text, the empty one included.
std::optional<ElevationModel> parse_elevation_model(std::string_view name);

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
