/*
 * Builds a complete network from a street file, GTFS feeds and an optional elevation raster. The
 * steps depend on each other: streets come first, then the feeds, then the links between stops and
 * streets, then elevation, and last the walking transfers, which read both layers. The transit
 * layer stays a local value until the end and enters the network only if a feed was built. The
 * directory entry point finds the inputs, calls the same build and turns its errors into plain
 * messages.
 */
#include "network/build.hpp"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "elevation/slope.hpp"
#include "gtfs/validate.hpp"
#include "street/builder.hpp"
#include "street/components.hpp"
#include "parallel/workers.hpp"
#include "base/text.hpp"
#include "transit/build.hpp"
#include "transit/layer.hpp"
#include "transit/link.hpp"
#include "transit/walk.hpp"

namespace velkora {

// A read failure takes the form of an archive I/O error under the file's path, so callers handle
// it like other feed errors.
Result<std::vector<uint8_t>, FeedError> read_file_bytes(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return err(with_context(path, FeedError::zip(ZipError::io(std::move(bytes).error()))));
  return std::move(bytes).value();
}

// The feed's own id wins, even over a descriptive file name. Otherwise "data/metro.zip" gives
// "metro"; the ending is compared by case, so "metro.ZIP" stays whole.
std::string feed_name(const FeedLoad& load, std::string_view path) {
  if (load.feed.feed_id) return *load.feed.feed_id;
  std::string name = path_text(std::filesystem::path(path).filename().native());
  if (name.ends_with(".zip")) name.resize(name.size() - 4);
  return name;
}

namespace {

// How the check and the load of each feed run.
enum class FeedMode { LoadOnly, OneAfterTheOther, TwoThreads };

size_t high_findings(const std::vector<GtfsError>& findings) {
  return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                           [](const GtfsError& e) { return e.priority == Priority::High; }));
}

// Reached when a job returns the result of the other side, which means the feed access broke its
// contract, not that the feed is bad.
[[noreturn]] void unpaired_jobs() { internal_error("entered unreachable code: one load and one check"); }

FeedCheck take_check(FeedJobResult r) {
  if (auto* c = std::get_if<FeedCheck>(&r)) return std::move(*c);
  unpaired_jobs();
}
// The load result arrives behind a pointer, so a null pointer counts as a broken pairing too.
FeedLoadResult take_load(FeedJobResult r) {
  auto* l = std::get_if<std::unique_ptr<FeedLoadResult>>(&r);
  if (!l || !*l) unpaired_jobs();
  return std::move(**l);
}

// The feeds into `layer`, as build_network describes.
Status<NetworkBuildError> add_feeds(TransitLayer& layer, const std::vector<std::string>& feeds,
                                    const BuildOptions& options, const FeedAccess& access) {
  // Ignoring errors skips the check altogether. Otherwise two threads are used unless the caller
  // asked for exactly one or fewer than two are available; n_threads 0 does not restrict the
  // choice.
  const FeedMode mode = options.ignore_gtfs_errors                          ? FeedMode::LoadOnly
                        : options.n_threads == 1 || thread_count() < 2 ? FeedMode::OneAfterTheOther
                                                                        : FeedMode::TwoThreads;
  auto fail = [](FeedError e) { return err(NetworkBuildError::feeds(std::move(e))); };
  // Collected over all feeds, so that the final error can name every refused feed rather than just
  // the first.
  std::vector<FailingFeed> failing;
  for (const std::string& path : feeds) {
    auto bytes = access.read(path);
    if (!bytes) return fail(std::move(bytes).error());
    FeedJob job;
    job.name = path;
    // The job only borrows the bytes, which live until the end of this iteration, after its check
    // and load have finished.
    job.bytes = std::span<const uint8_t>(*bytes);
    // Counts the feed's HIGH findings; false when its archive cannot be opened.
    auto checked = [&](FeedCheck check, size_t& high) -> Status<FeedError> {
      if (!check) return err(with_context(path, FeedError::message(std::move(check).error())));
      high = high_findings(*check);
      if (high > 0) failing.push_back(FailingFeed{path, high});
      return Unit{};
    };
    size_t high = 0;
    // After one refused feed the build cannot succeed, so later feeds are checked but no longer
    // loaded. With findings of 2, 0 and 1 in three feeds, the error lists the first with 2 and the
    // third with 1.
    if (mode != FeedMode::LoadOnly && !failing.empty()) {
      auto st = checked(take_check(access.run_job(job, FeedJobSide::Check)), high);
      if (!st) return fail(std::move(st).error());
      continue;
    }
    std::optional<FeedLoadResult> load;
    if (mode == FeedMode::LoadOnly) {
      load.emplace(take_load(access.run_job(job, FeedJobSide::Load)));
      // Without a check the load error is passed on as it is; after a passed check it is wrapped
      // as a failed load instead.
      if (!*load) return fail(std::move(*load).error());
    } else {
      std::optional<FeedCheck> check;
      if (mode == FeedMode::OneAfterTheOther) {
        check.emplace(take_check(access.run_job(job, FeedJobSide::Check)));
      } else {
        // Results pair by start order: the check on the first thread, the
        // load on the second.
        auto results = run_scoped_workers(
            2, [&](size_t i) { return access.run_job(job, i == 0 ? FeedJobSide::Check : FeedJobSide::Load); });
        check.emplace(take_check(std::move(results[0])));
        load.emplace(take_load(std::move(results[1])));
      }
      // The check is judged before the load result is looked at, so a feed with HIGH findings is
      // reported for those even if its parallel load failed as well.
      auto st = checked(std::move(*check), high);
      if (!st) return fail(std::move(st).error());
      // A load that ran beside the check is discarded here.
      if (high > 0) continue;
      // Still empty only when the two jobs run in turn; the load then starts once the check has
      // passed.
      if (!load) load.emplace(take_load(access.run_job(job, FeedJobSide::Load)));
      if (!*load) return fail(FeedError::load_failed(std::move(*load).error()));
    }
    FeedLoad& loaded = load->value();
    const std::string name = feed_name(loaded, path);
    auto counts = build_transit_layer(layer, loaded.feed, name);
    if (!counts) return fail(with_context(path, std::move(counts).error()));
    layer.feeds.push_back(name);
    // The totals add up over all feeds, while the feed record below keeps this feed's own counts.
    for (size_t k = 0; k < kLeftOutKinds; ++k) layer.left_out_totals[k] += (*counts)[k];
    layer.feed_records.push_back(
        FeedRecord{path, std::move(loaded.subdirectory_tables), *counts, loaded.agency_missing});
  }
  // Waits until after the loop so that the list is complete; an unreadable feed or failed load
  // returns earlier and drops the findings collected so far.
  if (!failing.empty()) return fail(FeedError::high_priority_errors(std::move(failing)));
  return Unit{};
}

}  // namespace

