// Range RAPTOR against a brute force over the time-expanded graph of the
// date's vehicles, on real feeds, minute by minute and draw by draw; and the
// properties of the search as a whole: lazily created rounds against rounds
// made up front, a workspace reused from origin to origin, the path form's
// times and paths.
#include "raptor/range_raptor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "network/build.hpp"
#include "raptor_reference.hpp"
#include "test_support.hpp"
#include "transit/services.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

using testing::brute_force_rides;
using testing::BruteForceQuery;
using testing::hms;

const StopTransfers kNoTransfers;

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// `count` access lists of one to three stops of running patterns, 0 to 600 s
// each, ascending by stop; fixed by the seed.
std::vector<AccessStops> fixed_access_lists(const TransitLayer& layer, const DayTimetable& tt,
                                            size_t count, uint64_t seed) {
  std::vector<uint32_t> served;
  for (size_t s = 0; s < layer.stop_ids.size(); ++s)
    for (uint32_t p : layer.patterns_of_stop[s])
      if (tt.runs(PatternIdx(p))) {
        served.push_back(static_cast<uint32_t>(s));
        break;
      }
  std::vector<AccessStops> lists;
  if (served.empty()) return lists;
  for (size_t i = 0; i < count; ++i) {
    AccessStops a;
    const size_t n = 1 + splitmix(seed) % 3;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t s = served[splitmix(seed) % served.size()];
      const auto secs = static_cast<int32_t>(splitmix(seed) % 601);
      if (std::none_of(a.begin(), a.end(), [&](const auto& e) { return e.first.value() == s; }))
        a.emplace_back(StopIdx(s), secs);
    }
    std::sort(a.begin(), a.end());
    lists.push_back(std::move(a));
  }
  return lists;
}

using Area = testing::SharedArea;

Area area_on(const std::vector<std::string>& feeds, uint32_t date) {
  return testing::shared_area(feeds, date);
}

Area cobb_county() {
  return area_on({"cobb-county/cobblinc-bus-30-only.gtfs.zip", "cobb-county/marta-bus-856-only.gtfs.zip"},
                 20211013);
}

Area atlanta() { return area_on({"atlanta/atlanta-blue-green-line.gtfs.zip"}, 20211013); }

// Every running pattern's scheduled trips are sorted on the date: range
// RAPTOR's trip search is then exact and the brute force is its reference.
void expect_all_sorted(const Area& a) {
  size_t running = 0;
  for (size_t p = 0; p < a.timetable.pattern_count(); ++p) {
    if (!a.timetable.runs(PatternIdx::at(p))) continue;
    ++running;
    EXPECT_TRUE(a.timetable.sorted(PatternIdx::at(p))) << "pattern " << p;
  }
  EXPECT_GT(running, 0u);
}

RaptorParams window_params(int32_t departure, uint64_t max_rides) {
  RaptorParams p = testing::test_params();
  p.departure_time = departure;
  p.time_window = 60;
  p.max_rides = max_rides;
  p.draws = 60 * 2;
  return p;
}

// The search's times for every iteration against the brute force of that
// minute (and, with frequencies, of that draw's offsets).
void expect_matches_brute_force(const Area& a, const StopTransfers& transfers,
                                const AccessStops& access, const RaptorParams& params,
                                RaptorWorkspace& ws, const std::string& what) {
  const TransitLayer& layer = a.build.layer;
  StopTravelTimes out;
  range_raptor(layer, transfers, a.timetable, access, params, CancelFlag(), out, ws);
  const uint64_t per_minute = iterations_per_minute(layer, params);
  ASSERT_EQ(out.iterations, per_minute * static_cast<uint64_t>(params.time_window));
  // The offsets of each draw, in the order the search draws them.
  FrequencyOffsets offsets = make_frequency_offsets(
      layer, mt_from_seed(raptor_seed(params.seed, params.origin_lat, params.origin_lon)));
  BruteForceQuery q;
  q.layer = &layer;
  q.timetable = &a.timetable;
  q.transfers = &transfers;
  q.access = access;
  q.max_duration = params.max_duration;
  q.walk_speed = params.walk_speed;
  q.max_walk_time = params.max_walk_time;
  q.max_rides = params.max_rides;
  if (layer.has_frequencies)
    q.offset = [&](PatternIdx p, TripIdx t, size_t e) { return offsets.offset(p, t, e); };
  const size_t n = layer.stop_ids.size();
  std::vector<int32_t> best(n, kUnreached);
  for (uint64_t j = 0; j < out.iterations; ++j) {
    q.departure = params.departure_time + 60 * (params.time_window - 1) -
                  60 * static_cast<int32_t>(j / per_minute);
    if (layer.has_frequencies) randomize_offsets(offsets, layer);
    const auto rides = brute_force_rides(q);
    for (size_t s = 0; s < n; ++s) {
      const int32_t r = rides[params.max_rides][s];
      const int32_t want = r == kUnreached ? kUnreached : r - q.departure;
      ASSERT_EQ(out.at(s, j), want) << what << ", iteration " << j << ", stop " << s;
      best[s] = std::min(best[s], want);
    }
  }
  EXPECT_EQ(out.best, best) << what;
}

