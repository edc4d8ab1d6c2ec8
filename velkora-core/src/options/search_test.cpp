// The departure label search: fixtures for its rules (boarding margins,
// frequency runs, the limit, the last round, the final rounding and its
// ties), and a differential test on random tiny networks against a brute
// force that enumerates every journey under the same rules: each yielded
// journey is real and recomputed from its labels, no yielded journey beats
// another, and every journey of the brute force is matched by a yielded one
// at least as good on every enabled criterion.
#include "options/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/saturating.hpp"
#include "fares/rules.hpp"
#include "fares/setup.hpp"
#include "network/network.hpp"
#include "raptor/range_raptor.hpp"
#include "raptor/timetable.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit/services.hpp"
#include "fare_fixture.hpp"
#include "mc_fixture.hpp"
#include "options_reference.hpp"
#include "raptor_reference.hpp"

namespace velkora {
namespace {

using testing::hms;
using testing::OptionsCase;
using testing::PatternSpec;
using testing::TripSpec;

constexpr int32_t kNone = std::numeric_limits<int32_t>::max();

TripSpec trip(std::vector<int32_t> dep, std::vector<int32_t> arr = {}) {
  TripSpec t;
  t.departures = std::move(dep);
  t.arrivals = std::move(arr);
  return t;
}

// A case of hand-made patterns: every mode on, service 0 running, 3 rides,
// 120 minutes, 1000 mm/s and 20 minutes of walking, criteria TIME,
// TRANSFERS and WALK, departure 08:00:00.
std::unique_ptr<OptionsCase> fixture(size_t stops, const std::vector<PatternSpec>& specs) {
  auto c = std::make_unique<OptionsCase>();
  c->layer = testing::tiny_layer(stops, specs);
  testing::add_pattern_routes(c->layer);
  c->walks.transfers.resize(stops);
  c->modes.assign(specs.size(), 1);
  c->services = {1, 0};
  c->limits.max_rides = 3;
  c->limits.max_trip_duration = 7200;
  c->limits.walk_speed = 1000;
  c->limits.max_walk_distance = 1200000;
  c->limits.time = c->limits.transfers = c->limits.walk = true;
  c->t0 = hms(8, 0);
  return c;
}

// One departure of a case: the tables, bounds and search it ran on, and
// what it yielded.
struct Departure {
  OptionSearchTables tables;
  StopBounds bounds;
  std::vector<OptionCandidate> yielded;
};

void run_case(const OptionsCase& c, OptionSearch& search, Departure& out, const CancelFlag& cancel = CancelFlag()) {
  out.tables = testing::case_tables(c);
  out.bounds = pair_option_bounds(c.egress, out.tables.lower_bounds, c.layer);
  out.yielded.clear();
  for (const OptionCandidate& x : search_departure(search, out.tables, c.walk_resolution, cancel, c.access, c.egress,
                                                   out.bounds, c.t0, c.direct))
    out.yielded.push_back(x);
}

// The labels of a candidate's journey, from the Access label on.
std::vector<StopLabel> chain(const OptionSearch& s, const OptionCandidate& c) {
  std::vector<StopLabel> out;
  for (int32_t i = c.label; i >= 0; i = s.labels[static_cast<size_t>(i)].parent) out.push_back(s.labels[static_cast<size_t>(i)]);
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- the rules, on fixtures ---------------------------------------------

TEST(DepartureSearch, MaxRidesZeroLeavesTheDirectTrip) {
  auto c = fixture(2, {{{0, 1}, {trip({hms(8, 5), hms(8, 10)})}}});
  c->access = {{0, 0, 0}};
  c->egress = {{1, 0, 0}};
  c->direct = DirectCandidate{300, 300};
  OptionSearch s;
  Departure r;
  run_case(*c, s, r);
  ASSERT_EQ(r.yielded.size(), 2u);  // the direct trip is faster, the ride walks less
  EXPECT_EQ(r.yielded[0].label, -1);
  EXPECT_EQ(r.yielded[1].rides, 1u);
  c->limits.max_rides = 0;
  run_case(*c, s, r);
  ASSERT_EQ(r.yielded.size(), 1u);
  EXPECT_EQ(r.yielded[0], (OptionCandidate{300, 0, 0, 300, -1, OptionCandidate::kDirectEgress}));
  EXPECT_TRUE(s.labels.empty());  // even the Access label would need a ride
}

TEST(DepartureSearch, AnAccessStopThatIsAnEgressStopNeedsARide) {
  // A loop 0 -> 1 -> 0.
  auto c = fixture(2, {{{0, 1, 0}, {trip({hms(8, 5), hms(8, 10), hms(8, 20)})}}});
  c->access = {{0, 60, 60}};
  c->egress = {{0, 30, 30}};
  OptionSearch s;
  Departure r;
  run_case(*c, s, r);
  ASSERT_EQ(r.yielded.size(), 1u);
  EXPECT_EQ(r.yielded[0], (OptionCandidate{1200 + 30, 0, 1, 90, r.yielded[0].label, 0}));
  const std::vector<StopLabel> labels = chain(s, r.yielded[0]);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].kind, LabelKind::Access);
  EXPECT_EQ(labels[1].kind, LabelKind::Ride);
  EXPECT_EQ(labels[1].alight_position, 2);
}

TEST(DepartureSearch, BoardingMargins) {
  const int32_t ready = hms(8, 0);  // the Access label's time
  const struct {
    const char* what;
    std::vector<TripSpec> trips;
    int32_t board_time;  // kNone: no journey
  } cases[] = {
      {"scheduled 60 s after", {trip({ready + 60, hms(8, 10)})}, kNone},
      {"scheduled 61 s after", {trip({ready + 61, hms(8, 10)})}, ready + 61},
      {"first catchable of two", {trip({ready + 60, hms(8, 10)}), trip({ready + 61, hms(8, 11)})}, ready + 61},
  };
  for (const auto& k : cases) {
    auto c = fixture(2, {{{0, 1}, k.trips}});
    c->access = {{0, 0, 0}};
    c->egress = {{1, 0, 0}};
    OptionSearch s;
    Departure r;
    run_case(*c, s, r);
    if (k.board_time == kNone) {
      EXPECT_TRUE(r.yielded.empty()) << k.what;
      continue;
    }
    ASSERT_EQ(r.yielded.size(), 1u) << k.what;
    EXPECT_EQ(s.labels[static_cast<size_t>(r.yielded[0].label)].board_time, k.board_time) << k.what;
  }
  // Frequency runs: an exact-times run 60 s after the arrival is boarded;
  // with ready + 60 = 08:00:00 and a first departure at 07:50:00 every
  // 600 s, exact times leave at 08:00:00 and inexact ones at 08:05:00.
  const struct {
    int32_t start;
    bool exact;
    int32_t board_time;
  } runs[] = {
      {ready + 60, true, ready + 60},
      {hms(7, 51), true, hms(8, 1)},
      {hms(7, 51), false, hms(8, 6)},
      {hms(8, 10), false, hms(8, 15)},
  };
  for (bool two_trips : {false, true}) {  // in order, then the exhaustive scan
    for (const auto& k : runs) {
      TripSpec f = trip({0, 600});
      f.frequencies = {FrequencyEntry{k.start, hms(9, 0), 600, k.exact}};
      std::vector<TripSpec> trips = {f};
      if (two_trips) trips.push_back(trip({hms(9, 30), hms(9, 40)}));
      auto c = fixture(2, {{{0, 1}, trips}});
      c->access = {{0, 0, 0}};
      c->egress = {{1, 0, 0}};
      c->t0 = ready - 60;  // the access label is ready at 08:00:00 + 60 s
      c->access[0].time = 60;
      OptionSearch s;
      Departure r;
      run_case(*c, s, r);
      ASSERT_EQ(r.tables.pattern_days[PatternIdx(0)]->in_order, !two_trips);
      ASSERT_EQ(r.yielded.size(), 1u) << k.start;
      const StopLabel& ride = s.labels[static_cast<size_t>(r.yielded[0].label)];
      EXPECT_EQ(ride.board_time, k.board_time) << k.start << " " << k.exact;
      EXPECT_EQ(ride.time, k.board_time + 600);
    }
  }
}

TEST(DepartureSearch, FrequencyRunsEightAndFivePastEight) {
  // A label whose arrival + 60 s is 08:00:00; the entry's first departure at
  // the stop is 07:50:00 (start 07:45:00, 300 s into the run), headway 600.
  for (bool exact : {true, false}) {
    TripSpec f = trip({0, 300, 900});
    f.frequencies = {FrequencyEntry{hms(7, 45), hms(9, 0), 600, exact}};
    auto c = fixture(3, {{{2, 0, 1}, {f}}});
    c->t0 = hms(7, 55);
    c->access = {{0, 240, 0}};  // at 07:59:00
    c->egress = {{1, 0, 0}};
    OptionSearch s;
    Departure r;
    run_case(*c, s, r);
    ASSERT_EQ(r.yielded.size(), 1u);
    const StopLabel& ride = s.labels[static_cast<size_t>(r.yielded[0].label)];
    EXPECT_EQ(ride.board_time, exact ? hms(8, 0) : hms(8, 5));
    EXPECT_EQ(ride.time, ride.board_time + 600);
  }
}

// A transit candidate of 600 s + the egress time (by default 719 s with 119
// s of walking) beside a direct trip; criteria TIME and WALK.
std::unique_ptr<OptionsCase> ride_and_direct(int32_t direct_s, int32_t direct_walk, int32_t egress_s = 119,
                                             int32_t egress_walk = 119) {
  auto c = fixture(2, {{{0, 1}, {trip({hms(8, 0) + 61, hms(8, 10)})}}});
  c->access = {{0, 0, 0}};
  c->egress = {{1, egress_s, egress_walk}};
  c->direct = DirectCandidate{direct_s, direct_walk};
  c->limits.transfers = false;
  return c;
}

TEST(DepartureSearch, FinalRoundingOfWalksAndMinutes) {
  const struct {
    const char* what;
    int32_t direct_s, direct_walk, egress_s, egress_walk;
    int32_t resolution;
    std::vector<int32_t> totals;  // of the yielded candidates, in order
  } cases[] = {
      // Walks of 90 and 119 s both round to 2 units of 60 s; the exact tie
      // tuple then decides. With units of 1 s the smaller walk wins only
      // where it is no worse in rounded time.
      {"1 s slower, walk 90, by minutes", 720, 90, 119, 119, 60, {719}},
      {"1 s slower, walk 90, by seconds", 720, 90, 119, 119, 1, {720}},
      {"12 s slower, walk 90, by minutes", 731, 90, 119, 119, 60, {719}},
      {"12 s slower, walk 90, by seconds", 731, 90, 119, 119, 1, {719, 731}},
      {"equal time, walk 90, by minutes", 719, 90, 119, 119, 60, {719}},
      {"resolution 2 rounds 119 up", 731, 90, 119, 119, 2, {719, 731}},
      // 3599 and 3601 s are both 600 tenths of a minute.
      {"3599 with walk beside 3601 without, by minutes", 3601, 0, 2999, 10, 60, {3599}},
      {"3599 with walk beside 3601 without, by seconds", 3601, 0, 2999, 10, 1, {3601}},
  };
  for (const auto& k : cases) {
    auto c = ride_and_direct(k.direct_s, k.direct_walk, k.egress_s, k.egress_walk);
    c->walk_resolution = k.resolution;
    c->limits.max_walk_distance = 7200000;
    OptionSearch s;
    Departure r;
    run_case(*c, s, r);
    std::vector<int32_t> totals;
    for (const OptionCandidate& y : r.yielded) totals.push_back(y.total_time);
    EXPECT_EQ(totals, k.totals) << k.what;
    // The exact candidate set holds both whenever neither beats the other
    // in exact seconds.
    const bool apart = k.direct_walk < k.egress_walk && k.direct_s > 600 + k.egress_s;
    EXPECT_EQ(s.candidates.candidates.size(), apart ? 2u : 1u) << k.what;
  }
}

TEST(DepartureSearch, DirectTripTiedWithATransitCandidate) {
  // One second apart with equal walks: the faster one beats the other
  // already in exact seconds, whichever came first.
  for (int32_t direct : {718, 720}) {
    auto c = ride_and_direct(direct, 119);
    OptionSearch s;
    Departure r;
    run_case(*c, s, r);
    ASSERT_EQ(r.yielded.size(), 1u) << direct;
    EXPECT_EQ(r.yielded[0].total_time, std::min(direct, 719));
    EXPECT_EQ(r.yielded[0].label == -1, direct == 718);
  }
  // Exactly equal keys: the direct trip came first and the journey with the
  // equal key is refused.
  auto c = ride_and_direct(719, 119);
  OptionSearch s;
  Departure r;
  run_case(*c, s, r);
  ASSERT_EQ(r.yielded.size(), 1u);
  EXPECT_EQ(r.yielded[0].label, -1);
  // In the final filter's order, a transit candidate sorts before an equal
  // direct trip and survives it.
  const OptionCandidate transit{719, 0, 1, 119, 3, 0}, direct{719, 0, 0, 119, -1, OptionCandidate::kDirectEgress};
  OptionLimits l = c->limits;
  const std::vector<OptionCandidate> list = {transit, direct};
  const std::vector<CandidateKey> keys = {candidate_key(l, false, transit), candidate_key(l, false, direct)};
  std::vector<OptionCandidate> out;
  for (const OptionCandidate& x : undominated_candidates(list, keys)) out.push_back(x);
  EXPECT_EQ(out, std::vector<OptionCandidate>{transit});
}

TEST(DepartureSearch, CandidateSetRules) {
  auto c = fixture(2, {{{0, 1}, {trip({hms(8, 5), hms(8, 10)})}}});
  c->limits.fare = false;
  const OptionSearchTables tables = testing::case_tables(*c);
  const StopBounds bounds = pair_option_bounds({}, tables.lower_bounds, c->layer);
  const DepartureView v = departure_view(tables, bounds, c->t0);
  CandidateSet set;
  const OptionCandidate a{600, 0, 1, 60, 5, 0}, same_key{600, 0, 1, 60, 9, 1}, b{500, 0, 2, 60, 7, 0},
      worse{700, 0, 2, 60, 8, 0}, too_long{7201, 0, 0, 0, 1, 0};
  insert_option_label(v, set, a);
  insert_option_label(v, set, same_key);  // an equal key: the first one stays
  ASSERT_EQ(set.candidates, std::vector<OptionCandidate>{a});
  insert_option_label(v, set, b);  // faster, one transfer more: both stay
  insert_option_label(v, set, worse);
  insert_option_label(v, set, too_long);
  EXPECT_EQ(set.candidates, (std::vector<OptionCandidate>{a, b}));
  const OptionCandidate best{500, 0, 1, 0, 11, 0};  // beats both
  insert_option_label(v, set, best);
  EXPECT_EQ(set.candidates, std::vector<OptionCandidate>{best});
  ASSERT_EQ(set.keys.size(), 1u);
  EXPECT_EQ(set.keys[0], (CandidateKey{{500, 0, 0, 0}, {500, 0, 0, 0}}));
}

TEST(DepartureSearch, NothingIsStoredAtTheLimit) {
  // The ride reaches the egress stop exactly at t0 + max_trip_duration, or
  // one second before.
  for (int32_t arrival : {hms(8, 30), hms(8, 30) - 1}) {
    auto c = fixture(2, {{{0, 1}, {trip({hms(8, 5), arrival})}}});
    c->limits.max_trip_duration = 1800;
    c->access = {{0, 0, 0}};
    c->egress = {{1, 0, 0}};
    OptionSearch s;
    Departure r;
    run_case(*c, s, r);
    EXPECT_EQ(r.yielded.size(), arrival < hms(8, 30) ? 1u : 0u);
    for (const StopLabel& l : s.labels) EXPECT_LT(l.time, hms(8, 30));
  }
}

TEST(DepartureSearch, NoTransferInTheLastRound) {
  // 0 -> 1, walk 1 -> 2, 2 -> 3, walk 3 -> 4, 4 -> 5. The last pattern's
  // trip stands a second at 4 less than nothing, so there are no lower
  // bounds and only the rounds limit the walks.
  auto c = fixture(6, {{{0, 1}, {trip({hms(8, 5), hms(8, 10)})}},
                       {{2, 3}, {trip({hms(8, 20), hms(8, 30)})}},
                       {{4, 5}, {trip({hms(9, 0), hms(9, 10)}, {hms(9, 0) + 1, hms(9, 10)})}}});
  c->walks.transfers[1] = {{2, 120000}};
  c->walks.transfers[3] = {{4, 1000}};
  c->access = {{0, 0, 0}};
  c->egress = {{5, 0, 0}};
  for (size_t rides : {1u, 2u, 3u}) {
    c->limits.max_rides = rides;
    OptionSearch s;
    Departure r;
    run_case(*c, s, r);
    ASSERT_FALSE(r.tables.lower_bounds);
    ASSERT_EQ(r.yielded.size(), rides == 3 ? 1u : 0u) << rides;
    size_t transfers = 0;
    for (const StopLabel& l : s.labels) {
      if (l.kind != LabelKind::Transfer) continue;
      ++transfers;
      EXPECT_LT(s.labels[static_cast<size_t>(l.parent)].rides, rides) << "a transfer after the last ride";
    }
    EXPECT_EQ(transfers, rides - 1) << rides;
    if (rides == 3) {
      const std::vector<StopLabel> labels = chain(s, r.yielded[0]);
      ASSERT_EQ(labels.size(), 6u);
      EXPECT_EQ(labels[2].kind, LabelKind::Transfer);
      EXPECT_EQ(labels[2].time, hms(8, 12));
      EXPECT_EQ(labels[4].time, hms(8, 30) + 1);
      EXPECT_EQ(r.yielded[0].walk, 121);
      EXPECT_EQ(r.yielded[0].total_time, 4200);
    }
  }
}

TEST(DepartureSearch, CancelledBeforeTheFirstRound) {
  auto c = fixture(2, {{{0, 1}, {trip({hms(8, 5), hms(8, 10)})}}});
  c->access = {{0, 0, 0}};
  c->egress = {{1, 0, 0}};
  OptionSearch s;
  Departure r;
  CancelFlag flag;
  flag.cancel();
  run_case(*c, s, r, flag);
  EXPECT_TRUE(r.yielded.empty());
  EXPECT_EQ(s.labels.size(), 1u);
}

// ---- differential on random tiny networks -------------------------------

std::array<int64_t, 4> rounded(const OptionLimits& l, int32_t resolution, int64_t total, int64_t rides, int64_t walk,
                               int64_t fare) {
  const int64_t w = resolution < 2 ? 1 : resolution;
  const auto fdiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  return {l.time ? fdiv(total + 3, 6) : 0, l.transfers ? std::max<int64_t>(rides, 1) - 1 : 0,
          l.walk ? fdiv(walk + w / 2, w) : 0, l.fare ? fare : 0};
}

// Whether some vehicle of the pattern's day makes the ride label r from
// parent p.
bool real_ride(const OptionsCase& c, const OptionSearchTables& t, const StopLabel& p, const StopLabel& r) {
  const PatternIdx pi(static_cast<uint32_t>(r.pattern));
  if (pi.pos() >= c.layer.patterns.size() || !t.pattern_days[pi]) return false;
  const Pattern& pattern = c.layer.patterns[pi];
  const auto i = static_cast<size_t>(r.board_position), j = static_cast<size_t>(r.alight_position);
  if (!(i < j && j < pattern.stops.size())) return false;
  if (pattern.stops[i] != p.stop || pattern.stops[j] != r.stop) return false;
  if (!pattern.pickup_allowed[i] || !pattern.drop_off_allowed[j]) return false;
  const int64_t ready = int64_t{p.time} + 60;
  const PatternDay& day = *t.pattern_days[pi];
  for (uint32_t ti : day.scheduled) {
    const Trip& trip = pattern.trips[ti];
    if (trip.departures[i] == r.board_time && r.board_time > ready && trip.arrivals[j] == r.time) return true;
  }
  for (uint32_t ti : day.frequency) {
    const Trip& trip = pattern.trips[ti];
    const int64_t d = trip.departures[i], offset = int64_t{r.board_time} - d;
    if (offset + trip.arrivals[j] != r.time || r.board_time < ready) continue;
    for (const FrequencyEntry& f : trip.frequencies) {
      const int64_t first = int64_t{f.start_time} + d;
      if (r.board_time > f.end_time + d) continue;
      if (f.exact_times ? (r.board_time >= first && (r.board_time - first) % f.headway_secs == 0)
                        : r.board_time == std::max(ready, first) + f.headway_secs / 2)
        return true;
    }
  }
  return false;
}

// (a): the journey of a yielded candidate, recomputed from its labels.
void check_real(const OptionsCase& c, const Departure& run, const OptionSearch& s, const OptionCandidate& y,
                const std::string& what) {
  const OptionLimits& l = c.limits;
  const int32_t limit = saturating_add_i32(c.t0, l.max_trip_duration);
  if (y.label < 0) {
    ASSERT_TRUE(c.direct) << what;
    EXPECT_EQ(y, (OptionCandidate{c.direct->duration, 0, 0, c.direct->walk, -1, OptionCandidate::kDirectEgress}))
        << what;
    return;
  }
  const std::vector<StopLabel> labels = chain(s, y);
  ASSERT_GE(labels.size(), 2u) << what;
  const StopLabel& a = labels.front();
  ASSERT_EQ(a.kind, LabelKind::Access) << what;
  EXPECT_TRUE(std::any_of(c.access.begin(), c.access.end(), [&](const StopReach& x) {
    return x.stop == a.stop && saturating_add_i32(c.t0, x.time) == a.time && x.walk == a.walk;
  })) << what;
  EXPECT_EQ(a.rides, 0u);
  EXPECT_EQ(a.fare_state, OptionFareState{}) << what;
  std::vector<FareRide> rides;
  std::optional<IncrementalFares> inc;
  if (c.fares_in_search) inc = build_incremental_fares(*c.calculator);
  for (size_t k = 1; k < labels.size(); ++k) {
    const StopLabel &p = labels[k - 1], &x = labels[k];
    EXPECT_LT(x.time, limit) << what;
    if (x.kind == LabelKind::Ride) {
      EXPECT_TRUE(real_ride(c, run.tables, p, x)) << what << " ride " << k;
      EXPECT_EQ(x.rides, p.rides + 1) << what;
      EXPECT_EQ(x.walk, p.walk) << what;
      const OptionFareState want =
          inc ? incremental_board(*inc, p.fare_state, PatternIdx(static_cast<uint32_t>(x.pattern)), x.board_time)
              : p.fare_state;
      EXPECT_EQ(x.fare_state, want) << what;
      rides.push_back(FareRide{PatternIdx(static_cast<uint32_t>(x.pattern)), x.board_time});
    } else {
      ASSERT_EQ(x.kind, LabelKind::Transfer) << what;
      ASSERT_EQ(p.kind, LabelKind::Ride) << what;
      const auto& list = c.walks.transfers[p.stop];
      EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const std::pair<uint32_t, int32_t>& t) {
        const int32_t secs = t.second / l.walk_speed;
        return t.first == x.stop && t.second < l.max_walk_distance && x.time == saturating_add_i32(p.time, secs) &&
               x.walk == saturating_add_i32(p.walk, secs);
      })) << what;
      EXPECT_EQ(x.rides, p.rides) << what;
      EXPECT_EQ(x.fare_state, p.fare_state) << what;
    }
  }
  const StopLabel& last = labels.back();
  ASSERT_EQ(last.kind, LabelKind::Ride) << what;
  ASSERT_LT(y.egress, c.egress.size()) << what;
  const StopReach& g = c.egress[y.egress];
  EXPECT_EQ(g.stop, last.stop) << what;
  EXPECT_EQ(y.total_time, saturating_narrow_i32(int64_t{saturating_add_i32(last.time, g.time)} - c.t0)) << what;
  EXPECT_EQ(y.rides, rides.size()) << what;
  EXPECT_EQ(y.walk, saturating_add_i32(last.walk, g.walk)) << what;
  EXPECT_EQ(y.fare, c.fares_in_search ? allowance_of_rides(*c.calculator, rides).capped_fare : 0) << what;
  EXPECT_LE(y.total_time, l.max_trip_duration) << what;
  EXPECT_LE(int64_t{y.rides}, static_cast<int64_t>(l.max_rides)) << what;
  if (c.fares_in_search) EXPECT_LE(y.fare, l.max_fare) << what;
}

