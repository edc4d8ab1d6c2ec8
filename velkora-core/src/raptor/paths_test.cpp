// The path form of range RAPTOR: the same times as the times form, and every
// pooled path replays, leg by leg, over the date's vehicles, the access and
// the walking transfers, to its target's arrival. Hand-made cases for the
// legs themselves.
#include "raptor/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raptor/range_raptor.hpp"
#include "raptor/rounds.hpp"
#include "network/build.hpp"
#include "raptor_reference.hpp"
#include "test_support.hpp"
#include "transit/services.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

using testing::hms;
using testing::PatternSpec;
using testing::tiny_layer;
using testing::tiny_timetable;
using testing::TripSpec;

const StopTransfers kNoTransfers;

struct Search {
  const TransitLayer& layer;
  const DayTimetable& tt;
  const StopTransfers& transfers;
  AccessStops access;
  RaptorParams params;
};

// Some trip of the date rides this leg: a scheduled trip leaving strictly
// after `ready` + 60 s, or a vehicle of a frequency entry (with this draw's
// offsets) leaving at or after it.
bool leg_is_ridden(const Search& s, const FrequencyOffsets* offsets, const RaptorPathLeg& leg,
                   int64_t ready) {
  const PatternIdx p(static_cast<uint32_t>(leg.pattern));
  if (leg.pattern < 0 || p.pos() >= s.layer.patterns.size() || !s.tt.runs(p)) return false;
  const Pattern& pattern = s.layer.patterns[p];
  const int64_t arrival = int64_t{leg.board_time} + leg.ride_time;
  auto positions_fit = [&](size_t q, size_t q2) {
    return pattern.stops[q] == static_cast<uint32_t>(leg.board_stop) && pattern.pickup_allowed[q] &&
           pattern.stops[q2] == static_cast<uint32_t>(leg.alight_stop) &&
           pattern.drop_off_allowed[q2];
  };
  const size_t g = pattern.stops.size();
  for (TripIdx t : s.tt.scheduled_trips(p)) {
    const Trip& trip = pattern.trips[t.pos()];
    for (size_t q = 0; q < g; ++q)
      for (size_t q2 = q + 1; q2 < g; ++q2)
        if (positions_fit(q, q2) && trip.departures[q] == leg.board_time &&
            trip.arrivals[q2] == arrival && leg.board_time > ready + 60)
          return true;
  }
  if (!offsets) return false;
  for (TripIdx t : s.tt.frequency_trip_positions(p)) {
    const Trip& trip = pattern.trips[t.pos()];
    for (size_t e = 0; e < trip.frequencies.size(); ++e) {
      const FrequencyEntry& f = trip.frequencies[e];
      const int64_t base = int64_t{f.start_time} + offsets->offset(p, t, e);
      const int64_t last = (int64_t{f.end_time} - f.start_time - offsets->offset(p, t, e)) / f.headway_secs;
      for (size_t q = 0; q < g; ++q)
        for (size_t q2 = q + 1; q2 < g; ++q2) {
          if (!positions_fit(q, q2)) continue;
          const int64_t start = int64_t{leg.board_time} - trip.departures[q];
          if ((start - base) % f.headway_secs != 0) continue;
          const int64_t i = (start - base) / f.headway_secs;
          if (i >= 0 && i <= last && start + trip.arrivals[q2] == arrival &&
              leg.board_time >= ready + 60)
            return true;
        }
    }
  }
  return false;
}

