// The elevation model of a network build: how street slopes change travel
// times. The street layer records the model of the slope factors it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkora {

// How street slopes change travel times. One byte; the values are fixed.
enum class ElevationModel : uint8_t {
  None = 0,     // no elevation step, no slope factors
  Tobler = 1,   // Tobler's hiking function
  Minetti = 2,  // Minetti's energy cost of walking
};

// "NONE", "TOBLER" or "MINETTI": the model's name in R.
std::string_view elevation_model_name(ElevationModel m);

// The model named by `name` in any ASCII letter case ("tobler", "Tobler"),
// with no trimming; nothing for any other text, the empty one included.
std::optional<ElevationModel> parse_elevation_model(std::string_view name);

}  // namespace velkora
