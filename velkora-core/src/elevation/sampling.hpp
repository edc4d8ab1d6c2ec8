// Elevations of the street network, sampled from a parsed raster: one per
// vertex and one every 10 m along every edge pair, held as 16-bit decimetres.
//
// Sampling reads pixels as they are (no interpolation, no no-data handling):
// suspect samples are counted, never refused, and the counts become the
// elevation warnings of the build (elevation/slope.hpp). Only a block that
// cannot be decoded ends the sampling with an error.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elevation/crs.hpp"
#include "elevation/tiff.hpp"
#include "numerics/fastmath.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"

namespace velkora {

// Metres per degree of latitude (and of longitude at the equator) in the
// sampler's planar distance.
inline constexpr double kSamplerMetresPerDegree = 111111.111;
// Distance between two samples along an edge pair, in metres.
inline constexpr double kSampleSpacingM = 10.0;
// Pairs shorter than this get no samples along them.
inline constexpr int32_t kMinSampledPairMm = 10000;
// Sampling threads per phase, at most.
inline constexpr size_t kMaxSamplingThreads = 64;
// Distance within which a sample counts as close to a pixel boundary, in the
// raster's own units: degrees for geographic systems, metres for projections.
inline constexpr double kAmbiguityDegrees = 2e-13;
inline constexpr double kAmbiguityMetres = 5e-8;

// Suspect samples, counted per sampling thread and summed.
struct SampleCounts {
  uint64_t wrapped = 0;    // beyond the 16-bit decimetre range, stored wrapped
  uint64_t no_data = 0;    // equal to the raster's no-data value
  uint64_t ambiguous = 0;  // the pixel depends on the last bits of the transform

  SampleCounts& operator+=(const SampleCounts& o) noexcept {
    wrapped += o.wrapped;
    no_data += o.no_data;
    ambiguous += o.ambiguous;
    return *this;
  }
};

// The low 16 bits of round-half-up(10 v), read as signed: the decimetres of
// a value in metres, wrapped (NaN gives 0). Never counts anything.
int16_t decimetre_bits(double v) noexcept;

// A raster value in metres as a sample: decimetre_bits(v). A value beyond
// -3276.8 ... 3276.7 m adds 1 to `wrapped`; a value that did not wrap and
// equals `no_data` (both NaN included) adds 1 to `no_data`.
int16_t to_decimetres(double v, const std::optional<double>& no_data, SampleCounts& counts) noexcept;

// The raster value in metres at a WGS 84 longitude and latitude (degrees):
// 0.0 outside the raster's box; an error text when the point lies on the
// raster's outer edge, where there is no pixel ("the point ({lon}, {lat})
// lies on the outer edge of the raster, where there is no pixel to read;
// extend the raster by a pixel"), or when the pixel's block cannot be
// decoded.
// Adds 1 to `ambiguous` when the point lies within kAmbiguity* of a boundary
// between pixels of different decimetre values, or of the raster's edge, in
// a system other than EPSG:4326.
Result<double, std::string> sample_elevation(const ElevationRaster& raster, double lon_deg, double lat_deg,
                                             SampleCounts& counts);

// The sample of vertex `v`.
Result<int16_t, std::string> sample_vertex_elevation(const ElevationRaster& raster, const StreetLayer& layer,
                                                     uint32_t v, SampleCounts& counts);

// Calls at(lon_deg, lat_deg) at every sample position of pair `k`, in order:
// every 10 m of its polyline from the from vertex (a position exactly on the
// to vertex included), measured on a plane with longitudes scaled by the
// cosine of the first point's latitude; nothing for a pair shorter than
// 10 m. `at` returns false to stop the walk.
template <class At>
void for_each_edge_sample_position(const StreetLayer& layer, uint32_t k, At&& at);

// Appends the samples of pair `k` to `out`; on an error `out` holds the
// samples before the failing one.
Status<std::string> sample_edge_elevations(const ElevationRaster& raster, const StreetLayer& layer, uint32_t k,
                                           SampleCounts& counts, std::vector<int16_t>& out);

// Elevations of a whole layer. The samples of pair k are
// pair_samples[pair_offsets[k] .. pair_offsets[k + 1]).
struct NetworkElevations {
  std::vector<int16_t> vertex_samples;  // per vertex, decimetres
  std::vector<uint64_t> pair_offsets;   // P + 1
  std::vector<int16_t> pair_samples;    // every 10 m along each pair, decimetres
  SampleCounts counts;                  // summed over both phases and all threads