// Every path of the pool replays to its target's arrival in `rows`; gives
// the number of paths checked.
size_t expect_paths_replay(const Search& s, const std::vector<int32_t>& rows, const PathPool& pool,
                           const std::string& what) {
  const TransitLayer& layer = s.layer;
  const size_t n = layer.stop_ids.size();
  const uint64_t per_minute = iterations_per_minute(layer, s.params);
  const uint64_t iterations = raptor_iterations(layer, s.params);
  EXPECT_EQ(pool.iterations, iterations) << what;
  EXPECT_EQ(rows.size(), n * iterations) << what;
  if (pool.iterations != iterations || rows.size() != n * iterations) return 0;
  FrequencyOffsets offsets = make_frequency_offsets(
      layer, mt_from_seed(raptor_seed(s.params.seed, s.params.origin_lat, s.params.origin_lon)));
  const int64_t longest = std::min<int64_t>(int64_t{s.params.walk_speed} * s.params.max_walk_time * 60,
                                            kUnreached);
  size_t checked = 0;
  auto check_path = [&](uint64_t j, int64_t t, size_t i) {
    const uint32_t target = pool.target_stops[i];
    const int32_t value = rows[j * n + target];
    const int32_t index = pool.path_of(j, i);
    ASSERT_EQ(index < 0, value == kUnreached) << what << ": iteration " << j << ", stop " << target;
    if (index < 0) return;
    const auto legs = pooled_path(pool, static_cast<size_t>(index));
    const std::string at = what + ": iteration " + std::to_string(j) + ", stop " +
                           std::to_string(target) + ", path " + std::to_string(index);
    ASSERT_FALSE(legs.empty()) << at;
    ASSERT_LE(legs.size(), s.params.max_rides) << at;
    // The first ride leaves from a stop of the access list.
    int64_t ready = -1;
    for (const auto& [stop, secs] : s.access)
      if (stop.value() == static_cast<uint32_t>(legs[0].board_stop)) ready = t + secs;
    ASSERT_GE(ready, 0) << at << ": the first ride does not leave from an access stop";
    ASSERT_EQ(legs[0].walk_time, 0) << at;
    for (size_t k = 0; k < legs.size(); ++k) {
      const RaptorPathLeg& leg = legs[k];
      if (k > 0) {
        const RaptorPathLeg& before = legs[k - 1];
        ready = int64_t{before.board_time} + before.ride_time;
        if (before.alight_stop != leg.board_stop) {
          bool walked = false;
          const auto from = static_cast<size_t>(before.alight_stop);
          if (from < s.transfers.size())
            for (const auto& [to, mm] : s.transfers[from])
              walked |= to == static_cast<uint32_t>(leg.board_stop) && mm < longest &&
                        mm / s.params.walk_speed == leg.walk_time;
          ASSERT_TRUE(walked) << at << ": no walk from stop " << before.alight_stop << " to "
                              << leg.board_stop << " in " << leg.walk_time << " s";
          ready += leg.walk_time;
        } else {
          ASSERT_EQ(leg.walk_time, 0) << at;
        }
      }
      ASSERT_TRUE(leg_is_ridden(s, layer.has_frequencies ? &offsets : nullptr, leg, ready))
          << at << ": no vehicle of pattern " << leg.pattern << " from stop " << leg.board_stop
          << " at " << leg.board_time << " to stop " << leg.alight_stop << " in "
          << leg.ride_time << " s (leg " << k << ")";
    }
    ASSERT_EQ(legs.back().alight_stop, static_cast<int32_t>(target)) << at;
    ASSERT_EQ(int64_t{legs.back().board_time} + legs.back().ride_time - t, value) << at;
  };
  for (uint64_t j = 0; j < iterations; ++j) {
    if (layer.has_frequencies) randomize_offsets(offsets, layer);
    const int64_t t = s.params.departure_time + 60 * (s.params.time_window - 1) -
                      60 * static_cast<int64_t>(j / per_minute);
    for (size_t i = 0; i < pool.target_stops.size(); ++i) {
      check_path(j, t, i);
      if (::testing::Test::HasFatalFailure()) return checked;
      checked += pool.path_of(j, i) >= 0;
    }
  }
  return checked;
}

