// The street layer: the street graph of a network.
//
// Built once from an OpenStreetMap file, changed in place only while the
// network is built (park-and-ride connectors, stop connectors, slope factors)
// and read-only afterwards, except for its two caches, each behind its own
// mutex.
//
// Coordinates are 32-bit signed integers in units of 1e-7 degree (WGS 84),
// latitude before longitude. Edges come in pairs: pair k owns the forward
// edge 2k (from vertex -> to vertex, in way direction) and the backward edge
// 2k + 1. Per-pair arrays have P entries, per-directed-edge arrays 2P, per-
// vertex arrays V.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elevation/model.hpp"
#include "street/mode.hpp"

namespace velkora {

// ---- bit sets ------------------------------------------------------------------

namespace edge_flags {
inline constexpr uint32_t kWalk = 0x1;
inline constexpr uint32_t kBicycle = 0x2;
inline constexpr uint32_t kCar = 0x4;
inline constexpr uint32_t kWalkLimited = 0x8;     // walking only with limited access
inline constexpr uint32_t kBicycleLimited = 0x10;
inline constexpr uint32_t kCarLimited = 0x20;
inline constexpr uint32_t kLinkable = 0x40;       // points may be linked to the edge
inline constexpr uint32_t kLts1 = 0x80;
inline constexpr uint32_t kLts2 = 0x100;
inline constexpr uint32_t kLts3 = 0x200;
inline constexpr uint32_t kLts4 = 0x400;
inline constexpr uint32_t kLtsMask = 0x780;
inline constexpr uint32_t kLtsFromTag = 0x800;    // the level comes from an `lts` tag
inline constexpr uint32_t kRestrictionStart = 0x1000;
inline constexpr uint32_t kConnector = 0x2000;    // park-and-ride or stop connector
inline constexpr uint32_t kRoundabout = 0x4000;
// Both directions of every connector pair.
inline constexpr uint32_t kConnectorFlags = kConnector | kWalk | kBicycle | kCar;
}  // namespace edge_flags

// The level of traffic stress of an edge: 4, 3, 2 by the highest bit set, else 1.
constexpr uint32_t edge_lts(uint32_t flags) noexcept {
  if (flags & edge_flags::kLts4) return 4;
  if (flags & edge_flags::kLts3) return 3;
  if (flags & edge_flags::kLts2) return 2;
  return 1;
}

// The mode's permission bit.
constexpr uint32_t mode_flag(StreetMode m) noexcept {
  return m == StreetMode::Walk ? edge_flags::kWalk
         : m == StreetMode::Bicycle ? edge_flags::kBicycle
                                    : edge_flags::kCar;
}
// The linker's mask: the mode's bit with the linkable bit (0x41, 0x42, 0x44).
constexpr uint32_t link_mask(StreetMode m) noexcept { return mode_flag(m) | edge_flags::kLinkable; }

namespace vertex_flags {
inline constexpr uint8_t kTrafficSignals = 0x1;
inline constexpr uint8_t kBlocksPassage = 0x2;
inline constexpr uint8_t kParkAndRide = 0x4;
}  // namespace vertex_flags

// ---- records --------------------------------------------------------------------

struct TurnRestriction {
  std::vector<uint32_t> via_edges;  // directed edges between from and to, in travel order
  int64_t osm_relation_id = 0;
  uint32_t from_edge = 0;  // the movement starts here (arriving at the first junction)
  uint32_t to_edge = 0;    // and ends here (leaving the last junction)
  bool is_only = false;    // "only" (every other continuation forbidden) or "no"
};

// Spatial index of pairs on a grid of 0.005-degree cells.
struct EdgeIndex {
  static constexpr int64_t kCellUnits = 50000;
  int32_t origin_lat = 0;
  int32_t origin_lon = 0;
  // Frozen grid made by the build.
  int64_t lat_cells = 0;  // L
  int64_t lon_cells = 0;  // M
  std::vector<uint64_t> cell_keys;     // sorted distinct: lat cell * M + lon cell
  std::vector<uint32_t> cell_offsets;  // keys + 1 entries
  std::vector<uint32_t> cell_pairs;    // ascending pair id within a cell
  // Pairs of the build kept out of the frozen grid because their box covers
  // too many cells (a single long segment would otherwise make the grid
  // allocate without bound), each with its inclusive cell range on the same
  // origin. A query takes such a pair when that range meets the query's
  // cells, which is exactly what the frozen grid would give for it.
  struct WidePair {
    uint32_t pair;
    int64_t lat_first, lat_last, lon_first, lon_last;
  };
  std::vector<WidePair> wide_pairs;  // ascending pair id
  // Added part: pairs appended after the build, by (lat cell, lon cell).
  // An added pair whose box covers more than kMaxGridCellsPerPair cells goes
  // to `added_wide` instead (ascending pair id), as the build does with its
  // own wide pairs; a query takes it as the added part would take its cells.
  std::vector<WidePair> added_wide;
  struct CellHash {
    size_t operator()(const std::pair<int64_t, int64_t>& c) const noexcept {
      return std::hash<int64_t>()(c.first * 1000003 ^ c.second);
    }
  };
  std::unordered_map<std::pair<int64_t, int64_t>, std::vector<uint32_t>, CellHash> added;

