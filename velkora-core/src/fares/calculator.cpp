/*
 * Turns a fare structure and a transit layer into the lookup tables of a FareCalculator.
 * Validation comes first, because later steps dereference optional texts that only a valid
 * structure is sure to have. Fare types are indexed next, then patterns are matched to route rows,
 * and the transfer table is filled last from the type indices and their cents. The first failure
 * ends the build and is returned as text. The network check runs the same build and keeps only its
 * error.
 */
#include "fares/calculator.hpp"

#include <algorithm>
#include <limits>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "fares/cents.hpp"
#include "network/network.hpp"

namespace velkora {

// An absent type and an unknown one fall through to the same error; only the quoted text differs.
Result<uint32_t, std::string> fare_type_index(const FareTypeIndex& types,
                                              const std::optional<std::string>& type) {
  if (type) {
    const auto it = types.find(*type);
    if (it != types.end()) return it->second;
  }
  return err("fare type " + quoted_optional_fare_text(type) + " is not in fares_per_type");
}

// Needs `first` below n_types and a full n_types x n_types table. Fares of 200 and 200 with a
// joint fare of 350 give 50; 300 and 100 with 500 give -100, which leaves the result at 0.
int32_t max_transfer_discount(const std::vector<TransferFare>& transfer_fares, size_t n_types, size_t first) {
  int32_t best = 0;
  for (size_t j = 0; j < n_types; ++j) {
    const TransferFare& t = transfer_fares[first * n_types + j];
    if (t.present == 1)
      best = std::max(best, saturating_narrow_i32(int64_t{t.first_fare} + t.second_fare - t.fare));
  }
  return best;
}

std::vector<int32_t> max_transfer_discounts(const std::vector<TransferFare>& transfer_fares,
                                            size_t n_types) {
  std::vector<int32_t> out(n_types);
  for (size_t i = 0; i < n_types; ++i) out[i] = max_transfer_discount(transfer_fares, n_types, i);
  return out;
}

Result<FareCalculator, std::string> build_fare_calculator(const FareStructure& s,
                                                          const TransitLayer& layer) {
  if (auto e = validate_fare_structure(s)) return err(std::move(*e));
  FareCalculator c;
  VK_TRY(c.max_discounted_transfers, setting_to_i32(s.max_discounted_transfers, "max_discounted_transfers"));
  VK_TRY(const int32_t minutes, setting_to_i32(s.transfer_time_allowance, "transfer_time_allowance"));
  // Widened before multiplying: 35791395 minutes make 2147483700 seconds, which saturates to
  // 2147483647 instead of overflowing.
  c.transfer_allowance_seconds = saturating_narrow_i32(int64_t{minutes} * 60);

  // An infinite cap becomes -1, so the test for g > 0 turns it off. That test reads the float, not
  // the cents: a cap of 0.004 rounds to 0 cents yet stays on.
  const double cap = s.fare_cap == std::numeric_limits<double>::infinity() ? -1.0 : s.fare_cap;
  const float g = fare_to_f32(cap);
  c.fare_cap_cents = cents_of_f32(g);
  c.fare_cap_on = g > 0;

  // Fare types.
  c.n_types = s.fares_per_type.size();
  // The keys view texts inside `s`, so this map must not outlive it; it stays local to the build.
  FareTypeIndex types;
  std::vector<int32_t> type_cents;
  for (size_t i = 0; i < c.n_types; ++i) {
    const FareTypeRow& r = s.fares_per_type[i];
    c.type_flags.push_back({r.unlimited_transfers, r.allow_same_route_transfer});
    type_cents.push_back(fare_to_cents(r.fare));
    types[*r.type] = static_cast<uint32_t>(i);  // present and distinct after validation
  }

  // Rows by agency_id ":" route_id; the last row of a key wins.
  std::unordered_map<std::string, uint32_t> rows;
  for (size_t i = 0; i < s.fares_per_route.size(); ++i) {
    const RouteFareRow& r = s.fares_per_route[i];
    rows[r.agency_id.value_or("") + ":" + r.route_id.value_or("")] = static_cast<uint32_t>(i);
  }

  // Patterns; each row's RouteFare is worked out once.
  const size_t n_patterns = layer.patterns.size();
  if (layer.pattern_route.size() != n_patterns) internal_error("the transit layer has no route for every pattern");
  // Filled on first use, so patterns sharing a row share one result and a row that no pattern
  // matches is never resolved.
  std::vector<std::optional<RouteFare>> row_fares(s.fares_per_route.size());
  c.pattern_fares.reserve(n_patterns);
  std::string key;
  for (size_t p = 0; p < n_patterns; ++p) {
    const RouteIdx ri = layer.pattern_route[PatternIdx::at(p)];
    if (ri.pos() >= layer.routes.size()) internal_error("a pattern's route lies outside the transit layer's routes");
    const Route& route = layer.routes[ri];
    // A row without agency_id is keyed with an empty text instead, so it does not match a route
    // without one.
    key.assign(route.agency_id ? *route.agency_id : std::string("null"));
    key += ':';
    key += route.route_id;
    const auto it = rows.find(key);
    if (it == rows.end())
      return err("fare_structure$fares_per_route has no row for agency_id " + quoted_optional_fare_text(route.agency_id) +
                 " and route_id " + quoted_fare_text(route.route_id) + " of the network");
    const uint32_t row = it->second;
    if (!row_fares[row]) {
      const RouteFareRow& r = s.fares_per_route[row];
      VK_TRY(const uint32_t type, fare_type_index(types, r.fare_type));
      const int32_t fare = s.fares_per_type[type].use_route_fare ? fare_to_cents(r.route_fare) : type_cents[type];
      row_fares[row] = RouteFare{type, fare, row};
    }
    c.pattern_fares.push_back(*row_fares[row]);
  }

  // Route numbers by the route_id text of each pattern's row.
  std::unordered_map<std::string_view, int32_t> numbers;
  c.pattern_route_numbers.reserve(n_patterns);
  for (const RouteFare& f : c.pattern_fares) {
    const std::string& id = *s.fares_per_route[f.route_row].route_id;  // present after validation
    // The map's size is read before the insertion, so new texts get 0, 1, 2 and so on, while a
    // known text keeps its number. Row texts x, x, b:c, y, x give 0, 0, 1, 2, 0.
    const auto [it, added] = numbers.try_emplace(id, static_cast<int32_t>(numbers.size()));
    c.pattern_route_numbers.push_back(it->second);
  }

  // The transfer table; a later row for a pair replaces the earlier.
  c.transfer_fares.assign(c.n_types * c.n_types, TransferFare{});
  for (const FareTransferRow& r : s.fares_per_transfer) {
    VK_TRY(const uint32_t i, fare_type_index(types, r.first_leg));
    VK_TRY(const uint32_t j, fare_type_index(types, r.second_leg));
    // Both single fares are the types' own, even for a type that charges route fares.
    c.transfer_fares[i * c.n_types + j] = {1, fare_to_cents(r.fare), type_cents[i], type_cents[j]};
  }
  c.max_discounts = max_transfer_discounts(c.transfer_fares, c.n_types);

  // Keeps every row, replaced ones included, so that route_row indexes this list directly.
  c.row_route_ids.reserve(s.fares_per_route.size());
  for (const RouteFareRow& r : s.fares_per_route) c.row_route_ids.push_back(r.route_id);
  return c;
}

std::optional<std::string> check_fare_structure_for_network(const FareStructure& s, const Network& network) {
  // The 32-bit limits on the settings belong to the build, so a max_discounted_transfers of 3e9
  // passes here but fails on a network with transit.
  if (!network.has_transit()) return validate_fare_structure(s);
  auto c = build_fare_calculator(s, *network.transit_layer);
  if (!c.ok()) return std::move(c).error();
  return std::nullopt;
}

}  // namespace velkora