// Times equal the times form's, row by row; the paths replay.
void check_search(const Search& s, const std::string& what) {
  const size_t n = s.layer.stop_ids.size();
  RaptorWorkspace ws(s.layer);
  StopTravelTimes times;
  range_raptor(s.layer, s.transfers, s.tt, s.access, s.params, CancelFlag(), times, ws);
  const std::vector<uint8_t> all(n, 1);
  std::vector<int32_t> rows;
  PathPool pool;
  range_raptor_with_paths(s.layer, s.transfers, s.tt, s.access, s.params, CancelFlag(), all, rows,
                          pool, ws);
  ASSERT_EQ(rows.size(), n * times.iterations) << what;
  for (uint64_t j = 0; j < times.iterations; ++j)
    for (size_t st = 0; st < n; ++st)
      ASSERT_EQ(rows[j * n + st], times.at(st, j)) << what << ": iteration " << j << ", stop " << st;
  EXPECT_GT(expect_paths_replay(s, rows, pool, what), 0u) << what;
}

// Access lists of the test: stops spread over the layer, 0 to 540 s.
std::vector<AccessStops> access_lists(const TransitLayer& layer, size_t count) {
  std::vector<AccessStops> lists;
  const size_t n = layer.stop_ids.size();
  for (size_t i = 0; i < count; ++i) {
    AccessStops a;
    for (size_t k = 0; k < 3; ++k) {
      const auto s = static_cast<uint32_t>((i * 37 + k * 101 + 5) % n);
      if (std::none_of(a.begin(), a.end(), [&](const auto& e) { return e.first.value() == s; }))
        a.emplace_back(StopIdx(s), static_cast<int32_t>((i * 61 + k * 180) % 541));
    }
    std::sort(a.begin(), a.end());
    lists.push_back(std::move(a));
  }
  return lists;
}

