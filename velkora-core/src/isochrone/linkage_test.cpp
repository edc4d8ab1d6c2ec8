// Grid links and their cache: every cell's Linkage against the linker
// called at 300 m and then 1,600 m on zoom-11 grids of the shared atlanta
// and portland streets, for every mode and thread count; the chunks of a
// linking; the cache's hits, keys, eviction by count and by bytes,
// cancellation, concurrent requests, clearing and its description.
#include "isochrone/linkage.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "isochrone/grid.hpp"
#include "street/scenario/layer.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

constexpr StreetMode kModes[] = {StreetMode::Walk, StreetMode::Bicycle, StreetMode::Car};

TEST(GridLinks, EveryCellIsItsCentreLinkedAt300ThenAt1600MetresForAnyThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "portland"}) {
    const StreetLayer& layer = testing::shared_network(area).street_layer;
    const WebMercatorGrid grid = *grid_for_network(layer, 11);
    const size_t n = static_cast<size_t>(grid_cell_count(grid));
    for (const StreetMode mode : kModes) {
      std::vector<uint32_t> scratch;
      std::vector<Linkage> want(n);
      size_t wide = 0, unlinked = 0;
      for (size_t i = 0; i < n; ++i) {
        const GeoPoint c = cell_centre(grid, i);
        // The wide search runs only where the narrow one finds nothing, so a cell with a match
        // inside 300 m keeps the result of the first call.
        want[i] = link_point_to_street(layer, c.lat, c.lon, 300.0, mode, scratch);
        if (!want[i].found) {
          want[i] = link_point_to_street(layer, c.lat, c.lon, 1600.0, mode, scratch);
          (want[i].found ? wide : unlinked) += 1;
        }
      }
      // Both fallbacks occur: cells linked only within 1,600 m, and cells
      // linked nowhere (kept with found = 0).
      EXPECT_GT(wide, 0u) << area;
      EXPECT_GT(unlinked, 0u) << area;
      // The expected list was built on this thread alone. Each thread count must reproduce it cell
      // for cell, whichever worker takes which chunk.
      for (const size_t threads : {1u, 2u, 15u}) {
        const std::vector<Linkage> got = link_grid_cells(layer, grid, mode, threads, new_cancel_flag());
        ASSERT_EQ(got.size(), n);
        // Mismatches are counted and the first index kept, so a failure prints one line per run
        // instead of one per cell.
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < n; ++i)
          if (!(got[i] == want[i]) && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << area << " " << street_mode_text(mode) << " on " << threads
                             << " threads, first at cell " << first;
      }
    }
  }
}

// A copy of the atlanta layer: its own, empty cache.
StreetLayer atlanta_copy() { return testing::shared_network("atlanta").street_layer; }

// A grid of w by 3 cells whose corner is the middle of the network's own grid at that zoom, so
// that it lies over the streets' extent. The defaults give 4 * 3 = 12 cells; each dx moves the
// west edge and so makes another cache key.
WebMercatorGrid small_grid(const StreetLayer& l, int32_t dx = 0, int32_t zoom = 11, int32_t w = 4) {
  const WebMercatorGrid g = *grid_for_network(l, zoom);
  return *new_grid(g.west + g.width / 2 + dx, g.north + g.height / 2, w, 3, zoom);
}

// The mode is left out, so this tells entries apart only where a test gives them different grids.
std::vector<WebMercatorGrid> cached_grids(const StreetLayer& l) {
  std::vector<WebMercatorGrid> out;
  for (const GridLinkEntry& e : grid_link_cache_entries(l)) out.push_back(e.grid);
  return out;
}

