/*
 * Settles on at most one elevation raster and reads it whole into memory. The checks run in a
 * fixed order, number of candidates, name ending, neighbouring .prj file, and the first that fails
 * returns its error, so the raster is read only after all have passed.
 */
#include "network/raster_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

namespace fs = std::filesystem;

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

Result<std::optional<ElevationRasterFile>, NetworkBuildError> find_elevation_raster(
    std::string_view data_dir, std::vector<std::string> candidates) {
  if (candidates.empty()) return std::optional<ElevationRasterFile>();
  if (candidates.size() >= 2) {
    // Sorting by path makes the names in the message independent of the order in which the
    // candidates came.
    std::sort(candidates.begin(), candidates.end(),
              [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
    std::string names;
    for (const auto& c : candidates) {
      if (!names.empty()) names += ", ";
      names += repair_utf8(file_name(c));
    }
    return err(NetworkBuildError::path(std::string(data_dir),
                                       "the directory has " + std::to_string(candidates.size()) +
                                           " elevation rasters (" + names +
                                           "); only one can be used, so keep exactly one"));
  }
  const std::string& path = candidates[0];
  if (path.ends_with(".tiff"))
    return err(NetworkBuildError::path(path, "the name of an elevation raster must end in .tif, not .tiff: rename it to .tif"));
  // Only the last extension is replaced: dem.tif leads to dem.prj, and a dem.tif.prj is not looked
  // for.
  const fs::path prj = fs::path(path).replace_extension("prj");
  // With an error code, exists does not throw; a failed query counts as no file and the read goes
  // ahead.
  std::error_code ec;
  if (fs::exists(prj, ec))
    return err(NetworkBuildError::path(
        path, "the raster has a " + repair_utf8(prj.filename().string()) +
                  " file next to it, whose coordinate reference system would take the place of the GeoTIFF's, and "
                  "which velkora does not read; remove it (the GeoTIFF's own system is then used)"));
  auto bytes = read_whole_file(path);
  if (!bytes) return err(NetworkBuildError::io(path_text(path) + ": " + bytes.error()));
  // The bytes are moved, so a large raster is not held twice.
  return std::optional<ElevationRasterFile>(ElevationRasterFile{path, std::move(bytes).value()});
}

}  // namespace velkora
