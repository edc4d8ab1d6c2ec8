#include "street/link.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/saturating.hpp"
#include "street/builder.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr double kUnitsPerDegree = 10000000.0;
constexpr double kDegToRad = 0.017453292519943295;


// A longitude in the projection plane: units divided by the cosine.
inline int32_t plane_lon(int32_t lon, double c) noexcept { return saturating_i32(static_cast<double>(lon) / c); }

// Distance from v to the range spanned by a and b (0 inside it).
inline int64_t gap(int32_t v, int32_t a, int32_t b) noexcept {
  const int32_t lo = std::min(a, b), hi = std::max(a, b);
  return v < lo ? int64_t{lo} - v : v > hi ? int64_t{v} - hi : 0;
}

// floor((v - origin) / cell size) on 64-bit values.
int64_t cell_of(int64_t v, int32_t origin) noexcept {
  const int64_t d = v - origin;
  constexpr int64_t C = EdgeIndex::kCellUnits;
  return d >= 0 ? d / C : -((-d + C - 1) / C);
}

bool ranges_meet(int64_t a0, int64_t a1, int64_t b0, int64_t b1) noexcept {
  return a0 <= b1 && b0 <= a1;
}

// Length of a segment in units, with the longitude difference scaled by the
// cosine of the point's latitude.
double segment_units(LatLon a, LatLon b, double c) noexcept {
  const double dlat = static_cast<double>(int64_t{b.lat} - a.lat);
  const double dlon = static_cast<double>(int64_t{b.lon} - a.lon) * c;
  return std::sqrt(dlat * dlat + dlon * dlon);
}

int32_t units_to_mm(double units) noexcept {
  return saturating_i32(units / kUnitsPerDegree * kLinkMetresPerDegree * 1000.0);
}

}  // namespace

void edges_in_envelope(const EdgeIndex& ix, int64_t min_lat, int64_t min_lon, int64_t max_lat,
                       int64_t max_lon, std::vector<uint32_t>& out) {
  out.clear();
  // Added part: one more cell on every side, no clamping.
  if (!ix.added.empty() || !ix.added_wide.empty()) {
    const int64_t r0 = cell_of(min_lat, ix.origin_lat) - 1, r1 = cell_of(max_lat, ix.origin_lat) + 1;
    const int64_t c0 = cell_of(min_lon, ix.origin_lon) - 1, c1 = cell_of(max_lon, ix.origin_lon) + 1;
    if (!ix.added.empty() && r0 <= r1 && c0 <= c1) {
      // Both spans are below 2^18 cells (64-bit units over 50,000), so the
      // product fits.
      const uint64_t cells = static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
      if (cells > ix.added.size()) {
        for (const auto& [cell, pairs] : ix.added)
          if (cell.first >= r0 && cell.first <= r1 && cell.second >= c0 && cell.second <= c1)
            out.insert(out.end(), pairs.begin(), pairs.end());
      } else {
        for (int64_t r = r0; r <= r1; ++r)
          for (int64_t c = c0; c <= c1; ++c) {
            auto it = ix.added.find({r, c});
            if (it != ix.added.end()) out.insert(out.end(), it->second.begin(), it->second.end());
          }
      }
    }
    if (r0 <= r1 && c0 <= c1)
      for (const EdgeIndex::WidePair& w : ix.added_wide)
        if (ranges_meet(w.lat_first, w.lat_last, r0, r1) && ranges_meet(w.lon_first, w.lon_last, c0, c1))
          out.push_back(w.pair);
  }
  // Frozen grid, clamped to its extent.
  if (ix.lat_cells <= 0) return;
  constexpr int64_t C = EdgeIndex::kCellUnits;
  const int64_t L = ix.lat_cells, M = ix.lon_cells;
  if (max_lat < ix.origin_lat || max_lon < ix.origin_lon || min_lat >= ix.origin_lat + L * C ||
      min_lon >= ix.origin_lon + M * C)
    return;
  const int64_t r0 = std::clamp<int64_t>(cell_of(min_lat, ix.origin_lat), 0, L - 1);
  const int64_t r1 = std::clamp<int64_t>(cell_of(max_lat, ix.origin_lat), 0, L - 1);
  const int64_t c0 = std::clamp<int64_t>(cell_of(min_lon, ix.origin_lon), 0, M - 1);
  const int64_t c1 = std::clamp<int64_t>(cell_of(max_lon, ix.origin_lon), 0, M - 1);
  for (int64_t r = r0; r <= r1; ++r) {
    const uint64_t first = static_cast<uint64_t>(r * M + c0), last = static_cast<uint64_t>(r * M + c1);
    auto it = std::lower_bound(ix.cell_keys.begin(), ix.cell_keys.end(), first);
    for (; it != ix.cell_keys.end() && *it <= last; ++it) {
      const size_t w = static_cast<size_t>(it - ix.cell_keys.begin());
      out.insert(out.end(), ix.cell_pairs.begin() + ix.cell_offsets[w], ix.cell_pairs.begin() + ix.cell_offsets[w + 1]);
    }
  }
  // Pairs too wide for the grid: taken when their cell range meets the
  // query's, as their grid entries would be.
  if (r0 <= r1 && c0 <= c1)
    for (const EdgeIndex::WidePair& w : ix.wide_pairs)
      if (ranges_meet(w.lat_first, w.lat_last, r0, r1) && ranges_meet(w.lon_first, w.lon_last, c0, c1))
        out.push_back(w.pair);
}