TEST(GridLinks, ASecondRequestSharesTheCachedListAndOtherKeysAreOtherEntries) {
  VK_REQUIRE_SHARED_DATA();
  StreetLayer layer = atlanta_copy();
  ASSERT_TRUE(grid_link_cache_entries(layer).empty());
  const WebMercatorGrid g = small_grid(layer);
  const GridLinks first = *grid_links(layer, g, StreetMode::Walk, 2, new_cancel_flag());
  ASSERT_EQ(first->size(), 12u);
  // The list that went through the cache holds the same values as one linked directly on a single
  // thread.
  EXPECT_EQ(*first, link_grid_cells(layer, g, StreetMode::Walk, 1, new_cancel_flag()));
  // Another mode, and grids that differ in one field each.
  WebMercatorGrid other[5] = {g, g, g, g, g};
  other[0].zoom = 12;
  other[1].west += 1;
  other[2].north += 1;
  other[3].width += 1;
  other[4].height += 1;
  const GridLinks car = *grid_links(layer, g, StreetMode::Car, 2, new_cancel_flag());
  // `first` is still held here, so its address cannot be reused by a later list: a different
  // pointer means a different list.
  EXPECT_NE(car.get(), first.get());
  for (const WebMercatorGrid& o : other) EXPECT_NE((*grid_links(layer, o, StreetMode::Walk, 2, new_cancel_flag())).get(), first.get());
  std::vector<GridLinkEntry> entries = grid_link_cache_entries(layer);
  // Seven keys: g for Walk, g for Car and the five variants. The newest is in front, so the
  // variants take 0 to 4, Car is at 5 and the first request, g for Walk, is at 6.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[6].grid, g);
  EXPECT_EQ(entries[5].mode, StreetMode::Car);
  // The hit gives the very list and moves its entry to the front; the others
  // keep their order.
  const GridLinks again = *grid_links(layer, g, StreetMode::Walk, 2, new_cancel_flag());
  EXPECT_EQ(again.get(), first.get());
  const std::vector<GridLinkEntry> after = grid_link_cache_entries(layer);
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after[0].grid, g);
  EXPECT_EQ(after[0].mode, StreetMode::Walk);
  // The entry from place 6 is now in front, so the old places 0 to 5 are found at 1 to 6.
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(after[i].links.get(), entries[i - 1].links.get()) << i;
}

TEST(GridLinks, TenGridsKeepTheNineNewestNewestFirst) {
  VK_REQUIRE_SHARED_DATA();
  StreetLayer layer = atlanta_copy();
  std::vector<WebMercatorGrid> grids;
  for (int32_t k = 0; k < 10; ++k) {
    // The shift k alone makes ten different keys, from dx = 0 to dx = 9.
    grids.push_back(small_grid(layer, k));
    ASSERT_TRUE(grid_links(layer, grids.back(), StreetMode::Bicycle, 1, new_cancel_flag()).ok());
  }
  // Nine steps from the back run from dx = 9 down to dx = 1; the first grid, dx = 0, is the one
  // evicted.
  const std::vector<WebMercatorGrid> want(grids.rbegin(), grids.rbegin() + 9);
  EXPECT_EQ(cached_grids(layer), want);
}

// Default links serve here because the cache looks only at the list's length, which lets the
// budget be tested without linking millions of cells.
GridLinks made_up(size_t cells) { return std::make_shared<const std::vector<Linkage>>(cells); }

