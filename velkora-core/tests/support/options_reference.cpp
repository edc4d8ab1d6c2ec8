/*
 * Draws small random transit cases for the option search and solves them by plain enumeration. One
 * generator feeds all draws, so adding or moving a draw changes everything after it for the same
 * seed. The enumeration grows a list of distinct states from the access stops through rides and
 * walks, and collects the journeys that end at egress stops. A second pass follows its links to
 * find the least time, rides and walk left from each state. The flag fares_in_search governs both
 * the search tables and the enumeration, so that both treat fares alike.
 */
#include "options_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>

#include "base/saturating.hpp"
#include "fare_fixture.hpp"
#include "fares/rules.hpp"
#include "mc_fixture.hpp"
#include "raptor_reference.hpp"

namespace velkora::testing {

namespace {

// Doubles as "no limit" in the option limits and "no journey found" in least_remaining.
constexpr int32_t kNone = std::numeric_limits<int32_t>::max();

// Both ends can be drawn, so 0 and 3 give four outcomes; lo must not exceed hi. The standard does
// not fix how the distribution works, so one seed may give other cases with another standard
// library.
int64_t pick(std::mt19937_64& rng, int64_t lo, int64_t hi) {
  return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}
bool chance(std::mt19937_64& rng, int percent) { return pick(rng, 0, 99) < percent; }

// A scheduled trip's times from its first departure: rides of 30 s to 15
// minutes and dwells of up to 2 minutes.
TripSpec scheduled_trip(std::mt19937_64& rng, size_t n, int32_t first) {
  TripSpec t;
  int32_t clock = first;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) clock += static_cast<int32_t>(pick(rng, 30, 900));
    t.arrivals.push_back(clock);
    // The first and last stops get no dwell, so arrival and departure are equal there.
    if (k > 0 && k + 1 < n) clock += static_cast<int32_t>(pick(rng, 0, 120));
    t.departures.push_back(clock);
  }
  return t;
}

// The same trip later and never faster at any position.
TripSpec later_trip(std::mt19937_64& rng, const TripSpec& a) {
  TripSpec b = a;
  int32_t shift = static_cast<int32_t>(pick(rng, 0, 1200));
  for (size_t k = 0; k < b.departures.size(); ++k) {
    b.arrivals[k] += shift;
    // The shift can grow but not shrink, which keeps the trip from overtaking. With shift 100 and
    // 30 more at a stop, the arrival there moves by 100, the departure by 130 and the next arrival
    // by 130. A shift of 0 throughout gives a twin of the first trip.
    if (chance(rng, 30)) shift += static_cast<int32_t>(pick(rng, 0, 60));
    b.departures[k] += shift;
  }
  return b;
}

std::vector<FrequencyEntry> frequency_entries(std::mt19937_64& rng, int32_t t0) {
  std::vector<FrequencyEntry> out;
  const int count = static_cast<int>(pick(rng, 1, 2));
  for (int e = 0; e < count; ++e) {
    FrequencyEntry f;
    // Starts within 30 minutes either side of t0. The end may equal the start, which leaves an
    // exact entry a single run.
    f.start_time = t0 - 1800 + static_cast<int32_t>(pick(rng, 0, 3600));
    f.end_time = f.start_time + static_cast<int32_t>(pick(rng, 0, 5400));
    f.exact_times = chance(rng, 50);
    // Exact entries run every 5 to 20 minutes, so that the brute force's
    // runs stay few; an inexact one runs once per boarding whatever its
    // headway.
    f.headway_secs = f.exact_times ? static_cast<int32_t>(pick(rng, 300, 1200))
                                   : (chance(rng, 10) ? 1 : static_cast<int32_t>(pick(rng, 60, 1200)));
    out.push_back(f);
  }
  std::sort(out.begin(), out.end(), [](const FrequencyEntry& a, const FrequencyEntry& b) {
    return a.start_time < b.start_time;
  });
  // Leaves entries with distinct, ascending start times; their spans may still overlap.
  if (out.size() == 2 && out[0].start_time == out[1].start_time) out.pop_back();
  return out;
}

