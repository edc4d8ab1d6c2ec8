// Public-transport analysis routines: travel-time matrices, expanded and
// arrival matrices, and accessibility (by public transport, or on the
// streets alone), in memory or as one result file per origin.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert_fares.h"
#include "convert_scenario.h"
#include "frame_handle.h"
#include "frame_jobs.h"
#include "routines_bodies.h"
#include "analysis/expanded.hpp"
#include "analysis/expanded_search.hpp"
#include "analysis/street_accessibility.hpp"
#include "analysis/transit_accessibility.hpp"
#include "analysis/transit_matrix.hpp"
#include "base/core_error.hpp"
#include "base/saturating.hpp"
#include "io/output.hpp"
#include "network/network.hpp"

namespace vk {

namespace {

using velkora::AccessibilityArray;
using velkora::CoreError;
using velkora::GeoPoint;
using velkora::Result;
using velkora::SearchOptions;
using velkora::TravelTimeMatrix;

// The refusal of a network built without GTFS feeds.
RoutineError no_transit() { return RoutineError(velkora::kNoPublicTransport); }

// The options of the common transit arguments, with `access_mode` as the
// access mode and `percentiles` as the percentile list.
Result<SearchOptions, RoutineError> transit_options(const TransitSearchArgs& a,
                                                    const std::string& access_mode,
                                                    const std::vector<int32_t>& percentiles) {
  // The access mode and the percentiles are separate parameters because the callers differ: the
  // travel-time matrix passes its own access mode and percentiles, accessibility passes its
  // general mode, and the expanded search passes a fixed percentile. The list is positional, so
  // its order must follow the signature of the called function. Scenario and fares are not set
  // here; callers add them to the returned options.
  return search_options_from_args(a.transit_modes, access_mode, a.egress_mode, a.date,
                                  a.departure_time, a.time_window, percentiles, a.max_walk_time,
                                  a.max_bike_time, a.max_car_time, a.max_trip_duration,
                                  a.walk_speed, a.bike_speed, a.max_lts, a.max_rides,
                                  a.draws_per_minute, a.has_seed, a.seed, a.n_threads);
}

// The fare structure (none for R NULL) and max_fare of a request.
velkora::Status<RoutineError> set_fares(SEXP fare_structure, double max_fare, SearchOptions& o) {
  // A refused fare structure returns at once and leaves max_fare untouched. With R NULL the
  // structure stays empty, yet max_fare is still stored.
  VK_TRY(o.fare_structure, fare_structure_from_list(fare_structure));
  o.max_fare = max_fare;
  return velkora::Unit{};
}

// Copies the view into a vector of its own, so the numbers no longer depend on the argument they
// came from.
std::vector<int32_t> ints_of(IntView v) { return std::vector<int32_t>(v.begin(), v.end()); }

// ---- travel-time matrix --------------------------------------------------------------

Result<TravelTimeMatrix, CoreError> transit_ttm_job(JobCompletion& done, const velkora::Network& net,
                                                    std::span<const GeoPoint> origins,
                                                    std::span<const GeoPoint> destinations,
                                                    const SearchOptions& options) {
  auto m = velkora::transit_travel_time_matrix(net, origins, destinations, options);
  done.finish();
  return m;
}

// Writes the matrix as files, a chunk of origins at a time. Here k is the number of percentiles,
// which the caller takes from the same argument that filled the options; the two must agree for
// the size per origin to be right.
velkora::Status<CoreError> transit_ttm_files_job(JobCompletion& done, const velkora::OutputDir& dir,
                                                 std::span<const GeoPoint> destinations, size_t k,
                                                 const velkora::Network& net,
                                                 std::span<const GeoPoint> origins,
                                                 const SearchOptions& options) {
  // Each destination has one value per percentile: 3 percentiles and 1000 destinations make 3000
  // values per origin. The product saturates, so a huge request cannot wrap round to a small size.
  const uint64_t per_origin = velkora::saturating_mul_u64(k, destinations.size());
  auto r = write_origin_chunks(
      dir, per_origin,
      [&](size_t begin, size_t end) {
        // The end is exclusive, so begin 200 and end 300 search the 100 origins 200 to 299.
        return velkora::transit_travel_time_matrix(net, origins.subspan(begin, end - begin),
                                                   destinations, options);
      },
      [&](size_t begin, const TravelTimeMatrix& m) {
        // The matrix numbers its origins from 0 within the chunk. Passing begin lets the writer
        // place them: row 0 of a chunk that begins at 200 is origin 200 of the request.
        return velkora::write_transit_matrix_files(dir, begin, m);
      });
  done.finish();
  return r;
}

// list(from, to, p_1, ..., p_k) without names: one row per pair that has a
// time at the lowest percentile, origin by origin, destinations ascending;
// NA only in the higher percentiles.
SEXP transit_matrix_columns(const TravelTimeMatrix& m) {
  const size_t k = m.percentiles.size();
  std::vector<int> from, to;
  std::vector<std::vector<int>> columns(k);
  for (uint64_t o = 0; o < m.n_origins; ++o) {
    const std::span<const std::optional<int32_t>> row = velkora::matrix_row(m, o);
    for (uint64_t d = 0; d < m.n_destinations; ++d) {
      // The cells of one destination lie side by side, one per percentile. With k = 3, destination
      // 2 starts at offset 6 and owns cells 6, 7 and 8.
      const std::optional<int32_t>* cell = row.data() + d * k;
      // The test of k comes first because with no percentiles there is no cell to read. A pair
      // without a time in its first cell gets no row at all, which keeps NA out of the first
      // percentile column.
      if (k == 0 || !cell[0]) continue;
      // R counts from 1, so origin 0 and destination 4 become the row (1, 5).
      from.push_back(static_cast<int>(o + 1));
      to.push_back(static_cast<int>(d + 1));
      for (size_t j = 0; j < k; ++j) columns[j].push_back(cell[j] ? *cell[j] : NA_INTEGER);
    }
  }
  // Each new R vector may trigger a garbage collection, so every finished column stays protected
  // here while the next ones and the list are allocated.
  std::vector<Protected> parts;
  parts.emplace_back(make_ints(from));
  parts.emplace_back(make_ints(to));
  for (const auto& c : columns) parts.emplace_back(make_ints(c));
  Protected list(new_vector(VECSXP, static_cast<R_xlen_t>(parts.size())));
  for (size_t i = 0; i < parts.size(); ++i)
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), parts[i].get());
  // Release gives up this function's protection of the list, so the caller receives an unprotected
  // object. The columns are already elements of the list and are kept alive through it.
  return list.release();
}

