// The multi-criteria pattern scans: boarding rules of both scans on
// hand-made layers (scheduled trips, frequency vehicles, loops, mixed
// patterns, trips not matching their pattern), the tables themselves, and on
// real feeds the table scan against the general scan and the fare-free
// search against range RAPTOR.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "fare_fixture.hpp"
#include "fares/setup.hpp"
#include "mc_fixture.hpp"
#include "raptor/mcraptor.hpp"
#include "raptor/range_raptor.hpp"
#include "raptor/timetable.hpp"
#include "raptor_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using testing::hms;
using testing::mc_inputs;
using testing::mc_state;
using testing::mc_test_params;
using testing::PatternSpec;
using testing::tiny_layer;
using testing::TripSpec;

constexpr uint32_t kDate = 20240603;
constexpr int32_t U = kUnreached;

// Best times of one departure from the access list; the search must succeed.
std::vector<int32_t> best_times(McRaptorState& st, int32_t t, const McStopSeconds& access) {
  auto r = mc_run_departure(st, t, access);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  std::vector<int32_t> out;
  mc_best_times(st, out);
  return out;
}

// The offsets that a state for `params` draws at its first departure.
FrequencyOffsets first_draw(const TransitLayer& layer, const McRaptorParams& p) {
  FrequencyOffsets o = make_frequency_offsets(layer, mt_from_seed(raptor_seed(p.seed, p.lat, p.lon)));
  randomize_offsets(o, layer);
  return o;
}

