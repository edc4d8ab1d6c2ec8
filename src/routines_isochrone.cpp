// Isochrone routines: polygon isochrones from a street or public-transport
// travel-time surface over the network's web-mercator grid, and line
// isochrones from a matrix of minutes to the street edges.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame_handle.h"
#include "frame_jobs.h"
#include "routines_bodies.h"
#include "base/core_error.hpp"
#include "isochrone/columns.hpp"
#include "isochrone/edges.hpp"
#include "isochrone/isoband.hpp"
#include "isochrone/street_surface.hpp"
#include "isochrone/transit_surface.hpp"
#include "network/network.hpp"

namespace vk {

namespace {

using velkora::CoreError;
using velkora::GeoPoint;
using velkora::IsochroneBand;
using velkora::Result;

// The street-only surface, then its bands; the surface is released before
// the job ends.
Result<std::vector<IsochroneBand>, CoreError> street_isochrone_job(
    JobCompletion& done, const velkora::Network& net, std::span<const GeoPoint> origins,
    velkora::StreetMode mode, const velkora::StreetOptions& options,
    std::span<const int32_t> percentiles, int32_t zoom, std::span<const double> cutoffs) {
  // The lambda gives the surface a scope of its own. VK_TRY returns from the lambda and not from
  // the job, so a surface that fails also passes through done.finish() below, with its error held
  // in bands.
  auto bands = [&]() -> Result<std::vector<IsochroneBand>, CoreError> {
    VK_TRY(const velkora::TravelTimeSurface surface,
           velkora::street_travel_time_surface(net, origins, mode, options, percentiles, zoom));
    return velkora::isochrone_polygons(surface, cutoffs);
  }();
  done.finish();
  return bands;
}

// The public-transport surface, then its bands, as street_isochrone_job.
Result<std::vector<IsochroneBand>, CoreError> transit_isochrone_job(
    JobCompletion& done, const velkora::Network& net, std::span<const GeoPoint> origins,
    const velkora::SearchOptions& options, int32_t zoom, std::span<const double> cutoffs) {
  // No percentiles are passed here, unlike in the street job: rs_isochrone_polygons has already
  // put them into options. It has also checked that the network has public transport before this
  // job starts.
  auto bands = [&]() -> Result<std::vector<IsochroneBand>, CoreError> {
    VK_TRY(const velkora::TravelTimeSurface surface,
           velkora::transit_travel_time_surface(net, origins, options, zoom));
    return velkora::isochrone_polygons(surface, cutoffs);
  }();
  done.finish();
  return bands;
}

// Both branches of rs_isochrone_polygons end here, so R gets the same column names in the same
// order whether the surface came from the streets or from public transport. It creates R vectors,
// so it is called on the finished bands in the outcome_result callback and not inside the job.
SEXP polygon_columns(const std::vector<IsochroneBand>& bands) {
  const velkora::IsochroneColumns c = velkora::isochrone_columns(bands);
  ListBuilder b;
  b.add("origin", make_ints(c.origin));
  b.add("isochrone", make_doubles(c.isochrone));
  b.add("percentile", make_ints(c.percentile));
  b.add("n_polygons", make_ints(c.n_polygons));
  b.add("n_rings", make_ints(c.n_rings));
  b.add("n_points", make_ints(c.n_points));
  b.add("x", make_doubles(c.x));
  b.add("y", make_doubles(c.y));
  return b.build();
}

}  // namespace

// An empty transit_modes selects the street surface, anything else the public-transport one.
// Either way the arguments are turned into core values first, the job then computes the bands, and
// polygon_columns makes the R list from its outcome. A refused argument returns before a job is
// started.
RResult rs_isochrone_polygons(const IsochroneArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  const std::vector<GeoPoint> origins = points_from_coords(args.olat, args.olon);
  // Percentiles and cutoffs are copied into vectors of the element types the core takes. The job
  // lambdas capture these vectors by reference, so they have to stay in scope until
  // run_interruptible is done.
  const std::vector<int32_t> percentiles(args.percentiles.begin(), args.percentiles.end());
  const std::vector<double> cutoffs(args.cutoffs.begin(), args.cutoffs.end());
  if (!args.transit_modes.empty()) {
    // Nothing of the public-transport arguments is read before this.
    if (!net->has_transit())
      return velkora::err(RoutineError("the network has no public transport (no GTFS feed)"));
    // `mode` is the access mode; no fare structure and no scenario.
    VK_TRY(const velkora::SearchOptions options,
           search_options_from_args(args.transit_modes, args.mode, args.egress_mode, args.date,
                                    args.departure_time, args.time_window, percentiles,
                                    args.max_walk_time, args.max_bike_time, args.max_car_time,
                                    args.max_trip_duration, args.walk_speed, args.bike_speed,
                                    args.max_lts, args.max_rides, args.draws_per_minute,
                                    args.has_seed, args.seed, args.n_threads));
    // The cancel member belongs to the same options that the job searches with, so an interrupt
    // and the search refer to one request.
    auto o = run_interruptible<std::vector<IsochroneBand>>(options.cancel, [&](JobCompletion& done) {
      return transit_isochrone_job(done, *net, origins, options, args.zoom, cutoffs);
    });
    return outcome_result(o, [](const std::vector<IsochroneBand>& bands) { return polygon_columns(bands); });
  }
  // On streets alone the date, departure time, time window, egress mode and ride limits are not
  // read. Percentiles are not part of StreetOptions, which is why the job takes them as an
  // argument of their own.
  const velkora::StreetOptions options = street_options_from_args(
      args.walk_speed, args.bike_speed, args.max_lts, args.max_trip_duration, args.n_threads);
  // Here the mode is that of the whole trip, while in the branch above the same argument is the
  // access mode.
  VK_TRY(const velkora::StreetMode mode, parse_street_mode(args.mode));
  auto o = run_interruptible<std::vector<IsochroneBand>>(options.cancel, [&](JobCompletion& done) {
    return street_isochrone_job(done, *net, origins, mode, options, percentiles, args.zoom, cutoffs);
  });
  return outcome_result(o, [](const std::vector<IsochroneBand>& bands) { return polygon_columns(bands); });
}

// Works from the matrix alone, so it needs no network handle and starts no interruptible job.
RResult rs_isochrone_lines(int32_t n_origins, int32_t n_edges, IntView minutes, DoubleView cutoffs) {
  std::vector<velkora::EdgeMinutes> cells;
  // Each cell is a reached flag and the minutes: 12 becomes {1, 12} and 0 becomes {1, 0}, a
  // reached edge. A value of -1 becomes {0, 4294967295}, so the number has a meaning only where
  // the flag is 1.
  cells.reserve(minutes.size());
  // NA is the smallest integer: unreached, as every negative value.
  for (const int v : minutes) cells.push_back({v >= 0 ? 1u : 0u, static_cast<uint32_t>(v)});
  // A negative count, NA among them, becomes 0 before the cast, since -1 as size_t would be an
  // enormous count.
  auto rows = velkora::edge_isochrones(static_cast<size_t>(n_origins > 0 ? n_origins : 0),
                                       static_cast<size_t>(n_edges > 0 ? n_edges : 0), cells,
                                       std::span<const double>(cutoffs.begin(), cutoffs.size()));
  if (!rows.ok()) return velkora::err(error_from_core(rows.error()));
  std::vector<int> origin, edge, travel_time;
  std::vector<double> isochrone;
  origin.reserve(rows->size());
  edge.reserve(rows->size());
  travel_time.reserve(rows->size());
  isochrone.reserve(rows->size());
  for (const velkora::EdgeIsochroneRow& r : *rows) {
    // The core counts origins and edges from 0 and R from 1, so origin 0 with edge 4 becomes
    // origin 1 with edge 5.
    origin.push_back(static_cast<int>(r.origin + 1));
    edge.push_back(static_cast<int>(r.edge + 1));
    travel_time.push_back(static_cast<int>(r.travel_time));
    isochrone.push_back(r.cutoff);
  }
  // The four vectors were filled together in one loop, so element i of each belongs to the same
  // row. No rows at all give four empty columns, not an error.
  ListBuilder b;
  b.add("origin", make_ints(origin));
  b.add("edge", make_ints(edge));
  b.add("travel_time", make_ints(travel_time));
  b.add("isochrone", make_doubles(isochrone));
  return b.build();
}

}  // namespace vk
