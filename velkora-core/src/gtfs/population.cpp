#include "gtfs/population.hpp"

#include <libdeflate.h>

#include <memory>

#include "gtfs/population_data.hpp"
#include "base/text.hpp"

namespace velkora {

PopulationGrid::PopulationGrid(std::vector<uint8_t> bits) : bits_(std::move(bits)) {
  if (bits_.size() != kBytes) internal_error("population grid of the wrong size");
  for (size_t byte = kBytes; byte-- > 0;) {
    if (bits_[byte] == 0) continue;
    unsigned high = 7;
    while (!((bits_[byte] >> high) & 1u)) --high;
    bound_ = static_cast<uint32_t>(byte * 8 + high + 1);
    break;
  }
}

std::optional<uint32_t> PopulationGrid::cell_bit(double lat_deg, double lon_deg) noexcept {
  // Written so that NaN fails both tests.
  if (!(lat_deg >= kSouthDeg && lat_deg < kSouthDeg + double{kRows} / kCellsPerDegree)) return std::nullopt;
  if (!(lon_deg >= kWestDeg && lon_deg <= -kWestDeg)) return std::nullopt;
  int c = static_cast<int>((lon_deg - kWestDeg) * kCellsPerDegree);
  int r = static_cast<int>((lat_deg - kSouthDeg) * kCellsPerDegree);
  // Longitude 180 (and a latitude a hair below 85 whose sum rounds up) lands
  // on the far edge: keep it in the last cell rather than the next band.
  if (c >= kColumns) c = kColumns - 1;
  if (r >= kRows) r = kRows - 1;
  return static_cast<uint32_t>((kRows - 1 - r) * kColumns + c);
}

namespace {

PopulationGrid inflate_embedded_grid() {
  std::vector<uint8_t> bits(PopulationGrid::kBytes);
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (!d) internal_error("embedded grid");
  size_t out = 0;
  const auto rc = libdeflate_deflate_decompress(d.get(), detail::kPopulationGridDeflate,
                                                detail::kPopulationGridDeflateSize, bits.data(),
                                                bits.size(), &out);
  if (rc != LIBDEFLATE_SUCCESS || out != bits.size()) internal_error("embedded grid");
  return PopulationGrid(std::move(bits));
}

}  // namespace

const PopulationGrid& population_grid() {
  // A function-local static: the first caller inflates, concurrent callers
  // wait for it (C++ guarantees the once-only initialisation).
  static const PopulationGrid grid = inflate_embedded_grid();
  return grid;
}

}  // namespace velkora
