// Grid links: the Linkage of every cell centre of a grid for one street
// mode, and the cache of linked grids inside the street layer
// (StreetLayer::grid_link_cache), so that later requests on the same
// network, grid and mode take the links instead of linking again.
//
// The cache holds shared, immutable link lists, most recently used first:
// at most 9 entries, and either a single entry of any size or entries of at
// most 64 MiB together, counted at 40 bytes per cell. Its lock is held only
// to look up and to insert with eviction, never while cells are linked, so
// two requests may link the same grid at once; the last to finish leaves
// the only entry of that key. A fault while the lock is held leaves the
// entries as they stand (the lock is a scope guard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "isochrone/grid.hpp"
#include "parallel/workers.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"

namespace velkora {

static_assert(sizeof(Linkage) == 40, "the cache's budget counts 40 bytes per linked cell");

// One Linkage per cell, in cell order; found = 0 where no edge lies within
// 1,600 m of the centre. Shared by the cache and every search that uses it.
using GridLinks = std::shared_ptr<const std::vector<Linkage>>;

inline constexpr size_t kMaxGridLinkEntries = 9;
inline constexpr uint64_t kGridLinkBudgetBytes = 67108864;  // 64 MiB
inline constexpr uint64_t kGridLinkBytesPerCell = 40;

struct GridLinkEntry {
  WebMercatorGrid grid;
  StreetMode mode = StreetMode::Walk;
  GridLinks links;
};

// The state of the layer's grid_link_cache slot.
struct GridLinkCache {
  std::vector<GridLinkEntry> entries;  // most recently used first
};

// The links of `grid` for `mode`: from the cache when the key is there (the
// entry moves to the front; the flag is not looked at), else linked on
// chunk_worker_count(n_threads, cells, 512) threads and cached. Cancelled
// when the flag is raised by the end of the linking; nothing is cached then.
Result<GridLinks, CoreError> grid_links(const StreetLayer& layer, const WebMercatorGrid& grid,
                                        StreetMode mode, size_t n_threads, const CancelFlag& cancel);

// The cell links of `grid` on the calling thread's choice of threads,
// without the cache; cells not reached when the flag is raised keep
// found = 0.
std::vector<Linkage> link_grid_cells(const StreetLayer& layer, const WebMercatorGrid& grid,
                                     StreetMode mode, size_t n_threads, const CancelFlag& cancel);

// Puts `links` at the front of the cache under (grid, mode), replacing an
// entry of that key, then evicts: walking from the front with a running
// total of bytes, an entry stays when it is the first, or when it is among
// the first nine and the total up to it is within the budget. What
// grid_links does after linking; tests and benchmarks fill the cache with it.
void cache_grid_links(const StreetLayer& layer, const WebMercatorGrid& grid, StreetMode mode,
                      GridLinks links);

// The entries as they stand, front first (each sharing its links).
std::vector<GridLinkEntry> grid_link_cache_entries(const StreetLayer& layer);

// "[Walk at zoom 10: 1200 cells, 48000 bytes, ...]": one item per entry from
// the front, for diagnostics.
std::string grid_link_cache_text(const StreetLayer& layer);

}  // namespace velkora
