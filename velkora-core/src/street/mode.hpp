// Street modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkora {

enum class StreetMode : uint8_t { Walk = 0, Bicycle = 1, Car = 2 };

// "WALK", "BICYCLE", "CAR".
constexpr std::string_view street_mode_text(StreetMode m) noexcept {
  switch (m) {
    case StreetMode::Walk: return "WALK";
    case StreetMode::Bicycle: return "BICYCLE";
    case StreetMode::Car: return "CAR";
  }
  return "";
}

// The exact upper-case names only; anything else gives no mode.
inline std::optional<StreetMode> street_mode_from_text(std::string_view s) noexcept {
  if (s == "WALK") return StreetMode::Walk;
  if (s == "BICYCLE") return StreetMode::Bicycle;
  if (s == "CAR") return StreetMode::Car;
  return std::nullopt;
}

}  // namespace velkora
