// Developer command: builds the street layer of an OSM PBF file the way the
// network build does (read_pbf + build_street_layer) and prints a digest of
// every array of the layer, one line each: its name, its length and a
// 64-bit FNV-1a hash of its contents. Two builds that print the same lines
// made byte-identical layers: vertices, pairs and their geometry, bearings,
// edge flags and car speeds, the vertex-edge lists, the spatial index, the
// turn restrictions (both lists and their index), the restricted pairs, the
// park-and-ride vertices and the bounding box.
//
//   street_dump [--threads N] [--values] FILE
//
// --values prints the values of every array instead of their hashes (large).
// Exit status 0 on success, 1 when the file cannot be read or built, 2 on a
// usage error.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "osm/filters.hpp"
#include "osm/pbf.hpp"
#include "street/builder.hpp"

namespace {

bool g_values = false;

struct Digest {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof v);
  }
};

template <class T, class Put>
void array(const char* name, std::span<const T> a, Put&& put) {
  Digest d;
  for (const T& x : a) put(d, x);
  std::printf("%-28s %12zu %016" PRIx64 "\n", name, a.size(), d.h);
  if (g_values) {
    for (size_t i = 0; i < a.size(); ++i) {
      Digest one;
      put(one, a[i]);
      std::printf("  %s[%zu] %016" PRIx64 "\n", name, i, one.h);
    }
  }
}

template <class T>
void plain(const char* name, const std::vector<T>& v) {
  array<T>(name, v, [](Digest& d, const T& x) { d.value(x); });
}

void restrictions(const char* name, const std::vector<velkora::TurnRestriction>& list) {
  array<velkora::TurnRestriction>(name, list, [](Digest& d, const velkora::TurnRestriction& r) {
    d.value(r.osm_relation_id);
    d.value(r.from_edge);
    d.value(r.to_edge);
    d.value(r.is_only);
    d.value(r.via_edges.size());
    for (uint32_t e : r.via_edges) d.value(e);
  });
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--values")
      g_values = true;
    else if (!a.empty() && a[0] != '-' && path.empty())
      path = a;
    else
      path.clear(), i = argc;
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: street_dump [--threads N] [--values] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto built = velkora::street_layer_from_osm(path, bytes, threads);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().text().c_str());
    return 1;
  }
  const velkora::StreetLayer& l = *built;
  using velkora::GeometryRange;
  using velkora::LatLon;
  plain("vertex_lat", l.vertex_lat);
  plain("vertex_lon", l.vertex_lon);
  plain("vertex_flags", l.vertex_flags);
  plain("from_vertex", l.from_vertex);
  plain("to_vertex", l.to_vertex);
  plain("length_mm", l.length_mm);
  plain("osm_id", l.osm_id);
  plain("street_class", l.street_class);
  array<GeometryRange>("geometry_range", l.geometry_range, [](Digest& d, const GeometryRange& g) {
    d.value(g.first);
    d.value(g.end);
  });
  array<LatLon>("geometry_points", l.geometry_points, [](Digest& d, const LatLon& p) {
    d.value(p.lat);
    d.value(p.lon);
  });
  plain("bearing_in", l.bearing_in);
  plain("bearing_out", l.bearing_out);
  plain("edge_flags", l.edge_flags);
  plain("car_speed_cms", l.car_speed_cms);
  plain("out_edge_offsets", l.out_edge_offsets);
  plain("out_edge_ids", l.out_edge_ids);
  plain("in_edge_offsets", l.in_edge_offsets);
  plain("in_edge_ids", l.in_edge_ids);
  const velkora::EdgeIndex& ix = l.spatial_index;
  const std::vector<int64_t> grid{ix.origin_lat, ix.origin_lon, ix.lat_cells, ix.lon_cells};
  plain("index_grid", grid);
  plain("index_cell_keys", ix.cell_keys);
  plain("index_cell_offsets", ix.cell_offsets);
  plain("index_cell_pairs", ix.cell_pairs);
  using Wide = velkora::EdgeIndex::WidePair;
  auto wide = [](Digest& d, const Wide& w) {
    d.value(w.pair);
    d.value(w.lat_first);
    d.value(w.lat_last);
    d.value(w.lon_first);
    d.value(w.lon_last);
  };
  array<Wide>("index_wide_pairs", ix.wide_pairs, wide);
  array<Wide>("index_added_wide", ix.added_wide, wide);
  // The added part is a hash map: its cells in key order.
  std::vector<std::pair<std::pair<int64_t, int64_t>, std::vector<uint32_t>>> added(ix.added.begin(),
                                                                                   ix.added.end());
  std::sort(added.begin(), added.end());
  using Cell = std::pair<std::pair<int64_t, int64_t>, std::vector<uint32_t>>;
  array<Cell>("index_added_cells", added, [](Digest& d, const Cell& c) {
    d.value(c.first.first);
    d.value(c.first.second);
    d.value(c.second.size());
    for (uint32_t k : c.second) d.value(k);
  });
  restrictions("turn_restrictions", l.turn_restrictions);
  restrictions("no_turn_restrictions", l.no_turn_restrictions);
  array<std::pair<uint32_t, uint32_t>>("restriction_starts", l.restriction_starts,
                                       [](Digest& d, const std::pair<uint32_t, uint32_t>& p) {
                                         d.value(p.first);
                                         d.value(p.second);
                                       });
  plain("restricted_pairs", l.restricted_pairs);
  plain("slope_factors", l.slope_factors);
  std::vector<uint32_t> park_ride;
  for (uint32_t v = 0; v < l.vertex_count(); ++v)
    if (l.vertex_flags[v] & velkora::vertex_flags::kParkAndRide) park_ride.push_back(v);
  plain("park_and_ride_vertices", park_ride);
  const std::vector<int32_t> box = l.bbox ? std::vector<int32_t>{l.bbox->min_lat, l.bbox->max_lat,
                                                                 l.bbox->min_lon, l.bbox->max_lon}
                                          : std::vector<int32_t>{};
  plain("bbox", box);
  return 0;
}