void check_area(const TransitLayer& layer, const DayTimetable& tt, const StopTransfers& transfers,
                int32_t departure, const std::string& name) {
  for (const AccessStops& access : access_lists(layer, 6))
    for (uint64_t rides : {1u, 3u, 5u}) {
      RaptorParams p = testing::test_params();
      p.departure_time = departure;
      p.time_window = 30;
      p.draws = 60;
      p.max_rides = rides;
      check_search(Search{layer, tt, transfers, access, p},
                   name + " with " + std::to_string(rides) + " rides from stop " +
                       std::to_string(access[0].first.value()));
      if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(RaptorPaths, SameTimesAndReplayablePathsOnSharedFeeds) {
  VK_REQUIRE_SHARED_DATA();
  struct Case {
    std::string name;
    std::vector<std::string> feeds;
    uint32_t date;
    int32_t departure;
    bool transfers;
  } cases[] = {
      {"bart", {"gtfs-misc/bart.zip"}, 20160330, hms(7, 30), false},
      {"atlanta", {"atlanta/atlanta-blue-green-line.gtfs.zip"}, 20211013, hms(7, 30), true},
      {"beatty", {"beatty/sample-feed.zip"}, 20070605, hms(6, 0), true},
  };
  for (const Case& c : cases) {
    const testing::SharedArea a = testing::shared_area(c.feeds, c.date);
    const StopTransfers transfers =
        c.transfers ? testing::straight_line_transfers(a.build.layer, 2000000) : StopTransfers{};
    check_area(a.build.layer, a.timetable, transfers, c.departure, c.name);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The network of the cobb-county directory with its walking transfers.
  auto net = network_from_directory(testing::shared_data("cobb-county"), 4, "NONE");
  ASSERT_TRUE(net) << net.error();
  const TransitLayer& layer = *(*net)->transit_layer;
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto tt = day_timetable(layer, active_services(layer, 20211013, weekday_index(20211013)), modes);
  ASSERT_TRUE(tt.ok());
  check_area(layer, *tt, (*net)->walk_transfers.transfers, hms(7, 30), "cobb-county network");
}

// What the path form writes, run on one minute of a hand-made layer.
struct PathRun {
  std::vector<int32_t> rows;
  PathPool pool;
};

PathRun run_paths(const TransitLayer& layer, const AccessStops& access, const StopTransfers& transfers,
                  std::vector<uint8_t> targets, uint64_t max_rides = 3) {
  const DayTimetable tt = tiny_timetable(layer);
  RaptorParams p = testing::test_params();
  p.time_window = 1;
  p.draws = 1;
  p.max_rides = max_rides;
  RaptorWorkspace ws(layer);
  PathRun run;
  range_raptor_with_paths(layer, transfers, tt, access, p, CancelFlag(), targets, run.rows, run.pool, ws);
  if (layer.has_frequencies) return run;
  expect_paths_replay(Search{layer, tt, transfers, access, p}, run.rows, run.pool, "hand-made");
  return run;
}

std::vector<RaptorPathLeg> legs_of(const PathRun& run, size_t target) {
  const int32_t i = run.pool.path_of(0, target);
  if (i < 0) return {};
  const auto legs = pooled_path(run.pool, static_cast<size_t>(i));
  return {legs.begin(), legs.end()};
}

TEST(RaptorPaths, LegsOfHandMadePaths) {
  // Three rides with a walk between the second and the third:
  // 0 -> 1 (pattern 0), 1 -> 2 (pattern 1), walk 2 -> 3 (500 m), 3 -> 4
  // (pattern 2). Stop 5 is reached only by access.
  const TransitLayer layer = tiny_layer(
      6, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 5), hms(8, 10)}}}},
          PatternSpec{{1, 2}, {TripSpec{{hms(8, 15), hms(8, 20)}}}},
          PatternSpec{{3, 4}, {TripSpec{{hms(8, 40), hms(8, 50)}}}}});
  StopTransfers transfers(6);
  transfers[2] = {{3, 500000}};
  const PathRun run = run_paths(layer, {{StopIdx(0), 0}, {StopIdx(5), 30}}, transfers, {0, 0, 0, 0, 1, 1});
  ASSERT_EQ(run.pool.target_stops, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(run.pool.stop_targets, (std::vector<int32_t>{-1, -1, -1, -1, 0, 1}));
  const int32_t walk = 500000 / 1388;
  EXPECT_EQ(legs_of(run, 0),
            (std::vector<RaptorPathLeg>{{0, 0, 1, hms(8, 5), 300, 0},
                                        {1, 1, 2, hms(8, 15), 300, 0},
                                        {2, 3, 4, hms(8, 40), 600, walk}}));
  EXPECT_EQ(run.pool.path_of(0, 1), -1) << "reached only by access";
  EXPECT_EQ(run.rows[4], 50 * 60);
  // With two rides the third is out of reach.
  EXPECT_EQ(run_paths(layer, {{StopIdx(0), 0}}, transfers, {0, 0, 0, 0, 1, 0}, 2).pool.path_of(0, 0), -1);
}

TEST(RaptorPaths, BoardingStopOfATripCaughtTwice) {
  // One trip through stops 0, 1, 2, 3; the origin reaches 0 and 1 (the trip
  // can be caught at both). The path boards at the later stop only when the
  // origin reaches it strictly earlier.
  const TransitLayer layer =
      tiny_layer(4, {PatternSpec{{0, 1, 2, 3}, {TripSpec{{hms(8, 10), hms(8, 20), hms(8, 30), hms(8, 40)}}}}});
  struct Case {
    int32_t to_0, to_1;
    int32_t board_stop;
    int32_t board_time;
  } cases[] = {
      {300, 300, 0, hms(8, 10)},  // equal: the earlier stop
      {300, 299, 1, hms(8, 20)},  // strictly earlier: the later stop
      {300, 600, 0, hms(8, 10)},
  };
  for (const Case& c : cases) {
    const PathRun run =
        run_paths(layer, {{StopIdx(0), c.to_0}, {StopIdx(1), c.to_1}}, kNoTransfers, {0, 0, 0, 1});
    const auto legs = legs_of(run, 0);
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_EQ(legs[0].board_stop, c.board_stop) << c.to_0 << " " << c.to_1;
    EXPECT_EQ(legs[0].board_time, c.board_time);
    EXPECT_EQ(legs[0].ride_time, hms(8, 40) - c.board_time);
  }
  // After a ride the rule compares the walks that led to the two stops: a
  // ride from stop 4 reaches stop 5 at 08:05, and from there walks lead to
  // stops 0 and 1.
  const TransitLayer walks = tiny_layer(
      6, {PatternSpec{{0, 1, 2, 3}, {TripSpec{{hms(8, 10), hms(8, 20), hms(8, 30), hms(8, 40)}}}},
          PatternSpec{{4, 5}, {TripSpec{{hms(8, 2), hms(8, 5)}}}}});
  struct WalkCase {
    int32_t walk_0, walk_1;  // seconds at 1388 mm/s
    int32_t board_stop;
  } walk_cases[] = {{200, 100, 1}, {200, 200, 0}, {200, 300, 0}};
  for (const WalkCase& c : walk_cases) {
    StopTransfers transfers(6);
    transfers[5] = {{0, c.walk_0 * 1388}, {1, c.walk_1 * 1388}};
    const PathRun run = run_paths(walks, {{StopIdx(4), 0}}, transfers, {0, 0, 0, 1, 0, 0});
    const auto legs = legs_of(run, 0);
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(legs[1].board_stop, c.board_stop) << c.walk_0 << " " << c.walk_1;
    EXPECT_EQ(legs[1].walk_time, c.board_stop == 0 ? c.walk_0 : c.walk_1);
  }
}