// ---- accessibility -------------------------------------------------------------------

// The cutoffs (minutes, argument order) and the decay function of a request.
struct AccessibilityParams {
  // The default is only a starting value: rs_accessibility replaces both fields before it starts a
  // job.
  std::vector<int32_t> cutoffs{30};
  velkora::DecayRequest decay{};
};

// The destinations with their opportunity columns.
struct Opportunities {
  // Neither member owns its data: one is a view, the other a reference. The vectors behind them
  // must outlive the job, which holds in rs_accessibility because they are locals of the same
  // call. The outer vector has one entry per opportunity column.
  std::span<const GeoPoint> points;
  const std::vector<std::vector<double>>& columns;
};

// One array per chunk: `compute(begin, end)` gives the origins' array.
// Without an output directory the one chunk's array is the value; with one
// every chunk is written and released, and the value is empty.
template <class Compute>
Result<std::optional<AccessibilityArray>, CoreError> accessibility_chunks(
    const std::optional<velkora::OutputDir>& dir, size_t n_origins, uint64_t values_per_origin,
    std::span<const std::string> names, Compute&& compute) {
  // Without a directory a single call covers the whole range from 0 to n_origins, so the array
  // holds all origins at once, and an error from it is returned straight away.
  if (!dir) {
    VK_TRY(AccessibilityArray a, compute(size_t{0}, n_origins));
    return std::optional<AccessibilityArray>(std::move(a));
  }
  VK_TRY(velkora::Unit u, write_origin_chunks(*dir, values_per_origin, compute,
                                              [&](size_t begin, const AccessibilityArray& a) {
                                                // The array covers only its own chunk, so begin
                                                // tells the writer which origin its first values
                                                // belong to.
                                                return velkora::write_accessibility_files(*dir, begin,
                                                                                          a, names);
                                              }));
  (void)u;
  // The empty optional says that the results went to files; accessibility_vector later turns it
  // into R NULL.
  return std::optional<AccessibilityArray>();
}

