// New levels of traffic stress on a scenario's copy of the street layer, by
// OSM way or by the line nearest to each edge. The last step of the copy: it
// runs after the car speeds are set and changes nothing but the LTS bits
// 0xF80 of the edges' flags (permissions stay, and an edge closed to
// bicycles gets the bits all the same).
#pragma once

#include <cstdint>
#include <span>

#include "street/layer.hpp"
#include "street/scenario/model.hpp"

namespace velkora {

// The flag bits of a scenario LTS value, "given explicitly" (0x800)
// included: below 2 (0 and negatives too) LTS 1, 2 and 3 as they are, above
// 3 LTS 4.
constexpr uint32_t lts_flag_bits(int32_t v) noexcept {
  if (v < 2) return edge_flags::kLtsFromTag | edge_flags::kLts1;
  if (v == 2) return edge_flags::kLtsFromTag | edge_flags::kLts2;
  if (v == 3) return edge_flags::kLtsFromTag | edge_flags::kLts3;
  return edge_flags::kLtsFromTag | edge_flags::kLts4;
}

// Clears the LTS bits of a flag set and sets those of `v`.
constexpr uint32_t with_lts(uint32_t flags, int32_t v) noexcept {
  return (flags & ~(edge_flags::kLtsMask | edge_flags::kLtsFromTag)) | lts_flag_bits(v);
}

// Every directed edge whose way (-1 for connectors) the list names takes
// that way's value, the last entry of a repeated way counting; a value of 0
// leaves the edge as it is.
void apply_lts_by_way(StreetLayer& copy, std::span<const WayLts> ways);

// Every edge pair whose envelope meets the envelope of at least one line
// takes, on both its edges, the value of the nearest such line by vertex
// Hausdorff distance (the first in STR-tree query order among equal
// distances; a value of 0 sets LTS 1). There is no distance limit: a line
// sets the LTS of every pair in its envelope for which it is the nearest
// candidate. Pairs that meet no line's envelope keep their LTS.
void apply_lts_by_line(StreetLayer& copy, std::span<const LtsLine> lines);

}  // namespace velkora
