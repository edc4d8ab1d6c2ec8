// The rules of one RAPTOR round and of the minute loop, each on a hand-made
// layer of a few stops: boarding slack, worst-case and drawn frequency
// vehicles, pickup and drop-off, walking transfers, the overtaking-trip
// search, iterations and the range property, cancellation, bitset sizes.
#include "raptor/rounds.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raptor/range_raptor.hpp"
#include "raptor_reference.hpp"

namespace velkora {
namespace {

using testing::hms;
using testing::PatternSpec;
using testing::tiny_layer;
using testing::tiny_timetable;
using testing::TripSpec;

const StopTransfers kNoTransfers;

StopTravelTimes search(const TransitLayer& layer, const AccessStops& access,
                       const RaptorParams& params, const StopTransfers& transfers = kNoTransfers) {
  const DayTimetable tt = tiny_timetable(layer);
  RaptorWorkspace ws(layer);
  StopTravelTimes out;
  range_raptor(layer, transfers, tt, access, params, CancelFlag(), out, ws);
  return out;
}

RaptorParams one_minute(uint64_t max_rides = 3) {
  RaptorParams p = testing::test_params();
  p.time_window = 1;
  p.draws = 1;
  p.max_rides = max_rides;
  return p;
}

AccessStops at_stop(uint32_t s, int32_t secs = 0) { return {{StopIdx(s), secs}}; }

FrequencyEntry every(int32_t start, int32_t end, int32_t headway) {
  return FrequencyEntry{start, end, headway, false};
}

TEST(RaptorRounds, BoardingSlack) {
  // The origin reaches stop 0 at 08:00:00. A scheduled trip must leave
  // strictly later than 08:01:00; a frequency-based vehicle (headway 1 s: the
  // offset is always 0) may leave at 08:01:00 itself.
  struct Case {
    std::string what;
    TripSpec trip;
    int32_t want;  // travel time to stop 1
  } cases[] = {
      {"scheduled at +60 s", {{hms(8, 1, 0), hms(8, 20)}}, kUnreached},
      {"scheduled at +61 s", {{hms(8, 1, 1), hms(8, 20)}}, 1200},
      {"frequency vehicle at +60 s", {{0, 1140}, {}, {every(hms(8, 1), hms(8, 1), 1)}}, 1200},
      {"frequency vehicle at +59 s", {{0, 1141}, {}, {every(hms(8, 0, 59), hms(8, 0, 59), 1)}},
       kUnreached},
  };
  for (const Case& c : cases) {
    const TransitLayer layer = tiny_layer(2, {PatternSpec{{0, 1}, {c.trip}}});
    const StopTravelTimes out = search(layer, at_stop(0), one_minute());
    ASSERT_EQ(out.iterations, 1u) << c.what;
    EXPECT_EQ(out.at(1, 0), c.want) << c.what;
    EXPECT_EQ(out.at(0, 0), kUnreached) << c.what << ": reached by access only";
  }
}

// The scheduled pass boards a frequency entry in its worst case: the latest
// vehicle the entry could send after the arrival + 60 s.
TEST(RaptorRounds, WorstCaseFrequencyVehicle) {
  // Stops 0, 1, 2; the trip leaves stop 1 300 s after its start and reaches
  // stop 2 600 s later; it runs every 600 s from 07:00:00 to 10:00:00.
  const TransitLayer layer = tiny_layer(
      3, {PatternSpec{{0, 1, 2}, {TripSpec{{0, 300, 900}, {}, {every(hms(7, 0), hms(10, 0), 600)}}}}});
  const DayTimetable tt = tiny_timetable(layer);
  RaptorParams params = one_minute();
  params.max_duration = 86400;  // the limit lies beyond every case
  const RaptorContext ctx = raptor_context(layer, kNoTransfers, tt, params);
  FrequencyOffsets offsets = make_frequency_offsets(layer, mt_from_seed(1));
  PatternScratch scratch;
  resize_pattern_scratch(scratch, layer.patterns.size(), layer.stop_ids.size());
  struct Case {
    int32_t arrival;  // at stop 1, round 0
    int32_t board;    // expected departure from stop 1
  } cases[] = {
      {hms(8, 0), hms(8, 11)},         // max(08:01:00, 07:05:00) + 600 s
      {hms(6, 0), hms(7, 5) + 600},    // before the first start: 07:05:00 + 600 s
      {hms(9, 54), hms(10, 5)},        // 09:55:00 + 600 s = 10:05:00, the last vehicle's time
      {hms(9, 54, 1), kUnreached},     // 09:55:01 + 600 s is after the entry's end (+300 s)
  };
  for (const Case& c : cases) {
    for (bool paths : {false, true}) {
      std::vector<RoundState> rounds;
      for (int k = 0; k < 2; ++k)
        rounds.push_back(paths ? new_path_round_state(ctx, hms(5, 0))
                               : new_round_state(ctx, hms(5, 0)));
      rounds[0].best_times[1] = c.arrival;
      set_bit(rounds[0].marked, 1);
      if (paths)
        scan_frequency_patterns<true, true>(ctx, rounds, 1, offsets, scratch);
      else
        scan_frequency_patterns<false, true>(ctx, rounds, 1, offsets, scratch);
      const int32_t want = c.board == kUnreached ? kUnreached : c.board + 600;
      EXPECT_EQ(rounds[1].ride_times[2], want) << c.arrival << (paths ? " path form" : "");
      EXPECT_EQ(rounds[1].best_times[2], want);
      EXPECT_EQ(rounds[1].ride_times[1], kUnreached) << "never updates its boarding stop";
      if (paths && c.board != kUnreached) {
        EXPECT_EQ(rounds[1].ride_board_time[2], c.board);
        EXPECT_EQ(rounds[1].ride_board_stop[2], 1);
        EXPECT_EQ(rounds[1].ride_pattern[2], 0);
      }
    }
  }
}

// An entry shorter than one headway whose drawn offset puts its only vehicle
// after end_time still runs that vehicle (the last index is 0).
TEST(RaptorRounds, DrawnVehicleAfterTheEntryEnd) {
  const TransitLayer layer = tiny_layer(
      2, {PatternSpec{{0, 1}, {TripSpec{{0, 400}, {}, {every(hms(8, 5), hms(8, 6), 600)}}}}});
  RaptorParams params = one_minute();
  // A seed whose first draw starts the vehicle more than 60 s after 08:05.
  int32_t offset = -1;
  for (int32_t seed = 0; offset <= 60; ++seed) {
    params.seed = seed;
    FrequencyOffsets o = make_frequency_offsets(
        layer, mt_from_seed(raptor_seed(params.seed, params.origin_lat, params.origin_lon)));
    randomize_offsets(o, layer);
    offset = o.offset(PatternIdx(0), TripIdx(0), 0);
  }
  const StopTravelTimes out = search(layer, at_stop(0), params);
  EXPECT_EQ(out.at(1, 0), hms(8, 5) + offset + 400 - hms(8, 0)) << "offset " << offset;
}

// A ride is stored only when both its departure from the boarding stop and
// its arrival lie below the limit; in a trip whose times run backwards (the
// layer build never makes one) the arrival alone could.
TEST(RaptorRounds, DepartureAtTheLimitIsNotStored) {
  // Leaves stop 0 500 s after its start and reaches stop 1 100 s after it.
  const TransitLayer layer = tiny_layer(
      2, {PatternSpec{{0, 1}, {TripSpec{{500, 600}, {0, 100}, {every(hms(9, 0), hms(9, 0), 1)}}}}});
  RaptorParams p = one_minute();
  for (auto [limit_minutes, want] : {std::pair<int32_t, int32_t>{70, hms(9, 1, 40) - hms(8, 0)},
                                     {68, kUnreached}}) {
    p.max_duration = limit_minutes * 60;  // the vehicle leaves stop 0 at 09:08:20
    EXPECT_EQ(search(layer, at_stop(0), p).at(1, 0), want) << limit_minutes;
  }
}

TEST(RaptorRounds, PickupDropOffAndTransfers) {
  // Pattern 0: stops 0 -> 1 -> 2, no pickup and no drop-off at 1.
  // Pattern 1: 3 -> 4, leaving late enough to be reached on foot.
  // Transfers: from 2 to 5 (100 m) and on from 5 to 3 (100 m); or straight
  // from 2 to 3 when `direct`.
  PatternSpec p0{{0, 1, 2}, {TripSpec{{hms(8, 5), hms(8, 10), hms(8, 15)}}}};
  p0.pickup = {true, false, true};
  p0.drop_off = {true, false, true};
  const PatternSpec p1{{3, 4}, {TripSpec{{hms(8, 30), hms(8, 40)}}}};
  const TransitLayer layer = tiny_layer(6, {p0, p1});
  StopTransfers chained(6), direct(6);
  chained[2] = {{5, 100000}};
  chained[5] = {{3, 100000}};
  direct[2] = {{3, 200000}};
  struct Case {
    std::string what;
    AccessStops access;
    const StopTransfers* transfers;
    std::vector<int32_t> want;  // per stop
  } cases[] = {
      {"no drop-off at 1", at_stop(0), &kNoTransfers,
       {kUnreached, kUnreached, 900, kUnreached, kUnreached, kUnreached}},
      {"no pickup at 1", at_stop(1), &kNoTransfers, std::vector<int32_t>(6, kUnreached)},
      {"one walk after a ride", at_stop(0), &direct,
       {kUnreached, kUnreached, 900, kUnreached, 2400, kUnreached}},
      {"never two walks in a row", at_stop(0), &chained,
       {kUnreached, kUnreached, 900, kUnreached, kUnreached, kUnreached}},
      {"no walk after the access", at_stop(2), &direct, std::vector<int32_t>(6, kUnreached)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search(layer, c.access, one_minute(), *c.transfers).times, c.want) << c.what;
  // Only walks shorter than max_walk_time at walk_speed count: 3 minutes at
  // 1388 mm/s are 249.84 m, 2 minutes 166.56 m.
  RaptorParams p = one_minute();
  p.max_walk_time = 3;
  EXPECT_EQ(search(layer, at_stop(0), p, direct).at(4, 0), 2400);
  p.max_walk_time = 2;
  EXPECT_EQ(search(layer, at_stop(0), p, direct).at(4, 0), kUnreached);
}

// Trips that overtake one another are searched linearly: the trip with the
// smallest departure above arrival + 60 s at the boarding stop, even when
// another one would arrive earlier.
TEST(RaptorRounds, OvertakingTripsTakeTheFirstDeparture) {
  const TransitLayer layer =
      tiny_layer(3, {PatternSpec{{0, 1, 2},
                                 {TripSpec{{hms(8, 5), hms(8, 30), hms(8, 50)}},
                                  TripSpec{{hms(8, 6), hms(8, 20), hms(8, 25)}},
                                  TripSpec{{hms(8, 7), hms(8, 21), hms(8, 22)}}}}});
  const DayTimetable tt = tiny_timetable(layer);
  ASSERT_FALSE(tt.sorted(PatternIdx(0)));
  struct Case {
    std::string what;
    AccessStops access;
    std::vector<int32_t> want;
  } cases[] = {
      // The first trip leaves stop 0 first and is ridden to the end.
      {"from stop 0", at_stop(0), {kUnreached, 1800, 3000}},
      // From stop 1 at 08:18 the smallest departure above 08:19 is 08:20.
      {"from stop 1", at_stop(1, 18 * 60), {kUnreached, kUnreached, 1500}},
      // Both: aboard the first trip at stop 1 the search switches to the
      // trip with the smallest departure above 08:19 there.
      {"both", {{StopIdx(0), 0}, {StopIdx(1), 18 * 60}}, {kUnreached, 1800, 1500}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(layer, c.access, one_minute(1)).times, c.want) << c.what;
}

TEST(RaptorRounds, IterationsAndMinutes) {
  const TransitLayer scheduled = tiny_layer(2, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 30), hms(8, 40)}}}}});
  const TransitLayer frequency = tiny_layer(
      3, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 30), hms(8, 40)}}}},
          PatternSpec{{1, 2}, {TripSpec{{0, 300}, {}, {every(hms(7, 0), hms(10, 0), 900)}}}}});
  RaptorParams p = testing::test_params();  // 10 minutes, 50 draws
  EXPECT_EQ(raptor_iterations(scheduled, p), 10u);
  EXPECT_EQ(raptor_iterations(frequency, p), 50u);
  EXPECT_EQ(iterations_per_minute(frequency, p), 5u);
  p.draws = 51;
  EXPECT_EQ(iterations_per_minute(frequency, p), 6u);  // rounded up
  p.draws = 0;
  EXPECT_EQ(raptor_iterations(frequency, p), 10u);
  p.time_window = 0;
  EXPECT_EQ(raptor_iterations(frequency, p), 0u);
  p.time_window = -3;
  EXPECT_EQ(raptor_iterations(scheduled, p), 0u);

  // Scheduled: iteration j belongs to minute 08:09 - j; the trip at 08:30
  // is caught from every minute, 60 s longer for each earlier one (the range
  // property carries the later minute's arrival down).
  p = testing::test_params();
  const StopTravelTimes s = search(scheduled, at_stop(0), p);
  ASSERT_EQ(s.iterations, 10u);
  for (uint64_t j = 0; j < 10; ++j) EXPECT_EQ(s.at(1, j), 40 * 60 - 9 * 60 + 60 * static_cast<int>(j));
  EXPECT_EQ(s.best[1], 31 * 60);
  EXPECT_EQ(s.best[0], kUnreached);

  // Frequency: 5 draws per minute; iteration 0 is the first draw of the last
  // minute, which a one-minute search at 08:09 with one draw repeats.
  const StopTravelTimes f = search(frequency, at_stop(0), p);
  ASSERT_EQ(f.iterations, 50u);
  RaptorParams last = p;
  last.departure_time = hms(8, 9);
  last.time_window = 1;
  last.draws = 1;
  const StopTravelTimes f0 = search(frequency, at_stop(0), last);
  ASSERT_EQ(f0.iterations, 1u);
  EXPECT_EQ(f.at(2, 0), f0.at(2, 0));
  EXPECT_NE(f0.at(2, 0), kUnreached);
  // The same seed gives the same output; a raised flag before the call
  // leaves every value unreached.
  EXPECT_EQ(search(frequency, at_stop(0), p).times, f.times);
  const DayTimetable tt = tiny_timetable(frequency);
  RaptorWorkspace ws(frequency);
  StopTravelTimes out;
  CancelFlag cancelled;
  cancelled.cancel();
  range_raptor(frequency, kNoTransfers, tt, at_stop(0), p, cancelled, out, ws);
  EXPECT_EQ(out.times, std::vector<int32_t>(3 * 50, kUnreached));
  EXPECT_EQ(out.best, std::vector<int32_t>(3, kUnreached));
  std::vector<int32_t> rows{1, 2};
  PathPool pool;
  range_raptor_with_paths(frequency, kNoTransfers, tt, at_stop(0), p, cancelled,
                          std::vector<uint8_t>{1, 1, 1}, rows, pool, ws);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(pool.iterations, 0u);
  EXPECT_TRUE(pool.path_index.empty());

  // max_rides 0: no ride is taken.
  p.max_rides = 0;
  EXPECT_EQ(search(frequency, at_stop(0), p).times, std::vector<int32_t>(3 * 50, kUnreached));
  // One minute: only departure_time.
  p = one_minute();
  EXPECT_EQ(search(scheduled, at_stop(0), p).times, (std::vector<int32_t>{kUnreached, 40 * 60}));
}

