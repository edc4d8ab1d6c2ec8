/*
 * Turns a scenario into the street layer a request routes on, or into an error text.
 * scenario_street_layer builds the copy; for requests that drive, a scan over its edges then
 * rejects car speeds the 16-bit store cannot serve.
 */
#include "street/scenario/apply.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "street/scenario/layer.hpp"

namespace velkora {

namespace {

// The refusal names the edges whose speeds fall on the side of the first
// such edge: 0 or less, or above the largest speed the store holds.
std::string car_speed_refusal(size_t count, int64_t way, int64_t cms) {
  return "the scenario leaves " + std::to_string(count) + " street edges open to cars with a speed " +
         (cms > 32767 ? "above 32767 cm/s" : "of 0 or less") + " (such as an edge of OSM way " +
         std::to_string(way) + ", at " + std::to_string(cms) +
         " cm/s): car speeds are kept in cm/s as 16-bit integers, so a factor or speed that "
         "brings a speed below 1 cm/s, or above 32767 cm/s (about 1180 km/h), cannot be "
         "represented and would give wrong or negative travel times; use another factor or "
         "speed, or a factor or speed of 0 to close the road";
}

}  // namespace

Status<CoreError> check_scenario(const Scenario& s) {
  if (auto text = validate_scenario(s)) return err(CoreError::message(std::move(*text)));
  return Unit{};
}

Result<std::unique_ptr<StreetLayer>, CoreError> apply_scenario(const StreetLayer& layer,
                                                               const Scenario& s,
                                                               bool routes_cars) {
  // Validates the scenario again, so a bad one fails here even if check_scenario was not called
  // first.
  VK_TRY(std::optional<ScenarioStreetLayer> made, scenario_street_layer(layer, s));
  if (!made) return std::unique_ptr<StreetLayer>();
  if (routes_cars) {
    const StreetLayer& copy = *made->layer;
    const auto& wrapped = made->wrapped_speeds;
    size_t w = 0, count = 0;
    uint32_t first = 0;
    int32_t first_cms = 0;
    const uint32_t n = static_cast<uint32_t>(copy.edge_count());
    // Wrapped speeds were recorded in ascending edge order, so one forward index w matches them in
    // a single pass.
    for (uint32_t e = 0; e < n; ++e) {
      while (w < wrapped.size() && wrapped[w].edge < e) ++w;
      // The computed speed must win over the stored one: 1341 cm/s times 50 is 67050, whose low 16
      // bits read as a plausible 1514.
      const int32_t cms =
          w < wrapped.size() && wrapped[w].edge == e ? wrapped[w].cms : copy.car_speed_cms[e];
      // A factor of 0 clears kCar, so a road closed by the scenario is skipped here.
      if (!(copy.edge_flags[e] & edge_flags::kCar) || (cms >= 1 && cms <= 32767)) continue;
      if (count == 0) {
        first = e;
        first_cms = cms;
      }
      // With 40230 cm/s found first, a later edge at 0 does not add to the count.
      if ((cms > 32767) == (first_cms > 32767)) ++count;
    }
    if (count > 0)
      return err(CoreError::message(
          car_speed_refusal(count, scenario_way_id(copy, first), first_cms)));
  }
  return std::move(made->layer);
}

}  // namespace velkora