Linkage link_point_to_street(const StreetLayer& layer, double lat, double lon, double radius_m,
                             StreetMode mode, std::vector<uint32_t>& candidates) {
  Linkage out;
  // A missing coordinate is no place: saturating it to 0 would link the
  // point to whatever street lies on the equator or the prime meridian.
  if (std::isnan(lat) || std::isnan(lon)) return out;
  const int32_t p_lat = saturating_i32(lat * kUnitsPerDegree);
  const int32_t p_lon = saturating_i32(lon * kUnitsPerDegree);
  const double c = std::cos(lat * kDegToRad);
  const int32_t r = saturating_i32(radius_m / kLinkMetresPerDegree * kUnitsPerDegree);
  if (r <= 0) return out;  // nothing lies strictly within a radius of 0
  const int32_t r_lon = saturating_i32(static_cast<double>(r) / c);
  edges_in_envelope(layer.spatial_index, int64_t{p_lat} - r, int64_t{p_lon} - r_lon, int64_t{p_lat} + r,
                    int64_t{p_lon} + r_lon, candidates);
  // The candidates are taken as the index gives them, repeats included: the
  // rule below keeps the smallest d, then the lowest pair id, then that
  // pair's earliest segment, whatever the order (a pair met again gives the
  // same values and replaces nothing), so sorting them would only cost time.

  const uint32_t mask = link_mask(mode);
  // Squared distances in units^2 are 128-bit: an east-west offset saturated
  // at 2^63 must not wrap into a small value that passes the radius test.
  __extension__ typedef unsigned __int128 U128;
  __extension__ typedef __int128 I128;
  const U128 r2 = static_cast<U128>(static_cast<uint64_t>(r) * static_cast<uint64_t>(r));
  // The point in the projection plane: longitude units divided by c.
  const int32_t pp_lon = plane_lon(p_lon, c);
  const double abs_c = std::fabs(c);
  bool any = false;
  uint32_t best_k = 0, best_s = 0;
  U128 best_d = 0;
  double best_t = 0;
  int32_t best_lat = 0, best_lon = 0;
  const size_t P = layer.pair_count();
  for (uint32_t k : candidates) {
    if (k >= P) internal_error("edge index names pair " + std::to_string(k) + " of " + std::to_string(P));
    if ((layer.edge_flags[2 * size_t{k}] & mask) != mask || (layer.edge_flags[2 * size_t{k} + 1] & mask) != mask)
      continue;
    const PairGeometry g = edge_pair_geometry(layer, k);
    bool have_a_plon = false;
    int32_t a_plon = 0;
    for (size_t i = 0; i + 1 < g.size(); ++i) {
      const LatLon a = g[i], b = g[i + 1];
      // The snapped point lies in the segment's box, so its distance from
      // the point's box is a lower bound of d, computed with the same
      // (monotone) roundings: a segment that cannot beat the radius or the
      // best result so far is passed over without projecting.
      {
        const int64_t dn = gap(p_lat, a.lat, b.lat);
        const int64_t dl = dn >= r ? 0 : gap(p_lon, a.lon, b.lon);
        const int64_t el = dl == 0 ? 0 : saturating_i64(static_cast<double>(dl) * abs_c);
        bool beaten = dn >= r || el >= r;
        if (!beaten) {  // both below r < 2^31: the sum fits 64 bits
          const U128 bound = static_cast<uint64_t>(el * el + dn * dn);
          beaten = bound >= r2 || (any && (bound > best_d || (bound == best_d && !(best_k > k))));
        }
        if (beaten) {
          have_a_plon = false;
          continue;
        }
      }
      if (!have_a_plon) a_plon = plane_lon(a.lon, c);
      const int32_t b_plon = plane_lon(b.lon, c);
      double t;
      if (pp_lon == a_plon && p_lat == a.lat) {
        t = 0;
      } else if (pp_lon == b_plon && p_lat == b.lat) {
        t = 1;
      } else {
        const double dx = static_cast<double>(int64_t{b_plon} - a_plon);
        const double dy = static_cast<double>(int64_t{b.lat} - a.lat);
        const double q = dy * dy + dx * dx;
        if (q <= 0) {
          t = 1;
        } else {
          t = (static_cast<double>(int64_t{pp_lon} - a_plon) * dx + static_cast<double>(int64_t{p_lat} - a.lat) * dy) / q;
          if (t < 0)
            t = 0;
          else if (!(t <= 1))
            t = 1;
        }
      }
      const int32_t s_lat = saturating_i32(static_cast<double>(int64_t{b.lat} - a.lat) * t + a.lat);
      const int32_t s_lon = saturating_i32(static_cast<double>(int64_t{b.lon} - a.lon) * t + a.lon);
      const int64_t e = saturating_i64(static_cast<double>(int64_t{s_lon} - p_lon) * c);
      const int64_t n = int64_t{s_lat} - p_lat;
      const U128 ue = static_cast<U128>(e < 0 ? -static_cast<I128>(e) : static_cast<I128>(e));
      const U128 un = static_cast<U128>(n < 0 ? -n : n);
      const U128 d = ue * ue + un * un;
      if (d < r2 && (!any || d < best_d || (d == best_d && best_k > k))) {
        any = true;
        best_k = k;
        best_s = static_cast<uint32_t>(i);
        best_d = d;
        best_t = t;
        best_lat = s_lat;
        best_lon = s_lon;
      }
      a_plon = b_plon;
      have_a_plon = true;
    }
  }
  if (!any) return out;

  const PairGeometry g = edge_pair_geometry(layer, best_k);
  double along = 0;
  for (uint32_t i = 0; i < best_s; ++i) along += segment_units(g[i], g[i + 1], c);
  along += best_t * segment_units(g[best_s], g[best_s + 1], c);
  const int32_t length = layer.length_mm[best_k];
  if (length < 0) internal_error("pair " + std::to_string(best_k) + " has a negative length");
  const int32_t along_mm = std::clamp(units_to_mm(static_cast<double>(saturating_i32(along))), 0, length);
  out.found = 1;
  out.edge = 2 * best_k;
  out.from_vertex = layer.from_vertex[best_k];
  out.to_vertex = layer.to_vertex[best_k];
  out.along_from_mm = along_mm;
  out.along_to_mm = length - along_mm;
  out.off_street_mm = units_to_mm(std::sqrt(static_cast<double>(best_d)));
  out.segment_index = best_s;
  out.snap_lat = best_lat;
  out.snap_lon = best_lon;
  return out;
}

