/*
 * Finds one block of times inside a flat surface and brings a user's cutoffs into one canonical
 * form. A block's position is computed and checked before a view of it is handed out, and a bad
 * position or a short surface throws. Faulty cutoffs come back as an error for the user instead,
 * and the largest cutoff is read from the canonical list, so both share the same checks.
 */
#include "isochrone/surface.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "numerics/number_text.hpp"

namespace velkora {

std::span<const int32_t> surface_times(const TravelTimeSurface& surface, size_t origin,
                                       size_t slot) {
  const size_t P = surface.percentiles.size();
  if (origin >= surface.n_origins || slot >= P)
    throw std::logic_error("(" + std::to_string(origin) + ", " + std::to_string(slot) +
                           ") is out of range");
  const int64_t w = surface.grid.width, h = surface.grid.height;
  const auto n_cells = static_cast<unsigned __int128>(static_cast<uint64_t>(w * h));
  // In 128 bits a huge product can't wrap round to a small start that would pass the size check.
  const unsigned __int128 start = (static_cast<unsigned __int128>(origin) * P + slot) * n_cells;
  // Each side is tested for its sign, since two negative sides multiply to a positive count.
  if (w < 0 || h < 0 || start + n_cells > surface.times.size())
    throw std::logic_error("travel-time surface of " + std::to_string(surface.times.size()) +
                           " times is shorter than its layout");
  return std::span<const int32_t>(surface.times)
      .subspan(static_cast<size_t>(start), static_cast<size_t>(n_cells));
}

Result<std::vector<double>, CoreError> check_cutoffs(std::span<const double> cutoffs) {
  if (cutoffs.empty()) return err(CoreError::message("cutoffs must have at least one value"));
  for (double c : cutoffs)
    if (!std::isfinite(c) || c < 0)
      return err(CoreError::message("cutoffs must be finite and at least 0, got " +
                                    plain_number_text(c)));
  std::vector<double> kept;
  // Drops -0.0 as well, which is not greater than 0.
  for (double c : cutoffs)
    if (c > 0) kept.push_back(c);
  // unique removes only neighbours that are equal, so the sort must come first.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.empty())
    return err(CoreError::message("cutoffs must contain at least one value greater than 0"));
  return kept;
}

Result<int32_t, CoreError> largest_cutoff(std::span<const double> cutoffs) {
  VK_TRY(std::vector<double> canonical, check_cutoffs(cutoffs));
  const double c = canonical.back();
  // From 2^31 on the cast to int32_t would be undefined; 2147483647.5 still truncates to
  // 2147483647.
  if (c >= 2147483648.0)
    return err(CoreError::message("the largest cutoff (" + plain_number_text(c) + ") is too large"));
  return static_cast<int32_t>(c);
}

}  // namespace velkora
