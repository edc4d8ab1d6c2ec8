// The fare routines: a fare structure read from the bytes of its file, set up
// for a network's routes, and checked on its own and against a network (these
// three run wholly on the R thread: no worker, no interrupt polling); and the
// pareto frontier of travel time against fare, computed on one worker while
// the R thread polls for interrupts.
#include <span>
#include <utility>
#include <vector>

#include "convert_args.h"
#include "convert_fares.h"
#include "frame_handle.h"
#include "frame_jobs.h"
#include "routines_bodies.h"
#include "analysis/pareto.hpp"
#include "fares/calculator.hpp"
#include "fares/setup.hpp"
#include "fares/zipio.hpp"

namespace vk {

using velkora::err;

RResult rs_read_fare_structure(RawView bytes, const std::string& encoding) {
  auto s = velkora::read_fare_structure_zip(std::span<const uint8_t>(bytes.ptr, bytes.len), encoding);
  if (!s.ok()) return err(RoutineError(std::move(s).error()));
  return fare_structure_to_list(s.value());
}

RResult rs_setup_fare_structure(SEXP ptr, double base_fare, const std::string& by) {
  VK_TRY(const velkora::Network* network, network_from_ptr(ptr));
  auto s = velkora::setup_fare_structure(*network, base_fare, by);
  if (!s.ok()) return err(RoutineError(std::move(s).error()));
  return fare_structure_to_list(s.value());
}

// Shape first, then the structure on its own, then the handle, then the
// network's routes: a bad list beats everything, a validation failure beats
// a bad handle.
RResult rs_check_fare_structure(SEXP ptr, SEXP fare_structure) {
  VK_TRY(FareStructurePtr s, fare_structure_from_list(fare_structure));
  if (!s) return R_NilValue;
  if (auto c = velkora::check_fare_structure(*s); !c.ok()) return err(error_from_core(c.error()));
  VK_TRY(const velkora::Network* network, network_from_ptr(ptr));
  if (auto e = velkora::check_fare_structure_for_network(*s, *network))
    return err(RoutineError(std::move(*e)));
  return R_NilValue;
}

// ---- pareto frontier ---------------------------------------------------------------------

namespace {

// The frontier on the worker thread: the core call over borrowed inputs,
// then the R thread is woken.
velkora::Result<std::vector<velkora::ParetoRow>, velkora::CoreError> pareto_job(
    JobCompletion& done, const velkora::Network& network, std::span<const velkora::GeoPoint> origins,
    std::span<const velkora::GeoPoint> destinations, const velkora::SearchOptions& options,
    std::span<const double> fare_cutoffs) {
  auto rows = velkora::pareto_frontier(network, origins, destinations, options, fare_cutoffs);
  done.finish();
  return rows;
}

// list(from, to, percentile, travel_time, monetary_cost), one element per
// row in the core's order, indices counted from 1; written straight into
// the R vectors.
SEXP pareto_columns(const std::vector<velkora::ParetoRow>& rows) {
  const R_xlen_t n = static_cast<R_xlen_t>(rows.size());
  Protected from(new_vector(INTSXP, n)), to(new_vector(INTSXP, n)), percentile(new_vector(INTSXP, n)),
      travel_time(new_vector(INTSXP, n)), cost(new_vector(REALSXP, n));
  int* f = INTEGER(from);
  int* t = INTEGER(to);
  int* p = INTEGER(percentile);
  int* m = INTEGER(travel_time);
  double* c = REAL(cost);
  for (R_xlen_t i = 0; i < n; ++i) {
    const velkora::ParetoRow& r = rows[static_cast<size_t>(i)];
    f[i] = static_cast<int>(r.from + 1);
    t[i] = static_cast<int>(r.to + 1);
    p[i] = r.percentile;
    m[i] = r.travel_time;
    c[i] = r.monetary_cost;
  }
  ListBuilder b;
  b.add("from", from).add("to", to).add("percentile", percentile).add("travel_time", travel_time)
      .add("monetary_cost", cost);
  return b.build();
}

}  // namespace

RResult rs_pareto_frontier(const TransitSearchArgs& a) {
  VK_TRY(const velkora::Network* network, network_from_ptr(a.ptr));
  const std::vector<velkora::GeoPoint> origins = points_from_coords(a.olat, a.olon);
  const std::vector<velkora::GeoPoint> destinations = points_from_coords(a.dlat, a.dlon);
  VK_TRY(FareStructurePtr fares, fare_structure_from_list(a.fare_structure));
  // One departure per minute of the window; no fare limit, no scenario.
  VK_TRY(velkora::SearchOptions options,
         search_options_from_args(a.transit_modes, a.mode, a.egress_mode, a.date, a.departure_time,
                                  a.time_window, std::vector<int32_t>(a.percentiles.begin(), a.percentiles.end()),
                                  a.max_walk_time, a.max_bike_time, a.max_car_time, a.max_trip_duration,
                                  a.walk_speed, a.bike_speed, a.max_lts, a.max_rides, 1, a.has_seed,
                                  a.seed, a.n_threads));
  options.fare_structure = std::move(fares);
  // Any text but the empty one asks for public transport, "TRANSIT" too.
  if (!a.transit_modes.empty() && !network->has_transit())
    return err(RoutineError("the network has no public transport (no GTFS feed)"));
  const std::span<const double> cutoffs(a.fare_cutoffs.begin(), a.fare_cutoffs.size());
  auto outcome = run_interruptible<std::vector<velkora::ParetoRow>>(options.cancel, [&](JobCompletion& done) {
    return pareto_job(done, *network, origins, destinations, options, cutoffs);
  });
  return outcome_result(outcome, pareto_columns);
}

}  // namespace vk