// The presence of dir alone decides between one array in memory and files by chunk. Percentiles
// are not a parameter, since the search options already carry them; cutoffs and decay come from
// params.
Result<std::optional<AccessibilityArray>, CoreError> transit_accessibility_job(
    JobCompletion& done, const velkora::Network& net, std::span<const GeoPoint> origins,
    const Opportunities& dest, const SearchOptions& options, const AccessibilityParams& params,
    const std::optional<velkora::OutputDir>& dir, uint64_t values_per_origin,
    std::span<const std::string> names) {
  auto r = accessibility_chunks(dir, origins.size(), values_per_origin, names, [&](size_t begin, size_t end) {
    return velkora::transit_accessibility(net, origins.subspan(begin, end - begin), dest.points,
                                          dest.columns, options, params.cutoffs, params.decay);
  });
  done.finish();
  return r;
}

// Differs from the public-transport job in two ways: the search needs only the street layer, so a
// network without feeds will do, and the percentiles are passed by themselves because they are not
// put into the street options.
Result<std::optional<AccessibilityArray>, CoreError> street_accessibility_job(
    JobCompletion& done, const velkora::Network& net, std::span<const GeoPoint> origins,
    const Opportunities& dest, velkora::StreetMode mode, const velkora::StreetOptions& options,
    const std::vector<int32_t>& percentiles, const AccessibilityParams& params,
    const std::optional<velkora::OutputDir>& dir, uint64_t values_per_origin,
    std::span<const std::string> names) {
  auto r = accessibility_chunks(dir, origins.size(), values_per_origin, names, [&](size_t begin, size_t end) {
    return velkora::street_accessibility(net.street_layer, origins.subspan(begin, end - begin),
                                         dest.points, dest.columns, percentiles, params.cutoffs,
                                         params.decay, mode, options);
  });
  done.finish();
  return r;
}

// The decay function of `decay_function` and `decay_value`, exact names.
Result<velkora::DecayRequest, RoutineError> decay_from_args(const std::string& name, double value) {
  const std::optional<velkora::DecayKind> kind = velkora::decay_kind_from_name(name);
  // An unknown name is refused with its text in the message; the value is looked at only once the
  // kind is known.
  if (!kind) return velkora::err(RoutineError("unknown decay function '" + name + "'"));
  return velkora::decay_request(*kind, value);
}

// The values moved out of the array into a double vector, in its order.
SEXP accessibility_vector(std::optional<AccessibilityArray>& a) {
  // Nothing in the optional means the job wrote files, and the answer is NULL.
  if (!a) return R_NilValue;
  // Moving the values out and resetting the optional leaves a single C++ copy while the R vector
  // is made. The argument is emptied by this, so it must not be const, and a second call on it
  // would return NULL.
  std::vector<double> values = std::move(a->values);
  a.reset();
  return make_doubles(values);
}

// ---- expanded and arrival matrices ---------------------------------------------------

// The departure search, or the arrival search when `arrival`.
Result<velkora::ExpandedRows, CoreError> expanded_rows(bool arrival, const velkora::Network& net,
                                                       std::span<const GeoPoint> origins,
                                                       std::span<const GeoPoint> destinations,
                                                       const SearchOptions& options) {
  // Both searches take the same arguments and give the same row type, so the code that writes
  // files or builds columns need not know which one ran.
  return arrival ? velkora::arrival_travel_time_matrix(net, origins, destinations, options)
                 : velkora::expanded_travel_time_matrix(net, origins, destinations, options);
}

Result<velkora::ExpandedRows, CoreError> expanded_job(JobCompletion& done, bool arrival,
                                                      const velkora::Network& net,
                                                      std::span<const GeoPoint> destinations,
                                                      const SearchOptions& options,
                                                      std::span<const GeoPoint> origins) {
  auto rows = expanded_rows(arrival, net, origins, destinations, options);
  done.finish();
  return rows;
}