TEST(McPatternTable, LaysOutTheTripsOfTheDate) {
  TransitLayer layer = tiny_layer(
      4, {PatternSpec{{0, 1, 2, 1, 3},
                      {TripSpec{{hms(7, 0), hms(7, 5), hms(7, 10), hms(7, 15), hms(7, 20)}},
                       TripSpec{{hms(7, 30), hms(7, 35), hms(7, 40), hms(7, 45), hms(7, 50)}, {}, {}, 1},
                       // arrivals drop at positions 2 and 4
                       TripSpec{{hms(8, 0), hms(8, 5), hms(8, 10), hms(8, 15), hms(8, 20)},
                                {hms(8, 0), hms(8, 5), hms(8, 1), hms(8, 15), hms(8, 14)}}}},
          // frequency-based: no table
          PatternSpec{{0, 1}, {TripSpec{{0, 60}, {}, {FrequencyEntry{hms(7, 0), hms(8, 0), 300, false}}}}},
          // a trip with a stop time too many: no table
          PatternSpec{{2, 3}, {TripSpec{{hms(7, 0), hms(7, 5), hms(7, 6)}}}},
          // not an allowed mode (route type 1100, AIR)
          PatternSpec{{2, 3}, {TripSpec{{hms(7, 0), hms(7, 5)}}}, {}, {}, 1100}});
  auto in = mc_inputs(std::move(layer), {}, kDate);
  const McPatternTables& t = in->tables;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_FALSE(t[1]);
  EXPECT_FALSE(t[2]);
  EXPECT_FALSE(t[3]);
  ASSERT_TRUE(t[0]);
  const McPatternTable& a = *t[0];
  EXPECT_EQ(a.trips, (std::vector<uint32_t>{0, 2})) << "trip 1 does not run";
  EXPECT_EQ(a.departures.size(), 10u);
  EXPECT_EQ(a.departures[0 * 2 + 1], hms(8, 0));
  EXPECT_EQ(a.departures[3 * 2 + 0], hms(7, 15));
  EXPECT_EQ(a.arrivals[2 * 2 + 1], hms(8, 1));
  EXPECT_EQ(a.last_drop, (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(a.last_visit, (std::vector<uint8_t>{1, 0, 1, 1, 1}));
  EXPECT_EQ(a.revisit, (std::vector<uint8_t>{0, 0, 0, 1, 0}));
  // The one-time initialiser builds once and shares.
  McPatternTableOnce once;
  const McPatternTables& first = init_mc_pattern_table(once, in->layer, in->active, in->services);
  const McPatternTables& again = init_mc_pattern_table(once, in->layer, PatternFlags(4, 0), in->services);
  EXPECT_EQ(&first, &again);
  EXPECT_TRUE(again[0]);
}

// A departure exactly 60 s after the arrival is missed, 61 s caught, in both
// scans.
TEST(McScan, ScheduledBoardingNeedsMoreThanSixtySeconds) {
  auto in = mc_inputs(tiny_layer(2, {PatternSpec{{0, 1},
                                                  {TripSpec{{hms(8, 5), hms(8, 10)}},
                                                   TripSpec{{hms(8, 15), hms(8, 20)}}}}}),
                      {}, kDate);
  const int32_t d = hms(8, 0);
  for (bool general : {false, true}) {
    McRaptorState st = mc_state(*in, mc_test_params(false), false, general);
    EXPECT_EQ(best_times(st, d, {{StopIdx(0), 240}})[1], 1200) << "08:05 is 60 s after 08:04: missed";
    EXPECT_EQ(best_times(st, d, {{StopIdx(0), 239}})[1], 600) << "61 s: caught";
  }
}

TEST(McScan, FrequencyVehicleAtArrivalPlusSixtyIsCaught) {
  auto in = mc_inputs(
      tiny_layer(2, {PatternSpec{{0, 1}, {TripSpec{{0, 300}, {}, {FrequencyEntry{hms(8, 0), hms(9, 0), 600, false}}}}}}),
      {}, kDate);
  const McRaptorParams p = mc_test_params(false);
  const int32_t o = first_draw(in->layer, p).offset(PatternIdx(0), TripIdx(0), 0);
  ASSERT_GE(o, 0);
  ASSERT_LT(o, 600);
  const int32_t d = hms(8, 0);
  // Vehicles leave stop 0 at 08:00 + o + 600 i. Arriving 60 s before the
  // second one catches it; a second later, the third.
  McRaptorState a = mc_state(*in, p, false);
  EXPECT_EQ(best_times(a, d, {{StopIdx(0), o + 540}})[1], o + 600 + 300);
  McRaptorState b = mc_state(*in, p, false);
  EXPECT_EQ(best_times(b, d, {{StopIdx(0), o + 541}})[1], o + 1200 + 300);
}

// An entry with an unreadable start time runs every headway from about
// 2^31 s before midnight: its first catchable vehicle is found by division.
TEST(McScan, UnreadableFrequencyStartIsWorkedOutIn64Bits) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  auto in = mc_inputs(
      tiny_layer(2, {PatternSpec{{0, 1}, {TripSpec{{0, 300}, {}, {FrequencyEntry{kMin, hms(10, 0), 600, false}}}}}}),
      {}, kDate);
  const McRaptorParams p = mc_test_params(false);
  const int64_t base = int64_t{kMin} + first_draw(in->layer, p).offset(PatternIdx(0), TripIdx(0), 0);
  const int32_t d = hms(8, 0);
  const int64_t ready = d + 100 + 60;
  const int64_t leave = base + (ready - base + 599) / 600 * 600;
  McRaptorState st = mc_state(*in, p, false);
  EXPECT_EQ(best_times(st, d, {{StopIdx(0), 100}})[1], leave + 300 - d);
  // After the end time nothing leaves.
  McRaptorState late = mc_state(*in, p, false);
  EXPECT_EQ(best_times(late, hms(10, 0), {{StopIdx(0), 0}})[1], U);
}

// Of several vehicles a label rides the one leaving first (the first trip
// on ties), even when another would arrive earlier.
TEST(McScan, FrequencyLabelRidesTheFirstDeparture) {
  const FrequencyEntry every_second{hms(8, 0), hms(9, 0), 1, false};
  const FrequencyEntry later{hms(8, 5), hms(9, 0), 1, false};
  for (bool tie : {false, true}) {
    auto in = mc_inputs(tiny_layer(2, {PatternSpec{{0, 1},
                                                    {TripSpec{{0, 1000}, {}, {every_second}},
                                                     TripSpec{{0, 300}, {}, {tie ? every_second : later}}}}}),
                        {}, kDate);
    McRaptorState st = mc_state(*in, mc_test_params(false), false);
    // Ready at 08:01: the slow trip leaves at 08:01, the fast one at 08:05
    // (or also 08:01 on a tie, after the slow one in trip order).
    EXPECT_EQ(best_times(st, hms(8, 0), {{StopIdx(0), 0}})[1], 60 + 1000) << (tie ? "tie" : "earliest");
  }
}

// A loop: a label riding from the first visit of a stop moves, at the second
// visit, to the trip it catches there, beside the new boarding; the two
// give equal labels, kept in the time-only mode and refused as identical in
// the fare mode.
TEST(McScan, LoopMovesRidingLabelsToTheSecondVisit) {
  TransitLayer layer =
      tiny_layer(3, {PatternSpec{{0, 1, 0, 2},
                                 {TripSpec{{hms(7, 50), hms(7, 55), hms(8, 5), hms(8, 10)}},
                                  TripSpec{{hms(8, 20), hms(8, 25), hms(8, 35), hms(8, 40)}}}}});
  testing::add_pattern_routes(layer);
  const FareStructure s = testing::per_route_fares({2.0});
  auto in = mc_inputs(std::move(layer), {}, kDate, &s);
  ASSERT_TRUE(in->tables[0]);
  for (bool fares : {false, true})
    for (bool general : {false, true}) {
      const std::string what = std::string(fares ? "fares" : "time only") + (general ? ", general scan" : "");
      McRaptorState st = mc_state(*in, mc_test_params(fares), fares, general);
      const auto best = best_times(st, hms(8, 0), {{StopIdx(0), 0}});
      EXPECT_EQ(best[1], 25 * 60) << what << ": trip B from the first visit";
      EXPECT_EQ(best[2], 10 * 60) << what << ": trip A from the second visit";
      ASSERT_EQ(st.ride_labels[2].size(), fares ? 1u : 2u) << what;
      for (const McLabel& l : st.ride_labels[2]) {
        const McStateRecord& r = st.records[static_cast<size_t>(l.record)];
        EXPECT_EQ(r.trip, 0) << what;
        EXPECT_EQ(r.board_pos, 2) << what;
        EXPECT_EQ(r.board_time, hms(8, 5)) << what;
        EXPECT_EQ(r.prev, 0) << what;
        if (fares) EXPECT_EQ(st.fare_states[static_cast<size_t>(l.record)].fare, 200) << what;
      }
      const McStateRecord& r1 = st.records[static_cast<size_t>(st.ride_labels[1][0].record)];
      EXPECT_EQ(r1.trip, 1) << what;
      EXPECT_EQ(r1.board_pos, 0) << what;
    }
}

TEST(McScan, PatternWithBothTripKindsFailsOnlyWhenBoarded) {
  auto in = mc_inputs(
      tiny_layer(4, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 5), hms(8, 10)}}}},
                     PatternSpec{{2, 3},
                                 {TripSpec{{hms(8, 5), hms(8, 10)}},
                                  TripSpec{{0, 300}, {}, {FrequencyEntry{hms(8, 0), hms(9, 0), 600, false}}}}}}),
      {}, kDate);
  McRaptorState st = mc_state(*in, mc_test_params(false), false);
  EXPECT_EQ(best_times(st, hms(8, 0), {{StopIdx(0), 0}})[1], 600);
  auto r = mc_run_departure(st, hms(8, 0), McStopSeconds{{StopIdx(2), 0}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the multi-criteria router does not support frequencies and schedules in the same trip pattern");
}

// A trip whose stop times do not number the pattern's stops leaves its
// pattern without a table; the general scan rides it where it has times.
TEST(McScan, TripNotMatchingItsPatternTakesTheGeneralScan) {
  auto in = mc_inputs(
      tiny_layer(4, {PatternSpec{{0, 1, 2}, {TripSpec{{hms(8, 5), hms(8, 10), hms(8, 15), hms(8, 20)}}}},
                     PatternSpec{{0, 3, 2}, {TripSpec{{hms(8, 6), hms(8, 9)}}}}}),
      {}, kDate);
  EXPECT_FALSE(in->tables[0]);
  EXPECT_FALSE(in->tables[1]);
  McRaptorState st = mc_state(*in, mc_test_params(false), false);
  const auto best = best_times(st, hms(8, 0), {{StopIdx(0), 0}});
  EXPECT_EQ(best, (std::vector<int32_t>{U, 600, 900, 540}));
}

// The scan's headway guard: only a search whose offsets were never drawn
// (a day timetable refuses such a layer before any search) reaches it.
TEST(McScan, HeadwayBelowOneIsRefusedByTheGuard) {
  auto in = mc_inputs(
      tiny_layer(2, {PatternSpec{{0, 1}, {TripSpec{{0, 300}, {}, {FrequencyEntry{hms(8, 0), hms(9, 0), 0, false}}}}}}),
      {}, kDate);
  McRaptorState st = mc_state(*in, mc_test_params(false), false);
  st.departure = hms(8, 0);
  ASSERT_TRUE(mc_add_label(st, 0, -1, -1, hms(8, 0), -1, -1, -1, -1, 0, McFareSource::initial()).value());
  set_bit(st.marked_stops, 0);
  mc_mark_patterns(st);
  st.round = 1;
  auto r = mc_scan_patterns(st);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "frequency of trip p0t0 has headway 0");
}

