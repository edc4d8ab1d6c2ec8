/*
 * Finds earliest arrivals by plain enumeration and builds small inputs for tests.
 * brute_force_rides turns the timetable into a flat list of vehicles, one for each relevant run of
 * a frequency entry, and then works in rounds: vehicles are ridden from the availability of the
 * round before, and only then do the arrivals and the walks from them make the availability for
 * the next. tiny_layer and tiny_timetable belong together, as the date of the second lies in the
 * calendar of the first.
 */
#include "raptor_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "numerics/fastmath.hpp"
#include "transit/services.hpp"

namespace velkora::testing {

namespace {

// One vehicle of the date: its pattern, its times (+ shift), and whether a
// departure equal to arrival + 60 s can be caught.
struct Vehicle {
  const Pattern* pattern;
  // The times point into the layer's trips, so the layer must outlive the list of vehicles.
  const std::vector<int32_t>* arrivals;
  const std::vector<int32_t>* departures;
  int64_t shift;
  bool frequency;
};

// A run becomes a vehicle whose shift is the run's start, added to the trip's own times. The
// headway must be positive: it is a divisor and it moves the loop on.
void add_frequency_vehicles(const BruteForceQuery& q, PatternIdx p, TripIdx trip_pos,
                            std::vector<Vehicle>& out) {
  const Pattern& pattern = q.layer->patterns[p];
  const Trip& trip = pattern.trips[trip_pos.pos()];
  if (trip.departures.empty()) return;
  const int64_t lo_dep = *std::min_element(trip.departures.begin(), trip.departures.end());
  const int64_t hi_dep = *std::max_element(trip.departures.begin(), trip.departures.end());
  const int64_t lo_arr = *std::min_element(trip.arrivals.begin(), trip.arrivals.end());
  const int64_t limit = int64_t{q.departure} + q.max_duration;
  // Only vehicles that can leave after the minute and arrive before the
  // limit matter; entries with unreadable start times have millions.
  const int64_t from = int64_t{q.departure} - hi_dep - 1, to = limit - std::min(lo_arr, lo_dep) + 1;
  for (size_t e = 0; e < trip.frequencies.size(); ++e) {
    const FrequencyEntry& f = trip.frequencies[e];
    const int64_t h = f.headway_secs, base = int64_t{f.start_time} + q.offset(p, trip_pos, e);
    // Number of the last run, a start at the end time itself included: from 28800 to 32400 with
    // offset 120 and headway 600, 3480 / 600 gives 5, a last start at 31920.
    const int64_t last = (int64_t{f.end_time} - f.start_time - q.offset(p, trip_pos, e)) / h;
    // The division rounds down, so the first run kept can start before `from`; the boarding test
    // decides whether it can be caught.
    int64_t i = from > base ? (from - base) / h : 0;
    for (; i <= last; ++i) {
      const int64_t start = base + i * h;
      if (start > to) break;
      out.push_back(Vehicle{&pattern, &trip.arrivals, &trip.departures, start, true});
    }
  }
}

}  // namespace

// Row k holds, per stop, the earliest arrival aboard a vehicle with at most k rides, on the same
// clock as the departure. Arrivals on foot never enter it, and row 0 stays unreached.
std::vector<std::vector<int32_t>> brute_force_rides(const BruteForceQuery& q) {
  const TransitLayer& layer = *q.layer;
  const DayTimetable& tt = *q.timetable;
  const size_t n = layer.stop_ids.size();
  const int64_t t = q.departure;
  const int64_t limit = static_cast<int64_t>(q.departure) + q.max_duration;

  std::vector<Vehicle> vehicles;
  for (size_t pp = 0; pp < layer.patterns.size(); ++pp) {
    const PatternIdx p = PatternIdx::at(pp);
    if (!tt.runs(p)) continue;
    const Pattern& pattern = layer.patterns[p];
    for (TripIdx i : tt.scheduled_trips(p)) {
      const Trip& trip = pattern.trips[i.pos()];
      vehicles.push_back(Vehicle{&pattern, &trip.arrivals, &trip.departures, 0, false});
    }
    // Without an offset function, frequency trips take no part.
    if (q.offset)
      for (TripIdx i : tt.frequency_trip_positions(p)) add_frequency_vehicles(q, p, i, vehicles);
  }

  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> avail(n, kNone);  // best time with at most k rides, any way
  for (const auto& [stop, secs] : q.access) {
    const int64_t a = std::min<int64_t>(t + secs, kUnreached);
    // An arrival exactly at the limit is already too late. A stop listed twice keeps its earlier
    // time.
    if (a < limit) avail[stop.pos()] = std::min(avail[stop.pos()], a);
  }
  std::vector<std::vector<int32_t>> rides(q.max_rides + 1, std::vector<int32_t>(n, kUnreached));
  // In millimetres: 1388 mm/s for 20 minutes is 1665600. A walk of exactly this length is refused
  // below.
  const int64_t longest = std::min<int64_t>(int64_t{q.walk_speed} * q.max_walk_time * 60, kUnreached);
  for (uint64_t k = 1; k <= q.max_rides; ++k) {
    std::vector<int32_t>& ride = rides[k];
    ride = rides[k - 1];
    // avail stays fixed while the vehicles are scanned; updating it here would let one round chain
    // two rides.
    for (const Vehicle& v : vehicles) {
      const Pattern& pattern = *v.pattern;
      bool aboard = false;
      for (size_t pos = 0; pos < pattern.stops.size(); ++pos) {
        const uint32_t s = pattern.stops[pos];
        // Alighting is tested before boarding, so nobody gets off at the position where they got
        // on. Boarding at the first position that can be caught is enough, since it reaches each
        // later one too.
        if (aboard && pattern.drop_off_allowed[pos]) {
          const int64_t a = v.shift + (*v.arrivals)[pos];
          if (a < limit && a < ride[s]) ride[s] = static_cast<int32_t>(a);
        }
        if (aboard || !pattern.pickup_allowed[pos] || avail[s] == kNone) continue;
        const int64_t d = v.shift + (*v.departures)[pos];
        // Ready at 28800, a scheduled departure at 28860 is missed and one at 28861 caught; a
        // frequency run at 28860 is caught.
        aboard = v.frequency ? d >= avail[s] + 60 : d > avail[s] + 60;
      }
    }
    std::vector<int64_t> next = avail;
    for (size_t s = 0; s < n; ++s) {
      if (ride[s] == kUnreached) continue;
      next[s] = std::min<int64_t>(next[s], ride[s]);
      if (!q.transfers || s >= q.transfers->size()) continue;
      // Walks start from ride[s], not next[s], so two walks never follow each other and an access
      // time is not extended by a transfer.
      for (const auto& [target, mm] : (*q.transfers)[s]) {
        if (mm >= longest) continue;
        const int64_t w = std::min<int64_t>(ride[s] + mm / q.walk_speed, kUnreached);
        if (w < limit) next[target] = std::min(next[target], w);
      }
    }
    avail = std::move(next);
  }
  return rides;
}

StopTransfers straight_line_transfers(const TransitLayer& layer, int32_t max_mm) {
  const size_t n = layer.stop_ids.size();
  StopTransfers out(n);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      const double m = fast_spherical_distance(layer.stop_lat[a], layer.stop_lon[a],
                                               layer.stop_lat[b], layer.stop_lon[b]);
      // Written as a negated <= so that a NaN distance is dropped as well.
      if (!(m * 1000.0 <= max_mm)) continue;
      out[a].emplace_back(static_cast<uint32_t>(b), static_cast<int32_t>(m * 1000.0));
    }
  return out;
}

