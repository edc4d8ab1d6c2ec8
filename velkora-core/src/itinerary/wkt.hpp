// The texts of a segment as every itinerary and trip-option writer shows
// them: its geometry as a WKT linestring, its OSM way ids and its street
// edge ids as bracketed lists. Stateless; any thread.
#pragma once

#include <string>

#include "itinerary/records.hpp"
#include "numerics/java_decimal.hpp"

namespace velkora {

// "LINESTRING EMPTY" without points; else "LINESTRING (", per point the
// ordinate texts (format_ordinate) of longitude and latitude separated by a
// blank, points separated by ", ", then ")". One point gives one pair:
// "LINESTRING (3.5 45)".
std::string write_wkt_linestring(const Segment& segment);

// "[", the ids in list order in decimal joined by ", ", "]": "[7, 12, 31]",
// "[-5, 7]", "[]". Edge ids are unsigned ("[4294967295]").
std::string format_osm_id_list(const Segment& segment);
std::string format_edge_id_list(const Segment& segment);

}  // namespace velkora