Linkage link_point_standard(const StreetLayer& layer, double lat, double lon, StreetMode mode,
                            std::vector<uint32_t>& candidates) {
  Linkage l = link_point_to_street(layer, lat, lon, kLinkRadiusM, mode, candidates);
  if (!l.found) l = link_point_to_street(layer, lat, lon, kWideLinkRadiusM, mode, candidates);
  return l;
}

void link_points_worker(const StreetLayer& layer, std::span<const GeoPoint> points,
                        StreetMode mode, ChunkQueue& queue, std::span<Linkage> out,
                        const CancelFlag& cancel, std::vector<uint32_t>& candidates) {
  while (!cancel.is_cancelled()) {
    const auto chunk = queue.take();
    if (!chunk) return;
    for (size_t i = chunk->begin; i < chunk->begin + chunk->count; ++i)
      out[i] = link_point_standard(layer, points[i].lat, points[i].lon, mode, candidates);
  }
}

size_t link_chunk(size_t n, size_t n_threads) noexcept {
  const size_t threads = worker_count(n_threads, n);
  const size_t even = (n + 4 * threads - 1) / (4 * threads);
  return std::clamp<size_t>(even, 32, kLinkChunk);
}

std::vector<Linkage> link_points(const StreetLayer& layer, std::span<const GeoPoint> points,
                                 StreetMode mode, size_t n_threads, const CancelFlag& cancel) {
  std::vector<Linkage> out(points.size());
  const size_t chunk = link_chunk(points.size(), n_threads);
  const size_t threads = chunk_worker_count(n_threads, points.size(), chunk);
  if (threads == 0) return out;
  ChunkQueue queue(points.size(), chunk, "link queue");
  run_scoped_workers(threads, [&](size_t) {
    std::vector<uint32_t> candidates;
    link_points_worker(layer, points, mode, queue, out, cancel, candidates);
  });
  return out;
}

}  // namespace velkora
