// The fare rules applied while a journey is built ride by ride: the fare
// state after boarding a pattern, and the part of a state that can still make
// a later ride cheaper, which the fare-aware searches compare between labels.
//
// Pure inline functions over a read-only FareCalculator: a handful of indexed
// reads and integer operations per call, no allocation, no text; any number
// of threads call them at once. A pattern index outside the calculator's
// pattern_fares is a fault of the caller (not checked).
#pragma once

#include <cstdint>
#include <span>

#include "base/ids.hpp"
#include "base/saturating.hpp"
#include "fares/calculator.hpp"

namespace velkora {

// The fare state after a sequence of rides (times in seconds).
struct FareState {
  int32_t fare = 0;            // cents so far, never capped
  int32_t last_pattern = -1;   // pattern of the latest ride; -1 before the first
  int32_t window_start = 0;    // latest boarding that paid (full fare or discount)
  int32_t discounts_used = 0;  // discounted transfers in the whole journey
  int32_t last_boarding = -1;  // latest boarding; -1 while there is only one ride

  friend bool operator==(const FareState&, const FareState&) = default;
};

// What of a state can still make a later ride cheaper. All zeros before the
// first ride; only capped_fare once no discounted transfer is left.
struct TransferAllowance {
  int32_t capped_fare = 0;     // fare, lowered to the cap when the cap is on
  int32_t max_discount = 0;    // max_discounts of the latest ride's type
  int32_t transfers_left = 0;  // max_discounted_transfers - discounts_used
  int32_t expiry = 0;          // last_boarding + transfer_allowance_seconds, saturated

  friend bool operator==(const TransferAllowance&, const TransferAllowance&) = default;
};

// One ride of a journey: the pattern and its boarding time in seconds.
struct FareRide {
  PatternIdx pattern;
  int32_t boarding_time = 0;
};

// The state after boarding `p` at `t` from `s`:
//  - the first ride pays the pattern's fare and opens the window at t;
//  - a ride of the previous ride's type, when that type has unlimited
//    transfers, is free and leaves the window where it was;
//  - a discounted transfer, when discounts are left, the pair of types has a
//    transfer fare, the same-route rule allows it and t - window_start is
//    within the allowance, pays the pair's fare less the previous pattern's
//    own fare, counts one discount and opens the window at t;
//  - otherwise the pattern's full fare, and the window opens at t.
// Fare sums are taken in 64 bits and saturated to 32; so is the window test.
inline FareState fare_after_boarding(const FareCalculator& c, const FareState& s, PatternIdx p, int32_t t) {
  const RouteFare& pf = c.pattern_fares[p];
  if (s.last_pattern < 0) return FareState{pf.fare, static_cast<int32_t>(p.value()), t, 0, -1};
  const PatternIdx q(static_cast<uint32_t>(s.last_pattern));
  FareState n = s;
  n.last_pattern = static_cast<int32_t>(p.value());
  n.last_boarding = t;
  const uint32_t a = c.pattern_fares[q].fare_type, b = pf.fare_type;
  if (a == b && c.type_flags[a].unlimited_transfers) return n;
  const TransferFare& cell = c.transfer_fare(a, b);
  if (s.discounts_used < c.max_discounted_transfers && cell.present == 1 && transfer_discount_allowed(c, q, p) &&
      int64_t{t} - s.window_start <= c.transfer_allowance_seconds) {
    n.fare = saturating_narrow_i32(int64_t{s.fare} + cell.fare - c.pattern_fares[q].fare);
    n.discounts_used = s.discounts_used + 1;
  } else {
    n.fare = saturating_add_i32(s.fare, pf.fare);
  }
  n.window_start = t;
  return n;
}

// The allowance of `s` whose latest ride's type has the discount bound
// `max_discount`.
inline TransferAllowance allowance_with(const FareCalculator& c, const FareState& s, int32_t max_discount) {
  if (s.last_pattern < 0) return {};
  const int32_t capped = c.fare_cap_on && c.fare_cap_cents < s.fare ? c.fare_cap_cents : s.fare;
  const int32_t left = c.max_discounted_transfers - s.discounts_used;
  if (left < 1) return {capped, 0, 0, 0};
  return {capped, max_discount, left, saturating_add_i32(s.last_boarding, c.transfer_allowance_seconds)};
}

// The allowance of `s`. After exactly one ride its expiry is the allowance
// - 1 (last_boarding is still -1); from the second ride on, the latest
// boarding plus the allowance.
inline TransferAllowance transfer_allowance(const FareCalculator& c, const FareState& s) {
  if (s.last_pattern < 0) return {};
  const uint32_t type = c.pattern_fares[PatternIdx(static_cast<uint32_t>(s.last_pattern))].fare_type;
  return allowance_with(c, s, c.max_discounts[type]);
}

// transfer_allowance of the state reached by boarding `rides` in order from
// the state before any ride, in one pass; the last ride's discount bound is
// worked out from its type's row of the transfer table. No ride: zeros.
TransferAllowance allowance_of_rides(const FareCalculator& c, std::span<const FareRide> rides);

}  // namespace velkora