  // floor((v - origin) / cell size)
  static int64_t cell_of(int32_t v, int32_t origin) noexcept {
    int64_t d = static_cast<int64_t>(v) - origin;
    return d >= 0 ? d / kCellUnits : -((-d + kCellUnits - 1) / kCellUnits);
  }
};

// A mutex-guarded slot that one module fills with its own state. A copy of the
// layer (a scenario copy) starts with empty slots.
class CacheSlot {
 public:
  CacheSlot() = default;
  CacheSlot(const CacheSlot&) {}
  CacheSlot& operator=(const CacheSlot&) {
    clear();
    return *this;
  }
  CacheSlot(CacheSlot&& o) noexcept {
    std::lock_guard<std::mutex> l(o.mu_);
    state_ = std::move(o.state_);
  }
  CacheSlot& operator=(CacheSlot&& o) noexcept {
    if (this != &o) {
      std::scoped_lock l(mu_, o.mu_);
      state_ = std::move(o.state_);
    }
    return *this;
  }
  std::mutex& mutex() const noexcept { return mu_; }
  // The module's state; read and write it only while holding mutex(). The
  // slot is the one part of a shared read-only layer that queries change, so
  // a const layer hands it out too.
  std::shared_ptr<void>& state() const noexcept { return state_; }
  // The state as the module's T, made empty on first use; only while
  // holding mutex(), and always with the same T for one slot.
  template <class T>
  T& state_as() const {
    if (!state_) state_ = std::make_shared<T>();
    return *static_cast<T*>(state_.get());
  }
  void clear() noexcept {
    std::lock_guard<std::mutex> l(mu_);
    state_.reset();
  }
  bool empty() const noexcept {
    std::lock_guard<std::mutex> l(mu_);
    return !state_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::shared_ptr<void> state_;
};

struct LatLonBox {
  int32_t min_lat, max_lat, min_lon, max_lon;
};

struct GeometryRange {
  uint32_t first = 0, end = 0;  // half-open range into geometry_points
};

struct LatLon {
  int32_t lat, lon;  // 1e-7 degree
};

// ---- the layer --------------------------------------------------------------------

struct StreetLayer {
  // per vertex
  std::vector<int32_t> vertex_lat;
  std::vector<int32_t> vertex_lon;
  std::vector<uint8_t> vertex_flags;
  // per pair
  std::vector<uint32_t> from_vertex;
  std::vector<uint32_t> to_vertex;
  std::vector<int32_t> length_mm;
  std::vector<int64_t> osm_id;          // negative for connector pairs
  std::vector<uint8_t> street_class;    // 0..4; 4 for connectors
  std::vector<GeometryRange> geometry_range;
  std::vector<LatLon> geometry_points;  // intermediate points of all pairs
  std::vector<uint8_t> bearing_in;      // forward edge leaving the from vertex
  std::vector<uint8_t> bearing_out;     // forward edge arriving at the to vertex
  // per directed edge
  std::vector<uint32_t> edge_flags;
  std::vector<int16_t> car_speed_cms;
  // vertex-edge index (rebuilt by every writer that adds pairs)
  std::vector<uint32_t> out_edge_offsets;  // V + 1
  std::vector<uint32_t> out_edge_ids;      // grouped by tail, ascending edge id
  std::vector<uint32_t> in_edge_offsets;   // V + 1
  std::vector<uint32_t> in_edge_ids;       // grouped by head, ascending edge id
  EdgeIndex spatial_index;
  // turn restrictions
  std::vector<TurnRestriction> turn_restrictions;     // as the relations state them, by relation id
  std::vector<TurnRestriction> no_turn_restrictions;  // "only" replaced by the "no" it implies
  std::vector<std::pair<uint32_t, uint32_t>> restriction_starts;  // (from_edge, index), sorted
  // Ascending, no repeats: every pair one of whose edges a record of either
  // list names (from, via or to edge). Lets a pair split after the
  // restrictions were resolved find out at once whether records must follow.
  std::vector<uint32_t> restricted_pairs;
  // elevation
  std::vector<float> slope_factors;  // per directed edge; empty without elevation
  std::vector<std::string> elevation_warnings;
  // caches (contraction hierarchies; isochrone grid links)
  CacheSlot ch_cache;
  CacheSlot grid_link_cache;
  std::optional<LatLonBox> bbox;  // way nodes visited while cutting ways into segments
  ElevationModel elevation_model = ElevationModel::None;  // the model of `slope_factors`