TransitLayer tiny_layer(size_t stops, const std::vector<PatternSpec>& specs) {
  TransitLayer l;
  l.feeds.push_back("tiny");
  for (size_t s = 0; s < stops; ++s) {
    l.stop_ids.push_back("tiny:" + std::to_string(s));
    l.stop_lat.push_back(33.75 + 0.001 * static_cast<double>(s));
    l.stop_lon.push_back(-84.39);
    l.stop_vertex.push_back(-1);
    l.stop_names.push_back(std::nullopt);
  }
  Service on;
  on.has_calendar = true;
  on.start_date = 20240101;
  on.end_date = 20241231;
  on.weekdays.fill(true);
  l.services.push_back(on);
  l.services.push_back(Service{});  // never runs
  l.service_ids = {"on", "off"};
  for (size_t p = 0; p < specs.size(); ++p) {
    const PatternSpec& spec = specs[p];
    Pattern pattern;
    pattern.route_id = "r" + std::to_string(p);
    pattern.route_type = spec.route_type;
    pattern.stops = spec.stops;
    // An empty flag list allows pickup at every stop of the pattern; drop-off works the same way.
    pattern.pickup_allowed = spec.pickup.empty() ? std::vector<bool>(spec.stops.size(), true) : spec.pickup;
    pattern.drop_off_allowed =
        spec.drop_off.empty() ? std::vector<bool>(spec.stops.size(), true) : spec.drop_off;
    for (size_t i = 0; i < spec.trips.size(); ++i) {
      const TripSpec& ts = spec.trips[i];
      Trip trip;
      trip.trip_id = "p" + std::to_string(p) + "t" + std::to_string(i);
      trip.departures = ts.departures;
      // Without arrivals the vehicle does not dwell: it arrives and departs in the same second.
      trip.arrivals = ts.arrivals.empty() ? ts.departures : ts.arrivals;
      trip.frequencies = ts.frequencies;
      trip.service = ts.service;
      (trip.frequencies.empty() ? pattern.has_scheduled_trips : pattern.has_frequency_trips) = true;
      if (std::find(pattern.services.begin(), pattern.services.end(), ts.service) ==
          pattern.services.end())
        pattern.services.push_back(ts.service);
      pattern.trips.push_back(std::move(trip));
    }
    std::sort(pattern.services.begin(), pattern.services.end());
    l.has_frequencies |= pattern.has_frequency_trips;
    l.has_schedules |= pattern.has_scheduled_trips;
    l.patterns.push_back(std::move(pattern));
  }
  // Called last, once the layer holds all its patterns.
  fill_patterns_of_stop(l);
  return l;
}

