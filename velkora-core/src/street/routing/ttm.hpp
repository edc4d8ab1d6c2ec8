// The result of a street-only travel-time matrix request: whole minutes from
// every origin to every destination by walking, cycling or driving. The
// street router fills it; the R routine turns it into columns, and the
// per-origin file writer (io/output.hpp) reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkora {

// One (origin, destination) cell. An unreached cell is all zero.
struct StreetCell {
  uint32_t reached = 0;  // 1 = reached within max_trip_duration, 0 = not
  int32_t minutes = 0;   // floor(seconds / 60); meaningful only when reached
};

struct StreetTimeMatrix {
  // Origin-major: the cell of (origin o, destination d) is
  // cells[o * n_destinations + d]; size n_origins * n_destinations.
  std::vector<StreetCell> cells;
  size_t n_origins = 0;       // rows
  size_t n_destinations = 0;  // columns
};

}  // namespace velkora
