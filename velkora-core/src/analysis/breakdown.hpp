// Trip breakdowns of the expanded and arrival matrices: the path that one
// search iteration chose for a destination turned into the minutes of its
// access, waiting, riding, transfer walking and egress with the routes
// ridden (PathSummary); the order in which the trips of one departure minute
// are ranked; and the rounding of a trip into the BreakdownRow of a result
// row.
//
// Minutes are whole seconds divided by 60 in single precision and widened,
// so 21 s is 0.3499999940395355 min and shows as 0.3; the single-precision
// step is part of the results that users compare across runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/expanded.hpp"
#include "base/result.hpp"
#include "raptor/paths.hpp"
#include "transit/layer.hpp"

namespace velkora {

// One trip of one iteration before rounding. `routes` views a text owned by
// the origin's RoutesTexts or by the request (the direct-trip text), which
// outlive the summary.
struct PathSummary {
  std::string_view routes;     // route_ids joined by "|", or the direct-trip text
  double access_time = 0.0;    // minutes from the departure to the first boarding stop
  double wait_time = 0.0;      // minutes waiting before each boarding
  double ride_time = 0.0;      // minutes riding
  double transfer_time = 0.0;  // minutes walking between stops
  double egress_time = 0.0;    // minutes from the last alighting stop to the destination
  double total_time = 0.0;     // minutes from the departure to the destination
  int32_t n_rides = 0;         // legs
};

// s seconds in minutes: float(s) / 60 in single precision, widened.
inline double seconds_to_minutes(int32_t s) noexcept {
  return static_cast<double>(static_cast<float>(s) / 60.0f);
}

// x rounded half up to 0.1: floor(10 x) + 1 when 10 x is at least half-way
// above it, over 10. NaN stays NaN.
double round_tenth(double x) noexcept;

// The trip order: ascending total_time, then routes in UTF-16 code-unit
// order (Java's String.compareTo), then access, wait, ride, transfer and
// egress time; every time compared in IEEE total order (-0.0 before 0.0).
// n_rides is no key. True when a comes strictly before b.
bool trip_before(const PathSummary& a, const PathSummary& b);

// Sorts by the trip order, stably: trips equal in every key keep their order.
void sort_trips(std::vector<PathSummary>& trips);

// The rounded breakdown under `limit` whole minutes: the five parts rounded
// to 0.1 min, the total the rounded sum of the rounded parts (added access,
// wait, ride, transfer, egress) or, when that is not above 0 (the direct
// trip), the summary's own total rounded. Nothing when the total exceeds the
// limit.
std::optional<BreakdownRow> breakdown_row(const PathSummary& s, int32_t limit);

// The summary of the direct street trip: the five parts 0, no rides.
inline PathSummary direct_trip_summary(std::string_view text, double total_minutes) {
  PathSummary s;
  s.routes = text;
  s.total_time = total_minutes;
  return s;
}

// The routes texts of an origin's pooled paths, made the first time a
// destination needs one and kept for the rest of the origin.
class RoutesTexts {
 public:
  // Forgets every text and makes room for `paths` of them. Views given out
  // before stay valid only until the next reset.
  void reset(size_t paths);
  // The route_ids of the legs' patterns in travel order joined by "|".
  std::string_view text(const TransitLayer& layer, const PathPool& pool, size_t path);

 private:
  std::vector<std::string> texts_;
  std::vector<uint8_t> made_;
};

// What the trip breakdowns read of one origin's search.
struct OriginTrips {
  const TransitLayer* layer = nullptr;
  const PathPool* pool = nullptr;
  std::span<const int32_t> access;  // per stop: access seconds, -1 where not reached
  uint64_t draws_per_minute = 1;    // iterations per departure minute
  uint64_t iterations = 0;          // iterations of the search
  int32_t window_end = 0;           // departure_time + 60 x time_window
  int32_t time_window = 0;          // minutes
};

// One destination's trips: per iteration the destination time (s), the
// chosen path (-1: none) and that path's egress seconds, and per minute
// index of the window its sorted summaries once made.
struct DestinationTrips {
  std::vector<int32_t> time;
  std::vector<int32_t> path;
  std::vector<int32_t> egress;
  std::vector<uint8_t> minute_made;               // per minute index
  std::vector<std::vector<PathSummary>> minutes;  // per minute index
  std::vector<int32_t> made;                      // the minute indices described so far

  // Forgets the summaries of the previous destination (keeping capacity).
  void clear_minutes(int32_t time_window);
};

// The sorted summaries of minute index k (0 for departure_time): the
// iterations of that minute whose chosen path is not -1, in iteration order,
// each described and then ranked by the trip order. A second call for the
// same minute gives the same list. Fails with "path without access to its
// first boarding stop" for a path without legs or whose first boarding stop
// has no access time, and with "path with a negative wait" for a leg that
// leaves before the rider reaches its boarding stop.
Result<std::span<const PathSummary>, std::string> describe_path(const OriginTrips& origin,
                                                                RoutesTexts& routes,
                                                                DestinationTrips& trips,
                                                                int32_t k);

}  // namespace velkora
