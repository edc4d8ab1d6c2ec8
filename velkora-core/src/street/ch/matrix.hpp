// The contraction-hierarchy path of street-only matrices. The street matrix
// asks it first, on an unchanged layer only; it answers with the whole
// matrix (exactly the cells of the plain searches), with an error, or
// declines, and the plain searches run.
//
// Whether a hierarchy is used comes from a cost estimate. A plain matrix
// costs about N x reach_fraction network-sized searches (N origins, each
// reaching that share of the network within the time limit); building a
// hierarchy costs a fixed number B of them (more for the edge-based car
// graph), spread over t threads, which is counted as sqrt(t). A cached
// hierarchy is used unless the request is tiny; without one, a request
// builds it when sqrt(t) x B <= recorded demand + N x reach_fraction, and
// otherwise adds its share to the profile's recorded demand, so that a
// profile asked for again and again gets its hierarchy once the
// accumulated work passes the threshold.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/ch/hierarchy.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/options.hpp"
#include "street/routing/router.hpp"
#include "street/routing/ttm.hpp"

namespace velkora {

// Build costs in network-sized searches.
inline constexpr double kCarBuildCost = 320.0;
inline constexpr double kVertexBuildCost = 150.0;
// A cached hierarchy is declined when the request reaches less than this
// share of the network per origin and fewer than kMinCachedSearches
// network-sized searches in all.
inline constexpr double kMinCachedReach = 0.05;
inline constexpr double kMinCachedSearches = 2.0;

// The share of the network that one search is expected to reach within
// `max_trip_duration` minutes at `speed_mps`: a circle of radius limit x
// speed over the layer's area, at most 1; 1 when that is not finite (an
// area of 0).
double reach_fraction(int32_t max_trip_duration, double speed_mps, double area_m2) noexcept;
// The fastest speed of a profile's requests: Car the layer's largest car
// speed, Bicycle the larger of the router's two speeds, Walk its walking speed.
double profile_speed(const StreetProfile& p, const LayerEdgeStats& stats) noexcept;

// Whether a request of N origins uses the hierarchy it found cached.
bool use_cached_hierarchy(double reach, size_t n_origins) noexcept;
// Whether a request builds a hierarchy on `threads` query threads.
bool build_pays(StreetProfile::Kind kind, size_t threads, double demand, double reach,
                size_t n_origins) noexcept;

// The hierarchy of `router` (built on `layer`) contracted on `threads`
// threads, with the layer's statistics kept in it; null when `cancel` was
// raised during the contraction.
std::shared_ptr<const ContractionHierarchy> build_contraction_hierarchy(
    const StreetLayer& layer, const StreetRouter& router, uint32_t max_lts,
    const LayerEdgeStats& stats, size_t threads, const CancelFlag& cancel);

// Nothing (declined), the matrix, or Cancelled when the options' flag was
// raised during a contraction (which then leaves the cache as it was) or
// during the query. Declined at once for no origins, no destinations, a
// router with turn restrictions or options.hierarchy == Never. Points are
// linked with `link`, as in the plain matrix.
Result<std::optional<StreetTimeMatrix>, CoreError> try_ch_matrix(
    const StreetLayer& layer, const StreetRouter& router, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, const StreetOptions& options, const PointLinker& link);

}  // namespace velkora