// (a) and (b) for every candidate a departure yielded; gives their rounded
// criteria.
std::vector<std::array<int64_t, 4>> check_yielded(const OptionsCase& c, const Departure& run,
                                                  const OptionSearch& s, const std::string& what) {
  const OptionLimits& l = c.limits;
  std::vector<std::array<int64_t, 4>> keys;
  for (const OptionCandidate& y : run.yielded) {
    check_real(c, run, s, y, what);
    keys.push_back(rounded(l, c.walk_resolution, y.total_time, y.rides, y.walk, y.fare));
  }
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = 0; j < keys.size(); ++j) {
      if (i == j) continue;
      bool at_most = true;
      for (size_t k = 0; k < 4; ++k) at_most = at_most && keys[j][k] <= keys[i][k];
      const CandidateKey ki = candidate_key(l, c.fares_in_search, run.yielded[i]),
                         kj = candidate_key(l, c.fares_in_search, run.yielded[j]);
      const bool beats = at_most && (keys[j] != keys[i] || kj.tie < ki.tie || (kj.tie == ki.tie && j < i));
      EXPECT_FALSE(beats) << what << ": yielded " << j << " beats " << i;
    }
  return keys;
}

struct Totals {
  int cases = 0, yielded = 0, transit = 0, journeys = 0, with_fares = 0, frequency = 0, several = 0;
};

