// How the trips of a transit request end: the request's destinations linked
// to the streets, and the egress table that says, per destination, from
// which stops it can be reached by the egress mode and how long that takes.
//
// Both are built once per request, before any origin is routed, on the
// network's own street layer (a scenario changes only the access search),
// and are then shared read-only by every worker of the request.
//
// Walking reads the stops' walk tables (transit/walk.hpp) and runs no search
// of its own; cycling runs a bounded distance search from each stop and
// driving a car search (street/routing/search.hpp). In every case a stop
// only looks at the destinations inside a box of degrees around its street
// vertex (search_envelope), and a destination is reached through the two end
// vertices of the street edge that it is linked to.
//
// Every builder splits its work over scoped threads and tests the request's
// cancellation flag between work items; the tables never depend on the
// number of threads. A raised flag makes a builder give nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "base/ids.hpp"
#include "base/result.hpp"
#include "isochrone/grid.hpp"
#include "parallel/workers.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"
#include "transit/layer.hpp"

namespace velkora {

// ---- destinations and their links ------------------------------------------

// The destinations of a request: a list of points (WGS 84 degrees), or the
// cells of a web-mercator grid (travel-time surfaces), each standing for its
// centre. Destination d is the d-th point, or cell d in the grid's row-major
// order; every per-destination list of a request follows this order.
struct Destinations {
  std::vector<GeoPoint> points;         // empty when `grid` is present
  std::optional<WebMercatorGrid> grid;  // present: the cells are the destinations

