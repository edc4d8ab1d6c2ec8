/*
 * Converts elevation models to their upper-case names and back; both functions spell the names
 * out, so a new model must be added to each.
 */
#include "elevation/model.hpp"

#include <string>

namespace velkora {

std::string_view elevation_model_name(ElevationModel m) {
  switch (m) {
    case ElevationModel::None:
      return "NONE";
    case ElevationModel::Tobler:
      return "TOBLER";
    case ElevationModel::Minetti:
      return "MINETTI";
  }
  // Reached only by a value outside the enumerators, such as one cast from another byte.
  return "NONE";
}

std::optional<ElevationModel> parse_elevation_model(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "NONE") return ElevationModel::None;
  if (upper == "TOBLER") return ElevationModel::Tobler;
  if (upper == "MINETTI") return ElevationModel::Minetti;
  return std::nullopt;
}

}  // namespace velkora