void brute_force_case(const Area& a, const StopTransfers& transfers, int32_t departure,
                      uint64_t seed, const std::vector<uint64_t>& max_rides, const std::string& name) {
  const auto lists = fixed_access_lists(a.build.layer, a.timetable, 20, seed);
  ASSERT_EQ(lists.size(), 20u);
  RaptorWorkspace ws(a.build.layer);
  size_t reached = 0;
  for (size_t i = 0; i < lists.size(); ++i)
    for (uint64_t k : max_rides) {
      const RaptorParams params = window_params(departure, k);
      expect_matches_brute_force(a, transfers, lists[i], params, ws,
                                 name + " access list " + std::to_string(i) + ", max_rides " +
                                     std::to_string(k));
      if (::testing::Test::HasFatalFailure()) return;
      StopTravelTimes out;
      range_raptor(a.build.layer, transfers, a.timetable, lists[i], params, CancelFlag(), out, ws);
      reached += static_cast<size_t>(
          std::count_if(out.best.begin(), out.best.end(), [](int32_t v) { return v != kUnreached; }));
    }
  EXPECT_GT(reached, 0u) << "the cases reach no stop by a ride";
}

TEST(RangeRaptor, BartWithoutTransfersEqualsBruteForce) {
  VK_REQUIRE_SHARED_DATA();
  const Area a = area_on({"gtfs-misc/bart.zip"}, 20160330);
  ASSERT_FALSE(a.build.layer.has_frequencies);
  expect_all_sorted(a);
  brute_force_case(a, kNoTransfers, hms(7, 30), 28, {1, 2, 3, 5}, "bart");
}

TEST(RangeRaptor, CobbCountyBothFeedsWithoutTransfersEqualsBruteForce) {
  VK_REQUIRE_SHARED_DATA();
  const Area a = cobb_county();
  expect_all_sorted(a);
  brute_force_case(a, kNoTransfers, hms(7, 30), 29, {1, 2, 3, 5}, "cobb-county");
}

// The network built from the cobb-county directory: its transit layer (both
// feeds) and its walking transfers.
TEST(RangeRaptor, CobbCountyNetworkWithItsTransfersEqualsBruteForce) {
  VK_REQUIRE_SHARED_DATA();
  auto net = network_from_directory(testing::shared_data("cobb-county"), 4, "NONE");
  ASSERT_TRUE(net) << net.error();
  ASSERT_TRUE((*net)->has_transit());
  Area a;
  a.build.layer = *(*net)->transit_layer;
  ASSERT_EQ(a.build.layer.feeds.size(), 2u);
  const ServiceFlags active = active_services(a.build.layer, 20211013, weekday_index(20211013));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto tt = day_timetable(a.build.layer, active, modes);
  ASSERT_TRUE(tt.ok()) << tt.error();
  a.timetable = std::move(tt).value();
  expect_all_sorted(a);
  const StopTransfers& transfers = (*net)->walk_transfers.transfers;
  size_t pairs = 0;
  for (const auto& t : transfers) pairs += t.size();
  ASSERT_GT(pairs, 100u);
  brute_force_case(a, transfers, hms(7, 30), 37, {1, 2, 3, 5}, "cobb-county network");
}

// Walking transfers (here between stops up to 2 km apart as the crow flies,
// beyond the 1,665.6 m that 20 minutes at 1388 mm/s allow) follow rides only,
// within the walking limit.
TEST(RangeRaptor, CobbCountyWithStraightLineTransfersEqualsBruteForce) {
  VK_REQUIRE_SHARED_DATA();
  const Area a = cobb_county();
  const StopTransfers transfers = testing::straight_line_transfers(a.build.layer, 2000000);
  size_t pairs = 0;
  for (const auto& t : transfers) pairs += t.size();
  ASSERT_GT(pairs, 100u);
  brute_force_case(a, transfers, hms(7, 30), 32, {1, 2, 3, 5}, "cobb-county with transfers");
}

