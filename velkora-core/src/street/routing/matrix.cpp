/*
 * Computes the grid of whole-minute street travel times, and offers one row of it as a repeated
 * sequence. The options and the scenario come first, then the router, then an attempt through the
 * contraction hierarchy when the layer is unchanged. Otherwise one team of workers takes chunks of
 * points from a shared queue, waits at a phase gate until the target set exists, and then takes
 * rows from a second queue. The links, terms and targets are written before the gate opens and
 * only read after it, while each row belongs to the worker that took it.
 */
#include "street/routing/matrix.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "street/ch/matrix.hpp"
#include "street/routing/router.hpp"
#include "street/scenario/apply.hpp"
#include "street/routing/search.hpp"
#include "parallel/workers.hpp"
#include "base/text.hpp"

namespace velkora {

// Each index writes its own slot of the result, so the order is that of the points whatever thread
// links them. After a cancel the slots not reached keep a default linkage, which looks like an
// unlinkable point, so the result must not be used without checking the flag.
std::vector<Linkage> link_points_with(const StreetLayer& layer, std::span<const GeoPoint> points,
                                      StreetMode mode, const PointLinker& link, size_t n_threads,
                                      const CancelFlag& cancel) {
  std::vector<Linkage> out(points.size());
  for_each_chunk(
      points.size(), link_chunk(points.size(), n_threads), n_threads, &cancel, [](size_t) { return std::vector<uint32_t>(); },
      [&](std::vector<uint32_t>& scratch, size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) out[i] = link(layer, points[i], mode, scratch);
      });
  return out;
}

Result<StreetTimeMatrix, CoreError> street_travel_time_matrix(
    const StreetLayer& layer, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, StreetMode mode, const StreetOptions& options,
    const PointLinker& link) {
  VK_CHECK(check_street_options(options));
  VK_TRY(std::unique_ptr<StreetLayer> copy,
         apply_scenario(layer, options.scenario, mode == StreetMode::Car));
  // The copy is null when the scenario changes nothing. It is owned here for the whole call
  // because the router, the searches and the targets are all built on route_layer.
  const StreetLayer& route_layer = copy ? *copy : layer;
  const StreetRouter router =
      build_street_router(route_layer, mode, router_speeds(options.walk_speed, options.bike_speed, mode),
                          options.max_lts);
  if (!copy) {
    // An empty optional means the hierarchy does not serve this request, and the searches below do
    // the work instead.
    VK_TRY(std::optional<StreetTimeMatrix> ch,
           try_ch_matrix(layer, router, origins, destinations, options, link));
    if (ch) return std::move(*ch);
  }
  // Seconds, as the searches count them: 120 minutes give 7,200.
  const int32_t limit = options.max_trip_duration * 60;
  const CancelFlag& cancel = options.cancel;
  const size_t n_orig = origins.size(), n_dest = destinations.size();

  StreetTimeMatrix m;
  m.n_origins = n_orig;
  m.n_destinations = n_dest;
  // Each row is written whole by the worker that routes its origin.
  m.cells.resize(n_orig * n_dest);
  // Without this test a call with no points would have no chunk, so no worker would complete the
  // last one and phase would stay 0.
  if (!m.cells.empty()) {
    const int32_t max_minutes = options.max_trip_duration;
    // One team of workers links every point, then routes the origins. The
    // links are made by chunks: the destinations to the network's own layer
    // (also under a scenario), with their terms, and the origins to the layer
    // routed on. The worker that completes the last chunk makes the target
    // set (only the destinations' street vertices are read after a search)
    // and lets the others go on to the rows.
    std::vector<Linkage> dest_links(n_dest), orig_links(n_orig);
    std::vector<DestinationTerms> dest_terms(n_dest);
    // Destinations take the indices below n_dest and origins follow: with 50 destinations, index
    // 70 is origin 20.
    const size_t n_points = n_dest + n_orig;
    const size_t chunk = link_chunk(n_points, options.n_threads);
    // Rounded up so that a short last chunk counts too: 10 points in chunks of 4 make 3 chunks.
    const size_t n_chunks = (n_points + chunk - 1) / chunk;
    ChunkQueue points(n_points, chunk, "point queue");
    std::atomic<size_t> chunks_linked{0};
    // 0 while linking, 1 once the targets are set, 2 when linking stopped.
    std::atomic<uint32_t> phase{0};
    // The release store pairs with the acquire load at the gate, so a worker that reads 1 also
    // sees the links, terms and targets written by the others.
    const auto set_phase = [&](uint32_t p) {
      phase.store(p, std::memory_order_release);
      phase.notify_all();
    };
    // Declared outside the team because one worker fills them and the others read them.
    std::optional<TargetSet> target_set;
    SearchTargets targets;
    // A chunk is one row of n_dest cells, so its index is the origin and its begin the row's first
    // cell: with 4 destinations, index 2 begins at cell 8.
    ChunkQueue rows(m.cells.size(), n_dest, "row queue");
    // As many workers as the rows or the chunks of points need.
    run_scoped_workers(worker_count(options.n_threads, std::max(n_orig, n_chunks)), [&](size_t) {
      {
        std::vector<uint32_t> scratch;
        try {
          while (!cancel.is_cancelled()) {
            auto c = points.take();
            if (!c) break;
            for (size_t i = c->begin, e = c->begin + c->count; i < e; ++i) {
              if (i < n_dest) {
                dest_links[i] = link(layer, destinations[i], mode, scratch);
                // Terms are made only for found links; the row loop skips the others before it
                // would read theirs.
                if (dest_links[i].found)
                  dest_terms[i] = destination_terms(route_layer, router, dest_links[i]);
              } else {
                orig_links[i - n_dest] = link(route_layer, origins[i - n_dest], mode, scratch);
              }
            }
            // The previous count reaches n_chunks - 1 for exactly one worker. Its acquire side
            // makes the links of the other chunks visible before the target set reads them.
            if (chunks_linked.fetch_add(1, std::memory_order_acq_rel) + 1 == n_chunks) {
              target_set.emplace(route_layer, dest_links);
              targets = target_set->targets();
              set_phase(1);
            }
          }
        } catch (...) {
          set_phase(2);  // no worker waits for links that will not come
          throw;
        }
        // A cancelled worker leaves chunks untaken, so the count may never reach n_chunks and
        // waiting workers must be let go here. Replacing a 1 by 2 does no harm, as the result is
        // dropped anyway.
        if (cancel.is_cancelled()) set_phase(2);
      }
      uint32_t p;
      while ((p = phase.load(std::memory_order_acquire)) == 0) phase.wait(0, std::memory_order_acquire);
      if (p != 1) return;
      // One search state per worker, reused from row to row, so no two searches share labels.
      StreetSearchState state = new_street_search_state(route_layer);
      while (!cancel.is_cancelled()) {
        auto next_row = rows.take();
        if (!next_row) break;
        const size_t o = next_row->index;
        StreetCell* row = m.cells.data() + next_row->begin;
        const Linkage& ol = orig_links[o];
        if (!ol.found) {
          std::fill(row, row + n_dest, StreetCell{});
          continue;
        }
        route_from_origin(route_layer, router, ol, limit, state, &targets);
        for (size_t d = 0; d < n_dest; ++d) {
          row[d] = StreetCell{};
          const Linkage& dl = dest_links[d];
          if (!dl.found) continue;
          auto t = time_to_destination(router, ol, dl, dest_terms[d], state);
          if (!t) continue;
          // Truncated before the comparison: with a limit of 120, 7,259 s give 120 and count,
          // while 7,260 s give 121 and stay unreached.
          int64_t minutes = *t / 60;
          if (minutes <= max_minutes) row[d] = {1, static_cast<int32_t>(minutes)};
        }
      }
    });
  }
  // Also covers an empty matrix, for which no worker ran.
  if (cancel.is_cancelled()) return err(CoreError::cancelled());
  return m;
}

