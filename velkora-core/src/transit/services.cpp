/*
 * Decides which services run on one date. Both layer-wide functions put the same weekday to
 * service_runs_on for each service; one stores the answers as flags, the other checks the date
 * first and counts directly.
 */
#include "transit/services.hpp"

namespace velkora {

std::optional<std::string> check_date(uint32_t date) {
  if (is_yyyymmdd_date(date)) return std::nullopt;
  return "date must be a calendar date written yyyymmdd, got " + std::to_string(date);
}

bool service_runs_on(const Service& s, uint32_t date, uint32_t weekday) noexcept {
  // Valid dates are at most 99991231, so they compare as signed 32-bit values.
  auto d = static_cast<int32_t>(date);
  // Exceptions come first because they also hold without a calendar or outside its range: true for
  // 20250101 adds that day to a calendar ending 20241231.
  if (!s.exceptions.empty()) {
    auto it = s.exceptions.find(d);
    if (it != s.exceptions.end()) return it->second;
  }
  if (!s.has_calendar) return false;
  if (d < s.start_date || d > s.end_date) return false;
  return s.weekdays[weekday];
}

ServiceFlags active_services(const TransitLayer& layer, uint32_t date, uint32_t weekday) {
  ServiceFlags flags(layer.services.size(), 0);
  for (size_t i = 0; i < layer.services.size(); ++i)
    flags[i] = service_runs_on(layer.services[i], date, weekday) ? 1 : 0;
  return flags;
}

Result<uint64_t, std::string> transit_availability(const TransitLayer& layer, uint32_t date) {
  if (auto e = check_date(date)) return err(std::move(*e));
  uint32_t weekday = weekday_index(date);
  uint64_t count = 0;
  for (const Service& s : layer.services) count += service_runs_on(s, date, weekday) ? 1 : 0;
  return count;
}

}  // namespace velkora