// ---- real feeds ------------------------------------------------------------------

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Access lists of one to three stops of running patterns, 0 to 600 s each,
// ascending by stop.
std::vector<McStopSeconds> access_lists(const testing::McInputs& in, size_t count, uint64_t seed) {
  std::vector<uint32_t> served;
  for (size_t s = 0; s < in.layer.stop_ids.size(); ++s)
    for (uint32_t p : in.layer.patterns_of_stop[StopIdx::at(s)])
      if (in.active[p]) {
        served.push_back(static_cast<uint32_t>(s));
        break;
      }
  std::vector<McStopSeconds> lists;
  for (size_t i = 0; i < count && !served.empty(); ++i) {
    McStopSeconds a;
    const size_t n = 1 + splitmix(seed) % 3;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t s = served[splitmix(seed) % served.size()];
      if (std::none_of(a.begin(), a.end(), [&](const auto& e) { return e.first.value() == s; }))
        a.emplace_back(StopIdx(s), static_cast<int32_t>(splitmix(seed) % 601));
    }
    std::sort(a.begin(), a.end());
    lists.push_back(std::move(a));
  }
  return lists;
}

// The inputs of a shared area's network on its date, with a fare structure
// set up from it (one generic type at `base_fare`).
std::unique_ptr<testing::McInputs> area_inputs(const std::string& area, uint32_t date, double base_fare) {
  const Network& net = testing::shared_transit_network(area);
  EXPECT_TRUE(net.has_transit());
  if (!net.has_transit()) return mc_inputs(TransitLayer{}, {}, date);
  auto s = setup_fare_structure(net, base_fare, "GENERIC");
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
  return mc_inputs(*net.transit_layer, net.walk_transfers.transfers, date, s.ok() ? &s.value() : nullptr);
}

