/*
 * Turns each active pattern made only of regular scheduled trips into flat arrays for the table
 * scan. A shape check comes first, because the copy loops index every trip's times by stop
 * position without a bounds test. The date's trips are then listed, their times transposed to one
 * row per position, and the drop and revisit markers derived.
 */
#include "raptor/mc_pattern_table.hpp"

#include <algorithm>

namespace velkora {

namespace {

bool qualifies(const Pattern& pattern) {
  if (!pattern.has_scheduled_trips || pattern.has_frequency_trips) return false;
  const size_t m = pattern.stops.size();
  return std::all_of(pattern.trips.begin(), pattern.trips.end(), [&](const Trip& t) {
    return t.frequencies.empty() && t.arrivals.size() == m && t.departures.size() == m;
  });
}

McPatternTable table_of(const Pattern& pattern, const ServiceFlags& service_active) {
  McPatternTable t;
  // Listed trips keep the pattern's order. With none running, the table exists but is empty.
  for (size_t i = 0; i < pattern.trips.size(); ++i)
    if (service_active[ServiceIdx(pattern.trips[i].service)] != 0)
      t.trips.push_back(static_cast<uint32_t>(i));
  const size_t n = t.trips.size(), m = pattern.stops.size();
  t.departures.resize(n * m);
  t.arrivals.resize(n * m);
  for (size_t p = 0; p < m; ++p)
    for (size_t k = 0; k < n; ++k) {
      const Trip& trip = pattern.trips[t.trips[k]];
      t.departures[p * n + k] = trip.departures[p];
      t.arrivals[p * n + k] = trip.arrivals[p];
    }
  t.last_drop.assign(n, 0);
  for (size_t k = 0; k < n; ++k) {
    const std::vector<int32_t>& a = pattern.trips[t.trips[k]].arrivals;
    // Walking back from the end meets the largest drop first: arrivals 10, 30, 20, 40 give 2.
    for (size_t p = m; p-- > 1;)
      if (a[p] < a[p - 1]) {
        t.last_drop[k] = static_cast<uint32_t>(p);
        break;
      }
  }
  t.last_visit.assign(m, 1);
  t.revisit.assign(m, 0);
  // Stops 5, 8, 5 give last_visit 0, 1, 1 and revisit 0, 0, 1.
  for (size_t p = 0; p < m; ++p)
    for (size_t q = p + 1; q < m; ++q)
      if (pattern.stops[q] == pattern.stops[p]) {
        t.last_visit[p] = 0;
        t.revisit[q] = 1;
      }
  return t;
}

}  // namespace

McPatternTables mc_pattern_table(const TransitLayer& layer, const PatternFlags& pattern_active,
                                 const ServiceFlags& service_active) {
  McPatternTables out(layer.patterns.size());
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    const Pattern& pattern = layer.patterns[PatternIdx::at(p)];
    if (pattern_active[p] == 1 && qualifies(pattern)) out[p] = table_of(pattern, service_active);
  }
  return out;
}

const McPatternTables& init_mc_pattern_table(McPatternTableOnce& holder, const TransitLayer& layer,
                                             const PatternFlags& pattern_active,
                                             const ServiceFlags& service_active) {
  // Concurrent callers wait here until the build is done; if it throws, the next caller builds.
  std::call_once(holder.once,
                 [&] { holder.tables = mc_pattern_table(layer, pattern_active, service_active); });
  return holder.tables;
}

}  // namespace velkora
