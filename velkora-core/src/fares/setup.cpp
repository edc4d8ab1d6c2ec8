/*
 * Builds a first fare structure from a network's routes in two stages. One pass over the routes
 * writes their rows and collects the type names; the finished name order then drives the type rows
 * and the pairing of types. Pairs get a second hash order of their own, keyed by joined text, and
 * the legs are cut back out of that text, so a leg can differ from the type name it came from. Any
 * failure returns an error instead of a partial structure.
 */
#include "fares/setup.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "network/network.hpp"
#include "numerics/jcompat.hpp"
#include "numerics/number_text.hpp"
#include "transit/mode.hpp"

namespace velkora {

namespace {

enum class GroupBy { kMode, kAgencyId, kAgencyName, kGeneric };

GroupBy group_by(std::string_view by) {
  if (by == "MODE") return GroupBy::kMode;
  if (by == "AGENCY" || by == "AGENCY_ID") return GroupBy::kAgencyId;
  if (by == "AGENCY_NAME") return GroupBy::kAgencyName;
  return GroupBy::kGeneric;
}

// A null key hashes to 0 in Java's HashMap.
uint32_t hash_of(const std::optional<std::string>& name) { return name ? java_string_hash(*name) : 0; }

}  // namespace

Result<FareStructure, std::string> setup_fare_structure(const Network& network, double base_fare,
                                                        std::string_view by) {
  // The finite test follows the narrowing, so 1e39, finite as a double, is refused.
  const float f = static_cast<float>(base_fare);
  if (!std::isfinite(f)) return err("base_fare must be finite, got " + plain_number_text(base_fare));
  const std::string fare_text = plain_float_text(f);
  double fare = 0;
  // Reading the text gives 0.1 for 0.1; widening the float directly would give 0.10000000149.
  std::from_chars(fare_text.data(), fare_text.data() + fare_text.size(), fare);

  FareStructure s = default_fare_structure();
  // Comes after the fare check, so a bad fare fails even without transit.
  if (!network.has_transit()) return s;
  const GroupBy group = group_by(by);

  OptionalJavaHashOrder types;
  for (const Route& route : network.transit_layer->routes) {
    const std::optional<TransitMode> mode = mode_of_route_type(route.route_type);
    if (!mode) return err("unsupported GTFS route_type " + std::to_string(route.route_type));
    const std::string mode_text(transit_mode_text(*mode));
    std::optional<std::string> name;
    switch (group) {
      case GroupBy::kMode: name = mode_text; break;
      case GroupBy::kAgencyId: name = route.agency_id; break;
      case GroupBy::kAgencyName: name = route.agency_name; break;
      case GroupBy::kGeneric: name = "GENERIC"; break;
    }
    const uint32_t hash = hash_of(name);
    // Must precede the row below, which moves `name` away.
    VK_CHECK(java_hash_order_insert(types, name, hash));
    s.fares_per_route.push_back({route.agency_id, route.agency_name.value_or(""), route.route_id,
                                 route.route_short_name.value_or(""), route.route_long_name.value_or(""), mode_text,
                                 fare, std::move(name)});
  }

  const std::vector<size_t> type_order = types.iteration_order();
  for (size_t i : type_order) s.fares_per_type.push_back({types.name(i), false, false, false, fare});

  JavaHashOrder pairs;
  for (size_t a : type_order)
    for (size_t b : type_order) {
      std::string text = types.name(a).value_or("null") + "&" + types.name(b).value_or("null");
      // Hashed first, because the insert moves `text`.
      const uint32_t hash = java_string_hash(text);
      VK_CHECK(java_hash_order_insert(pairs, std::move(text), hash));
    }
  for (size_t i : pairs.iteration_order()) {
    const std::string& text = pairs.name(i);
    std::vector<std::string_view> pieces;
    // "A&&A&" gives A, "", A, ""; the trailing empty piece is then dropped and A and "" become the
    // legs.
    for (size_t from = 0;;) {
      const size_t at = text.find('&', from);
      pieces.push_back(std::string_view(text).substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
    while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    if (pieces.size() < 2)
      return err("this fare structure cannot be built: the transfer " + text + " does not split into two fare types");
    s.fares_per_transfer.push_back({std::string(pieces[0]), std::string(pieces[1]), fare});
  }
  return s;
}

}  // namespace velkora
