// Inspection routines that show the street layer of a built network.
#include <string>
#include <type_traits>
#include <vector>

#include "convert_args.h"
#include "convert_scenario.h"
#include "frame_handle.h"
#include "isochrone/edges.hpp"
#include "network/inspect.hpp"
#include "routines_bodies.h"

namespace vk {

namespace {

// A new R vector of n elements, kept by `keep`, whose data the caller fills.
template <class T>
T* column(std::vector<Protected>& keep, SEXPTYPE type, size_t n) {
  keep.emplace_back(new_vector(type, static_cast<R_xlen_t>(n)));
  SEXP x = keep.back().get();
  if constexpr (std::is_same_v<T, double>)
    return REAL(x);
  else
    return type == LGLSXP ? LOGICAL(x) : INTEGER(x);
}

// The 16 named columns of the street edge table: edge_index, osm_id,
// from_vertex, to_vertex, street_class, length, walk, car, car_speed,
// bicycle, bicycle_lts, lat, lon (centroid), n_points, and x, y (the points
// of every row's line, row after row). Unprotected: return or protect it.
SEXP street_edges_columns(const velkora::EdgeTable& t) {
  using namespace velkora;
  const size_t n = t.rows();
  const size_t points = t.line_offsets.back();
  // Columns are filled in place: a table of millions of edges goes to R
  // without copies, and the five street class texts are made once.
  std::vector<Protected> keep;
  keep.reserve(16);
  int* edge_index = column<int>(keep, INTSXP, n);
  double* osm_id = column<double>(keep, REALSXP, n);
  int* from = column<int>(keep, INTSXP, n);
  int* to = column<int>(keep, INTSXP, n);
  keep.emplace_back(new_vector(STRSXP, static_cast<R_xlen_t>(n)));
  SEXP street_class = keep.back().get();
  double* length = column<double>(keep, REALSXP, n);
  int* walk = column<int>(keep, LGLSXP, n);
  int* car = column<int>(keep, LGLSXP, n);
  double* speed = column<double>(keep, REALSXP, n);
  int* bicycle = column<int>(keep, LGLSXP, n);
  int* lts = column<int>(keep, INTSXP, n);
  double* lat = column<double>(keep, REALSXP, n);
  double* lon = column<double>(keep, REALSXP, n);
  int* n_points = column<int>(keep, INTSXP, n);
  double* x = column<double>(keep, REALSXP, points);
  double* y = column<double>(keep, REALSXP, points);
  const char* kClasses[] = {"MOTORWAY", "PRIMARY", "SECONDARY", "TERTIARY", "OTHER"};
  std::vector<Protected> class_text;
  for (const char* c : kClasses) class_text.emplace_back(make_char(c));
  std::vector<SEXP> class_of_row(n);
  const auto centroids = edge_centroids(t);
  size_t p = 0;
  for (size_t r = 0; r < n; ++r) {
    const auto line = line_of(t, r);
    for (const XY& q : line) {
      x[p] = q.x;
      y[p] = q.y;
      ++p;
    }
    n_points[r] = static_cast<int>(line.size());
    edge_index[r] = edge_index_of(t, r);
    osm_id[r] = static_cast<double>(osm_id_of(t, r));
    from[r] = static_cast<int>(from_vertex_of(t, r));
    to[r] = static_cast<int>(to_vertex_of(t, r));
    const std::string_view cls = street_class_of(t, r);
    size_t c = 0;
    while (c < 4 && cls != kClasses[c]) ++c;
    class_of_row[r] = class_text[c].get();
    length[r] = length_of(t, r);
    walk[r] = walk_of(t, r);
    car[r] = car_of(t, r);
    speed[r] = car_speed_of(t, r);
    bicycle[r] = bicycle_of(t, r);
    lts[r] = bicycle_lts_of(t, r);
    lat[r] = centroids[r].first;
    lon[r] = centroids[r].second;
  }
  {
    RLock lock(r_api_lock());
    unwind_protect([&] {
      for (size_t r = 0; r < n; ++r) SET_STRING_ELT(street_class, static_cast<R_xlen_t>(r), class_of_row[r]);
      return R_NilValue;
    });
  }
  static const char* kNames[] = {"edge_index", "osm_id", "from_vertex", "to_vertex", "street_class", "length",
                                 "walk", "car", "car_speed", "bicycle", "bicycle_lts", "lat", "lon",
                                 "n_points", "x", "y"};
  ListBuilder b;
  for (size_t i = 0; i < keep.size(); ++i) b.add(kNames[i], keep[i].get());
  return b.build();
}

}  // namespace

// c(xmin, ymin, xmax, ymax) in degrees of the way nodes the build visited,
// or c(0, 0, -1, -1) when it visited none.
RResult rs_street_bbox(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  const auto& box = n->street_layer.bbox;
  if (!box) return make_doubles(std::vector<double>{0, 0, -1, -1});
  return make_doubles(std::vector<double>{box->min_lon / 1e7, box->min_lat / 1e7, box->max_lon / 1e7,
                                          box->max_lat / 1e7});
}

RResult rs_street_vertices(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  const velkora::StreetVertexTable t = velkora::street_vertices(n->street_layer);
  std::vector<int> index(t.index.begin(), t.index.end());
  std::vector<int> park(t.park_and_ride.begin(), t.park_and_ride.end());
  std::vector<int> sharing(t.bike_sharing.begin(), t.bike_sharing.end());
  ListBuilder b;
  b.add("index", make_ints(index));
  b.add("lat", make_doubles(t.lat));
  b.add("lon", make_doubles(t.lon));
  b.add("park_and_ride", make_logicals(park));
  b.add("bike_sharing", make_logicals(sharing));
  return b.build();
}

RResult rs_street_edges(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  return street_edges_columns(velkora::build_edge_table(n->street_layer));
}

// The street edges as the scenario's copy of the street layer holds them,
// or NULL when the scenario changes nothing. Car speeds that a driving
// request would refuse are shown as stored.
RResult rs_scenario_street_edges(SEXP ptr, SEXP scenario) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  VK_TRY(const velkora::Scenario s, scenario_from_list(scenario));
  auto table = velkora::scenario_street_edges(*n, s);
  if (!table.ok()) return velkora::err(error_from_core(table.error()));
  if (!table.value()) return R_NilValue;
  return street_edges_columns(*table.value());
}

