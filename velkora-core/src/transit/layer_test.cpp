/*
 * Builds one small layer, checks that check_layer_invariants accepts it, then damages a copy per
 * table entry and compares the message that comes back. two_feed_layer hands the same feed to the
 * builder twice, so feed b repeats feed a at higher indexes: stops 0 to 2 then 3 to 5, patterns 0
 * and 1 then 2 and 3. The table relies on these numbers, so an edit to the feed text can move the
 * indexes it names. The last test covers the stop-to-pattern lists and their refill.
 */
#include "transit/layer.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "transit_fixture.hpp"

namespace velkora {
namespace {

// Two feeds of two patterns each: one trip with frequency entries (pattern
// 0 of its feed) and a scheduled trip pair over a shape with stop positions.
TransitLayer two_feed_layer() {
  // Service Z has no trips; it gives a feed a second service, so that renaming S to ZZ puts the
  // two out of order. T1 and T2 leave at 8:00 and 9:00, which fixes their order in pattern 1.
  const GtfsFeed f = testing::feed_of({
      {"agency.txt", "agency_id,agency_name\nA,Agency\n"},
      {"stops.txt", "stop_id,stop_lat,stop_lon\n1,45,7\n2,45.001,7\n3,45.002,7\n"},
      {"routes.txt", "route_id,route_type\nR,3\nQ,0\n"},
      {"trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,SH\nR,S,T2,SH\nQ,S,F1,\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,shape_dist_traveled\n"
       "T1,8:00:00,8:00:00,1,1,0\nT1,8:01:00,8:02:00,2,2,50\n"
       "T2,9:00:00,9:00:00,1,1,0\nT2,9:01:00,9:02:00,2,2,50\n"
       "F1,8:00:00,8:00:00,3,1,\nF1,8:05:00,8:05:00,1,2,\n"},
      {"frequencies.txt",
       "trip_id,start_time,end_time,headway_secs\nF1,7:00:00,9:00:00,600\nF1,6:00:00,7:00:00,900\n"},
      {"shapes.txt",
       "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n"
       "SH,45,7,1,0\nSH,45.002,7,2,100\n"},
      {"calendar_dates.txt", "service_id,date,exception_type\nS,20240102,1\nZ,20240103,1\n"},
  });
  auto b = testing::build_layer({{"a", &f}, {"b", &f}});
  // A fatal assertion needs a function that returns void, so a failed build is only recorded here
  // and the layer is still returned.
  EXPECT_FALSE(b.error.has_value());
  return std::move(b.layer);
}

TEST(TransitLayerInvariants, ABuiltLayerPassesAndEachBrokenInvariantIsNamed) {
  const TransitLayer good = two_feed_layer();
  ASSERT_EQ(good.patterns.size(), 4u);
  // The streamed text is evaluated only when the assertion fails, so the dereference does not meet
  // an empty optional.
  ASSERT_FALSE(check_layer_invariants(good).has_value()) << *check_layer_invariants(good);
  struct Break {
    const char* what;
    const char* text;  // what the check says
    std::function<void(TransitLayer&)> change;
  } breaks[] = {
      {"a stop name too few", "the per-stop columns differ in length",
       [](TransitLayer& t) { t.stop_names.pop_back(); }},
      {"stops out of byte order", "stops 0 and 1 are not in byte order of stop_id",
       [](TransitLayer& t) { std::swap(t.stop_ids[StopIdx(0)], t.stop_ids[StopIdx(1)]); }},
      {"a stop of no feed", "stop 4 is not in the range of any feed in order",
       [](TransitLayer& t) { t.stop_ids[StopIdx(4)] = "c:2"; }},
      {"services out of order in a feed", "services are not in byte order of service_id within each feed",
       [](TransitLayer& t) { t.service_ids[ServiceIdx(0)] = "ZZ"; }},
      {"a pattern over two feeds", "pattern 1: stops of two feeds",
       [](TransitLayer& t) { t.patterns[PatternIdx(1)].stops[0] = 3; }},
      {"a trip's service of another feed", "pattern 2: a service of another feed",
       [](TransitLayer& t) {
         t.patterns[PatternIdx(1)].trips[0].service = 2;
         t.patterns[PatternIdx(1)].services = {0, 2};
       }},
      {"trips unsorted", "pattern 1: trips are not sorted by first departure, then trip_id",
       [](TransitLayer& t) {
         // T2 at 9:00 now stands before T1 at 8:00. Both run on service S, so the pattern's
         // service list still fits.
         std::swap(t.patterns[PatternIdx(1)].trips[0], t.patterns[PatternIdx(1)].trips[1]);
       }},
      {"times backwards", "pattern 1: trip 'T1' leaves before it arrives",
       [](TransitLayer& t) { t.patterns[PatternIdx(1)].trips[0].departures[1] = 0; }},
      {"frequency entries unsorted",
       "pattern 0: trip 'F1' has frequency entries out of order or sharing a start time",
       [](TransitLayer& t) {
         // The feed text lists the 7:00 entry before the 6:00 one, but the built layer holds them
         // by start time, so the swap puts 7:00 first.
         auto& f = t.patterns[PatternIdx(0)].trips[0].frequencies;
         std::swap(f[0], f[1]);
       }},
      {"a frequency trip not starting at 0",
       "pattern 0: trip 'F1' runs by frequency but its first arrival is not 0",
       [](TransitLayer& t) {
         auto& trip = t.patterns[PatternIdx(0)].trips[0];
         // Arrivals and departures shift by the same 1, so no departure falls before its arrival
         // and only the first arrival, now 1 instead of 0, is wrong.
         for (auto& v : trip.arrivals) v += 1;
         for (auto& v : trip.departures) v += 1;
       }},
      {"pattern flags", "pattern 0: flags do not match its trips",
       [](TransitLayer& t) { t.patterns[PatternIdx(0)].has_scheduled_trips = true; }},
      {"layer flags", "the layer's flags do not match its patterns",
       [](TransitLayer& t) { t.has_frequencies = false; }},
      {"pattern services", "pattern 1: services are not those of its trips, ascending",
       [](TransitLayer& t) { t.patterns[PatternIdx(1)].services.clear(); }},
      {"route of another route_id", "pattern 0: its route has another route_id or route_type",
       [](TransitLayer& t) { t.routes[RouteIdx(0)].route_id = "X"; }},
      {"route of another route_type", "pattern 0: its route has another route_id or route_type",
       [](TransitLayer& t) { t.routes[RouteIdx(0)].route_type = 7; }},
      {"routes not in first-use order", "pattern 0: routes are not in the order of first use",
       [](TransitLayer& t) {
         // Routes and the patterns' references to them are swapped together: pattern 0 still
         // reaches its own route, now at index 1, so the route_id check holds and only the order
         // of first use is broken.
         std::swap(t.routes[RouteIdx(0)], t.routes[RouteIdx(1)]);
         std::swap(t.pattern_route[PatternIdx(0)], t.pattern_route[PatternIdx(1)]);
       }},
      {"an unused shape", "a shape that no pattern uses",
       [](TransitLayer& t) {
         // Appended at the end, so the shapes already in use keep their positions.
         t.shapes.push_back({{7, 45}, {7, 46}});
       }},
      {"stop positions too few", "pattern 1: stop positions are not one per stop",
       [](TransitLayer& t) { t.pattern_shape_positions[PatternIdx(1)]->pop_back(); }},
      {"a position past the shape", "pattern 1: a position past the last point",
       [](TransitLayer& t) {
         (*t.pattern_shape_positions[PatternIdx(1)])[1] = {1, 0.5f};
       }},
      {"patterns_of_stop", "patterns_of_stop does not list the patterns of stop 0",
       [](TransitLayer& t) { t.patterns_of_stop[StopIdx(0)].pop_back(); }},
  };
  for (const auto& b : breaks) {
    // A fresh copy for each entry keeps one change from hiding the next.
    TransitLayer t = good;
    b.change(t);
    // An undetected change shows up as the text "passes". Comparing the whole message also fails a
    // change that is caught by some other check than the intended one.
    EXPECT_EQ(check_layer_invariants(t).value_or("passes"), b.text) << b.what;
  }
}

TEST(TransitLayerInvariants, PatternsOfStopListEachPatternOnce) {
  TransitLayer t = two_feed_layer();
  // Feed a's first pattern (F1, first by trip_id) serves stops 2 and 0, its
  // second (T1, T2) stops 0 and 1.
  EXPECT_EQ(t.patterns_of_stop[StopIdx(0)], (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(t.patterns_of_stop[StopIdx(2)], (std::vector<uint32_t>{0}));
  EXPECT_EQ(t.patterns_of_stop[StopIdx(5)], (std::vector<uint32_t>{2}));
  // Pattern 1 now visits stop 0 twice. The refill must list it once and replace the old entries:
  // {0, 1}, not {0, 1, 1} or the old list with the new one behind it.
  t.patterns[PatternIdx(1)].stops = {0, 1, 0};
  fill_patterns_of_stop(t);
  EXPECT_EQ(t.patterns_of_stop[StopIdx(0)], (std::vector<uint32_t>{0, 1}));
}

}  // namespace
}  // namespace velkora
