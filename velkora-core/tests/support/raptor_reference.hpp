// A reference for the RAPTOR tests: earliest ride arrivals for one departure
// minute, found by brute force over the time-expanded graph of the date's
// vehicles, round by round of rides, with none of the search's machinery
// (no marks, no range carry-over, no trip search, no pruning). Also small
// hand-made transit layers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "raptor/range_raptor.hpp"
#include "raptor/timetable.hpp"
#include "transit/layer.hpp"
#include "transit_fixture.hpp"

namespace velkora::testing {

// The offset of a frequency entry in one draw (pattern, trip position, entry).
using OffsetOf = std::function<int64_t(PatternIdx, TripIdx, size_t)>;

struct BruteForceQuery {
  const TransitLayer* layer = nullptr;
  const DayTimetable* timetable = nullptr;
  const StopTransfers* transfers = nullptr;  // null: no walking transfers
  std::vector<std::pair<StopIdx, int32_t>> access;
  int32_t departure = 0;     // the minute, s after midnight
  int32_t max_duration = 0;  // s
  int32_t walk_speed = 1;    // mm/s
  int32_t max_walk_time = 0; // minutes
  uint64_t max_rides = 0;
  // Null: frequency-based trips are not ridden. Else each entry's vehicles
  // start at start_time + offset + i x headway_secs, i from 0 to
  // (end_time - start_time - offset) / headway_secs, and are boarded at or
  // after arrival + 60 s (scheduled trips strictly after).
  OffsetOf offset;
};

// rides[k][s] for k = 0 to max_rides: the earliest arrival at stop s by a
// ride with at most k rides (rides[0] all unreached), kUnreached when none
// lies below departure + max_duration. Walking transfers follow rides only.
std::vector<std::vector<int32_t>> brute_force_rides(const BruteForceQuery& q);

// Transfers between stops as the crow flies (fast_spherical_distance,
// truncated to mm) up to `max_mm`, each stop's list ascending by target, no
// stop to itself: a stand-in for the network's walking transfers.
StopTransfers straight_line_transfers(const TransitLayer& layer, int32_t max_mm);

// The layer of shared feeds (paths below the shared data directory, in this
// order) with its day timetable for `date` in every mode; a failure fails
// the test.
struct SharedArea {
  LayerBuild build;
  DayTimetable timetable;
};
SharedArea shared_area(const std::vector<std::string>& feeds, uint32_t date);

// ---- hand-made layers ----------------------------------------------------

// A trip given by its times at every stop (arrival = departure unless given).
struct TripSpec {
  std::vector<int32_t> departures;
  std::vector<int32_t> arrivals;  // empty: the departures
  std::vector<FrequencyEntry> frequencies;
  uint32_t service = 0;
};

struct PatternSpec {
  std::vector<uint32_t> stops;
  std::vector<TripSpec> trips;
  std::vector<bool> pickup;   // empty: everywhere
  std::vector<bool> drop_off; // empty: everywhere
  int32_t route_type = 3;
};

// A layer of `stops` stops and these patterns; service 0 runs every day of
// 2024 (calendar, every weekday), service 1 never. Flags and patterns of each
// stop filled as the build fills them.
TransitLayer tiny_layer(size_t stops, const std::vector<PatternSpec>& patterns);

// The day timetable of a tiny layer (service 0 on, 1 off), every mode.
DayTimetable tiny_timetable(const TransitLayer& layer);

// Parameters of the hand-made cases: seed 7, a 10-minute window from 08:00,
// a 120-minute limit, 3 rides, 5 km/h (1388 mm/s), 20 minutes of walking, 50
// draws.
RaptorParams test_params();

// Time of day in seconds.
constexpr int32_t hms(int32_t h, int32_t m, int32_t s = 0) { return h * 3600 + m * 60 + s; }

}  // namespace velkora::testing
