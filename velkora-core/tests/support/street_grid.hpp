// Random street grids for the routing tests: R x C vertices about 100 m
// apart, a pair between horizontal and vertical neighbours, with random
// lengths (some zero), one-way streets, permissions, levels of traffic
// stress, car speeds, connector pairs and random bearings.
// The same seed gives the same layer.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "street/layer.hpp"
#include "street/link.hpp"
#include "street_fixture.hpp"

namespace velkora::testing {

struct GridOptions {
  uint32_t rows = 20, cols = 20;
  uint32_t seed = 1;
  double connector_share = 0.05;  // pairs that are connectors (0x2007 both ways)
  double oneway_share = 0.2;      // pairs closed in one direction
  double zero_length_share = 0.03;
};

StreetFixture random_grid(const GridOptions& o);

// A linkage on a random pair of `layer` with a random split point and a
// random off-street distance up to 200 m.
Linkage random_linkage(const StreetLayer& layer, std::mt19937& rng);

}  // namespace velkora::testing
