// Range RAPTOR against a brute force over the time-expanded graph of the
// date's vehicles, on real feeds, minute by minute and draw by draw; and the
// properties of the search as a whole: lazily created rounds against rounds
// made up front, a workspace reused from origin to origin, the path form's
// times and paths.
#include "raptor/range_raptor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

struct Area {
  testing::LayerBuild build;
  DayTimetable timetable;
};

Area area_on(const std::vector<std::string>& feeds, uint32_t date) {
  Area a{testing::build_shared_layer(feeds), {}};
  const ServiceFlags active = active_services(a.build.layer, date, weekday_index(date));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto t = day_timetable(a.build.layer, active, modes);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  if (t.ok()) a.timetable = std::move(t).value();
  return a;
}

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
  const Area a = area_on({"cobb-county/cobblinc-bus-30-only.gtfs.zip",
                          "cobb-county/marta-bus-856-only.gtfs.zip"},
                         20211013);
  expect_all_sorted(a);
  brute_force_case(a, kNoTransfers, hms(7, 30), 29, {1, 2, 3, 5}, "cobb-county");
}

// Walking transfers (here between stops up to 2 km apart as the crow flies,
// beyond the 1,665.6 m that 20 minutes at 1388 mm/s allow) follow rides only,
// within the walking limit.
TEST(RangeRaptor, CobbCountyWithStraightLineTransfersEqualsBruteForce) {
  VK_REQUIRE_SHARED_DATA();
  const Area a = area_on({"cobb-county/cobblinc-bus-30-only.gtfs.zip",
                          "cobb-county/marta-bus-856-only.gtfs.zip"},
                         20211013);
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
  const Area atlanta = area_on({"atlanta/atlanta-blue-green-line.gtfs.zip"}, 20211013);
  ASSERT_TRUE(atlanta.build.layer.has_frequencies);
  expect_all_sorted(atlanta);
  brute_force_case(atlanta, kNoTransfers, hms(7, 30), 30, {1, 2, 3}, "atlanta");
  const Area beatty = area_on({"beatty/sample-feed.zip"}, 20070605);
  ASSERT_TRUE(beatty.build.layer.has_frequencies);
  brute_force_case(beatty, kNoTransfers, hms(6, 0), 31, {1, 2, 3}, "beatty");
}

}  // namespace
}  // namespace velkora
