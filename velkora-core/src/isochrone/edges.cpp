/*
 * Turns a street layer into a table with one row per directed edge, leaving out connectors, and
 * reads single values back by row number. Edges 2k and 2k + 1 are the two directions of pair k;
 * they share the pair's geometry and differ in vertex order, line order, flags and car speed.
 * Centroids are computed on the unit sphere while the table is built. A separate step sorts a
 * matrix of travel minutes by origin and edge into cutoffs, giving result rows grouped by origin.
 */
#include "isochrone/edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "isochrone/surface.hpp"
#include "street/scenario/layer.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Shared by the functions that read one row; they call it before touching a column, as the
// vectors' own operator[] checks nothing.
void check_row(const EdgeTable& t, size_t r) {
  if (r >= t.rows()) internal_error("edge table row " + std::to_string(r) + " out of range");
}

struct Vec3 {
  double x, y, z;
};

// x is the longitude and y the latitude, in degrees. Whole turns are removed from the longitude
// first: 190 / 360 rounds to 1, which gives -170. With no turn to remove, the value is left
// exactly as it was.
Vec3 unit_vector(const XY& p) noexcept {
  const double phi = p.y * kDegToRad;
  double lon = p.x;
  const double turns = std::rint(lon / 360.0);
  if (turns != 0.0) lon = lon - 360.0 * turns;
  const double lambda = lon * kDegToRad;
  double sp, cp, sl, cl;
  ::sincos(phi, &sp, &cp);
  ::sincos(lambda, &sl, &cl);
  return {cp * cl, cp * sl, sp};
}

// Centroid from the unit vectors of a line's points, taken in reverse order
// when `reversed` (the line of a backward edge): the same arithmetic, in the
// same order, as on the reversed line's own points.
std::optional<std::pair<double, double>> centroid_of_vectors(std::span<const Vec3> v, bool reversed) {
  const size_t n = v.size();
  // Fewer than two points make no segment and therefore no centroid.
  if (n < 2) return std::nullopt;
  auto at = [&](size_t i) -> const Vec3& { return reversed ? v[n - 1 - i] : v[i]; };
  double X = 0, Y = 0, Z = 0;
  for (size_t i = 1; i < n; ++i) {
    const Vec3& a = at(i - 1);
    const Vec3& b = at(i);
    // The sum of two unit vectors points at the middle of their arc. Scaled by w it gets the
    // length of the chord from a to b, so longer segments weigh more. For (1,0,0) and (0,1,0), q
    // and the squared chord are both 2, w is 1, and (1,1,0) is added, of length sqrt(2).
    const Vec3 s{a.x + b.x, a.y + b.y, a.z + b.z};
    const double q = (s.x * s.x + s.y * s.y) + s.z * s.z;
    // Opposite points sum to zero and have no middle; skipping them avoids a division by zero.
    if (q != 0.0) {
      const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      const double w = std::sqrt(((dx * dx + dy * dy) + dz * dz) / q);
      X += s.x * w;
      Y += s.y * w;
      Z += s.z * w;
    }
  }
  const double W = (X * X + Y * Y) + Z * Z;
  // Happens when all points coincide, as each chord is then 0, or when the segments cancel out. No
  // direction is left to report.
  if (W == 0.0) return std::nullopt;
  const double g = 1.0 / std::sqrt(W);
  const double x = X * g, y = Y * g, z = Z * g;
  // Adding 0.0 turns a negative zero into a positive one, which keeps atan2 from answering with -0
  // or, for a zero x, with 180 degrees. The result has latitude first, the reverse of XY.
  const double lat = std::atan2(z + 0.0, std::sqrt(x * x + y * y)) * kRadToDeg;
  const double lon = std::atan2(y + 0.0, x + 0.0) * kRadToDeg;
  return std::make_pair(lat, lon);
}

}  // namespace

std::optional<std::pair<double, double>> line_centroid(std::span<const XY> line) {
  std::vector<Vec3> v;
  v.reserve(line.size());
  for (const XY& p : line) v.push_back(unit_vector(p));
  return centroid_of_vectors(v, false);
}

