/*
 * Computes accessibility from street travel times alone. The request is validated, the
 * destinations are linked on the network's own layer, and a scenario may then replace the layer
 * used for routing. Workers share one read-only job and an atomic counter from which they take
 * origins; each runs one search per linked origin and adds every destination's time to that
 * origin's values. The results come back tagged with their origin index and are put in order
 * before the array is built, so which thread handled an origin does not matter.
 */
#include "analysis/street_accessibility.hpp"

#include <memory>
#include <optional>

#include "analysis/accumulate.hpp"
#include "base/saturating.hpp"
#include "base/text.hpp"
#include "parallel/workers.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/search.hpp"
#include "street/scenario/apply.hpp"

namespace velkora {

namespace {
// One below 2147483647, the unreached mark, so that a very long but reached time cannot be
// mistaken for an unreached one when narrowed to 32 bits.
constexpr int64_t kMaxReachedTime = 2147483646;
}

std::vector<std::pair<size_t, std::vector<double>>> street_accessibility_worker(
    const StreetAccessibilityJob& job) {
  std::vector<std::pair<size_t, std::vector<double>>> done;
  if (job.cancel.is_cancelled()) return done;
  std::optional<StreetSearchState> state;
  std::vector<uint32_t> scratch;
  std::vector<int32_t> picked;
  const size_t n = job.origins.size();
  while (true) {
    const size_t o = job.next_origin.fetch_add(1);
    if (o >= n) break;
    std::vector<double> values(job.values_per_origin, 0.0);
    const Linkage origin =
        link_point_standard(job.layer, job.origins[o].lat, job.origins[o].lon, job.router.mode, scratch);
    if (origin.found) {
      // The state is made at the first origin that links and reused afterwards, so a worker that
      // gets no linkable origin does not allocate one.
      if (!state) state = new_street_search_state(job.layer);
      route_from_origin(job.layer, job.router, origin, job.limit_s, *state);
      for (size_t d = 0; d < job.destinations.size(); ++d) {
        int32_t t = kUnreached;
        if (job.destinations[d].found) {
          if (auto s = time_to_linkage(job.layer, job.router, origin, job.destinations[d], *state))
            t = static_cast<int32_t>(*s < kMaxReachedTime ? *s : kMaxReachedTime);
        }
        // The destination's samples are a span of one value, so every percentile picks index 0 and
        // gets the same time.
        accumulate_accessibility(job.options, d, std::span<int32_t>(&t, 1), picked, values);
      }
    }
    done.emplace_back(o, std::move(values));
    if (job.cancel.is_cancelled()) break;
  }
  return done;
}

Result<AccessibilityArray, CoreError> street_accessibility(
    const StreetLayer& layer, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, std::span<const std::vector<double>> opportunities,
    const std::vector<int32_t>& percentiles, const std::vector<int32_t>& cutoffs,
    const DecayRequest& decay, StreetMode mode, const StreetOptions& options) {
  auto validated =
      validate_accessibility(percentiles, cutoffs, decay, opportunities, destinations.size());
  if (!validated) return err(CoreError::message(std::move(validated).error()));
  const AccessibilityOptions& access = *validated;
  VK_CHECK(check_street_options(options));
  const CancelFlag& cancel = options.cancel;

  // Destinations are linked to the network's own layer, also under a scenario.
  const PointLinker link = [](const StreetLayer& l, GeoPoint p, StreetMode m,
                              std::vector<uint32_t>& scratch) {
    return link_point_standard(l, p.lat, p.lon, m, scratch);
  };
  const std::vector<Linkage> dest_links =
      link_points_with(layer, destinations, mode, link, options.n_threads, cancel);
  if (cancel.is_cancelled()) return err(CoreError::cancelled());

  VK_TRY(std::unique_ptr<StreetLayer> copy,
         apply_scenario(layer, options.scenario, mode == StreetMode::Car));
  const StreetLayer& route_layer = copy ? *copy : layer;
  const StreetRouter router =
      new_street_router(route_layer, mode, options.walk_speed, options.bike_speed, options.max_lts);

  std::atomic<size_t> next{0};
  // The job holds references to locals of this function, among them the router, the counter and
  // the layer that copy owns. They must outlive the workers.
  const StreetAccessibilityJob job{route_layer,
                                   dest_links,
                                   router,
                                   options.max_trip_duration * 60,
                                   origins,
                                   access,
                                   access.values_per_origin(),
                                   cancel,
                                   next};
  auto lists = run_scoped_workers(worker_count(options.n_threads, origins.size()),
                                  [&](size_t) { return street_accessibility_worker(job); });
  // Must come before the slots are read: workers stopped by the flag leave origins without values,
  // which would otherwise end in the internal error below.
  if (cancel.is_cancelled()) return err(CoreError::cancelled());

  std::vector<std::optional<std::vector<double>>> slots(origins.size());
  for (auto& list : lists)
    for (auto& [o, values] : list) slots[o].emplace(std::move(values));
  std::vector<std::vector<double>> per_origin;
  per_origin.reserve(origins.size());
  for (auto& slot : slots) {
    if (!slot) internal_error("every origin is routed");
    per_origin.push_back(std::move(*slot));
  }
  return accessibility_array(access, std::move(per_origin));
}

}  // namespace velkora
