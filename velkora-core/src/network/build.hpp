// Building a Network from a data directory: one OpenStreetMap .pbf file, any
// number of GTFS .zip feeds and, when an elevation model is asked for, one
// .tif raster.
//
// The build keeps no state between calls and runs to its end or to its first
// failure (no interrupt polling); nothing half-built survives a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elevation/model.hpp"
#include "gtfs/feed.hpp"
#include "gtfs/feed_error.hpp"
#include "gtfs/feed_job.hpp"
#include "network/raster_file.hpp"
#include "base/files.hpp"
#include "network/build_error.hpp"
#include "network/network.hpp"
#include "base/result.hpp"

namespace velkora {

struct BuildOptions {
  unsigned n_threads = 0;  // 0: the machine's available parallelism
  ElevationModel elevation = ElevationModel::None;
  // Load the feeds without checking them (no R argument sets it): feeds
  // with problems are built as far as the loader and the transit layer build
  // allow, and the build warnings tell what was skipped.
  bool ignore_gtfs_errors = false;
};

// The whole file at `path`; a failure is "{path}: cannot read the zip file:
// {system message}".
Result<std::vector<uint8_t>, FeedError> read_file_bytes(const std::string& path);

// The name under which a feed is known in the transit layer: its feed_id when
// feed_info.txt gives one; else the last component of `path` as text
// (invalid UTF-8 repaired) without one final ".zip" (lower case exactly);
// empty when the path has no last component.
std::string feed_name(const FeedLoad& load, std::string_view path);

// How the build reaches each feed: the reader of its bytes and the function
// that runs its load and its check. Tests give in-memory feeds, failing reads
// and job results that no archive produces.
struct FeedAccess {
  std::function<Result<std::vector<uint8_t>, FeedError>(const std::string& path)> read = read_file_bytes;
  std::function<FeedJobResult(const FeedJob& job, FeedJobSide side)> run_job = core_feed_job;
};

// The data directory is listed by list_data_directory (base/files.hpp).

// The street layer from the PBF bytes (released as soon as it exists), the
// feeds, stop linking, the elevation step and the walking transfers, in
// that order.
//
// Feeds, in the order given, each read whole through `access.read`:
//   - checked and loaded (access.run_job): one after the other when
//     n_threads is 1 or the machine offers fewer than two threads, else at
//     once on two scoped threads, the results paired by start order; with
//     ignore_gtfs_errors only loaded;
//   - a feed whose check finds errors of priority HIGH is not built; once one
//     has, the later feeds are only checked, on the calling thread, and the
//     build ends with the list of failing feeds (FeedError's
//     HighPriorityErrors, with their paths);
//   - else built into the transit layer under feed_name, its FeedRecord kept.
// A check that cannot open the archive, a load failure ("... (the GTFS errors
// of this feed are not of priority HIGH, but velkora cannot read it)") and a
// refusal of the transit layer build end the build with the feed's path in
// front. The network has a transit layer exactly when a feed was built.
Result<std::unique_ptr<Network>, NetworkBuildError> build_network(
    const std::string& pbf_path, std::vector<uint8_t> pbf_bytes,
    std::optional<ElevationRasterFile> raster, const BuildOptions& options,
    const std::vector<std::string>& feeds, const FeedAccess& access = {});

// The whole build of rs_build_network from its arguments: the elevation
// model name (any ASCII case), the listing, the raster choice, reading the
// PBF file and build_network. `n_threads` below 1 means 0. The error is the
// text R shows; feeds refused for errors of priority HIGH are worded
// "High priority GTFS errors found; network build failed (a.zip: 3 errors,
// b.zip: 1 error). Use get_gtfs_errors(\"{data_path}\") to see them."
Result<std::unique_ptr<Network>, std::string> network_from_directory(std::string_view data_path,
                                                                     int32_t n_threads,
                                                                     std::string_view elevation);

}  // namespace velkora
