/*
 * Turns elevations sampled along the streets into one slope factor per directed edge and stores
 * the result in the street layer. Control enters at apply_elevation, which parses the raster,
 * samples the network, passes the samples to slope_factors and elevation_warnings, and finally
 * empties the caches. Both steps that can return an error come before the first write to the
 * layer, so a failure leaves it unchanged. The two directions of pair k share one set of samples
 * and land at indices 2k and 2k + 1.
 */
#include "elevation/slope.hpp"

#include <cmath>

#include "numerics/number_text.hpp"
#include "numerics/fastmath.hpp"
#include "base/text.hpp"

namespace velkora {

// The result peaks at 1.2 where dz/d is -0.05; flat ground gives 1.2 exp(-0.175), about 1.007. A
// zero length yields NaN with no rise and 0 with one, so callers must keep empty pieces out.
double tobler_factor(double d_m, double dz_m) noexcept {
  return 1.2 * fast_exp(-3.5 * std::fabs(dz_m / d_m + 0.05), 0.0);
}

double minetti_factor(double d_m, double dz_m) noexcept {
  double s = dz_m / d_m;
  // The clamp also turns an infinite slope into +/-0.5, but NaN fails both comparisons and passes
  // through.
  if (s < -0.5) s = -0.5;
  if (s > 0.5) s = 0.5;
  // Multiplying by 0.4 divides by the flat cost 2.5, so s = 0 gives exactly 1 and a flat edge ends
  // with factor 0.
  return (((((280.5 * s - 58.7) * s - 76.8) * s + 51.9) * s + 19.6) * s + 2.5) * 0.4;
}

namespace {

// Length-weighted means of the piece factors of both edges of every pair.
// Tobler's factor is a speed ratio, so its mean is inverted into a time
// multiplier; Minetti's is already a cost ratio.
template <double (*Factor)(double, double), bool kInvert>
void fill_factors(const StreetLayer& layer, const NetworkElevations& el, std::vector<float>& out) {
  const size_t pairs = layer.pair_count();
  for (uint32_t k = 0; k < pairs; ++k) {
    // A connector flag on either edge makes both directions flat.
    const bool connector =
        ((layer.edge_flags[2 * k] | layer.edge_flags[2 * k + 1]) & edge_flags::kConnector) != 0;
    if (connector || layer.length_mm[k] == 0) {
      out[2 * k] = out[2 * k + 1] = 0.0f;
      continue;
    }
    const std::span<const int16_t> samples = el.samples_of(k);
    // Elevations are stored in decimetres, hence the division by 10.
    const double z_from = el.vertex_samples[layer.from_vertex[k]] / 10.0;
    const double z_to = el.vertex_samples[layer.to_vertex[k]] / 10.0;
    for (uint32_t dir = 0; dir < 2; ++dir) {
      // The backward edge visits the same pieces in the same order and only flips the sign of each
      // rise, which is enough because the mean does not depend on order.
      const bool backward = dir == 1;
      // Length not yet covered by a piece: 25000 mm with two samples goes 25, 15, 5, leaving a
      // last piece of 5 m. It turns negative when there are more samples than the length has room
      // for, and the remainder is then skipped.
      double left = layer.length_mm[k] / 1000.0;
      double z = z_from, total = 0.0, weight = 0.0;
      for (const int16_t s : samples) {
        const double z1 = s / 10.0;
        const double dz = backward ? z - z1 : z1 - z;
        total += Factor(kSampleSpacingM, dz) * kSampleSpacingM;
        weight += kSampleSpacingM;
        left -= kSampleSpacingM;
        z = z1;
      }
      // An empty last piece adds nothing; skipping it keeps a flat one
      // (0 / 0) from making the whole mean NaN.
      if (left > 0.0 && left <= kMaxLastPieceM) {
        const double dz = backward ? z - z_to : z_to - z;
        total += Factor(left, dz) * left;
        weight += left;
      }
      // A pair without samples gets its whole weight from the last piece, so the division relies
      // on its length being within kMaxLastPieceM.
      double mean = total / weight;
      // A steady 10 % climb has mean speed 0.7099, which inverts to 1.4087 and is stored as
      // 0.4087.
      if constexpr (kInvert) mean = 1.0 / mean;
      out[2 * k + dir] = static_cast<float>(mean - 1.0);
    }
  }
}

std::string count_text(uint64_t n) { return std::to_string(n); }

}  // namespace

std::vector<float> slope_factors(const StreetLayer& layer, const NetworkElevations& elevations,
                                 ElevationModel model) {
  std::vector<float> out(2 * layer.pair_count(), 0.0f);
  switch (model) {
    case ElevationModel::Tobler:
      fill_factors<tobler_factor, true>(layer, elevations, out);
      break;
    case ElevationModel::Minetti:
      fill_factors<minetti_factor, false>(layer, elevations, out);
      break;
    case ElevationModel::None:
      internal_error("slope factors asked for without an elevation model");
  }
  return out;
}

std::vector<std::string> elevation_warnings(const NetworkElevations& elevations, const ElevationRaster& raster) {
  const SampleCounts& c = elevations.counts;
  // Both warnings use this total; 5 vertex samples and 7 pair samples give "of the 12".
  const std::string n = count_text(elevations.vertex_samples.size() + elevations.pair_samples.size());
  std::vector<std::string> out;
  std::vector<std::string> phrases;
  if (c.wrapped > 0)
    phrases.push_back(count_text(c.wrapped) +
                      " with a value beyond +/-3276.7 m, which is stored wrapped around as 16-bit decimetres (an "
                      "SRTM void of -32768 becomes 0 m, -9999 becomes 3108.2 m, 3500 m becomes -3053.6 m)");
  if (c.no_data > 0) {
    // A no-data count implies a no-data value.
    const double nd = raster.no_data.value_or(0.0);
    phrases.push_back(count_text(c.no_data) + " equal to the raster's no-data value (" + plain_number_text(nd) +
                      "), which is " + (std::isnan(nd) ? "stored as 0 m" : "read as an elevation"));
  }
  // Wrapped and no-data counts share one sentence, joined by ", and " when both occur.
  if (!phrases.empty()) {
    std::string w = "of the " + n + " elevation samples on the network, ";
    for (size_t i = 0; i < phrases.size(); ++i) {
      if (i > 0) w += ", and ";
      w += phrases[i];
    }
    w += "; the slope costs follow from these values, and are probably not what you want there: fill the voids or "
         "crop the raster";
    out.push_back(std::move(w));
  }
  if (c.ambiguous > 0)
    out.push_back(count_text(c.ambiguous) + " of the " + n +
                  " elevation samples on the network lie within nanometres of a boundary between pixels of different "
                  "values (or of the raster's edge) once in " +
                  describe_crs(raster.crs) +
                  ": which pixel such a sample falls in depends on the last bits of the projection's sines and "
                  "cosines, which differ between machines; velkora computes them the same way on every machine, so "
                  "the result is reproducible, but the choice between the two pixels is arbitrary. Reprojecting the "
                  "raster to EPSG:4326 (gdalwarp -t_srs EPSG:4326) removes the ambiguity");
  return out;
}

Status<std::string> apply_elevation(StreetLayer& layer, std::span<const uint8_t> bytes, ElevationModel model,
                                    size_t threads) {
  // Returning here keeps factors from an earlier run in place.
  if (model == ElevationModel::None) return Unit{};
  VK_TRY(const ElevationRaster raster, parse_geotiff(bytes));
  VK_TRY(const NetworkElevations elevations, sample_network_elevations(raster, layer, threads));
  layer.slope_factors = slope_factors(layer, elevations, model);
  layer.elevation_model = model;
  layer.elevation_warnings = elevation_warnings(elevations, raster);
  // Anything cached under the previous slope factors would no longer match the layer.
  clear_caches(layer);
  return Unit{};
}

}  // namespace velkora