PatternSpec random_pattern(std::mt19937_64& rng, size_t stops, int32_t t0) {
  PatternSpec p;
  std::vector<uint32_t> all(stops);
  std::iota(all.begin(), all.end(), 0u);
  std::shuffle(all.begin(), all.end(), rng);
  const size_t n = static_cast<size_t>(pick(rng, 2, static_cast<int64_t>(std::min<size_t>(6, stops))));
  p.stops.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  // Needs three stops, as a loop of two would be a ride from a stop to itself.
  if (n >= 3 && chance(rng, 10)) p.stops[n - 1] = p.stops[0];  // a loop
  for (size_t k = 0; k < n; ++k) {
    p.pickup.push_back(!chance(rng, 15));
    p.drop_off.push_back(!chance(rng, 15));
  }
  // Kind 0 has scheduled trips in order, kind 1 scheduled trips that may overtake, kind 2
  // frequency trips alone, and kind 3 one frequency trip with one scheduled trip.
  const int kind = static_cast<int>(pick(rng, 0, 3));
  // From 5 minutes before t0 to 55 minutes after, so that some trips are already gone when a
  // journey starts.
  const auto first = [&] { return t0 - 300 + static_cast<int32_t>(pick(rng, 0, 3600)); };
  std::vector<TripSpec> scheduled;
  if (kind == 0) {  // in order
    scheduled.push_back(scheduled_trip(rng, n, first()));
    const int more = static_cast<int>(pick(rng, 0, 4));
    for (int t = 0; t < more; ++t) scheduled.push_back(later_trip(rng, scheduled.back()));
  } else if (kind == 1) {  // may overtake
    const int count = static_cast<int>(pick(rng, 2, 4));
    for (int t = 0; t < count; ++t) scheduled.push_back(scheduled_trip(rng, n, first()));
  }
  // Orders by the first departure alone, so trips of kind 1 can still be out of order at later
  // stops.
  std::stable_sort(scheduled.begin(), scheduled.end(),
                   [](const TripSpec& a, const TripSpec& b) { return a.departures[0] < b.departures[0]; });
  std::vector<TripSpec> trips = scheduled;
  if (kind >= 2) {
    const int count = kind == 2 ? static_cast<int>(pick(rng, 1, 2)) : 1;
    for (int t = 0; t < count; ++t) {
      // Timed from 0, because its times are offsets that the enumeration adds to the start of a
      // frequency entry.
      TripSpec f = scheduled_trip(rng, n, 0);
      f.frequencies = frequency_entries(rng, t0);
      trips.insert(trips.begin(), f);  // first departure 0 sorts first
    }
    if (kind == 3) trips.push_back(scheduled_trip(rng, n, first()));
  }
  for (TripSpec& t : trips) {
    // Service 1 is switched off in random_options_case, so these trips must not be ridden.
    if (chance(rng, 10)) t.service = 1;
    if (chance(rng, 4)) {  // does not fit the pattern
      t.departures.push_back(t.departures.back() + 60);
      t.arrivals.push_back(t.arrivals.back() + 60);
    }
  }
  if (chance(rng, 3)) {  // a departure one second before its arrival
    TripSpec& t = trips[static_cast<size_t>(pick(rng, 0, static_cast<int64_t>(trips.size()) - 1))];
    const size_t k = static_cast<size_t>(pick(rng, 0, static_cast<int64_t>(n) - 1));
    t.arrivals[k] = t.departures[k] + 1;
    if (k + 1 < n && t.arrivals[k + 1] < t.arrivals[k]) t.arrivals[k + 1] = t.arrivals[k];
  }
  p.trips = std::move(trips);
  return p;
}

