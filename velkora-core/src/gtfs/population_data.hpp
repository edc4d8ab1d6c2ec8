// The embedded population grid as a raw DEFLATE stream (no zlib or gzip
// header) that inflates to the PopulationGrid::kBytes bytes of its bit set.
// Generated: see velkora-core/tests/reference/population/README.md.
#pragma once

#include <cstddef>

namespace velkora::detail {

extern const unsigned char kPopulationGridDeflate[];
extern const size_t kPopulationGridDeflateSize;

}  // namespace velkora::detail