TEST(GridLinks, TheByteBudgetKeepsTheLongestPrefixThatFitsAndNeverLessThanTheNewest) {
  StreetLayer layer;
  // The three grids differ only in their west edge. Each list counts as 838,860 * 40 = 33,554,400
  // bytes.
  const WebMercatorGrid a{10, 0, 0, 838860, 1}, b{10, 1, 0, 838860, 1}, c{10, 2, 0, 838860, 1};
  // Two entries of 838,860 cells fit (67,108,800 bytes); a third evicts the oldest.
  cache_grid_links(layer, a, StreetMode::Walk, made_up(838860));
  cache_grid_links(layer, b, StreetMode::Walk, made_up(838860));
  EXPECT_EQ(cached_grids(layer), (std::vector<WebMercatorGrid>{b, a}));
  // c and b together come to 67,108,800 bytes, 64 under the budget; a would bring the total to
  // 100,663,200 and is dropped.
  cache_grid_links(layer, c, StreetMode::Walk, made_up(838860));
  EXPECT_EQ(cached_grids(layer), (std::vector<WebMercatorGrid>{c, b}));
  // The same key again replaces its entry instead of adding one.
  const GridLinks b2 = made_up(838860);
  // The old entry of b is dropped without being counted, so the total is the new b plus c, again
  // 67,108,800 bytes, and c stays behind it.
  cache_grid_links(layer, b, StreetMode::Walk, b2);
  EXPECT_EQ(cached_grids(layer), (std::vector<WebMercatorGrid>{b, c}));
  EXPECT_EQ(grid_link_cache_entries(layer)[0].links.get(), b2.get());

  // Over 64 MiB alone (1,677,722 cells, 67,108,880 bytes): cached alone, and
  // evicted by the next key, however small.
  const WebMercatorGrid big{11, 0, 0, 1677722, 1}, tiny{11, 5, 5, 1, 1};
  cache_grid_links(layer, big, StreetMode::Car, made_up(1677722));
  EXPECT_EQ(cached_grids(layer), (std::vector<WebMercatorGrid>{big}));
  // The newest entry is kept without a budget check, but the older one is checked: 40 + 67,108,880
  // bytes is over the budget, so the big list goes.
  cache_grid_links(layer, tiny, StreetMode::Car, made_up(1));
  EXPECT_EQ(cached_grids(layer), (std::vector<WebMercatorGrid>{tiny}));
  // 1,677,721 cells fit alone within the budget, and with nothing more.
  const WebMercatorGrid fits{11, 0, 0, 1677721, 1};
  // This list counts as 67,108,840 bytes, 24 under the budget. The 40 bytes of the tiny entry
  // would pass it by 16, so even that one is dropped.
  cache_grid_links(layer, fits, StreetMode::Car, made_up(1677721));
  EXPECT_EQ(cached_grids(layer), (std::vector<WebMercatorGrid>{fits}));
  EXPECT_EQ(grid_link_cache_text(layer), "[Car at zoom 11: 1677721 cells, 67108840 bytes]");
}

TEST(GridLinks, ACancelledLinkingCachesNothingAndAHitIgnoresTheFlag) {
  VK_REQUIRE_SHARED_DATA();
  StreetLayer layer = atlanta_copy();
  const WebMercatorGrid g = small_grid(layer);
  const CancelFlag raised = new_cancel_flag();
  cancel(raised);
  // The flag is already up when linking starts; the request still goes through the miss path and
  // reports the cancel after it.
  auto r = grid_links(layer, g, StreetMode::Walk, 2, raised);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(r.error().text(), "the computation was cancelled");
  EXPECT_TRUE(grid_link_cache_entries(layer).empty());
  // The cancelled request left no entry, so this one needs a fresh flag to link the grid and fill
  // the cache.
  const GridLinks linked = *grid_links(layer, g, StreetMode::Walk, 2, new_cancel_flag());
  // The lookup returns before the flag is read, so the same raised flag that failed above now
  // yields the cached list.
  auto hit = grid_links(layer, g, StreetMode::Walk, 2, raised);
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(hit->get(), linked.get());
}

TEST(GridLinks, AThousandCellsAreTwoChunksOnAtMostTwoThreads) {
  VK_REQUIRE_SHARED_DATA();
  const StreetLayer& layer = testing::shared_network("atlanta").street_layer;
  const WebMercatorGrid g = *grid_for_network(layer, 12);
  // 40 * 25 = 1000 cells around the middle of the zoom-12 grid.
  const WebMercatorGrid thousand = *new_grid(g.west + g.width / 2 - 20, g.north + g.height / 2 - 12, 40, 25, 12);
  // At 512 cells a chunk, 1000 cells make one chunk of 512 and one of 488, so 15 requested threads
  // come down to 2.
  EXPECT_EQ(chunk_worker_count(15, 1000, kGridLinkChunk), 2u);
  const std::vector<Linkage> want = link_grid_cells(layer, thousand, StreetMode::Walk, 1, new_cancel_flag());
  // One thread that finds the first chunk taken links exactly cells 512 to 999.
  ChunkQueue queue(1000, kGridLinkChunk);
  const auto taken = queue.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->begin, 0u);
  EXPECT_EQ(taken->count, 512u);
  std::vector<Linkage> out(1000);
  const CancelFlag flag = new_cancel_flag();
  link_grid_chunk_worker(GridLinkWork{flag, queue, thousand, layer, StreetMode::Walk, out});
  size_t linked_before = 0;
  // `found` is added up as a number, so a sum of 0 means that the worker linked no cell of the
  // chunk taken by hand.
  for (size_t i = 0; i < 512; ++i) linked_before += out[i].found;
  EXPECT_EQ(linked_before, 0u);
  // The worker writes each link at its cell number in the whole grid, not at its place within the
  // chunk, so the results line up with `want`.
  for (size_t i = 512; i < 1000; ++i) EXPECT_EQ(out[i], want[i]) << i;
  // The worker goes on until the queue is empty, so nothing is left to take.
  EXPECT_FALSE(queue.take());
  // A raised flag stops a thread before its first chunk.
  ChunkQueue fresh(1000, kGridLinkChunk);
  std::vector<Linkage> none(1000);
  cancel(flag);
  link_grid_chunk_worker(GridLinkWork{flag, fresh, thousand, layer, StreetMode::Walk, none});
  EXPECT_TRUE(fresh.take());
  for (const Linkage& l : none) EXPECT_EQ(l.found, 0u);
}