SharedArea shared_area(const std::vector<std::string>& feeds, uint32_t date) {
  SharedArea a{build_shared_layer(feeds), {}};
  const ServiceFlags active = active_services(a.build.layer, date, weekday_index(date));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto t = day_timetable(a.build.layer, active, modes);
  // EXPECT_TRUE records the failure but does not stop, so success is tested again before the value
  // is taken; after an error the timetable stays empty.
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  if (t.ok()) a.timetable = std::move(t).value();
  return a;
}

// 2024-06-03 lies in the calendar that tiny_layer gives service 0, so trips of that service run.
// An error marks the test as failed and hands back an empty timetable.
DayTimetable tiny_timetable(const TransitLayer& layer) {
  const ServiceFlags active = active_services(layer, 20240603, weekday_index(20240603));
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  auto r = day_timetable(layer, active, modes);
  if (!r.ok()) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return std::move(r).value();
}

RaptorParams test_params() {
  RaptorParams p;
  p.seed = 7;
  p.max_rides = 3;
  // The origin is the position of stop 0 in tiny_layer.
  p.origin_lat = 33.75;
  p.origin_lon = -84.39;
  p.departure_time = hms(8, 0);
  p.time_window = 10;
  p.max_duration = 120 * 60;
  p.walk_speed = 1388;
  p.max_walk_time = 20;
  p.draws = 50;
  return p;
}

}  // namespace velkora::testing
