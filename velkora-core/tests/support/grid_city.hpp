// A synthetic city for the matrix benchmarks and the R tests of the street
// matrix routines: a side x side grid of streets about 100 m apart (lengths
// 90 to 110 m), every pair open to every mode forward and a quarter of them
// closed to cars backward, car speeds 20 to 70 km/h. The same seed gives the
// same layer. Header-only and without GoogleTest, so that the benchmarks and
// the R tests' frame library include it too.
#pragma once

#include <cstdint>
#include <random>

#include "street/components.hpp"
#include "street/layer.hpp"

namespace velkora::testing {

inline StreetLayer grid_city(uint32_t side, uint32_t seed) {
  StreetLayer l;
  std::mt19937 rng(seed);
  auto id = [side](uint32_t r, uint32_t c) { return r * side + c; };
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) {
      l.vertex_lat.push_back(450'000'000 + static_cast<int32_t>(r) * 9'000);
      l.vertex_lon.push_back(70'000'000 + static_cast<int32_t>(c) * 12'700);
      l.vertex_flags.push_back(0);
    }
  const uint32_t all = edge_flags::kWalk | edge_flags::kBicycle | edge_flags::kCar |
                       edge_flags::kLinkable | edge_flags::kLts2;
  auto pair = [&](uint32_t a, uint32_t b, uint8_t bearing) {
    l.from_vertex.push_back(a);
    l.to_vertex.push_back(b);
    l.length_mm.push_back(static_cast<int32_t>(90'000 + rng() % 20'000));
    l.osm_id.push_back(static_cast<int64_t>(l.osm_id.size() + 1));
    l.street_class.push_back(2);
    l.geometry_range.push_back({0, 0});
    l.bearing_in.push_back(bearing);
    l.bearing_out.push_back(bearing);
    uint32_t back = all;
    if (rng() % 4 == 0) back &= ~edge_flags::kCar;
    l.edge_flags.push_back(all);
    l.edge_flags.push_back(back);
    const int16_t speed = static_cast<int16_t>(556 + rng() % 1390);  // 20 to 70 km/h
    l.car_speed_cms.push_back(speed);
    l.car_speed_cms.push_back(speed);
  };
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) {
      if (c + 1 < side) pair(id(r, c), id(r, c + 1), 64);  // east
      if (r + 1 < side) pair(id(r, c), id(r + 1, c), 0);   // north
    }
  build_vertex_edge_index(l);
  return l;
}

}  // namespace velkora::testing
