/*
 * Links the cell centres of a grid to the streets and keeps finished lists in a small cache inside
 * the street layer. A request first looks under the slot's mutex for an entry with the same grid
 * and mode. On a miss it links the cells on worker threads with the mutex released, then takes the
 * mutex again to insert the list and evict older ones. Bytes are worked out from list lengths and
 * not stored, so each insertion adds them up again from the front.
 */
#include "isochrone/linkage.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace velkora {

namespace {

// The cache inside the slot, made on first use. The caller holds the mutex.
GridLinkCache& locked_cache(const CacheSlot& slot) { return slot.state_as<GridLinkCache>(); }

const char* mode_name(StreetMode m) noexcept {
  switch (m) {
    case StreetMode::Walk: return "Walk";
    case StreetMode::Bicycle: return "Bicycle";
    case StreetMode::Car: return "Car";
  }
  return "";
}

// A null list counts as 0 bytes; a list of 12 cells counts as 12 * 40 = 480.
uint64_t entry_bytes(const GridLinkEntry& e) noexcept {
  return static_cast<uint64_t>(e.links ? e.links->size() : 0) * kGridLinkBytesPerCell;
}

}  // namespace

std::vector<Linkage> link_grid_cells(const StreetLayer& layer, const WebMercatorGrid& grid,
                                     StreetMode mode, size_t n_threads, const CancelFlag& cancel) {
  const size_t cells = static_cast<size_t>(grid_cell_count(grid));
  std::vector<Linkage> out(cells);
  const size_t threads = chunk_worker_count(n_threads, cells, kGridLinkChunk);
  // With no workers the list goes back as constructed, one default Linkage per cell, and no queue
  // is built.
  if (threads == 0) return out;
  ChunkQueue queue(cells, kGridLinkChunk, "grid link queue");
  // The work refers to the locals `queue` and `out`, so the workers must have ended before this
  // function returns.
  const GridLinkWork work{cancel, queue, grid, layer, mode, out};
  run_scoped_workers(threads, [&](size_t) { link_grid_chunk_worker(work); });
  return out;
}

Result<GridLinks, CoreError> grid_links(const StreetLayer& layer, const WebMercatorGrid& grid,
                                        StreetMode mode, size_t n_threads, const CancelFlag& cancel) {
  {
    std::lock_guard<std::mutex> lock(layer.grid_link_cache.mutex());
    auto& entries = locked_cache(layer.grid_link_cache).entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const GridLinkEntry& e) {
      return e.grid == grid && e.mode == mode;
    });
    if (it != entries.end()) {
      // The entries before the hit move back by one and keep their order: a hit on c in [a, b, c]
      // gives [c, a, b]. The hit is then at front(), no longer at `it`.
      std::rotate(entries.begin(), it, it + 1);
      return entries.front().links;
    }
  }
  auto cells = std::make_shared<std::vector<Linkage>>(link_grid_cells(layer, grid, mode, n_threads, cancel));
  // Cells skipped after a cancel look just like cells with no street nearby (found = 0), so a list
  // that may hold them must not reach the cache.
  if (cancel.is_cancelled()) return err(CoreError::cancelled());
  GridLinks links = std::move(cells);
  cache_grid_links(layer, grid, mode, links);
  return links;
}

void cache_grid_links(const StreetLayer& layer, const WebMercatorGrid& grid, StreetMode mode,
                      GridLinks links) {
  // Dropped lists are released after the lock: the last holder may free a
  // large list, which need not happen under the mutex.
  std::vector<GridLinkEntry> dropped;
  std::lock_guard<std::mutex> lock(layer.grid_link_cache.mutex());
  auto& entries = locked_cache(layer.grid_link_cache).entries;
  std::vector<GridLinkEntry> kept;
  kept.reserve(std::min(entries.size() + 1, kMaxGridLinkEntries));
  // Both lists get their full capacity before an old entry is moved, so the push_backs in the loop
  // do not allocate and cannot fail halfway with `entries` partly emptied.
  dropped.reserve(entries.size());
  kept.push_back({grid, mode, std::move(links)});
  uint64_t total = entry_bytes(kept.front());
  for (GridLinkEntry& e : entries) {
    if (e.grid == grid && e.mode == mode) {
      dropped.push_back(std::move(e));
      continue;
    }
    // Dropped entries stay in the total, so what is kept is a prefix: with 60 MiB new, then 10 and
    // 1, the 10 is dropped at 70 and the 1 at 71, although 60 + 1 would fit.
    total += entry_bytes(e);
    if (kept.size() < kMaxGridLinkEntries && total <= kGridLinkBudgetBytes)
      kept.push_back(std::move(e));
    else
      dropped.push_back(std::move(e));
  }
  entries.swap(kept);
  // `kept` (the old, emptied list) goes with the lock; `dropped` after it.
}

std::vector<GridLinkEntry> grid_link_cache_entries(const StreetLayer& layer) {
  std::lock_guard<std::mutex> lock(layer.grid_link_cache.mutex());
  // The copy is made before the lock is released; it shares the link lists and does not duplicate
  // them.
  return locked_cache(layer.grid_link_cache).entries;
}

std::string grid_link_cache_text(const StreetLayer& layer) {
  std::lock_guard<std::mutex> lock(layer.grid_link_cache.mutex());
  std::string s = "[";
  bool first = true;
  for (const GridLinkEntry& e : locked_cache(layer.grid_link_cache).entries) {
    if (!first) s += ", ";
    first = false;
    const size_t n = e.links ? e.links->size() : 0;
    s += std::string(mode_name(e.mode)) + " at zoom " + std::to_string(e.grid.zoom) + ": " +
         std::to_string(n) + " cells, " + std::to_string(entry_bytes(e)) + " bytes";
  }
  return s + "]";
}

}  // namespace velkora