// The breakdown flag reaches only the file writer; the search is run in the same way whether it is
// set or not.
velkora::Status<CoreError> expanded_to_files_job(JobCompletion& done, const velkora::OutputDir& dir,
                                                 uint64_t rows_per_origin, bool arrival,
                                                 const velkora::Network& net,
                                                 std::span<const GeoPoint> destinations,
                                                 const SearchOptions& options,
                                                 std::span<const GeoPoint> origins, bool breakdown) {
  auto r = write_origin_chunks(
      dir, rows_per_origin,
      [&](size_t begin, size_t end) {
        return expanded_rows(arrival, net, origins.subspan(begin, end - begin), destinations, options);
      },
      [&](size_t begin, const velkora::ExpandedRows& rows) {
        // Rows are grouped by origin within the chunk, so begin is needed to find the origin's
        // place in the whole request.
        return velkora::write_expanded_files(dir, begin, rows, breakdown);
      });
  done.finish();
  return r;
}

// The twelve named columns, one element per row, origin by origin; the
// trip's fields NA where the row has no trip.
SEXP expanded_columns(const velkora::ExpandedRows& rows) {
  // The total over all origins sizes every column once, so the loops below fill them without
  // reallocating.
  const size_t n = velkora::expanded_row_count(rows);
  std::vector<int> from, to, departure, draw, n_rides;
  std::vector<double> access, wait, ride, transfer, egress, total;
  std::vector<std::optional<std::string>> routes;
  for (auto* v : {&from, &to, &departure, &draw, &n_rides}) v->reserve(n);
  for (auto* v : {&access, &wait, &ride, &transfer, &egress, &total}) v->reserve(n);
  routes.reserve(n);
  for (size_t o = 0; o < rows.size(); ++o)
    for (const velkora::ExpandedRow& r : rows[o]) {
      // The origin is the position of the group in the outer vector, while the destination is
      // stored in the row; both are shifted to count from 1. These two, departure and draw are
      // filled even for a row without a trip.
      from.push_back(static_cast<int>(o + 1));
      to.push_back(static_cast<int>(r.destination + 1));
      departure.push_back(r.departure);
      draw.push_back(r.draw);
      // Both branches must append exactly one element to each of the eight trip columns. If one
      // were skipped, the columns would differ in length and later rows would slip against their
      // origin and destination.
      if (r.breakdown) {
        const velkora::BreakdownRow& b = *r.breakdown;
        access.push_back(b.access_time);
        wait.push_back(b.wait_time);
        ride.push_back(b.ride_time);
        transfer.push_back(b.transfer_time);
        egress.push_back(b.egress_time);
        routes.emplace_back(b.routes);
        n_rides.push_back(b.n_rides);
        total.push_back(b.total_time);
      } else {
        // The times are doubles and take NA_REAL; the ride count is an integer column and needs
        // NA_INTEGER.
        for (auto* v : {&access, &wait, &ride, &transfer, &egress, &total}) v->push_back(NA_REAL);
        routes.emplace_back(std::nullopt);
        n_rides.push_back(NA_INTEGER);
      }
    }
  // The order of the calls below is the order of the columns in the R list.
  ListBuilder b;
  b.add("from", make_ints(from));
  b.add("to", make_ints(to));
  b.add("departure", make_ints(departure));
  b.add("draw", make_ints(draw));
  b.add("access_time", make_doubles(access));
  b.add("wait_time", make_doubles(wait));
  b.add("ride_time", make_doubles(ride));
  b.add("transfer_time", make_doubles(transfer));
  b.add("egress_time", make_doubles(egress));
  b.add("routes", make_optional_strings(routes));
  b.add("n_rides", make_ints(n_rides));
  b.add("total_time", make_doubles(total));
  return b.build();
}

}  // namespace