TEST(GridLinks, ConcurrentRequestsForOneKeyLeaveOneEntry) {
  VK_REQUIRE_SHARED_DATA();
  StreetLayer layer = atlanta_copy();
  const WebMercatorGrid g = *grid_for_network(layer, 10);
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so the results need no lock.
  std::vector<GridLinks> got(4);
  {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
      threads.emplace_back([&, i] { got[i] = *grid_links(layer, g, StreetMode::Car, 2, new_cancel_flag()); });
    // Joining before the vector and the cache are read makes the threads' writes visible here.
    for (std::thread& t : threads) t.join();
  }
  const std::vector<GridLinkEntry> entries = grid_link_cache_entries(layer);
  // Timing decides how many of the four requests link and how many hit. Each insertion drops the
  // older entry of the key, so one is left in either case.
  ASSERT_EQ(entries.size(), 1u);
  bool shared = false;
  for (const GridLinks& l : got) {
    // Values are compared, not pointers: requests that missed together each hold a list of their
    // own.
    EXPECT_EQ(*l, *got[0]);
    // The surviving entry must be a list that some request was given, whichever inserted last.
    shared = shared || l.get() == entries[0].links.get();
  }
  EXPECT_TRUE(shared);
}

TEST(GridLinks, ClearingAndScenarioCopiesStartEmptyWhileHeldListsStay) {
  VK_REQUIRE_SHARED_DATA();
  StreetLayer layer = atlanta_copy();
  const WebMercatorGrid g = small_grid(layer);
  const GridLinks walk = *grid_links(layer, g, StreetMode::Walk, 1, new_cancel_flag());
  ASSERT_TRUE(grid_links(layer, small_grid(layer, 0, 10), StreetMode::Car, 1, new_cancel_flag()).ok());
  // The later request, Car at zoom 10, comes first. Each grid has 4 * 3 = 12 cells and so 12 * 40
  // = 480 bytes.
  EXPECT_EQ(grid_link_cache_text(layer), "[Car at zoom 10: 12 cells, 480 bytes, Walk at zoom 11: 12 cells, 480 bytes]");
  Scenario s;
  s.carspeed_scale = 0.5f;
  auto copy = scenario_street_layer(layer, s);
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(copy->has_value());
  // The scenario's layer begins with no links, while the layer it was made from keeps both of its
  // entries.
  EXPECT_TRUE(grid_link_cache_entries(*(*copy)->layer).empty());
  EXPECT_EQ(grid_link_cache_entries(layer).size(), 2u);
  clear_caches(layer);
  EXPECT_TRUE(grid_link_cache_entries(layer).empty());
  EXPECT_EQ(grid_link_cache_text(layer), "[]");
  EXPECT_EQ(walk->size(), 12u);  // the holder's list outlives the entry
  // `walk` is still held, so its address cannot be in use again: another pointer shows that the
  // grid was linked anew after the clearing.
  EXPECT_NE(grid_links(layer, g, StreetMode::Walk, 1, new_cancel_flag())->get(), walk.get());
}

}  // namespace
}  // namespace velkora
