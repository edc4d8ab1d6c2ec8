// A point linked to a street edge, the record that every street search starts
// from and that destinations are reached through.
//
// The linking itself (the nearest linkable edge open to a mode, within a
// radius) belongs to the street layer's linker; the searches read only the
// fields below.
#pragma once

#include <cstdint>

namespace velkora {

// A point given in WGS 84 degrees.
struct GeoPoint {
  double lat = 0;
  double lon = 0;
};

// Ten 32-bit fields. When `found` is 0 the other fields carry no meaning.
struct Linkage {
  uint32_t found = 0;          // 1 when an edge was found within the radius
  uint32_t edge = 0;           // forward edge 2k of the linked pair
  uint32_t from_vertex = 0;    // the pair's from vertex (tail of 2k)
  uint32_t to_vertex = 0;      // the pair's to vertex (head of 2k)
  int32_t along_from_mm = 0;   // from `from_vertex` to the snapped point, 0 .. length
  int32_t along_to_mm = 0;     // the pair's length minus along_from_mm
  int32_t off_street_mm = 0;   // straight distance from the point to the snapped point
  uint32_t segment_index = 0;  // geometry segment holding the snapped point
  int32_t snap_lat = 0;        // snapped point, 1e-7 degree
  int32_t snap_lon = 0;
};

}  // namespace velkora
