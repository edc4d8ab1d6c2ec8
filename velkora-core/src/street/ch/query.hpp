// Street travel-time matrices answered from a contraction hierarchy.
//
// The destinations are linked once, and the part of the hierarchy from which
// their street vertices can be reached going down is selected and laid out
// in rank order (the restricted sweep). Origins are then taken eight at a
// time from a "batch queue": each gets a small upward search from its two
// seed edges, one downward sweep serves all eight together, and the last
// step from street vertices to destination points is `time_to_linkage`, as
// in the plain matrix. The cells are therefore exactly those of the plain
// searches, for every thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/ch/hierarchy.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/router.hpp"
#include "street/routing/ttm.hpp"
#include "parallel/workers.hpp"

namespace velkora {

// Origins that share one downward sweep.
inline constexpr size_t kQueryLanes = 8;

// The matrix of `origins` x `destinations` (whole minutes, reached up to and
// including `max_trip_duration` minutes) from `hierarchy`, which must have
// been built for `router` on `layer`. Points are linked with `link` for the
// router's mode; unlinkable ones give empty rows or columns. Cancelled when
// `cancel` is found raised after the destinations are linked or after the
// query threads have finished.
Result<StreetTimeMatrix, CoreError> query_hierarchy_matrix(
    const ContractionHierarchy& hierarchy, const StreetLayer& layer, const StreetRouter& router,
    std::span<const GeoPoint> origins, std::span<const GeoPoint> destinations,
    int32_t max_trip_duration, size_t n_threads, const CancelFlag& cancel, const PointLinker& link);

}  // namespace velkora
