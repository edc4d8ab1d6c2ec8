/*
 * Runs the load or the check of one feed in the calling thread and returns its outcome, failures
 * included, as the matching variant alternative.
 */
#include "gtfs/feed_job.hpp"

namespace velkora {

FeedJobResult core_feed_job(const FeedJob& job, FeedJobSide side) {
  if (side == FeedJobSide::Check) return FeedJobResult(std::in_place_index<0>, validate_gtfs_zip(job.bytes));
  return FeedJobResult(std::in_place_index<1>,
                       std::make_unique<FeedLoadResult>(
                           load_feed(job.name, job.bytes, job.entry_limit, job.total_limit)));
}

}  // namespace velkora
