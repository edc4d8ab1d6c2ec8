/*
 * Reduces each origin to a flat array of decay-weighted sums, with the origins spread over worker
 * threads. The options are validated and the search context is prepared once, before the origins
 * are handed out, and the workers share both through const references. A worker call searches its
 * origin into its own buffers, then takes every destination's times from those same buffers, so
 * one buffer set serves one origin at a time. The first origin error replaces the whole result.
 */
#include "analysis/transit_accessibility.hpp"

#include <utility>

#include "analysis/accumulate.hpp"
#include "raptor/origins.hpp"

namespace velkora {

Result<std::vector<double>, CoreError> transit_accessibility_worker(const TransitSearchContext& ctx,
                                                                    const AccessibilityOptions& access,
                                                                    GeoPoint origin,
                                                                    TransitOriginBuffers& b,
                                                                    std::vector<int32_t>& picked) {
  // Two columns, three percentiles and four cutoffs give 24 sums, which start at zero because
  // destinations are added one by one.
  std::vector<double> values(access.values_per_origin(), 0.0);
  VK_TRY(const OriginSearch search, search_transit_origin(ctx, origin, b));
  if (!search.linked) return values;
  const CancelFlag& cancel = ctx.options->cancel;
  for (size_t k = 0; k < ctx.egress_tables.size(); ++k) {
    // Leaves partial sums behind, which the caller does not see: a raised flag ends the whole run
    // as Cancelled.
    if (cancel.is_cancelled()) break;
    if (!access.positive[k]) continue;  // before its times are worked out
    // The times are a view of b.iteration that the next destination overwrites, so they have to be
    // used up here.
    accumulate_accessibility(access, k, destination_iteration_times(ctx, k, search, b), picked,
                             values);
  }
  return values;
}

Result<AccessibilityArray, CoreError> transit_accessibility(
    const Network& network, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, std::span<const std::vector<double>> opportunities,
    const SearchOptions& options, const std::vector<int32_t>& cutoffs, const DecayRequest& decay) {
  if (!network.has_transit()) return err(CoreError::message(kNoPublicTransport));
  auto validated = validate_accessibility(options.percentiles, cutoffs, decay, opportunities,
                                          destinations.size());
  if (!validated) return err(CoreError::message(std::move(validated).error()));
  const AccessibilityOptions& access = *validated;
  const Destinations dests{std::vector<GeoPoint>(destinations.begin(), destinations.end())};
  VK_TRY(const TransitSearchContext ctx,
         prepare_transit_search(network.street_layer, *network.transit_layer,
                                network.walk_transfers, dests, options));

  struct Buffers {
    TransitOriginBuffers search;
    std::vector<int32_t> picked;
  };
  VK_TRY(auto results, route_origins_ordered(
                           options.n_threads, origins.size(), options.cancel,
                           [&] { return Buffers{TransitOriginBuffers(*network.transit_layer), {}}; },
                           [&](size_t i, Buffers& b) {
                             return transit_accessibility_worker(ctx, access, origins[i], b.search,
                                                                 b.picked);
                           }));
  VK_TRY(auto values, first_origin_error(std::move(results)));
  return accessibility_array(access, std::move(values));
}

}  // namespace velkora
