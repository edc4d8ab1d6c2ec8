/*
 * Turns positions into 16-bit decimetre samples: a longitude and latitude are transformed into the
 * raster's system, the pixel there is read, and its metres are rounded, while doubtful cases are
 * tallied in the SampleCounts passed along. For a whole layer, vertices and then pairs are split
 * into contiguous shares, each with its own buffers and counts, so workers share no output. The
 * shares are then joined in order, which keeps the samples in item order. The functions taking raw
 * bytes parse them first and follow the same path.
 */
#include "elevation/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/saturating.hpp"
#include "numerics/number_text.hpp"
#include "parallel/workers.hpp"

namespace velkora {

namespace {

// round-half-up(d) as a 64-bit integer, saturating at the limits.
int64_t round_half_up_i64(double d) noexcept {
  // Compares the fraction instead of computing floor(d + 0.5), whose addition can itself round up:
  // 0.49999999999999994 would become 1. For -2.5 the floor is -3 and the fraction 0.5, giving -2.
  // For an infinity the difference is NaN, the test is false, and the infinity goes on to be
  // saturated.
  const double f = std::floor(d);
  const double r = d - f >= 0.5 ? f + 1.0 : f;
  return saturating_i64(r);
}

int16_t low_16_bits(int64_t r) noexcept {
  // Going through unsigned types makes the wrap modulo 65536: 35000 becomes -30536, and the
  // largest 64-bit value becomes -1.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(r) & 0xFFFFu));
}

// Whether the sampling at (x, y) is uncertain: within h of the raster's
// edge, or within h of a pixel boundary where a point h away in some
// diagonal direction reads another decimetre value (or no value).
bool is_ambiguous(const ElevationRaster& raster, double x, double y, double v) {
  const GeoTransform& g = raster.transform;
  const double h = raster.crs.projection == ProjectionKind::Geographic ? kAmbiguityDegrees : kAmbiguityMetres;
  const double east = g.west + g.extent_x, north = g.south + g.extent_y;
  // Farther out than h, the points tried around this one would lie outside too, so nothing is in
  // doubt.
  if (x < g.west - h || x > east + h || y < g.south - h || y > north + h) return false;
  if (std::fabs(x - g.west) <= h || std::fabs(x - east) <= h || std::fabs(y - g.south) <= h ||
      std::fabs(y - north) <= h)
    return true;
  // In these pixel units the boundaries lie halfway between integers, hence the 0.5 below.
  // Multiplying h by the inverse scale brings it to the same units: 5e-8 m on 30 m pixels is about
  // 1.7e-9 of a pixel.
  const double u = x * g.inv_x_scale + g.x_offset;
  const double w = y * g.neg_inv_y_scale + g.y_offset;
  const bool near_column = std::fabs(u - std::floor(u) - 0.5) <= std::fabs(g.inv_x_scale) * h;
  const bool near_row = std::fabs(w - std::floor(w) - 0.5) <= std::fabs(g.neg_inv_y_scale) * h;
  if (!near_column && !near_row) return false;
  // Neighbours are compared as stored samples, so 100.0 and 100.04 m, both 1000, leave no doubt.
  const int16_t key = decimetre_bits(v);
  constexpr double kSigns[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (const auto& s : kSigns) {
    auto p = read_pixel(raster, x + s[0] * h, y + s[1] * h);
    // A neighbour that cannot be read counts as doubt and is not reported as an error, because the
    // point's own pixel was read.
    if (!p || !p->has_value() || decimetre_bits(**p) != key) return true;
  }
  return false;
}

// One sampling thread's share: the samples of its items in order and, for
// pairs, where each pair's samples end within `samples`.
struct Share {
  std::vector<int16_t> samples;
  // Filled only in the pair phase; counted from the start of this share, not of the joined list.
  std::vector<uint64_t> ends;
  SampleCounts counts;
  std::optional<std::string> error;
};

// Resolves 0 to the machine's count, then applies both limits: 1000 threads for 10 items become
// 64, then 10. The result is at least 1 even without items, because sample_in_shares divides by
// it.
size_t sampling_threads(size_t threads, size_t items) {
  size_t t = threads == 0 ? thread_count() : threads;
  t = std::min(t, kMaxSamplingThreads);
  // Threads beyond the items would get empty shares.
  return std::max<size_t>(1, std::min(t, items));
}

// Runs sample(item, share) over [0, items) in contiguous shares, one per
// thread; a share ends at its first error.
template <class Sample>
std::vector<Share> sample_in_shares(size_t items, size_t threads, Sample&& sample) {
  const size_t t = sampling_threads(threads, items);
  // Rounded up so that the shares cover every item: 10 items on 4 threads give 3, 3, 3 and 1.
  // Rounding up can leave the last workers nothing, as with 9 items on 8 threads, so both bounds
  // are clamped to `items`.
  const size_t per = std::max<size_t>(1, (items + t - 1) / t);
  return run_scoped_workers(t, [&](size_t i) {
    Share s;
    const size_t begin = std::min(items, i * per), end = std::min(items, (i + 1) * per);
    for (size_t item = begin; item < end; ++item)
      if (!sample(item, s)) break;
    return s;
  });
}

}  // namespace

int16_t decimetre_bits(double v) noexcept {
  const double d = 10.0 * v;
  if (std::isnan(d)) return 0;
  return low_16_bits(round_half_up_i64(d));
}

int16_t to_decimetres(double v, const std::optional<double>& no_data, SampleCounts& counts) noexcept {
  const double d = 10.0 * v;
  if (!std::isnan(d)) {
    const int64_t r = round_half_up_i64(d);
    // Tests the rounded value, not d: -3276.85 m is -32768.5, which rounds up to -32768 and still
    // fits. Returning here means a no-data value such as -9999 is counted as wrapped and not as
    // no-data.
    if (r < -32768 || r > 32767) {
      ++counts.wrapped;
      return low_16_bits(r);
    }
  }
  if (no_data && (v == *no_data || (std::isnan(v) && std::isnan(*no_data)))) ++counts.no_data;
  return decimetre_bits(v);
}

Result<double, std::string> sample_elevation(const ElevationRaster& raster, double lon_deg, double lat_deg,
                                             SampleCounts& counts) {
  const ProjectedPoint p = to_raster_crs(raster.crs, lon_deg, lat_deg);
  auto pixel = read_pixel(raster, p.x, p.y);
  if (!pixel) return err(std::move(pixel).error());
  // On the east and south edges (and within half a pixel of them) there is
  // no pixel: reading 0 m there would give wrong slopes without a word.
  if (!pixel->has_value())
    return err("the point (" + plain_number_text(lon_deg) + ", " + plain_number_text(lat_deg) +
               ") lies on the outer edge of the raster, where there is no pixel to read; extend the raster "
               "by a pixel");
  const double v = **pixel;
  // EPSG:4326 coordinates need no transform, so their pixel is never in doubt.
  const bool untransformed =
      raster.crs.projection == ProjectionKind::Geographic && raster.crs.datum.kind == DatumKind::Wgs84Datum;
  // The doubt test may read four more pixels, so it comes last and is skipped for untransformed
  // coordinates.
  if (!untransformed && is_ambiguous(raster, p.x, p.y, v)) ++counts.ambiguous;
  return v;
}

Result<int16_t, std::string> sample_vertex_elevation(const ElevationRaster& raster, const StreetLayer& layer,
                                                     uint32_t v, SampleCounts& counts) {
  VK_TRY(const double metres, sample_elevation(raster, layer.vertex_lon[v] / 10000000.0,
                                               layer.vertex_lat[v] / 10000000.0, counts));
  return to_decimetres(metres, raster.no_data, counts);
}

Status<std::string> sample_edge_elevations(const ElevationRaster& raster, const StreetLayer& layer, uint32_t k,
                                           SampleCounts& counts, std::vector<int16_t>& out) {
  // The walk returns nothing and its callback can only say whether to go on, so the error text
  // leaves through this variable.
  std::optional<std::string> error;
  for_each_edge_sample_position(layer, k, [&](double lon, double lat) {
    auto v = sample_elevation(raster, lon, lat, counts);
    if (!v) {
      error = std::move(v).error();
      return false;
    }
    out.push_back(to_decimetres(*v, raster.no_data, counts));
    return true;
  });
  if (error) return err(std::move(*error));
  return Unit{};
}

Result<NetworkElevations, std::string> sample_network_elevations(const ElevationRaster& raster,
                                                                 const StreetLayer& layer, size_t threads) {
  NetworkElevations out;
  // Vertices.
  {
    auto shares = sample_in_shares(layer.vertex_count(), threads, [&](size_t v, Share& s) {
      auto z = sample_vertex_elevation(raster, layer, static_cast<uint32_t>(v), s.counts);
      if (!z) {
        s.error = std::move(z).error();
        return false;
      }
      s.samples.push_back(*z);
      return true;
    });
    // Each share stops at its first error and the shares are in item order, so the first share
    // with an error holds the lowest failing item, whichever thread finished first.
    for (Share& s : shares)
      if (s.error) return err(std::move(*s.error));
    out.vertex_samples.reserve(layer.vertex_count());
    for (Share& s : shares) {
      out.vertex_samples.insert(out.vertex_samples.end(), s.samples.begin(), s.samples.end());
      out.counts += s.counts;
    }
  }
  // Pairs.
  {
    const size_t pairs = layer.pair_count();
    auto shares = sample_in_shares(pairs, threads, [&](size_t k, Share& s) {
      auto done = sample_edge_elevations(raster, layer, static_cast<uint32_t>(k), s.counts, s.samples);
      if (!done) {
        s.error = std::move(done).error();
        return false;
      }
      // Pushed even when the pair yielded no samples; the repeated end then gives it an empty
      // range and keeps offsets aligned with pair numbers.
      s.ends.push_back(s.samples.size());
      return true;
    });
    for (Share& s : shares)
      if (s.error) return err(std::move(*s.error));
    size_t total = 0;
    for (const Share& s : shares) total += s.samples.size();
    out.pair_samples.reserve(total);
    out.pair_offsets.reserve(pairs + 1);
    out.pair_offsets.push_back(0);
    for (Share& s : shares) {
      // Must be read before this share's samples are appended. With 5 samples already joined, ends
      // of 3, 3 and 7 become offsets 8, 8 and 12.
      const uint64_t base = out.pair_samples.size();
      for (uint64_t e : s.ends) out.pair_offsets.push_back(base + e);
      out.pair_samples.insert(out.pair_samples.end(), s.samples.begin(), s.samples.end());
      out.counts += s.counts;
      // Swapping with an empty vector releases the memory, which clear() need not do, so joined
      // shares do not pile up beside the full list.
      std::vector<int16_t>().swap(s.samples);
    }
  }
  return out;
}

Result<std::vector<Result<PointElevation, std::string>>, std::string> sample_points_geotiff(
    std::span<const uint8_t> bytes, std::span<const LonLat> points) {
  VK_TRY(const ElevationRaster raster, parse_geotiff(bytes));
  std::vector<Result<PointElevation, std::string>> out;
  out.reserve(points.size());
  for (const LonLat& p : points) {
    // Declared inside the loop so that the flag tells of this point alone.
    SampleCounts counts;
    auto v = sample_elevation(raster, p.lon_deg, p.lat_deg, counts);
    if (v)
      out.emplace_back(PointElevation{*v, counts.ambiguous > 0});
    else
      out.emplace_back(err(std::move(v).error()));
  }
  return out;
}

std::optional<std::vector<ProjectedPoint>> transform_points_epsg(int32_t epsg, std::span<const LonLat> points) {
  const std::optional<Crs> crs = crs_from_epsg(epsg);
  if (!crs) return std::nullopt;
  std::vector<ProjectedPoint> out;
  out.reserve(points.size());
  for (const LonLat& p : points) out.push_back(to_raster_crs(*crs, p.lon_deg, p.lat_deg));
  return out;
}

Result<std::pair<std::vector<int16_t>, std::vector<std::vector<int16_t>>>, std::string>
network_elevations_from_bytes(const StreetLayer& layer, std::span<const uint8_t> bytes) {
  VK_TRY(const ElevationRaster raster, parse_geotiff(bytes));
  VK_TRY(NetworkElevations e, sample_network_elevations(raster, layer, thread_count()));
  std::vector<std::vector<int16_t>> per_pair;
  per_pair.reserve(layer.pair_count());
  // Copies each pair's slice into a vector of its own; a pair without samples gets an empty one,
  // so index k remains the pair number.
  for (uint32_t k = 0; k < layer.pair_count(); ++k) {
    const auto s = e.samples_of(k);
    per_pair.emplace_back(s.begin(), s.end());
  }
  return std::make_pair(std::move(e.vertex_samples), std::move(per_pair));
}

}  // namespace velkora
