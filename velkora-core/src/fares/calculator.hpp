// A FareStructure set up for one network: every pattern of the transit layer
// matched to its fares_per_route row, every fare type an index, all money in
// whole cents. The fare rules (fares/rules.hpp) then read indices only.
//
// Built once per request on one thread, before the search workers start;
// read-only afterwards and shared by every worker without locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "fares/structure.hpp"
#include "transit/layer.hpp"

namespace velkora {

struct Network;

// One cell of the type-by-type transfer table. Absent pairs are all zeros.
struct TransferFare {
  int32_t present = 0;      // 1 when a fares_per_transfer row gives this pair
  int32_t fare = 0;         // cents, both rides together
  int32_t first_fare = 0;   // cents, the fare of the first ride's type
  int32_t second_fare = 0;  // cents, the fare of the second ride's type
};

// What boarding one pattern costs.
struct RouteFare {
  uint32_t fare_type = 0;  // index into fares_per_type
  int32_t fare = 0;        // cents: the row's route_fare with use_route_fare, else the type's fare
  uint32_t route_row = 0;  // index of the pattern's fares_per_route row
};

struct FareTypeFlags {
  bool unlimited_transfers = false;
  bool allow_same_route_transfer = false;
};

struct FareCalculator {
  std::vector<FareTypeFlags> type_flags;  // type -> its flags, fares_per_type order
  size_t n_types = 0;
  // n_types x n_types, row-major: [first ride's type][second ride's type].
  std::vector<TransferFare> transfer_fares;
  IdxVec<PatternIdx, RouteFare> pattern_fares;                // pattern -> its fare
  std::vector<std::optional<std::string>> row_route_ids;     // fares_per_route row -> route_id
  // pattern -> a number equal for two patterns exactly when the route_id
  // texts of their rows are equal (agency and feed play no part).
  IdxVec<PatternIdx, int32_t> pattern_route_numbers;
  std::vector<int32_t> max_discounts;  // type -> cents a ride of it can pass on to a discount
  int32_t max_discounted_transfers = 0;    // -1 for an infinite setting (no discount at all)
  int32_t transfer_allowance_seconds = 0;  // whole minutes x 60, saturated; -60 for infinity
  int32_t fare_cap_cents = 0;
  bool fare_cap_on = false;  // off for a cap of 0 or +infinity

  const TransferFare& transfer_fare(uint32_t first, uint32_t second) const {
    return transfer_fares[static_cast<size_t>(first) * n_types + second];
  }
};

// Fare type text -> index in fares_per_type, viewing the structure's texts.
using FareTypeIndex = std::unordered_map<std::string_view, uint32_t>;

// The type's index, or "fare type {quoted} is not in fares_per_type" (an
// absent text quoted as "NA").
Result<uint32_t, std::string> fare_type_index(const FareTypeIndex& types,
                                              const std::optional<std::string>& type);

// The largest of 0 and first_fare + second_fare - fare over the present
// cells of row `first` of the n_types x n_types table (row-major); each sum is
// taken in 64 bits and saturated to 32.
int32_t max_transfer_discount(const std::vector<TransferFare>& transfer_fares, size_t n_types, size_t first);

// max_transfer_discount of every first type: the calculator's max_discounts.
std::vector<int32_t> max_transfer_discounts(const std::vector<TransferFare>& transfer_fares,
                                            size_t n_types);

// The calculator of `s` on `layer`, or the first failure, in this order:
// validate_fare_structure's text; "max_discounted_transfers ({t}) is out of
// the range of a 32-bit integer" and the same for transfer_time_allowance
// (t by format_fare_number); "fare_structure$fares_per_route has no row for
// agency_id {quoted} and route_id {quoted} of the network" for the first
// pattern, in pattern order, whose route has no row (a route without
// agency_id matches only the agency_id text null, and shows as "NA").
// Rows are keyed by agency_id ":" route_id; a later row with an equal key
// wins. A layer without patterns gives an empty calculator for any valid
// structure. The layer's pattern_route must cover its patterns; a route index
// outside `routes` is an internal fault.
Result<FareCalculator, std::string> build_fare_calculator(const FareStructure& s,
                                                          const TransitLayer& layer);

// Whether a discounted transfer from pattern a to pattern b may be taken by
// the same-route rule: yes between different fare types, yes within a type
// that allows same-route transfers, otherwise only when the route numbers of
// a and b differ.
inline bool transfer_discount_allowed(const FareCalculator& c, PatternIdx a, PatternIdx b) {
  const uint32_t ta = c.pattern_fares[a].fare_type;
  if (ta != c.pattern_fares[b].fare_type) return true;
  if (c.type_flags[ta].allow_same_route_transfer) return true;
  return c.pattern_route_numbers[a] != c.pattern_route_numbers[b];
}

// Nothing or the first failure: validate_fare_structure on a network without
// public transport, else build_fare_calculator on its transit layer (the
// calculator is dropped).
std::optional<std::string> check_fare_structure_for_network(const FareStructure& s, const Network& network);

}  // namespace velkora