McRaptorParams area_params(int32_t start, int32_t minutes, int32_t draws, uint64_t rides, int32_t max_fare) {
  McRaptorParams p = mc_test_params(true);
  p.lat = 33.8;
  p.lon = -84.5;
  p.window_start = start;
  p.window_end = start + 60 * minutes;
  p.draws = draws;
  p.max_rides = rides;
  p.walk_speed = 1000;
  p.max_fare = max_fare;
  return p;
}

TEST(McScan, TableScanEqualsGeneralScanOnRealFeeds) {
  VK_REQUIRE_SHARED_DATA();
  struct Area {
    std::string name;
    uint32_t date;
  };
  for (const Area& area : {Area{"cobb-county", 20211013}, Area{"atlanta", 20211013}}) {
    auto in = area_inputs(area.name, area.date, 2.5);
    ASSERT_TRUE(in->calculator);
    const size_t with_table =
        static_cast<size_t>(std::count_if(in->tables.begin(), in->tables.end(), [](const auto& t) { return t.has_value(); }));
    EXPECT_GT(with_table, 0u) << area.name;
    size_t reached = 0, failed = 0;
    for (const McStopSeconds& access : access_lists(*in, 12, 41))
      for (uint64_t rides : {1u, 3u})
        for (int32_t max_fare : {2147483647, 500, 250})
          for (bool fares : {true, false}) {
            if (!fares && max_fare != 2147483647) continue;
            McRaptorParams p = area_params(hms(7, 30), 30, 6, rides, fares ? max_fare : -1);
            McRaptorState table = mc_state(*in, p, fares, false), general = mc_state(*in, p, fares, true);
            auto times = sample_departure_times(table);
            ASSERT_TRUE(times.ok());
            EXPECT_EQ(sample_departure_times(general).value(), times.value());
            for (int32_t t : times.value()) {
              // Atlanta has patterns with both kinds of trips: boarding one
              // fails the departure, in both scans alike.
              auto ra = mc_run_departure(table, t, access), rb = mc_run_departure(general, t, access);
              ASSERT_EQ(ra.ok(), rb.ok()) << area.name;
              if (!ra.ok()) {
                EXPECT_EQ(ra.error(), rb.error());
                ++failed;
                break;
              }
              std::vector<int32_t> a, b;
              mc_best_times(table, a);
              mc_best_times(general, b);
              ASSERT_EQ(a, b) << area.name << " at " << t << ", max_rides " << rides << ", max_fare " << max_fare;
              reached += static_cast<size_t>(std::count_if(a.begin(), a.end(), [](int32_t v) { return v != U; }));
            }
          }
    EXPECT_GT(reached, 100u) << area.name;
    if (area.name == "cobb-county") EXPECT_EQ(failed, 0u);
  }
}