void differential(const testing::RandomCaseSettings& settings, int count, uint64_t seed, Totals& totals) {
  std::mt19937_64 rng(seed);
  OptionSearch shared;  // kept from case to case, as a worker keeps it
  for (int it = 0; it < count; ++it) {
    const std::string what = "case " + std::to_string(it) + " of seed " + std::to_string(seed);
    auto c = testing::random_options_case(rng, settings);
    Departure run;
    run_case(*c, shared, run);
    ++totals.cases;
    totals.with_fares += c->fares_in_search;
    totals.frequency += c->layer.has_frequencies;
    // The same departure on a fresh state yields the same.
    {
      OptionSearch fresh;
      Departure again;
      run_case(*c, fresh, again);
      ASSERT_EQ(again.yielded, run.yielded) << what;
    }
    totals.several += run.yielded.size() >= 2;
    const OptionLimits& l = c->limits;
    const std::vector<std::array<int64_t, 4>> keys = check_yielded(*c, run, shared, what);
    if (::testing::Test::HasFailure()) return;
    for (const OptionCandidate& y : run.yielded) {
      ++totals.yielded;
      totals.transit += y.label >= 0;
    }
    // (c): every journey of the brute force is matched.
    const testing::BruteForce brute = testing::brute_force_options(*c);
    for (const testing::BruteJourney& j : brute.journeys) {
      ++totals.journeys;
      const auto want = rounded(l, c->walk_resolution, j.total_time, j.rides, j.walk, j.fare);
      const bool matched = std::any_of(keys.begin(), keys.end(), [&](const std::array<int64_t, 4>& k) {
        for (size_t q = 0; q < 4; ++q)
          if (k[q] > want[q]) return false;
        return true;
      });
      ASSERT_TRUE(matched) << what << ": no option as good as the journey of " << j.total_time << " s, " << j.rides
                           << " rides, " << j.walk << " s walk, " << j.fare << " cents";
    }
  }
}

