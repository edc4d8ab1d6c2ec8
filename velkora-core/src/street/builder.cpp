#include "street/builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fastmath.hpp"
#include "osm/filters.hpp"
#include "street/bearings.hpp"
#include "street/components.hpp"
#include "street/labels.hpp"
#include "text.hpp"

namespace velkora {

namespace {

constexpr uint32_t kNoVertex = UINT32_MAX;
constexpr double kUnitsPerDegree = 10000000.0;

// The builder's working tables, one entry per node position (index into
// OsmData::node_ids), dropped when the layer is done.
struct Builder {
  OsmData data;
  StreetLayer layer;
  std::vector<int32_t>& lat;  // fixed_from_raw of the node coordinates (data.node_lat)
  std::vector<int32_t>& lon;
  std::vector<uint32_t> node_to_vertex;
  std::vector<uint8_t> barrier;  // the node blocks passage
  std::vector<uint8_t> signal;   // the node is a traffic signal
  std::vector<uint32_t>& use_counts;
  std::vector<size_t> segment;  // scratch: node positions of the segment being cut
  std::vector<LonLat> line;     // scratch: the segment's polyline in degrees

  explicit Builder(OsmData d)
      : data(std::move(d)), lat(data.node_lat), lon(data.node_lon), use_counts(data.node_use_counts) {}

  // The vertex of a node, made when needed. A node that blocks passage gets
  // a vertex of its own each time a segment ends at it.
  uint32_t add_vertex(size_t node) {
    const uint32_t v = node_to_vertex[node];
    if (v != kNoVertex && !(layer.vertex_flags[v] & vertex_flags::kBlocksPassage)) return v;
    if (layer.vertex_count() >= kNoVertex) internal_error("more vertices than 32-bit ids");
    const auto id = static_cast<uint32_t>(layer.vertex_count());
    layer.vertex_lat.push_back(vertex_coordinate(lat[node]));
    layer.vertex_lon.push_back(vertex_coordinate(lon[node]));
    layer.vertex_flags.push_back(static_cast<uint8_t>(2 * barrier[node] + signal[node]));
    node_to_vertex[node] = id;
    return id;
  }

  void include_in_bbox(size_t node) {
    const int32_t la = lat[node], lo = lon[node];
    if (!layer.bbox) {
      layer.bbox = LatLonBox{la, la, lo, lo};
      return;
    }
    LatLonBox& b = *layer.bbox;
    b.min_lat = std::min(b.min_lat, la);
    b.max_lat = std::max(b.max_lat, la);
    b.min_lon = std::min(b.min_lon, lo);
    b.max_lon = std::max(b.max_lon, lo);
  }

  bool has_coords(size_t node) const noexcept { return lat[node] != MISSING_COORD; }

