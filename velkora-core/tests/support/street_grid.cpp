/*
 * Builds street layers and street linkages at random for tests. random_grid() lays out the
 * vertices row by row, then walks the grid again and joins each vertex to its right and lower
 * neighbour, so no street is added twice. One generator seeded from the options feeds every draw,
 * so adding, removing or reordering a draw changes the rest of the grid for a given seed.
 * random_linkage() draws from the caller's generator instead and needs a layer with at least one
 * pair.
 */
#include "street_grid.hpp"

namespace velkora::testing {

StreetFixture random_grid(const GridOptions& o) {
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> u(0, 1);
  StreetFixture f;
  std::vector<uint32_t> id(o.rows * o.cols);
  for (uint32_t r = 0; r < o.rows; ++r)
    for (uint32_t c = 0; c < o.cols; ++c) id[r * o.cols + c] = f.vertex(45.0 + r * 0.0009, 7.0 + c * 0.00127);
  using namespace edge_flags;
  const uint32_t levels[] = {0, kLts1, kLts2, kLts3, kLts4};
  auto pair = [&](uint32_t a, uint32_t b) {
    PairSpec s;
    // Zero is set explicitly because a negative length would ask the fixture for the straight-line
    // distance. Other lengths fall between 60 and 180 m, whatever the spacing of the vertices.
    if (u(rng) < o.zero_length_share)
      s.length_mm = 0;
    else
      s.length_mm = static_cast<int32_t>(60'000 + u(rng) * 120'000);
    if (u(rng) < o.connector_share) {
      s.forward = s.backward = kConnectorFlags;
      s.forward_cms = s.backward_cms = 50;
    } else {
      uint32_t flags = kLinkable;
      if (u(rng) < 0.9) flags |= kWalk;
      if (u(rng) < 0.8) flags |= kBicycle;
      if (u(rng) < 0.7) flags |= kCar;
      flags |= levels[rng() % 5];
      s.forward = s.backward = flags;
      // Only car and bicycle are taken from the closed direction, so a pair open to walkers stays
      // walkable both ways.
      if (u(rng) < o.oneway_share) ((rng() & 1) ? s.forward : s.backward) &= ~(kCar | kBicycle);
      s.forward_cms = static_cast<int16_t>(100 + rng() % 3000);
      s.backward_cms = static_cast<int16_t>(100 + rng() % 3000);
    }
    // Random bearings, so that every class of turn cost occurs.
    s.bearing_in = static_cast<uint8_t>(rng() % 256);
    s.bearing_out = static_cast<uint8_t>(rng() % 256);
    f.pair(a, b, s);
  };
  for (uint32_t r = 0; r < o.rows; ++r)
    for (uint32_t c = 0; c < o.cols; ++c) {
      if (c + 1 < o.cols) pair(id[r * o.cols + c], id[r * o.cols + c + 1]);
      if (r + 1 < o.rows) pair(id[r * o.cols + c], id[(r + 1) * o.cols + c]);
    }
  return f;
}

Linkage random_linkage(const StreetLayer& layer, std::mt19937& rng) {
  uint32_t k = static_cast<uint32_t>(rng() % layer.pair_count());
  int32_t len = layer.length_mm[k];
  // Adding 1 makes both ends possible split points: a length of 5 mm gives 0 to 5. The two parts
  // add up to the pair's length.
  int32_t along = len > 0 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(len + 1)) : 0;
  Linkage l;
  l.found = 1;
  l.edge = 2 * k;
  l.from_vertex = layer.from_vertex[k];
  l.to_vertex = layer.to_vertex[k];
  l.along_from_mm = along;
  l.along_to_mm = len - along;
  l.off_street_mm = static_cast<int32_t>(rng() % 200'000);
  return l;
}

}  // namespace velkora::testing