  std::span<const int16_t> samples_of(uint32_t k) const noexcept {
    return {pair_samples.data() + pair_offsets[k], pair_samples.data() + pair_offsets[k + 1]};
  }
};

// Samples every vertex, then every pair, each phase on min(threads, 64)
// scoped threads over contiguous shares (0 threads: the machine's
// parallelism). The result does not depend on the thread count; on a failure
// it is the error of the first failing vertex, else of the first failing
// pair. The raster's blocks are decoded once, shared by all threads. No
// cancellation test: the network build does not poll for interrupts.
Result<NetworkElevations, std::string> sample_network_elevations(const ElevationRaster& raster,
                                                                 const StreetLayer& layer, size_t threads);

// ---- the same sampling for other callers ---------------------------------------

struct LonLat {
  double lon_deg;
  double lat_deg;
};

struct PointElevation {
  double metres;
  bool ambiguous;
};

// Parses `bytes`, then samples each point with fresh counts. A parse error
// fails the whole call; a block error fails only its point.
Result<std::vector<Result<PointElevation, std::string>>, std::string> sample_points_geotiff(
    std::span<const uint8_t> bytes, std::span<const LonLat> points);

// Each point through to_raster_crs of the catalogue's system `epsg`; nothing
// when the catalogue does not hold the code.
std::optional<std::vector<ProjectedPoint>> transform_points_epsg(int32_t epsg, std::span<const LonLat> points);

// Parses `bytes` and samples `layer` on the machine's parallelism: the vertex
// samples and the per-pair sample lists.
Result<std::pair<std::vector<int16_t>, std::vector<std::vector<int16_t>>>, std::string>
network_elevations_from_bytes(const StreetLayer& layer, std::span<const uint8_t> bytes);

// ---- implementation ------------------------------------------------------------

template <class At>
void for_each_edge_sample_position(const StreetLayer& layer, uint32_t k, At&& at) {
  if (layer.length_mm[k] < kMinSampledPairMm) return;
  const PairGeometry g = edge_pair_geometry(layer, k);
  const double c = fast_cos(fast_to_radians(g[0].lat / 10000000.0));
  double m = kSampleSpacingM;  // distance from the segment's start to the next sample
  for (size_t i = 0; i + 1 < g.size(); ++i) {
    const double lon_a = g[i].lon / 10000000.0, lat_a = g[i].lat / 10000000.0;
    const double dlon = g[i + 1].lon / 10000000.0 - lon_a, dlat = g[i + 1].lat / 10000000.0 - lat_a;
    const double cx = c * dlon;
    const double seg = std::sqrt(cx * cx + dlat * dlat) * kSamplerMetresPerDegree;
    if (m > seg) {
      m -= seg;
      continue;
    }
    // Later samples step on from the previous one by repeated addition.
    double lon = lon_a + (m / seg) * dlon, lat = lat_a + (m / seg) * dlat;
    if (!at(lon, lat)) return;
    const double step_lon = (kSampleSpacingM / seg) * dlon, step_lat = (kSampleSpacingM / seg) * dlat;
    double left = seg - m;
    while (left >= kSampleSpacingM) {
      lon += step_lon;
      lat += step_lat;
      if (!at(lon, lat)) return;
      left -= kSampleSpacingM;
    }
    m = kSampleSpacingM - left;
  }
}

}  // namespace velkora