// Each draw's times equal the brute force fed with the vehicles of that
// draw's offsets.
TEST(RangeRaptor, FrequencyDrawsEqualBruteForceOfTheirOffsets) {
  VK_REQUIRE_SHARED_DATA();
  const Area atlanta_area = atlanta();
  ASSERT_TRUE(atlanta_area.build.layer.has_frequencies);
  expect_all_sorted(atlanta_area);
  brute_force_case(atlanta_area, kNoTransfers, hms(7, 30), 30, {1, 2, 3}, "atlanta");
  const Area beatty = area_on({"beatty/sample-feed.zip"}, 20070605);
  ASSERT_TRUE(beatty.build.layer.has_frequencies);
  brute_force_case(beatty, kNoTransfers, hms(6, 0), 31, {1, 2, 3}, "beatty");
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// Everything a search writes, times form and path form.
struct Outputs {
  StopTravelTimes times;
  std::vector<int32_t> rows;
  PathPool pool;
};

Outputs run_both(const TransitLayer& layer, const StopTransfers& transfers, const DayTimetable& tt,
                 const AccessStops& access, const RaptorParams& params, RaptorWorkspace& ws) {
  Outputs o;
  range_raptor(layer, transfers, tt, access, params, CancelFlag(), o.times, ws);
  const std::vector<uint8_t> targets(layer.stop_ids.size(), 1);
  range_raptor_with_paths(layer, transfers, tt, access, params, CancelFlag(), targets, o.rows,
                          o.pool, ws);
  return o;
}

void expect_same(const Outputs& a, const Outputs& b, const std::string& what) {
  EXPECT_EQ(a.times.iterations, b.times.iterations) << what;
  EXPECT_TRUE(a.times.times == b.times.times) << what;
  EXPECT_EQ(a.times.best, b.times.best) << what;
  EXPECT_TRUE(a.rows == b.rows) << what;
  EXPECT_TRUE(a.pool.legs == b.pool.legs) << what;
  EXPECT_EQ(a.pool.paths, b.pool.paths) << what;
  EXPECT_EQ(a.pool.path_index, b.pool.path_index) << what;
  EXPECT_EQ(a.pool.iterations, b.pool.iterations) << what;
}

// A feed whose trip T runs by frequency with an empty start_time (unreadable)
// until 10:00:00 every 600 s, and whose trip U has empty start and end times.
testing::LayerBuild unreadable_start_layer() {
  const testing::FeedTables tables = {
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,A,http://a,UTC\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon\na,a,33.75,-84.39\nb,b,33.76,-84.39\nc,c,33.77,-84.39\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nr,A,r,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nr,s,T\nr,s,U\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "s,1,1,1,1,1,1,1,20240101,20241231\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T,06:00:00,06:00:00,a,1\nT,06:05:00,06:05:00,b,2\nT,06:15:00,06:15:00,c,3\n"
       "U,06:00:00,06:00:00,a,1\nU,06:05:00,06:05:00,b,2\nU,06:15:00,06:15:00,c,3\n"},
      {"frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT,,10:00:00,600\nU,,,600\n"},
  };
  const GtfsFeed feed = testing::feed_of(tables);
  return testing::build_layer({{"f", &feed}});
}

