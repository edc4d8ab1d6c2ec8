/*
 * Checks the timetable that day_timetable builds from a transit layer, the date's service flags
 * and a set of modes. Small builders make trips, patterns and layers by hand, and the last test
 * takes layers from shared feeds instead. build_ok or build_error runs the build and unwraps its
 * result, then expect_matches_layer works out from the layer's own trips what each accessor should
 * return. The tests add literal expected values for trip order, the sorted flag, frequency bounds
 * and error texts, so they do not rest on that recomputation alone.
 */
#include "raptor/timetable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transit_fixture.hpp"

namespace velkora {
namespace {

using M = TransitMode;
const std::vector<M> kAll(std::begin(kSelectableModes), std::end(kSelectableModes));

// Arrivals are copied before the vector is moved into departures, so the two start equal and the
// trip waits at no stop. Tests that need dwell times or mismatched lengths overwrite one of the
// two afterwards.
Trip scheduled_trip(std::string id, uint32_t service, std::vector<int32_t> times) {
  Trip t;
  t.trip_id = std::move(id);
  t.service = service;
  t.arrivals = times;
  t.departures = std::move(times);
  return t;
}

// A trip counts as a frequency trip solely because its frequencies list is not empty; the times
// are stored as for a scheduled trip. The headway is passed on unchecked, so that a test can hand
// day_timetable a zero or negative one.
Trip frequency_trip(std::string id, uint32_t service, std::vector<int32_t> times,
                    int32_t headway = 600) {
  Trip t = scheduled_trip(std::move(id), service, std::move(times));
  t.frequencies.push_back(FrequencyEntry{21600, 36000, headway, false});
  return t;
}

// A pattern over `stops` stops with these trips; services and flags as the
// layer build sets them.
Pattern pattern_with(size_t stops, std::vector<Trip> trips, int32_t route_type = 3) {
  Pattern p;
  p.route_type = route_type;
  // Stop indices run from 0 in every pattern, so the patterns of one layer share their first
  // stops.
  for (size_t i = 0; i < stops; ++i) p.stops.push_back(static_cast<uint32_t>(i));
  p.pickup_allowed.assign(stops, true);
  p.drop_off_allowed.assign(stops, true);
  p.trips = std::move(trips);
  // The flags and services come from all the trips, whichever of them are active on a date. A
  // pattern can therefore be marked as having scheduled trips on a day when none of them runs.
  for (const Trip& t : p.trips) {
    p.services.push_back(t.service);
    (t.frequencies.empty() ? p.has_scheduled_trips : p.has_frequency_trips) = true;
  }
  // std::unique drops only adjacent duplicates, so the sort must come first: services 1, 0, 1
  // become 0, 1, 1 and then 0, 1.
  std::sort(p.services.begin(), p.services.end());
  p.services.erase(std::unique(p.services.begin(), p.services.end()), p.services.end());
  return p;
}

// `services` must be greater than every service index the trips use. The stop table is sized by
// the longest pattern, which covers every index pattern_with hands out, and it has to be measured
// before the patterns are moved away.
TransitLayer layer_of(IdxVec<PatternIdx, Pattern> patterns, size_t services) {
  TransitLayer l;
  l.services.resize(services);
  size_t stops = 0;
  for (const Pattern& p : patterns) stops = std::max(stops, p.stops.size());
  l.stop_ids.resize(stops);
  l.patterns = std::move(patterns);
  return l;
}

// The timetable read through its accessors against what the layer's trips
// say: the pattern runs when its mode is asked for and a service of it is
// active; its trips of the date are those of active services, split by
// frequency entries, in trip order; the times are the trips' own.
void expect_matches_layer(const TransitLayer& layer, const ServiceFlags& active,
                          const std::vector<M>& modes, const DayTimetable& t) {
  // A failed ASSERT returns from this helper only, and the calling test goes on. ASSERT is used
  // here where later lines index or dereference what was just checked, EXPECT where the comparison
  // can fail without harm to the rest.
  ASSERT_EQ(t.pattern_count(), layer.patterns.size());
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const Pattern& pattern = layer.patterns[p];
    const PatternIdx pi = PatternIdx::at(p);
    auto mode = mode_of_route_type(pattern.route_type);
    // The mode is tested for presence before it is read, since a route type may have none. Air is
    // ruled out even when the caller lists it, and a pattern with no services never runs because
    // any_of over an empty range is false.
    bool runs = mode && *mode != M::AIR && std::count(modes.begin(), modes.end(), *mode) > 0 &&
                std::any_of(pattern.services.begin(), pattern.services.end(),
                            [&](uint32_t s) { return active[s] != 0; });
    ASSERT_EQ(t.runs(pi), runs);
    ASSERT_EQ(t.pattern_trips(pi).has_value(), runs);
    EXPECT_EQ(t.runs_scheduled(pi), runs && pattern.has_scheduled_trips);
    EXPECT_EQ(t.runs_frequency(pi), runs && pattern.has_frequency_trips);
    const PatternSchedule s = t.schedule(pi);
    // A pattern that does not run must still answer every accessor, with empty lists and a
    // schedule of 0 stops and 0 trips. The loop moves on here because there is no PatternTrips to
    // dereference below.
    if (!runs) {
      EXPECT_TRUE(t.stop_flags(pi).empty());
      EXPECT_EQ(s.stops(), 0u);
      EXPECT_EQ(s.trips(), 0u);
      EXPECT_TRUE(t.frequency_trips(pi).empty());
      EXPECT_TRUE(t.scheduled_trips(pi).empty());
      EXPECT_TRUE(t.frequency_trip_positions(pi).empty());
      continue;
    }
    // Positions in the pattern's own trip list, kept in that order. Entry i of `sched` is also
    // trip i of the schedule, which is how the time checks below get from a schedule row back to
    // its trip.
    std::vector<TripIdx> sched, freq;
    for (size_t i = 0; i < pattern.trips.size(); ++i) {
      const Trip& trip = pattern.trips[i];
      if (!active[trip.service]) continue;
      (trip.frequencies.empty() ? sched : freq).push_back(TripIdx::at(i));
    }
    const PatternTrips trips = *t.pattern_trips(pi);
    ASSERT_EQ(std::vector<TripIdx>(trips.scheduled.begin(), trips.scheduled.end()), sched);
    ASSERT_EQ(std::vector<TripIdx>(trips.frequency.begin(), trips.frequency.end()), freq);
    EXPECT_EQ(trips.sorted, t.sorted(pi));
    ASSERT_EQ(s.stops(), pattern.stops.size());
    const auto flags = t.stop_flags(pi);
    ASSERT_EQ(flags.size(), pattern.stops.size());
    for (size_t q = 0; q < flags.size(); ++q) {
      EXPECT_EQ((flags[q] & DayTimetable::kPickup) != 0, pattern.pickup_allowed[q]) << q;
      EXPECT_EQ((flags[q] & DayTimetable::kDropOff) != 0, pattern.drop_off_allowed[q]) << q;
    }
    ASSERT_EQ(s.trips(), sched.size());
    // Recomputes the sorted flag from departures alone: at each stop no trip may leave before the
    // one ahead of it in the list. Comparing neighbours is enough because the order is transitive.
    // Equal departures pass, and with no trip or one trip the flag stays true.
    bool sorted = true;
    for (size_t i = 0; i < sched.size(); ++i) {
      const Trip& trip = pattern.trips[sched[i].pos()];
      for (size_t q = 0; q < pattern.stops.size(); ++q) {
        // Each time is read twice, by trip and stop and then through the slice of one stop, so
        // both ways into the stored times must agree.
        ASSERT_EQ(s.arrival(i, q), trip.arrivals[q]) << trip.trip_id << " at " << q;
        ASSERT_EQ(s.departure(i, q), trip.departures[q]) << trip.trip_id << " at " << q;
        ASSERT_EQ(s.arrivals_at(q)[i], trip.arrivals[q]);
        ASSERT_EQ(s.departures_at(q)[i], trip.departures[q]);
        if (i > 0 && pattern.trips[sched[i - 1].pos()].departures[q] > trip.departures[q])
          sorted = false;
      }
    }
    EXPECT_EQ(trips.sorted, sorted);
    const auto infos = t.frequency_trips(pi);
    ASSERT_EQ(infos.size(), freq.size());
    for (size_t k = 0; k < freq.size(); ++k) {
      const Trip& trip = pattern.trips[freq[k].pos()];
      // The bounds come from the departures only and need at least one, as both iterators are
      // dereferenced. The whole list is searched because a trip's times may be out of order.
      auto [lo, hi] = std::minmax_element(trip.departures.begin(), trip.departures.end());
      EXPECT_EQ(infos[k].earliest_departure, *lo);
      EXPECT_EQ(infos[k].latest_departure, *hi);
      // Unequal lengths settle the answer at once and keep the loop from reading past the shorter
      // list. Otherwise the trip must leave each stop no earlier than it arrives, and reach each
      // stop no earlier than it left the one before. Arriving at 20 after leaving at 50 makes it
      // false.
      bool monotone = trip.arrivals.size() == trip.departures.size();
      for (size_t q = 0; monotone && q < trip.arrivals.size(); ++q)
        monotone = trip.departures[q] >= trip.arrivals[q] &&
                   (q == 0 || trip.arrivals[q] >= trip.departures[q - 1]);
      EXPECT_EQ(infos[k].monotone, monotone);
    }
  }
}

// gtest's ASSERT macros need a function returning void, so a refused build is recorded with
// ADD_FAILURE and a default timetable is returned in its place.
DayTimetable build_ok(const TransitLayer& layer, const ServiceFlags& active,
                      const std::vector<M>& modes = kAll) {
  auto r = day_timetable(layer, active, modes);
  if (!r.ok()) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return std::move(r).value();
}

// A build that succeeds gives the text "(no error)", so a refusal that fails to happen shows up as
// a plain string mismatch.
std::string build_error(const TransitLayer& layer, const ServiceFlags& active,
                        const std::vector<M>& modes = kAll) {
  auto r = day_timetable(layer, active, modes);
  return r.ok() ? "(no error)" : r.error();
}

TEST(DayTimetable, TripsOfTheDateStopMajor) {
  // Service 0 runs, service 1 does not.
  TransitLayer layer = layer_of(
      {
          pattern_with(
              3,
              {scheduled_trip("a", 0, {100, 200, 300}), scheduled_trip("off", 1, {150, 250, 350}),
               frequency_trip("f", 0, {0, 120, 300}), scheduled_trip("b", 0, {400, 500, 600}),
               scheduled_trip("c", 0, {700, 800, 900})}),
          pattern_with(2, {scheduled_trip("x", 1, {10, 20})}),     // no active service
          pattern_with(2, {scheduled_trip("t", 0, {10, 20})}, 0),  // tram
          pattern_with(2, {frequency_trip("only-f", 0, {0, 60}),   // frequency only today
                           scheduled_trip("s-off", 1, {5, 6})}),
          pattern_with(2, {scheduled_trip("air", 0, {1, 2})}, 1100),  // never ridden
          pattern_with(2, {}),                                        // no trips at all
      },
      2);
  // Trip 3 is "b", which departs at 400, 500 and 600. Giving it earlier arrivals makes the two
  // sets of times differ, so a mix-up of arrivals and departures would be caught.
  layer.patterns[0].trips[3].arrivals = {390, 495, 590};  // dwell times
  const ServiceFlags active{1, 0};
  const std::vector<M> bus_only{M::BUS};
  const DayTimetable t = build_ok(layer, active, bus_only);
  expect_matches_layer(layer, active, bus_only, t);

  const PatternIdx p0 = PatternIdx::at(0);
  const PatternTrips trips = *t.pattern_trips(p0);
  EXPECT_EQ(std::vector<TripIdx>(trips.scheduled.begin(), trips.scheduled.end()),
            (std::vector<TripIdx>{TripIdx(0), TripIdx(3), TripIdx(4)}));
  EXPECT_EQ(std::vector<TripIdx>(trips.frequency.begin(), trips.frequency.end()),
            std::vector<TripIdx>{TripIdx(2)});
  EXPECT_TRUE(trips.sorted);
  const PatternSchedule s = t.schedule(p0);
  // Stop-major: the three trips' times at one stop are adjacent.
  EXPECT_EQ(std::vector<int32_t>(s.departures_at(1).begin(), s.departures_at(1).end()),
            (std::vector<int32_t>{200, 500, 800}));
  EXPECT_EQ(std::vector<int32_t>(s.arrivals_at(2).begin(), s.arrivals_at(2).end()),
            (std::vector<int32_t>{300, 590, 900}));
  // The first argument counts today's scheduled trips, not the pattern's. Trip 1 here is "b", at
  // position 3 of the pattern, because "off" does not run and "f" runs by frequency.
  EXPECT_EQ(s.arrival(1, 0), 390);
  EXPECT_EQ(s.departure(1, 0), 400);
  const auto info = t.frequency_trips(p0);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].earliest_departure, 0);
  EXPECT_EQ(info[0].latest_departure, 300);
  EXPECT_TRUE(info[0].monotone);

  EXPECT_FALSE(t.runs(PatternIdx::at(1)));                             // its service is off
  EXPECT_FALSE(t.runs(PatternIdx::at(2)));                             // tram not asked for
  EXPECT_FALSE(t.runs(PatternIdx::at(4)));                             // air
  EXPECT_FALSE(t.runs(PatternIdx::at(5)));                             // no trips, no services
  EXPECT_TRUE(build_ok(layer, active, kAll).runs(PatternIdx::at(2)));  // with every mode

  // Only a frequency trip runs today: no scheduled trip, but the pattern's
  // stop count, and runs_scheduled as the pattern was built.
  const PatternIdx p3 = PatternIdx::at(3);
  EXPECT_TRUE(t.runs(p3));
  EXPECT_TRUE(t.pattern_trips(p3)->scheduled.empty());
  EXPECT_TRUE(t.pattern_trips(p3)->sorted);
  EXPECT_EQ(t.schedule(p3).stops(), 2u);
  EXPECT_EQ(t.schedule(p3).trips(), 0u);
  EXPECT_TRUE(t.runs_scheduled(p3));
  EXPECT_TRUE(t.runs_frequency(p3));
  EXPECT_GT(t.memory_bytes(), 0u);

  // Nothing runs on a date without services.
  const DayTimetable none = build_ok(layer, ServiceFlags{0, 0});
  expect_matches_layer(layer, ServiceFlags{0, 0}, kAll, none);
  for (size_t p = 0; p < layer.patterns.size(); ++p) EXPECT_FALSE(none.runs(PatternIdx::at(p)));
}

