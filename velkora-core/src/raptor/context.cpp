/*
 * Prepares what a transit request needs before its origins are searched, and fills in the
 * parameters of one origin's search. The preparation checks the options and the buffer size first,
 * then builds the day's timetable, the destination links, the egress table, the optional fare
 * search and the scenario's streets, returning at the first error or cancellation. The finished
 * context takes over the built pieces but only points to the layers, the transfers and the
 * options.
 */
#include "raptor/context.hpp"

#include <cmath>
#include <utility>

#include "fares/cents.hpp"
#include "street/routing/router.hpp"
#include "street/scenario/apply.hpp"
#include "transit/services.hpp"

namespace velkora {

// Only a timetable with frequencies multiplies by the draws: 120 minutes, 5 draws and 10,000 stops
// count 6,000,000, or 1,200,000 without frequencies. Relies on options already checked, which keep
// window times draws within 31 bits, so the 64-bit product does not wrap for any realistic number
// of stops.
std::optional<std::string> travel_time_buffer_error(int32_t time_window, int32_t draws_per_minute,
                                                    bool has_frequencies, uint64_t stops) {
  const uint64_t draws = has_frequencies ? static_cast<uint64_t>(draws_per_minute) : 1;
  const uint64_t n = draws * static_cast<uint64_t>(time_window) * stops;
  if (n < (uint64_t{1} << 61)) return std::nullopt;
  return "time_window x draws_per_minute x stops (" + std::to_string(n) +
         ") is too large to allocate";
}

// Narrows to single precision before converting, so the cents follow the float nearest to the
// option, not the double.
int32_t max_fare_in_cents(double max_fare) noexcept {
  return cents_of_f32(static_cast<float>(max_fare));
}

RaptorParams origin_raptor_params(const SearchOptions& o, int32_t walk_speed_mms, double lat,
                                  double lon) noexcept {
  RaptorParams p;
  p.seed = o.seed;
  p.max_rides = o.max_rides;
  p.origin_lat = lat;
  p.origin_lon = lon;
  p.departure_time = o.departure_time;
  p.time_window = o.time_window;
  // Seconds, whereas max_walk_time below is passed on in minutes. A duration of 35,791,394 minutes
  // still fits 32 bits, as 2,147,483,640 s; one minute more would overflow.
  p.max_duration = o.max_trip_duration * 60;
  p.walk_speed = walk_speed_mms;
  p.max_walk_time = o.max_walk_time;
  p.draws = o.time_window * o.draws_per_minute;  // at most 2^31 - 1 by the option check
  return p;
}

Result<TransitSearchContext, CoreError> prepare_transit_search(const StreetLayer& street,
                                                               const TransitLayer& transit,
                                                               const WalkTransfers& stop_walks,
                                                               const Destinations& destinations,
                                                               const SearchOptions& o) {
  // Must come first: the products of options further down are computed in 32 bits without checks
  // of their own.
  if (auto e = validate_search_options(o)) return err(CoreError::message(std::move(*e)));
  if (auto e = travel_time_buffer_error(o.time_window, o.draws_per_minute, transit.has_frequencies,
                                        transit.stop_ids.size()))
    return err(CoreError::message(std::move(*e)));

  const ServiceFlags services = active_services(transit, o.date, weekday_index(o.date));
  auto timetable = day_timetable(transit, services, o.transit_modes);
  if (!timetable.ok()) return err(CoreError::message(std::move(timetable).error()));

  VK_TRY(DestinationLinks egress_links,
         link_destinations(destinations, street, o.egress_mode, o.n_threads, o.cancel));
  // With equal modes one linking serves both ends of the trip; otherwise the destinations are
  // linked again for the access mode.
  DestinationLinks access_links = egress_links;
  if (o.access_mode != o.egress_mode) {
    VK_TRY(access_links,
           link_destinations(destinations, street, o.access_mode, o.n_threads, o.cancel));
  }

  const int32_t walk_mms = speed_mms(speed_mps(o.walk_speed));
  const std::vector<Linkage>& links = *egress_links;
  const std::optional<WebMercatorGrid>& grid = destinations.grid;
  std::optional<EgressTable> egress;
  switch (o.egress_mode) {
    case StreetMode::Walk:
      if (grid) {
        egress = walk_egress_to_grid(transit, stop_walks.stop_walk_tables, street, *grid, links,
                                     walk_mms, o.max_walk_time * 60, o.n_threads, o.cancel);
      } else {
        // The table for points is built without a speed or a limit, so a second step applies both;
        // the grid call above takes them directly.
        egress = walk_egress_to_points(transit, stop_walks.stop_walk_tables, street,
                                       destinations.points, links, o.n_threads, o.cancel);
        if (egress) egress_to_seconds(*egress, walk_mms, o.max_walk_time * 60);
      }
      break;
    case StreetMode::Bicycle:
    case StreetMode::Car: {
      const StreetMode m = o.egress_mode;
      egress = grid ? street_egress_by_mode(street, transit, m, *grid, links, o.n_threads, o.cancel)
                    : street_egress_by_mode(street, transit, m, destinations.points, links,
                                            o.n_threads, o.cancel);
      if (!egress) break;
      if (m == StreetMode::Bicycle)
        egress_to_seconds(*egress, speed_mms(speed_mps(o.bike_speed)), o.max_bike_time * 60);
      else
        egress_to_seconds(*egress, 1, o.max_car_time * 60);
      break;
    }
  }
  // An empty table from any of the modes is reported as a cancellation.
  if (!egress) return err(CoreError::cancelled());

  std::optional<FareSearch> fare_search;
  if (o.fare_structure) {
    auto f = prepare_fare_search(*o.fare_structure, transit, o.date, o.transit_modes);
    if (!f.ok()) return err(CoreError::message(std::move(f).error()));
    fare_search = std::move(f).value();
  }

  VK_TRY(std::unique_ptr<StreetLayer> changed,
         apply_scenario(street, o.scenario, o.access_mode == StreetMode::Car));

  TransitSearchContext c;
  c.timetable = std::move(timetable).value();
  c.changed_street_layer = std::move(changed);
  c.fare_search = std::move(fare_search);
  // Plain pointers: the caller must keep all four objects alive and in place as long as the
  // context is used.
  c.street_layer = &street;
  c.transit_layer = &transit;
  c.stop_walks = &stop_walks;
  c.options = &o;
  // Needs the street layer and the scenario's copy set above, because the routers must be built on
  // the layer the access search will run on.
  c.access_routers = build_access_routers(c.access_layer(), o);
  c.egress_tables = std::move(*egress);
  c.access_links = std::move(access_links);
  c.walk_speed_mm_s = static_cast<double>(speed_mps(o.walk_speed) * 1000.0f);
  c.max_trip_seconds = o.max_trip_duration * 60;
  c.walk_speed_mm_s_int = walk_mms;
  c.max_fare_cents = max_fare_in_cents(o.max_fare);
  return c;
}

}  // namespace velkora
