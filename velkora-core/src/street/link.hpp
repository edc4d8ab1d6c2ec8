// Linking points to street edges.
//
// Every point that enters the street graph (origins, destinations, stops,
// park-and-ride points, grid cells, snapped points) goes through
// link_point_to_street: the nearest edge pair within a radius that is open to
// a street mode in both directions and marked linkable, the point projected
// onto it, and the result as a Linkage, the record that every street search
// starts from and that destinations are reached through.
//
// Linking only reads the street layer. Inserting a linked point into the
// graph (splitting a pair) is street/parkride.
//
// Units: coordinates are 1e-7 degree ("units"); distances convert between
// units and metres with 111,111.111 metres per degree (one unit is about
// 11.11 mm). Conversions from doubles to 32-bit integers truncate toward
// zero, saturate, and give 0 for NaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "street/layer.hpp"
#include "street/mode.hpp"
#include "parallel/workers.hpp"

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
  uint32_t segment_index = 0;  // geometry segment holding the snapped point (0 leaves from_vertex)
  int32_t snap_lat = 0;        // snapped point, 1e-7 degree
  int32_t snap_lon = 0;
  friend bool operator==(const Linkage&, const Linkage&) = default;
};

// The standard linking: within kLinkRadiusM, and when that finds nothing,
// within kWideLinkRadiusM; the second result stands, found or not.
inline constexpr double kLinkRadiusM = 300.0;
inline constexpr double kWideLinkRadiusM = 1600.0;
// Bulk linking hands out points in chunks of at most this many.
inline constexpr size_t kLinkChunk = 512;
// The chunk of a bulk linking of n points on up to n_threads threads (0: all
// processors): kLinkChunk, or less when that would leave threads without
// work, about four chunks per thread and at least 32 points. Which thread
// links a point never changes its link.
size_t link_chunk(size_t n, size_t n_threads) noexcept;
// Metres per degree of latitude (and of longitude at the equator) for every
// conversion between units and metres in the linker.
inline constexpr double kLinkMetresPerDegree = 111111.111;

// The nearest linkable pair open to `mode` (both directed edges carry the
// mode's bit and 0x40) within `radius_m` metres of (lat, lon) degrees:
// distances are compared squared in units (strictly below the radius
// squared, so a point exactly at the radius is not linked); among equal
// distances the lowest pair id wins, within a pair the earliest segment.
// `candidates` is the caller's scratch list (its contents are replaced), so
// a thread that links many points allocates only while it grows. A point
// with a NaN coordinate, a zero radius, or no such pair in range gives
// found = 0. Reads the layer only; safe on any number of threads at once,
// each with its own scratch list. A stored pair length below 0 is a fault.
Linkage link_point_to_street(const StreetLayer& layer, double lat, double lon, double radius_m,
                             StreetMode mode, std::vector<uint32_t>& candidates);

// The standard linking of one point (300 m, else 1,600 m).
Linkage link_point_standard(const StreetLayer& layer, double lat, double lon, StreetMode mode,
                            std::vector<uint32_t>& candidates);

// The ids of the pairs stored in the index cells that the box (inclusive,
// units) touches: the added part with one extra ring of cells on every side,
// then the frozen grid (clamped to its extent) with its wide pairs. `out` is
// emptied first; ids come unordered and possibly repeated.
void edges_in_envelope(const EdgeIndex& index, int64_t min_lat, int64_t min_lon, int64_t max_lat,
                       int64_t max_lon, std::vector<uint32_t>& out);

// One thread of a bulk linking: while `cancel` is not raised, takes the next
// chunk of `queue` (made over points.size() items) and links each of its
// points by the standard linking into the slot of the same index in `out`.
// Points never reached keep the Linkage they had (found = 0 when the driver
// made them so).
void link_points_worker(const StreetLayer& layer, std::span<const GeoPoint> points,
                        StreetMode mode, ChunkQueue& queue, std::span<Linkage> out,
                        const CancelFlag& cancel, std::vector<uint32_t>& candidates);

// The driver of a bulk linking: one Linkage per point, in point order, made
// by link_points_worker on chunk_worker_count(n_threads, points, link_chunk())
// threads; the result never depends on the thread count. When `cancel` is
// raised, points not yet linked stay with found = 0 (the caller drops the
// result).
std::vector<Linkage> link_points(const StreetLayer& layer, std::span<const GeoPoint> points,
                                 StreetMode mode, size_t n_threads, const CancelFlag& cancel);

}  // namespace velkora
