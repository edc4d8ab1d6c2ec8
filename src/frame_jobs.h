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
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert_args.h"
#include "frame_runner.h"
#include "io/output.hpp"
#include "parallel/workers.hpp"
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

// The checked output settings of a routine that writes one file per pair
// (itineraries, trip options): the last text of output$dir (none: empty),
// output$from_ids and output$to_ids, each read by output_strings, then
// checked by velkora::open_pair_output against the numbers of points.
struct PairFiles {
  std::string dir;
  std::vector<std::string> from_ids;
  std::vector<std::string> to_ids;
};

inline velkora::Result<PairFiles, RoutineError> pair_files_from_robj(SEXP output,
                                                                     size_t n_origins,
                                                                     size_t n_destinations) {
  PairFiles f;
  VK_TRY(std::vector<std::string> dirs, output_strings(output, "dir"));
  VK_TRY(f.from_ids, output_strings(output, "from_ids"));
  VK_TRY(f.to_ids, output_strings(output, "to_ids"));
  if (!dirs.empty()) f.dir = std::move(dirs.back());
  auto checked = velkora::open_pair_output(f.dir, f.from_ids, f.to_ids, n_origins, n_destinations);
  if (!checked.ok()) return velkora::err(error_from_core(checked.error()));
  return f;
}

// pair_files_from_robj for a file request, none when `output` is R NULL (the
// results stay in memory).
inline velkora::Result<std::optional<PairFiles>, RoutineError> optional_pair_files(
    SEXP output, size_t n_origins, size_t n_destinations) {
  if (TYPEOF(output) == NILSXP) return std::optional<PairFiles>();
  VK_TRY(PairFiles f, pair_files_from_robj(output, n_origins, n_destinations));
  return std::optional<PairFiles>(std::move(f));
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
// reached cell, origin by origin, indices counted from 1; no NA. The
// columns are allocated here, on the R thread, once the reached cells of
// every origin have been counted; worker threads then count and copy the
// cells by blocks of origins, only reading the matrix and writing their own
// rows of the columns (no R call on a worker). `n_threads` below 1 means all
// processors.
inline SEXP street_matrix_columns(const velkora::StreetTimeMatrix& m, int32_t n_threads) {
  const size_t rows = m.n_origins, cols = m.n_destinations;
  const size_t threads =
      velkora::worker_count(n_threads < 1 ? 0 : static_cast<size_t>(n_threads), rows);
  constexpr size_t kOriginBlock = 16;
  const velkora::StreetCell* cells = m.cells.data();
  std::vector<size_t> first(rows + 1, 0);  // reached cells before each origin's
  velkora::for_each_index(threads, rows, [&](size_t, size_t o) {
    size_t n = 0;
    for (size_t d = 0; d < cols; ++d) n += cells[o * cols + d].reached;
    first[o + 1] = n;
  }, kOriginBlock);
  for (size_t o = 0; o < rows; ++o) first[o + 1] += first[o];
  const R_xlen_t total = static_cast<R_xlen_t>(first[rows]);
  ListBuilder b;
  SEXP from = new_vector(INTSXP, total);
  b.add("from", from);
  SEXP to = new_vector(INTSXP, total);
  b.add("to", to);
  SEXP time = new_vector(INTSXP, total);
  b.add("time", time);
  int* pf = INTEGER(from);
  int* pt = INTEGER(to);
  int* pm = INTEGER(time);
  velkora::for_each_index(threads, rows, [&](size_t, size_t o) {
    size_t k = first[o];
    for (size_t d = 0; d < cols; ++d) {
      const velkora::StreetCell& c = cells[o * cols + d];
      if (!c.reached) continue;
      pf[k] = static_cast<int>(o + 1);
      pt[k] = static_cast<int>(d + 1);
      pm[k] = c.minutes;
      ++k;
    }
  }, kOriginBlock);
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
