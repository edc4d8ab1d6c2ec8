/*
 * Decides whether a street matrix is answered from a contraction hierarchy, and answers it if so.
 * try_ch_matrix looks up the profile, estimates the reach from the layer's statistics, and then
 * declines, queries the cached hierarchy, or builds, caches and queries a new one. The statistics
 * travel with the hierarchy, so a hit spares the scan of the layer. The cache is not locked during
 * a build, so two requests may build the same profile at once; the later insert replaces the
 * earlier.
 */
#include "street/ch/matrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "street/ch/contract/contract.hpp"
#include "street/ch/graph.hpp"
#include "street/ch/query.hpp"
#include "parallel/workers.hpp"

namespace velkora {

double reach_fraction(int32_t max_trip_duration, double speed_mps, double area_m2) noexcept {
  const double limit_s = max_trip_duration * 60.0;
  const double radius = limit_s * speed_mps;
  const double x = 3.141592653589793 * radius * radius / area_m2;
  // Zero area gives infinity, or NaN if the radius is 0 too; std::min would pass the NaN on, hence
  // the test.
  return std::isfinite(x) ? std::min(x, 1.0) : 1.0;
}

double profile_speed(const StreetProfile& p, const LayerEdgeStats& stats) noexcept {
  switch (p.kind) {
    case StreetProfile::Kind::Car: return stats.max_car_speed_mps;
    case StreetProfile::Kind::Bicycle:
      return std::max(static_cast<double>(p.walk_mps), static_cast<double>(p.bike_mps));
    case StreetProfile::Kind::Walk: return p.walk_mps;
  }
  return 0;
}

bool use_cached_hierarchy(double reach, size_t n_origins) noexcept {
  // Declining takes both conditions: 40 origins at 0.04 make 1.6 searches and decline, 50 make 2.0
  // and do not.
  return !(reach < kMinCachedReach && static_cast<double>(n_origins) * reach < kMinCachedSearches);
}

bool build_pays(StreetProfile::Kind kind, size_t threads, double demand, double reach,
                size_t n_origins) noexcept {
  const double cost = kind == StreetProfile::Kind::Car ? kCarBuildCost : kVertexBuildCost;
  return std::sqrt(static_cast<double>(threads)) * cost <=
         demand + static_cast<double>(n_origins) * reach;
}

std::shared_ptr<const ContractionHierarchy> build_contraction_hierarchy(
    const StreetLayer& layer, const StreetRouter& router, uint32_t max_lts,
    const LayerEdgeStats& stats, size_t threads, const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return nullptr;
  HierarchyInput input = hierarchy_input(layer, router);
  std::optional<ContractedGraph> graph =
      contract_graph(input.arcs, input.node_count, threads, cancel);
  if (!graph) return nullptr;
  auto h = std::make_shared<ContractionHierarchy>();
  h->node_map = std::move(input.node_map);
  h->node_count = input.node_count;
  h->edge_based = input.edge_based;
  h->graph = std::move(*graph);
  // The key must come from the router and max_lts the input was made with, since later requests
  // find the hierarchy by it.
  h->profile = street_profile(router, max_lts);
  h->input_arcs = input.arcs.size();
  h->area_m2 = stats.area_m2;
  h->max_car_speed = stats.max_car_speed_mps;
  return h;
}

Result<std::optional<StreetTimeMatrix>, CoreError> try_ch_matrix(
    const StreetLayer& layer, const StreetRouter& router, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, const StreetOptions& options, const PointLinker& link) {
  using Declined = std::optional<StreetTimeMatrix>;
  // Returning before the lookup leaves the cache's order and demand unchanged.
  if (origins.empty() || destinations.empty() || router.restrictions ||
      options.hierarchy == HierarchyUse::Never)
    return Declined();
  const bool decide = options.hierarchy == HierarchyUse::Decide;
  const StreetProfile profile = street_profile(router, options.max_lts);

  std::shared_ptr<const ContractionHierarchy> h = take_cached_hierarchy(layer, profile);
  double demand = 0.0;
  LayerEdgeStats stats;
  if (h) {
    stats = {h->area_m2, h->max_car_speed};
  } else {
    demand = recorded_demand(layer, profile);
    stats = layer_edge_stats(layer);
  }
  const double reach =
      reach_fraction(options.max_trip_duration, profile_speed(profile, stats), stats.area_m2);
  const size_t n = origins.size();

  if (h) {
    // The lookup has already moved the hierarchy to the front, even when the request declines.
    if (decide && !use_cached_hierarchy(reach, n)) return Declined();
  } else {
    // The thread count here is capped by the number of origins, which lowers the threshold for
    // small requests.
    if (decide && !build_pays(profile.kind, worker_count(options.n_threads, n), demand, reach, n)) {
      record_demand(layer, profile, static_cast<double>(n) * reach);
      return Declined();
    }
    // Contraction work does not depend on the origins, so the build lifts that cap.
    const size_t threads = worker_count(options.n_threads, std::numeric_limits<size_t>::max());
    h = build_contraction_hierarchy(layer, router, options.max_lts, stats, threads, options.cancel);
    // Returning before the insert keeps the profile's recorded demand.
    if (!h) return err(CoreError::cancelled());
    // Cached before the query, so a query cancelled later still leaves the hierarchy for others.
    insert_hierarchy(layer, h);
  }
  VK_TRY(StreetTimeMatrix m,
         query_hierarchy_matrix(*h, layer, router, origins, destinations, options.max_trip_duration,
                                options.n_threads, options.cancel, link));
  return Declined(std::move(m));
}

}  // namespace velkora
