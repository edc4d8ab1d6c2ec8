// A small street-layer builder for tests: vertices, edge pairs with their
// flags, car speeds, lengths and bearings, and turn restrictions, without any
// OpenStreetMap file.
//
//   StreetFixture f;
//   uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.0, 7.001);
//   uint32_t k = f.pair(a, b, {.length_mm = 78'000, .backward = 0});  // one-way a -> b
//   f.restriction({.from = 2 * k, .to = 2 * j + 1, .is_only = false});
//   StreetLayer layer = f.build();
//
// build() fills everything the build would derive: the out- and in-edge
// index, the 0x1000 bit and `restriction_starts`, the spatial index, the
// bounding box, and `no_turn_restrictions` (an "only" restriction expanded
// into the "no" restrictions it implies). It fails the test (and faults) when
// the result breaks an invariant of check_street_layer().
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "street/layer.hpp"

namespace velkora::testing {

namespace fixture_flags {
// Walk, bicycle and car, linkable: an ordinary street open to everyone.
inline constexpr uint32_t kAll =
    edge_flags::kWalk | edge_flags::kBicycle | edge_flags::kCar | edge_flags::kLinkable;
inline constexpr uint32_t kWalkOnly = edge_flags::kWalk | edge_flags::kLinkable;
inline constexpr uint32_t kCarOnly = edge_flags::kCar | edge_flags::kLinkable;
}  // namespace fixture_flags

struct PairSpec {
  // Millimetres along the pair; below 0: the straight-line distance between
  // the two vertices (through the intermediate points), rounded to mm.
  int32_t length_mm = -1;
  uint32_t forward = fixture_flags::kAll;   // EdgeFlags of edge 2k
  uint32_t backward = fixture_flags::kAll;  // EdgeFlags of edge 2k + 1
  int16_t forward_cms = 1341;               // car speed of 2k (about 48 km/h)
  int16_t backward_cms = 1341;
  int64_t osm_id = 0;                       // 0: 1000 + the pair index
  uint8_t street_class = 0;
  // Bearing bytes (256 steps to the circle, 0 north, 64 east); absent: the
  // direction from the first to the second point (in) and from the last but
  // one to the last point (out) of the pair's polyline.
  std::optional<uint8_t> bearing_in;
  std::optional<uint8_t> bearing_out;
  std::vector<LatLon> geometry;  // intermediate points, 1e-7 degree
};

struct RestrictionSpec {
  uint32_t from = 0;              // directed edge
  std::vector<uint32_t> via;      // directed edges in travel order
  uint32_t to = 0;                // directed edge
  bool is_only = false;
  int64_t relation_id = 0;        // 0: 5000 + the restriction's index
};

class StreetFixture {
 public:
  // A vertex at (lat, lon) degrees.
  uint32_t vertex(double lat, double lon, uint8_t flags = 0);
  // Pair k from `from` to `to`; returns k. Edge 2k runs from -> to.
  uint32_t pair(uint32_t from, uint32_t to, PairSpec spec = {});
  void restriction(RestrictionSpec spec);
  // One slope factor per directed edge (the layer gets factors only when at
  // least one is set; the others are 0, a flat edge).
  void slope(uint32_t edge, float factor);

  StreetLayer build() const;

  size_t vertex_count() const noexcept { return lat_.size(); }
  size_t pair_count() const noexcept { return pairs_.size(); }

 private:
  struct Pair {
    uint32_t from, to;
    PairSpec spec;
  };
  std::vector<int32_t> lat_, lon_;
  std::vector<uint8_t> vflags_;
  std::vector<Pair> pairs_;
  std::vector<RestrictionSpec> restrictions_;
  std::vector<std::pair<uint32_t, float>> slopes_;
};

// The bearing byte of the direction from a to b (plane approximation with
// the longitude scaled by the cosine of the mean latitude).
uint8_t bearing_byte(LatLon a, LatLon b);

// 1e-7 degree units of a degree value, rounded.
int32_t to_units(double degrees);

}  // namespace velkora::testing
