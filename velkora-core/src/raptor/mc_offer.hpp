// Internal to the multi-criteria search (mcraptor.cpp and mc_scan.cpp): the
// label offer, the bag rules and the marks, as templates over the mode so
// that the scans' loops carry no branch on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "raptor/mcraptor.hpp"

namespace velkora::mc_detail {

enum class Offer : uint8_t { Refused, Accepted, Earlier };

inline constexpr int32_t kBoardSlack = 60;  // s

inline std::string earlier_state_text() {
  return "internal error in the multi-criteria router: a state is earlier than the one it comes from";
}

// The walk of both bag rules: labels are tested against `n` in order,
// refusal first; those `n` removes are dropped, the others keep their order;
// at the first refusal `n` is not inserted (the removals so far stand),
// else it is appended.
template <class Refuses, class Removes>
inline bool insert_walk(std::vector<McLabel>& bag, const McLabel& n, Refuses&& refuses,
                        Removes&& removes) {
  size_t j = 0;
  const size_t size = bag.size();
  for (size_t i = 0; i < size; ++i) {
    if (refuses(bag[i])) {
      if (j != i) {
        for (size_t k = i; k < size; ++k) bag[j + k - i] = bag[k];
        bag.resize(size - (i - j));
      }
      return false;
    }
    if (!removes(bag[i])) {
      if (j != i) bag[j] = bag[i];
      ++j;
    }
  }
  bag.resize(j);
  bag.push_back(n);
  return true;
}

// Whether allowance-like values (cap, net, disc, exp, left) of `e` make `n`
// pointless: no dearer even at n's best, or no worse in any fare word.
inline bool fare_no_worse(int32_t e_cap, int32_t e_disc, int32_t e_exp, int32_t e_left,
                          int32_t n_cap, int32_t n_net, int32_t n_disc, int32_t n_exp,
                          int32_t n_left) noexcept {
  return e_cap <= n_net ||
         (e_cap <= n_cap && e_disc >= n_disc && e_exp >= n_exp && e_left >= n_left);
}

inline void touch(McRaptorState& st, uint32_t s) {
  if (st.touched[s] == 0) {
    st.touched[s] = 1;
    st.touched_stops.push_back(s);
  }
}

inline int32_t next_record_index(const McRaptorState& st) {
  if (st.records.size() >= static_cast<size_t>(INT32_MAX))
    internal_error("more than 2^31 - 1 states in one multi-criteria search");
  return static_cast<int32_t>(st.records.size());
}

template <bool kFares>
Offer offer_label(McRaptorState& st, uint32_t s, int32_t board_pos, int32_t alight_pos, int32_t T,
                  int32_t board_time, int32_t pattern, int32_t trip, int32_t prev,
                  int32_t prev_time, const McFareSource& src) {
  const McRaptorParams& P = st.params;
  if (int64_t{T} > int64_t{P.window_end} + P.max_duration) return Offer::Refused;
  if (P.max_fare < 0 && int64_t{T} - int64_t{60} * P.suboptimal_minutes > st.best_destination_time)
    return Offer::Refused;
  if (prev != -1 && prev_time > T) return Offer::Earlier;
  touch(st, s);
  const int32_t index = next_record_index(st);
  int32_t has_fare = 0;
  TransferAllowance allowance{};
  FareState fare{};
  if constexpr (!kFares) {
    const McLabel label{index, T, st.round, 0, 0, 0, 0, 0};
    const bool all = insert_into_bag(st.all_labels[s], label, P.suboptimal_minutes, st.departure,
                                     st.time_limit, false);
    const bool ride = pattern != -1 && insert_into_bag(st.ride_labels[s], label,
                                                       P.suboptimal_minutes, st.departure,
                                                       st.time_limit, false);
    if (!all && !ride) return Offer::Refused;
  } else {
    if (int64_t{T} > int64_t{st.departure} + P.max_duration) return Offer::Refused;
    switch (src.kind) {
      case McFareSource::Kind::Initial:
        break;
      case McFareSource::Kind::Given:
        allowance = src.given;
        fare = st.fare_states[static_cast<size_t>(prev)];
        break;
      case McFareSource::Kind::AfterRide: {
        McFareCache& c = *src.cache;
        if (c.has_fare == 0) {
          c.fare_state = fare_after_boarding(*st.mode.fares, st.fare_states[static_cast<size_t>(prev)],
                                             PatternIdx(static_cast<uint32_t>(pattern)), board_time);
          c.allowance = transfer_allowance(*st.mode.fares, c.fare_state);
          c.has_fare = 1;
        }
        allowance = c.allowance;
        fare = c.fare_state;
        break;
      }
    }
    const int32_t net = wrapping_sub_i32(allowance.capped_fare, allowance.max_discount);
    if (net > P.max_fare) return Offer::Refused;
    const McLabel label{index,   T,
                        st.round, allowance.capped_fare,
                        net,     allowance.max_discount,
                        allowance.expiry, allowance.transfers_left};
    const bool all = insert_into_fare_bag(st.all_labels[s], label);
    const bool ride = pattern != -1 && insert_into_fare_bag(st.ride_labels[s], label);
    if (!all && !ride) return Offer::Refused;
    has_fare = 1;
  }
  st.records.push_back(McStateRecord{has_fare, allowance, prev, T, board_time, pattern, trip,
                                     st.round, static_cast<int32_t>(s), board_pos, alight_pos});
  st.fare_states.push_back(fare);
  if (pattern != -1 && st.egress && st.stop_egress[s] != -1)
    st.best_destination_time =
        std::min(st.best_destination_time, saturating_add_i32(T, st.stop_egress[s]));
  return Offer::Accepted;
}

}  // namespace velkora::mc_detail
