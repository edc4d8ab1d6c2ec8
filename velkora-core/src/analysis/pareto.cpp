/*
 * Runs a fare-limited request along one of two paths that meet in append_pareto_rows. Without
 * transit modes a single street matrix serves all origins, and the fare changes nothing. With
 * them, one search context is prepared and shared by the workers, and pareto_worker searches once
 * per cutoff in the worker's own buffers. Both paths produce minutes indexed by cutoff, then by
 * destination * p + percentile position. The percentiles are therefore sorted before either path
 * starts, and the lists and rows all follow that sorted order.
 */
#include "analysis/pareto.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "analysis/percentile.hpp"
#include "base/saturating.hpp"
#include "fares/structure.hpp"
#include "numerics/number_text.hpp"
#include "raptor/access.hpp"
#include "raptor/fare_search.hpp"
#include "raptor/origins.hpp"
#include "street/routing/matrix.hpp"
#include "street/routing/options.hpp"

namespace velkora {

namespace {

// One origin's lists from the street matrix: n_cutoffs copies of its row.
ParetoLists street_time_lists(const StreetTimeMatrix& matrix, size_t origin, size_t n_destinations,
                              size_t p, size_t n_cutoffs) {
  // A street time costs no fare, so one row is repeated for each cutoff. append_pareto_rows then
  // finds the same minutes at the later cutoffs and keeps the first one only.
  const StreetMatrixRow row = street_matrix_row(matrix, origin, n_destinations, p);
  std::vector<int32_t> list(row.size());
  for (size_t x = 0; x < list.size(); ++x) list[x] = row[x];
  return ParetoLists(n_cutoffs, list);
}

Result<std::vector<ParetoRow>, CoreError> refusal(std::string text) {
  return err(CoreError::message(std::move(text)));
}

}  // namespace

Result<ParetoLists, CoreError> pareto_worker(const TransitSearchContext& ctx,
                                             std::span<const int32_t> cents,
                                             std::span<const int32_t> percentiles, GeoPoint origin,
                                             TransitOriginBuffers& b) {
  const size_t n_dest = ctx.egress_tables.size(), p = percentiles.size();
  // Prefilled with kUnreached, so the early returns below hand back lists of full size that
  // append_pareto_rows can index.
  ParetoLists lists(cents.size(), std::vector<int32_t>(n_dest * p, kUnreached));
  OriginSearch search;
  // The fare plays no part in reaching the stops, so this runs once, and b.access must stay
  // untouched while the loop over the cutoffs reads it.
  search.linked = origin_access_search(ctx.access_routers, ctx.access_layer(), *ctx.transit_layer,
                                       origin.lat, origin.lon, *ctx.access_links, b.access);
  if (!search.linked) return lists;
  search.transit = !b.access.access_stops.empty();
  const CancelFlag& cancel = ctx.options->cancel;
  for (size_t c = 0; c < cents.size(); ++c) {
    if (!search.transit && c > 0) {  // the direct street times alone, whatever the fare
      lists[c] = lists[0];
      continue;
    }
    // Each cutoff's search writes b.travel_times anew, so the destinations must be reduced to
    // percentiles before the next cutoff is searched.
    if (search.transit)
      if (auto r = fare_origin_travel_times(ctx, origin.lat, origin.lon, b.access.access_stops,
                                            cents[c], b.travel_times);
          !r.ok())
        return err(CoreError::message(std::move(r).error()));
    std::vector<int32_t>& list = lists[c];
    for (size_t k = 0; k < n_dest; ++k) {
      // The lists go back as a success with the remaining cells still unreached; they are not a
      // usable answer, and the caller has to report the cancellation.
      if (cancel.is_cancelled()) return lists;  // the run ends cancelled
      std::span<int32_t> v = destination_iteration_times(ctx, k, search, b);
      // Sorts in place, since percentile_minutes is given the sorted times. With p = 3,
      // destination 2 at percentile position 1 lands at 2 * 3 + 1 = 7.
      sort_travel_times(v);
      for (size_t j = 0; j < p; ++j) list[k * p + j] = percentile_minutes(v, percentiles[j]);
    }
  }
  return lists;
}

std::vector<ParetoLists> street_time_rows(const StreetTimeMatrix& matrix, size_t n_origins,
                                          size_t n_destinations, size_t p, size_t n_cutoffs) {
  // Holds the lists of all origins at once; pareto_frontier instead builds and drops them one
  // origin at a time.
  std::vector<ParetoLists> out;
  out.reserve(n_origins);
  for (size_t i = 0; i < n_origins; ++i)
    out.push_back(street_time_lists(matrix, i, n_destinations, p, n_cutoffs));
  return out;
}

void append_pareto_rows(uint64_t i, const ParetoLists& lists, std::span<const double> cutoffs,
                        std::span<const int32_t> percentiles, size_t n_destinations,
                        int32_t max_trip_minutes, std::vector<ParetoRow>& out) {
  const size_t p = percentiles.size();
  for (size_t j = 0; j < n_destinations; ++j)
    for (size_t q = 0; q < p; ++q) {
      // No travel time is negative, so the first time below the limit always differs from this
      // start value.
      int32_t prev = -1;
      for (size_t k = 0; k < lists.size(); ++k) {
        const int32_t t = lists[k][j * p + q];
        // A skipped time leaves prev alone. With a limit of 150, the times 2147483647, 40, 40, 35
        // give rows at the second and fourth cutoffs only, and 40, 150, 40 gives one row. A time
        // equal to the limit is dropped.
        if (t == prev || t >= max_trip_minutes) continue;
        out.push_back(ParetoRow{i, j, static_cast<double>(static_cast<float>(cutoffs[k])),
                                percentiles[q], t});
        prev = t;
      }
    }
}

Result<std::vector<ParetoRow>, CoreError> pareto_frontier(const Network& network,
                                                          std::span<const GeoPoint> origins,
                                                          std::span<const GeoPoint> destinations,
                                                          const SearchOptions& options,
                                                          std::span<const double> fare_cutoffs) {
  if (!options.transit_modes.empty() && !network.has_transit()) return refusal(kNoPublicTransport);
  if (!options.fare_structure)
    return refusal(
        "fare_structure is required; create one with setup_fare_structure() or "
        "read_fare_structure()");
  // Written as !(c >= 0) so that NaN is refused too; the set below could not catch a repeated NaN,
  // which never equals itself.
  if (fare_cutoffs.empty() ||
      std::any_of(fare_cutoffs.begin(), fare_cutoffs.end(), [](double c) { return !(c >= 0); }))
    return refusal("fare_cutoffs must hold at least one number, each >= 0");
  std::unordered_set<double> seen;  // +0 and -0 hash alike
  for (double c : fare_cutoffs)
    if (!seen.insert(c).second)
      return refusal("fare_cutoffs must be unique, " + plain_number_text(c) + " is repeated");
  // Parallel to fare_cutoffs: list k is searched with cents[k] but reported under fare_cutoffs[k].
  // Uniqueness was tested on the cutoffs, not on these cents.
  std::vector<int32_t> cents(fare_cutoffs.size());
  std::transform(fare_cutoffs.begin(), fare_cutoffs.end(), cents.begin(), max_fare_in_cents);

  SearchOptions search = options;  // shares the flag and the fare structure
  std::sort(search.percentiles.begin(), search.percentiles.end());
  // The fare limit is passed to each search from cents, so the request's own max_fare has no
  // effect here.
  search.max_fare = std::numeric_limits<double>::infinity();
  // pareto_worker needs a context prepared with one draw per minute, whatever the request asked
  // for.
  search.draws_per_minute = 1;
  const std::vector<int32_t>& percentiles = search.percentiles;
  const size_t n_dest = destinations.size(), p = percentiles.size();
  const int32_t max_minutes = options.max_trip_duration;
  std::vector<ParetoRow> rows;

  if (options.transit_modes.empty()) {
    // This path never reaches validate_search_options, so the fare structure and the percentiles
    // are checked here by themselves.
    if (auto e = validate_fare_structure(*options.fare_structure)) return refusal(std::move(*e));
    if (auto e = check_percentiles(percentiles)) return refusal(std::move(*e));
    // Options not copied below keep their street defaults.
    StreetOptions street = default_street_options();  // the default scenario
    street.walk_speed = options.walk_speed;
    street.bike_speed = options.bike_speed;
    street.max_lts = options.max_lts;
    street.max_trip_duration = options.max_trip_duration;
    street.n_threads = static_cast<size_t>(options.n_threads);
    street.cancel = options.cancel;
    VK_TRY(const StreetTimeMatrix m,
           run_street_ttm(network, origins, destinations, options.access_mode, street));
    for (size_t i = 0; i < origins.size(); ++i)
      append_pareto_rows(i, street_time_lists(m, i, n_dest, p, fare_cutoffs.size()), fare_cutoffs,
                         percentiles, n_dest, max_minutes, rows);
    return rows;
  }

  // Checks the adjusted copy, which is the one searched, not the caller's options. The transit
  // layer dereferenced next exists because of the has_transit test at the top.
  if (auto e = validate_search_options(search)) return refusal(std::move(*e));
  const Destinations dests{std::vector<GeoPoint>(destinations.begin(), destinations.end())};
  VK_TRY(const TransitSearchContext ctx,
         prepare_transit_search(network.street_layer, *network.transit_layer,
                                network.walk_transfers, dests, search));
  // Each origin's rows are made on its worker, so that only rows are kept.
  VK_TRY(auto results,
         route_origins_ordered(
             search.n_threads, origins.size(), search.cancel,
             [&] { return TransitOriginBuffers(*network.transit_layer); },
             [&](size_t i, TransitOriginBuffers& b) -> Result<std::vector<ParetoRow>, CoreError> {
               // On failure this returns from the lambda only, so the error becomes this origin's
               // result and first_origin_error chooses among them afterwards.
               VK_TRY(const ParetoLists lists, pareto_worker(ctx, cents, percentiles, origins[i], b));
               std::vector<ParetoRow> out;
               append_pareto_rows(i, lists, fare_cutoffs, percentiles, n_dest, max_minutes, out);
               return out;
             }));
  VK_TRY(auto per_origin, first_origin_error(std::move(results)));
  // Joined in origin index order, whichever worker finished first.
  for (auto& r : per_origin) rows.insert(rows.end(), r.begin(), r.end());
  return rows;
}

}  // namespace velkora