  size_t vertex_count() const noexcept { return vertex_lat.size(); }
  size_t pair_count() const noexcept { return from_vertex.size(); }
  size_t edge_count() const noexcept { return edge_flags.size(); }
};

// ---- accessors ------------------------------------------------------------------------

inline uint32_t edge_pair(uint32_t edge) noexcept { return edge >> 1; }
inline bool edge_is_backward(uint32_t edge) noexcept { return (edge & 1u) != 0; }
inline uint32_t edge_tail(const StreetLayer& l, uint32_t e) noexcept {
  return edge_is_backward(e) ? l.to_vertex[e >> 1] : l.from_vertex[e >> 1];
}
inline uint32_t edge_head(const StreetLayer& l, uint32_t e) noexcept {
  return edge_is_backward(e) ? l.from_vertex[e >> 1] : l.to_vertex[e >> 1];
}

// The polyline of pair k: from vertex, intermediate points, to vertex. A lazy
// view over the stored arrays. A pair or range out of bounds is a fault.
class PairGeometry {
 public:
  PairGeometry(const StreetLayer& l, uint32_t pair);
  size_t size() const noexcept { return mid_.size() + 2; }
  LatLon operator[](size_t i) const noexcept {
    if (i == 0) return first_;
    if (i == mid_.size() + 1) return last_;
    return mid_[i - 1];
  }

 private:
  LatLon first_, last_;
  std::span<const LatLon> mid_;
};
inline PairGeometry edge_pair_geometry(const StreetLayer& l, uint32_t pair) {
  return PairGeometry(l, pair);
}

inline std::span<const uint32_t> out_edges(const StreetLayer& l, uint32_t v) noexcept {
  return {l.out_edge_ids.data() + l.out_edge_offsets[v],
          l.out_edge_ids.data() + l.out_edge_offsets[v + 1]};
}
inline std::span<const uint32_t> in_edges(const StreetLayer& l, uint32_t v) noexcept {
  return {l.in_edge_ids.data() + l.in_edge_offsets[v],
          l.in_edge_ids.data() + l.in_edge_offsets[v + 1]};
}

struct DirectedEdgeRecord {
  int64_t osm_id;
  int32_t tail_lat, tail_lon, head_lat, head_lon;
  int32_t length_mm;
  uint32_t flags;
  int16_t car_speed_cms;
};
DirectedEdgeRecord directed_edge_record(const StreetLayer& l, uint32_t edge);

// Empties both caches. The caller has exclusive access to the layer.
void clear_caches(StreetLayer& l) noexcept;

// Checks the invariants that tie the arrays together; returns the first
// broken one as a text, or nothing. For tests and debug builds.
std::optional<std::string> check_street_layer(const StreetLayer& l);

}  // namespace velkora
