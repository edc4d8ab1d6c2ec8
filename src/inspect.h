// What the inspection routines share.
#pragma once

#include "binding.h"
#include "isochrone/edges.hpp"

namespace vk {

// The 16 named columns of the street edge table: edge_index, osm_id,
// from_vertex, to_vertex, street_class, length, walk, car, car_speed,
// bicycle, bicycle_lts, lat, lon (centroid), n_points, and x, y (the points
// of every row's line, row after row). Unprotected: return or protect it.
SEXP street_edges_columns(const velkora::EdgeTable& table);

}  // namespace vk
