// The rows-per-origin estimate of expanded file requests and the origin
// chunks it gives.
#include "analysis/expanded.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "io/output.hpp"

namespace velkora {
namespace {

TEST(ExpandedRowsPerOrigin, TheEstimateAndItsChunks) {
  const std::vector<std::string> ids(20000, "o");
  const std::vector<std::string> to(1, "d");
  OutputDir dir;
  dir.from_ids = ids;
  dir.to_ids = to;
  struct Case {
    int32_t time_window;
    uint64_t destinations;
    int32_t draws;
    bool frequencies;
    uint64_t rows;
    size_t chunk;
  };
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const Case cases[] = {
      {10, 100, 5, true, 5000, 1677},
      {10, 100, 5, false, 1000, 8388},
      {0, 100, 5, true, 500, 16777},    // a window of 0 minutes counts as 1
      {-4, 100, 0, true, 100, 83886},   // so do a negative window and 0 draws
      {60, 5000, 5, true, 1500000, 64}, // at least 64 origins a chunk
      {1, 0, 5, true, 0, 8388608},      // no destination: an item of 1
      {2147483647, uint64_t{1} << 40, 2147483647, true, kMax, 64},  // saturates, never wraps
  };
  for (const Case& c : cases) {
    const uint64_t rows = expanded_rows_per_origin(c.time_window, c.destinations, c.draws, c.frequencies);
    EXPECT_EQ(rows, c.rows) << c.time_window << " " << c.destinations;
    EXPECT_EQ(origin_chunks(dir, rows).chunk_size, c.chunk) << rows;
  }
}

}  // namespace
}  // namespace velkora