TEST(DepartureSearchDifferential, RandomTinyNetworks) {
  Totals t;
  differential({}, 5000, 1, t);
  // The cases reach what they are meant to.
  EXPECT_GT(t.transit, 2500);
  EXPECT_GT(t.several, 300);
  EXPECT_GT(t.journeys, 100000);
  EXPECT_GT(t.with_fares, 1500);
  EXPECT_GT(t.frequency, 3000);
}

TEST(DepartureSearchDifferential, MaxRidesAtTheIntegerLimit) {
  Totals t;
  differential({.extreme_rides = true}, 300, 2, t);
  EXPECT_GT(t.transit, 100);
}

TEST(DepartureSearchDifferential, BoundsNearTheIntegerLimit) {
  Totals t;
  differential({.extreme_rides = true, .near_limits = true}, 150, 3, t);
  EXPECT_GT(t.transit, 50);
}

// ---- the shared feeds ----------------------------------------------------

constexpr uint32_t kSharedDate = 20211013;  // a Wednesday

// A case on a shared area's network: its layer and walking transfers, the
// date's services in every mode, 3 rides, 120 minutes, 1000 mm/s; no pair
// yet.
std::unique_ptr<OptionsCase> shared_case(const Network& net) {
  auto c = std::make_unique<OptionsCase>();
  c->layer = *net.transit_layer;
  c->walks = net.walk_transfers;
  c->services = active_services(c->layer, kSharedDate, weekday_index(kSharedDate));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto m = pattern_modes(c->layer, c->services, modes);
  EXPECT_TRUE(m.ok());
  if (m.ok()) c->modes = std::move(m).value();
  c->limits.max_rides = 3;
  c->limits.max_trip_duration = 7200;
  c->limits.walk_speed = 1000;
  c->limits.max_walk_distance = 7200000;
  return c;
}