// Where each point (lat[i], lon[i]) joins the streets for `mode`: list of
// snap_lat, snap_lon, distance (NA where nothing lies within `radius`
// metres) and found. Checks the handle, then the mode, then the radius.
RResult rs_find_snap(SEXP ptr, DoubleView lat, DoubleView lon, double radius, const std::string& mode) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  const size_t count = lat.size() < lon.size() ? lat.size() : lon.size();
  std::vector<velkora::GeoPoint> points(count);
  for (size_t i = 0; i < count; ++i) points[i] = {lat[i], lon[i]};
  VK_TRY(const velkora::StreetMode m, parse_street_mode(mode));
  auto snapped = velkora::find_snap(n->street_layer, points, radius, m);
  if (!snapped.ok()) return velkora::err(error_from_core(snapped.error()));
  std::vector<double> snap_lat(count, NA_REAL), snap_lon(count, NA_REAL), distance(count, NA_REAL);
  std::vector<int> found(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const velkora::SnapResult& s = snapped.value()[i];
    if (!s.found) continue;
    snap_lat[i] = velkora::snap_lat_of(s);
    snap_lon[i] = velkora::snap_lon_of(s);
    distance[i] = velkora::snap_distance_of(s);
    found[i] = 1;
  }
  ListBuilder b;
  b.add("snap_lat", make_doubles(snap_lat));
  b.add("snap_lon", make_doubles(snap_lon));
  b.add("distance", make_doubles(distance));
  b.add("found", make_logicals(found));
  return b.build();
}

}  // namespace vk
