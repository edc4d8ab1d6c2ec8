/*
 * Finds the best journeys of one departure by rounds, where round r adds the r-th ride.
 * search_departure empties the reusable scratch, seeds labels at the access stops and runs the
 * rounds: marked labels board the patterns at their stops, and the resulting rides then walk to
 * nearby stops. Each new arrival goes through relax_option_arrival, which rejects or stores it and
 * turns a ride to an egress stop into a candidate. Candidates found so far also prune later
 * labels, and final_filter sorts them and compares them on rounded values. Labels name their
 * parents by index, so dominated ones are flagged rather than erased.
 */
#include "options/search.hpp"

#include <algorithm>
#include <limits>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

// Marks a stop bound as unreachable; as a fare limit the same value means that there is no limit.
constexpr int32_t kNone = std::numeric_limits<int32_t>::max();
constexpr size_t kShortList = 20;

// Sorts stably: by insertion for short lists, by merging otherwise.
template <class T, class Less>
void stable_sort_list(std::vector<T>& v, Less less) {
  if (v.size() <= kShortList) {
    for (size_t i = 1; i < v.size(); ++i) {
      T x = v[i];
      size_t j = i;
      // Only a strictly smaller element moves past its neighbours, so equal ones keep their order.
      // x is a copy because the shifting overwrites its old slot.
      for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
      v[j] = x;
    }
  } else {
    std::stable_sort(v.begin(), v.end(), less);
  }
}

// Signed, so more rides than allowed give a negative number rather than wrapping round;
// option_fare_bound raises it to 0.
int64_t rides_left(const DepartureView& v, uint64_t rides) noexcept {
  return v.max_rides - static_cast<int64_t>(rides);
}