// A network without public transport is refused before any other argument is examined. Then
// options, fares, scenario and output are checked in turn, and the first failure is the one
// reported. The result is a list of columns, or NULL when files are written.
RResult rs_transit_ttm(const TransitSearchArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  if (!net->has_transit()) return velkora::err(no_transit());
  const std::vector<GeoPoint> origins = points_from_coords(args.olat, args.olon);
  const std::vector<GeoPoint> destinations = points_from_coords(args.dlat, args.dlon);
  VK_TRY(SearchOptions options, transit_options(args, args.access_mode, ints_of(args.percentiles)));
  // Success carries no value, so the name exists only to receive the unit and is then discarded.
  VK_TRY(velkora::Unit fares, set_fares(args.fare_structure, args.max_fare, options));
  (void)fares;
  VK_TRY(options.scenario, scenario_from_list(args.scenario));
  VK_TRY(std::optional<Output> out, output_from_robj(args.output));

  if (!out) {
    auto o = run_interruptible<TravelTimeMatrix>(options.cancel, [&](JobCompletion& done) {
      return transit_ttm_job(done, *net, origins, destinations, options);
    });
    return outcome_result(o, [](const TravelTimeMatrix& m) { return transit_matrix_columns(m); });
  }

  // The output is opened before the test for empty origins, so its problems are reported even for
  // an empty request.
  VK_TRY(const velkora::OutputDir dir,
         open_output_writer(*out, origins.size(), destinations.size(), args.n_threads));
  // No origin: nothing is computed, checked or written.
  if (origins.empty()) return R_NilValue;
  const size_t k = args.percentiles.size();
  auto o = run_interruptible<velkora::Unit>(options.cancel, [&](JobCompletion& done) {
    return transit_ttm_files_job(done, dir, destinations, k, *net, origins, options);
  });
  return outcome_result(o, [](const velkora::Unit&) { return R_NilValue; });
}

// Serves public transport and streets alone with the same preparation: output, opportunities,
// cutoffs and decay are settled first, then the list of transit modes picks the search. A network
// without feeds is therefore refused only when transit modes are given.
RResult rs_accessibility(const TransitSearchArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  const std::vector<GeoPoint> origins = points_from_coords(args.olat, args.olon);
  const std::vector<GeoPoint> destinations = points_from_coords(args.dlat, args.dlon);
  VK_TRY(std::optional<Output> out, output_from_robj(args.output));

  std::vector<std::string> names;
  std::optional<velkora::OutputDir> dir;
  // Column names are needed only for files. When no output is asked for, dir stays empty, and that
  // is what makes the job return its array.
  if (out) {
    VK_TRY(names, output_ids(out->list, "opportunities"));
    VK_TRY(velkora::OutputDir d,
           open_output_writer(*out, origins.size(), destinations.size(), args.n_threads));
    dir = std::move(d);
  }
  // Anything other than an R list counts as 0 columns here; whether the argument is acceptable is
  // left to check_opportunities below.
  const size_t n_columns = TYPEOF(args.opportunities) == VECSXP
                               ? static_cast<size_t>(Rf_xlength(args.opportunities))
                               : 0;
  // Destinations do not enter the size, because each value already sums them up: 2 percentiles, 3
  // cutoffs and 4 opportunity columns give 24 values per origin. Both products saturate instead of
  // wrapping.
  const uint64_t values_per_origin = velkora::saturating_mul_u64(
      velkora::saturating_mul_u64(args.percentiles.size(), args.cutoffs.size()), n_columns);
  VK_TRY(const std::vector<std::vector<double>> columns, check_opportunities(args.opportunities));
  // The writer names as many columns as it has names: too few would drop
  // the last columns silently.
  if (out && names.size() < columns.size())
    return velkora::err(RoutineError("output$opportunities has " + std::to_string(names.size()) +
                                     " names for " + std::to_string(columns.size()) +
                                     " opportunity columns"));
  AccessibilityParams params;
  params.cutoffs = ints_of(args.cutoffs);
  VK_TRY(params.decay, decay_from_args(args.decay_function, args.decay_value));
  // Only views are stored, so destinations and columns have to stay alive and unchanged until the
  // job below returns.
  const Opportunities dest{destinations, columns};
  const std::vector<int32_t> percentiles = ints_of(args.percentiles);

  // An empty list of transit modes selects the street search further down. There the fare
  // arguments are not read at all.
  if (!args.transit_modes.empty()) {
    if (!net->has_transit()) return velkora::err(no_transit());
    // The general mode serves as the access mode here, while the street branch parses the same
    // argument as its only mode.
    VK_TRY(SearchOptions options, transit_options(args, args.mode, percentiles));
    VK_TRY(velkora::Unit fares, set_fares(args.fare_structure, args.max_fare, options));
    (void)fares;
    VK_TRY(options.scenario, scenario_from_list(args.scenario));
    auto o = run_interruptible<std::optional<AccessibilityArray>>(options.cancel, [&](JobCompletion& done) {
      return transit_accessibility_job(done, *net, origins, dest, options, params, dir,
                                       values_per_origin, names);
    });
    // The callback takes the optional by plain reference because accessibility_vector moves the
    // values out of it.
    return outcome_result(o, [](std::optional<AccessibilityArray>& a) { return accessibility_vector(a); });
  }
  velkora::StreetOptions options = street_options_from_args(
      args.walk_speed, args.bike_speed, args.max_lts, args.max_trip_duration, args.n_threads);
  VK_TRY(options.scenario, scenario_from_list(args.scenario));
  VK_TRY(const velkora::StreetMode mode, parse_street_mode(args.mode));
  auto o = run_interruptible<std::optional<AccessibilityArray>>(options.cancel, [&](JobCompletion& done) {
    return street_accessibility_job(done, *net, origins, dest, mode, options, percentiles, params,
                                    dir, values_per_origin, names);
  });
  return outcome_result(o, [](std::optional<AccessibilityArray>& a) { return accessibility_vector(a); });
}

