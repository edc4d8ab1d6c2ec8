/*
 * Decides which patterns a request may ride, from the route type's mode, the modes asked for and
 * the services active on the date. pattern_modes applies route_type_allowed to the patterns in
 * order and stops at the first error.
 */
#include "transit/mode.hpp"

#include <algorithm>

namespace velkora {

std::string unsupported_route_type_text(int32_t route_type) {
  return "unsupported GTFS route_type " + std::to_string(route_type);
}

Result<bool, std::string> route_type_allowed(const Pattern& pattern,
                                             std::span<const TransitMode> allowed,
                                             const ServiceFlags& service_active) {
  std::optional<TransitMode> mode = mode_of_route_type(pattern.route_type);
  if (!mode) return err(unsupported_route_type_text(pattern.route_type));
  // Tested apart from the list, so AIR is refused even if a caller puts it in `allowed`.
  if (*mode == TransitMode::AIR) return false;
  if (std::find(allowed.begin(), allowed.end(), *mode) == allowed.end()) return false;
  // One active service is enough; a pattern without services ends at false.
  for (auto s : pattern.services)
    if (service_active.at(s)) return true;
  return false;
}

Result<PatternFlags, std::string> pattern_modes(const TransitLayer& layer,
                                                const ServiceFlags& service_active,
                                                std::span<const TransitMode> transit_modes) {
  PatternFlags flags(layer.patterns.size(), 0);
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    VK_TRY(bool ok, route_type_allowed(layer.patterns[p], transit_modes, service_active));
    flags[p] = ok ? 1 : 0;
  }
  return flags;
}

}  // namespace velkora