Result<StreetTimeMatrix, CoreError> run_street_ttm(const Network& network,
                                                   std::span<const GeoPoint> origins,
                                                   std::span<const GeoPoint> destinations,
                                                   StreetMode mode, const StreetOptions& options) {
  const PointLinker link = [](const StreetLayer& layer, GeoPoint p, StreetMode m,
                              std::vector<uint32_t>& scratch) {
    return link_point_standard(layer, p.lat, p.lon, m, scratch);
  };
  return street_travel_time_matrix(network.street_layer, origins, destinations, mode, options, link);
}

StreetMatrixRow::StreetMatrixRow(const StreetTimeMatrix& m, size_t row, size_t n, size_t repeat)
    : row_(nullptr), n_(n), repeat_(repeat) {
  if (n > 0 && repeat > 0) {
    // A request for no values skips the check and leaves row_ null, which is never read because
    // size() is 0. A bad row is reported with column 0, a row that is too short with the first
    // column past its end.
    if (row >= m.n_origins || n > m.n_destinations) {
      size_t col = row >= m.n_origins ? 0 : m.n_destinations;
      internal_error("(" + std::to_string(row) + ", " + std::to_string(col) + ") is outside a " +
                     std::to_string(m.n_origins) + " x " + std::to_string(m.n_destinations) +
                     " matrix");
    }
    row_ = m.cells.data() + row * m.n_destinations;
  }
}

int32_t StreetMatrixRow::operator[](size_t i) const noexcept {
  // With repeat 2, the values 0 and 1 read column 0, and 2 and 3 read column 1.
  const StreetCell& c = row_[i / repeat_];
  return c.reached ? c.minutes : std::numeric_limits<int32_t>::max();
}

}  // namespace velkora
