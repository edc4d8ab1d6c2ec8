/*
 * Adds park-and-ride places to a street layer, as single points or as tagged areas. A point
 * becomes a vertex joined by connector pairs to the nearest walkable street and, where that gives
 * a different vertex, to the nearest drivable one; this may split a street pair in two. An area
 * becomes a vertex at the centre of its outline, with connectors to the streets that meet the
 * outline and no splitting. Both number their connectors with negative ids from a shared counter.
 * The layer is a set of parallel arrays, so vertices and pairs are appended through the helpers
 * here to keep them in step.
 */
#include "street/parkride.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "osm/filters.hpp"
#include "street/bearings.hpp"
#include "street/builder.hpp"
#include "street/link.hpp"
#include "street/restrictions.hpp"
#include "base/text.hpp"
#include "parallel/workers.hpp"
#include "numerics/jcompat.hpp"

namespace velkora {

namespace {

constexpr double kUnitsPerDegree = 10000000.0;
// Speed and class that add_edge_pair gives every new pair. Connectors keep them, while
// add_tail_pair overwrites them with the values of the pair being split.
constexpr int16_t kConnectorSpeedCms = 50;
constexpr uint8_t kConnectorClass = 4;

void check_vertex(const StreetLayer& l, uint32_t v) {
  if (v >= l.vertex_count()) internal_error("vertex " + std::to_string(v) + " outside the street layer");
}
void check_pair(const StreetLayer& l, uint32_t k) {
  if (k >= l.pair_count()) internal_error("pair " + std::to_string(k) + " outside the street layer");
}

// Appends the stored points [first, first + n) again at the end of the
// point list and returns their new range.
GeometryRange copy_points(StreetLayer& l, uint32_t first, uint32_t n) {
  auto& pts = l.geometry_points;
  if (pts.size() + n > UINT32_MAX) internal_error("more geometry points than 32-bit indexes");
  pts.reserve(pts.size() + n);  // no reallocation while copying from the same list
  const auto begin = static_cast<uint32_t>(pts.size());
  for (uint32_t i = 0; i < n; ++i) pts.push_back(pts[first + i]);
  return {begin, begin + n};
}

// The flags are set on both directed edges because add_edge_pair leaves them at 0. The pair is not
// passed to index_edge_pair, so searches through the spatial index do not come across it.
void add_connector(StreetLayer& l, uint32_t from, uint32_t to, int64_t way_id) {
  const uint32_t c = add_edge_pair(l, from, to, kParkRideConnectorMm, way_id);
  l.edge_flags[2 * size_t{c}] = edge_flags::kConnectorFlags;
  l.edge_flags[2 * size_t{c} + 1] = edge_flags::kConnectorFlags;
}

// Splits pair k at the snapped point of `link` (on k); returns the new vertex.
uint32_t split_pair(StreetLayer& l, const Linkage& link) {
  const uint32_t k = link.edge / 2;
  const uint32_t w = append_vertex(l, link.snap_lat, link.snap_lon, 0);
  // A copy, not a reference: the entry for k is overwritten below, and add_tail_pair grows the
  // array, which could move it.
  const GeometryRange old = l.geometry_range[k];
  const uint32_t m = old.end - old.first;
  // Segment i starts after i inner points, so the segment number is also the count of inner points
  // that stay with k. With two inner points and a snap in segment 1, k keeps the first and the
  // tail gets the second. The bound keeps m - s from wrapping below zero.
  const uint32_t s = std::min(link.segment_index, m);
  // Must be read before the next lines make w the end of k, since the tail has to run from w to
  // the old end.
  const uint32_t old_to = l.to_vertex[k];
  l.length_mm[k] = link.along_from_mm;
  l.to_vertex[k] = w;
  l.geometry_range[k] = copy_points(l, old.first, s);
  update_edge_bearings(l, k);
  const uint32_t t = add_tail_pair(l, k, w, old_to, link.along_to_mm);
  l.geometry_range[t] = copy_points(l, old.first + s, m - s);
  // add_tail_pair has already computed bearings, but for a straight line without inner points, so
  // they are computed again now that the tail has its geometry.
  update_edge_bearings(l, t);
  index_edge_pair(l, t);  // k keeps its entries: its new extent lies inside its old one
  follow_pair_split(l, k, t);
  return w;
}

// ---- outline intersection -------------------------------------------------------

double orient(PlanarPoint p, PlanarPoint u, PlanarPoint v) noexcept {
  return (p.y - u.y) * (v.x - u.x) - (p.x - u.x) * (v.y - u.y);
}
int sign(double v) noexcept { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// p inside the box of u-v (bounds included) and exactly on its line.
bool on_segment(PlanarPoint p, PlanarPoint u, PlanarPoint v) noexcept {
  return p.x >= std::min(u.x, v.x) && p.x <= std::max(u.x, v.x) && p.y >= std::min(u.y, v.y) &&
         p.y <= std::max(u.y, v.y) && orient(p, u, v) == 0;
}

struct Overlap {
  PlanarPoint a, b;
};

bool same_point(PlanarPoint p, PlanarPoint q) noexcept { return p.x == q.x && p.y == q.y; }

// What segment a-b and segment c-d share: nothing, points or an overlap.
void intersect(PlanarPoint a, PlanarPoint b, PlanarPoint c, PlanarPoint d,
               std::vector<PlanarPoint>& points, std::vector<Overlap>& overlaps) {
  const double da = orient(a, c, d), db = orient(b, c, d);
  if (!(da == 0 && db == 0)) {
    if (sign(da) * sign(db) < 0 && sign(orient(c, a, b)) * sign(orient(d, a, b)) < 0) {
      // The signed offsets of a and b from line c-d give the crossing by proportion. For a =
      // (0,0), b = (4,0), c = (1,-1), d = (1,3), da is 4 and db is -12, so t = 4 / 16 = 0.25 and
      // the point is (1,0).
      const double t = da / (da - db);
      points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    } else if (on_segment(a, c, d)) {
      points.push_back(a);
    } else if (on_segment(b, c, d)) {
      points.push_back(b);
    } else if (on_segment(c, a, b)) {
      points.push_back(c);
    } else if (on_segment(d, a, b)) {
      points.push_back(d);
    }
    return;
  }
  // Collinear: compare along the axis on which a-b runs farther.
  const bool along_x = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
  auto coord = [along_x](PlanarPoint p) { return along_x ? p.x : p.y; };
  const PlanarPoint ab_lo = coord(a) <= coord(b) ? a : b, ab_hi = coord(a) <= coord(b) ? b : a;
  const PlanarPoint cd_lo = coord(c) <= coord(d) ? c : d, cd_hi = coord(c) <= coord(d) ? d : c;
  // The shared stretch runs from the larger of the two low ends to the smaller of the two high
  // ends: 0 to 5 and 3 to 8 share 3 to 5. Both ends are input points taken over unchanged, which
  // is what lets same_point compare overlap ends exactly.
  const PlanarPoint lo = coord(ab_lo) >= coord(cd_lo) ? ab_lo : cd_lo;
  const PlanarPoint hi = coord(ab_hi) <= coord(cd_hi) ? ab_hi : cd_hi;
  if (coord(lo) > coord(hi)) return;
  if (coord(lo) == coord(hi))
    points.push_back(lo);
  else
    overlaps.push_back({lo, hi});
}

// Follows parents to the group's root and shortens the path on the way by pointing visited entries
// at their grandparent. For the chain 0, 1, 2, 3 a search from 0 leaves 0 pointing at 2.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

// The id is the vertex count before the append. The three arrays must grow together, because a
// vertex id indexes all of them.
uint32_t append_vertex(StreetLayer& l, int32_t lat, int32_t lon, uint8_t flags) {
  if (l.vertex_count() >= UINT32_MAX) internal_error("more vertices than 32-bit ids");
  const auto v = static_cast<uint32_t>(l.vertex_count());
  l.vertex_lat.push_back(lat);
  l.vertex_lon.push_back(lon);
  l.vertex_flags.push_back(flags);
  return v;
}

// Counts the connectors a street line earns: one per distinct meeting point and two per group of
// shared stretches, as if the line entered and left there. A street straight through an area gives
// 2; one that follows three consecutive outline sides and touches nothing else also gives 2, not
// 6. Lines of fewer than two points give 0.
size_t outline_connector_count(std::span<const PlanarPoint> line, std::span<const PlanarPoint> outline) {
  std::vector<PlanarPoint> points;
  std::vector<Overlap> overlaps;
  for (size_t i = 0; i + 1 < line.size(); ++i)
    for (size_t j = 0; j + 1 < outline.size(); ++j)
      intersect(line[i], line[i + 1], outline[j], outline[j + 1], points, overlaps);
  // Points on a shared stretch are counted with the stretch.
  std::erase_if(points, [&](PlanarPoint p) {
    return std::any_of(overlaps.begin(), overlaps.end(), [&](const Overlap& o) { return on_segment(p, o.a, o.b); });
  });
  // Sorting brings equal points together so that the loop below need only compare neighbours. A
  // street that passes through an outline corner meets both adjoining sides there, and the
  // repeated point counts once. Sort and comparison use the same keys, so they agree on what is
  // equal.
  std::stable_sort(points.begin(), points.end(), [](PlanarPoint p, PlanarPoint q) {
    const int64_t px = java_double_key(p.x), qx = java_double_key(q.x);
    return px != qx ? px < qx : java_double_key(p.y) < java_double_key(q.y);
  });
  size_t distinct = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (i == 0 || java_double_key(points[i].x) != java_double_key(points[i - 1].x) ||
        java_double_key(points[i].y) != java_double_key(points[i - 1].y))
      ++distinct;
  // Shared stretches that touch end to end form one group.
  std::vector<uint32_t> parent(overlaps.size());
  std::iota(parent.begin(), parent.end(), 0u);
  for (uint32_t i = 0; i < overlaps.size(); ++i)
    for (uint32_t j = i + 1; j < overlaps.size(); ++j) {
      const Overlap &p = overlaps[i], &q = overlaps[j];
      if (same_point(p.a, q.a) || same_point(p.a, q.b) || same_point(p.b, q.a) || same_point(p.b, q.b))
        parent[find_root(parent, i)] = find_root(parent, j);
    }
  size_t groups = 0;
  for (uint32_t i = 0; i < overlaps.size(); ++i)
    if (find_root(parent, i) == i) ++groups;
  return distinct + 2 * groups;
}

// Appends a straight pair with no inner points and returns its id. Permissions start at 0 in both
// directions, so the caller must set them, and must also index the pair if it is to be found by
// location. Both vertices must already exist.
uint32_t add_edge_pair(StreetLayer& l, uint32_t from, uint32_t to, int32_t length_mm, int64_t osm_id) {
  check_vertex(l, from);
  check_vertex(l, to);
  // Pair k owns directed edges 2k and 2k + 1, so the last id allowed, 2^31 - 1, has the backward
  // edge 2^32 - 1, the largest 32-bit value.
  if (l.pair_count() >= (size_t{1} << 31)) internal_error("more edge pairs than 32-bit edge ids");
  const auto k = static_cast<uint32_t>(l.pair_count());
  const auto e = static_cast<uint32_t>(l.geometry_points.size());
  l.from_vertex.push_back(from);
  l.to_vertex.push_back(to);
  l.length_mm.push_back(length_mm);
  l.osm_id.push_back(osm_id);
  l.street_class.push_back(kConnectorClass);
  l.geometry_range.push_back({e, e});
  l.bearing_in.push_back(0);
  l.bearing_out.push_back(0);
  l.edge_flags.insert(l.edge_flags.end(), 2, 0u);
  l.car_speed_cms.insert(l.car_speed_cms.end(), 2, kConnectorSpeedCms);
  // A layer with slope factors keeps one per directed edge; new pairs are flat.
  if (!l.slope_factors.empty()) l.slope_factors.insert(l.slope_factors.end(), 2, 0.0f);
  update_edge_bearings(l, k);
  return k;
}

// Makes the second half of a split: a new pair from new_vertex to old_to that takes over the id,
// flags, speeds, slope factors and class of the first. Inner points, index entries and the
// shortening of the original pair are left to the caller.
uint32_t add_tail_pair(StreetLayer& l, uint32_t pair, uint32_t new_vertex, uint32_t old_to,
                       int32_t length_mm) {
  check_pair(l, pair);
  const uint32_t t = add_edge_pair(l, new_vertex, old_to, length_mm, l.osm_id[pair]);
  for (size_t d = 0; d < 2; ++d) {
    l.edge_flags[2 * size_t{t} + d] = l.edge_flags[2 * size_t{pair} + d];
    l.car_speed_cms[2 * size_t{t} + d] = l.car_speed_cms[2 * size_t{pair} + d];
    if (!l.slope_factors.empty()) l.slope_factors[2 * size_t{t} + d] = l.slope_factors[2 * size_t{pair} + d];
  }
  l.street_class[t] = l.street_class[pair];
  return t;
}

// Derives both bearings from the whole polyline, end vertices included, so it has to run again
// after a change to a pair's end or inner points.
void update_edge_bearings(StreetLayer& l, uint32_t pair) {
  const PairGeometry g = edge_pair_geometry(l, pair);
  std::vector<LonLat> line(g.size());
  for (size_t i = 0; i < g.size(); ++i) line[i] = {g[i].lon / kUnitsPerDegree, g[i].lat / kUnitsPerDegree};
  BearingPoint last;
  const EdgeBearingBytes b = edge_bearing_bytes(line, nullptr, &last);
  l.bearing_in[pair] = b.in;
  l.bearing_out[pair] = b.out;
}

// Enters a pair made after the grid was built into the index's added lists, under each cell its
// bounding box touches. The cell ranges include both ends, hence the + 1 in the count.
void index_edge_pair(StreetLayer& l, uint32_t pair) {
  const PairGeometry g = edge_pair_geometry(l, pair);
  int32_t min_lat = g[0].lat, max_lat = g[0].lat, min_lon = g[0].lon, max_lon = g[0].lon;
  for (size_t i = 1; i < g.size(); ++i) {
    min_lat = std::min(min_lat, g[i].lat);
    max_lat = std::max(max_lat, g[i].lat);
    min_lon = std::min(min_lon, g[i].lon);
    max_lon = std::max(max_lon, g[i].lon);
  }
  EdgeIndex& ix = l.spatial_index;
  const int64_t r0 = EdgeIndex::cell_of(min_lat, ix.origin_lat), r1 = EdgeIndex::cell_of(max_lat, ix.origin_lat);
  const int64_t c0 = EdgeIndex::cell_of(min_lon, ix.origin_lon), c1 = EdgeIndex::cell_of(max_lon, ix.origin_lon);
  const uint64_t cells = static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
  // A pair over the limit is stored once with its cell ranges instead of once per cell, which
  // keeps a very long pair from filling the map.
  if (cells > kMaxGridCellsPerPair) {
    ix.added_wide.push_back({pair, r0, r1, c0, c1});
    return;
  }
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c) ix.added[{r, c}].push_back(pair);
}

// Returns the street vertex to connect to. The street is split only if both parts would be at
// least kSplitMinMm long; otherwise the nearer end is reused, and the to vertex on a tie. A split
// changes the layer, so later calls see the two halves.
StreetVertexLink link_park_ride(StreetLayer& l, double lat, double lon, StreetMode mode) {
  std::vector<uint32_t> candidates;
  const Linkage link = link_point_standard(l, lat, lon, mode, candidates);
  if (!link.found) return {};
  if (link.along_from_mm >= kSplitMinMm && link.along_to_mm >= kSplitMinMm) return {true, split_pair(l, link)};
  return {true, link.along_from_mm < link.along_to_mm ? link.from_vertex : link.to_vertex};
}

void connect_park_ride_point(StreetLayer& l, double lat, double lon, int64_t& counter) {
  // The vertex is added before any search, so it stays in the layer without connectors, and the
  // counter stays put, when no walkable street is near.
  const uint32_t p = append_vertex(l, saturating_i32(lat * kUnitsPerDegree), saturating_i32(lon * kUnitsPerDegree),
                                   vertex_flags::kParkAndRide);
  const StreetVertexLink walk = link_park_ride(l, lat, lon, StreetMode::Walk);
  if (!walk.found) return;
  add_connector(l, p, walk.vertex, -counter);
  // Runs after the walk link on purpose, since it can then find the vertex that link created. If
  // both modes use the same street, the car search usually snaps to the fresh split point and
  // returns the same vertex, and one connector serves both.
  const StreetVertexLink car = link_park_ride(l, lat, lon, StreetMode::Car);
  if (car.found && car.vertex != walk.vertex) {
    add_connector(l, p, car.vertex, -(counter + 1));
    counter += 2;
  } else {
    counter += 1;
  }
}

void connect_park_ride_areas(StreetLayer& l, std::span<const OsmWay> ways,
                             std::span<const int64_t> node_ids, std::span<const int32_t> lat,
                             std::span<const int32_t> lon, int64_t& counter, unsigned n_threads) {
  // The ways tagged park_ride (not "no"), found in blocks on the workers.
  constexpr size_t kBlock = 1024, kPerWorker = 1 << 16;
  const size_t blocks = (ways.size() + kBlock - 1) / kBlock;
  // One list per block, written only by the worker that has the block, so no lock is needed.
  // Joining the lists in block order gives way order whatever the number of threads.
  std::vector<std::vector<size_t>> tagged(blocks);
  for_each_index(chunk_worker_count(n_threads, ways.size(), kPerWorker), blocks, [&](size_t, size_t b) {
    for (size_t w = b * kBlock, w1 = std::min(ways.size(), w + kBlock); w < w1; ++w)
      if (auto value = tag_value(ways[w].tags, "park_ride"); value && !is_park_ride_no(*value)) tagged[b].push_back(w);
  });
  std::vector<size_t> areas;  // in way order
  for (const auto& t : tagged) areas.insert(areas.end(), t.begin(), t.end());

  // Per area, on the workers: its centre and, per street pair that meets
  // its outline, the street vertex and the number of connectors. That reads
  // only the street pairs and the spatial index, which the connectors of
  // other areas do not change (they are neither indexed nor linkable).
  struct Area {
    bool found = false;
    int32_t lat = 0, lon = 0;
    std::vector<std::pair<uint32_t, size_t>> links;  // (street vertex, connectors)
  };
  struct Scratch {
    std::vector<uint32_t> candidates;
    std::vector<PlanarPoint> outline, line;
  };
  constexpr size_t kAreasPerWorker = 16;
  const size_t threads = chunk_worker_count(n_threads, areas.size(), kAreasPerWorker);
  // At least one entry, because the scratch of worker 0 is needed even when the worker count comes
  // out as 0.
  std::vector<Scratch> scratch(std::max<size_t>(1, threads));
  std::vector<Area> found(areas.size());
  for_each_index(threads, areas.size(), [&](size_t worker, size_t i) {
    auto& [candidates, outline, line] = scratch[worker];
    size_t cursor = 0;
    // The span holds just this one way, so the search starts at cursor 0 and cannot run on into
    // another area's way.
    auto area = next_park_ride_way(ways.subspan(areas[i], 1), cursor, node_ids, lat, lon);
    if (!area || area->empty()) return;
    Area& out = found[i];
    out.found = true;
    outline.clear();
    for (const LatLon& p : *area) outline.push_back({p.lon / kUnitsPerDegree, p.lat / kUnitsPerDegree});
    // Centre: the mean of the side midpoints weighted by side length.
    double D = 0, X = 0, Y = 0;
    for (size_t j = 1; j < outline.size(); ++j) {
      const PlanarPoint a = outline[j - 1], b = outline[j];
      const double d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
      D += d;
      // Weighting by length keeps extra nodes from pulling the centre. A side from x = 0 to 2 adds
      // 2 to X; split at x = 1 it adds 0.5 + 1.5, again 2.
      X += (a.x + b.x) * d * 0.5;
      Y += (b.y + a.y) * d * 0.5;
    }
    // With a single point, or with all points in one place, the total length is 0 and the division
    // is impossible, so the first point is the centre.
    const PlanarPoint centre = outline.size() == 1 || D <= 0 ? outline[0] : PlanarPoint{X / D, Y / D};
    out.lat = saturating_i32(centre.y * kUnitsPerDegree);
    out.lon = saturating_i32(centre.x * kUnitsPerDegree);
    double min_x = outline[0].x, max_x = min_x, min_y = outline[0].y, max_y = min_y;
    for (const PlanarPoint& p : outline) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
    // The box is only a coarse filter in the order south, west, north, east;
    // outline_connector_count makes the exact decision below.
    edges_in_envelope(l.spatial_index, saturating_i32(min_y * kUnitsPerDegree), saturating_i32(min_x * kUnitsPerDegree),
                      saturating_i32(max_y * kUnitsPerDegree), saturating_i32(max_x * kUnitsPerDegree), candidates);
    // Ascending pair ids fix the order of the connectors, and a pair reported from several cells
    // must be handled once or its connectors would be doubled.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (uint32_t k : candidates) {
      check_pair(l, k);
      const uint32_t f = l.edge_flags[2 * size_t{k}];
      if (!(f & edge_flags::kLinkable) || (f & edge_flags::kConnector)) continue;
      const PairGeometry g = edge_pair_geometry(l, k);
      line.resize(g.size());
      for (size_t j = 0; j < g.size(); ++j) line[j] = {g[j].lon / kUnitsPerDegree, g[j].lat / kUnitsPerDegree};
      const size_t c = outline_connector_count(line, outline);
      // Connectors go to an end of the street, not to the place where it meets the outline. That
      // avoids splitting, so this stage only reads the layer and can run in parallel.
      if (c > 0) out.links.emplace_back(l.length_mm[k] <= 0 ? l.to_vertex[k] : l.from_vertex[k], c);
    }
  });
  // Then in way order: the area's vertex and its connectors.
  for (const Area& area : found) {
    if (!area.found) continue;
    const uint32_t a = append_vertex(l, area.lat, area.lon, vertex_flags::kParkAndRide);
    for (const auto& [s, c] : area.links)
      for (size_t i = 0; i < c; ++i) add_connector(l, a, s, -counter++);
  }
}

}  // namespace velkora
