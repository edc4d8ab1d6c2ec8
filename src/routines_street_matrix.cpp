// Analysis routines: street travel-time matrices, and the routines that need
// no network.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_handle.h"
#include "frame_jobs.h"
#include "routines_bodies.h"
#include "base/core_error.hpp"
#include "network/network.hpp"
#include "io/output.hpp"
#include "convert_scenario.h"
#include "street/routing/matrix.hpp"

namespace vk {

namespace {

using velkora::CoreError;
using velkora::GeoPoint;
using velkora::Result;
using velkora::StreetTimeMatrix;

// The whole street matrix in one call.
Result<StreetTimeMatrix, CoreError> street_ttm_job(JobCompletion& done, const velkora::Network& net,
                                                   std::span<const GeoPoint> origins,
                                                   std::span<const GeoPoint> destinations,
                                                   velkora::StreetMode mode,
                                                   const velkora::StreetOptions& options) {
  // The result holds either the matrix or the core's error, and both take the same path: finish is
  // called once the search has returned, then the result goes back as it is.
  auto m = velkora::run_street_ttm(net, origins, destinations, mode, options);
  done.finish();
  return m;
}

// One file per origin, chunk by chunk: each chunk's matrix is computed,
// written and released before the next.
velkora::Status<CoreError> street_ttm_files_job(JobCompletion& done, const velkora::OutputDir& dir,
                                                std::span<const GeoPoint> destinations,
                                                const velkora::Network& net,
                                                std::span<const GeoPoint> origins,
                                                velkora::StreetMode mode,
                                                const velkora::StreetOptions& options,
                                                std::span<const int32_t> percentiles) {
  // The writer chooses the bounds and calls the lambda for each chunk. The end is exclusive: begin
  // 10 and end 20 give a subspan of 10 origins, indices 10 to 19. Every chunk is searched against
  // the full destination list, and the percentiles go to the writer alone, not to the search.
  auto r = write_street_matrix_chunks(dir, destinations.size(), percentiles, [&](size_t begin, size_t end) {
    return velkora::run_street_ttm(net, origins.subspan(begin, end - begin), destinations, mode, options);
  });
  done.finish();
  return r;
}

}  // namespace

// Refusals come in a fixed order: network handle, scenario, mode, then output. Without an output
// the matrix comes back as R columns; with one the files are written and the value is NULL.
RResult rs_street_ttm(const StreetMatrixArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  const std::vector<GeoPoint> origins = points_from_coords(args.olat, args.olon);
  const std::vector<GeoPoint> destinations = points_from_coords(args.dlat, args.dlon);
  velkora::StreetOptions options = street_options_from_args(
      args.walk_speed, args.bike_speed, args.max_lts, args.max_trip_duration, args.n_threads);
  // The scenario travels to the search inside the options, so it has to be set before either job
  // starts.
  VK_TRY(options.scenario, scenario_from_list(args.scenario));
  VK_TRY(const velkora::StreetMode mode, parse_street_mode(args.mode));
  VK_TRY(std::optional<Output> out, output_from_robj(args.output));

  if (!out) {
    auto o = run_interruptible<StreetTimeMatrix>(options.cancel, [&](JobCompletion& done) {
      return street_ttm_job(done, *net, origins, destinations, mode, options);
    });
    // The job yields a plain C++ matrix; R columns are made only in this callback, after the job
    // has ended.
    return outcome_result(o, [&](const StreetTimeMatrix& m) { return street_matrix_columns(m, args.n_threads); });
  }

  VK_TRY(Protected p, output_element(*out, "percentiles"));
  // The type is tested before the integer view is taken. In R, 50L passes, while a plain 50 is a
  // double and is refused.
  if (TYPEOF(p.get()) != INTSXP)
    return velkora::err(RoutineError("output$percentiles must be an integer vector"));
  const IntView pv = arg_integers(p);
  const std::vector<int32_t> percentiles(pv.begin(), pv.end());
  // Opening comes before the test for empty origins, so an unusable output is refused even when
  // there is nothing to compute.
  VK_TRY(const velkora::OutputDir dir,
         open_output_writer(*out, origins.size(), destinations.size(), args.n_threads));
  // No origin: nothing is computed or written.
  if (origins.empty()) return R_NilValue;
  auto o = run_interruptible<velkora::Unit>(options.cancel, [&](JobCompletion& done) {
    return street_ttm_files_job(done, dir, destinations, *net, origins, mode, options, percentiles);
  });
  return outcome_result(o, [](const velkora::Unit&) { return R_NilValue; });
}

// NULL when every id can be part of a result file name; otherwise the one
// refusal that lists every refused id.
RResult rs_check_output_ids(const std::vector<std::string>& ids) {
  // A message means that at least one id was refused; no message leads to NULL.
  if (auto m = velkora::refused_ids_message(ids))
    return velkora::err(error_from_core(velkora::CoreError::message(std::move(*m))));
  return R_NilValue;
}

}  // namespace vk