// Runs the departure or the arrival search and returns every row as columns, or writes files and
// returns NULL. The breakdown element is read only for files; in memory the trip columns are part
// of the result in any case.
RResult rs_expanded(const TransitSearchArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  if (!net->has_transit()) return velkora::err(no_transit());
  const std::vector<GeoPoint> origins = points_from_coords(args.olat, args.olon);
  const std::vector<GeoPoint> destinations = points_from_coords(args.dlat, args.dlon);
  // The rows carry no percentiles; one keeps the options valid.
  VK_TRY(SearchOptions options, transit_options(args, args.access_mode, {50}));
  VK_TRY(options.scenario, scenario_from_list(args.scenario));
  VK_TRY(std::optional<Output> out, output_from_robj(args.output));
  const bool arrival = args.arrival;

  if (!out) {
    auto o = run_interruptible<velkora::ExpandedRows>(options.cancel, [&](JobCompletion& done) {
      return expanded_job(done, arrival, *net, destinations, options, origins);
    });
    return outcome_result(o, [](const velkora::ExpandedRows& rows) { return expanded_columns(rows); });
  }

  VK_TRY(Protected flag, output_element(*out, "breakdown"));
  // Type and length are tested before the element is read. NA needs its own test: it is stored as
  // a nonzero integer, so the comparison with 0 below would take it for TRUE.
  if (TYPEOF(flag.get()) != LGLSXP || Rf_xlength(flag.get()) != 1 || logical_elt(flag.get(), 0) == NA_LOGICAL)
    return velkora::err(RoutineError("output$breakdown must be TRUE or FALSE"));
  const bool breakdown = logical_elt(flag.get(), 0) != 0;
  VK_TRY(const velkora::OutputDir dir,
         open_output_writer(*out, origins.size(), destinations.size(), args.n_threads));
  // Reading has_frequencies through transit_layer relies on the has_transit check at the top of
  // this function; moving this line above it could dereference an absent layer.
  const uint64_t rows_per_origin = velkora::expanded_rows_per_origin(
      args.time_window, destinations.size(), args.draws_per_minute, net->transit_layer->has_frequencies);
  // No origin: nothing is computed, checked or written.
  if (origins.empty()) return R_NilValue;
  // The lambda captures by reference, so the points, options and directory of this call must
  // remain in place until the run has ended.
  auto o = run_interruptible<velkora::Unit>(options.cancel, [&](JobCompletion& done) {
    return expanded_to_files_job(done, dir, rows_per_origin, arrival, *net, destinations, options,
                                 origins, breakdown);
  });
  return outcome_result(o, [](const velkora::Unit&) { return R_NilValue; });
}

}  // namespace vk