  void prepare_nodes();
  void make_edges();
  void add_way_edges(const OsmWay& way);
  void make_pair(const OsmWay& way, const WayLabels& labels, std::span<const size_t> nodes, uint32_t a,
                 uint32_t b);
};

void Builder::prepare_nodes() {
  const size_t n = data.node_ids.size();
  // 1. Coordinates: both or neither.
  if (lat.size() != n || lon.size() != n) {
    lat.resize(n, MISSING_COORD);
    lon.resize(n, MISSING_COORD);
    for (size_t i = 0; i < n; ++i)
      if (lat[i] == MISSING_COORD || lon[i] == MISSING_COORD) lat[i] = lon[i] = MISSING_COORD;
  }
  // 2. Use counts, from every way without a building tag, when the reader
  // did not count them.
  if (use_counts.size() != n) {
    use_counts.assign(n, 0);
    for (const OsmWay& w : data.ways) {
      if (!not_building(w.tags)) continue;
      for (int64_t ref : w.refs) {
        const NodePosition p = node_position(data.node_ids, ref);
        if (p.found && use_counts[p.index] != UINT32_MAX) ++use_counts[p.index];
      }
    }
  }
  // 3. Ways in ascending id: the order in which they make edges.
  auto by_id = [](const OsmWay& a, const OsmWay& b) { return a.id < b.id; };
  if (!std::is_sorted(data.ways.begin(), data.ways.end(), by_id))
    std::stable_sort(data.ways.begin(), data.ways.end(), by_id);
  // 4. Barriers and traffic signals; a later entry for a node overwrites.
  barrier.assign(n, 0);
  signal.assign(n, 0);
  for (const TaggedNode& t : data.tagged_nodes) {
    const NodePosition p = node_position(data.node_ids, t.id);
    if (!p.found) continue;
    signal[p.index] = tag_value(t.tags, "highway") == "traffic_signals";
    bool blocks;
    if (tag_value(t.tags, "entrance") == "emergency") {
      blocks = true;
    } else if (tag_value(t.tags, "access") != "no") {
      blocks = false;
    } else if (auto foot = tag_value(t.tags, "foot"); foot && *foot != "no") {
      blocks = false;
    } else if (auto bicycle = tag_value(t.tags, "bicycle")) {
      blocks = *bicycle == "no";
    } else {
      blocks = true;
    }
    barrier[p.index] = blocks;
  }
  // 5. Coordinates as the builder uses them; 6. no vertex yet.
  for (size_t i = 0; i < n; ++i) {
    if (lat[i] == MISSING_COORD) continue;
    lat[i] = fixed_from_raw(lat[i]);
    lon[i] = fixed_from_raw(lon[i]);
  }
  node_to_vertex.assign(n, kNoVertex);
}

void Builder::make_edges() {
  for (const OsmWay& w : data.ways)
    if (is_routable_way(w.tags)) add_way_edges(w);
}

// Cuts the way into segments at nodes that other ways (or the way itself
// again) use, at nodes that block passage and at its last node; one pair per
// segment. A node missing from the file ends the way there.
void Builder::add_way_edges(const OsmWay& way) {
  const WayLabels labels = way_labels(way.tags);
  const auto& refs = way.refs;
  std::vector<size_t>& nodes = segment;
  nodes.clear();
  const NodePosition first = node_position(data.node_ids, refs[0]);
  if (!first.found) return;  // cannot happen: node_ids holds every ref
  nodes.push_back(first.index);
  for (size_t p = 1; p < refs.size(); ++p) {
    const NodePosition pos = node_position(data.node_ids, refs[p]);
    if (!pos.found || !has_coords(pos.index)) return;
    nodes.push_back(pos.index);
    const size_t node = pos.index;
    if (p < refs.size() - 1 && use_counts[node] <= 1 && !barrier[node]) continue;
    for (size_t q : nodes) {
      if (!has_coords(q)) break;
      include_in_bbox(q);
    }
    if (has_coords(nodes.front())) {
      const uint32_t a = add_vertex(nodes.front());
      const uint32_t b = add_vertex(node);
      make_pair(way, labels, nodes, a, b);
    } else {
      add_vertex(node);
    }
    nodes.clear();
    nodes.push_back(node);
  }
}

void Builder::make_pair(const OsmWay& way, const WayLabels& labels, std::span<const size_t> nodes,
                        uint32_t a, uint32_t b) {
  if (!labels.makes_edges()) return;
  double metres = 0;
  for (size_t i = 0; i + 1 < nodes.size(); ++i)
    metres += fast_spherical_distance(lat[nodes[i]] / kUnitsPerDegree, lon[nodes[i]] / kUnitsPerDegree,
                                      lat[nodes[i + 1]] / kUnitsPerDegree, lon[nodes[i + 1]] / kUnitsPerDegree);
  const double mm = metres * 1000.0;
  if (mm > 2147483647.0) return;  // its two vertices stay
  StreetLayer& l = layer;
  if (l.pair_count() >= (size_t{1} << 31)) internal_error("more edge pairs than 32-bit edge ids");
  l.from_vertex.push_back(a);
  l.to_vertex.push_back(b);
  l.length_mm.push_back(std::isnan(mm) ? 0 : static_cast<int32_t>(mm));
  l.osm_id.push_back(way.id);
  l.street_class.push_back(labels.street_class);
  const auto first = static_cast<uint32_t>(l.geometry_points.size());
  line.clear();
  line.push_back({l.vertex_lon[a] / kUnitsPerDegree, l.vertex_lat[a] / kUnitsPerDegree});
  for (size_t i = 1; i + 1 < nodes.size(); ++i) {
    l.geometry_points.push_back({lat[nodes[i]], lon[nodes[i]]});
    line.push_back({lon[nodes[i]] / kUnitsPerDegree, lat[nodes[i]] / kUnitsPerDegree});
  }
  line.push_back({l.vertex_lon[b] / kUnitsPerDegree, l.vertex_lat[b] / kUnitsPerDegree});
  if (l.geometry_points.size() > UINT32_MAX) internal_error("more geometry points than 32-bit indexes");
  l.geometry_range.push_back({first, static_cast<uint32_t>(l.geometry_points.size())});
  const EdgeBearings bearings = edge_bearings(line);
  l.bearing_in.push_back(bearing_byte(bearings.in));
  l.bearing_out.push_back(bearing_byte(bearings.out));
  l.edge_flags.push_back(labels.forward_flags);
  l.edge_flags.push_back(labels.backward_flags);
  l.car_speed_cms.push_back(labels.forward_speed_cms);
  l.car_speed_cms.push_back(labels.backward_speed_cms);
}

int32_t level_of(uint32_t flags) noexcept { return static_cast<int32_t>(edge_lts(flags)); }

}  // namespace

// ---- conversions -------------------------------------------------------------------

int32_t saturating_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t fixed_from_raw(int32_t v) noexcept {
  if (v == MISSING_COORD) return v;
  return saturating_i32(static_cast<double>(static_cast<int64_t>(v) * 100) * 1e-9 * 1e7);
}

int32_t vertex_coordinate(int32_t v) noexcept {
  return saturating_i32(static_cast<double>(v) / kUnitsPerDegree * kUnitsPerDegree);
}

NetworkBuildError street_build_error(std::string_view path, StreetBuildError inner) {
  return NetworkBuildError::street(StreetBuildError::context(std::string(path), std::move(inner)));
}

// ---- steps after the edges -------------------------------------------------------------

void apply_intersection_lts(StreetLayer& l) {
  using namespace edge_flags;
  const size_t V = l.vertex_count();
  std::vector<uint8_t> m(V, 0);  // 0 for traffic signals: they raise nothing
  for (uint32_t v = 0; v < V; ++v) {
    if (l.vertex_flags[v] & vertex_flags::kTrafficSignals) continue;
    int32_t top = 1;
    for (uint32_t e : in_edges(l, v)) top = std::max(top, level_of(l.edge_flags[e]));
    for (uint32_t e : out_edges(l, v)) top = std::max(top, level_of(l.edge_flags[e]));
    m[v] = static_cast<uint8_t>(top);
  }
  auto raise = [&](uint32_t e, int32_t level) {
    uint32_t& f = l.edge_flags[e];
    if (f & kLtsFromTag) return;
    const int32_t own = (f & kLts4) ? 4 : (f & kLts3) ? 3 : (f & kLts2) ? 2 : 0;
    const int32_t t = std::max(own, level);
    f &= ~(kLtsMask | kLtsFromTag);
    f |= t == 1 ? kLts1 : t == 2 ? kLts2 : t == 3 ? kLts3 : kLts4;
  };
  for (uint32_t v = 0; v < V; ++v) {
    if (m[v] == 0) continue;
    for (uint32_t e : in_edges(l, v)) raise(e, m[v]);
    for (uint32_t e : out_edges(l, v)) raise(e, m[v]);
  }
}

void build_frozen_edge_index(StreetLayer& l) {
  EdgeIndex& ix = l.spatial_index;
  ix = EdgeIndex();
  const size_t P = l.pair_count();
  if (P == 0) return;
  std::vector<LatLonBox> boxes(P);
  int32_t origin_lat = std::numeric_limits<int32_t>::max(), origin_lon = origin_lat;
  int32_t top_lat = std::numeric_limits<int32_t>::min(), top_lon = top_lat;
  for (uint32_t k = 0; k < P; ++k) {
    const PairGeometry g = edge_pair_geometry(l, k);
    LatLonBox b{g[0].lat, g[0].lat, g[0].lon, g[0].lon};
    for (size_t i = 1; i < g.size(); ++i) {
      b.min_lat = std::min(b.min_lat, g[i].lat);
      b.max_lat = std::max(b.max_lat, g[i].lat);
      b.min_lon = std::min(b.min_lon, g[i].lon);
      b.max_lon = std::max(b.max_lon, g[i].lon);
    }
    boxes[k] = b;
    origin_lat = std::min(origin_lat, b.min_lat);
    origin_lon = std::min(origin_lon, b.min_lon);
    top_lat = std::max(top_lat, b.max_lat);
    top_lon = std::max(top_lon, b.max_lon);
  }
  constexpr int64_t C = EdgeIndex::kCellUnits;
  ix.origin_lat = origin_lat;
  ix.origin_lon = origin_lon;
  ix.lat_cells = (int64_t{top_lat} - origin_lat) / C + 1;
  ix.lon_cells = (int64_t{top_lon} - origin_lon) / C + 1;
  const uint64_t M = static_cast<uint64_t>(ix.lon_cells);
  struct Entry {
    uint64_t key;
    uint32_t pair;
  };
  std::vector<Entry> entries;
  entries.reserve(P + P / 4);
  for (uint32_t k = 0; k < P; ++k) {
    const LatLonBox& b = boxes[k];
    const int64_t r0 = (int64_t{b.min_lat} - origin_lat) / C, r1 = (int64_t{b.max_lat} - origin_lat) / C;
    const int64_t c0 = (int64_t{b.min_lon} - origin_lon) / C, c1 = (int64_t{b.max_lon} - origin_lon) / C;
    const uint64_t cells = static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
    if (cells > kMaxGridCellsPerPair) {
      ix.wide_pairs.push_back({k, r0, r1, c0, c1});
      continue;
    }
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t c = c0; c <= c1; ++c) entries.push_back({static_cast<uint64_t>(r) * M + static_cast<uint64_t>(c), k});
  }
  // Pairs arrive in ascending id, so a stable sort by key gives key, then pair.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  if (entries.size() > UINT32_MAX) internal_error("edge index entries exceed 32-bit offsets");
  ix.cell_pairs.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].key != entries[i - 1].key) {
      ix.cell_keys.push_back(entries[i].key);
      ix.cell_offsets.push_back(static_cast<uint32_t>(i));
    }
    ix.cell_pairs.push_back(entries[i].pair);
  }
  ix.cell_offsets.push_back(static_cast<uint32_t>(entries.size()));
}

