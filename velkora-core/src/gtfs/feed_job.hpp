// One side of reading a GTFS feed for the network build, as a job for a
// worker thread: the load (load_feed, the tables the transit layer is built
// from) or the check (validate_gtfs_zip, the report whose HIGH findings make
// the build refuse the feed). The build runs both jobs of a feed at once on
// the same bytes; each job owns its archive state and its result and only
// reads the bytes, so nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gtfs/feed.hpp"
#include "gtfs/validate.hpp"
#include "gtfs/zip.hpp"
#include "base/result.hpp"

namespace velkora {

// The input of one job. `bytes` is borrowed: the caller keeps the archive
// alive until the job has returned; both jobs of a feed read the same bytes.
struct FeedJob {
  std::string_view name;  // the feed's name; labels the load's errors
  std::span<const std::uint8_t> bytes;
  std::uint64_t entry_limit = kZipEntryLimitBytes;  // per extracted member (the load's)
  std::uint64_t total_limit = kZipTotalLimitBytes;  // all members extracted (the load's)
};

enum class FeedJobSide : std::uint8_t { Load, Check };

using FeedCheck = Result<std::vector<GtfsError>, std::string>;
using FeedLoadResult = Result<FeedLoad, FeedError>;

// The output of one job: the check's report as it is, or the load's outcome
// on the heap (a loaded feed is large; the pointer is never null).
using FeedJobResult = std::variant<FeedCheck, std::unique_ptr<FeedLoadResult>>;

// Runs one side for one feed: the load with the job's name, bytes and limits,
// or the check with the bytes alone (the report keeps its own fixed limits).
// Fails in no other way than its side does; safe on any thread.
FeedJobResult core_feed_job(const FeedJob& job, FeedJobSide side);

}  // namespace velkora
