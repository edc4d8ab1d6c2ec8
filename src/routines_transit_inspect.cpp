// Inspection routines that show the public transport of a built network:
// stops, routes, the dates of the timetable and the services of one date. A
// network without feeds answers with empty columns, or zeros.
#include <string>
#include <vector>

#include "frame_handle.h"
#include "network/transit_inspect.hpp"
#include "routines_bodies.h"
#include "transit/services.hpp"

namespace vk {

namespace {

std::vector<double> or_na(const std::vector<std::optional<double>>& v) {
  std::vector<double> out(v.size(), NA_REAL);
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i]) out[i] = *v[i];
  return out;
}

// The six named stop columns: stop_index, stop_id, stop_name, lat, lon and
// linked_to_street. Unprotected: return or protect it.
SEXP stops_columns(const velkora::TransitStopColumns& c) {
  std::vector<int> index(c.stop_index.begin(), c.stop_index.end());
  std::vector<int> linked(c.linked.begin(), c.linked.end());
  ListBuilder b;
  b.add("stop_index", make_ints(index));
  b.add("stop_id", make_strings(c.stop_id));
  b.add("stop_name", make_optional_strings(c.stop_name));
  b.add("lat", make_doubles(or_na(c.lat)));
  b.add("lon", make_doubles(or_na(c.lon)));
  b.add("linked_to_street", make_logicals(linked));
  return b.build();
}

}  // namespace

RResult rs_transit_stops(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  return stops_columns(velkora::transit_stops(*n));
}

// One row per trip pattern: agency_id, agency_name, route_id, long_name,
// short_name, mode and n_points, then x and y, the points of every row's
// line, row after row.
RResult rs_transit_routes(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  auto routes = velkora::transit_routes(*n);
  if (!routes.ok()) return velkora::err(error_from_core(routes.error()));
  const velkora::TransitRoutes& r = routes.value();
  const size_t rows = r.rows.size();
  std::vector<std::optional<std::string>> agency_id, agency_name, long_name, short_name;
  std::vector<std::string> route_id, mode;
  std::vector<int> n_points;
  std::vector<double> x, y;
  for (auto* v : {&agency_id, &agency_name, &long_name, &short_name}) v->reserve(rows);
  route_id.reserve(rows);
  mode.reserve(rows);
  n_points.reserve(rows);
  x.reserve(r.points.size());
  y.reserve(r.points.size());
  for (size_t i = 0; i < rows; ++i) {
    const velkora::TransitRouteRow& row = r.rows[i];
    agency_id.push_back(row.agency_id);
    agency_name.push_back(row.agency_name);
    route_id.push_back(row.route_id);
    long_name.push_back(row.long_name);
    short_name.push_back(row.short_name);
    mode.emplace_back(velkora::transit_mode_text(row.mode));
    const auto points = velkora::route_points(r, i);
    n_points.push_back(static_cast<int>(points.size()));
    for (const velkora::ShapePoint& p : points) {
      x.push_back(p.first);
      y.push_back(p.second);
    }
  }
  ListBuilder b;
  b.add("agency_id", make_optional_strings(agency_id));
  b.add("agency_name", make_optional_strings(agency_name));
  b.add("route_id", make_strings(route_id));
  b.add("long_name", make_optional_strings(long_name));
  b.add("short_name", make_optional_strings(short_name));
  b.add("mode", make_strings(mode));
  b.add("n_points", make_ints(n_points));
  b.add("x", make_doubles(x));
  b.add("y", make_doubles(y));
  return b.build();
}

RResult rs_transit_service_dates(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  auto dates = velkora::service_dates(*n);
  if (!dates.ok()) return velkora::err(error_from_core(dates.error()));
  const std::vector<int32_t>& d = dates.value();
  return make_ints(d.data(), d.size());
}

// c(services of the network, those that run on `date`). Dates below 1 are
// checked as 0, before the test for feeds.
RResult rs_transit_availability(SEXP ptr, int32_t date) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  const uint32_t d = date > 0 ? static_cast<uint32_t>(date) : 0;
  if (auto e = velkora::check_date(d)) return velkora::err(error_from_string(std::move(*e)));
  if (!n->has_transit()) return make_doubles(std::vector<double>{0, 0});
  const velkora::TransitLayer& t = *n->transit_layer;
  auto running = velkora::transit_availability(t, d);
  if (!running.ok()) return velkora::err(error_from_string(std::move(running).error()));
  return make_doubles(std::vector<double>{static_cast<double>(t.services.size()),
                                          static_cast<double>(running.value())});
}

}  // namespace vk
