/*
 * Turns the path chosen in each search iteration into ranked summaries per departure minute, and a
 * single summary into a rounded result row. describe_path walks a path's legs from the departure
 * second, takes the route text from RoutesTexts and keeps the sorted list in DestinationTrips,
 * while breakdown_row rounds one summary on its own. RoutesTexts::reset must make room before a
 * text is asked for, and clear_minutes must run between destinations, or the lists of the previous
 * one would be returned. Summaries only view the route texts, so those must not be reset while a
 * list is still read.
 */
#include "analysis/breakdown.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/saturating.hpp"
#include "numerics/jcompat.hpp"

namespace velkora {

namespace {

// The IEEE-754 total order as a signed key: a negative value's bits with all
// but the sign bit inverted.
int64_t total_order_key(double v) noexcept {
  const int64_t bits = std::bit_cast<int64_t>(v);
  // The shift yields all ones for a negative v and 0 otherwise, so only negatives have their lower
  // 63 bits flipped: -0.0 becomes -1, just below the 0 of +0.0.
  return bits ^ ((bits >> 63) & INT64_MAX);
}

// -1, 0 or 1 as a is before, level with or after b in the total order.
int compare_time(double a, double b) noexcept {
  const int64_t ka = total_order_key(a), kb = total_order_key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

}  // namespace

double round_tenth(double x) noexcept {
  const double y = x * 10.0;
  const double f = std::floor(y);
  // Testing the remainder avoids floor(y + 0.5), whose addition can itself round up: y =
  // 0.49999999999999994 would give 1.
  return (y - f >= 0.5 ? f + 1.0 : f) / 10.0;
}

bool trip_before(const PathSummary& a, const PathSummary& b) {
  // A key counts only when all earlier ones tie. Total order instead of < keeps this a strict weak
  // ordering even with NaN, as std::stable_sort requires.
  if (int c = compare_time(a.total_time, b.total_time)) return c < 0;
  if (int c = java_string_compare(a.routes, b.routes)) return c < 0;
  if (int c = compare_time(a.access_time, b.access_time)) return c < 0;
  if (int c = compare_time(a.wait_time, b.wait_time)) return c < 0;
  if (int c = compare_time(a.ride_time, b.ride_time)) return c < 0;
  if (int c = compare_time(a.transfer_time, b.transfer_time)) return c < 0;
  return compare_time(a.egress_time, b.egress_time) < 0;
}

void sort_trips(std::vector<PathSummary>& trips) {
  std::stable_sort(trips.begin(), trips.end(), trip_before);
}

std::optional<BreakdownRow> breakdown_row(const PathSummary& s, int32_t limit) {
  BreakdownRow row;
  row.access_time = round_tenth(s.access_time);
  row.wait_time = round_tenth(s.wait_time);
  row.ride_time = round_tenth(s.ride_time);
  row.transfer_time = round_tenth(s.transfer_time);
  row.egress_time = round_tenth(s.egress_time);
  // Sums of tenths are inexact in binary (0.1 + 0.2 gives 0.30000000000000004), so the sum is
  // rounded again before it meets the limit.
  double total = round_tenth(row.access_time + row.wait_time + row.ride_time + row.transfer_time +
                             row.egress_time);
  // Both tests are negated so that NaN fails them: a NaN sum falls back to the summary's own
  // total, and a NaN there gives no row.
  if (!(total > 0.0)) total = round_tenth(s.total_time);
  if (!(total <= static_cast<double>(limit))) return std::nullopt;
  row.total_time = total;
  row.routes.assign(s.routes);
  row.n_rides = s.n_rides;
  return row;
}

void RoutesTexts::reset(size_t paths) {
  texts_.resize(paths);
  // Old strings keep their contents and buffers; the cleared flags alone mark them stale, and
  // text() empties each before refilling it.
  made_.assign(paths, 0);
}

std::string_view RoutesTexts::text(const TransitLayer& layer, const PathPool& pool, size_t path) {
  std::string& t = texts_[path];
  if (!made_[path]) {
    t.clear();
    bool first = true;
    for (const RaptorPathLeg& leg : pooled_path(pool, path)) {
      if (!first) t.push_back('|');
      first = false;
      t.append(layer.patterns[PatternIdx(static_cast<uint32_t>(leg.pattern))].route_id);
    }
    made_[path] = 1;
  }
  return t;
}

void DestinationTrips::clear_minutes(int32_t time_window) {
  const size_t k = static_cast<size_t>(std::max(time_window, 0));
  // Visits just the minutes that were described, not the whole window, and does so before the
  // resize because the indices belong to the old size.
  for (int32_t m : made) {
    minute_made[static_cast<size_t>(m)] = 0;
    minutes[static_cast<size_t>(m)].clear();
  }
  made.clear();
  if (minute_made.size() != k) {
    minute_made.assign(k, 0);
    minutes.resize(k);
  }
}

Result<std::span<const PathSummary>, std::string> describe_path(const OriginTrips& origin,
                                                                RoutesTexts& routes,
                                                                DestinationTrips& trips,
                                                                int32_t k) {
  std::vector<PathSummary>& list = trips.minutes[static_cast<size_t>(k)];
  if (trips.minute_made[static_cast<size_t>(k)]) return std::span<const PathSummary>(list);

  const int32_t window = origin.time_window;
  const int32_t departure =
      wrapping_add_i32(wrapping_sub_i32(origin.window_end, wrapping_mul_i32(60, window)),
                       wrapping_mul_i32(60, k));
  const uint64_t per_minute = origin.draws_per_minute;
  // Iterations run from the latest minute back to the earliest: with a window of 2 and 2 draws, k
  // = 1 covers iterations 0 and 1, k = 0 covers 2 and 3.
  const uint64_t first = per_minute * static_cast<uint64_t>(window - 1 - k);
  const uint64_t end = std::min(per_minute * static_cast<uint64_t>(window - k), origin.iterations);
  // A call that failed part-way leaves entries here with minute_made still 0, so a repeated call
  // has to start from an empty list.
  list.clear();
  for (uint64_t m = first; m < end; ++m) {
    const int32_t path = trips.path[m];
    if (path == -1) continue;
    const std::string_view text = routes.text(*origin.layer, *origin.pool, static_cast<size_t>(path));
    const std::span<const RaptorPathLeg> legs = pooled_path(*origin.pool, static_cast<size_t>(path));
    if (legs.empty() || origin.access[static_cast<size_t>(legs.front().board_stop)] < 0)
      return err(std::string("path without access to its first boarding stop"));
    const int32_t access = origin.access[static_cast<size_t>(legs.front().board_stop)];
    // u is the second at which the rider is free to move on: after access at first, then after
    // each alighting.
    int32_t u = wrapping_add_i32(departure, access);
    int32_t waiting = 0, riding = 0, walking = 0;
    for (const RaptorPathLeg& leg : legs) {
      u = wrapping_add_i32(u, leg.walk_time);
      const int32_t wait = wrapping_sub_i32(leg.board_time, u);
      if (wait < 0) return err(std::string("path with a negative wait"));
      waiting = wrapping_add_i32(waiting, wait);
      riding = wrapping_add_i32(riding, leg.ride_time);
      walking = wrapping_add_i32(walking, leg.walk_time);
      u = wrapping_add_i32(leg.board_time, leg.ride_time);
    }
    PathSummary s;
    s.routes = text;
    s.access_time = seconds_to_minutes(access);
    s.wait_time = seconds_to_minutes(waiting);
    s.ride_time = seconds_to_minutes(riding);
    s.transfer_time = seconds_to_minutes(walking);
    // Egress and total come from the search's per-iteration arrays, not from u, and are not
    // checked against the legs.
    s.egress_time = seconds_to_minutes(trips.egress[m]);
    s.total_time = seconds_to_minutes(trips.time[m]);
    s.n_rides = static_cast<int32_t>(legs.size());
    list.push_back(s);
  }
  sort_trips(list);
  trips.minute_made[static_cast<size_t>(k)] = 1;
  // Recorded so that clear_minutes can find this list again; without it the summaries would carry
  // over to the next destination.
  trips.made.push_back(k);
  return std::span<const PathSummary>(list);
}

}  // namespace velkora
