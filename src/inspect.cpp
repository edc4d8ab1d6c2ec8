// Inspection routines that show the street layer of a built network.
#include "inspect.h"

#include <string>
#include <vector>

#include "bodies.h"
#include "inspect.hpp"
#include "lib.h"

namespace vk {

// Fills the columns in one pass over the rows. All but x and y hold one value per edge and are
// written by row index; x and y hold one value per line point and grow as the lines are read.
SEXP street_edges_columns(const velkora::EdgeTable& t) {
  using namespace velkora;
  const size_t n = t.rows();
  std::vector<int> edge_index(n), from(n), to(n), lts(n), n_points(n);
  // R stores logicals as ints, hence int vectors for the three flags that go to make_logicals.
  std::vector<int> walk(n), car(n), bicycle(n);
  std::vector<double> osm_id(n), length(n), speed(n), lat(n), lon(n), x, y;
  std::vector<std::string> street_class(n);
  x.reserve(t.points.size());
  y.reserve(t.points.size());
  const auto centroids = edge_centroids(t);
  for (size_t r = 0; r < n; ++r) {
    const auto line = line_of(t, r);
    for (const XY& p : line) {
      x.push_back(p.x);
      y.push_back(p.y);
    }
    // The only key for splitting x and y again: with n_points 3 and 2, the first edge owns points
    // 1 to 3 and the second points 4 and 5.
    n_points[r] = static_cast<int>(line.size());
    edge_index[r] = edge_index_of(t, r);
    // R has no 64-bit integer type; a double holds whole numbers exactly up to 2^53.
    osm_id[r] = static_cast<double>(osm_id_of(t, r));
    from[r] = static_cast<int>(from_vertex_of(t, r));
    to[r] = static_cast<int>(to_vertex_of(t, r));
    street_class[r] = std::string(street_class_of(t, r));
    length[r] = length_of(t, r);
    walk[r] = walk_of(t, r);
    car[r] = car_of(t, r);
    speed[r] = car_speed_of(t, r);
    bicycle[r] = bicycle_of(t, r);
    lts[r] = bicycle_lts_of(t, r);
    // The centroid pairs are latitude first, while the line points above are x, then y.
    lat[r] = centroids[r].first;
    lon[r] = centroids[r].second;
  }
  ListBuilder b;
  b.add("edge_index", make_ints(edge_index));
  b.add("osm_id", make_doubles(osm_id));
  b.add("from_vertex", make_ints(from));
  b.add("to_vertex", make_ints(to));
  b.add("street_class", make_strings(street_class));
  b.add("length", make_doubles(length));
  b.add("walk", make_logicals(walk));
  b.add("car", make_logicals(car));
  b.add("car_speed", make_doubles(speed));
  b.add("bicycle", make_logicals(bicycle));
  b.add("bicycle_lts", make_ints(lts));
  b.add("lat", make_doubles(lat));
  b.add("lon", make_doubles(lon));
  b.add("n_points", make_ints(n_points));
  b.add("x", make_doubles(x));
  b.add("y", make_doubles(y));
  return b.build();
}

// c(xmin, ymin, xmax, ymax) in degrees of the way nodes the build visited,
// or c(0, 0, -1, -1) when it visited none.
RResult rs_street_bbox(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  const auto& box = n->street_layer.bbox;
  // A maximum below the minimum marks the empty box. Otherwise the stored values are degrees times
  // 1e7, so 134000000 becomes 13.4.
  if (!box) return make_doubles(std::vector<double>{0, 0, -1, -1});
  return make_doubles(std::vector<double>{box->min_lon / 1e7, box->min_lat / 1e7, box->max_lon / 1e7,
                                          box->max_lat / 1e7});
}

RResult rs_street_vertices(SEXP ptr) {
  VK_TRY(const velkora::Network* n, network_from_ptr(ptr));
  const velkora::StreetVertexTable t = velkora::street_vertices(n->street_layer);
  // The table's index and flag columns are copied into int vectors, the element type that
  // make_ints and make_logicals are given here; lat and lon go over as they are.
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
  // The edge table is a temporary that lives until the call has copied it into R vectors.
  return street_edges_columns(velkora::build_edge_table(n->street_layer));
}

}  // namespace vk