FareStructure random_structure(std::mt19937_64& rng, size_t patterns, int32_t min_allowance_minutes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string names[] = {"A", "B", "C"};
  FareStructure s = default_fare_structure();
  const double transfers[] = {0, 1, 2, kInf};
  s.max_discounted_transfers = transfers[pick(rng, 0, 3)];
  // A minimum of 0 or more puts the allowance above it: 150 minutes gives 151 to 210. With the
  // maximum duration passed in, the allowance is longer than any permitted trip. A negative
  // minimum gives 0 to 30 minutes.
  s.transfer_time_allowance = min_allowance_minutes < 0 ? static_cast<double>(pick(rng, 0, 30))
                                                        : min_allowance_minutes + static_cast<double>(pick(rng, 1, 60));
  const double caps[] = {kInf, kInf, 0, 4, 7.5};
  s.fare_cap = caps[pick(rng, 0, 4)];
  const int n_types = static_cast<int>(pick(rng, 1, 3));
  for (int t = 0; t < n_types; ++t)
    s.fares_per_type.push_back({names[t], chance(rng, 25), chance(rng, 50), chance(rng, 33),
                                static_cast<double>(pick(rng, 0, 400)) / 100});
  // Pairs are ordered, so A to B and B to A are drawn apart; about a third of them get no transfer
  // fare row.
  for (int a = 0; a < n_types; ++a)
    for (int b = 0; b < n_types; ++b)
      if (chance(rng, 67))
        s.fares_per_transfer.push_back({names[a], names[b], static_cast<double>(pick(rng, 0, 800)) / 100});
  for (size_t p = 0; p < patterns; ++p)
    s.fares_per_route.push_back(fare_row("ag", "r" + std::to_string(p), names[pick(rng, 0, n_types - 1)],
                                         static_cast<double>(pick(rng, 0, 500)) / 100));
  return s;
}

std::vector<StopReach> random_reach(std::mt19937_64& rng, size_t stops, int lo, int hi, bool near_limits) {
  std::vector<uint32_t> all(stops);
  std::iota(all.begin(), all.end(), 0u);
  std::shuffle(all.begin(), all.end(), rng);
  const size_t count = static_cast<size_t>(pick(rng, lo, std::min<int64_t>(hi, static_cast<int64_t>(stops))));
  std::vector<StopReach> out;
  for (size_t k = 0; k < count; ++k) {
    StopReach r;
    r.stop = all[k];
    // Near the limits, one in five is a second below the 32-bit maximum and the others 20000 to
    // 60000 s below. Added to a state time of 30000, an egress 20000 below the maximum overflows,
    // while one 60000 below still fits.
    r.time = !near_limits ? static_cast<int32_t>(pick(rng, 0, 900))
             : chance(rng, 20) ? kNone - 1
                               : kNone - static_cast<int32_t>(pick(rng, 20000, 60000));
    // Either all of the time is walked or none of it, so a quick reach is not always the one with
    // less walking.
    r.walk = chance(rng, 60) ? r.time : 0;
    out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const StopReach& a, const StopReach& b) { return a.stop < b.stop; });
  return out;
}

}  // namespace

