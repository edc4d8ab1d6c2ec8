/*
 * Steps a ride list through fare_after_boarding from the default state, then works out the
 * discount bound once, for the last ride's type.
 */
#include "fares/rules.hpp"

namespace velkora {

TransferAllowance allowance_of_rides(const FareCalculator& c, std::span<const FareRide> rides) {
  FareState s;
  for (const FareRide& r : rides) s = fare_after_boarding(c, s, r.pattern, r.boarding_time);
  if (s.last_pattern < 0) return {};
  const uint32_t type = c.pattern_fares[PatternIdx(static_cast<uint32_t>(s.last_pattern))].fare_type;
  return allowance_with(c, s, max_transfer_discount(c.transfer_fares, c.n_types, type));
}

}  // namespace velkora