TEST(RaptorPaths, EqualArrivalsKeepThePathWithFewerRides) {
  // Copying a round up, the lower round's time and path win ties.
  const TransitLayer layer = tiny_layer(3, {});
  const DayTimetable tt = tiny_timetable(layer);
  const RaptorParams p = testing::test_params();
  const RaptorContext ctx = raptor_context(layer, kNoTransfers, tt, p);
  std::vector<RoundState> rounds{new_path_round_state(ctx, hms(8, 0)), new_path_round_state(ctx, hms(8, 0))};
  const int32_t below[3] = {500, 500, 500}, above[3] = {400, 500, 600};
  for (size_t s = 0; s < 3; ++s) {
    rounds[0].best_times[s] = rounds[0].ride_times[s] = below[s];
    rounds[1].best_times[s] = rounds[1].ride_times[s] = above[s];
    rounds[0].ride_pattern[s] = rounds[0].ride_board_stop[s] = rounds[0].ride_board_time[s] = 10;
    rounds[1].ride_pattern[s] = rounds[1].ride_board_stop[s] = rounds[1].ride_board_time[s] = 20;
    rounds[0].transfer_from[s] = 1;
    rounds[1].transfer_from[s] = 2;
  }
  copy_round<true>(rounds, 1);
  EXPECT_EQ(rounds[1].best_times, (std::vector<int32_t>{400, 500, 500}));
  EXPECT_EQ(rounds[1].ride_times, (std::vector<int32_t>{400, 500, 500}));
  for (const auto* list : {&rounds[1].ride_pattern, &rounds[1].ride_board_stop, &rounds[1].ride_board_time})
    EXPECT_EQ(*list, (std::vector<int32_t>{20, 10, 10}));
  EXPECT_EQ(rounds[1].transfer_from, (std::vector<int32_t>{2, 1, 1}));

  // In a search, an unchanged arrival from one minute to the one before
  // keeps the path already found, even when a path of fewer rides now ties:
  // from 08:01 stop 2 is reached at 08:40 after two rides; from 08:00 one
  // ride also arrives at 08:40.
  const TransitLayer two = tiny_layer(
      3, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 20), hms(8, 25)}}}},
          PatternSpec{{1, 2}, {TripSpec{{hms(8, 30), hms(8, 40)}}}}});
  const DayTimetable two_tt = tiny_timetable(two);
  RaptorParams q = p;
  q.time_window = 2;
  RaptorWorkspace ws(two);
  std::vector<int32_t> rows;
  PathPool pool;
  const AccessStops access{{StopIdx(0), 0}, {StopIdx(1), 1680}};
  range_raptor_with_paths(two, kNoTransfers, two_tt, access, q, CancelFlag(),
                          std::vector<uint8_t>{0, 0, 1}, rows, pool, ws);
  EXPECT_EQ(rows, (std::vector<int32_t>{kUnreached, 1440, 2340, kUnreached, 1500, 2400}));
  ASSERT_EQ(pool.iterations, 2u);
  EXPECT_EQ(pool.path_of(1, 0), pool.path_of(0, 0));
  EXPECT_EQ(pooled_path(pool, static_cast<size_t>(pool.path_of(0, 0))).size(), 2u);
  EXPECT_EQ(expect_paths_replay(Search{two, two_tt, kNoTransfers, access, q}, rows, pool, "tie"), 2u);
}