std::unique_ptr<OptionsCase> random_options_case(std::mt19937_64& rng, const RandomCaseSettings& settings) {
  auto c = std::make_unique<OptionsCase>();
  const size_t stops = static_cast<size_t>(pick(rng, 2, 8));
  c->t0 = hms(8, 0) + 60 * static_cast<int32_t>(pick(rng, 0, 9));
  std::vector<PatternSpec> specs(static_cast<size_t>(pick(rng, 1, 5)));
  for (PatternSpec& p : specs) p = random_pattern(rng, stops, c->t0);
  c->layer = tiny_layer(stops, specs);
  // Must come before the calculator is built, since the rows of random_structure refer to the
  // routes "r{p}" made here.
  add_pattern_routes(c->layer);
  c->walks.transfers.resize(stops);
  // Walks are directed and in millimetres, from 0 to 900 m; s to t may exist without t to s, or
  // with another length.
  for (uint32_t s = 0; s < stops; ++s)
    for (uint32_t t = 0; t < stops; ++t)
      if (s != t && chance(rng, 35)) c->walks.transfers[s].emplace_back(t, static_cast<int32_t>(pick(rng, 0, 900000)));
  for (size_t p = 0; p < specs.size(); ++p) c->modes.push_back(chance(rng, 90) ? 1 : 0);
  c->services = {1, 0};

  OptionLimits& l = c->limits;
  // A limit of 0 rides leaves the direct candidate as the one possible journey.
  l.max_rides = settings.extreme_rides ? 2147483647u : static_cast<size_t>(chance(rng, 5) ? 0 : pick(rng, 1, 4));
  l.max_trip_duration = settings.near_limits ? kNone : 60 * static_cast<int32_t>(pick(rng, 20, 150));
  l.walk_speed = static_cast<int32_t>(pick(rng, 700, 1500));
  // Speed in mm/s times seconds: 1000 mm/s for 10 minutes gives 600000 mm, below the longest walks
  // drawn above, so some transfers are cut.
  l.max_walk_distance = l.walk_speed * 60 * static_cast<int32_t>(pick(rng, 3, 20));
  const bool fares = settings.fares && chance(rng, 50);
  if (fares) {
    // The near-limit value is 2147483647 / 60 rounded up, so that the allowance exceeds even that
    // duration.
    const int32_t duration_minutes = settings.near_limits ? 35791395 : l.max_trip_duration / 60;
    c->structure = random_structure(rng, specs.size(), duration_minutes);
    c->calculator = built_calculator(*c->structure, c->layer);
    if (chance(rng, 40)) l.max_fare = static_cast<int32_t>(pick(rng, 0, 1200));
  }
  // Draws again until at least one criterion is on; fare can be one only when there is a
  // structure.
  do {
    l.time = chance(rng, 70);
    l.transfers = chance(rng, 50);
    l.walk = chance(rng, 50);
    l.fare = fares && chance(rng, 60);
  } while (!(l.time || l.transfers || l.walk || l.fare));
  // A structure that is neither a criterion nor a limit stays out of the search: states then keep
  // the default fare and journeys cost 0.
  c->fares_in_search = fares && (l.fare || l.max_fare < kNone);

  c->access = random_reach(rng, stops, 1, 4, false);
  // One time in ten the lower bound is 0, so there may be no egress at all and no transit journey.
  c->egress = random_reach(rng, stops, chance(rng, 10) ? 0 : 1, 4, settings.near_limits);
  const int32_t resolutions[] = {1, 2, 7, 30, 60, 90};
  c->walk_resolution = resolutions[pick(rng, 0, 5)];
  if (chance(rng, 30)) {
    DirectCandidate d;
    d.duration = static_cast<int32_t>(pick(rng, 300, 9000));
    d.walk = chance(rng, 50) ? d.duration : 0;
    c->direct = d;
  }
  return c;
}

OptionSearchTables case_tables(const OptionsCase& c) {
  std::optional<IncrementalFares> inc;
  if (c.fares_in_search) inc = build_incremental_fares(*c.calculator);
  auto t = build_option_bounds(c.layer, c.walks, c.modes, c.services, std::move(inc), c.limits);
  EXPECT_TRUE(t.ok()) << t.error();
  return t.ok() ? std::move(t).value() : OptionSearchTables{};
}

