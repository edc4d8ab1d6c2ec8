// A world grid of populated quarter-degree cells, carried inside the library.
//
// The validation report flags stops that lie where nobody lives (in the sea,
// off the map). The grid covers latitudes -58 to 85 and longitudes -180 to
// 180 in cells of 0.25 x 0.25 degrees: 572 rows of 1,440 columns. Cell
// (row r, column c), with c = trunc((lon + 180) * 4) and
// r = trunc((lat + 58) * 4), is bit number (571 - r) * 1440 + c of the bit
// set: the set starts with the northernmost band (latitudes 84.75 to 85) and
// runs west to east from longitude -180; the last band covers latitudes -58
// to -57.75. Bit i lives in byte i / 8 at bit position i % 8, counted from
// the least significant bit. A set bit is a populated cell.
//
// The embedded cells are the land of a public-domain world map (see
// velkora-core/tests/reference/population/README.md for its source and how
// the data is made): a cell counts when any land polygon meets it.
//
// Coordinates outside the grid are never populated: latitudes below -58 or
// at and above 85, longitudes outside [-180, 180], NaN. Longitude exactly 180
// falls in the last column (the cell east of 179.75), not in the next band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkora {

class PopulationGrid {
 public:
  static constexpr int kRows = 572;
  static constexpr int kColumns = 1440;
  static constexpr int kCellsPerDegree = 4;
  static constexpr double kSouthDeg = -58.0;   // southern edge of the last band
  static constexpr double kWestDeg = -180.0;   // western edge of column 0
  static constexpr size_t kBits = size_t{kRows} * kColumns;  // 823,680
  static constexpr size_t kBytes = kBits / 8;                // 102,960

  // `bits` must hold exactly kBytes bytes (an internal fault otherwise).
  explicit PopulationGrid(std::vector<uint8_t> bits);

  // Bit number of the cell holding (lat, lon) in degrees, or none outside
  // the grid.
  static std::optional<uint32_t> cell_bit(double lat_deg, double lon_deg) noexcept;

  bool bit(uint32_t i) const noexcept { return i < bound_ && (bits_[i >> 3] >> (i & 7)) & 1u; }
  // True when (lat, lon) lies in a populated cell.
  bool populated(double lat_deg, double lon_deg) const noexcept {
    const auto b = cell_bit(lat_deg, lon_deg);
    return b && bit(*b);
  }

  // One more than the highest set bit; 0 when no bit is set. No bit at or
  // above it is set.
  uint32_t bound() const noexcept { return bound_; }
  const std::vector<uint8_t>& bits() const noexcept { return bits_; }

 private:
  std::vector<uint8_t> bits_;
  uint32_t bound_ = 0;
};

// The embedded grid, inflated at the first call in the process (every
// concurrent first caller waits for it) and shared read-only afterwards;
// safe to call from any thread.
const PopulationGrid& population_grid();

}  // namespace velkora
