// rs_detailed_itineraries: the itineraries of origin-destination pairs
// (origin i with destination i), one row per segment in 19 columns, or one
// CSV file per pair with the warnings alone.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert_fares.h"
#include "convert_itinerary.h"
#include "convert_scenario.h"
#include "frame_handle.h"
#include "frame_jobs.h"
#include "routines_bodies.h"
#include "base/core_error.hpp"
#include "itinerary/detailed.hpp"
#include "itinerary/files.hpp"
#include "itinerary/request.hpp"
#include "network/network.hpp"

namespace vk {

namespace {

using velkora::CoreError;
using velkora::DetailedItineraries;
using velkora::ItineraryRequest;
using velkora::PairPoint;
using velkora::Result;

// The i-th latitude with the i-th longitude, as many points as the shorter
// vector holds.
std::vector<PairPoint> pair_points(DoubleView lat, DoubleView lon) {
  const size_t n = lat.size() < lon.size() ? lat.size() : lon.size();
  std::vector<PairPoint> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = {lat[i], lon[i]};
  return p;
}

// The request of the arguments, filled in the order the refusals come.
Result<ItineraryRequest, RoutineError> itinerary_request(const TransitSearchArgs& a) {
  ItineraryRequest r = velkora::default_itinerary_request();
  VK_TRY(r.scenario, scenario_from_list(a.scenario));
  VK_TRY(r.mode, parse_street_mode(a.mode));
  VK_TRY(r.transit_modes, parse_transit_modes(a.transit));
  // Without public transport the egress mode is not read at all.
  if (!r.transit_modes.empty()) {
    VK_TRY(r.egress_mode, parse_street_mode(a.egress_mode));
  }
  r.date = a.date < 0 ? 0u : static_cast<uint32_t>(a.date);
  r.departure_time = a.departure_time;
  r.time_window = a.time_window;
  r.max_walk_time = a.max_walk_time;
  r.max_bike_time = a.max_bike_time;
  r.max_car_time = a.max_car_time;
  r.max_trip_duration = a.max_trip_duration;
  r.walk_speed = a.walk_speed;
  r.bike_speed = a.bike_speed;
  r.max_rides = a.max_rides < 0 ? 0u : static_cast<size_t>(a.max_rides);
  r.max_lts = static_cast<uint32_t>(a.max_lts);  // a negative level shows as its unsigned value
  r.shortest_path = a.shortest_path;
  r.suboptimal_minutes = a.suboptimal_minutes;
  VK_TRY(r.fare_structure, fare_structure_from_list(a.fare_structure));
  r.fail_fast_raptor = a.fail_fast_raptor;
  r.max_fare = a.max_fare;
  r.n_threads = a.n_threads < 0 ? 0u : static_cast<size_t>(a.n_threads);
  r.osm_link_ids = a.osm_link_ids;
  return r;
}

Result<DetailedItineraries, CoreError> itineraries_job(JobCompletion& done,
                                                       const velkora::Network& net,
                                                       std::span<const PairPoint> origins,
                                                       std::span<const PairPoint> destinations,
                                                       const ItineraryRequest& request) {
  auto r = velkora::detailed_itineraries(net, origins, destinations, request);
  done.finish();
  return r;
}

}  // namespace

RResult rs_detailed_itineraries(const TransitSearchArgs& args) {
  VK_TRY(const velkora::Network* net, network_from_ptr(args.ptr));
  const std::vector<PairPoint> origins = pair_points(args.olat, args.olon);
  const std::vector<PairPoint> destinations = pair_points(args.dlat, args.dlon);
  VK_TRY(const ItineraryRequest request, itinerary_request(args));
  // The output settings are checked before the run, so that a bad setting
  // never costs the computation.
  VK_TRY(const std::optional<PairFiles> files,
         optional_pair_files(args.output, origins.size(), destinations.size()));

  auto o = run_interruptible<DetailedItineraries>(request.cancel_flag, [&](JobCompletion& done) {
    return itineraries_job(done, *net, origins, destinations, request);
  });
  return outcome_result(o, [&](const DetailedItineraries& d) -> RResult {
    const std::vector<std::string> warnings =
        velkora::restriction_order_warning(d.order_dependent_pairs, origins.size());
    if (!files)
      return itinerary_result(d.itineraries, request.fare_structure != nullptr,
                              request.osm_link_ids, args.drop_geometry, warnings);
    std::vector<velkora::PairPoints> points(d.itineraries.size());
    for (size_t j = 0; j < points.size(); ++j)
      points[j] = {origins[j].first, origins[j].second, destinations[j].first,
                   destinations[j].second};
    auto w = velkora::write_itineraries(files->dir, files->from_ids, files->to_ids, points,
                                        d.itineraries, args.drop_geometry, request.osm_link_ids);
    if (!w.ok()) return velkora::err(cannot_write_error(files->dir, w.error()));
    ListBuilder b;
    b.add("warnings", make_strings(warnings));
    return b.build();
  });
}

}  // namespace vk
