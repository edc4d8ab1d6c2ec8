// What the analysis routines (matrices, expanded matrices, accessibility,
// isochrones, frontiers, itineraries) share: the points of the coordinate
// arguments, the output writer with its error texts, the chunked file jobs
// and the turning of a runner outcome into the routine's result.
//
// The job pattern. A routine converts its arguments on the R thread and hands
// one job to run_interruptible() (frame_runner.h). The job borrows the network, the
// points, the options and the output directory from the routine's frame,
// calls the core once (or once per chunk of origins for file output), never
// calls R, and ends with its JobCompletion's finish(); R values are built on
// the R thread after the worker has been joined. The job never tests the
// cancel flag itself: the core does, between its work items, and answers
// Cancelled, which ends a chunked job at the chunk in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert_args.h"
#include "frame_runner.h"
#include "io/output.hpp"
#include "street/link.hpp"
#include "street/routing/ttm.hpp"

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

// The in-memory street matrix result: list(from, to, time), one row per
// reached cell, origin by origin, indices counted from 1; no NA.
inline SEXP street_matrix_columns(const velkora::StreetTimeMatrix& m) {
  std::vector<int> from, to, time;
  for (size_t i = 0; i < m.cells.size(); ++i) {
    if (!m.cells[i].reached) continue;
    from.push_back(static_cast<int>(i / m.n_destinations + 1));
    to.push_back(static_cast<int>(i % m.n_destinations + 1));
    time.push_back(m.cells[i].minutes);
  }
  ListBuilder b;
  b.add("from", make_ints(from));
  b.add("to", make_ints(to));
  b.add("time", make_ints(time));
  return b.build();
}

// The file output of a street matrix: compute(begin, end) gives the matrix
// of origins [begin, end) against all `n_destinations`; each chunk's
// reached cells are written, one file per origin, every row repeating its
// time under each of `percentiles` (names only, unchecked).
template <class Compute>
velkora::Status<velkora::CoreError> write_street_matrix_chunks(const velkora::OutputDir& dir,
                                                               size_t n_destinations,
                                                               std::span<const int32_t> percentiles,
                                                               Compute&& compute) {
  return write_origin_chunks(dir, n_destinations, std::forward<Compute>(compute),
                             [&](size_t begin, const velkora::StreetTimeMatrix& m) {
                               return velkora::write_street_matrix_files(dir, begin, m, percentiles);
                             });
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
