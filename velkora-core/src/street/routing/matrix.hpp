// Street-only travel-time matrices: whole minutes from every origin to every
// destination by walking, cycling or driving, unreached beyond
// max_trip_duration.
//
// The options are checked, the scenario is applied, the router is built, the
// contraction-hierarchy path is asked first on an unchanged layer, and
// otherwise every point is linked once, in one pass of chunks on worker
// threads (the destinations on the network's own layer, the origins on the
// layer routed on), and one street search runs per origin, the workers taking
// the next origin from a shared row queue. Each row is written
// by one worker, so the cells never depend on the thread count.
//
// A cell holds floor(seconds / 60) and is reached up to and including
// max_trip_duration minutes: the search creates no label at or beyond
// max_trip_duration * 60 s, but a destination's partial edge (and an origin's
// seed) can still give times a little beyond it, which count while their
// minutes do not exceed the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/core_error.hpp"
#include "network/network.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"
#include "street/routing/options.hpp"
#include "street/routing/ttm.hpp"

namespace velkora {

// Links one point to `layer` for `mode` by the standard rule (300 m, else
// 1,600 m). Called from many threads at once, each with its own scratch list.
using PointLinker = std::function<Linkage(const StreetLayer& layer, GeoPoint point,
                                          StreetMode mode, std::vector<uint32_t>& scratch)>;

// Every point linked to `layer` by `link`, in point order, in chunks of
// link_chunk() over up to `n_threads` threads (each with its own scratch
// list); stops early when `cancel` is raised (the caller checks the flag).
std::vector<Linkage> link_points_with(const StreetLayer& layer, std::span<const GeoPoint> points,
                                      StreetMode mode, const PointLinker& link, size_t n_threads,
                                      const CancelFlag& cancel);

// The matrix on `layer` (the network's own), or the first failing option
// check's or the scenario's error, or Cancelled when the options' flag was
// raised (checked between the chunks of links and between the rows, and once
// at the end; partial results are dropped). Unlinkable origins and destinations give unreached cells.
Result<StreetTimeMatrix, CoreError> street_travel_time_matrix(
    const StreetLayer& layer, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, StreetMode mode, const StreetOptions& options,
    const PointLinker& link);

// The entry of the R routine's worker: the matrix on the network's streets,
// every point linked by the standard linking (link_point_standard).
Result<StreetTimeMatrix, CoreError> run_street_ttm(const Network& network,
                                                   std::span<const GeoPoint> origins,
                                                   std::span<const GeoPoint> destinations,
                                                   StreetMode mode, const StreetOptions& options);

// One row of a matrix for the pareto driver: for each column c < n in order,
// the cell's minutes (2147483647 when unreached), `repeat` times each. A row
// or column outside the matrix is a fault:
// "({row}, {column}) is outside a {rows} x {columns} matrix".
class StreetMatrixRow {
 public:
  StreetMatrixRow(const StreetTimeMatrix& m, size_t row, size_t n, size_t repeat);
  size_t size() const noexcept { return n_ * repeat_; }
  // The i-th value, i < size().
  int32_t operator[](size_t i) const noexcept;

 private:
  const StreetCell* row_;
  size_t n_, repeat_;
};
inline StreetMatrixRow street_matrix_row(const StreetTimeMatrix& m, size_t row, size_t n,
                                         size_t repeat) {
  return StreetMatrixRow(m, row, n, repeat);
}

}  // namespace velkora
