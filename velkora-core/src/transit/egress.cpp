/*
 * Builds, for each destination, a list of the transit stops that lead to it over the streets, each
 * with a distance or a time. Destinations are first linked to street edges; a stop's box then
 * narrows them down, and the values at both end vertices of a linked edge are joined with the rest
 * of the way. Walking reads those values from tables per stop, while cycling and driving search
 * from each stop. Links and destinations are matched by index, so they must agree in order and
 * number. The lists come out in ascending stop order, and a cancelled run gives no table.
 */
#include "transit/egress.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "isochrone/linkage.hpp"
#include "numerics/fdlibm.hpp"
#include "numerics/jcompat.hpp"
#include "street/routing/router.hpp"
#include "street/routing/search.hpp"
#include "transit/walk.hpp"

namespace velkora {

namespace {

// Points of one chunk of the walking egress.
constexpr size_t kEgressChunk = 4096;
// Bounds of the stops' own searches.
constexpr int32_t kBikeEgressLimitMm = 5000000;
constexpr int32_t kCarEgressLimitS = 1800;
// Walking on the connector to a destination reached by car: 1.3 m/s.
constexpr int32_t kCarEgressWalkMms = 1300;

// (latitude, point) pairs ascending by latitude in IEEE-754 total order
// (-0.0 before +0.0), ties by the point's index; NaN latitudes left out.
struct LatEntry {
  double lat;
  // Index into the caller's whole list of points, even when the entry belongs to the index of a
  // single chunk.
  uint32_t point;
};

// Latitudes are compared through integer keys, and the point's index settles ties, so the result
// does not depend on std::sort being unstable: points 7 and 3 at one latitude come out as 3, 7.
// NaN must be left out beforehand, as it would break the binary searches of latitude_band.
void sort_latitude_index(std::vector<LatEntry>& index) {
  std::sort(index.begin(), index.end(), [](const LatEntry& a, const LatEntry& b) {
    const int64_t ka = java_double_key(a.lat), kb = java_double_key(b.lat);
    return ka != kb ? ka < kb : a.point < b.point;
  });
}

// The entries with min_lat < latitude < max_lat.
std::span<const LatEntry> latitude_band(const std::vector<LatEntry>& index, const DegreeBox& box) {
  // Both bounds are exclusive: upper_bound steps over entries equal to min_lat, and lower_bound
  // stops before those equal to max_lat. With latitudes 1, 2, 3, 4 and a box from 1 to 4, the band
  // is 2, 3.
  auto first = std::upper_bound(index.begin(), index.end(), box.min_lat,
                                [](double v, const LatEntry& e) { return v < e.lat; });
  auto end = std::lower_bound(index.begin(), index.end(), box.max_lat,
                              [](const LatEntry& e, double v) { return e.lat < v; });
  // Covers a box that falls between two entries, an empty index and a box whose bounds are
  // reversed. It must come before &*first, since first may be the end of the index.
  if (end <= first) return {};
  return {&*first, static_cast<size_t>(end - first)};
}

// Strict at both ends, like the latitude band. A NaN longitude fails the comparisons, so such a
// point is in no box.
bool inside_longitudes(const DegreeBox& box, double lon) noexcept {
  return box.min_lon < lon && lon < box.max_lon;
}

// The distance at `vertex` in a walk table, kUnreached when absent.
int32_t table_distance(const std::vector<std::pair<uint32_t, int32_t>>& table, uint32_t vertex) {
  // The binary search needs the table in ascending order of vertex.
  auto it = std::lower_bound(table.begin(), table.end(), vertex,
                             [](const std::pair<uint32_t, int32_t>& e, uint32_t v) { return e.first < v; });
  // lower_bound stops at the first vertex not below the one sought, so equality has to be tested:
  // in a table with vertices 3 and 7, a search for 5 lands on 7 and gives kUnreached.
  return it != table.end() && it->first == vertex ? it->second : kUnreached;
}

// One link per destination, each found one on `street`.
void check_links(const StreetLayer& street, size_t destinations, std::span<const Linkage> links) {
  if (destinations != links.size())
    internal_error(std::to_string(links.size()) + " links for " + std::to_string(destinations) +
                   " destinations");
  // The builders index their arrays per vertex with these numbers and rely on this check. Setting
  // the lowest bit tests the higher edge of the pair, so edge 6 passes only if edge 7 exists too.
  // Links that were not found are skipped here, so their other fields must not be read later.
  for (const Linkage& l : links)
    if (l.found && (l.from_vertex >= street.vertex_count() || l.to_vertex >= street.vertex_count() ||
                    (l.edge | 1u) >= street.edge_count()))
      internal_error("a destination link outside the street layer");
}

// The stop's street vertex, which the egress builders only look at for
// stops that have one.
uint32_t stop_vertex_of(const TransitLayer& transit, const StreetLayer& street, StopIdx stop) {
  if (stop.pos() >= transit.stop_vertex.size())
    internal_error("stop " + std::to_string(stop.value()) + " outside the transit layer");
  const int32_t v = transit.stop_vertex[stop];
  // A negative entry marks a stop without a street vertex. street_egress_to skips such stops
  // before it calls this; the walking builders come here just for stops that have a walk table, so
  // a table for a stop without a vertex ends in this error.
  if (v < 0 || static_cast<size_t>(v) >= street.vertex_count())
    internal_error("stop " + std::to_string(stop.value()) + " has no street vertex");
  return static_cast<uint32_t>(v);
}

// ---- the cycling distance search -------------------------------------------

// The distance search of a bicycle (riding or pushed: any edge open to
// walking or cycling) from `link` within kBikeEgressLimitMm: afterwards
// scratch.vertex_best holds the distance of every vertex in `reached`, and
// the caller resets those entries.
void bike_distances(const StreetLayer& street, const Linkage& link, DistanceScratch& s,
                    std::vector<uint32_t>& reached) {
  constexpr uint32_t kAllowed = edge_flags::kWalk | edge_flags::kBicycle;
  // The two directions of a street are neighbouring edge numbers, and clearing the lowest bit
  // gives the even one: a link on edge 13 becomes the pair 12 and 13.
  const uint32_t fwd = link.edge & ~1u;
  if ((fwd | 1u) >= street.edge_count())
    internal_error("link edge " + std::to_string(link.edge) + " outside the street layer");
  // The scratch is reused from stop to stop, so the heap has to be emptied before the new start
  // labels go in.
  empty_distance_heap(s);
  // The search starts in both directions from the link point: the odd edge carries the distance to
  // from_vertex, the even one that to to_vertex. With 2000 mm off the street, 30000 mm to one end
  // and 70000 mm to the other, the labels are 32000 and 72000. The saturating sum keeps a large
  // value from wrapping to a negative distance.
  label_edge(s, fwd | 1u, saturating_add_i32(link.off_street_mm, link.along_from_mm));
  label_edge(s, fwd, saturating_add_i32(link.off_street_mm, link.along_to_mm));
  expand_distance_search(street, s, kAllowed, kBikeEgressLimitMm);
  collect_vertex_distances(street, s, reached);
}

// One worker's workspace of street_egress_by_mode, made at its first stop.
struct StopSearchWorkspace {
  std::vector<uint32_t> candidates;  // linker scratch
  // Made at the worker's first cycling search and kept for its later stops; a run by car leaves it
  // empty, as a run by bicycle does with `car`.
  std::optional<DistanceScratch> bike;
  std::vector<uint32_t> reached;
  std::vector<uint32_t> inside;  // the destinations in a stop's box, in latitude order
  std::optional<StreetSearchState> car;
};

}  // namespace

// ---- destinations ---------------------------------------------------------------

Result<DestinationLinks, CoreError> link_destinations(const Destinations& destinations,
                                                      const StreetLayer& layer, StreetMode mode,
                                                      size_t n_threads, const CancelFlag& cancel) {
  // A grid takes precedence: when one is set, the points are not looked at.
  if (destinations.grid) return grid_links(layer, *destinations.grid, mode, n_threads, cancel);
  auto links = link_destinations_expanded(layer, destinations.points, mode, n_threads, cancel);
  if (!links.ok()) return err(std::move(links).error());
  return DestinationLinks(std::make_shared<const std::vector<Linkage>>(std::move(links).value()));
}

Result<std::vector<Linkage>, CoreError> link_destinations_expanded(
    const StreetLayer& layer, std::span<const GeoPoint> points, StreetMode mode, size_t n_threads,
    const CancelFlag& cancel) {
  std::vector<Linkage> links = link_points(layer, points, mode, n_threads, cancel);
  // link_points returns a plain vector that cannot report a cancellation, so the flag is read
  // afterwards. Otherwise links from an interrupted run could pass for a full result. A
  // cancellation that arrives after the last link discards the result as well.
  if (cancel.is_cancelled()) return err(CoreError::cancelled());
  return links;
}

// ---- boxes --------------------------------------------------------------------------

DegreeBox search_envelope(const TransitLayer& transit, const StreetLayer& street, StopIdx stop,
                          double radius_m) {
  // The vertex coordinates are degrees times 1e7, held here as doubles, so adding or subtracting
  // the offsets below cannot overflow an integer.
  const uint32_t v = stop_vertex_of(transit, street, stop);
  const double lat = street.vertex_lat[v];
  const double lon = street.vertex_lon[v];
  // The radius as a share of the full circle in metres, turned into degrees: 1000 m gives about
  // 0.00899 degrees, or some 89900 of the stored units.
  const double dlat_deg = radius_m / 40041438.5 * 360;
  const int32_t dlat = saturating_i32(dlat_deg * 10000000.0);
  // A degree of longitude gets shorter away from the equator, so the same radius spans more of
  // them: at latitude 60 the cosine is 0.5 and dlon is twice dlat. Close to a pole the quotient
  // becomes huge, and the saturating conversion caps it at the int32 range.
  const double c = fdlibm_cos(std::fabs(lat) / 10000000.0 * 0.017453292519943295);
  const int32_t dlon = saturating_i32((dlat_deg / c) * 10000000.0);
  return {(lat - dlat) / 1e7, (lat + dlat) / 1e7, (lon - dlon) / 1e7, (lon + dlon) / 1e7};
}

// ---- values through a link ---------------------------------------------------------

int32_t distance_via_link(int32_t at_from, int32_t at_to, const Linkage& link) noexcept {
  if (!link.found) return kUnreached;
  // Sums are taken in 64 bits and start from kUnreached as the upper bound, so the narrowing at
  // the end loses nothing and a sum beyond kUnreached counts as unreached. With 50000 at one end
  // plus 3000 along, 48000 at the other plus 9000 along, and 2000 off the street, the result is
  // 55000, though the second end itself is nearer.
  int64_t best = kUnreached;
  if (at_from != kUnreached)
    best = std::min<int64_t>(best, int64_t{at_from} + link.along_from_mm + link.off_street_mm);
  if (at_to != kUnreached)
    best = std::min<int64_t>(best, int64_t{at_to} + link.along_to_mm + link.off_street_mm);
  return static_cast<int32_t>(best);
}

int32_t egress_time_via_link(const StreetLayer& street, std::span<const int32_t> vertex_times,
                             const Linkage& link) {
  if (!link.found) return kUnreached;
  const uint32_t fwd = link.edge & ~1u;
  // vertex_times comes from the caller and may differ in size from the street layer, so the end
  // vertices are checked against it here and not just in check_links.
  if (fwd >= street.edge_count() || link.from_vertex >= vertex_times.size() ||
      link.to_vertex >= vertex_times.size())
    internal_error("destination edge " + std::to_string(link.edge) + " outside the street layer");
  const int32_t ta = vertex_times[link.from_vertex], tb = vertex_times[link.to_vertex];
  if (ta == kUnreached && tb == kUnreached) return kUnreached;
  // From cm/s to mm/s, so that the lengths in millimetres divide to seconds: 1000 becomes 10000.
  // The even edge's speed serves for both directions.
  const int32_t speed =
      saturating_i32(static_cast<float>(street.car_speed_cms[fwd] / 100.0) * 1000.0f);
  // A zero speed would divide by zero below, so a destination on such an edge counts as unreached
  // even if its end vertices have times.
  if (speed <= 0) return kUnreached;
  // Each part is cut to whole seconds on its own. For 2500 mm off the street, 25000 mm along at
  // 10000 mm/s and 600 s at the vertex, that is 1 + 2 + 600 = 603 s.
  const int32_t walk = link.off_street_mm / kCarEgressWalkMms;
  int64_t best = kUnreached;
  if (ta != kUnreached) best = std::min<int64_t>(best, int64_t{ta} + walk + link.along_from_mm / speed);
  if (tb != kUnreached) best = std::min<int64_t>(best, int64_t{tb} + walk + link.along_to_mm / speed);
  return static_cast<int32_t>(best);
}

// ---- walking egress ------------------------------------------------------------------

std::optional<EgressTable> walk_egress_to_points(const TransitLayer& transit,
                                                 const StopWalkTables& walk_tables,
                                                 const StreetLayer& street,
                                                 std::span<const GeoPoint> points,
                                                 std::span<const Linkage> links, size_t n_threads,
                                                 const CancelFlag& cancel) {
  check_links(street, points.size(), links);
  if (walk_tables.size() != transit.stop_vertex.size())
    internal_error("the walk tables do not belong to this transit layer");
  struct Job {
    StopIdx stop;
    const std::vector<std::pair<uint32_t, int32_t>>* table;
    DegreeBox box;
  };
  std::vector<Job> jobs;
  for (size_t s = 0; s < walk_tables.size(); ++s) {
    if (!walk_tables[s]) continue;
    const StopIdx stop = StopIdx::at(s);
    // Jobs hold pointers into walk_tables, which must stay unchanged until the workers are done.
    // They are added in ascending stop order, which later sets the order of each destination's
    // list.
    jobs.push_back({stop, &*walk_tables[s], search_envelope(transit, street, stop, kWalkEgressRadiusM)});
  }
  EgressTable table(points.size());
  // Per worker: the chunk's latitude index, and a distance per street
  // vertex (kUnreached between jobs) that a job fills from its walk table
  // when its band holds enough points to repay that (about one point per
  // eleven table entries: two binary searches cost some 22 steps, filling
  // and clearing the table two per entry); otherwise the points' two
  // vertices are looked up in the table itself.
  struct Workspace {
    std::vector<LatEntry> index;
    std::vector<int32_t> at_vertex;
  };
  const bool done = for_each_chunk(
      points.size(), kEgressChunk, n_threads, &cancel,
      [](size_t) {
        Workspace w;
        w.index.reserve(kEgressChunk);
        return w;
      },
      [&](Workspace& w, size_t begin, size_t end) {
        w.index.clear();
        for (size_t i = begin; i < end; ++i)
          if (!std::isnan(points[i].lat)) w.index.push_back({points[i].lat, static_cast<uint32_t>(i)});
        sort_latitude_index(w.index);
        for (const Job& job : jobs) {
          const std::span<const LatEntry> band = latitude_band(w.index, job.box);
          if (band.empty()) continue;
          // For a table of 1100 entries, a band of 100 points is worth the filling, while 99
          // points (99 * 11 = 1089) are looked up one by one. Both ways give the same distances.
          const bool filled = band.size() * 11 >= job.table->size();
          if (filled) {
            // Allocated at the first job that needs it, so a worker with sparse bands does without
            // an array over all vertices. Later jobs count on finding kUnreached everywhere.
            if (w.at_vertex.empty()) w.at_vertex.assign(street.vertex_count(), kUnreached);
            for (const auto& [v, mm] : *job.table) w.at_vertex[v] = mm;
          }
          for (const LatEntry& e : band) {
            if (!inside_longitudes(job.box, points[e.point].lon)) continue;
            const Linkage& link = links[e.point];
            if (!link.found) continue;
            const int32_t d =
                filled ? distance_via_link(w.at_vertex[link.from_vertex], w.at_vertex[link.to_vertex], link)
                       : distance_via_link(table_distance(*job.table, link.from_vertex),
                                           table_distance(*job.table, link.to_vertex), link);
            // Needs no lock: a point belongs to one chunk, so one worker alone appends to its
            // list. The value stays in millimetres.
            if (d != kUnreached) table[e.point].emplace_back(job.stop, d);
          }
          // Clears just the entries this table set, which costs far less than resetting every
          // vertex. Skipping it would leak this stop's distances into the next job.
          if (filled)
            for (const auto& [v, mm] : *job.table) w.at_vertex[v] = kUnreached;
        }
      },
      "walk egress queue");
  // A cancelled run may have filled part of the table, so nothing is returned instead.
  if (!done) return std::nullopt;
  return table;
}

std::optional<EgressTable> walk_egress_to_grid(const TransitLayer& transit,
                                               const StopWalkTables& walk_tables,
                                               const StreetLayer& street,
                                               const WebMercatorGrid& grid,
                                               std::span<const Linkage> links,
                                               int32_t walk_speed_mm_s, int32_t limit_s,
                                               size_t n_threads, const CancelFlag& cancel) {
  const size_t n_cells = grid_cell_count(grid);
  check_links(street, n_cells, links);
  if (walk_tables.size() != transit.stop_vertex.size())
    internal_error("the walk tables do not belong to this transit layer");
  // The speed divides distances below, so zero must be refused before any worker starts.
  if (walk_speed_mm_s < 1) internal_error("a walking speed below 1 mm/s");
  struct Job {
    StopIdx stop;
    const std::vector<std::pair<uint32_t, int32_t>>* table;
    GridWindow window;
  };
  std::vector<Job> jobs;
  for (size_t s = 0; s < walk_tables.size(); ++s) {
    if (!walk_tables[s]) continue;
    const StopIdx stop = StopIdx::at(s);
    const DegreeBox box = search_envelope(transit, street, stop, kWalkEgressRadiusM);
    // A stop whose box misses the grid gets no job.
    if (auto w = grid_window(grid, box.min_lat, box.max_lat, box.min_lon, box.max_lon))
      jobs.push_back({stop, &*walk_tables[s], *w});
  }
  const size_t width = static_cast<size_t>(grid.width);
  EgressTable table(n_cells);
  // Chunks of whole rows; each worker spreads one stop's walk table at a
  // time over its distance per street vertex (kUnreached between jobs).
  const bool done = for_each_chunk(
      n_cells, kGridEgressChunkRows * width, n_threads, &cancel,
      [&](size_t) { return std::vector<int32_t>(street.vertex_count(), kUnreached); },
      [&](std::vector<int32_t>& at_vertex, size_t begin, size_t end) {
        // Chunks begin at a row start because their size is a multiple of the width. `end` is
        // exclusive, hence the - 1: with width 100, cells 400 to 800 are rows 4 to 7.
        const size_t r0 = begin / width, r1 = (end - 1) / width;
        for (const Job& job : jobs) {
          // Cuts the stop's window to the rows of this chunk: window rows 6 to 12 against chunk
          // rows 4 to 7 leave 6 and 7. The empty case is left before the table is spread, so there
          // is nothing to undo.
          const size_t first = std::max(r0, job.window.first_row);
          const size_t last = std::min(r1, job.window.last_row);
          if (first > last) continue;
          for (const auto& [v, mm] : *job.table) at_vertex[v] = mm;
          for (size_t r = first; r <= last; ++r)
            for (size_t c = job.window.first_col; c <= job.window.last_col; ++c) {
              const size_t cell = r * width + c;
              const Linkage& link = links[cell];
              if (!link.found) continue;
              const int32_t d = distance_via_link(at_vertex[link.from_vertex], at_vertex[link.to_vertex], link);
              if (d == kUnreached) continue;
              // Whole seconds, rounded down, and the limit is exclusive: at 1300 mm/s with a limit
              // of 600 s, 779999 mm gives 599 and is kept, while 780000 mm gives 600 and is
              // dropped.
              const int32_t t = d / walk_speed_mm_s;
              if (t < limit_s) table[cell].emplace_back(job.stop, t);
            }
          for (const auto& [v, mm] : *job.table) at_vertex[v] = kUnreached;
        }
      },
      "grid walk egress queue");
  if (!done) return std::nullopt;
  return table;
}

// ---- cycling and driving egress ---------------------------------------------------------

namespace {

// street_egress_by_mode over any form of destinations: `inside(box, out)`
// appends to `out` the destinations with a found link that a stop with that
// box visits, in the order they are visited.
template <class Inside>
std::optional<EgressTable> street_egress_to(const StreetLayer& street, const TransitLayer& transit,
                                            StreetMode mode, size_t n_destinations,
                                            std::span<const Linkage> links, size_t n_threads,
                                            const CancelFlag& cancel, Inside&& inside) {
  check_links(street, n_destinations, links);
  if (mode == StreetMode::Walk) internal_error("street egress by bicycle or car");
  const bool by_car = mode == StreetMode::Car;
  const double radius = by_car ? kCarEgressRadiusM : kBikeEgressRadiusM;

  // Built once before the workers start and used by all of them; it stays empty for a bicycle.
  StreetRouter car_router;
  if (by_car)
    car_router = build_street_router(street, StreetMode::Car,
                                     RouterSpeeds{1.3f, 4.0f, kCarEgressWalkMms, 2220}, 4);

  const size_t n_stops = transit.stop_vertex.size();
  const size_t threads = worker_count(n_threads, n_stops);
  std::vector<StopSearchWorkspace> workspaces(threads);
  // (destination, value) of each stop, in the order the destinations were visited.
  std::vector<std::vector<std::pair<uint32_t, int32_t>>> per_stop(n_stops);

  for_each_index(threads, n_stops, [&](size_t worker, size_t s) -> bool {
    if (cancel.is_cancelled()) return false;
    const StopIdx stop = StopIdx::at(s);
    // Returning true goes on to the next stop. This has to come before stop_vertex_of, which
    // treats a missing vertex as an error.
    if (transit.stop_vertex[stop] < 0) return true;
    StopSearchWorkspace& w = workspaces[worker];
    const uint32_t v = stop_vertex_of(transit, street, stop);
    // The searches start from a link on an edge, not from a vertex, so the stop's vertex is linked
    // again for this mode, with its coordinates turned back into degrees.
    const Linkage link = link_point_standard(street, street.vertex_lat[v] / 1e7,
                                             street.vertex_lon[v] / 1e7, mode, w.candidates);
    if (!link.found) return true;
    const DegreeBox box = search_envelope(transit, street, stop, radius);
    // The destinations inside the box with a link; without any, the stop's
    // search could give nothing and is not run.
    w.inside.clear();
    inside(box, w.inside);
    if (w.inside.empty()) return true;
    // Values are seconds by car but millimetres by bicycle, so the caller has to know the mode to
    // read the table. Each stop has its own list, so workers do not write to the same one.
    std::vector<std::pair<uint32_t, int32_t>>& out = per_stop[s];
    if (by_car) {
      if (!w.car) w.car = new_street_search_state(street);
      route_from_origin(street, car_router, link, kCarEgressLimitS, *w.car);
      for (uint32_t d : w.inside) {
        const int32_t t = egress_time_via_link(street, w.car->vertex_times, links[d]);
        if (t != kUnreached) out.emplace_back(d, t);
      }
    } else {
      if (!w.bike) w.bike = new_distance_scratch(street);
      DistanceScratch& scratch = *w.bike;
      w.reached.clear();
      bike_distances(street, link, scratch, w.reached);
      for (uint32_t d : w.inside) {
        const Linkage& to = links[d];
        const int32_t v = distance_via_link(scratch.vertex_best[to.from_vertex],
                                            scratch.vertex_best[to.to_vertex], to);
        if (v != kUnreached) out.emplace_back(d, v);
      }
      // Has to follow the loop above, which still reads these distances, and restores kUnreached
      // for the worker's next stop.
      for (uint32_t r : w.reached) scratch.vertex_best[r] = kUnreached;
    }
    return true;
  });
  // Some stops may have been left out by then, so the lists per stop are dropped.
  if (cancel.is_cancelled()) return std::nullopt;

  EgressTable table(n_destinations);
  // Merging on one thread in stop order makes the table independent of which worker handled which
  // stop.
  for (size_t s = 0; s < n_stops; ++s)
    for (const auto& [d, value] : per_stop[s]) table[d].emplace_back(StopIdx::at(s), value);
  return table;
}

// The window of a stop's box on the grid, or none when the box misses it.
std::optional<GridWindow> box_window(const WebMercatorGrid& grid, const DegreeBox& box) noexcept {
  return grid_window(grid, box.min_lat, box.max_lat, box.min_lon, box.max_lon);
}

}  // namespace

std::optional<EgressTable> street_egress_by_mode(const StreetLayer& street,
                                                 const TransitLayer& transit, StreetMode mode,
                                                 std::span<const GeoPoint> points,
                                                 std::span<const Linkage> links, size_t n_threads,
                                                 const CancelFlag& cancel) {
  // One index over all points, built before the search and just read by the workers, unlike the
  // walking egress with its index per chunk.
  std::vector<LatEntry> index;
  index.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    if (!std::isnan(points[i].lat)) index.push_back({points[i].lat, static_cast<uint32_t>(i)});
  sort_latitude_index(index);
  return street_egress_to(street, transit, mode, points.size(), links, n_threads, cancel,
                          [&](const DegreeBox& box, std::vector<uint32_t>& out) {
                            for (const LatEntry& e : latitude_band(index, box))
                              if (inside_longitudes(box, points[e.point].lon) && links[e.point].found)
                                out.push_back(e.point);
                          });
}

std::optional<EgressTable> street_egress_by_mode(const StreetLayer& street,
                                                 const TransitLayer& transit, StreetMode mode,
                                                 const WebMercatorGrid& grid,
                                                 std::span<const Linkage> links, size_t n_threads,
                                                 const CancelFlag& cancel) {
  const size_t width = static_cast<size_t>(grid.width);
  return street_egress_to(street, transit, mode, grid_cell_count(grid), links, n_threads, cancel,
                          [&](const DegreeBox& box, std::vector<uint32_t>& out) {
                            const std::optional<GridWindow> w = box_window(grid, box);
                            // Leaves `out` empty, which makes the caller skip the stop without a
                            // search.
                            if (!w) return;
                            // Cells are numbered row by row, as in the links: with width 100, row
                            // 4 and column 7 are cell 407.
                            for (size_t r = w->first_row; r <= w->last_row; ++r)
                              for (size_t c = w->first_col; c <= w->last_col; ++c)
                                if (links[r * width + c].found) out.push_back(static_cast<uint32_t>(r * width + c));
                          });
}

// Works in place: millimetres divided by a speed in mm/s become whole seconds, rounded down, and
// entries at or above the limit go. With divisor 1300 and limit 900, the values 1300, 2600000,
// 3900 become 1, 2000, 3, and the first and last stay in their order.
void egress_to_seconds(EgressTable& table, int32_t divisor, int32_t limit) {
  if (divisor < 1) internal_error("an egress divisor below 1");
  for (EgressList& list : table) {
    size_t kept = 0;
    for (const auto& [stop, value] : list) {
      const int32_t t = value / divisor;
      // `kept` does not run ahead of the entry being read, so no unread entry is overwritten. When
      // both are the same slot, t has already been computed from the old value.
      if (t < limit) list[kept++] = {stop, t};
    }
    list.resize(kept);
  }
}

}  // namespace velkora