TEST(RaptorPaths, LoopPattern) {
  // The trip runs 0 -> 1 -> 0 -> 2: stop 0 is reached again by the ride
  // that was boarded there.
  const TransitLayer layer =
      tiny_layer(3, {PatternSpec{{0, 1, 0, 2}, {TripSpec{{hms(8, 5), hms(8, 10), hms(8, 15), hms(8, 20)}}}}});
  const PathRun run = run_paths(layer, {{StopIdx(0), 0}}, kNoTransfers, {1, 1, 1});
  EXPECT_EQ(run.rows, (std::vector<int32_t>{15 * 60, 10 * 60, 20 * 60}));
  EXPECT_EQ(legs_of(run, 0), (std::vector<RaptorPathLeg>{{0, 0, 0, hms(8, 5), 600, 0}}));
  EXPECT_EQ(legs_of(run, 2), (std::vector<RaptorPathLeg>{{0, 0, 2, hms(8, 5), 900, 0}}));
}

TEST(RaptorPaths, UnchangedPathsAreShared) {
  // Without frequency-based trips a path that reaches its target at the same
  // time from the minute before is the same path, stored once.
  const TransitLayer layer = tiny_layer(
      2, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 30), hms(8, 40)}}, TripSpec{{hms(8, 32), hms(8, 42)}}}}});
  const DayTimetable tt = tiny_timetable(layer);
  RaptorParams p = testing::test_params();  // 08:00 to 08:09
  RaptorWorkspace ws(layer);
  std::vector<int32_t> rows;
  PathPool pool;
  range_raptor_with_paths(layer, kNoTransfers, tt, AccessStops{{StopIdx(0), 0}}, p, CancelFlag(),
                          std::vector<uint8_t>{0, 1}, rows, pool, ws);
  ASSERT_EQ(pool.iterations, 10u);
  EXPECT_EQ(pool.paths.size(), 1u);
  for (uint64_t j = 0; j < 10; ++j) EXPECT_EQ(pool.path_of(j, 0), 0);
  EXPECT_EQ(pool.last_time, std::vector<int32_t>{hms(8, 40)});
  // A second call empties the pool first. From 08:28 at stop 0 the 08:30
  // trip is caught (08:00); from 08:29 and 08:30 the 08:32 one (08:01,
  // 08:02); from later minutes none.
  range_raptor_with_paths(layer, kNoTransfers, tt, AccessStops{{StopIdx(0), 1680}}, p, CancelFlag(),
                          std::vector<uint8_t>{0, 1}, rows, pool, ws);
  EXPECT_EQ(pool.iterations, 10u);
  EXPECT_EQ(rows.size(), 20u);
  ASSERT_EQ(pool.paths.size(), 2u);
  for (uint64_t j = 0; j < 7; ++j) EXPECT_EQ(pool.path_of(j, 0), -1);
  EXPECT_EQ(pool.path_of(7, 0), 0);
  EXPECT_EQ(pool.path_of(8, 0), 0);
  EXPECT_EQ(pool.path_of(9, 0), 1);
  EXPECT_EQ(pooled_path(pool, 0)[0].board_time, hms(8, 32));
  EXPECT_EQ(pooled_path(pool, 1)[0].board_time, hms(8, 30));
}

}  // namespace
}  // namespace velkora