// With only frequency-based trips the scheduled pass is skipped: every draw
// starts from the access times.
TEST(RaptorRounds, FrequencyOnlyLayer) {
  const TransitLayer layer = tiny_layer(
      3, {PatternSpec{{0, 1}, {TripSpec{{0, 600}, {}, {every(hms(8, 2), hms(8, 2), 1)}}}},
          PatternSpec{{1, 2}, {TripSpec{{0, 300}, {}, {every(hms(8, 14), hms(8, 14), 1)}}}}});
  ASSERT_FALSE(layer.has_schedules);
  const StopTravelTimes out = search(layer, at_stop(0), one_minute());
  EXPECT_EQ(out.times, (std::vector<int32_t>{kUnreached, 720, 19 * 60}));
}

TEST(RaptorRoundState, SizesAndFreshValues) {
  for (auto [stops, words] : {std::pair<size_t, size_t>{64, 1}, {65, 2}, {1, 1}, {0, 0}, {128, 2}}) {
    const TransitLayer layer = tiny_layer(stops, {});
    const DayTimetable tt = tiny_timetable(layer);
    const RaptorParams p = testing::test_params();
    const RaptorContext ctx = raptor_context(layer, kNoTransfers, tt, p);
    const RoundState r = new_round_state(ctx, hms(8, 0));
    EXPECT_EQ(r.marked.size(), words) << stops;
    EXPECT_EQ(r.ride_marked.size(), words) << stops;
    EXPECT_EQ(r.best_times, std::vector<int32_t>(stops, kUnreached));
    EXPECT_EQ(r.ride_times, std::vector<int32_t>(stops, kUnreached));
    EXPECT_TRUE(r.ride_pattern.empty() && r.transfer_from.empty());
    EXPECT_EQ(r.limit(), hms(8, 0) + 7200);
    const RoundState q = new_path_round_state(ctx, hms(8, 0));
    for (const auto* list : {&q.ride_pattern, &q.ride_board_stop, &q.ride_board_time, &q.transfer_from})
      EXPECT_EQ(*list, std::vector<int32_t>(stops, -1)) << stops;
    EXPECT_EQ(q.best_times, std::vector<int32_t>(stops, kUnreached));
  }
  StopTravelTimes t;
  t.times = {1, 2, 3};
  reset_travel_times(t, 4, 0);
  EXPECT_TRUE(t.times.empty());
  EXPECT_EQ(t.best, std::vector<int32_t>(4, kUnreached));
  EXPECT_EQ(t.iterations, 0u);
  reset_travel_times(t, 2, 3);
  EXPECT_EQ(t.times, std::vector<int32_t>(6, kUnreached));
}

}  // namespace
}  // namespace velkora
