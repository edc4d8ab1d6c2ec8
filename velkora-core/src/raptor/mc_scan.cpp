// The two pattern scans of a multi-criteria round. Neither reads the
// pattern's pickup or drop-off flags: a label boards and alights at every
// position.
#include <algorithm>
#include <limits>
#include <string>

#include "raptor/mc_offer.hpp"
#include "raptor/mcraptor.hpp"

namespace velkora {

using mc_detail::kBoardSlack;
using mc_detail::Offer;

namespace {

// Whether boarding list entry `e` dominates the allowance `n` of a new
// boarding of the same trip.
inline bool boarding_dominates(const TransferAllowance& e, const TransferAllowance& n) noexcept {
  // The net value is n at its cheapest, its capped fare less its full discount. An entry capped at
  // 200 therefore dominates one capped at 500 with a discount of 300, whatever their other values.
  return mc_detail::fare_no_worse(e.capped_fare, e.max_discount, e.expiry, e.transfers_left,
                                  n.capped_fare, wrapping_sub_i32(n.capped_fare, n.max_discount),
                                  n.max_discount, n.expiry, n.transfers_left);
}

// Adds `n` to the boarding list of one trip unless an entry dominates it
// (then false); entries that `n` dominates leave the list.
bool add_boarding(std::vector<TransferAllowance>& list, const TransferAllowance& n) {
  for (const TransferAllowance& e : list)
    if (boarding_dominates(e, n)) return false;
  // Equal allowances dominate each other, so the refusal test has to run before this removal: a
  // duplicate is then refused instead of replacing its twin.
  std::erase_if(list, [&](const TransferAllowance& e) { return boarding_dominates(n, e); });
  list.push_back(n);
  return true;
}

// Rides the pattern position by position with the route bag holding the labels on board. Alighting
// comes before boarding at each position, so a label is never offered at the position where it has
// just boarded.
template <bool kFares>
Status<std::string> table_scan(McRaptorState& st, PatternIdx pi, const McPatternTable& table) {
  const size_t n = table.trip_count();
  if (n == 0) return Unit{};  // no trip of the date: nobody boards
  const Pattern& pattern = st.layer->patterns[pi];
  const McRaptorParams& P = st.params;
  const int32_t pattern_index = static_cast<int32_t>(pi.value());
  // Both bounds are summed in 64 bits, so a late window plus a long duration cannot wrap.
  const int64_t window_bound = int64_t{P.window_end} + P.max_duration;
  const int64_t departure_bound = int64_t{st.departure} + P.max_duration;
  std::vector<McRidingLabel>& bag = st.route_bag;
  bag.clear();
  // The boarding lists are indexed by listed trip and only grow here. The previous scan's lists
  // are emptied through used_trips, so a scan clears just the lists that were filled. This has to
  // happen before the first boarding, or allowances from another pattern would dominate labels of
  // this one.
  if (st.trip_boardings.size() < n) st.trip_boardings.resize(n);
  for (uint32_t k : st.used_trips) st.trip_boardings[k].clear();
  st.used_trips.clear();
  const bool board_fares = kFares && st.fare_bound_ok;
  const size_t m = pattern.stops.size();
  for (size_t p = 0; p < m; ++p) {
    const uint32_t s = pattern.stops[p];
    const int32_t* arrivals = table.arrivals.data() + p * n;
    // Alight.
    size_t kept = 0;
    for (size_t i = 0; i < bag.size(); ++i) {
      McRidingLabel& r = bag[i];
      const int32_t a = arrivals[r.trip];
      bool offer = true;
      // If the last drop is at position 4, a label over a limit at position 3 stays in the bag,
      // since the arrival at 4 is lower and may be within the limit again.
      if (r.board_stop_last && table.last_drop[r.trip] <= p) {
        // Arrivals of this trip no longer decrease and the boarding stop
        // does not come back: a label beyond a limit gives nothing more.
        if (a > window_bound) {
          // offer_label refuses on this same bound before it compares the arrival with the
          // previous state's time, so dropping the label here hides no error.
          offer = false;
        } else if constexpr (kFares) {
          if (a < r.record_time)
            offer = true;  // reported as the internal error by the offer
          else if (a > departure_bound)
            offer = false;
          else if (r.has_fare == 1 && int64_t{r.allowance.capped_fare} - r.allowance.max_discount > P.max_fare)
            offer = false;
          else if (r.dominated)
            offer = false;
        }
        if (!offer) continue;  // dropped from the route bag
      }
      const Offer o = mc_detail::offer_label<kFares>(
          st, s, r.board_pos, static_cast<int32_t>(p), a, r.board_time, pattern_index,
          static_cast<int32_t>(table.trips[r.trip]), r.record, r.record_time, McFareSource::after_ride(r));
      if (o == Offer::Earlier) return err(mc_detail::earlier_state_text());
      if (o == Offer::Accepted) set_bit(st.marked_stops, s);
      // Compacts the bag in place and keeps its order; the copy comes after the offer, which works
      // on the label in its old slot.
      if (kept != i) bag[kept] = bag[i];
      ++kept;
    }
    bag.resize(kept);
    // Board.
    const auto [begin, end] = st.prev_round_range[s];
    if (begin == end) continue;
    const int32_t* departures = table.departures.data() + p * n;
    for (uint32_t l = begin; l < end; ++l) {
      const auto [record, time] = st.prev_round_labels[l];
      // Boarding needs a departure strictly after this moment: a label at 1000 gives 1060, so a
      // departure at 1060 is missed and one at 1061 is caught. The walk below takes the first such
      // trip in list order, which need not be the earliest departure.
      const int64_t ready = int64_t{time} + kBoardSlack;
      size_t k = 0;
      while (k < n && !(departures[k] > ready)) ++k;
      if (k == n) continue;
      const int32_t d = departures[k];
      // A record can be on board already only if its stop came earlier in the pattern. The general
      // scan keeps one boarding per record, so a later boarding replaces the earlier one; moving
      // the riding labels to the new trip, position and time gives the same effect here.
      if (table.revisit[p])
        for (McRidingLabel& r : bag)
          if (r.record == record) {
            r.trip = static_cast<uint32_t>(k);
            r.board_pos = static_cast<int32_t>(p);
            r.board_time = d;
            // The fare depends on the boarding time, so one worked out for the earlier boarding no
            // longer holds.
            r.has_fare = 0;
          }
      McRidingLabel r;
      r.record = record;
      r.record_time = time;
      r.trip = static_cast<uint32_t>(k);
      r.board_pos = static_cast<int32_t>(p);
      r.board_time = d;
      r.board_stop_last = table.last_visit[p] != 0;
      if (board_fares) {
        r.fare_state = fare_after_boarding(*st.mode.fares, st.fare_states[static_cast<size_t>(record)], pi, d);
        r.allowance = transfer_allowance(*st.mode.fares, r.fare_state);
        r.has_fare = 1;
        // A label whose stop comes again stays out of the list: the later visit may move it to
        // another trip, while its entry would go on dominating boardings of this one.
        if (r.board_stop_last) {
          std::vector<TransferAllowance>& list = st.trip_boardings[k];
          const bool was_empty = list.empty();
          if (!add_boarding(list, r.allowance)) {
            // The label still joins the bag. The alight step drops it only once the trip's
            // arrivals no longer fall, and after checking for an arrival before the record's time.
            r.dominated = true;
          } else if (was_empty) {
            // add_boarding never leaves a list empty, so each trip is noted once per scan.
            st.used_trips.push_back(static_cast<uint32_t>(k));
          }
        }
      }
      bag.push_back(r);
    }
  }
  return Unit{};
}

std::string headway_text(const Trip& trip, int32_t headway) {
  return "frequency of trip " + trip.trip_id + " has headway " + std::to_string(headway);
}

// Works on the trips themselves, with the riding labels held as record indices whose current trip
// and position are looked up in st.boardings at every stop. It checks stop time counts as it goes,
// which is why it can take irregular trips.
template <bool kFares>
Status<std::string> general_scan(McRaptorState& st, PatternIdx pi) {
  const Pattern& pattern = st.layer->patterns[pi];
  const ServiceFlags& services = *st.service_active;
  const int32_t pattern_index = static_cast<int32_t>(pi.value());
  st.boarded.clear();
  const size_t m = pattern.stops.size();
  for (size_t p = 0; p < m; ++p) {
    const uint32_t s = pattern.stops[p];
    // Alight (no pruning).
    for (size_t i = 0; i < st.boarded.size(); ++i) {
      const int32_t r = st.boarded[i];
      McBoarding& b = st.boardings[static_cast<size_t>(r)];
      const Trip& u = pattern.trips[b.trip];
      const auto bp = static_cast<size_t>(b.board_pos);
      // A trip whose stop times do not cover this position cannot stop here.
      if (p >= u.arrivals.size() || bp >= u.departures.size()) continue;
      int32_t board_time, arrival;
      if (!u.frequencies.empty()) {
        board_time = b.frequency_departure;
        // A frequency-based trip's times serve only as differences. A vehicle leaving the boarding
        // position at 30000, with departure 60 there and arrival 360 here, arrives at 30300.
        arrival = saturating_narrow_i32(int64_t{b.frequency_departure} + u.arrivals[p] - u.departures[bp]);
      } else {
        board_time = u.departures[bp];
        arrival = u.arrivals[p];
      }
      const Offer o = mc_detail::offer_label<kFares>(
          st, s, b.board_pos, static_cast<int32_t>(p), arrival, board_time, pattern_index,
          static_cast<int32_t>(b.trip), r, st.records[static_cast<size_t>(r)].time,
          McFareSource::after_ride(b));
      if (o == Offer::Earlier) return err(mc_detail::earlier_state_text());
      if (o == Offer::Accepted) set_bit(st.marked_stops, s);
    }
    // Board.
    const auto [begin, end] = st.prev_round_range[s];
    for (uint32_t l = begin; l < end; ++l) {
      const auto [record, time] = st.prev_round_labels[l];
      // Tested per label, so a mixed pattern causes the error only when a label of the previous
      // round waits at one of its stops.
      if (pattern.has_frequency_trips && pattern.has_scheduled_trips)
        return err(std::string(
            "the multi-criteria router does not support frequencies and schedules in the same trip pattern"));
      const int64_t ready = int64_t{time} + kBoardSlack;
      if (pattern.has_scheduled_trips) {
        for (size_t i = 0; i < pattern.trips.size(); ++i) {
          const Trip& u = pattern.trips[i];
          if (services[ServiceIdx(u.service)] == 0 || p >= u.departures.size()) continue;
          // Strict as in the table scan, and likewise the first match in trip order ends the
          // search.
          if (u.departures[p] > ready) {
            st.boarded.push_back(record);
            mc_reset_stop_entry(st, record, static_cast<uint32_t>(i), static_cast<int32_t>(p), 0);
            break;
          }
        }
      } else if (pattern.has_frequency_trips) {
        // Of several vehicles the label rides the one leaving first; the
        // first trip, then entry, on ties.
        bool found = false;
        size_t best_trip = 0;
        int64_t best = 0;
        for (size_t i = 0; i < pattern.trips.size(); ++i) {
          const Trip& u = pattern.trips[i];
          if (services[ServiceIdx(u.service)] == 0 || u.frequencies.empty() || p >= u.departures.size())
            continue;
          const int64_t at = u.departures[p];
          for (size_t j = 0; j < u.frequencies.size(); ++j) {
            const FrequencyEntry& f = u.frequencies[j];
            // The entry's end time is shifted by the trip's departure at this position, like its
            // start, so it limits vehicles by when they leave here.
            const int64_t last = int64_t{f.end_time} + at;
            if (ready > last) continue;
            // A headway of 0 would divide by zero below. Entries that have already ended are
            // skipped before this test and raise no error.
            if (f.headway_secs < 1) return err(headway_text(u, f.headway_secs));
            const int64_t h = f.headway_secs;
            // With departure 120, start 3600 and offset 200 the first vehicle leaves at 3920. For
            // headway 600 and ready 5000 the division rounds 1080 / 600 up to 2, giving 5120.
            // Unlike a scheduled trip, a vehicle leaving exactly at ready is caught.
            const int64_t first =
                at + f.start_time + st.offsets.offset(pi, TripIdx::at(i), j);
            // The first vehicle at or after `ready`, by division (an entry
            // with an unreadable start time starts about 2^31 s early).
            const int64_t d = first >= ready ? first : first + (ready - first + h - 1) / h * h;
            // Rounding up can pass the end of the entry; a vehicle leaving exactly at the end
            // still counts.
            if (d > last) continue;
            if (!found || d < best) {
              found = true;
              best = d;
              best_trip = i;
            }
          }
        }
        if (found) {
          st.boarded.push_back(record);
          mc_reset_stop_entry(st, record, static_cast<uint32_t>(best_trip), static_cast<int32_t>(p),
                              saturating_narrow_i32(best));
        }
      }
    }
  }
  return Unit{};
}

}  // namespace

// The table must be the one built for this pattern, as its rows are read by the pattern's stop
// positions and its trip numbers index the pattern's trips.
Status<std::string> mc_table_scan(McRaptorState& st, PatternIdx pattern, const McPatternTable& table) {
  return st.mode.is_fares() ? table_scan<true>(st, pattern, table) : table_scan<false>(st, pattern, table);
}

// For frequency-based patterns the offsets have to be drawn beforehand, since boarding times are
// computed from them.
Status<std::string> mc_general_scan(McRaptorState& st, PatternIdx pattern) {
  return st.mode.is_fares() ? general_scan<true>(st, pattern) : general_scan<false>(st, pattern);
}

}  // namespace velkora
