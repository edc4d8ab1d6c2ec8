// The street layer as columns: one row per directed street edge (connector
// edges, flag 0x2000, have none), in directed-edge order, with each edge's
// line in degrees and its centroid on the sphere. The table owns its lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "network/network.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/scenario/model.hpp"

namespace velkora {

struct XY {
  double x, y;  // longitude, latitude in degrees
};

struct EdgeTable {
  std::vector<uint32_t> edge_index;  // directed edge id (forward 2k, backward 2k + 1)
  std::vector<std::optional<std::pair<double, double>>> centroid;  // (lat, lon) degrees
  std::vector<int64_t> osm_id;
  std::vector<uint32_t> from_vertex;  // where the directed edge starts
  std::vector<uint32_t> to_vertex;
  std::vector<uint8_t> street_class;
  std::vector<int32_t> length_mm;
  std::vector<uint32_t> flags;
  std::vector<int16_t> car_speed_cms;
  std::vector<uint32_t> line_offsets{0};  // rows + 1 entries into `points`
  std::vector<XY> points;

  size_t rows() const noexcept { return edge_index.size(); }
};

// One pass over the directed edges; a backward edge's line is its pair's
// polyline reversed. Never fails.
EdgeTable build_edge_table(const StreetLayer& layer);

// The table of the street layer that `scenario` makes from the network's
// (scenario_street_layer): its validation or polygon tie error as it comes;
// none when the scenario changes nothing; else the copy's table, shown as
// stored (car speeds a driving request would refuse included). The copy is
// released before returning.
Result<std::optional<EdgeTable>, CoreError> scenario_street_edges(const Network& network,
                                                                  const Scenario& scenario);

// Centroid of a line (x = longitude, y = latitude): the chord-weighted mean
// of the segment midpoint directions on the unit sphere, with the platform's
// sincos, rint and atan2. None for fewer than two points or when the
// weighted sum vanishes (all points coincide).
std::optional<std::pair<double, double>> line_centroid(std::span<const XY> line);

// Column accessors for row r (a row beyond the table is an internal fault).
int32_t edge_index_of(const EdgeTable& t, size_t r);
int64_t osm_id_of(const EdgeTable& t, size_t r);
uint32_t from_vertex_of(const EdgeTable& t, size_t r);
uint32_t to_vertex_of(const EdgeTable& t, size_t r);
std::string_view street_class_of(const EdgeTable& t, size_t r);  // "MOTORWAY" ... "OTHER"
double length_of(const EdgeTable& t, size_t r);                  // metres
bool walk_of(const EdgeTable& t, size_t r);
bool car_of(const EdgeTable& t, size_t r);
double car_speed_of(const EdgeTable& t, size_t r);  // km/h, through a 32-bit float
bool bicycle_of(const EdgeTable& t, size_t r);
int32_t bicycle_lts_of(const EdgeTable& t, size_t r);  // 1 .. 4; bit 0x80 is not read
std::span<const XY> line_of(const EdgeTable& t, size_t r);
std::optional<std::pair<double, double>> centroid_of(const EdgeTable& t, size_t r);
// Every row's centroid; (NaN, NaN) for a row without one.
std::vector<std::pair<double, double>> edge_centroids(const EdgeTable& t);

// ---- line isochrones ------------------------------------------------------------------

// The minutes from one origin to one edge; `reached` is 1 or 0.
struct EdgeMinutes {
  uint32_t reached = 0;
  uint32_t minutes = 0;
};

// One (origin, edge) pair inside some cutoff: the smallest cutoff at or
// above its minutes.
struct EdgeIsochroneRow {
  uint64_t origin = 0;  // from 0
  uint64_t edge = 0;    // column of the matrix, from 0
  double cutoff = 0;    // minutes
  uint32_t travel_time = 0;  // minutes
};

// The rows of an origin-major matrix of n_origins x n_edges cells (origin o,
// edge e at o * n_edges + e): every reached cell with minutes above 0 and at
// most the largest cutoff, with the smallest cutoff at or above its minutes.
// Origins in ascending order; within an origin, cutoff descending, then
// travel time descending, then edge ascending. Refused: the cutoff errors
// (check_cutoffs) first, then a matrix of the wrong size.
Result<std::vector<EdgeIsochroneRow>, CoreError> edge_isochrones(size_t n_origins, size_t n_edges,
                                                                 std::span<const EdgeMinutes> cells,
                                                                 std::span<const double> cutoffs);

}  // namespace velkora