TEST(DayTimetable, SortedFlag) {
  // The expected flag is written out for each case besides being recomputed by
  // expect_matches_layer. In the last case "a" and "b" are in order, but "b" leaves the middle
  // stop at 210 and "c" at 205, so one pair at one stop is enough to clear the flag.
  struct Case {
    const char* name;
    std::vector<Trip> trips;
    bool sorted;
  } cases[] = {
      {"overtaking at the last stop",
       {scheduled_trip("a", 0, {100, 200, 400}), scheduled_trip("b", 0, {150, 250, 350})},
       false},
      {"equal departures",
       {scheduled_trip("a", 0, {100, 200, 300}), scheduled_trip("b", 0, {100, 200, 300})},
       true},
      {"one trip", {scheduled_trip("a", 0, {100, 200, 300})}, true},
      {"overtaking trip not running today",
       {scheduled_trip("a", 0, {100, 200, 400}), scheduled_trip("b", 1, {150, 250, 350}),
        scheduled_trip("c", 0, {160, 260, 460})},
       true},
      {"a frequency trip between does not count",
       {scheduled_trip("a", 0, {100, 200, 300}), frequency_trip("f", 0, {0, 10, 20}),
        scheduled_trip("b", 0, {110, 210, 310})},
       true},
      {"overtaking three trips on",
       {scheduled_trip("a", 0, {100, 200, 300}), scheduled_trip("b", 0, {110, 210, 310}),
        scheduled_trip("c", 0, {120, 205, 320})},
       false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two services are needed because one case puts its overtaking trip on service 1, which is
    // off. What remains is 100, 200, 400 followed by 160, 260, 460, and that is sorted.
    TransitLayer layer = layer_of({pattern_with(3, std::move(c.trips))}, 2);
    const ServiceFlags active{1, 0};
    const DayTimetable t = build_ok(layer, active);
    expect_matches_layer(layer, active, kAll, t);
    EXPECT_EQ(t.sorted(PatternIdx::at(0)), c.sorted);
  }
}

TEST(DayTimetable, FrequencyTripBounds) {
  Trip dwell = frequency_trip("dwell", 0, {0, 120, 300});
  // Waits of 30 at the first two stops keep the trip monotone: it arrives at 120 after leaving at
  // 30, and at 300 after leaving at 150. The earliest departure becomes 30 rather than the first
  // arrival, 0.
  dwell.departures = {30, 150, 300};
  Trip backwards = frequency_trip("backwards", 0, {0, 120, 300});
  backwards.arrivals = {0, 120, 310};  // arrives after it leaves stop 2
  Trip early_arrival = frequency_trip("early", 0, {0, 120, 300});
  early_arrival.arrivals = {0, 20, 300};
  early_arrival.departures = {50, 120, 300};  // reaches stop 1 before it leaves stop 0
  Trip short_departures = frequency_trip("short", 0, {0, 120, 300});
  short_departures.departures = {0, 400};
  Trip unordered = frequency_trip("unordered", 0, {0, 120, 300});
  // The latest departure, 500, is at the middle stop, so taking the last entry would give 300. The
  // trip also reaches stop 2 at 300, before it has left stop 1, and so is not monotone.
  unordered.departures = {0, 500, 300};
  unordered.arrivals = {0, 120, 300};
  TransitLayer layer = layer_of(
      {pattern_with(3, {dwell, backwards, early_arrival, short_departures, unordered})}, 1);
  const ServiceFlags active{1};
  const DayTimetable t = build_ok(layer, active);
  expect_matches_layer(layer, active, kAll, t);
  const auto info = t.frequency_trips(PatternIdx::at(0));
  ASSERT_EQ(info.size(), 5u);
  struct Expect {
    int32_t earliest, latest;
    bool monotone;
  } expected[] = {
      {30, 300, true}, {0, 300, false}, {50, 300, false}, {0, 400, false}, {0, 500, false}};
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(info[k].earliest_departure, expected[k].earliest);
    EXPECT_EQ(info[k].latest_departure, expected[k].latest);
    EXPECT_EQ(info[k].monotone, expected[k].monotone);
  }
}