TEST(RangeRaptor, UnreadableFrequencyStartRunsEveryHeadwayUntilItsEnd) {
  Area a{unreadable_start_layer(), {}};
  ASSERT_FALSE(a.build.error) << *a.build.error;
  const TransitLayer& layer = a.build.layer;
  a.timetable = testing::tiny_timetable(layer);
  ASSERT_EQ(layer.patterns.size(), 1u);
  const auto& trips = layer.patterns[PatternIdx(0)].trips;
  ASSERT_EQ(trips.size(), 2u);
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  ASSERT_EQ(trips[0].frequencies[0].start_time, kMin);
  ASSERT_EQ(trips[0].frequencies[0].end_time, hms(10, 0));
  ASSERT_EQ(trips[1].frequencies[0].end_time, kMin);
  RaptorParams p = testing::test_params();
  p.departure_time = hms(7, 0);
  p.time_window = 3;
  p.draws = 6;
  p.max_rides = 1;
  const AccessStops access{{StopIdx(0), 0}};
  RaptorWorkspace ws(layer);
  StopTravelTimes out;
  range_raptor(layer, kNoTransfers, a.timetable, access, p, CancelFlag(), out, ws);
  ASSERT_EQ(out.iterations, 6u);
  FrequencyOffsets offsets =
      make_frequency_offsets(layer, mt_from_seed(raptor_seed(p.seed, p.origin_lat, p.origin_lon)));
  for (uint64_t j = 0; j < 6; ++j) {
    randomize_offsets(offsets, layer);
    const int64_t t = hms(7, 2) - 60 * static_cast<int64_t>(j / 2);
    // T's vehicles leave stop a at -2^31 + offset + i x 600 for every i up
    // to 10:00:00: the first at or after t + 60.
    const int64_t base = int64_t{kMin} + offsets.offset(PatternIdx(0), TripIdx(0), 0);
    const int64_t leave = base + (t + 60 - base + 599) / 600 * 600;
    ASSERT_GE(leave, t + 60);
    ASSERT_LT(leave, t + 660);
    EXPECT_EQ(out.at(1, j), leave + 300 - t) << "iteration " << j;
    EXPECT_EQ(out.at(2, j), leave + 900 - t) << "iteration " << j;
  }
  expect_matches_brute_force(a, kNoTransfers, access, p, ws, "unreadable start");
  // Near the end only vehicles leaving by 10:00:00 run; U never runs.
  p.departure_time = hms(9, 50);
  p.time_window = 20;
  p.draws = 20;
  range_raptor(layer, kNoTransfers, a.timetable, access, p, CancelFlag(), out, ws);
  EXPECT_EQ(out.at(1, 0), kUnreached) << "from 10:09 nothing leaves";
  EXPECT_NE(out.at(1, 19), kUnreached) << "from 09:50 a vehicle leaves by 10:00";
  expect_matches_brute_force(a, kNoTransfers, access, p, ws, "unreadable start near the end");
  // The same outputs from rounds made up front, for every max_rides.
  p.departure_time = hms(7, 0);
  p.time_window = 10;
  p.draws = 30;
  for (uint64_t k : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 30u}) {
    p.max_rides = k;
    RaptorWorkspace lazy(layer), eager(layer);
    eager.set_create_every_round(true);
    expect_same(run_both(layer, kNoTransfers, a.timetable, access, p, lazy),
                run_both(layer, kNoTransfers, a.timetable, access, p, eager),
                "max_rides " + std::to_string(k));
    EXPECT_EQ(eager.round_states_created(), 2 * (k + 1));
    EXPECT_LE(lazy.round_states_created(), 6u) << "one ride: rounds 0 to 2, twice";
  }
}

// Rounds created when first needed give the output of rounds made up front,
// on real feeds with transfers, for max_rides 1 to 8 and 30.
TEST(RangeRaptor, LazyRoundsEqualRoundsMadeUpFront) {
  VK_REQUIRE_SHARED_DATA();
  const Area atlanta_area = atlanta();
  const Area cobb = cobb_county();
  for (const Area* a : {&atlanta_area, &cobb}) {
    const TransitLayer& layer = a->build.layer;
    const StopTransfers transfers = testing::straight_line_transfers(layer, 2000000);
    const auto lists = fixed_access_lists(layer, a->timetable, 3, 33);
    for (uint64_t k : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 30u}) {
      RaptorParams p = window_params(hms(7, 30), k);
      p.time_window = 20;
      p.draws = 40;
      RaptorWorkspace lazy(layer), eager(layer);
      eager.set_create_every_round(true);
      for (const AccessStops& access : lists)
        expect_same(run_both(layer, transfers, a->timetable, access, p, lazy),
                    run_both(layer, transfers, a->timetable, access, p, eager),
                    layer.feeds[0] + " max_rides " + std::to_string(k));
      const size_t per_set = layer.has_frequencies ? 2 : 1;
      EXPECT_EQ(eager.round_states_created(), per_set * (k + 1));
      EXPECT_LE(lazy.round_states_created(), eager.round_states_created());
      if (k == 30) EXPECT_LT(lazy.round_states_created(), eager.round_states_created());
    }
  }
}

TEST(RangeRaptor, MaxRidesOfTwoBillionAsOneHundredTwenty) {
  VK_REQUIRE_SHARED_DATA();
  const Area a = atlanta();
  const TransitLayer& layer = a.build.layer;
  const StopTransfers transfers = testing::straight_line_transfers(layer, 2000000);
  for (const AccessStops& access : fixed_access_lists(layer, a.timetable, 4, 34)) {
    RaptorParams p = window_params(hms(7, 30), 120);
    p.max_duration = 120 * 60;
    p.draws = 60 * 5;
    RaptorWorkspace w120(layer), wmax(layer);
    StopTravelTimes o120, omax;
    range_raptor(layer, transfers, a.timetable, access, p, CancelFlag(), o120, w120);
    p.max_rides = 2147483647;
    range_raptor(layer, transfers, a.timetable, access, p, CancelFlag(), omax, wmax);
    EXPECT_TRUE(o120.times == omax.times);
    EXPECT_EQ(o120.best, omax.best);
    EXPECT_EQ(w120.round_states_created(), wmax.round_states_created());
    EXPECT_LT(wmax.round_states_created(), 2u * 121);
  }
}

