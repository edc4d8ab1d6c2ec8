/*
 * Runs a multi-criteria transit search that keeps a bag of labels per stop instead of one best
 * time. mc_raptor builds the state once, sample_departure_times draws departures from it, and
 * mc_run_departure offers the access stops as round 0 and then repeats scan_round. Stop and
 * pattern bitsets carry the work from one round to the next. Labels refer to st.records by index,
 * and the next departure clears both, so mc_best_times and mc_destination_labels have to be called
 * before it.
 */
#include "raptor/mcraptor.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "raptor/mc_offer.hpp"

namespace velkora {

using mc_detail::Offer;

namespace {

// Cap on whole redraws, so that a window which keeps missing the wanted count ends in an error
// instead of looping on.
constexpr int kSamplerAttempts = 1000000;

// Largest absolute value in 64 bits.
int64_t magnitude(int32_t v) noexcept { return std::llabs(int64_t{v}); }

// (max_rides + 2) x (B + 2 A) < 2^30, in saturating signed 64 bits: A the
// largest absolute fare of a pattern or of a present pair's two rides, B the
// largest absolute pair fare.
bool fare_bound_ok(const FareCalculator& c, uint64_t max_rides) {
  // With max_rides 4, a = 250 and b = 100 the product is 6 x (100 + 500) = 3600, far below 2^30.
  // When the fares are all zero, the product is 0 and any ride limit passes.
  int64_t a = 0, b = 0;
  for (const RouteFare& f : c.pattern_fares) a = std::max(a, magnitude(f.fare));
  for (const TransferFare& t : c.transfer_fares) {
    // Fares of absent pairs do not count, whatever values they hold.
    if (t.present != 1) continue;
    a = std::max({a, magnitude(t.first_fare), magnitude(t.second_fare)});
    b = std::max(b, magnitude(t.fare));
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Compared before adding 2, as the sum could otherwise leave the signed range.
  const int64_t rides = max_rides > static_cast<uint64_t>(kMax - 2) ? kMax
                                                                     : static_cast<int64_t>(max_rides) + 2;
  const int64_t sum = b + 2 * a;  // each below 2^32
  int64_t product;
  // An overflowing product is set to the maximum, which fails the comparison below.
  if (__builtin_mul_overflow(rides, sum, &product)) product = kMax;
  return product < (int64_t{1} << 30);
}

// Round numbers compared in 64 bits: max_rides + 1 as the bound of the
// round loop (max_rides is at most 2147483647 once the options are checked).
int64_t round_bound(uint64_t max_rides) noexcept {
  // Clamping first keeps both the cast and the + 1 in range. A limit of 3 gives 4: st.round starts
  // at 1 and is raised after each scan, so rounds 1, 2 and 3 run.
  return static_cast<int64_t>(std::min<uint64_t>(max_rides, std::numeric_limits<int32_t>::max())) + 1;
}

// Declared ahead because the callers come before the definition at the end.
template <bool kFares>
Result<bool, std::string> scan_round(McRaptorState& st);

}  // namespace

// Folds the optional seed and both coordinate hashes in 32-bit arithmetic that wraps as Java ints
// do; only the finished hash is widened, keeping its sign. With both hashes 0, seed 7 gives 923522
// + 29791 x 7 = 1132059, and no seed gives 961.
int64_t mc_sampler_seed(std::optional<int32_t> seed, double lat, double lon) noexcept {
  const int32_t hl = java_double_hash(lat), hn = java_double_hash(lon);
  int32_t h;
  if (seed) {
    // 31 x (29791 + 961 seed + 31 h(lat) + h(lon)) + 1
    h = wrapping_add_i32(923522, wrapping_mul_i32(29791, *seed));
    h = wrapping_add_i32(h, wrapping_mul_i32(961, hl));
    h = wrapping_add_i32(h, wrapping_mul_i32(31, hn));
  } else {
    h = wrapping_add_i32(wrapping_add_i32(961, wrapping_mul_i32(31, hl)), hn);
  }
  return int64_t{h};
}

// The state keeps pointers to the layer, transfers, flags and tables, so the caller must keep
// these alive as long as the state is used. Offsets and departure sampling have separate
// generators, so drawing departure times does not shift the frequency offsets.
McRaptorState mc_raptor(const TransitLayer& layer, const StopTransfers& transfers,
                        const PatternFlags& pattern_active, const ServiceFlags& service_active,
                        const McPatternTables& pattern_tables, const McRaptorParams& params,
                        const McFareMode& fare_mode, std::optional<McStopSeconds> egress,
                        int64_t sampler_seed) {
  const std::optional<int32_t> seed =
      params.has_seed ? std::optional<int32_t>(params.seed) : std::nullopt;
  McRaptorState st(make_frequency_offsets(layer, mt_from_seed(raptor_seed(seed, params.lat, params.lon))),
                   mt_from_seed(static_cast<uint64_t>(sampler_seed)));
  st.layer = &layer;
  st.transfers = &transfers;
  st.pattern_active = &pattern_active;
  st.service_active = &service_active;
  st.pattern_tables = &pattern_tables;
  st.params = params;
  st.mode = fare_mode;
  const size_t n = layer.stop_ids.size(), np = layer.patterns.size();
  if (egress) {
    // -1 marks a stop from which the destination cannot be reached.
    st.stop_egress.assign(n, -1);
    // Patterns calling at some egress stop; scan_round keeps just these in the last permitted
    // round, since a ride on another one could no longer end at the destination.
    st.target_patterns.assign(bitset_words(np), 0);
    for (const auto& [stop, seconds] : *egress) {
      st.stop_egress[stop.pos()] = seconds;
      for (uint32_t p : layer.patterns_of_stop[stop]) set_bit(st.target_patterns, p);
    }
    st.egress = std::move(egress);
  }
  // Fare mode puts no limit here and checks max_duration in mc_destination_labels instead. In
  // time-only mode mc_run_departure does not restore the limit, so one tightened at an earlier
  // departure still holds for later ones.
  st.time_limit = fare_mode.is_fares() ? kUnreached : fare_mode.time_limit;
  st.fare_bound_ok = fare_mode.is_fares() && fare_bound_ok(*fare_mode.fares, params.max_rides);
  st.all_labels.resize(n);
  st.ride_labels.resize(n);
  st.touched.assign(n, 0);
  st.prev_round_range.assign(n, {0, 0});
  st.marked_stops.assign(bitset_words(n), 0);
  st.transfer_marks.assign(bitset_words(n), 0);
  st.marked_patterns.assign(bitset_words(np), 0);
  st.round = 0;
  st.best_destination_time = kUnreached;
  return st;
}

// Walks through the window in random steps and accepts the walk only if it yields exactly the
// wanted number of times. For 3600 s and 12 draws the step is 300: the first time falls 0 to 299 s
// into the window, and the gaps are 150 to 449 s. The generator lives in the state, so a second
// call continues its stream and gives other times.
Result<std::vector<int32_t>, std::string> sample_departure_times(McRaptorState& st) {
  const int32_t n = st.params.draws;
  if (n == 200)
    return err(std::string(
        "the multi-criteria router does not accept exactly 200 Monte Carlo draws; use a slightly "
        "different time window or number of draws per minute"));
  if (n < 1) return err(std::string("the multi-criteria router needs at least one Monte Carlo draw"));
  const int32_t span = wrapping_sub_i32(st.params.window_end, st.params.window_start);
  const int32_t step = span / n;
  // A step of 1 would make both step / 2 and the draw 0, and the loop below would never advance.
  // This also catches an empty or reversed window.
  if (step < 2)
    return err("the multi-criteria router cannot sample " + std::to_string(n) +
               " departure times in a window of " + std::to_string(span) +
               " s; use fewer draws per minute");
  std::vector<int32_t> times;
  times.reserve(static_cast<size_t>(n));
  const int32_t end = st.params.window_end;
  for (int attempt = 0; attempt < kSamplerAttempts; ++attempt) {
    times.clear();
    int64_t count = 0;
    int32_t t = wrapping_add_i32(st.params.window_start, mt_next_int(st.sampler_rng, step));
    while (t < end) {
      // Times past the n-th are counted but not stored: the count alone shows that the walk is too
      // long.
      if (count < n) times.push_back(t);
      ++count;
      t = wrapping_add_i32(wrapping_add_i32(t, step / 2), mt_next_int(st.sampler_rng, step));
    }
    // A walk with too few or too many times is dropped as a whole, not trimmed or padded, and the
    // next attempt draws on from the same generator.
    if (count == n) return times;
  }
  return err("the multi-criteria router cannot sample exactly " + std::to_string(n) +
             " departure times in this window; use fewer draws per minute");
}

// Runs one departure from a clean state, with freshly drawn frequency offsets. The kind of search
// is chosen once here, and the rounds then run in the matching template instance. An error from a
// round is passed on and leaves the state half filled; the next call clears it.
Status<std::string> mc_run_departure(McRaptorState& st, int32_t t,
                                     std::span<const std::pair<StopIdx, int32_t>> access) {
  st.departure = t;
  randomize_offsets(st.offsets, *st.layer);
  // Clears only the stops the last departure touched, so the cost follows its reach and not the
  // size of the network. The list itself must be emptied after this loop.
  for (uint32_t s : st.touched_stops) {
    st.all_labels[s].clear();
    st.ride_labels[s].clear();
    st.touched[s] = 0;
    st.prev_round_range[s] = {0, 0};
  }
  st.touched_stops.clear();
  // Record indexes start again from 0, which is sound only because the labels holding old indexes
  // were cleared above.
  st.records.clear();
  st.fare_states.clear();
  std::fill(st.marked_stops.begin(), st.marked_stops.end(), 0);
  std::fill(st.marked_patterns.begin(), st.marked_patterns.end(), 0);
  st.best_destination_time = kUnreached;
  st.round = 0;
  const bool fares = st.mode.is_fares();
  for (const auto& [stop, seconds] : access) {
    const uint32_t s = stop.value();
    const int32_t at = wrapping_add_i32(t, seconds);
    const Offer o =
        fares ? mc_detail::offer_label<true>(st, s, -1, -1, at, -1, -1, -1, -1, 0, McFareSource::initial())
              : mc_detail::offer_label<false>(st, s, -1, -1, at, -1, -1, -1, -1, 0,
                                              McFareSource::initial());
    // A stop whose access label is refused gets no mark and so starts no pattern by itself.
    if (o == Offer::Accepted) set_bit(st.marked_stops, s);
  }
  mc_mark_patterns(st);
  st.round = 1;
  const int64_t bound = round_bound(st.params.max_rides);
  while (true) {
    auto r = fares ? scan_round<true>(st) : scan_round<false>(st);
    if (!r.ok()) return err(std::move(r).error());
    // scan_round has already raised st.round when it returns; false means that no pattern is
    // marked for another round.
    if (!r.value() || int64_t{st.round} >= bound) break;
  }
  return Unit{};
}

// Offers a single label outside the scans. Being refused is a normal outcome and gives false; only
// a label that comes out as earlier is an error.
Result<bool, std::string> mc_add_label(McRaptorState& st, uint32_t stop, int32_t board_pos,
                                       int32_t alight_pos, int32_t time, int32_t board_time,
                                       int32_t pattern, int32_t trip, int32_t prev,
                                       int32_t prev_time, McFareSource fare_source) {
  const Offer o = st.mode.is_fares()
                      ? mc_detail::offer_label<true>(st, stop, board_pos, alight_pos, time, board_time,
                                                     pattern, trip, prev, prev_time, fare_source)
                      : mc_detail::offer_label<false>(st, stop, board_pos, alight_pos, time, board_time,
                                                      pattern, trip, prev, prev_time, fare_source);
  if (o == Offer::Earlier) return err(mc_detail::earlier_state_text());
  return o == Offer::Accepted;
}

// Time-only bag. A label loses to one of fewer rounds that is no later, or to any label more than
// the slack earlier. With 5 minutes of slack, a label at 1000 s lets one of the same round at 1300
// s in but keeps out 1301 s. Two labels equal in round and time beat neither each other, so both
// stay.
bool insert_into_bag(std::vector<McLabel>& bag, const McLabel& n, int32_t slack_minutes,
                     int32_t departure, int32_t& limit, bool tighten) {
  // The limit counts seconds after the departure, and a label exactly on it still passes.
  if (int64_t{n.time} - departure > limit) return false;
  const int64_t slack = int64_t{60} * slack_minutes;
  const bool inserted = mc_detail::insert_walk(
      bag, n,
      [&](const McLabel& e) {
        return (e.round < n.round && e.time <= n.time) || e.time + slack < n.time;
      },
      [&](const McLabel& e) {
        return (n.round < e.round && n.time <= e.time) || n.time + slack < e.time;
      });
  // The check at the top let in only times within the limit, so this lowers the limit or leaves it
  // as it was.
  if (inserted && tighten) limit = wrapping_sub_i32(n.time, departure);
  return inserted;
}

// Fare bag: to win, a label must be no later and also no worse in fare. Both tests accept
// equality, so of two identical labels the second is refused. The tests swap the roles of the
// labels, and the net fare is passed only for the one that would lose, so the argument order
// matters.
bool insert_into_fare_bag(std::vector<McLabel>& bag, const McLabel& n) {
  return mc_detail::insert_walk(
      bag, n,
      [&](const McLabel& e) {
        return e.time <= n.time &&
               mc_detail::fare_no_worse(e.capped_fare, e.max_discount, e.expiry, e.transfers_left,
                                        n.capped_fare, n.net_fare, n.max_discount, n.expiry,
                                        n.transfers_left);
      },
      [&](const McLabel& e) {
        return n.time <= e.time &&
               mc_detail::fare_no_worse(n.capped_fare, n.max_discount, n.expiry, n.transfers_left,
                                        e.capped_fare, e.net_fare, e.max_discount, e.expiry,
                                        e.transfers_left);
      });
}

// Turns the marked stops into the patterns serving them and then uses the marks up. The stops have
// to be cleared last, so that the following scan starts with none and its marks show just the
// stops it reached.
void mc_mark_patterns(McRaptorState& st) {
  std::fill(st.marked_patterns.begin(), st.marked_patterns.end(), 0);
  const auto& of_stop = st.layer->patterns_of_stop;
  for_each_bit(st.marked_stops, [&](size_t s) {
    for (uint32_t p : of_stop[s]) set_bit(st.marked_patterns, p);
  });
  std::fill(st.marked_stops.begin(), st.marked_stops.end(), 0);
}

// Runs a single round. The caller must have set st.round and marked the patterns, as
// mc_run_departure does before its loop.
Result<bool, std::string> mc_scan_patterns(McRaptorState& st) {
  return st.mode.is_fares() ? scan_round<true>(st) : scan_round<false>(st);
}

// Gives seconds after the departure. Only ride labels count, so a stop reached just by access or
// by a transfer walk stays kUnreached.
void mc_best_times(const McRaptorState& st, std::vector<int32_t>& out) {
  out.assign(st.layer->stop_ids.size(), kUnreached);
  const int32_t max_fare = st.params.max_fare;
  for (uint32_t s : st.touched_stops) {
    int32_t best = kUnreached;
    for (const McLabel& l : st.ride_labels[s]) {
      const McStateRecord& r = st.records[static_cast<size_t>(l.record)];
      // The limit is held against the capped fare, while mc_destination_labels uses the fare net
      // of the discount. Records without a fare pass.
      if (r.has_fare == 1 && r.allowance.capped_fare > max_fare) continue;
      best = std::min(best, wrapping_sub_i32(r.time, st.departure));
    }
    out[s] = best;
  }
}

// Extends ride labels by the egress time, filters them in one bag for the destination, and returns
// the record indexes of the survivors. Transfer walks are not extended, so egress directly follows
// a ride. Accepted labels append records to the state, including those that a later label pushes
// out of the bag.
void mc_destination_labels(McRaptorState& st, std::vector<int32_t>& out) {
  if (!st.egress) internal_error("destination labels of a multi-criteria search without a destination");
  std::vector<McLabel>& bag = st.destination_bag;
  bag.clear();
  const bool fares = st.mode.is_fares();
  const McRaptorParams& P = st.params;
  for (const auto& [stop, e] : *st.egress) {
    const size_t s = stop.pos();
    if (st.touched[s] == 0) continue;
    for (const McLabel& n : st.ride_labels[s]) {
      const int32_t w = saturating_add_i32(n.time, e);
      // The index is taken before the label is known to be kept. It stays right because a record
      // is pushed only after acceptance, and because records and fare_states grow together.
      const int32_t index = mc_detail::next_record_index(st);
      if (!fares) {
        // Labels at the destination all have round 0, so the round rule of insert_into_bag never
        // applies and the slack alone decides.
        const McLabel label{index, w, 0, 0, 0, 0, 0, 0};
        if (!insert_into_bag(bag, label, P.suboptimal_minutes, st.departure, st.time_limit,
                             st.mode.tighten))
          continue;
        st.records.push_back(McStateRecord{0, {}, n.record, w, 0, -1, -1, 0, -1, 0, 0});
        st.fare_states.push_back(FareState{});
      } else {
        // A capped fare of 450 with a discount of 200 counts as 250 and passes a limit of 250.
        const int32_t net = wrapping_sub_i32(n.capped_fare, n.max_discount);
        if (int64_t{w} > int64_t{st.departure} + P.max_duration || net > P.max_fare) continue;
        const McLabel label{index,          w,        0, n.capped_fare, net, n.max_discount,
                            n.expiry, n.transfers_left};
        if (!insert_into_fare_bag(bag, label)) continue;
        const TransferAllowance a{n.capped_fare, n.max_discount, n.transfers_left, n.expiry};
        st.records.push_back(McStateRecord{1, a, n.record, w, 0, -1, -1, 0, -1, 0, 0});
        // Pushing an element of the same vector is allowed: push_back copies it correctly even
        // when the storage is reallocated.
        st.fare_states.push_back(st.fare_states[static_cast<size_t>(n.record)]);
      }
    }
  }
  out.clear();
  for (const McLabel& l : bag) out.push_back(l.record);
}

// Sets up the boarding slot of a record, which must not be negative because it is the index. The
// vector grows to cover the records present so far and never shrinks; the slot is reset to
// defaults first, so nothing from an earlier boarding remains.
void mc_reset_stop_entry(McRaptorState& st, int32_t record, uint32_t trip, int32_t board_pos,
                         int32_t frequency_departure) {
  const size_t need = std::max(static_cast<size_t>(record) + 1, st.records.size());
  if (st.boardings.size() < need) st.boardings.resize(need);
  McBoarding& b = st.boardings[static_cast<size_t>(record)];
  b = McBoarding{};
  b.trip = trip;
  b.board_pos = board_pos;
  b.frequency_departure = frequency_departure;
}

namespace {

// One round: snapshot the previous round's labels, ride the marked patterns, walk from the stops
// reached, then mark patterns for the next round. Returns whether any are marked. On an error
// st.round is not raised.
template <bool kFares>
Result<bool, std::string> scan_round(McRaptorState& st) {
  // The labels of the previous round, stop by stop.
  st.prev_round_labels.clear();
  const int32_t prev_round = st.round - 1;
  for (uint32_t s : st.touched_stops) {
    // Copies records and times, so labels added during this round do not become boardings of the
    // same round. The range is half open, and a stop without labels of that round gets an empty
    // one.
    const auto start = static_cast<uint32_t>(st.prev_round_labels.size());
    for (const McLabel& l : st.all_labels[s])
      if (l.round == prev_round) st.prev_round_labels.emplace_back(l.record, l.time);
    st.prev_round_range[s] = {start, static_cast<uint32_t>(st.prev_round_labels.size())};
  }
  // The last round only rides patterns that reach the destination.
  if (st.egress && int64_t{st.round} == static_cast<int64_t>(std::min<uint64_t>(
                                             st.params.max_rides, std::numeric_limits<int64_t>::max())))
    for (size_t w = 0; w < st.marked_patterns.size(); ++w) st.marked_patterns[w] &= st.target_patterns[w];
  const PatternFlags& active = *st.pattern_active;
  const McPatternTables& tables = *st.pattern_tables;
  std::optional<std::string> failure;
  for (size_t w = 0; w < st.marked_patterns.size() && !failure; ++w) {
    // word & (word - 1) drops the lowest set bit, so patterns come in ascending order: bit 5 of
    // word 1 is pattern 69.
    for (uint64_t word = st.marked_patterns[w]; word != 0; word &= word - 1) {
      const size_t p = w * 64 + static_cast<size_t>(__builtin_ctzll(word));
      if (active[p] == 0) continue;
      const PatternIdx pi = PatternIdx::at(p);
      // A pattern without a table, such as a frequency-based one, takes the general scan.
      Status<std::string> r =
          tables[p] ? mc_table_scan(st, pi, *tables[p]) : mc_general_scan(st, pi);
      if (!r.ok()) {
        failure = std::move(r).error();
        break;
      }
    }
  }
  if (failure) return err(std::move(*failure));
  // Walking transfers from the stops reached by a ride; they do not chain.
  std::fill(st.transfer_marks.begin(), st.transfer_marks.end(), 0);
  const StopTransfers& transfers = *st.transfers;
  const double speed = st.params.walk_speed;
  bool earlier = false;
  // The loop is left through the flag: once it is set, the remaining calls return at once. Stops
  // beyond the end of the transfer list have no walks.
  for_each_bit(st.marked_stops, [&](size_t s) {
    if (earlier || s >= transfers.size()) return;
    const std::vector<McLabel>& rides = st.ride_labels[s];
    for (size_t i = 0; i < rides.size() && !earlier; ++i) {
      const McLabel n = rides[i];
      // Walking costs nothing, so the ride's allowance is passed on unchanged.
      const TransferAllowance given{n.capped_fare, n.max_discount, n.transfers_left, n.expiry};
      for (const auto& [target, distance] : transfers[s]) {
        // A distance of 90000 at speed 1000 makes 90 s.
        const int32_t walk = saturating_i32(static_cast<double>(distance) / speed);
        const Offer o = mc_detail::offer_label<kFares>(
            st, target, -1, -1, saturating_add_i32(n.time, walk), -1, -1, -1, n.record, n.time,
            McFareSource::given_allowance(given));
        if (o == Offer::Earlier) {
          earlier = true;
          break;
        }
        // Kept apart from marked_stops, which is being iterated, and merged in afterwards.
        if (o == Offer::Accepted) set_bit(st.transfer_marks, target);
      }
    }
  });
  if (earlier) return err(mc_detail::earlier_state_text());
  for (size_t w = 0; w < st.marked_stops.size(); ++w) st.marked_stops[w] |= st.transfer_marks[w];
  mc_mark_patterns(st);
  // Raised only after the walks, so that they belong to the same round as the rides they follow.
  st.round += 1;
  return std::any_of(st.marked_patterns.begin(), st.marked_patterns.end(),
                     [](uint64_t w) { return w != 0; });
}

}  // namespace

}  // namespace velkora