// A first pass counts rows and points for the reservations, the second fills the columns. Each
// column gets one value per kept edge, so the same row number is valid in all of them.
EdgeTable build_edge_table(const StreetLayer& l) {
  EdgeTable t;
  const size_t E = l.edge_count();
  size_t rows = 0, points = 0;
  for (uint32_t i = 0; i < E; ++i)
    if (!(l.edge_flags[i] & edge_flags::kConnector)) {
      ++rows;
      const GeometryRange g = l.geometry_range[i / 2];
      points += size_t{g.end} - g.first + 2;
    }
  t.edge_index.reserve(rows);
  t.centroid.reserve(rows);
  t.osm_id.reserve(rows);
  t.from_vertex.reserve(rows);
  t.to_vertex.reserve(rows);
  t.street_class.reserve(rows);
  t.length_mm.reserve(rows);
  t.flags.reserve(rows);
  t.car_speed_cms.reserve(rows);
  // One more than the rows, because line_of reads the offsets r and r + 1.
  t.line_offsets.reserve(rows + 1);
  t.points.reserve(points);
  std::vector<XY> line;     // the pair's polyline in degrees, from vertex first
  std::vector<Vec3> unit;   // its points on the unit sphere
  // Cannot equal a real pair number, as i / 2 stays below 2^31.
  uint32_t cached_pair = UINT32_MAX;
  for (uint32_t i = 0; i < E; ++i) {
    if (l.edge_flags[i] & edge_flags::kConnector) continue;
    const uint32_t k = i / 2;
    const bool forward = (i % 2) == 0;
    // The two directions are neighbours, so the geometry is converted once per pair: edges 6 and 7
    // both use pair 3. If the forward edge is a connector, the backward one fills the cache
    // itself.
    if (k != cached_pair) {
      const PairGeometry g = edge_pair_geometry(l, k);
      line.clear();
      unit.clear();
      for (size_t j = 0; j < g.size(); ++j) {
        // Coordinates are stored as multiples of 1e-7 degrees.
        line.push_back({g[j].lon / 1e7, g[j].lat / 1e7});
        unit.push_back(unit_vector(line.back()));
      }
      cached_pair = k;
    }
    t.edge_index.push_back(i);
    t.centroid.push_back(centroid_of_vectors(unit, !forward));
    t.osm_id.push_back(l.osm_id[k]);
    t.from_vertex.push_back(forward ? l.from_vertex[k] : l.to_vertex[k]);
    t.to_vertex.push_back(forward ? l.to_vertex[k] : l.from_vertex[k]);
    // A pair beyond the end of street_class gets 4, which street_class_of reads as "OTHER".
    t.street_class.push_back(k < l.street_class.size() ? l.street_class[k] : 4);
    t.length_mm.push_back(l.length_mm[k]);
    t.flags.push_back(l.edge_flags[i]);
    t.car_speed_cms.push_back(l.car_speed_cms[i]);
    // A backward edge gets the points in reverse, so its line runs from its own from vertex to its
    // own to vertex.
    if (forward)
      t.points.insert(t.points.end(), line.begin(), line.end());
    else
      t.points.insert(t.points.end(), line.rbegin(), line.rend());
    t.line_offsets.push_back(static_cast<uint32_t>(t.points.size()));
  }
  return t;
}

// The number of the edge in the layer, which differs from the row number once a connector has been
// left out before it.
int32_t edge_index_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return static_cast<int32_t>(t.edge_index[r]);
}
int64_t osm_id_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return t.osm_id[r];
}
uint32_t from_vertex_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return t.from_vertex[r];
}
uint32_t to_vertex_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return t.to_vertex[r];
}
std::string_view street_class_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  switch (t.street_class[r]) {
    case 0: return "MOTORWAY";
    case 1: return "PRIMARY";
    case 2: return "SECONDARY";
    case 3: return "TERTIARY";
    default: return "OTHER";
  }
}
// Millimetres to metres: 12345 gives 12.345.
double length_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return t.length_mm[r] / 1000.0;
}
bool walk_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return (t.flags[r] & edge_flags::kWalk) != 0;
}
bool car_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return (t.flags[r] & edge_flags::kCar) != 0;
}
double car_speed_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  // Centimetres per second to kilometres per hour: 1389 gives 13.89 m/s and about 50.004. The
  // detour through float rounds the result to single precision, so it can differ from the plain
  // double product.
  return static_cast<double>(static_cast<float>(static_cast<double>(t.car_speed_cms[r]) / 100.0 * 3.6));
}
bool bicycle_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return (t.flags[r] & edge_flags::kBicycle) != 0;
}
// The highest level whose flag is set wins; without any of the three flags the level is 1.
int32_t bicycle_lts_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  const uint32_t f = t.flags[r];
  if (f & edge_flags::kLts4) return 4;
  if (f & edge_flags::kLts3) return 3;
  if (f & edge_flags::kLts2) return 2;
  return 1;
}
std::span<const XY> line_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  const uint32_t a = t.line_offsets[r], b = t.line_offsets[r + 1];
  // Checked before the span is formed, since b - a would wrap around if a were larger.
  if (a > b || b > t.points.size()) internal_error("edge table line offsets outside the points");
  return {t.points.data() + a, b - a};
}
std::optional<std::pair<double, double>> centroid_of(const EdgeTable& t, size_t r) {
  check_row(t, r);
  return t.centroid[r];
}
// Rows without a centroid become a pair of NaN instead of being dropped, so the position in the
// result is still the row number.
std::vector<std::pair<double, double>> edge_centroids(const EdgeTable& t) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::pair<double, double>> out;
  out.reserve(t.rows());
  for (const auto& c : t.centroid) out.push_back(c.value_or(std::make_pair(nan, nan)));
  return out;
}