  Destinations() = default;
  Destinations(std::vector<GeoPoint> p) : points(std::move(p)) {}  // NOLINT: points convert
  explicit Destinations(const WebMercatorGrid& g) : grid(g) {}
  size_t size() const noexcept {
    return grid ? static_cast<size_t>(grid_cell_count(*grid)) : points.size();
  }
};

// One Linkage per destination, in destination order; a destination with no
// edge within 1,600 m holds a Linkage whose `found` is 0. Shared: with equal
// access and egress modes the request holds the one list twice.
using DestinationLinks = std::shared_ptr<const std::vector<Linkage>>;

// The standard linking (300 m, else 1,600 m) of every destination for
// `mode`, in chunks of kLinkChunk on worker_count(n_threads, chunks)
// threads. Cancelled when `cancel` is raised by the end. A grid's links are
// its grid_links (isochrone/linkage.hpp): taken from the street layer's
// cache or linked and cached there, the answer given unchanged.
Result<DestinationLinks, CoreError> link_destinations(const Destinations& destinations,
                                                      const StreetLayer& layer, StreetMode mode,
                                                      size_t n_threads, const CancelFlag& cancel);

// The same for the expanded matrices, as a list owned by the caller.
Result<std::vector<Linkage>, CoreError> link_destinations_expanded(
    const StreetLayer& layer, std::span<const GeoPoint> points, StreetMode mode, size_t n_threads,
    const CancelFlag& cancel);

// ---- boxes around stops -----------------------------------------------------

// A box in degrees. Membership is tested strictly (min < x < max): a point on
// an edge of the box is outside.
struct DegreeBox {
  double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
};

// Box radii (metres) of the egress builders.
inline constexpr double kWalkEgressRadiusM = 2000.0;
inline constexpr double kBikeEgressRadiusM = 5000.0;
inline constexpr double kCarEgressRadiusM = 39600.0;

// The box of `radius_m` metres around the street vertex of `stop`: half
// heights of radius / 40041438.5 x 360 degrees, truncated to 1e-7 degree
// units, the half width that divided by the cosine of the vertex's latitude
// (the core's fdlibm cos, so that the box is the same on every machine). The
// stop must have a street vertex (a fault otherwise).
DegreeBox search_envelope(const TransitLayer& transit, const StreetLayer& street, StopIdx stop,
                          double radius_m);

// ---- egress tables ------------------------------------------------------------

// (stop, value) pairs of one destination, in ascending stop order, each stop
// at most once. The value is seconds in an EgressTable; before the
// conversion by egress_to_seconds it is a distance in mm (walking, cycling)
// or seconds (driving).
using EgressList = std::vector<std::pair<StopIdx, int32_t>>;
// One list per destination, in destination order; an empty list means that
// no stop reaches the destination.
using EgressTable = std::vector<EgressList>;

// The walk tables of the stops (transit/walk.hpp): per stop, absent without a
// street vertex, else (vertex, mm) ascending by vertex.
using StopWalkTables = std::vector<std::optional<std::vector<std::pair<uint32_t, int32_t>>>>;

// The distance of a destination linked by `link` from a search that reached
// the link's from vertex at `at_from` and its to vertex at `at_to` (mm,
// 2147483647 when not reached): the smaller over the reached ends of end +
// along-edge distance + off-street distance, an end counting only when that
// sum (taken without overflow) is below 2147483647; 2147483647 when neither
// counts or the link was not found.
int32_t distance_via_link(int32_t at_from, int32_t at_to, const Linkage& link) noexcept;

// Walking distances (mm) from the stops to the points: for every stop with a
// walk table, the points strictly inside its 2,000 m box whose link reaches
// it by distance_via_link over the walk table. Points are handed out in
// chunks of 4,096, each indexed by latitude (NaN latitudes left out).
// Nothing when `cancel` was raised.
std::optional<EgressTable> walk_egress_to_points(const TransitLayer& transit,
                                                 const StopWalkTables& walk_tables,
                                                 const StreetLayer& street,
                                                 std::span<const GeoPoint> points,
                                                 std::span<const Linkage> links, size_t n_threads,
                                                 const CancelFlag& cancel);

// Walking times (s) from the stops to the cells of `grid` (`links`: one per
// cell): for every stop with a walk table whose 2,000 m box meets the grid,
// the cells of the box's grid_window whose link reaches it by
// distance_via_link over the walk table, the distance divided by
// `walk_speed_mm_s` (truncated, at least 1) and kept only below `limit_s`.
// Cells are handed out in chunks of 16 rows; each worker spreads a stop's
// walk table over a distance per street vertex for the cells of its window.
// Nothing when `cancel` was raised.
std::optional<EgressTable> walk_egress_to_grid(const TransitLayer& transit,
                                               const StopWalkTables& walk_tables,
                                               const StreetLayer& street,
                                               const WebMercatorGrid& grid,
                                               std::span<const Linkage> links,
                                               int32_t walk_speed_mm_s, int32_t limit_s,
                                               size_t n_threads, const CancelFlag& cancel);

// Rows of grid cells per chunk of walk_egress_to_grid.
inline constexpr size_t kGridEgressChunkRows = 16;

// The driving time (s) from a stop's car search to a destination linked by
// `link`, or 2147483647 for none: per reached end, its time + off-street mm /
// 1300 (walking at 1.3 m/s) + along-edge mm / the edge's car speed in whole
// mm/s (float(cm/s / 100.0) x 1000 in float, truncated), every division
// truncating. An edge whose car speed gives 0 mm/s or less gives none (it
// cannot be travelled along, as in time_to_linkage).
int32_t egress_time_via_link(const StreetLayer& street, std::span<const int32_t> vertex_times,
                             const Linkage& link);

// Cycling distances (mm) or driving times (s) from the stops to the
// destinations, for `mode` Bicycle or Car: one search per stop that has a
// street vertex and links for the mode (cycling: over walk-or-bike edges up
// to 5,000,000 mm, no two connector edges in a row, a zero-length edge
// counting 1 mm; driving: route_from_origin up to 1800 s with a fixed car
// router, walking 1.3 m/s, cycling 4.0 m/s, max_lts 4), then the
// destinations inside the stop's box (5,000 m or 39,600 m). Stops are handed
// out one at a time on worker_count(n_threads, stops) threads. Nothing when
// `cancel` was raised. `mode` Walk is a fault.
std::optional<EgressTable> street_egress_by_mode(const StreetLayer& street,
                                                 const TransitLayer& transit, StreetMode mode,
                                                 std::span<const GeoPoint> points,
                                                 std::span<const Linkage> links, size_t n_threads,
                                                 const CancelFlag& cancel);

// The same to the cells of `grid` (`links`: one per cell): a stop visits the
// cells of its box's grid_window, rows ascending, columns ascending within a
// row.
std::optional<EgressTable> street_egress_by_mode(const StreetLayer& street,
                                                 const TransitLayer& transit, StreetMode mode,
                                                 const WebMercatorGrid& grid,
                                                 std::span<const Linkage> links, size_t n_threads,
                                                 const CancelFlag& cancel);

// Turns a table of distances or times into seconds, in place and keeping the
// order: each value v becomes v / divisor (truncated), kept only when below
// `limit`. The divisor is at least 1 (a fault otherwise).
void egress_to_seconds(EgressTable& table, int32_t divisor, int32_t limit);

}  // namespace velkora