BruteForce brute_force_options(const OptionsCase& c) {
  BruteForce b;
  std::map<BruteState, uint32_t> index;
  // Saturates, so a duration of kNone gives the largest time instead of wrapping to a negative
  // one. States at the limit itself are dropped: t0 28800 with 1200 s drops a state at 30000.
  const int32_t limit = saturating_add_i32(c.t0, c.limits.max_trip_duration);
  std::optional<IncrementalFares> inc;
  if (c.fares_in_search) inc = build_incremental_fares(*c.calculator);
  const FareCalculator* calc = c.fares_in_search ? &*c.calculator : nullptr;
  const auto add = [&](const BruteState& s) -> std::optional<uint32_t> {
    if (s.time >= limit) return std::nullopt;
    // An equal state keeps its first number and is not expanded twice. The states, next and ends
    // lists grow together, so that one number serves all three.
    auto [it, fresh] = index.emplace(s, static_cast<uint32_t>(b.states.size()));
    if (fresh) {
      b.states.push_back(s);
      b.next.emplace_back();
      b.ends.emplace_back();
    }
    return it->second;
  };
  for (const StopReach& a : c.access)
    add(BruteState{LabelKind::Access, a.stop, saturating_add_i32(c.t0, a.time), a.walk, 0, OptionFareState{}});
  const uint64_t max_rides = c.limits.max_rides;
  // The list is also the queue: states added in the body are reached later. Each boarding comes at
  // least 60 s after its state and the timetable is finite, so this ends even with 2147483647
  // rides.
  for (size_t u = 0; u < b.states.size(); ++u) {
    // A copy, because add may reallocate b.states while this state is being expanded.
    const BruteState s = b.states[u];
    const auto link = [&](const BruteState& n) {
      if (auto v = add(n)) b.next[u].push_back(*v);
    };
    if (s.kind == LabelKind::Ride) {
      for (const StopReach& g : c.egress) {
        if (g.stop != s.stop) continue;
        // A journey whose arrival lies beyond 32-bit seconds is beyond any
        // limit, whatever its saturated total says.
        if (int64_t{s.time} + g.time - c.t0 > c.limits.max_trip_duration) continue;
        BruteJourney j;
        j.total_time = saturating_narrow_i32(int64_t{saturating_add_i32(s.time, g.time)} - c.t0);
        j.rides = s.rides;
        j.walk = saturating_add_i32(s.walk, g.walk);
        // The cap applies to the finished journey, not to the state: with a cap of 750, a state at
        // 900 ends as a journey of 750 but carries 900 into its next boarding.
        j.fare = calc ? (calc->fare_cap_on && s.fare.fare > calc->fare_cap_cents ? calc->fare_cap_cents : s.fare.fare)
                      : 0;
        if (j.total_time > c.limits.max_trip_duration) continue;
        if (calc && j.fare > c.limits.max_fare) continue;
        b.ends[u].push_back(j);
      }
      // At the ride limit a walk would lead nowhere, as egress is taken from Ride states alone.
      if (s.rides < max_rides)
        for (const auto& [t, mm] : c.walks.transfers[s.stop]) {
          // A walk of exactly the maximum is refused. Seconds are rounded down: 100000 mm at 1388
          // mm/s takes 72 s.
          if (mm >= c.limits.max_walk_distance) continue;
          const int32_t secs = mm / c.limits.walk_speed;
          link(BruteState{LabelKind::Transfer, t, saturating_add_i32(s.time, secs), saturating_add_i32(s.walk, secs),
                          s.rides, s.fare});
        }
    }
    if (s.rides >= max_rides) continue;
    // Boarding needs 60 s. From a state at 28800, a scheduled departure at 28860 is missed and one
    // at 28861 caught, while a frequency run may leave at 28860.
    const int32_t ready = saturating_add_i32(s.time, 60);
    for (size_t pi = 0; pi < c.layer.patterns.size(); ++pi) {
      if (!c.modes[pi]) continue;
      const PatternIdx p = PatternIdx::at(pi);
      const Pattern& pattern = c.layer.patterns[p];
      const size_t n = pattern.stops.size();
      // Tries every position, as a loop visits its stop twice; the last one has no stop left to
      // ride to.
      for (size_t i = 0; i + 1 < n; ++i) {
        if (pattern.stops[i] != s.stop || !pattern.pickup_allowed[i]) continue;
        for (const Trip& trip : pattern.trips) {
          if (!c.services[trip.service] || trip.departures.size() != n) continue;
          std::vector<std::pair<int32_t, int32_t>> runs;  // (departure, offset)
          const int32_t d = trip.departures[i];
          if (trip.frequencies.empty()) {
            if (d > ready) runs.emplace_back(d, 0);
          }
          for (const FrequencyEntry& f : trip.frequencies) {
            // The window moves with the stop: an entry from 28800 to 30600 with d = 120 leaves
            // here from 28920 to 30720, both ends included.
            const int64_t first = int64_t{f.start_time} + d, end = int64_t{f.end_time} + d;
            if (f.exact_times) {
              for (int64_t dep = first; dep <= end; dep += f.headway_secs)
                if (dep >= ready) runs.emplace_back(static_cast<int32_t>(dep), static_cast<int32_t>(dep - d));
            } else {
              // Without exact times the wait counts as half a headway, rounded down: ready 28860,
              // first 28800 and headway 600 give 29160. A headway of 1 adds nothing.
              const int64_t dep = std::max<int64_t>(ready, first) + f.headway_secs / 2;
              if (dep <= end) runs.emplace_back(static_cast<int32_t>(dep), static_cast<int32_t>(dep - d));
            }
          }
          for (const auto& [dep, offset] : runs) {
            // Depends on the boarding alone, so all alighting stops of the run share it.
            const OptionFareState fare = inc ? incremental_board(*inc, s.fare, p, dep) : s.fare;
            for (size_t j = i + 1; j < n; ++j) {
              if (!pattern.drop_off_allowed[j]) continue;
              link(BruteState{LabelKind::Ride, pattern.stops[j], saturating_add_i32(offset, trip.arrivals[j]), s.walk,
                              s.rides + 1, fare});
            }
          }
        }
      }
    }
  }
  // Every journey is kept, duplicates and dominated ones included.
  for (const auto& e : b.ends) b.journeys.insert(b.journeys.end(), e.begin(), e.end());
  if (c.direct && c.direct->duration <= c.limits.max_trip_duration)
    b.journeys.push_back(BruteJourney{c.direct->duration, 0, c.direct->walk, 0});
  return b;
}