// With an all-zero fare structure and no fare limit, every sampled
// departure's best times are those of range RAPTOR run for that one minute,
// below the trip limit (range RAPTOR keeps nothing at the limit).
TEST(McScan, ZeroFaresEqualRangeRaptorOnCobbCounty) {
  VK_REQUIRE_SHARED_DATA();
  const uint32_t date = 20211013;
  const Network& net = testing::shared_transit_network("cobb-county");
  ASSERT_TRUE(net.has_transit());
  const TransitLayer& layer = *net.transit_layer;
  ASSERT_FALSE(layer.has_frequencies);
  const ServiceFlags services = active_services(layer, date, weekday_index(date));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto tt = day_timetable(layer, services, modes);
  ASSERT_TRUE(tt.ok());
  size_t running = 0;
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    if (!tt->runs(PatternIdx::at(p))) continue;
    ++running;
    EXPECT_TRUE(tt->sorted(PatternIdx::at(p))) << "pattern " << p;
    const Pattern& pattern = layer.patterns[PatternIdx::at(p)];
    EXPECT_TRUE(std::all_of(pattern.pickup_allowed.begin(), pattern.pickup_allowed.end(), [](bool b) { return b; }));
    EXPECT_TRUE(std::all_of(pattern.drop_off_allowed.begin(), pattern.drop_off_allowed.end(), [](bool b) { return b; }));
  }
  ASSERT_GT(running, 0u);
  for (double base : {0.0, 2.5}) {  // 2.5 with no limit changes nothing either
    auto in = area_inputs("cobb-county", date, base);
    ASSERT_TRUE(in->calculator);
    RaptorWorkspace ws(layer);
    size_t compared = 0;
    for (const McStopSeconds& access : access_lists(*in, 8, 42))
      for (uint64_t rides : {1u, 2u, 4u}) {
        const McRaptorParams p = area_params(hms(7, 0), 60, 12, rides, 2147483647);
        McRaptorState st = mc_state(*in, p, true);
        auto times = sample_departure_times(st);
        ASSERT_TRUE(times.ok());
        for (int32_t t : times.value()) {
          const auto mc = best_times(st, t, access);
          RaptorParams rp;
          rp.seed = 7;
          rp.max_rides = rides;
          rp.origin_lat = p.lat;
          rp.origin_lon = p.lon;
          rp.departure_time = t;
          rp.time_window = 1;
          rp.max_duration = p.max_duration;
          rp.walk_speed = 1000;
          rp.max_walk_time = 30;
          rp.draws = 1;
          StopTravelTimes out;
          range_raptor(layer, net.walk_transfers.transfers, tt.value(), access, rp, CancelFlag(), out, ws);
          ASSERT_EQ(out.iterations, 1u);
          for (size_t s = 0; s < mc.size(); ++s) {
            const int32_t want = out.at(s, 0);
            if (want == U && mc[s] >= p.max_duration) continue;
            ASSERT_EQ(mc[s], want) << "base fare " << base << ", departure " << t << ", max_rides " << rides
                                   << ", stop " << s;
            ++compared;
          }
        }
      }
    EXPECT_GT(compared, 500u);
  }
}

}  // namespace
}  // namespace velkora
