/*
 * Assembles small street layers by hand. The adding methods only collect vertices, pairs,
 * restrictions and slopes, and build() turns the collection into a complete layer without changing
 * it, so it can be called again after more additions. Vertices must exist before a pair names
 * them, while edge ids in restrictions and slopes are checked only in build(). Inside build() the
 * vertex-edge index comes before the restrictions, which look up the edges leaving a junction, and
 * the finished layer must pass check_street_layer.
 */
#include "street_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "street/components.hpp"
#include "street/restrictions.hpp"

namespace velkora::testing {

namespace {
constexpr double kPi = 3.14159265358979323846;
// A degree counts as 111111.111 m and a coordinate unit is 1e-7 degree, so a unit is about 11 mm.
constexpr double kMetresPerUnit = 111111.111 / 1e7;

double plane_metres(LatLon a, LatLon b) {
  // The factor 0.5e-7 both averages the two latitudes and turns units into degrees; the cosine
  // then shrinks east-west distances.
  double c = std::cos((a.lat + b.lat) * 0.5e-7 * kPi / 180.0);
  double dy = static_cast<double>(int64_t{b.lat} - a.lat) * kMetresPerUnit;
  // The difference is taken in 64 bits because two longitudes can lie up to 3.6e9 units apart,
  // more than an int32_t holds.
  double dx = static_cast<double>(int64_t{b.lon} - a.lon) * kMetresPerUnit * c;
  return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

int32_t to_units(double degrees) { return static_cast<int32_t>(std::llround(degrees * 1e7)); }

uint8_t bearing_byte(LatLon a, LatLon b) {
  double c = std::cos((a.lat + b.lat) * 0.5e-7 * kPi / 180.0);
  double dy = static_cast<double>(int64_t{b.lat} - a.lat);
  double dx = static_cast<double>(int64_t{b.lon} - a.lon) * c;
  // Coinciding points have no direction and count as south, byte 128.
  double theta = (dx == 0 && dy == 0) ? kPi : std::atan2(dx, dy);  // 0 north, east positive
  // A full circle is 256 steps: east is 64, and west comes out as -64, which the mask turns into
  // 192.
  return static_cast<uint8_t>(static_cast<int64_t>(std::floor(theta * 128 / kPi + 0.5)) & 0xFF);
}

uint32_t StreetFixture::vertex(double lat, double lon, uint8_t flags) {
  lat_.push_back(to_units(lat));
  lon_.push_back(to_units(lon));
  vflags_.push_back(flags);
  return static_cast<uint32_t>(lat_.size() - 1);
}

// Returns the pair's number k; its directed edges are 2k forward and 2k + 1 backward, the ids that
// restrictions and slopes use.
uint32_t StreetFixture::pair(uint32_t from, uint32_t to, PairSpec spec) {
  if (from >= lat_.size() || to >= lat_.size()) throw std::logic_error("fixture pair names an unknown vertex");
  pairs_.push_back({from, to, std::move(spec)});
  return static_cast<uint32_t>(pairs_.size() - 1);
}

void StreetFixture::restriction(RestrictionSpec spec) { restrictions_.push_back(std::move(spec)); }

void StreetFixture::slope(uint32_t edge, float factor) { slopes_.emplace_back(edge, factor); }

StreetLayer StreetFixture::build() const {
  StreetLayer l;
  const size_t V = lat_.size(), P = pairs_.size();
  l.vertex_lat = lat_;
  l.vertex_lon = lon_;
  l.vertex_flags = vflags_;
  for (size_t k = 0; k < P; ++k) {
    const Pair& p = pairs_[k];
    const PairSpec& s = p.spec;
    std::vector<LatLon> line;
    // With both end vertices added the line has at least two points, which the bearings below rely
    // on.
    line.push_back({lat_[p.from], lon_[p.from]});
    line.insert(line.end(), s.geometry.begin(), s.geometry.end());
    line.push_back({lat_[p.to], lon_[p.to]});
    double metres = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) metres += plane_metres(line[i], line[i + 1]);
    l.from_vertex.push_back(p.from);
    l.to_vertex.push_back(p.to);
    // A negative length asks for the measured one; 0 is kept as given.
    l.length_mm.push_back(s.length_mm >= 0 ? s.length_mm
                                           : static_cast<int32_t>(std::llround(metres * 1000)));
    l.osm_id.push_back(s.osm_id != 0 ? s.osm_id : 1000 + static_cast<int64_t>(k));
    l.street_class.push_back(s.street_class);
    // The start is taken before the points are appended and the end after, so a pair without inner
    // points gets an empty range.
    GeometryRange r{static_cast<uint32_t>(l.geometry_points.size()), 0};
    l.geometry_points.insert(l.geometry_points.end(), s.geometry.begin(), s.geometry.end());
    r.end = static_cast<uint32_t>(l.geometry_points.size());
    l.geometry_range.push_back(r);
    l.bearing_in.push_back(s.bearing_in ? *s.bearing_in : bearing_byte(line[0], line[1]));
    l.bearing_out.push_back(s.bearing_out ? *s.bearing_out
                                          : bearing_byte(line[line.size() - 2], line.back()));
    // Forward is pushed before backward so that position 2k + d belongs to direction d of pair k.
    l.edge_flags.push_back(s.forward);
    l.edge_flags.push_back(s.backward);
    l.car_speed_cms.push_back(s.forward_cms);
    l.car_speed_cms.push_back(s.backward_cms);
  }

  // Vertex-edge index: edges grouped by tail (resp. head), ascending id.
  build_vertex_edge_index(l);

  // Turn restrictions, in the order given; the starts sorted by (edge, index).
  for (size_t i = 0; i < restrictions_.size(); ++i) {
    const RestrictionSpec& s = restrictions_[i];
    for (uint32_t e : s.via)
      if (e >= 2 * P) throw std::logic_error("fixture restriction names an unknown edge");
    if (s.from >= 2 * P || s.to >= 2 * P) throw std::logic_error("fixture restriction names an unknown edge");
    TurnRestriction r;
    r.via_edges = s.via;
    r.osm_relation_id = s.relation_id != 0 ? s.relation_id : 5000 + static_cast<int64_t>(i);
    r.from_edge = s.from;
    r.to_edge = s.to;
    r.is_only = s.is_only;
    l.turn_restrictions.push_back(r);
    if (!r.is_only) {
      l.no_turn_restrictions.push_back(r);
      continue;
    }
    // An "only" restriction forbids every other cycling or driving
    // continuation at each junction of its path.
    for (size_t d = 0; d <= r.via_edges.size(); ++d) {
      // At junction d, `c` is the edge just travelled and `x` the one that must follow. From 4 via
      // 6 to 9, step 0 forbids leaving 4 by anything but 6, and step 1 forbids leaving 6 by
      // anything but 9. The reverse of `c` also leaves the junction, so turning back is forbidden
      // too.
      uint32_t c = d == 0 ? r.from_edge : r.via_edges[d - 1];
      uint32_t x = d < r.via_edges.size() ? r.via_edges[d] : r.to_edge;
      for (uint32_t q : out_edges(l, edge_head(l, c))) {
        if (q == x || !(l.edge_flags[q] & (edge_flags::kBicycle | edge_flags::kCar))) continue;
        TurnRestriction n;
        // Only the via edges already passed belong to the derived restriction, so it applies just
        // to traffic that has followed the path this far.
        n.via_edges.assign(r.via_edges.begin(), r.via_edges.begin() + static_cast<long>(d));
        n.osm_relation_id = r.osm_relation_id;
        n.from_edge = r.from_edge;
        n.to_edge = q;
        n.is_only = false;
        l.no_turn_restrictions.push_back(std::move(n));
      }
    }
  }
  index_turn_restrictions(l);  // starts, bit 0x1000, restricted pairs

  // Without slopes the array stays empty. Otherwise unnamed edges get 0, a later factor for the
  // same edge wins, and at() throws for an unknown edge.
  if (!slopes_.empty()) {
    l.slope_factors.assign(2 * P, 0.0f);
    for (auto [e, f] : slopes_) l.slope_factors.at(e) = f;
  }

  // Bounding box and spatial index: every pair in each cell its envelope touches.
  if (V > 0) {
    // This box covers the vertices only; the grid below is sized from the pairs' full geometry.
    LatLonBox b{lat_[0], lat_[0], lon_[0], lon_[0]};
    for (size_t v = 0; v < V; ++v) {
      b.min_lat = std::min(b.min_lat, lat_[v]);
      b.max_lat = std::max(b.max_lat, lat_[v]);
      b.min_lon = std::min(b.min_lon, lon_[v]);
      b.max_lon = std::max(b.max_lon, lon_[v]);
    }
    l.bbox = b;
  }
  if (P > 0) {
    EdgeIndex& ix = l.spatial_index;
    auto env = [&](uint32_t k) {
      // The box starts inside out, so the first point sets all four sides.
      LatLonBox e{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
      PairGeometry g(l, k);
      for (size_t i = 0; i < g.size(); ++i) {
        e.min_lat = std::min(e.min_lat, g[i].lat);
        e.max_lat = std::max(e.max_lat, g[i].lat);
        e.min_lon = std::min(e.min_lon, g[i].lon);
        e.max_lon = std::max(e.max_lon, g[i].lon);
      }
      return e;
    };
    LatLonBox all = env(0);
    for (uint32_t k = 1; k < P; ++k) {
      LatLonBox e = env(k);
      all = {std::min(all.min_lat, e.min_lat), std::max(all.max_lat, e.max_lat),
             std::min(all.min_lon, e.min_lon), std::max(all.max_lon, e.max_lon)};
    }
    ix.origin_lat = all.min_lat;
    ix.origin_lon = all.min_lon;
    ix.lat_cells = EdgeIndex::cell_of(all.max_lat, ix.origin_lat) + 1;
    ix.lon_cells = EdgeIndex::cell_of(all.max_lon, ix.origin_lon) + 1;
    // Cells are numbered row by row: with 10 longitude cells, row 2 and column 3 give key 23. A
    // pair is entered once for each cell its envelope touches.
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    for (uint32_t k = 0; k < P; ++k) {
      LatLonBox e = env(k);
      for (int64_t a = EdgeIndex::cell_of(e.min_lat, ix.origin_lat);
           a <= EdgeIndex::cell_of(e.max_lat, ix.origin_lat); ++a)
        for (int64_t o = EdgeIndex::cell_of(e.min_lon, ix.origin_lon);
             o <= EdgeIndex::cell_of(e.max_lon, ix.origin_lon); ++o)
          entries.emplace_back(static_cast<uint64_t>(a * ix.lon_cells + o), k);
    }
    // Sorting brings the pairs of a cell together, in ascending order. The entries (3,0), (3,2),
    // (7,1) then give keys 3, 7, pairs 0, 2, 1 and offsets 0, 2, 3.
    std::sort(entries.begin(), entries.end());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i == 0 || entries[i].first != entries[i - 1].first) {
        ix.cell_keys.push_back(entries[i].first);
        ix.cell_offsets.push_back(static_cast<uint32_t>(ix.cell_pairs.size()));
      }
      ix.cell_pairs.push_back(entries[i].second);
    }
    // The closing offset marks the end of the last cell's pairs.
    ix.cell_offsets.push_back(static_cast<uint32_t>(ix.cell_pairs.size()));
  }

  // A broken layer is recorded as a test failure and also thrown, so no test goes on with it.
  if (auto broken = check_street_layer(l)) {
    ADD_FAILURE() << "fixture layer is broken: " << *broken;
    throw std::logic_error(*broken);
  }
  return l;
}

}  // namespace velkora::testing
