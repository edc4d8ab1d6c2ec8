// Public transport modes and the mapping from GTFS route types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "transit/layer.hpp"
#include "transit/services.hpp"

namespace velkora {

// The byte value is the order below. The first eight can be selected by a
// request; AIR is the mode of air-service route types, which no request names.
enum class TransitMode : uint8_t {
  TRAM = 0,
  SUBWAY = 1,
  RAIL = 2,
  BUS = 3,
  FERRY = 4,
  CABLE_CAR = 5,
  GONDOLA = 6,
  FUNICULAR = 7,
  AIR = 8,
};

constexpr std::string_view transit_mode_text(TransitMode m) noexcept {
  switch (m) {
    case TransitMode::TRAM: return "TRAM";
    case TransitMode::SUBWAY: return "SUBWAY";
    case TransitMode::RAIL: return "RAIL";
    case TransitMode::BUS: return "BUS";
    case TransitMode::FERRY: return "FERRY";
    case TransitMode::CABLE_CAR: return "CABLE_CAR";
    case TransitMode::GONDOLA: return "GONDOLA";
    case TransitMode::FUNICULAR: return "FUNICULAR";
    case TransitMode::AIR: return "AIR";
  }
  return "";
}

// The eight selectable names, exact and case-sensitive; anything else
// ("AIR", "bus", " BUS", "") gives no mode.
inline std::optional<TransitMode> parse_transit_mode(std::string_view s) noexcept {
  for (uint8_t v = 0; v < 8; ++v) {
    auto m = static_cast<TransitMode>(v);
    if (s == transit_mode_text(m)) return m;
  }
  return std::nullopt;
}

// GTFS route type to mode; no value for unsupported route types (negative
// ones included).
inline std::optional<TransitMode> mode_of_route_type(int32_t route_type) noexcept {
  auto t = static_cast<uint32_t>(route_type);
  if (t >= 100 && t <= 199) return TransitMode::RAIL;
  if (t >= 200 && t <= 299) return TransitMode::BUS;
  if (t >= 300 && t <= 499) return TransitMode::RAIL;
  if (t >= 500 && t <= 699) return TransitMode::SUBWAY;
  if (t >= 700 && t <= 899) return TransitMode::BUS;
  if (t >= 900 && t <= 999) return TransitMode::TRAM;
  if (t >= 1000 && t <= 1099) return TransitMode::FERRY;
  if (t >= 1100 && t <= 1199) return TransitMode::AIR;
  if (t >= 1200 && t <= 1299) return TransitMode::FERRY;
  if (t >= 1300 && t <= 1399) return TransitMode::GONDOLA;
  if (t >= 1400 && t <= 1499) return TransitMode::FUNICULAR;
  static constexpr int8_t basic[13] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, 3, 0};
  if (t < 13 && basic[t] >= 0) return static_cast<TransitMode>(basic[t]);
  return std::nullopt;
}

// The eight selectable modes in enumeration order: what a request rides
// unless it names its own modes.
inline constexpr TransitMode kSelectableModes[8] = {
    TransitMode::TRAM,  TransitMode::SUBWAY,    TransitMode::RAIL,    TransitMode::BUS,
    TransitMode::FERRY, TransitMode::CABLE_CAR, TransitMode::GONDOLA, TransitMode::FUNICULAR,
};

// "unsupported GTFS route_type {route_type}", the refusal of a layer with a
// route type that maps to no mode (every request on it fails with this text).
std::string unsupported_route_type_text(int32_t route_type);

// Whether one pattern may be ridden on the date: its route type's mode is
// not AIR, is among `allowed` and at least one of its services is active.
// An unsupported route type is an error whatever the modes and the date.
Result<bool, std::string> route_type_allowed(const Pattern& pattern,
                                              std::span<const TransitMode> allowed,
                                              const ServiceFlags& service_active);

// Per pattern of the layer, in pattern order, 1 when route_type_allowed
// says it may be ridden, else 0; the first error (in pattern order) instead
// of the list. Computed once per request.
using PatternFlags = IdxVec<PatternIdx, uint8_t>;
Result<PatternFlags, std::string> pattern_modes(const TransitLayer& layer,
                                                const ServiceFlags& service_active,
                                                std::span<const TransitMode> transit_modes);

}  // namespace velkora