// A workspace used for other origins, other options, a cancelled call or the
// other form gives exactly what a fresh workspace gives.
TEST(RangeRaptor, WorkspaceReusedFromOriginToOrigin) {
  VK_REQUIRE_SHARED_DATA();
  const Area atlanta_area = atlanta();
  const Area cobb = cobb_county();
  for (const Area* a : {&atlanta_area, &cobb}) {
    const TransitLayer& layer = a->build.layer;
    const std::string name = layer.feeds[0];
    const StopTransfers transfers = testing::straight_line_transfers(layer, 2000000);
    const auto lists = fixed_access_lists(layer, a->timetable, 8, 35);
    const RaptorParams p = window_params(hms(7, 30), 3);
    RaptorParams larger = window_params(hms(7, 0), 8);
    larger.time_window = 120;
    larger.draws = 120 * 3;
    std::vector<Outputs> fresh;
    for (const AccessStops& access : lists) {
      RaptorWorkspace ws(layer);
      fresh.push_back(run_both(layer, transfers, a->timetable, access, p, ws));
    }
    // Origin after origin; then the same origins again create no round state.
    RaptorWorkspace ws(layer);
    for (size_t i = 0; i < lists.size(); ++i)
      expect_same(run_both(layer, transfers, a->timetable, lists[i], p, ws), fresh[i],
                  name + " origin " + std::to_string(i));
    const size_t created = ws.round_states_created();
    for (size_t i = lists.size(); i-- > 0;)
      expect_same(run_both(layer, transfers, a->timetable, lists[i], p, ws), fresh[i],
                  name + " again " + std::to_string(i));
    EXPECT_EQ(ws.round_states_created(), created);
    // After a larger search, and after a search cancelled while it ran.
    for (size_t i = 0; i < lists.size(); ++i) {
      RaptorWorkspace used(layer);
      run_both(layer, transfers, a->timetable, lists[(i + 1) % lists.size()], larger, used);
      expect_same(run_both(layer, transfers, a->timetable, lists[i], p, used), fresh[i],
                  name + " after a larger search, origin " + std::to_string(i));
      CancelFlag cancel;
      StopTravelTimes partial;
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i + 1)));
        cancel.cancel();
      });
      range_raptor(layer, transfers, a->timetable, lists[(i + 3) % lists.size()], larger, cancel,
                   partial, used);
      stopper.join();
      expect_same(run_both(layer, transfers, a->timetable, lists[i], p, used), fresh[i],
                  name + " after a cancelled search, origin " + std::to_string(i));
      // The times form after the path form and the other way round.
      Outputs swapped;
      const std::vector<uint8_t> targets(layer.stop_ids.size(), 1);
      range_raptor_with_paths(layer, transfers, a->timetable, lists[i], p, CancelFlag(), targets,
                              swapped.rows, swapped.pool, used);
      range_raptor(layer, transfers, a->timetable, lists[i], p, CancelFlag(), swapped.times, used);
      expect_same(swapped, fresh[i], name + " forms swapped, origin " + std::to_string(i));
    }
  }
}

// Workers with a workspace each, taking origins from a shared counter, give
// every origin the output of one thread.
TEST(RangeRaptor, SameOutputOnEveryThread) {
  VK_REQUIRE_SHARED_DATA();
  const Area a = atlanta();
  const TransitLayer& layer = a.build.layer;
  const StopTransfers transfers = testing::straight_line_transfers(layer, 2000000);
  const auto lists = fixed_access_lists(layer, a.timetable, 16, 36);
  const RaptorParams p = window_params(hms(7, 30), 3);
  std::vector<StopTravelTimes> one(lists.size()), many(lists.size());
  RaptorWorkspace ws(layer);
  for (size_t i = 0; i < lists.size(); ++i)
    range_raptor(layer, transfers, a.timetable, lists[i], p, CancelFlag(), one[i], ws);
  std::atomic<size_t> next{0};
  run_scoped_workers(4, [&](size_t) {
    RaptorWorkspace mine(layer);
    for (size_t i; (i = next.fetch_add(1)) < lists.size();)
      range_raptor(layer, transfers, a.timetable, lists[i], p, CancelFlag(), many[i], mine);
  });
  for (size_t i = 0; i < lists.size(); ++i) {
    EXPECT_TRUE(one[i].times == many[i].times) << "origin " << i;
    EXPECT_EQ(one[i].best, many[i].best) << "origin " << i;
  }
}

}  // namespace
}  // namespace velkora