Result<std::unique_ptr<Network>, NetworkBuildError> build_network(
    const std::string& pbf_path, std::vector<uint8_t> pbf_bytes,
    std::optional<ElevationRasterFile> raster, const BuildOptions& options,
    const std::vector<std::string>& feeds, const FeedAccess& access) {
  auto network = std::make_unique<Network>();
  {
    auto street = street_layer_from_owned_osm(pbf_path, std::move(pbf_bytes), options.n_threads);
    if (!street) return err(NetworkBuildError::street(std::move(street).error()));
    network->street_layer = std::move(street).value();
  }
  TransitLayer transit;
  VK_CHECK(add_feeds(transit, feeds, options, access));
  // Runs once, after the last feed has been added, and also when there are none.
  fill_patterns_of_stop(transit);
  // Stop linking writes the street layer: it empties the caches first and
  // rebuilds the vertex-edge lists after adding the stop connectors (also
  // when there are none).
  link_stops_to_streets(transit, network->street_layer);
  if (raster && options.elevation != ElevationModel::None) {
    // After the stops are linked, so that their connectors get factors too.
    const size_t available = thread_count();
    // Zero means all available threads; a larger request is capped, so 16 with 8 available gives
    // 8.
    const size_t threads = options.n_threads == 0 ? available : std::min<size_t>(options.n_threads, available);
    auto applied = apply_elevation(network->street_layer, raster->bytes, options.elevation, threads);
    // Taken out before the raster is released, because the error below still needs the path.
    const std::string path = std::move(raster->path);
    raster.reset();  // the bytes are not needed any more
    if (!applied) return err(NetworkBuildError::path(path, std::move(applied).error()));
  }
  // Without feeds the network has no transit layer and no walking transfers.
  if (!transit.feeds.empty()) {
    // Must come before the move in the next statement, which takes the transit layer's contents
    // away.
    network->walk_transfers = build_walk_transfers(network->street_layer, transit);
    network->transit_layer = std::move(transit);
  }
  return network;
}

Result<std::unique_ptr<Network>, std::string> network_from_directory(std::string_view data_path,
                                                                     int32_t n_threads,
                                                                     std::string_view elevation) {
  BuildOptions options;
  // Zero and negative counts both become 0, the value for all available threads.
  options.n_threads = n_threads < 1 ? 0u : static_cast<unsigned>(n_threads);
  // Parsed before the directory is listed, so an unknown model is reported first, whatever the
  // directory holds.
  const auto model = parse_elevation_model(elevation);
  if (!model) return err("unknown elevation model " + quoted_text(elevation));
  options.elevation = *model;
  auto listing = list_data_directory(data_path);
  if (!listing) return err(std::move(listing).error());
  DataDirectory& dir = listing.value();
  if (!dir.pbf) return err(no_pbf_error(data_path).text());
  std::optional<ElevationRasterFile> raster;
  // With elevation switched off the rasters are not examined, so they cannot make the build fail.
  if (options.elevation != ElevationModel::None) {
    auto chosen = find_elevation_raster(data_path, std::move(dir.rasters));
    if (!chosen) return err(chosen.error().text());
    raster = std::move(chosen).value();
  }
  auto bytes = read_whole_file(*dir.pbf, options.n_threads);
  // Gives the path, then the I/O text: "{path}: cannot read the PBF file: {reason}".
  if (!bytes) return err(StreetBuildError::context(*dir.pbf, StreetBuildError::io(bytes.error())).text());
  auto network = build_network(*dir.pbf, std::move(bytes).value(), std::move(raster), options, dir.feeds);
  if (!network) {
    // Feeds refused for errors of priority HIGH are named by file, with the
    // call that lists their errors; every other error shows its own text.
    const auto failing = failing_feeds(network.error());
    if (!failing) return err(network.error().text());
    std::string items;
    for (const FailingFeed& f : *failing) {
      // A path ending in a separator has an empty file name; the full name is shown then. Two
      // feeds read "a.zip: 1 error, b.zip: 3 errors".
      std::string file = std::filesystem::path(f.name).filename().native();
      if (!items.empty()) items += ", ";
      items += path_text(file.empty() ? f.name : file) + ": " + std::to_string(f.count) +
               (f.count == 1 ? " error" : " errors");
    }
    return err("High priority GTFS errors found; network build failed (" + items + "). Use get_gtfs_errors(" +
               quoted_text(data_path) + ") to see them.");
  }
  return std::move(network).value();
}

}  // namespace velkora
