/*
 * These tests drive the transit build through GTFS tables written as text, and check the layer or
 * the refusal text that comes back. A Feed starts as a small valid timetable; a test swaps whole
 * tables, load() turns them into a GtfsFeed and build() runs the transit build on it, giving a
 * LayerBuild with an optional error, the counts per feed and the layer. The error has to be
 * checked first, since a refused build leaves only part of a layer. Later tests run real feeds
 * against a reference file, and compare stop positions with a slower search written independently
 * of the build.
 */
#include "transit/build.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "numerics_reference.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

using testing::build_layer;
using testing::feed_of;
using testing::LayerBuild;

// The smallest int32_t, written as a subtraction because 2147483648 does not fit an int before the
// minus sign is applied. The tests below show it as the value a number or time has after loading
// when its text cannot be read, for example the end_date "x" or the start_time "x".
constexpr int32_t kMin = -2147483647 - 1;
const std::string kEnding(kTransitBuildEnding);

// A small feed: three stops along a meridian, one agency, one route, one
// weekday service and one trip T1 at 08:00, 08:05, 08:10. Tests replace
// whole tables.
struct Feed {
  // The tables form a feed that builds without a refusal, so a test that replaces one table knows
  // which change caused the outcome. The shape_id of T1 is empty, so no pattern has a shape unless
  // a test replaces trips.txt as well as adding shapes.txt.
  std::map<std::string, std::string> tables = {
      {"agency.txt", "agency_id,agency_name\nA,Agency A\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon\n1,One,45.000,7.0\n2,Two,45.001,7.0\n3,Three,45.002,7.0\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\nR,A,R1,Route One,3\n"},
      {"trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
       "T1,08:00:00,08:00:00,1,1,,\nT1,08:05:00,08:05:00,2,2,,\nT1,08:10:00,08:10:00,3,3,,\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "S,1,1,1,1,1,0,0,20240101,20241231\n"},
  };
  // Replaces the table as a whole, header included, or adds one that the default feed does not
  // have, such as frequencies.txt. It returns the same object, so calls chain even on a temporary
  // Feed(); the reference is good until the end of that full expression, which is why the results
  // are built or copied within it.
  Feed& with(const std::string& file, std::string text) {
    tables[file] = std::move(text);
    return *this;
  }
  Feed& without(const std::string& file) {
    tables.erase(file);
    return *this;
  }
  GtfsFeed load() const { return feed_of(testing::FeedTables(tables.begin(), tables.end())); }
  // The default name "f" is what puts "f:" before the stop ids that the tests expect. The loaded
  // feed is a local that ends with this call, so a test that needs the GtfsFeed afterwards calls
  // load() and build_layer itself.
  LayerBuild build(const std::string& name = "f") const {
    const GtfsFeed f = load();
    return build_layer({{name, &f}});
  }
};

// Unlike the default stop_times.txt, this header ends in a shape_dist_traveled column. Rows from
// st() have exactly these eight fields, so they belong under this header and not under the default
// one.
const std::string kStopTimesHeader =
    "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type,shape_dist_"
    "traveled\n";

// One stop_times.txt row.
std::string st(const std::string& trip, int seq, const std::string& stop, const std::string& arr,
               const std::string& dep, const std::string& pickup = "", const std::string& drop = "",
               const std::string& dist = "") {
  // The parameters do not follow the column order: sequence and stop come before the times in the
  // call and after them in the row. st("T1", 2, "3", "8:01:00", "8:02:00") gives
  // "T1,8:01:00,8:02:00,3,2,,,". Empty strings leave the type codes and the distance blank.
  return trip + "," + arr + "," + dep + "," + stop + "," + std::to_string(seq) + "," + pickup + "," + drop +
         "," + dist + "\n";
}

// A trip over the three stops leaving at `t` seconds (one minute per stop).
std::string three_stops(const std::string& trip, int64_t t, const std::string& pickup2 = "") {
  // All of the time goes into the seconds field, which the reader accepts beyond 59: "0:0:36000"
  // loads as 36000, the same as 10:00:00. This lets a test state a departure as a plain number of
  // seconds.
  auto time = [](int64_t s) { return "0:0:" + std::to_string(s); };
  // Only the middle stop takes the pickup code, so two trips made with different codes share route
  // and stops and differ in that one value.
  return st(trip, 1, "1", time(t), time(t)) + st(trip, 2, "2", time(t + 60), time(t + 60), pickup2) +
         st(trip, 3, "3", time(t + 120), time(t + 120));
}

// Gives the ids in the stored order, which is the order after the sort by first departure, so a
// comparison checks the sort as well as which trips joined the pattern.
std::vector<std::string> trip_ids(const Pattern& p) {
  std::vector<std::string> ids;
  for (const auto& t : p.trips) ids.push_back(t.trip_id);
  return ids;
}

// ---- refusals ---------------------------------------------------------------

TEST(TransitBuild, EveryRefusalTextExactly) {
  const std::string freq_header = "trip_id,start_time,end_time,headway_secs\n";
  // The cases start from the valid default feed and change just the tables that lead to the
  // refusal. An unreadable type code has already become the smallest int32_t, so its message
  // prints -2147483648 and not the original "x". The two frequency messages end in advice about
  // frequencies.txt and do not carry kEnding. The latitude 91 counts as no valid coordinate, and
  // it matters there because stop 3 is next to the untimed stop time of stop 2.
  struct Case {
    const char* what;
    Feed feed;
    std::string text;
  } cases[] = {
      {"trip without route_id", Feed().with("trips.txt", "route_id,service_id,trip_id\n,S,T1\n"),
       "trip 'T1' has no route_id" + kEnding},
      {"pickup_type -1", Feed().with("stop_times.txt", kStopTimesHeader + three_stops("T1", 28800, "-1")),
       "trip 'T1' has the pickup or drop-off type -1, which is not a GTFS code" + kEnding},
      {"unreadable drop_off_type",
       Feed().with("stop_times.txt", kStopTimesHeader + st("T1", 1, "1", "8:00:00", "8:00:00", "0", "x") +
                                         st("T1", 2, "2", "8:01:00", "8:01:00")),
       "trip 'T1' has the pickup or drop-off type -2147483648, which is not a GTFS code" + kEnding},
      {"trip without service_id", Feed().with("trips.txt", "route_id,service_id,trip_id\nR,,T1\n"),
       "trip 'T1' has no service_id" + kEnding},
      {"route naming none of two agencies",
       Feed()
           .with("agency.txt", "agency_id,agency_name\nA,Agency A\nB,Agency B\n")
           .with("routes.txt", "route_id,agency_id,route_type\nR,,3\n"),
       "route 'R' names none of the 2 agencies of the feed" + kEnding},
      {"shape of one point",
       Feed()
           .with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,SH\n")
           .with("shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\nSH,45,7,1\n"),
       "shape 'SH' of trip 'T1' has a single point" + kEnding},
      {"shape without coordinates",
       Feed()
           .with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,SH\n")
           .with("shapes.txt",
                 "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\nSH,45,,1\nSH,45.1,7,2\n"),
       "trip 'T1' has a stop or a shape without coordinates" + kEnding},
      {"stop without coordinates on a shaped trip",
       Feed()
           .with("stops.txt", "stop_id,stop_lat,stop_lon\n1,45,7\n2,,7\n3,45.002,7\n")
           .with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,SH\n")
           .with("shapes.txt",
                 "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\nSH,45,7,1\nSH,45.1,7,2\n"),
       "trip 'T1' has a stop or a shape without coordinates" + kEnding},
      {"stop without coordinates next to an untimed stop time",
       Feed()
           .with("stops.txt", "stop_id,stop_lat,stop_lon\n1,45,7\n2,45.001,7\n3,91,7\n")
           .with("stop_times.txt", kStopTimesHeader + st("T1", 1, "1", "8:00:00", "8:00:00") +
                                       st("T1", 2, "2", "", "") + st("T1", 3, "3", "8:10:00", "8:10:00")),
       "stop '3' of trip 'T1', next to a stop time without a time, has no valid coordinates" + kEnding},
      {"frequency starts 2^31 apart",
       Feed().with("frequencies.txt",
                   freq_header + "T1,0:0:-2147483647,0:0:-2147483000,600\nT1,0:0:1,1:00:00,600\n"),
       "the frequency entries of trip 'T1' have start times that cannot be put in order (2^31 seconds or "
       "more "
       "apart, or unreadable ones mixed with others); correct their start_time in frequencies.txt"},
      {"frequency starts 0 and 3600 with an unreadable one",
       Feed().with("frequencies.txt",
                   freq_header + "T1,0:00:00,1:00:00,600\nT1,1:00:00,2:00:00,600\nT1,x,3:00:00,600\n"),
       "the frequency entries of trip 'T1' have start times that cannot be put in order (2^31 seconds or "
       "more "
       "apart, or unreadable ones mixed with others); correct their start_time in frequencies.txt"},
  };
  for (const auto& c : cases) {
    LayerBuild b = c.feed.build();
    // A fatal check, because the next line reads the error; it ends the test at the first case
    // that builds, and the streamed text says which one.
    ASSERT_TRUE(b.error.has_value()) << c.what;
    EXPECT_EQ(*b.error, c.text) << c.what;
  }
}

// T1 leaves at 2147482648. With T2 at -1000 the gap is 2147482648 + 1000 = 2147483648, exactly
// 2^31, and the feed is refused; with T2 at -999 it is 2147483647, the largest difference an
// int32_t holds, and the trips are sorted. The pair pins the limit to the second.
TEST(TransitBuild, FirstDeparturesJustUnderTwoToTheThirtyOneApartAreSorted) {
  for (int64_t low : {-1000, -999}) {
    Feed f;
    f.with("trips.txt", "route_id,service_id,trip_id\nR,S,T1\nR,S,T2\n")
        .with("stop_times.txt",
              kStopTimesHeader + st("T1", 1, "1", "0:0:2147482648", "0:0:2147482648") +
                  st("T1", 2, "2", "0:0:2147482700", "0:0:2147482700") +
                  st("T2", 1, "1", "0:0:" + std::to_string(low), "0:0:" + std::to_string(low)) +
                  st("T2", 2, "2", "0:0:0", "0:0:0"));
    LayerBuild b = f.build();
    if (low == -1000) {
      ASSERT_TRUE(b.error.has_value());
      EXPECT_EQ(
          *b.error,
          "the trips of route 'R' leave at times so far apart (2^31 seconds or more) that they cannot be "
          "sorted; correct their stop times");
    } else {
      ASSERT_FALSE(b.error.has_value()) << *b.error;
      ASSERT_EQ(b.layer.patterns.size(), 1u);
      // T1 is first by trip_id but leaves about 2^31 seconds later, so T2 has to come first. A
      // difference that overflowed would turn this order round.
      EXPECT_EQ(trip_ids(b.layer.patterns[0]), (std::vector<std::string>{"T2", "T1"}));
    }
  }
}

// A refusal that comes later in the loop than a counting rule never fires
// for a counted trip; a route that no new pattern needs is never resolved.
TEST(TransitBuild, CountedTripsAndUnusedRoutesAreNotRefused) {
  // No service_id and no stop times: counted, not refused.
  LayerBuild b = Feed().with("trips.txt", "route_id,service_id,trip_id\nR,S,T1\nR,,T2\n").build();
  // T2 has neither a service_id nor stop times, and the test for stop times comes first, so it is
  // counted. The same empty service_id on T1, which has stop times, is one of the refusals above.
  // Swapping the two checks would refuse this feed.
  ASSERT_FALSE(b.error) << *b.error;
  EXPECT_EQ(b.counts[0][kWithoutStopTimes], 1u);
  // Two agencies, a route with an empty agency_id that no trip uses.
  b = Feed()
          .with("agency.txt", "agency_id,agency_name\nA,Agency A\nB,Agency B\n")
          .with("routes.txt", "route_id,agency_id,route_type\nR,A,3\nR2,,3\n")
          .build();
  ASSERT_FALSE(b.error) << *b.error;
  // Only R is present, since T1 needs it for its pattern. R2 is never looked up, so its empty
  // agency_id beside two agencies does no harm.
  ASSERT_EQ(b.layer.routes.size(), 1u);
  EXPECT_EQ(b.layer.routes[RouteIdx(0)].agency_id, "A");
  // A one-point shape that no new pattern needs.
  b = Feed()
          .with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,\n")
          .with("shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\nSH,45,7,1\n")
          .build();
  // The shape_id of T1 is empty, so nothing asks for SH and the test for a single point is not
  // reached.
  ASSERT_FALSE(b.error) << *b.error;
  EXPECT_TRUE(b.layer.shapes.empty());
}

// ---- stops, services, routes ------------------------------------------------

TEST(TransitBuild, StopsInByteOrderWithTheLastRowOfARepeatedId) {
  // Byte order puts "10" before "9", because '1' sorts below '9'; a numeric order would swap them.
  // Of the two rows for stop 10 the later one counts in full, name and coordinates together. The
  // stop times of the default T1 remain in the feed, but without a row in trips.txt they make no
  // pattern.
  LayerBuild b = Feed()
                     .with("stops.txt",
                           "stop_id,stop_name,stop_lat,stop_lon\n10,First ten,1,2\n9,Nine,3,4\n"
                           "10,Last ten,5,6\nx,,,\n")
                     .with("trips.txt", "route_id,service_id,trip_id\n")
                     .build();
  ASSERT_FALSE(b.error) << *b.error;
  const TransitLayer& t = b.layer;
  ASSERT_EQ(t.stop_ids.size(), 3u);
  EXPECT_EQ(t.stop_ids, (IdxVec<StopIdx, std::string>{"f:10", "f:9", "f:x"}));
  EXPECT_EQ(t.stop_names[StopIdx(0)], "Last ten");
  EXPECT_EQ(t.stop_lat[StopIdx(0)], 5);
  EXPECT_EQ(t.stop_lon[StopIdx(0)], 6);
  EXPECT_EQ(t.stop_names[StopIdx(1)], "Nine");
  EXPECT_FALSE(t.stop_names[StopIdx(2)].has_value());
  // Empty coordinates load as NaN, and NaN does not equal itself, so an equality check could not
  // confirm this. Such a stop is accepted here because no trip needs its position; the refusals
  // above cover the trips that do.
  EXPECT_TRUE(std::isnan(t.stop_lat[StopIdx(2)]) && std::isnan(t.stop_lon[StopIdx(2)]));
  // The vector has one entry per stop, in step with stop_ids, and the transit build leaves each of
  // them at -1.
  EXPECT_EQ(t.stop_vertex, (IdxVec<StopIdx, int32_t>{-1, -1, -1}));
  // A feed without trips: stops and services, no patterns, neither flag.
  EXPECT_TRUE(t.patterns.empty());
  // Services are appended whether or not a trip uses them, so S is there with no trips at all. The
  // two flags come from kept trips and stay false.
  EXPECT_EQ(t.services.size(), 1u);
  EXPECT_FALSE(t.has_frequencies || t.has_schedules);
}

TEST(TransitBuild, ServicesFromCalendarsAndCalendarDates) {
  // The ids of both calendar files form one sorted list: B and W come from calendar.txt, Feb and
  // Only from calendar_dates.txt alone. W has two calendar rows and two rows for 20240301, which
  // shows which of the repeated rows counts.
  LayerBuild b =
      Feed()
          .with("calendar.txt",
                "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                "W,1,0,1,0,1,0,1,20240101,20241231\nW,0,0,0,0,0,0,0,20250101,20251231\nB,1,1,1,1,1,1,1,,x\n")
          .with("calendar_dates.txt",
                "service_id,date,exception_type\nFeb,20240230,1\nW,20240301,2\n"
                "W,20240301,1\nW,20240302,1\nOnly,20240401,1\n")
          .with("trips.txt", "route_id,service_id,trip_id\n")
          .build();
  ASSERT_FALSE(b.error) << *b.error;
  const TransitLayer& t = b.layer;
  EXPECT_EQ(t.service_ids, (IdxVec<ServiceIdx, std::string>{"B", "Feb", "Only", "W"}));
  const Service& bad = t.services[ServiceIdx(0)];
  EXPECT_TRUE(bad.has_calendar);
  // An empty date and an unreadable one load differently: the empty start_date becomes 0, while
  // the end_date "x" becomes kMin. Neither makes the feed unusable.
  EXPECT_EQ(bad.start_date, 0);
  EXPECT_EQ(bad.end_date, kMin);
  // 30 February adds no exception, but the service exists, without a calendar.
  const Service& feb = t.services[ServiceIdx(1)];
  EXPECT_FALSE(feb.has_calendar);
  EXPECT_TRUE(feb.exceptions.empty());
  EXPECT_FALSE(t.services[ServiceIdx(2)].has_calendar);
  // The exceptions map a date to a flag: exception_type 1 is stored as true and 2 as false.
  EXPECT_EQ(t.services[ServiceIdx(2)].exceptions.at(20240401), true);
  // The first calendar row and the first row of each date win.
  const Service& w = t.services[ServiceIdx(3)];
  EXPECT_EQ(w.start_date, 20240101);
  EXPECT_EQ(w.end_date, 20241231);
  // The array starts on Monday, in the order of the columns. The second row of W would have made
  // all seven entries false, so this also shows that the rows are not merged.
  EXPECT_EQ(w.weekdays, (std::array<bool, 7>{true, false, true, false, true, false, true}));
  EXPECT_EQ(w.exceptions.size(), 2u);
  // The rows for this date are type 2 and then type 1, and the first one holds, giving false. This
  // is the opposite of stops.txt, where the last row of a repeated id wins.
  EXPECT_EQ(w.exceptions.at(20240301), false);
  EXPECT_EQ(w.exceptions.at(20240302), true);
}

TEST(TransitBuild, RoutesTakeTheirAgency) {
  // R names an agency X that none of the cases contains, while R2 names A. With at most one agency
  // in the feed the named id makes no difference, so both routes are expected to get the same
  // values in each case.
  const std::string routes =
      "route_id,agency_id,route_short_name,route_long_name,route_type\nR,X,,Long,700\nR2,A,2,,3\n";
  const std::string trips = "route_id,service_id,trip_id\nR,S,T1\nR2,S,T2\n";
  const std::string stop_times = kStopTimesHeader + three_stops("T1", 100) + three_stops("T2", 200);
  struct Case {
    const char* agency;  // agency.txt, or null for none
    // An absent value means the route has no agency id or name at all. This differs from the id
    // "NONE", which a route gets when its agency exists but has an empty agency_id.
    std::optional<std::string> id1, name1, id2, name2;
  } cases[] = {
      // One agency without agency_id: every route gets it, whatever it names.
      {"agency_id,agency_name\n,Only agency\n", "NONE", "Only agency", "NONE", "Only agency"},
      // One agency with an id: a route naming another still gets it.
      {"agency_id,agency_name\nA,\n", "A", std::nullopt, "A", std::nullopt},
      // Two rows without agency_id are one agency, the later name.
      {"agency_id,agency_name\n,First\n,Second\n", "NONE", "Second", "NONE", "Second"},
      // No agency at all.
      {nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"agency_id,agency_name\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Feed f;
    f.with("routes.txt", routes).with("trips.txt", trips).with("stop_times.txt", stop_times);
    // A null pointer removes agency.txt altogether, while the last case keeps the file with a
    // header and no rows. Both have to give routes without an agency.
    if (c.agency)
      f.with("agency.txt", c.agency);
    else
      f.without("agency.txt");
    LayerBuild b = f.build();
    ASSERT_FALSE(b.error) << *b.error;
    const auto& r = b.layer.routes;
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[RouteIdx(0)].route_id, "R");
    EXPECT_EQ(r[RouteIdx(0)].agency_id, c.id1) << (c.agency ? c.agency : "none");
    EXPECT_EQ(r[RouteIdx(0)].agency_name, c.name1);
    EXPECT_EQ(r[RouteIdx(1)].agency_id, c.id2);
    EXPECT_EQ(r[RouteIdx(1)].agency_name, c.name2);
    EXPECT_FALSE(r[RouteIdx(0)].route_short_name.has_value());
    EXPECT_EQ(r[RouteIdx(0)].route_long_name, "Long");
    EXPECT_EQ(r[RouteIdx(0)].route_type, 700);
    EXPECT_EQ(r[RouteIdx(1)].route_short_name, "2");
    // The pattern carries the route_type of its route as well, here the 700 that is stored
    // unchanged in the route.
    EXPECT_EQ(b.layer.patterns[PatternIdx(0)].route_type, 700);
  }
  // Two agencies: a route naming one of them gets it; a route with an empty
  // agency_id is refused once a trip makes a pattern of it.
  LayerBuild b = Feed()
                     .with("agency.txt", "agency_id,agency_name\nA,Agency A\nB,Agency B\n")
                     .with("routes.txt", routes)
                     .with("trips.txt", "route_id,service_id,trip_id\nR2,S,T2\n")
                     .with("stop_times.txt", stop_times)
                     .build();
  ASSERT_FALSE(b.error) << *b.error;
  // Trips.txt lists only T2, so R2 is the first and only route to enter the layer and takes index
  // 0, although it is second in routes.txt.
  EXPECT_EQ(b.layer.routes[RouteIdx(0)].agency_name, "Agency A");
  b = Feed()
          .with("agency.txt", "agency_id,agency_name\nA,Agency A\nB,Agency B\n")
          .with("routes.txt", routes)
          .with("trips.txt", trips)
          .with("stop_times.txt", stop_times)
          .build();
  // T1 is back in this build and needs R, whose agency X is neither A nor B. The refusal has the
  // same text as for a route with an empty agency_id, and it stops the build before T2 is reached.
  ASSERT_TRUE(b.error.has_value());
  EXPECT_EQ(*b.error, "route 'R' names none of the 2 agencies of the feed" + kEnding);
}

// ---- patterns and trips -------------------------------------------------------

TEST(TransitBuild, PatternsGroupByRouteStopsAndTypeCodes) {
  // T1 and T3 alike; T2 has pickup_type 3 at stop 2 (a pattern of its own,
  // pickup still allowed); T4 has pickup_type 1 there; T5 serves the stops
  // the other way.
  const std::string stop_times = kStopTimesHeader + three_stops("T1", 36000) + three_stops("T2", 36000, "3") +
                                 three_stops("T3", 30000, "0") + three_stops("T4", 1000, "1") +
                                 st("T5", 1, "3", "9:00:00", "9:00:00") +
                                 st("T5", 2, "1", "9:10:00", "9:10:00");
  // The trips stand in reverse order in the file, yet T1 has to make the first pattern, because
  // trips are taken by trip_id. T3 gives pickup_type "0" and T1 leaves it empty; the two mean the
  // same code and share a pattern.
  LayerBuild b =
      Feed()
          .with("trips.txt", "route_id,service_id,trip_id\nR,S,T5\nR,S,T4\nR,S,T3\nR,S,T2\nR,S,T1\n")
          .with("stop_times.txt", stop_times)
          .build();
  ASSERT_FALSE(b.error) << *b.error;
  const auto& p = b.layer.patterns;
  ASSERT_EQ(p.size(), 4u);
  // Patterns in the order their first trip (by trip_id) made them.
  EXPECT_EQ(trip_ids(p[PatternIdx(0)]), (std::vector<std::string>{"T3", "T1"}));
  EXPECT_EQ(trip_ids(p[PatternIdx(1)]), (std::vector<std::string>{"T2"}));
  EXPECT_EQ(trip_ids(p[PatternIdx(2)]), (std::vector<std::string>{"T4"}));
  EXPECT_EQ(trip_ids(p[PatternIdx(3)]), (std::vector<std::string>{"T5"}));
  EXPECT_EQ(p[PatternIdx(1)].pickup_allowed, (std::vector<bool>{true, true, true}));
  // Code 1 forbids boarding at the middle stop, while code 3 of the pattern before it still allows
  // it. Those two patterns are kept apart from the first by the code itself and not by this flag,
  // since code 3 gives the same flags as code 0.
  EXPECT_EQ(p[PatternIdx(2)].pickup_allowed, (std::vector<bool>{true, false, true}));
  // The stops are indexes into the layer and not feed ids: "3" is index 2 and "1" is index 0, in
  // the order of travel.
  EXPECT_EQ(p[PatternIdx(3)].stops, (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(p[PatternIdx(0)].trips[1].arrivals, (std::vector<int32_t>{36000, 36060, 36120}));
  EXPECT_EQ(b.layer.pattern_route, (IdxVec<PatternIdx, RouteIdx>(4, RouteIdx(0))));
  // build_transit_layer does not fill patterns_of_stop, so this list comes from the build_layer
  // helper. Pattern 3 runs from stop 3 straight to stop 1, so it is absent here and present in the
  // list of stop index 2.
  EXPECT_EQ(b.layer.patterns_of_stop[StopIdx(1)], (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(b.layer.patterns_of_stop[StopIdx(2)], (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(b.layer.has_schedules);
  EXPECT_FALSE(b.layer.has_frequencies);
}

TEST(TransitBuild, EqualFirstDeparturesKeepTripIdOrder) {
  LayerBuild b = Feed()
                     .with("trips.txt", "route_id,service_id,trip_id\nR,S,T2\nR,S,T1\nR,S,T0\n")
                     .with("stop_times.txt", kStopTimesHeader + three_stops("T2", 28800) +
                                                 three_stops("T1", 28800) + three_stops("T0", 28801))
                     .build();
  ASSERT_FALSE(b.error) << *b.error;
  // T0 is first by trip_id but leaves one second later, so it goes last. T1 and T2 tie at 28800
  // and keep their trip_id order, although the file lists T2 first; an unstable sort could swap
  // them.
  EXPECT_EQ(trip_ids(b.layer.patterns[PatternIdx(0)]), (std::vector<std::string>{"T1", "T2", "T0"}));
}

TEST(TransitBuild, TripsLeftOutByKind) {
  const std::string trips =
      "route_id,service_id,trip_id\n"
      "R,S,A_no_stop_times\nR,S,B_unknown_stop\nQ,S,C_unknown_route\nR,X,D_unknown_service\n"
      "R,S,E_untimed_end\nR,S,F_backwards\nR,S,G_no_frequency\nR,S,H_flex\nR,S,I_kept\nR,S,I_kept\n";
  const std::string stop_times =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence,location_id\n"
      "B_unknown_stop,8:00:00,8:00:00,1,1,\nB_unknown_stop,8:01:00,8:01:00,9,2,\n"
      "C_unknown_route,8:00:00,8:00:00,1,1,\n"
      "D_unknown_service,8:00:00,8:00:00,1,1,\nD_unknown_service,8:01:00,8:01:00,3,2,\n"
      "E_untimed_end,8:00:00,8:00:00,1,1,\nE_untimed_end,,,2,2,\n"
      "F_backwards,8:00:00,8:00:00,1,1,\nF_backwards,7:59:00,7:59:00,2,2,\n"
      "G_no_frequency,8:00:00,8:00:00,1,1,\nG_no_frequency,8:01:00,8:01:00,2,2,\n"
      "H_flex,8:00:00,8:00:00,1,1,zone\n"
      // Stop times of a trip that trips.txt does not have are never looked at.
      "Z_unknown_trip,8:00:00,8:00:00,9,1,\n"
      // Repeated stop_sequence 2: the last row counts (times in order).
      "I_kept,8:00:00,8:00:00,1,1,\nI_kept,7:00:00,7:00:00,2,2,\nI_kept,8:01:00,8:02:00,2,2,\n";
  LayerBuild b = Feed()
                     .with("trips.txt", trips)
                     .with("stop_times.txt", stop_times)
                     .with("frequencies.txt",
                           "trip_id,start_time,end_time,headway_secs\nG_no_frequency,9:00:00,8:00:00,600\n")
                     .build();
  ASSERT_FALSE(b.error) << *b.error;
  // Seven ones also prove that H_flex added nothing: if it were counted under some kind, that
  // entry would be 2.
  EXPECT_EQ(b.counts[0], (LeftOutCounts{1, 1, 1, 1, 1, 1, 1}));
  const auto& p = b.layer.patterns;
  // D_unknown_service made its pattern before it was counted: the pattern
  // stays without trips, services or flags.
  ASSERT_EQ(p.size(), 2u);
  // Index 0 belongs to the stops 1 and 3 of D_unknown_service, which comes before I_kept by
  // trip_id. Code that walks the patterns therefore has to allow for one without trips.
  EXPECT_TRUE(p[PatternIdx(0)].trips.empty());
  EXPECT_TRUE(p[PatternIdx(0)].services.empty());
  EXPECT_FALSE(p[PatternIdx(0)].has_scheduled_trips || p[PatternIdx(0)].has_frequency_trips);
  EXPECT_EQ(trip_ids(p[PatternIdx(1)]), (std::vector<std::string>{"I_kept"}));
  // The second departure is 8:02:00, or 28920, from the last row with stop_sequence 2. Had the
  // 7:00:00 row counted, the trip would run backwards in time and be left out like F.
  EXPECT_EQ(p[PatternIdx(1)].trips[0].departures, (std::vector<int32_t>{28800, 28920}));
  // Q is not in routes.txt, and both patterns belong to R, so a single route is stored.
  EXPECT_EQ(b.layer.routes.size(), 1u);
}

// Entries are sorted by start time, the first of equal starts stays and an entry whose end is
// below its start is dropped. An unreadable start is kMin, and it lands after 3600 and 7200 but
// before -7200 and -3600. That is the order a 32-bit difference gives: kMin - 3600 wraps round to
// a positive number, while kMin + 7200 stays negative. Beside a start of 0 the gap is exactly
// 2^31, which is the refusal tested above.
TEST(TransitBuild, FrequencyEntries) {
  struct Case {
    const char* rows;             // frequencies.txt rows of T1
    std::vector<int32_t> starts;  // the entries' start times
    std::vector<int32_t> headways;
  } cases[] = {
      {"T1,1:00:00,2:00:00,600\nT1,1:00:00,3:00:00,900\nT1,2:00:00,4:00:00,300\n", {3600, 7200}, {600, 300}},
      {"T1,2:00:00,3:00:00,600\nT1,x,5:00:00,60\nT1,1:00:00,2:00:00,300\n",
       {3600, 7200, kMin},
       {300, 600, 60}},
      {"T1,0:0:-3600,1:00:00,600\nT1,,5:00:00,60\nT1,0:0:-7200,2:00:00,300\nT1,y,,1\n",
       {kMin, -7200, -3600},
       {60, 300, 600}},
      // Only unreadable starts: the first stays; an unreadable end is below
      // a readable start and drops the entry.
      {"T1,,,5\nT1,x,1:00:00,6\n", {kMin}, {5}},
      {"T1,1:00:00,,5\nT1,2:00:00,3:00:00,6\n", {7200}, {6}},
  };
  for (const auto& c : cases) {
    LayerBuild b =
        Feed()
            .with("frequencies.txt", std::string("trip_id,start_time,end_time,headway_secs\n") + c.rows)
            .with("stop_times.txt", kStopTimesHeader + three_stops("T1", 36000))
            .build();
    ASSERT_FALSE(b.error) << *b.error;
    // Reading with at() makes a pattern without trips fail the test with an exception instead of
    // reading past the end of the vector.
    const Trip& t = b.layer.patterns[PatternIdx(0)].trips.at(0);
    std::vector<int32_t> starts, headways;
    for (const auto& e : t.frequencies) {
      starts.push_back(e.start_time);
      headways.push_back(e.headway_secs);
    }
    EXPECT_EQ(starts, c.starts) << c.rows;
    EXPECT_EQ(headways, c.headways) << c.rows;
    // Times after the trip's own first arrival.
    EXPECT_EQ(t.arrivals, (std::vector<int32_t>{0, 60, 120}));
    // Although T1 also has stop times at 36000, its frequency entries make it a frequency trip and
    // not a scheduled one, so has_schedules stays false.
    EXPECT_TRUE(b.layer.has_frequencies);
    EXPECT_FALSE(b.layer.has_schedules);
    EXPECT_TRUE(b.layer.patterns[PatternIdx(0)].has_frequency_trips);
  }
  // Every row ends before it starts: left out.
  LayerBuild b =
      Feed()
          .with("frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT1,2:00:00,1:00:00,600\n")
          .build();
  ASSERT_FALSE(b.error) << *b.error;
  // The trip is dropped altogether. It does not fall back to running once at its own stop times.
  EXPECT_EQ(b.counts[0][kNoFrequencyEntry], 1u);
}

TEST(TransitBuild, TwoFeedsNeverMerge) {
  const GtfsFeed one =
      Feed().with("stops.txt", "stop_id,stop_lat,stop_lon\n1,45,7\n2,45.001,7\n3,45.002,7\n").load();
  // The same feed goes in twice under two names, so each id in it collides with itself. The prefix
  // keeps the stop ids apart; the service ids stay equal as text, and only their indexes tell them
  // apart.
  LayerBuild b = build_layer({{"a", &one}, {"b", &one}});
  ASSERT_FALSE(b.error) << *b.error;
  const TransitLayer& t = b.layer;
  EXPECT_EQ(t.stop_ids, (IdxVec<StopIdx, std::string>{"a:1", "a:2", "a:3", "b:1", "b:2", "b:3"}));
  EXPECT_EQ(t.service_ids, (IdxVec<ServiceIdx, std::string>{"S", "S"}));
  ASSERT_EQ(t.patterns.size(), 2u);
  // The indexes of the second feed are shifted by what the first one added: three stops make its
  // stops 3, 4 and 5, and one service makes its service 1. A lookup kept over from the first feed
  // would show up here as 0, 1, 2.
  EXPECT_EQ(t.patterns[PatternIdx(1)].stops, (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(t.patterns[PatternIdx(1)].services, (std::vector<uint32_t>{1}));
  EXPECT_EQ(t.pattern_route, (IdxVec<PatternIdx, RouteIdx>{RouteIdx(0), RouteIdx(1)}));
  EXPECT_EQ(t.routes.size(), 2u);
  EXPECT_EQ(t.patterns_of_stop[StopIdx(3)], (std::vector<uint32_t>{1}));
}

// ---- shapes --------------------------------------------------------------------

TEST(TransitBuild, ShapesAndStopPositions) {
  // The rows of SA are out of order on purpose: sequence 3 at 300 comes before sequence 2 at 100.
  // Sorted, its distances are 0, 100 and 300, and the points and the distances have to be put in
  // the same order. SB has no distances.
  const std::string shapes =
      "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n"
      "SA,45.000,7,1,0\nSA,45.003,7,3,300\nSA,45.001,7,2,100\n"
      "SB,45.000,7.001,1,\nSB,45.002,7.001,2,\n";
  const std::string trips = "route_id,service_id,trip_id,shape_id\nR,S,T2,SB\nR,S,T1,SA\nR,S,T3,SB\n";
  // T1's stops lie before the shape's first distance, exactly at its second
  // and beyond its last.
  const std::string stop_times =
      kStopTimesHeader + st("T1", 1, "1", "8:00:00", "8:00:00", "", "", "-5") +
      st("T1", 2, "2", "8:01:00", "8:01:00", "", "", "100") +
      st("T1", 3, "3", "8:02:00", "8:02:00", "", "", "350") +
      st("T2", 1, "1", "9:00:00", "9:00:00", "", "", "0") +
      st("T2", 2, "2", "9:01:00", "9:01:00", "", "", "50") +
      st("T2", 3, "3", "9:02:00", "9:02:00", "", "", "250") + st("T3", 1, "1", "9:30:00", "9:30:00") +
      st("T3", 2, "2", "9:31:00", "9:31:00") + st("T3", 3, "3", "9:32:00", "9:32:00");
  LayerBuild b =
      Feed().with("shapes.txt", shapes).with("trips.txt", trips).with("stop_times.txt", stop_times).build();
  ASSERT_FALSE(b.error) << *b.error;
  const TransitLayer& t = b.layer;
  // One pattern: its shape is the first trip's by trip_id (T1: SA), with
  // positions from the distances.
  ASSERT_EQ(t.patterns.size(), 1u);
  // SB is named by T2 and T3, but they join a pattern that already exists, so their shape is never
  // added.
  ASSERT_EQ(t.shapes.size(), 1u);
  EXPECT_EQ(t.pattern_shape[PatternIdx(0)], ShapeIdx(0));
  EXPECT_EQ(t.shapes[ShapeIdx(0)], (std::vector<ShapePoint>{{7, 45.000}, {7, 45.001}, {7, 45.003}}));
  ASSERT_TRUE(t.pattern_shape_positions[PatternIdx(0)].has_value());
  const auto& pos = *t.pattern_shape_positions[PatternIdx(0)];
  ASSERT_EQ(pos.size(), 3u);
  // A distance of -5 lies before the first point and is held at the start of the shape, not
  // extended backwards beyond it.
  EXPECT_EQ(pos[0].segment, 0u);
  EXPECT_EQ(pos[0].fraction, 0.0f);
  EXPECT_EQ(pos[1].segment, 1u);  // at the end of segment 0
  EXPECT_EQ(pos[1].fraction, 0.0f);
  EXPECT_EQ(pos[2].segment, 2u);  // beyond the last distance: the last point
  EXPECT_EQ(pos[2].fraction, 0.0f);

  // Without T1, T2 makes the pattern with SB, which has no distances: no
  // positions, and its coordinates are complete.
  b = Feed()
          .with("shapes.txt", shapes)
          .with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T2,SB\nR,S,T3,SA\n")
          .with("stop_times.txt", stop_times)
          .build();
  ASSERT_FALSE(b.error) << *b.error;
  EXPECT_EQ(b.layer.shapes[ShapeIdx(0)], (std::vector<ShapePoint>{{7.001, 45.000}, {7.001, 45.002}}));
  // The stop times of T2 do have distances (0, 50 and 250). The shape has none, and both sides are
  // needed for positions.
  EXPECT_FALSE(b.layer.pattern_shape_positions[PatternIdx(0)].has_value());
  // A shape_id without points: no shape.
  b = Feed().with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,NOPE\n").build();
  // An unknown shape_id is treated like an empty one, not as a reason to refuse the feed.
  ASSERT_FALSE(b.error) << *b.error;
  EXPECT_FALSE(b.layer.pattern_shape[PatternIdx(0)].has_value());
  EXPECT_TRUE(b.layer.shapes.empty());
}

TEST(TransitBuild, StopPositionFractions) {
  // Distances 0, 100, 100, 300: a stop at 50 lies halfway along segment 0,
  // one at 100 at the end of segment 0, one at 200 halfway along segment 2.
  const std::string shapes =
      "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n"
      "SA,45.000,7,1,0\nSA,45.001,7,2,100\nSA,45.0011,7,3,100\nSA,45.003,7,4,300\n";
  // Segment 1 runs from 100 to 100 and has no length. Taking the first segment that ends at or
  // after the stop picks segment 0 for the stop at 100, which avoids dividing 0 by 0. The others
  // work out as 50 / 100 and (200 - 100) / (300 - 100), both exactly 0.5, so plain equality is
  // enough for the floats.
  const std::string stop_times = kStopTimesHeader + st("T1", 1, "1", "8:00:00", "8:00:00", "", "", "50") +
                                 st("T1", 2, "2", "8:01:00", "8:01:00", "", "", "100") +
                                 st("T1", 3, "3", "8:02:00", "8:02:00", "", "", "200");
  LayerBuild b = Feed()
                     .with("shapes.txt", shapes)
                     .with("trips.txt", "route_id,service_id,trip_id,shape_id\nR,S,T1,SA\n")
                     .with("stop_times.txt", stop_times)
                     .build();
  ASSERT_FALSE(b.error) << *b.error;
  const auto& pos = *b.layer.pattern_shape_positions[PatternIdx(0)];
  EXPECT_EQ(pos[0].segment, 0u);
  EXPECT_EQ(pos[0].fraction, 0.5f);
  EXPECT_EQ(pos[1].segment, 1u);
  EXPECT_EQ(pos[1].fraction, 0.0f);
  EXPECT_EQ(pos[2].segment, 2u);
  EXPECT_EQ(pos[2].fraction, 0.5f);
}

// ---- the shared feeds ------------------------------------------------------------

struct Expected {
  std::string feed;
  bool refused = false;
  std::string text;               // refusal
  // The order has to match numbers_of, because the two vectors are compared whole: six sizes
  // followed by seven counts, 13 in all. It stays empty for a refused feed.
  std::vector<uint64_t> numbers;  // stops services routes shapes patterns trips, then the seven counts
};

std::vector<Expected> expected_outcomes() {
  std::ifstream in(testing::reference_file("transit_layer/expected.tsv"));
  // A non-fatal check, since GoogleTest's ASSERT macros work only in functions that return void.
  // If the file cannot be opened the list comes back empty, and the size check in the test that
  // follows stops there.
  EXPECT_TRUE(in) << "reference outcomes missing";
  std::vector<Expected> out;
  std::string line;
  while (std::getline(in, line)) {
    Expected e;
    std::istringstream ls(line);
    std::string kind;
    std::getline(ls, e.feed, '\t');
    std::getline(ls, kind, '\t');
    // A line holds the feed, a tab, the kind, a tab and the rest. After "refused" the rest of the
    // line is the message, taken whole with its spaces; after any other kind it is read as numbers
    // until none is left.
    e.refused = kind == "refused";
    if (e.refused) {
      std::getline(ls, e.text);
    } else {
      uint64_t v;
      while (ls >> v) e.numbers.push_back(v);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string archive_of(const std::string& rel) {
  const std::string path = testing::shared_data(rel);
  // Some shared feeds are folders of tables and are zipped here, so that both forms go through the
  // same archive loader.
  return std::filesystem::is_directory(path) ? testing::zip_folder(path) : testing::read_file(path);
}

std::vector<uint64_t> numbers_of(const LayerBuild& b) {
  const TransitLayer& t = b.layer;
  uint64_t trips = 0;
  for (const auto& p : t.patterns) trips += p.trips.size();
  std::vector<uint64_t> n = {t.stop_ids.size(), t.services.size(), t.routes.size(),
                             t.shapes.size(),   t.patterns.size(), trips};
  // left_out_totals is not touched by build_transit_layer; the build_layer helper fills it. Over
  // two feeds it has to hold the sum of both, which the test of two feeds together relies on.
  for (uint64_t c : t.left_out_totals) n.push_back(c);
  return n;
}

// Every shared feed the loader reads builds, or is refused, as the
// independent Python replay of the rules predicts.
TEST(TransitBuildShared, EveryFeedAgreesWithTheIndependentReplay) {
  VK_REQUIRE_SHARED_DATA();
  const auto expected = expected_outcomes();
  // Without this, an empty or cut-off reference file would leave the loop with little to do and
  // the test would still pass. The count of built feeds at the end guards in the same way against
  // a list made up mostly of refusals.
  ASSERT_GE(expected.size(), 50u);
  size_t built = 0;
  for (const Expected& e : expected) {
    const std::string bytes = archive_of(e.feed);
    ASSERT_FALSE(bytes.empty()) << e.feed;
    auto load = load_feed(e.feed, testing::as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
    ASSERT_TRUE(load.ok()) << load.error().text();
    LayerBuild b = build_layer({{"feed", &load->feed}});
    if (e.refused) {
      ASSERT_TRUE(b.error.has_value()) << e.feed;
      EXPECT_EQ(*b.error, e.text) << e.feed;
      // After a refusal the layer holds only part of the feed, so its sizes mean nothing and are
      // not compared.
      continue;
    }
    ASSERT_FALSE(b.error.has_value()) << e.feed << ": " << *b.error;
    EXPECT_EQ(numbers_of(b), e.numbers) << e.feed;
    ++built;
  }
  EXPECT_GE(built, 50u);
}

TEST(TransitBuildShared, CobbCountyFeedsTogether) {
  VK_REQUIRE_SHARED_DATA();
  const auto expected = expected_outcomes();
  // Thirteen sums, one for each number of a feed. Adding them up is right because feeds never
  // merge: not a stop, route or service is shared between the two. A name that is not in the
  // reference would add nothing, and the comparison would then fail.
  std::vector<uint64_t> sum(13, 0);
  std::vector<GtfsFeed> feeds;
  const char* names[] = {"cobb-county/cobblinc-bus-30-only.gtfs.zip",
                         "cobb-county/marta-bus-856-only.gtfs.zip"};
  for (const char* rel : names) {
    for (const Expected& e : expected)
      if (e.feed == rel)
        for (size_t k = 0; k < sum.size(); ++k) sum[k] += e.numbers.at(k);
    const std::string bytes = archive_of(rel);
    auto load = load_feed(rel, testing::as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
    ASSERT_TRUE(load.ok());
    // The feeds are moved into the vector first, and their addresses are taken only after the
    // loop, since a push_back may move the elements to new storage.
    feeds.push_back(std::move(load->feed));
  }
  LayerBuild b = build_layer({{"cobblinc", &feeds[0]}, {"marta", &feeds[1]}});
  ASSERT_FALSE(b.error.has_value()) << *b.error;
  EXPECT_EQ(numbers_of(b), sum);
  // The second feed's indexes follow the first's.
  LayerBuild first = build_layer({{"cobblinc", &feeds[0]}});
  const size_t stops0 = first.layer.stop_ids.size(), services0 = first.layer.services.size();
  // rfind with position 0 tests for a prefix only. The index is the number of stops of the first
  // feed, so this is the first stop the second feed added.
  EXPECT_EQ(b.layer.stop_ids[StopIdx::at(stops0)].rfind("marta:", 0), 0u);
  // Building the first feed alone gives the sizes at which the second one starts. The pattern at
  // that index is the first one the second feed made, and its stops, service and route all have to
  // point past what the first feed added.
  const Pattern& p = b.layer.patterns[PatternIdx::at(first.layer.patterns.size())];
  EXPECT_GE(p.stops[0], stops0);
  EXPECT_GE(p.services.at(0), services0);
  EXPECT_GE(b.layer.pattern_route[PatternIdx::at(first.layer.patterns.size())].pos(),
            first.layer.routes.size());
}

// Checks every pattern's stop positions against a search over all segments
// of its shape for the first one whose end distance is not below the stop's
// (else the last one): a pattern has positions exactly when its shape and the
// trip that made it (the smallest trip_id of its trips) carry every distance.
// Gives the number of stops checked and of those outside the shape's range.
std::pair<size_t, size_t> check_positions_by_search(const GtfsFeed& f, const TransitLayer& t) {
  std::map<std::string, const GtfsTrip*> trips;
  for (const auto& trip : f.trips) trips[trip.trip_id] = &trip;
  size_t checked = 0, outside = 0;
  for (size_t p = 0; p < t.patterns.size(); ++p) {
    const Pattern& pt = t.patterns[PatternIdx::at(p)];
    // Without trips there is nothing to tell which trip made the pattern, so it cannot be checked.
    if (pt.trips.empty()) continue;
    // The trips are sorted by departure, so the first in the list need not be the one that made
    // the pattern. Trips were taken by trip_id, so the smallest id is the maker, provided the
    // maker itself was kept.
    std::string first = pt.trips[0].trip_id;
    for (const auto& trip : pt.trips) first = std::min(first, trip.trip_id);
    const GtfsTrip& trip = *trips.at(first);
    std::map<int32_t, double> stop_dist;
    // Assigning by stop_sequence lets a later row replace an earlier one, the same rule the build
    // follows for a repeated sequence. The map also puts the stops in order of travel.
    for (const auto& s : f.stop_times)
      if (s.trip_id == first) stop_dist[s.stop_sequence] = s.shape_dist_traveled;
    auto shape = f.shape_distances.find(trip.shape_id);
    bool usable = shape != f.shape_distances.end() && t.pattern_shape[PatternIdx::at(p)].has_value();
    // One NaN among the shape's distances, or the trip's on the line below, is enough for the
    // pattern to have no positions at all; there is no partial result.
    if (usable)
      for (const auto& [q, d] : shape->second) usable = usable && !std::isnan(d);
    for (const auto& [q, d] : stop_dist) usable = usable && !std::isnan(d);
    const auto& got = t.pattern_shape_positions[PatternIdx::at(p)];
    EXPECT_EQ(got.has_value(), usable) << "pattern " << p;
    if (!usable || !got) continue;
    std::vector<double> d;
    for (const auto& [q, v] : shape->second) d.push_back(v);
    EXPECT_EQ(got->size(), stop_dist.size());
    if (got->size() != stop_dist.size()) continue;
    size_t i = 0;
    for (const auto& [q, s] : stop_dist) {
      std::vector<size_t> candidates;
      // Collects each segment that ends at or after the stop and keeps the first. With the
      // distances 0, 100, 100, 300, a stop at 100 gives 0, 1 and 2 and takes 0; a stop at 200
      // gives only 2; a stop at 350 gives none and takes the last segment, d.size() - 2 = 2. That
      // subtraction needs two points, and the build refuses a shape with one.
      for (size_t j = 0; j + 1 < d.size(); ++j)
        if (s <= d[j + 1]) candidates.push_back(j);
      const size_t j = candidates.empty() ? d.size() - 2 : candidates.front();
      double fr = (s - d[j]) / (d[j + 1] - d[j]);
      if (s < d.front() || s > d.back()) ++outside;
      // NaN is kept out of the clamp because std::max(0.0, NaN) would turn it into 0. It comes up
      // only when segment 0 has no length and the stop lies exactly on it, giving 0 / 0. In a
      // later segment the stop is strictly beyond the start, so a zero length gives infinity,
      // which clamps to 1.
      if (!std::isnan(fr)) fr = std::min(1.0, std::max(0.0, fr));
      // The end of a segment is written as the start of the next, so a point has one form only.
      // For the last point this gives an index one past the last segment: a shape of three points
      // has the segments 0 and 1, and its end is segment 2 with fraction 0. The test for 1 is made
      // on the double, before rounding to float.
      const ShapePosition want = fr == 1.0 ? ShapePosition{static_cast<uint32_t>(j + 1), 0.0f}
                                           : ShapePosition{static_cast<uint32_t>(j), static_cast<float>(fr)};
      const ShapePosition& g = (*got)[i++];
      EXPECT_EQ(g.segment, want.segment) << "pattern " << p << " stop " << q << " at " << s;
      // NaN never equals NaN, so the expected one needs a check of its own.
      if (std::isnan(want.fraction)) {
        EXPECT_TRUE(std::isnan(g.fraction)) << "pattern " << p << " stop " << q;
      } else {
        EXPECT_EQ(g.fraction, want.fraction) << "pattern " << p << " stop " << q << " at " << s;
      }
      ++checked;
    }
  }
  return {checked, outside};
}

TEST(TransitBuildShared, ShapePositionsAgreeWithASearchOverAllSegments) {
  VK_REQUIRE_SHARED_DATA();
  // Feeds with shapes; of them shape_dist_traveled_gtfs, cobblinc, kcm and
  // testagency carry distances, the others (beatty's shapes.txt has no rows)
  // must have none.
  struct Case {
    const char* rel;
    // A minimum of 0 holds for any result; for those feeds the real check is inside
    // check_positions_by_search, that a pattern without all its distances has no positions. The
    // other minimums show that the search compared enough stops to mean something.
    size_t min_checked;
  } cases[] = {{"gtfs-misc/shape_dist_traveled_gtfs.zip", 100},
               {"beatty/sample-feed.zip", 0},
               {"gtfs-misc/bart.zip", 0},
               {"atlanta/atlanta-blue-green-line.gtfs.zip", 0},
               {"cobb-county/cobblinc-bus-30-only.gtfs.zip", 200},
               {"cobb-county/marta-bus-856-only.gtfs.zip", 0},
               {"gtfs-misc/caltrain_gtfs.zip", 0},
               {"gtfs-misc/kcm_gtfs.zip", 100},
               {"gtfs-misc/testagency.zip", 3}};
  for (const auto& c : cases) {
    const std::string bytes = archive_of(c.rel);
    auto load = load_feed(c.rel, testing::as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
    ASSERT_TRUE(load.ok());
    LayerBuild b = build_layer({{"f", &load->feed}});
    ASSERT_FALSE(b.error.has_value()) << *b.error;
    // The helper's messages name only the pattern and the stop, so this adds the feed to a failure
    // reported from inside it.
    SCOPED_TRACE(c.rel);
    EXPECT_GE(check_positions_by_search(load->feed, b.layer).first, c.min_checked);
  }
}

// The same search on a drawn feed: shapes with repeated distances, stops
// before, at and after them, and at every point's distance.
TEST(TransitBuild, ShapePositionsOfDrawnFeedsAgreeWithASearchOverAllSegments) {
  // The fixed seed draws the same feeds on each run, so a failure can be repeated. Adding or
  // removing a draw anywhere in the loop changes all the values that follow it.
  testing::SplitMix64 rng(7);
  size_t checked = 0, outside = 0;
  for (int round = 0; round < 20; ++round) {
    std::string stops = "stop_id,stop_lat,stop_lon\n";
    for (int s = 0; s < 12; ++s) stops += "s" + std::to_string(s) + ",45." + std::to_string(100 + s) + ",7\n";
    std::string shapes = "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n";
    std::string trips = "route_id,service_id,trip_id,shape_id\n";
    std::string times = kStopTimesHeader;
    std::vector<double> dist;
    for (int shape = 0; shape < 3; ++shape) {
      const std::string id = "SH" + std::to_string(shape);
      double d = std::floor(rng.unit() * 3);
      const int points = 2 + static_cast<int>(rng.unit() * 8);
      dist.clear();
      for (int k = 0; k < points; ++k) {
        // About three in ten points repeat the distance before them, which makes segments without
        // length. When that happens at the first points, a stop there reaches the NaN case. The
        // distances never fall along a shape, and they are whole numbers, so writing them as
        // integers loses nothing.
        if (rng.unit() < 0.7) d += std::floor(rng.unit() * 100);  // else a repeated distance
        dist.push_back(d);
        shapes += id + ",45." + std::to_string(100 + k) + ",7.0," + std::to_string(k + 1) + "," +
                  std::to_string(static_cast<int>(d)) + "\n";
      }
      // A trip per shape over its own stop sequence (one pattern each).
      const std::string trip = "T" + std::to_string(shape);
      trips += "R,S," + trip + "," + id + "\n";
      // At most 11 stops are drawn from the 12 there are, so no trip visits a stop twice. Trip
      // number `shape` starts at stop s0, s1 or s2, which keeps the three stop lists different and
      // gives the three patterns checked below.
      const int n = 2 + static_cast<int>(rng.unit() * 10);
      for (int k = 0; k < n; ++k) {
        double s;
        const double u = rng.unit();
        if (u < 0.3)
          s = dist[static_cast<size_t>(rng.unit() * dist.size())];  // at a point
        else
          s = std::floor(rng.unit() * (dist.back() + 40)) - 20;  // before, inside, after
        // Times rise by 10 seconds per stop, so no trip is left out for running backwards.
        const std::string time = "0:0:" + std::to_string(1000 * shape + 10 * k);
        times += st(trip, k + 1, "s" + std::to_string((k + shape) % 12), time, time, "", "",
                    std::to_string(static_cast<int>(s)));
      }
    }
    const GtfsFeed f = Feed()
                           .with("stops.txt", stops)
                           .with("shapes.txt", shapes)
                           .with("trips.txt", trips)
                           .with("stop_times.txt", times)
                           .load();
    LayerBuild b = build_layer({{"f", &f}});
    ASSERT_FALSE(b.error.has_value()) << *b.error;
    ASSERT_EQ(b.layer.patterns.size(), 3u);
    auto [c, o] = check_positions_by_search(f, b.layer);
    checked += c;
    outside += o;
  }
  // Twenty rounds of three trips with at least two stops guarantee only 120 checks, so this limit
  // and the next also confirm that the draws gave long enough trips and enough stops beyond the
  // ends of their shapes.
  EXPECT_GT(checked, 200u);
  EXPECT_GT(outside, 20u);
}

TEST(TransitBuildShared, SampleFeedValues) {
  VK_REQUIRE_SHARED_DATA();
  const std::string bytes = archive_of("beatty/sample-feed.zip");
  auto load =
      load_feed("sample-feed.zip", testing::as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
  ASSERT_TRUE(load.ok());
  LayerBuild b = build_layer({{"sample", &load->feed}});
  ASSERT_FALSE(b.error.has_value()) << *b.error;
  const TransitLayer& t = b.layer;
  EXPECT_EQ(t.stop_ids[StopIdx(0)], "sample:AMV");
  EXPECT_TRUE(t.has_frequencies && t.has_schedules);
  const Trip* stba = nullptr;
  for (const auto& p : t.patterns)
    for (const auto& trip : p.trips)
      if (trip.trip_id == "STBA") stba = &trip;
  ASSERT_NE(stba, nullptr);
  // Arrivals of a frequency trip count from its own first arrival, so the first is 0 and the time
  // of day comes from the entry: 6 * 3600 = 21600 is 6:00, with a departure every 1800 seconds.
  EXPECT_EQ(stba->arrivals.at(0), 0);
  ASSERT_EQ(stba->frequencies.size(), 1u);
  EXPECT_EQ(stba->frequencies[0].start_time, 6 * 3600);
  EXPECT_EQ(stba->frequencies[0].headway_secs, 1800);
  EXPECT_EQ(t.routes[RouteIdx(0)].agency_id, "DTA");
  EXPECT_EQ(t.routes[RouteIdx(0)].agency_name, "Demo Transit Authority");
}

}  // namespace
}  // namespace velkora
