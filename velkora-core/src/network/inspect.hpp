// Descriptions of a built network for the inspection routines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"

namespace velkora {

// The vertices that street edges touch, in the order in which a Java
// HashMap keyed by vertex index would iterate them.
struct StreetVertexTable {
  std::vector<uint32_t> index;  // vertex index, counted from 0
  std::vector<double> lat;      // degrees
  std::vector<double> lon;
  std::vector<bool> park_and_ride;
  std::vector<bool> bike_sharing;  // always false
};

// Walks the directed edges in order, skipping connectors (0x2000), and
// lists each edge's tail then head when first met; then orders them as a
// HashMap of that many entries would.
StreetVertexTable street_vertices(const StreetLayer& layer);

// Sorts `indexes` stably by their bucket (v ^ (v >> 16)) & mask: the
// iteration order of a Java HashMap, ties in insertion order. `mask` is the
// table capacity minus one.
void sort_java_bucket_order(std::vector<uint32_t>& indexes, uint32_t mask);

// The capacity of a Java HashMap after n insertions: the smallest power of
// two, at least 16, whose three quarters hold n.
uint64_t java_hash_map_capacity(uint64_t n) noexcept;

// ---- snapping ---------------------------------------------------------------------

// Where one point joins the streets: the snapped point in degrees and its
// great-circle distance in metres from the point; meaningful only when found.
struct SnapResult {
  bool found = false;
  double lat = 0;
  double lon = 0;
  double distance = 0;
};
inline double snap_lat_of(const SnapResult& s) noexcept { return s.lat; }
inline double snap_lon_of(const SnapResult& s) noexcept { return s.lon; }
inline double snap_distance_of(const SnapResult& s) noexcept { return s.distance; }

// Links every point for `mode`, in point order, with one scratch list: a
// radius above kLinkRadiusM is tried at kLinkRadiusM first and at full size
// only where that finds nothing; otherwise the radius alone. A radius that is
// NaN, infinite or below zero (-0 is accepted) fails with "the radius must be
// a finite number of metres >= 0, got {radius}" before any point is linked.
Result<std::vector<SnapResult>, CoreError> find_snap(const StreetLayer& layer,
                                                     std::span<const GeoPoint> points,
                                                     double radius_m, StreetMode mode);

}  // namespace velkora