// A stop at 0 s and the stops of its walking transfers, walked.
std::vector<StopReach> around(const OptionsCase& c, uint32_t stop) {
  std::map<uint32_t, int32_t> times{{stop, 0}};
  for (const auto& [t, mm] : c.walks.transfers[stop]) {
    auto [it, fresh] = times.emplace(t, mm / 1000);
    if (!fresh) it->second = std::min(it->second, mm / 1000);
  }
  std::vector<StopReach> out;
  for (const auto& [s, secs] : times) out.push_back({s, secs, secs});
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> random_stop_pairs(const TransitLayer& layer, size_t count, uint64_t seed) {
  std::vector<uint32_t> linked;
  for (size_t s = 0; s < layer.stop_ids.size(); ++s)
    if (layer.stop_vertex[s] >= 0 && !layer.patterns_of_stop[s].empty()) linked.push_back(static_cast<uint32_t>(s));
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, linked.size() - 1);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  while (out.size() < count) {
    const uint32_t a = linked[pick(rng)], b = linked[pick(rng)];
    if (a != b) out.emplace_back(a, b);
  }
  return out;
}

// On cobb-county's buses (scheduled trips only) the fastest option of every
// departure arrives when range RAPTOR's earliest ride arrival at an egress
// stop, plus the egress, says.
TEST(DepartureSearchShared, FastestOptionEqualsRaptorOnCobbCounty) {
  VK_REQUIRE_SHARED_DATA();
  const Network& net = testing::shared_transit_network("cobb-county");
  ASSERT_TRUE(net.has_transit());
  auto c = shared_case(net);
  c->limits.time = true;
  ASSERT_FALSE(c->layer.has_frequencies);
  auto tt = day_timetable(c->layer, c->services,
                          std::vector<TransitMode>(std::begin(kSelectableModes), std::end(kSelectableModes)));
  ASSERT_TRUE(tt.ok());
  RaptorWorkspace ws(c->layer);
  StopTravelTimes times;
  OptionSearch search;
  int reached = 0, compared = 0;
  for (const auto& [from, to] : random_stop_pairs(c->layer, 40, 5)) {
    c->access = around(*c, from);
    c->egress = around(*c, to);
    AccessStops access;
    for (const StopReach& a : c->access) access.emplace_back(StopIdx(a.stop), a.time);
    for (int32_t minute = 0; minute < 6; ++minute) {
      c->t0 = hms(7, 0) + 600 * minute;
      Departure run;
      run_case(*c, search, run);
      const std::string what = std::to_string(from) + " to " + std::to_string(to) + " at " + std::to_string(c->t0);
      check_yielded(*c, run, search, what);
      RaptorParams p;
      p.seed = 1;
      p.max_rides = 3;
      p.departure_time = c->t0;
      p.time_window = 1;
      p.max_duration = 7200;
      p.walk_speed = 1000;
      p.max_walk_time = 120;
      p.draws = 1;
      reset_travel_times(times, c->layer.stop_ids.size(), raptor_iterations(c->layer, p));
      range_raptor(c->layer, c->walks.transfers, *tt, access, p, CancelFlag(), times, ws);
      int64_t best = kNone;
      for (const StopReach& g : c->egress) {
        const int32_t t = times.at(g.stop, 0);
        if (t != kUnreached && int64_t{t} + g.time <= 7200) best = std::min<int64_t>(best, int64_t{t} + g.time);
      }
      ++compared;
      if (best == kNone) {
        EXPECT_TRUE(run.yielded.empty()) << what;
        continue;
      }
      ++reached;
      ASSERT_FALSE(run.yielded.empty()) << what;
      EXPECT_EQ(run.yielded.front().total_time, best) << what;
    }
  }
  EXPECT_EQ(compared, 240);
  EXPECT_GT(reached, 60);
}