// Pins which fault is reported when a layer has several. A bad headway in any pattern comes first,
// even on a trip whose service is off. After that the patterns are taken in order, and the first
// one with an unsupported route type or a wrong number of times decides.
TEST(DayTimetable, Refusals) {
  const std::string headway_end =
      "; public transport cannot be routed on a network with such an entry: give it a positive "
      "headway_secs in frequencies.txt and build the network again";
  Trip short_arrivals = scheduled_trip("short-a", 0, {1, 2});
  Trip short_departures = scheduled_trip("short-d", 0, {1, 2, 3});
  short_departures.departures = {1, 2, 3, 4};
  Trip never_runs_short = scheduled_trip("off-short", 1, {1});
  Trip zero_headway_off = frequency_trip("zero", 1, {0, 60, 120}, 0);
  // The smallest int32_t, written as a subtraction because 2147483648 itself does not fit in a
  // 32-bit int. The message has to print it in full.
  Trip negative_headway = frequency_trip("neg", 0, {0, 60, 120}, -2147483647 - 1);
  Trip frequency_short = frequency_trip("f-short", 0, {0});  // not checked against the stops
  frequency_short.departures = {0, 5};

  struct Case {
    const char* name;
    IdxVec<PatternIdx, Pattern> patterns;
    std::vector<M> modes;
    std::string error;
  };
  Case cases[] = {
      {"zero headway on a trip that never runs",
       {pattern_with(3, {scheduled_trip("ok", 0, {1, 2, 3})}), pattern_with(3, {zero_headway_off})},
       kAll,
       "trip 'zero' runs by frequency with a headway_secs of 0" + headway_end},
      {"headway before an earlier pattern's route type",
       {pattern_with(3, {scheduled_trip("ok", 0, {1, 2, 3})}, 1600),
        pattern_with(3, {negative_headway})},
       kAll,
       "trip 'neg' runs by frequency with a headway_secs of -2147483648" + headway_end},
      {"route type 1600 whatever the modes",
       {pattern_with(3, {scheduled_trip("ok", 1, {1, 2, 3})}, 1600)},
       {M::FERRY},
       "unsupported GTFS route_type 1600"},
      {"arrivals short of the stops",
       {pattern_with(3, {short_arrivals})},
       kAll,
       "trip short-a has 2 times for 3 stops"},
      {"departures longer than the arrivals",
       {pattern_with(3, {short_departures})},
       kAll,
       "trip short-d has 4 times for 3 stops"},
      {"the first pattern decides: times before route type",
       {pattern_with(3, {short_arrivals}), pattern_with(3, {}, -1)},
       kAll,
       "trip short-a has 2 times for 3 stops"},
      {"the first pattern decides: route type before times",
       {pattern_with(3, {}, -1), pattern_with(3, {short_arrivals})},
       kAll,
       "unsupported GTFS route_type -1"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message is compared, so any change to its wording must be made here as well.
    EXPECT_EQ(build_error(layer_of(std::move(c.patterns), 2), ServiceFlags{1, 0}, c.modes),
              c.error);
  }

  // Trips the date leaves out, and frequency trips, are not held to the
  // pattern's stop count; a pattern that does not run is not either.
  TransitLayer lenient = layer_of(
      {pattern_with(3, {never_runs_short, frequency_short, scheduled_trip("ok", 0, {1, 2, 3})}),
       pattern_with(3, {short_arrivals}, 2)},
      2);
  // The second pattern has route type 2 and an active trip with 2 times for 3 stops. Asking for
  // buses alone keeps it from running; with rail among the modes the build would be refused.
  const std::vector<M> bus_only{M::BUS};
  const DayTimetable t = build_ok(lenient, ServiceFlags{1, 0}, bus_only);
  EXPECT_EQ(t.schedule(PatternIdx::at(0)).trips(), 1u);
  // "f-short" is the only frequency trip. It has two departures against one arrival, so it is
  // accepted but not monotone.
  EXPECT_FALSE(t.frequency_trips(PatternIdx::at(0))[0].monotone);
  EXPECT_FALSE(t.runs(PatternIdx::at(1)));
}

// Layers of the shared feeds, a few dates each (first and last days, removed
// and added dates, weekdays and weekends, a date beyond the calendars), all
// modes and two smaller sets: every pattern's flags, trip lists and times
// read through the accessors equal what the layer's trips say.
TEST(DayTimetableShared, MatchesTheLayersTrips) {
  struct Area {
    std::vector<std::string> feeds;
    std::vector<uint32_t> dates;
  } areas[] = {
      {{"atlanta/atlanta-blue-green-line.gtfs.zip"}, {20210814, 20210906, 20210913, 20211209}},
      {{"cobb-county/cobblinc-bus-30-only.gtfs.zip", "cobb-county/marta-bus-856-only.gtfs.zip"},
       {20210906, 20210913, 20211125, 20211126, 20220131}},
      {{"beatty/sample-feed.zip"}, {20070101, 20070604, 20100102, 20110101}},
  };
  const std::vector<M> bus_only{M::BUS};
  const std::vector<M> rail{M::SUBWAY, M::RAIL};
  for (const Area& area : areas) {
    SCOPED_TRACE(area.feeds[0]);
    const testing::LayerBuild b = testing::build_shared_layer(area.feeds);
    ASSERT_FALSE(b.error.has_value()) << *b.error;
    ASSERT_FALSE(b.layer.patterns.empty());
    // Totals over all dates and mode sets of one area. A single date may have nothing running, but
    // if nothing ever ran, expect_matches_layer would only have compared empty results, so the
    // totals are required to be positive at the end.
    size_t running = 0, scheduled = 0, frequency = 0;
    for (uint32_t date : area.dates) {
      SCOPED_TRACE(date);
      const ServiceFlags active = active_services(b.layer, date, weekday_index(date));
      for (const std::vector<M>* modes : {&kAll, &bus_only, &rail}) {
        const DayTimetable t = build_ok(b.layer, active, *modes);
        expect_matches_layer(b.layer, active, *modes, t);
        for (size_t p = 0; p < t.pattern_count(); ++p) {
          const PatternIdx pi = PatternIdx::at(p);
          running += t.runs(pi);
          scheduled += t.scheduled_trips(pi).size();
          frequency += t.frequency_trips(pi).size();
        }
      }
    }
    EXPECT_GT(running, 0u);
    EXPECT_GT(scheduled, 0u);
    // Frequency trips are required only of a layer that has them; for the others a total of 0 is
    // correct.
    if (b.layer.has_frequencies) EXPECT_GT(frequency, 0u);
  }
}

}  // namespace
}  // namespace velkora