// ---- the build ---------------------------------------------------------------------------

StreetLayer build_street_layer(OsmData data) {
  Builder b(std::move(data));
  b.prepare_nodes();                               // steps 1 to 6
  b.make_edges();                                  // 7. one pair per way segment
  build_vertex_edge_index(b.layer);                // 8.
  apply_intersection_lts(b.layer);                 // 9.
  remove_small_components_all_modes(b.layer);      // 10. car, walk, bicycle
  build_frozen_edge_index(b.layer);                // 11.
  // 12. Park-and-ride areas (the park_ride ways) and 13. park-and-ride
  // points (data.park_ride_nodes) join here, sharing one connector way-id
  // counter; 14. the vertex-edge lists are then rebuilt for the pairs they
  // add and split; 15. turn restrictions are resolved from data.relations
  // over those lists, and 16. restriction_starts and bit 0x1000 follow.
  // Without those steps the lists of step 8 are current and no restriction
  // is recorded.
  return std::move(b.layer);
}

Result<StreetLayer, NetworkBuildError> street_layer_from_osm(std::string_view path,
                                                             std::span<const uint8_t> bytes,
                                                             unsigned n_threads) {
  auto data = read_pbf(bytes, street_pbf_options(n_threads));
  if (!data) return err(street_build_error(path, std::move(data).error()));
  StreetLayer layer = build_street_layer(std::move(data).value());
  const bool streets = std::any_of(layer.edge_flags.begin(), layer.edge_flags.end(),
                                   [](uint32_t f) { return !(f & edge_flags::kConnector); });
  if (!streets) return err(street_build_error(path, StreetBuildError::no_streets()));
  return layer;
}

}  // namespace velkora
