/*
 * Turns the fare tables into worst-case bounds once, then uses them to judge whether one partial
 * journey's fare state can replace another's. The build reduces pattern fares to a low and a high
 * per type, numbers the routes, and scans the transfer table for extremes. The dominance test
 * tries exact arguments first (equal types, spent discounts, matching windows) and falls back on
 * those bounds, so a false result means only that dominance was not shown.
 */
#include "fares/incremental.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>


namespace velkora {

IncrementalFares build_incremental_fares(const FareCalculator& c) {
  IncrementalFares inc;
  inc.calculator = &c;
  const size_t n = c.n_types;

  // Pattern fares per type; a type without patterns has none.
  std::vector<std::optional<int64_t>> lo(n), hi(n);
  // Both entries stay empty for a type that no pattern uses, which is how counted later recognises
  // it.
  for (const RouteFare& f : c.pattern_fares) {
    auto& l = lo[f.fare_type];
    auto& h = hi[f.fare_type];
    l = l ? std::min<int64_t>(*l, f.fare) : f.fare;
    h = h ? std::max<int64_t>(*h, f.fare) : f.fare;
  }

  // Route numbers by the route_id texts of the patterns' rows.
  std::unordered_map<std::string_view, int32_t> numbers;
  std::optional<int32_t> absent_number;
  inc.route_numbers.reserve(c.pattern_fares.size());
  for (const RouteFare& f : c.pattern_fares) {
    const std::optional<std::string>& id = c.row_route_ids[f.route_row];
    // The next unused number, with the absent id taking one slot although it is not in the map.
    // Ids x, absent, y, absent, x give 0, 1, 2, 1, 0.
    const auto next = static_cast<int32_t>(numbers.size() + (absent_number ? 1 : 0));
    if (!id) {
      if (!absent_number) absent_number = next;
      inc.route_numbers.push_back(*absent_number);
    } else {
      inc.route_numbers.push_back(numbers.try_emplace(*id, next).first->second);
    }
  }

  // Tests lo and hi for presence together, as both are set in the same loop; min and max may be
  // dereferenced only after this holds.
  const auto counted = [&](size_t a, size_t b) { return c.transfer_fare(a, b).present == 1 && lo[a] && lo[b]; };
  const auto pair = [&](size_t a, size_t b) { return int64_t{c.transfer_fare(a, b).fare}; };

  inc.type_has_transfers.assign(n, false);
  inc.type_needs_distinct_routes.assign(n, false);
  bool any_present = false;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) {
      // Presence alone decides the type flags and any_present; the fare bounds below also need
      // pattern fares on both sides.
      if (c.transfer_fare(a, b).present != 1) continue;
      any_present = true;
      inc.type_has_transfers[a] = true;
      if (a == b && !c.type_flags[a].allow_same_route_transfer) inc.type_needs_distinct_routes[a] = true;
      if (!counted(a, b)) continue;
      inc.largest_discount = std::max(inc.largest_discount, *hi[a] + *hi[b] - pair(a, b));
      inc.largest_surcharge = std::max(inc.largest_surcharge, pair(a, b) - *lo[a] - *lo[b]);
      inc.smallest_increment = std::min(inc.smallest_increment, pair(a, b) - *hi[a]);
    }
  inc.no_discounts = !any_present || c.max_discounted_transfers <= 0 || c.transfer_allowance_seconds < 0;

  std::vector<int64_t> d(n, 0);
  // Must be complete before the next loop, which reads d[b] for types beyond the row it is working
  // on.
  for (size_t b = 0; b < n; ++b)
    for (size_t x = 0; x < n; ++x)
      if (counted(b, x)) d[b] = std::max(d[b], *hi[b] + *hi[x] - pair(b, x));
  inc.surcharge_bounds.assign(n, {0, 0, 0});
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) {
      if (!counted(a, b)) continue;
      const int64_t m = pair(a, b) - *lo[a] - *lo[b];
      auto& sb = inc.surcharge_bounds[a];
      sb[0] = std::max(sb[0], m);
      sb[1] = std::max(sb[1], m + d[b]);
      sb[2] = std::max(sb[2], m + inc.largest_discount);
    }
  return inc;
}