// On atlanta (rail and buses run by frequency) and cobb-county with every
// criterion, a fare structure set up by mode with transfer fares and a
// finite max_fare: every yielded option is a real journey and none beats
// another.
TEST(DepartureSearchShared, OptionsAreRealJourneysOnAtlantaAndCobbCounty) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "cobb-county"}) {
    const Network& net = testing::shared_transit_network(area);
    ASSERT_TRUE(net.has_transit()) << area;
    for (bool fares : {false, true}) {
      auto c = shared_case(net);
      c->limits.time = c->limits.transfers = c->limits.walk = true;
      if (fares) {
        auto s = setup_fare_structure(net, 2.5, "MODE");
        ASSERT_TRUE(s.ok()) << s.error();
        c->structure = std::move(s).value();
        c->calculator = testing::built_calculator(*c->structure, c->layer);
        c->limits.fare = true;
        c->limits.max_fare = 600;
        c->fares_in_search = true;
      }
      OptionSearch search;
      size_t options = 0, several = 0;
      for (const auto& [from, to] : random_stop_pairs(c->layer, 25, 9)) {
        c->access = around(*c, from);
        c->egress = around(*c, to);
        for (int32_t minute = 0; minute < 4; ++minute) {
          c->t0 = hms(7, 30) + 900 * minute;
          Departure run;
          run_case(*c, search, run);
          check_yielded(*c, run, search, std::string(area) + (fares ? " with fares " : " ") + std::to_string(from) +
                                             " to " + std::to_string(to) + " at " + std::to_string(c->t0));
          options += run.yielded.size();
          several += run.yielded.size() >= 2;
        }
      }
      EXPECT_GT(options, 30u) << area << fares;
      EXPECT_GT(several, 3u) << area << fares;
    }
  }
}

}  // namespace
}  // namespace velkora
