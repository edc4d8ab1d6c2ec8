// What the analysis routines (matrices, expanded matrices, accessibility,
// isochrones, frontiers, itineraries) share: the points of the coordinate
// arguments, the output writer with its error texts, the chunked file jobs
// and the turning of a runner outcome into the routine's result.
//
// The job pattern. A routine converts its arguments on the R thread and hands
// one job to run_interruptible() (lib.h). The job borrows the network, the
// points, the options and the output directory from the routine's frame,
// calls the core once (or once per chunk of origins for file output), never
// calls R, and ends with its JobCompletion's finish(); R values are built on
// the R thread after the worker has been joined. The job never tests the
// cancel flag itself: the core does, between its work items, and answers
// Cancelled, which ends a chunked job at the chunk in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib.h"
#include "output.hpp"
#include "street/link.hpp"

namespace vk {

// The i-th latitude with the i-th longitude, as many points as the shorter
// vector has elements; values pass unchanged, NA included.
inline std::vector<velkora::GeoPoint> points_from_coords(DoubleView lat, DoubleView lon) {
  size_t n = lat.size() < lon.size() ? lat.size() : lon.size();
  std::vector<velkora::GeoPoint> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = {lat[i], lon[i]};
  return p;
}

// The output directory of a file request: the ids must match the points (one
// origin id per origin, one destination id per destination) and the origin
// ids must be usable in file names; `n_threads` below 1 means all
// processors. The OutputDir borrows the ids of `out`.
inline velkora::Result<velkora::OutputDir, RoutineError> open_output_writer(const Output& out,
                                                                            size_t n_origins,
                                                                            size_t n_destinations,
                                                                            int32_t n_threads) {
  auto d = velkora::open_output_dir(out.dir, out.from_ids, out.to_ids, n_origins, n_destinations,
                                    n_threads < 1 ? 0 : static_cast<size_t>(n_threads));
  if (!d.ok()) return velkora::err(error_from_core(d.error()));
  return std::move(d).value();
}

// "cannot write '{path}': {reason}"
inline std::string io_error_text(const velkora::WriteError& e) { return e.text; }

// Computes and writes the origins of `out` chunk by chunk: each chunk
// [begin, end) (velkora::origin_chunks for `values_per_origin`) is computed
// by compute(begin, end) -> Result<M, CoreError>, written by
// write(begin, const M&) -> Status<WriteError> and released before the next
// one starts. The first failure (Cancelled included) ends the run; the files
// already written stay.
template <class Compute, class Write>
velkora::Status<velkora::CoreError> write_origin_chunks(const velkora::OutputDir& out,
                                                        uint64_t values_per_origin,
                                                        Compute&& compute, Write&& write) {
  const velkora::OriginChunks chunks = velkora::origin_chunks(out, values_per_origin);
  for (size_t k = 0; k < chunks.n_chunks; ++k) {
    const size_t begin = chunks.begin(k), end = chunks.end(k);
    auto m = compute(begin, end);
    if (!m.ok()) return velkora::err(std::move(m).error());
    auto w = write(begin, m.value());
    if (!w.ok()) return velkora::err(velkora::CoreError::message(io_error_text(w.error())));
  }
  return velkora::Unit{};
}

// The routine's result from a runner outcome: the stopped result after an
// interrupt, the job's error, or make(value) on the R thread.
template <class T, class Make>
RResult outcome_result(RunOutcome<T>& o, Make&& make) {
  switch (o.kind) {
    case RunKind::Interrupted: return stopped_result(o.condition);
    case RunKind::Failed: return velkora::err(std::move(*o.error));
    case RunKind::Done: break;
  }
  return make(*o.value);
}

}  // namespace vk