namespace {

// A state's transfer window against the arrival time: expired below every
// time, open above every time, else the time it closes.
constexpr int64_t kExpired = std::numeric_limits<int64_t>::min();
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

// Leaves less than 60 seconds after the arrival as expired. With time 1000 and limit 4000, a close
// at 1059 is expired, 1060 stays 1060, and 4000 or later is open.
int64_t expiry_class(int64_t closes, int32_t time, int32_t limit) {
  if (closes < int64_t{time} + 60) return kExpired;
  if (closes < limit) return closes;
  return kOpen;
}

}  // namespace

bool fare_state_dominates(const IncrementalFares& inc, const OptionFareState& s1, const OptionFareState& s2,
                          bool same_time, int32_t time, int32_t limit, int64_t rides_left_1, int64_t rides_left_2) {
  const FareCalculator& c = *inc.calculator;
  const auto type_of = [&](const OptionFareState& s) -> int64_t {
    if (s.last_pattern < 0) return -1;
    return c.pattern_fares[PatternIdx(static_cast<uint32_t>(s.last_pattern))].fare_type;
  };
  const int64_t t = type_of(s1);
  if (t != type_of(s2)) return false;
  const int64_t f1 = s1.fare, f2 = s2.fare;
  const int64_t max_used = c.max_discounted_transfers;
  const int64_t window = c.transfer_allowance_seconds;
  const int64_t closes1 = s1.window_start + window, closes2 = s2.window_start + window;

  // Same pattern fare and, where the type needs it, the same route.
  const auto alike = [&] {
    // Call only when t >= 0: a last_pattern of -1 would index far outside the tables.
    const PatternIdx p1(static_cast<uint32_t>(s1.last_pattern)), p2(static_cast<uint32_t>(s2.last_pattern));
    return c.pattern_fares[p1].fare == c.pattern_fares[p2].fare &&
           (!inc.type_needs_distinct_routes[t] || inc.route_numbers[p1] == inc.route_numbers[p2]);
  };

  if (f1 <= f2) {
    if (t < 0) return true;
    // A state with no discount left pays the same for any further rides as another such state, so
    // the present fares settle it. If only one is exhausted, the bounds at the end decide.
    const bool exhausted1 = inc.no_discounts || s1.discounts_used >= max_used;
    const bool exhausted2 = inc.no_discounts || s2.discounts_used >= max_used;
    if (exhausted1 && exhausted2) return true;
    if (!exhausted1 && !exhausted2 && same_time && s1.discounts_used == s2.discounts_used) {
      if (!inc.type_has_transfers[t]) return true;
      if (alike() && expiry_class(closes1, time, limit) == expiry_class(closes2, time, limit)) return true;
    }
  } else if (t < 0) {
    return false;
  }

  if (inc.no_discounts) return f2 >= f1;
  if (same_time && s1.discounts_used < max_used && s2.discounts_used == s1.discounts_used &&
      inc.type_has_transfers[t] && alike() && closes1 >= int64_t{time} + 60 &&
      expiry_class(closes1, time, limit) > expiry_class(closes2, time, limit)) {
    // Picks the bound by the rides s2 has left: 0 or 1 gives entry 0, 2 gives entry 1, 3 or more
    // gives entry 2.
    const int64_t k = std::min<int64_t>(std::max<int64_t>(rides_left_2 - 1, 0), 2);
    if (f1 + inc.surcharge_bounds[t][k] <= f2) return true;
  }

  // How many more discounted transfers each state could still make, limited by rides and by unused
  // discounts: with 5 rides left and 1 of 3 used, 2.
  const int64_t a = s2.discounts_used < max_used ? std::min(std::max<int64_t>(rides_left_2, 0), max_used - s2.discounts_used) : 0;
  const int64_t b = s1.discounts_used < max_used ? std::min(std::max<int64_t>(rides_left_1, 0), max_used - s1.discounts_used) : 0;
  // Each product fits in 64 bits (a, b < 2^31, the bounds below 2^33); their
  // sum with f1 may not.
  using i128 = __int128;
  // Assumes the worst for s1: s2 gains the largest discount a times while s1 pays the largest
  // surcharge b times. With f1 = 100, a = 2, b = 1 and bounds 250 and 200, f2 must be at least
  // 800.
  return i128{f1} + i128{a} * inc.largest_discount + i128{b} * inc.largest_surcharge <= f2;
}

}  // namespace velkora