Result<std::optional<EdgeTable>, CoreError> scenario_street_edges(const Network& network,
                                                                  const Scenario& scenario) {
  VK_TRY(std::optional<ScenarioStreetLayer> made, scenario_street_layer(network.street_layer, scenario));
  // Without a scenario layer there is no table either, which is a success with an empty value and
  // not an error.
  if (!made) return std::optional<EdgeTable>();
  return std::optional<EdgeTable>(build_edge_table(*made->layer));
}

// cells holds the matrix row by row, one row per origin: with 3 edges, origin 1 and edge 2 are at
// 1 * 3 + 2 = 5.
Result<std::vector<EdgeIsochroneRow>, CoreError> edge_isochrones(size_t n_origins, size_t n_edges,
                                                                 std::span<const EdgeMinutes> cells,
                                                                 std::span<const double> cutoffs) {
  VK_TRY(const std::vector<double> canonical, check_cutoffs(cutoffs));
  // The product of two 64-bit sizes can overflow 64 bits. 2^32 x 2^32 would wrap to 0 and match an
  // empty matrix.
  const unsigned __int128 needed = static_cast<unsigned __int128>(n_origins) * n_edges;
  if (needed != cells.size()) {
    // The text needs a 64-bit number, so a larger product is shown as the 64-bit maximum.
    const uint64_t shown = needed > std::numeric_limits<uint64_t>::max()
                               ? std::numeric_limits<uint64_t>::max()
                               : static_cast<uint64_t>(needed);
    return err(CoreError::message("a matrix of " + std::to_string(n_origins) + " x " +
                                  std::to_string(n_edges) + " needs " + std::to_string(shown) +
                                  " values, got " + std::to_string(cells.size())));
  }
  std::vector<EdgeIsochroneRow> rows;
  for (size_t o = 0; o < n_origins; ++o) {
    // Marks where this origin's rows begin. Only they are sorted below, which keeps the origins in
    // order.
    const size_t first = rows.size();
    for (size_t e = 0; e < n_edges; ++e) {
      const EdgeMinutes& c = cells[o * n_edges + e];
      // Edges that were not reached, and those with 0 minutes, give no row.
      if (!c.reached || c.minutes == 0) continue;
      const double m = static_cast<double>(c.minutes);
      // Takes the first cutoff that is at least the travel time: with 10, 20 and 30, 15 minutes
      // falls under 20 and exactly 20 does too. 35 minutes exceeds them all and gives no row.
      const auto it = std::find_if(canonical.begin(), canonical.end(), [&](double cut) { return cut >= m; });
      if (it != canonical.end()) rows.push_back({o, e, *it, c.minutes});
    }
    // Cutoffs are finite and positive: plain comparison is their total order.
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end(),
                     [](const EdgeIsochroneRow& a, const EdgeIsochroneRow& b) {
                       // Largest cutoff first, then longest time: 5, 12 and 18 minutes with
                       // cutoffs 10 and 20 come out as 18, 12, 5. Equal rows keep ascending edge
                       // order because the sort is stable.
                       if (a.cutoff != b.cutoff) return a.cutoff > b.cutoff;
                       return a.travel_time > b.travel_time;
                     });
  }
  return rows;
}

}  // namespace velkora