int64_t floor_div(int64_t a, int64_t b) noexcept {
  const int64_t q = a / b;
  // Integer division in C++ truncates towards zero, so a negative quotient with a remainder is
  // lowered by one: -7 / 6 gives -1, and the result is -2.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// True for equal arrays as well, so callers that need a strict advantage also test for inequality.
bool all_at_most(const std::array<int64_t, 4>& a, const std::array<int64_t, 4>& b) noexcept {
  for (size_t k = 0; k < 4; ++k)
    if (a[k] > b[k]) return false;
  return true;
}

// A key that would make a partial journey with these lower bounds pointless.
bool key_excludes(const CandidateKey& k, const std::array<int64_t, 4>& lb, const std::array<int64_t, 4>& lb_tie) {
  if (!all_at_most(k.criteria, lb)) return false;
  // The candidate is no worse on any criterion and differs somewhere, so it is better on at least
  // one. Only when all criteria are equal do the tie values decide.
  if (k.criteria != lb) return true;
  return all_at_most(k.tie, lb_tie);
}

// The departure of a frequency entry for a traveller ready at e, at a
// position whose stored departure is d: the first run at or after e for
// exact times, else max(e, first) plus half the headway; none when it leaves
// after the entry's end or outside 32 bits.
std::optional<int32_t> frequency_departure(const FrequencyEntry& f, int32_t d, int32_t e) noexcept {
  constexpr int32_t kUndefined = std::numeric_limits<int32_t>::min();
  // The smallest int32_t marks a start or end that is not set. A headway below 1 is turned away
  // here because the rounding below divides by it.
  if (f.start_time == kUndefined || f.end_time == kUndefined || f.headway_secs < 1) return std::nullopt;
  const int64_t first = int64_t{f.start_time} + d;
  const int64_t h = f.headway_secs;
  int64_t dep = 0;
  if (f.exact_times) {
    // Rounds the wait up to whole headways. With first = 28800, h = 600 and e = 29000, (200 + 599)
    // / 600 is 1 and the departure is 29400. Without exact times the same traveller leaves at
    // 29000 + 300 = 29300.
    dep = e <= first ? first : first + (e - first + h - 1) / h * h;
  } else {
    dep = std::max<int64_t>(e, first) + h / 2;
  }
  if (dep > int64_t{f.end_time} + d) return std::nullopt;
  if (dep > kNone || dep < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(dep);
}

// Egress and access stops index the per-stop vectors directly, so an index out of range has to be
// caught before its first use.
void check_stop(size_t stop, size_t n) {
  if (stop >= n) internal_error("a stop of an access or egress list outside the transit layer");
}

}  // namespace

DepartureView departure_view(const OptionSearchTables& tables, const StopBounds& bounds, int32_t t0) {
  // The view keeps pointers to the tables and the bounds, so both must outlive it.
  DepartureView v;
  v.tables = &tables;
  v.bounds = &bounds;
  v.t0 = t0;
  // A clock time, not a duration: a departure at 28800 with 7200 s allowed gives 36000.
  v.limit = saturating_add_i32(t0, tables.limits.max_trip_duration);
  // The cap at 2^62 keeps the cast to a signed number in range and leaves room for adding ride
  // counts to it.
  v.max_rides = static_cast<int64_t>(std::min<uint64_t>(tables.limits.max_rides, uint64_t{1} << 62));
  // Without incremental fares v.fares stays null, and the rest of the search uses that pointer as
  // the switch for all of its fare work.
  if (tables.incremental_fares) {
    v.fares = &*tables.incremental_fares;
    v.fare_limited = tables.limits.max_fare < kNone;
    v.fare_step = v.fares->smallest_increment;
    if (v.fares->calculator == nullptr) internal_error("incremental fares without their calculator");
    v.cap_on = v.fares->calculator->fare_cap_on;
    v.cap = v.fares->calculator->fare_cap_cents;
  }
  return v;
}

int64_t option_fare_bound(const DepartureView& v, int32_t fare, uint64_t rides) noexcept {
  const int64_t left = std::max<int64_t>(0, rides_left(v, rides));
  // Adds the smallest increment once for each ride still allowed. With a fare of 400, two rides
  // left and an increment of -50, the bound is 300. An active fare cap then limits it from above.
  int64_t b = saturating_add_i64(fare, saturating_mul_i64(left, v.fare_step));
  if (v.cap_on && b > v.cap) b = v.cap;
  return b;
}

CandidateKey candidate_key(const OptionLimits& l, bool fares, const OptionCandidate& c) noexcept {
  // A trip without rides has 0 transfers, not -1.
  const int64_t transfers = c.rides == 0 ? 0 : int64_t{c.rides} - 1;
  CandidateKey k;
  // Criteria that were not asked for are 0 in every key, so they never decide a comparison. The
  // slots are time, transfers, walk and fare, and the bounds in relax_option_arrival use the same
  // order.
  k.criteria = {l.time ? c.total_time : 0, l.transfers ? transfers : 0, l.walk ? c.walk : 0,
                l.fare ? c.fare : 0};
  // Time and transfers are always present here, so two journeys that are equal on the chosen
  // criteria are still told apart, for example when WALK is the only criterion.
  k.tie = {c.total_time, transfers, l.walk ? c.walk : 0, fares ? c.fare : 0};
  return k;
}

void insert_option_label(const DepartureView& v, CandidateSet& set, const OptionCandidate& c) {
  const OptionLimits& l = v.tables->limits;
  if (c.total_time > l.max_trip_duration) return;
  if (v.fares && c.fare > l.max_fare) return;
  const CandidateKey key = candidate_key(l, v.fares != nullptr, c);
  // With equal criteria the ties are compared lexicographically, and the stored candidate also
  // stays when they are equal. Of two identical keys the first one found is therefore kept.
  for (const CandidateKey& k : set.keys)
    if (all_at_most(k.criteria, key.criteria) && (k.criteria != key.criteria || k.tie <= key.tie)) return;
  size_t kept = 0;
  for (size_t i = 0; i < set.keys.size(); ++i) {
    const CandidateKey& k = set.keys[i];
    const bool beaten = all_at_most(key.criteria, k.criteria) && (k.criteria != key.criteria || k.tie >= key.tie);
    if (beaten) continue;
    // Keys and candidates are parallel lists, so both are compacted with the same index.
    set.keys[kept] = k;
    set.candidates[kept] = set.candidates[i];
    ++kept;
  }
  set.keys.resize(kept);
  set.candidates.resize(kept);
  set.keys.push_back(key);
  set.candidates.push_back(c);
}

bool prune_option_label(const DepartureView& v, const StopLabel& l, OptionSearch& search, uint32_t stored) {
  StopLabel& e = search.labels[stored];
  // The stored label survives if it is better in at least one respect. A ride also survives any
  // label that is not a ride, because only a ride can complete a journey at an egress stop.
  const bool keep = (e.kind == LabelKind::Ride && l.kind != LabelKind::Ride) || l.time > e.time ||
                    l.rides > e.rides || (v.tables->limits.walk && l.walk > e.walk) ||
                    (v.fares && !fare_state_dominates(*v.fares, l.fare_state, e.fare_state, l.time == e.time, e.time,
                                                       v.limit, rides_left(v, l.rides), rides_left(v, e.rides)));
  // The entry stays in labels because other labels may name it as their parent; the flag keeps it
  // from boarding later.
  if (!keep) e.alive = false;
  return keep;
}

std::pair<bool, uint32_t> relax_option_arrival(OptionSearch& search, const DepartureView& v, const StopLabel& l,
                                               std::span<const StopReach> egress) {
  constexpr std::pair<bool, uint32_t> kRejected{false, 0};
  const OptionLimits& lim = v.tables->limits;
  // 1. Within the trip limit.
  if (l.time >= v.limit) return kRejected;
  // 2. Within the fare limit.
  int64_t fare_lb = 0;
  if (v.fares) {
    fare_lb = option_fare_bound(v, l.fare_state.fare, l.rides);
    if (v.fare_limited && fare_lb > lim.max_fare) return kRejected;
  }
  // 3. The destination can still be reached.
  const StopBound& b = l.kind == LabelKind::Ride ? v.bounds->arrived[l.stop] : v.bounds->boarding[l.stop];
  // kNone is a marker and not an amount, so it has to be caught before the sums below use these
  // values.
  if (b.time == kNone || b.transfers == kNone || b.walk == kNone) return kRejected;
  // 4. Within the limits by the bounds.
  const int64_t t_lb = int64_t{b.time} + l.time - v.t0;
  // The lower bound of the whole trip: with t0 = 28800, an arrival at 29400 and at least 900 s
  // still to go, it is 1500 s.
  if (t_lb > lim.max_trip_duration) return kRejected;
  const int64_t r_lb = int64_t{l.rides} + b.transfers;
  if (r_lb > v.max_rides) return kRejected;
  const int64_t w_lb = int64_t{l.walk} + b.walk;
  // A journey through a stop label includes at least one ride, so the count is raised to 1 before
  // the first ride is taken off to give transfers.
  const int64_t tr_lb = std::max<int64_t>(r_lb, 1) - 1;
  // 5. Not beaten by a journey already found.
  if (!search.candidates.keys.empty()) {
    // The slots must match those of candidate_key, with the same zeros for criteria not chosen, or
    // the comparison would mix up units.
    const std::array<int64_t, 4> lb = {lim.time ? t_lb : 0, lim.transfers ? tr_lb : 0, lim.walk ? w_lb : 0,
                                       lim.fare ? fare_lb : 0};
    const std::array<int64_t, 4> lb_tie = {t_lb, tr_lb, lim.walk ? w_lb : 0, fare_lb};
    for (const CandidateKey& k : search.candidates.keys)
      if (key_excludes(k, lb, lb_tie)) return kRejected;
  }
  // 6. Not dominated at its stop.
  std::vector<uint32_t>& list = search.stop_labels[l.stop];
  for (uint32_t i : list) {
    const StopLabel& e = search.labels[i];
    // The counterpart of the rule in prune_option_label: an access or transfer label does not
    // reject a ride that arrives at the same stop.
    if (e.kind != LabelKind::Ride && l.kind == LabelKind::Ride) continue;
    if (e.time <= l.time && e.rides <= l.rides && (!lim.walk || e.walk <= l.walk) &&
        (!v.fares || fare_state_dominates(*v.fares, e.fare_state, l.fare_state, e.time == l.time, l.time, v.limit,
                                          rides_left(v, e.rides), rides_left(v, l.rides))))
      return kRejected;
  }
  // 7. Stored; the labels it dominates leave the stop.
  if (search.labels.size() >= static_cast<size_t>(kNone)) internal_error("too many labels in one departure");
  // The check above keeps the index below the int32_t maximum, which matters because parent and
  // candidate labels are stored as signed 32-bit numbers.
  const auto index = static_cast<uint32_t>(search.labels.size());
  // Recorded on the first label only. The list never becomes empty again during the departure, so
  // each stop is noted once, and start_departure has to clear just these stops.
  if (list.empty()) search.touched.push_back(l.stop);
  size_t kept = 0;
  for (uint32_t i : list)
    if (prune_option_label(v, l, search, i)) list[kept++] = i;
  list.resize(kept);
  list.push_back(index);
  search.labels.push_back(l);
  search.labels.back().alive = true;
  // 8. A ride to an egress stop completes a journey.
  if (l.kind == LabelKind::Ride) {
    // Holds a position in the egress list, or -1 for a stop without egress.
    const int32_t g = search.stop_egress[l.stop];
    if (g >= 0) {
      const StopReach& e = egress[static_cast<size_t>(g)];
      OptionCandidate c;
      c.total_time = saturating_narrow_i32(int64_t{saturating_add_i32(l.time, e.time)} - v.t0);
      // The cap applies to the price of the finished journey only: with a cap of 800, a state of
      // 950 gives a candidate of 800, while the label keeps its own state for further rides.
      c.fare = v.fares ? (v.cap_on && l.fare_state.fare > v.cap ? static_cast<int32_t>(v.cap) : l.fare_state.fare) : 0;
      c.rides = l.rides;
      c.walk = saturating_add_i32(l.walk, e.walk);
      c.label = static_cast<int32_t>(index);
      c.egress = static_cast<uint32_t>(g);
      // The candidate may be refused here, yet the label stays stored, since the traveller can
      // still ride or walk on from this stop.
      insert_option_label(v, search.candidates, c);
    }
  }
  return {true, index};
}

bool UndominatedCandidates::dominated(size_t i) const {
  const CandidateKey& ki = keys_[i];
  for (size_t j = 0; j < keys_.size(); ++j) {
    if (j == i) continue;
    const CandidateKey& kj = keys_[j];
    if (!all_at_most(kj.criteria, ki.criteria)) continue;
    // With equal keys the lower index wins. Without that rule two identical candidates would each
    // rule the other out and both would vanish.
    if (kj.criteria != ki.criteria || kj.tie < ki.tie || (kj.tie == ki.tie && j < i)) return true;
  }
  return false;
}

size_t UndominatedCandidates::next_from(size_t i) const {
  while (i < candidates_.size() && dominated(i)) ++i;
  // Returns the number of candidates when no undominated one is left.
  return i;
}

UndominatedCandidates undominated_candidates(std::span<const OptionCandidate> candidates,
                                             std::span<const CandidateKey> keys) {
  if (candidates.size() != keys.size()) internal_error("candidates and keys differ in number");
  return UndominatedCandidates(candidates, keys);
}

namespace {

// One departure's rounds over the scratch of `s`.
class DepartureRun {
 public:
  DepartureRun(OptionSearch& s, const DepartureView& v, std::span<const StopReach> egress)
      : s_(s), v_(v), egress_(egress), transit_(*v.tables->transit_layer), lim_(v.tables->limits) {}

  void round(uint32_t r) {
    group_round();
    // Labels are only appended, so those from this index on are the rides that this round adds.
    const size_t first_new = s_.labels.size();
    for (uint32_t p : s_.patterns) {
      const std::optional<PatternDay>& day = v_.tables->pattern_days[PatternIdx(p)];
      // A pattern without an entry for the day has nothing to board.
      if (!day) continue;
      if (day->in_order)
        scan_in_order(PatternIdx(p), *day, r);
      else
        scan_exhaustively(PatternIdx(p), *day, r);
    }
    // The old marks are dropped only after the scans. A ride stored early in the round may have
    // been dominated by a later one, hence the check of alive while marking.
    s_.marked.clear();
    for (size_t i = first_new; i < s_.labels.size(); ++i)
      if (s_.labels[i].alive) s_.marked.push_back(static_cast<uint32_t>(i));
    // After the last allowed ride a walk could not lead to another boarding, and only rides
    // complete journeys, so these transfers would be wasted work.
    if (static_cast<int64_t>(r) < v_.max_rides) walk_transfers();
  }

 private:
  // Step 3: the round grouping of the marked labels and the patterns to scan.
  void group_round() {
    for (uint32_t stop : s_.grouped_stops) s_.group_range[stop] = {0, 0};
    s_.grouped_stops.clear();
    s_.stop_label_pairs.clear();
    // A marked label may have died since it was marked, for example when a transfer from the same
    // round dominated it.
    for (uint32_t i : s_.marked)
      if (s_.labels[i].alive) s_.stop_label_pairs.emplace_back(s_.labels[i].stop, i);
    // Sorting by stop and then by label index puts the labels of each stop side by side, which the
    // ranges below depend on.
    stable_sort_list(s_.stop_label_pairs, [](const auto& a, const auto& b) { return a < b; });
    s_.round_group.clear();
    s_.patterns.clear();
    for (size_t k = 0; k < s_.stop_label_pairs.size(); ++k) {
      const auto [stop, i] = s_.stop_label_pairs[k];
      s_.round_group.push_back(i);
      if (s_.grouped_stops.empty() || s_.grouped_stops.back() != stop) {
        s_.grouped_stops.push_back(stop);
        // A range is a start and a count. The pairs (4, 7), (4, 9), (6, 8) give the grouping 7, 9,
        // 8 with {0, 2} for stop 4 and {2, 1} for stop 6.
        s_.group_range[stop] = {static_cast<uint32_t>(k), 0};
        const std::vector<uint32_t>& serving = transit_.patterns_of_stop[StopIdx(stop)];
        s_.patterns.insert(s_.patterns.end(), serving.begin(), serving.end());
      }
      ++s_.group_range[stop].second;
    }
    stable_sort_list(s_.patterns, [](uint32_t a, uint32_t b) { return a < b; });
    // A pattern that serves several marked stops is listed once for each of them but must be
    // scanned only once per round.
    s_.patterns.erase(std::unique(s_.patterns.begin(), s_.patterns.end()), s_.patterns.end());
  }

  // The labels at `stop` that board in round r, in round-grouping order.
  template <class F>
  void for_each_boardable(uint32_t stop, uint32_t r, F&& f) {
    const auto [first, count] = s_.group_range[stop];
    for (uint32_t k = first; k < first + count; ++k) {
      const uint32_t i = s_.round_group[k];
      const StopLabel& l = s_.labels[i];
      // alive is read again because rides offered earlier in this round can dominate a label after
      // the grouping was made. l must not be used after f, which may append to labels and move
      // them.
      if (l.alive && l.rides == r - 1) f(i);
    }
  }

  void offer_ride(PatternIdx p, int32_t board_position, int32_t alight_position, int32_t board_time, int32_t time,
                  int32_t walk, const OptionFareState& fare_state, uint32_t rides, uint32_t stop, int32_t parent) {
    StopLabel l;
    l.kind = LabelKind::Ride;
    l.pattern = static_cast<int32_t>(p.value());
    l.board_position = board_position;
    l.alight_position = alight_position;
    l.board_time = board_time;
    l.time = time;
    l.walk = walk;
    l.fare_state = fare_state;
    l.rides = rides;
    l.stop = stop;
    l.parent = parent;
    relax_option_arrival(s_, v_, l, egress_);
  }

  OptionFareState board_fare(const OptionFareState& s, PatternIdx p, int32_t departure) const {
    // Without fares the state is passed on unchanged, so callers need no separate branch.
    return v_.fares ? incremental_board(*v_.fares, s, p, departure) : s;
  }

  // Step 6a: one pass over the positions with the vehicles being ridden.
  void scan_in_order(PatternIdx p, const PatternDay& day, uint32_t r) {
    const Pattern& pattern = transit_.patterns[p];
    const size_t n = pattern.stops.size();
    std::vector<RidingEntry>& riding = s_.riding;
    riding.clear();
    for (size_t i = 0; i < n; ++i) {
      const uint32_t stop = pattern.stops[i];
      // Alighting is handled before boarding, so nobody leaves a vehicle at the position where
      // they boarded it.
      if (!riding.empty() && pattern.drop_off_allowed[i]) {
        for (size_t k = 0; k < riding.size(); ++k) {
          const RidingEntry e = riding[k];
          const int32_t arrival = saturating_add_i32(e.offset, pattern.trips[e.trip].arrivals[i]);
          offer_ride(p, e.board_position, static_cast<int32_t>(i), e.board_time, arrival, e.walk, e.fare_state,
                     e.rides, stop, e.parent);
        }
      }
      // Boarding at the last position would lead nowhere.
      if (!pattern.pickup_allowed[i] || i + 1 == n) continue;
      for_each_boardable(stop, r, [&](uint32_t li) { board_in_order(p, pattern, day, i, li, r); });
    }
  }

  void board_in_order(PatternIdx p, const Pattern& pattern, const PatternDay& day, size_t i, uint32_t li, uint32_t r) {
    const StopLabel& l = s_.labels[li];
    // Leaves a minute between arriving and boarding. For a label at 28800, e is 28860: a scheduled
    // trip must leave later than that, while a frequency run may leave exactly then.
    const int32_t e = saturating_add_i32(l.time, 60);
    uint32_t trip = 0;
    int32_t departure = 0;
    int32_t offset = 0;
    if (!day.frequency.empty()) {
      trip = day.frequency.front();
      const Trip& t = pattern.trips[trip];
      const int32_t d = t.departures[i];
      std::optional<int32_t> best;
      for (const FrequencyEntry& f : t.frequencies)
        if (auto dep = frequency_departure(f, d, e); dep && (!best || *dep < *best)) best = dep;
      if (!best) return;
      departure = *best;
      // The shift of this run against the stored times of its trip, added later to each stored
      // arrival. A stored departure of 28800 and a run at 29300 give 500; scheduled trips keep 0.
      offset = saturating_narrow_i32(int64_t{departure} - d);
    } else {
      // A binary search, which finds the right trip only if the scheduled trips are sorted by
      // their departure at this position.
      const auto it = std::upper_bound(day.scheduled.begin(), day.scheduled.end(), e,
                                       [&](int32_t x, uint32_t t) { return x < pattern.trips[t].departures[i]; });
      if (it == day.scheduled.end()) return;
      trip = *it;
      departure = pattern.trips[trip].departures[i];
    }
    const OptionFareState fare = board_fare(l.fare_state, p, departure);
    // Giving up before boarding avoids carrying an entry past all later stops when its fare bound
    // is already over the limit.
    if (v_.fare_limited && option_fare_bound(v_, fare.fare, r) > lim_.max_fare) return;
    // The fare states are compared at one common time, the arrival of this vehicle at the boarding
    // position.
    const int32_t ti = saturating_add_i32(offset, pattern.trips[trip].arrivals[i]);
    std::vector<RidingEntry>& riding = s_.riding;
    // Only entries on the same trip are compared: there a smaller or equal offset means arriving
    // no later at each following stop. Entries on other trips are kept side by side.
    for (const RidingEntry& x : riding)
      if (x.trip == trip && x.offset <= offset && x.rides <= r && (!lim_.walk || x.walk <= l.walk) &&
          (!v_.fares || fare_state_dominates(*v_.fares, x.fare_state, fare, x.offset == offset, ti, v_.limit,
                                             rides_left(v_, x.rides), rides_left(v_, r))))
        return;
    size_t kept = 0;
    for (size_t k = 0; k < riding.size(); ++k) {
      const RidingEntry& x = riding[k];
      const bool beaten =
          x.trip == trip && x.offset >= offset && x.rides >= r && (!lim_.walk || x.walk >= l.walk) &&
          (!v_.fares || fare_state_dominates(*v_.fares, fare, x.fare_state, x.offset == offset, ti, v_.limit,
                                             rides_left(v_, r), rides_left(v_, x.rides)));
      // Compacts in place; kept never runs ahead of k, so no entry is overwritten before it has
      // been read.
      if (!beaten) riding[kept++] = x;
    }
    riding.resize(kept);
    riding.push_back(RidingEntry{fare, static_cast<int32_t>(li), trip, offset, static_cast<int32_t>(i), departure,
                                 l.walk, r});
  }

  // Step 6b: every vehicle a label can board, the earliest arrival at each
  // later position.
  void scan_exhaustively(PatternIdx p, const PatternDay& day, uint32_t r) {
    const Pattern& pattern = transit_.patterns[p];
    const size_t n = pattern.stops.size();
    for (size_t i = 0; i + 1 < n; ++i) {
      if (!pattern.pickup_allowed[i]) continue;
      for_each_boardable(pattern.stops[i], r, [&](uint32_t li) { board_exhaustively(p, pattern, day, i, li, r); });
    }
  }

  void board_exhaustively(PatternIdx p, const Pattern& pattern, const PatternDay& day, size_t i, uint32_t li,
                          uint32_t r) {
    const int32_t e = saturating_add_i32(s_.labels[li].time, 60);
    std::vector<BoardingCandidate>& cands = s_.boarding;
    cands.clear();
    for (uint32_t t : day.scheduled) {
      const int32_t dep = pattern.trips[t].departures[i];
      // Strictly later than e, as with the binary search in board_in_order.
      if (dep > e) cands.push_back({dep, t, 0, false});
    }
    for (uint32_t t : day.frequency) {
      const int32_t d = pattern.trips[t].departures[i];
      for (const FrequencyEntry& f : pattern.trips[t].frequencies)
        if (auto dep = frequency_departure(f, d, e))
          cands.push_back({*dep, t, saturating_narrow_i32(int64_t{*dep} - d), true});
    }
    if (cands.empty()) return;
    // Orders the candidates fully, so that the choice between equal arrivals below does not depend
    // on the order in which they were collected.
    stable_sort_list(cands, [](const BoardingCandidate& a, const BoardingCandidate& b) {
      if (a.departure != b.departure) return a.departure < b.departure;
      if (a.trip != b.trip) return a.trip < b.trip;
      if (a.offset != b.offset) return a.offset < b.offset;
      return a.frequency < b.frequency;
    });
    const int32_t walk = s_.labels[li].walk;
    // Walk and fare state are copied because offer_ride can append to labels, which may move the
    // label they come from.
    const OptionFareState from = s_.labels[li].fare_state;
    for (size_t j = i + 1; j < pattern.stops.size(); ++j) {
      if (!pattern.drop_off_allowed[j]) continue;
      size_t win = 0;
      int32_t best = kNone;
      for (size_t k = 0; k < cands.size(); ++k) {
        const int32_t a = saturating_add_i32(cands[k].offset, pattern.trips[cands[k].trip].arrivals[j]);
        // The first candidate is taken unconditionally, since a saturated arrival would equal
        // kNone and never be smaller. After that only a strictly earlier arrival wins, so on a tie
        // the earliest departure is kept.
        if (k == 0 || a < best) {
          best = a;
          win = k;
        }
      }
      const int32_t dep = cands[win].departure;
      // The fare is worked out for each alighting position, because a different vehicle may win
      // there with a different departure.
      offer_ride(p, static_cast<int32_t>(i), static_cast<int32_t>(j), dep, best, walk, board_fare(from, p, dep), r,
                 pattern.stops[j], static_cast<int32_t>(li));
    }
  }

  // Step 7: walking transfers from the rides of this round.
  void walk_transfers() {
    // The count is fixed before the loop, since accepted transfers are appended to the same list.
    // This keeps one walk from being followed by another.
    const size_t rides = s_.marked.size();
    const auto& transfers = v_.tables->walk_transfers->transfers;
    for (size_t k = 0; k < rides; ++k) {
      const uint32_t li = s_.marked[k];
      const uint32_t stop = s_.labels[li].stop;
      if (stop >= transfers.size()) continue;
      for (const auto& [target, mm] : transfers[stop]) {
        // The limit itself is excluded: a walk of exactly max_walk_distance is not taken.
        if (mm >= lim_.max_walk_distance) continue;
        // Whole seconds, rounded down: 500900 mm at 1000 mm/s take 500 s. The speed is at least 1
        // when it comes from option_limits.
        const int32_t secs = mm / lim_.walk_speed;
        // Fetched anew for each target because the relaxation at the end of the loop body can move
        // the labels.
        const StopLabel& from = s_.labels[li];
        StopLabel l;
        l.kind = LabelKind::Transfer;
        l.time = saturating_add_i32(from.time, secs);
        l.walk = saturating_add_i32(from.walk, secs);
        l.fare_state = from.fare_state;
        l.rides = from.rides;
        l.stop = target;
        l.parent = static_cast<int32_t>(li);
        if (target >= s_.stop_labels.size()) internal_error("a walking transfer to a stop outside the transit layer");
        if (auto [ok, idx] = relax_option_arrival(s_, v_, l, egress_); ok) s_.marked.push_back(idx);
      }
    }
  }

  OptionSearch& s_;
  const DepartureView& v_;
  std::span<const StopReach> egress_;
  const TransitLayer& transit_;
  const OptionLimits& lim_;
};

// Step 1.1: the state emptied for a new departure.
void start_departure(OptionSearch& s, size_t n, std::span<const StopReach> egress) {
  // A layer of another size rebuilds the per-stop vectors. Otherwise only the stops used by the
  // last departure are reset, so the cost follows the work done and not the number of stops.
  if (s.stop_count != n) {
    s.stop_labels.assign(n, {});
    s.stop_egress.assign(n, -1);
    s.group_range.assign(n, {0, 0});
    s.touched.clear();
    s.egress_stops.clear();
    s.grouped_stops.clear();
    s.stop_count = n;
  } else {
    for (uint32_t stop : s.touched) s.stop_labels[stop].clear();
    for (uint32_t stop : s.egress_stops) s.stop_egress[stop] = -1;
    for (uint32_t stop : s.grouped_stops) s.group_range[stop] = {0, 0};
    s.touched.clear();
    s.egress_stops.clear();
    s.grouped_stops.clear();
  }
  s.labels.clear();
  s.candidates.candidates.clear();
  s.candidates.keys.clear();
  s.marked.clear();
  for (size_t g = 0; g < egress.size(); ++g) {
    const uint32_t stop = egress[g].stop;
    check_stop(stop, n);
    // If a stop occurs several times in the egress list, the entry with the shortest time is used,
    // and the first of those on a tie.
    int32_t& cur = s.stop_egress[stop];
    if (cur < 0) {
      s.egress_stops.push_back(stop);
      cur = static_cast<int32_t>(g);
    } else if (egress[g].time < egress[static_cast<size_t>(cur)].time) {
      cur = static_cast<int32_t>(g);
    }
  }
}

// Step 11: the candidates in final order with their rounded keys.
UndominatedCandidates final_filter(OptionSearch& s, const DepartureView& v, int32_t walk_resolution) {
  std::vector<OptionCandidate>& c = s.final_set.candidates;
  // A copy, so the sort below leaves the candidates of the search in the order in which they were
  // found.
  c = s.candidates.candidates;
  const auto transfers = [](const OptionCandidate& x) { return x.rides == 0 ? 0u : x.rides - 1; };
  stable_sort_list(c, [&](const OptionCandidate& a, const OptionCandidate& b) {
    if (a.total_time != b.total_time) return a.total_time < b.total_time;
    if (transfers(a) != transfers(b)) return transfers(a) < transfers(b);
    if (a.walk != b.walk) return a.walk < b.walk;
    if (a.fare != b.fare) return a.fare < b.fare;
    // The direct trip has label -1, which becomes the largest unsigned value, so it comes after a
    // ride that is equal in all else.
    return static_cast<uint32_t>(a.label) < static_cast<uint32_t>(b.label);
  });
  const OptionLimits& l = v.tables->limits;
  // A resolution below 2 becomes 1 with h = 0, which leaves the walking seconds as they are.
  const int64_t w = walk_resolution < 2 ? 1 : walk_resolution;
  const int64_t h = w / 2;
  std::vector<CandidateKey>& keys = s.final_set.keys;
  keys.clear();
  for (const OptionCandidate& x : c) {
    // Only the criteria are rounded below. The tie values stay exact, so among journeys with equal
    // rounded criteria the better one in exact seconds remains.
    CandidateKey k = candidate_key(l, v.fares != nullptr, x);
    // Rounds to tenths of a minute: totals from 1497 to 1502 s all give 250, and 1503 s gives 251.
    if (l.time) k.criteria[0] = floor_div(int64_t{x.total_time} + 3, 6);
    // Rounds to the nearest multiple, with halves going up: at a resolution of 60, a walk of 89 s
    // gives 1 and one of 90 s gives 2.
    if (l.walk) k.criteria[2] = floor_div(int64_t{x.walk} + h, w);
    keys.push_back(k);
  }
  return undominated_candidates(c, keys);
}

}  // namespace

UndominatedCandidates search_departure(OptionSearch& search, const OptionSearchTables& tables,
                                       int32_t walk_resolution, const CancelFlag& cancel,
                                       std::span<const StopReach> access, std::span<const StopReach> egress,
                                       const StopBounds& bounds, int32_t t0,
                                       std::optional<DirectCandidate> direct) {
  const size_t n = tables.transit_layer->stop_ids.size();
  // The bounds are indexed by stop without further checks, so their lengths have to match the
  // layer.
  if (bounds.arrived.size() != n || bounds.boarding.size() != n)
    internal_error("the pair bounds do not cover the stops");
  start_departure(search, n, egress);
  const DepartureView view = departure_view(tables, bounds, t0);
  // Goes in before any label, so that the direct trip already prunes the search. It has no label,
  // hence the -1.
  if (direct)
    insert_option_label(view, search.candidates,
                        OptionCandidate{direct->duration, 0, 0, direct->walk, -1, OptionCandidate::kDirectEgress});
  // Without egress stops no ride could complete a journey, so only the direct trip is left.
  if (!egress.empty()) {
    for (const StopReach& a : access) {
      check_stop(a.stop, n);
      StopLabel l;
      l.kind = LabelKind::Access;
      l.time = saturating_add_i32(t0, a.time);
      l.walk = a.walk;
      l.fare_state = OptionFareState{0, -1, 0, 0};
      l.rides = 0;
      l.stop = a.stop;
      l.parent = -1;
      // Only accepted labels are marked; if none is, the loop below ends before its first round.
      if (auto [ok, idx] = relax_option_arrival(search, view, l, egress); ok) search.marked.push_back(idx);
    }
    DepartureRun run(search, view, egress);
    const int64_t rounds = std::min<int64_t>(view.max_rides, std::numeric_limits<uint32_t>::max());
    for (int64_t r = 1; r <= rounds; ++r) {
      // The flag is read once per round. A cancelled search still returns the candidates found so
      // far, so a caller has to look at the flag to know that the result may be partial.
      if (cancel.is_cancelled() || search.marked.empty()) break;
      run.round(static_cast<uint32_t>(r));
    }
  }
  return final_filter(search, view, walk_resolution);
}

UndominatedCandidates search_departure(OptionSearch& search, const TripOptionsContext& context,
                                       std::span<const StopReach> access, std::span<const StopReach> egress,
                                       const StopBounds& bounds, int32_t t0,
                                       std::optional<DirectCandidate> direct) {
  // This overload reads its tables, resolution and cancel flag through the context, so the tables
  // must have been filled in and the request set beforehand.
  if (!context.search_tables || context.request == nullptr)
    internal_error("a departure search on a trip-options context without transit tables");
  return search_departure(search, *context.search_tables, context.request->walk_resolution,
                          context.request->cancel_flag, access, egress, bounds, t0, direct);
}

}  // namespace velkora