std::vector<StopBound> least_remaining(const OptionsCase& c, const BruteForce& b) {
  std::vector<StopBound> rem(b.states.size());
  std::vector<int8_t> done(b.states.size(), 0);
  const std::function<void(uint32_t)> visit = [&](uint32_t u) {
    if (done[u]) return;
    // Marked before its successors are visited. This works because links form no cycle: a walk
    // leads from a Ride to a Transfer state, and every ride ends later than it began.
    done[u] = 1;
    const BruteState& s = b.states[u];
    // The three minima are taken apart and may come from different journeys, so together they are
    // a lower bound and need not describe one real journey.
    int64_t t = kNone, r = kNone, w = kNone;
    for (const BruteJourney& j : b.ends[u]) {
      // With t0 28800 and a total of 1500, a state at 29700 has 600 s left.
      t = std::min<int64_t>(t, int64_t{c.t0} + j.total_time - s.time);
      r = std::min<int64_t>(r, int64_t{j.rides} - s.rides);
      w = std::min<int64_t>(w, int64_t{j.walk} - s.walk);
    }
    for (uint32_t v : b.next[u]) {
      visit(v);
      const BruteState& n = b.states[v];
      // A successor without a journey must be skipped before adding, or kNone plus the link's cost
      // would pass for a real amount. A state with no journey at all keeps kNone in all three.
      if (rem[v].time == kNone) continue;
      t = std::min<int64_t>(t, int64_t{rem[v].time} + n.time - s.time);
      r = std::min<int64_t>(r, int64_t{rem[v].transfers} + n.rides - s.rides);
      w = std::min<int64_t>(w, int64_t{rem[v].walk} + n.walk - s.walk);
    }
    rem[u] = StopBound{static_cast<int32_t>(t), static_cast<int32_t>(r), static_cast<int32_t>(w)};
  };
  for (uint32_t u = 0; u < b.states.size(); ++u) visit(u);
  return rem;
}

}  // namespace velkora::testing
