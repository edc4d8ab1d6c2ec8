// The checks of the whole feed: pattern inputs and the post-load checks; and
// the reports of the shared feeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtfs/validate.hpp"
#include "numerics_reference.hpp"
#include "test_support.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

using testing::feed_with;
using testing::report_of;
using testing::rows_of;
using Findings = std::vector<std::string>;
using Members = std::vector<std::pair<std::string, std::string>>;

const std::string kStopsHeader = "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n";

// ---- post-load checks ------------------------------------------------------------

TEST(PostLoadChecks, AFeedWithoutAnyService) {
  Members members;
  for (const auto& m : feed_with({{"trips.txt", "route_id,service_id,trip_id\nR,,T\n"}}))
    if (m.first != "calendar.txt") members.push_back(m);
  EXPECT_EQ(rows_of(report_of(members), "calendar"), (Findings{"calendar 0 GeneralError service_id - UNKNOWN"}));
  members.emplace_back("calendar_dates.txt", "service_id,date,exception_type\nS,20240101,1\n");
  EXPECT_EQ(rows_of(report_of(members), "calendar"), Findings{});
}

TEST(PostLoadChecks, ParentStations) {
  struct Case {
    const char* what;
    std::string rows;  // besides P, a platform of station ST
    Findings findings;
  } cases[] = {
      {"a consistent hierarchy",
       "ST,Station,48.85,2.35,1,\nE,Exit,48.85,2.35,2,ST\nN,Node,48.85,2.35,3,ST\nB,Board,48.85,2.35,4,P\n", {}},
      {"a station inside a station", "ST,Station,48.85,2.35,1,\nS2,Station,48.85,2.35,1,ST\n",
       {"stops 4 ForbiddenFieldError parent_station - MEDIUM"}},
      {"a station inside a platform", "ST,Station,48.85,2.35,1,\nS2,Station,48.85,2.35,1,P\n",
       {"stops 4 ForbiddenFieldError parent_station - MEDIUM", "stops 4 RangeError parent_station - LOW"}},
      {"a station inside nothing", "ST,Station,48.85,2.35,1,\nS2,Station,48.85,2.35,1,X\n",
       {"stops 4 ForbiddenFieldError parent_station - MEDIUM",
        "stops 4 ReferentialIntegrityError parent_station - HIGH"}},
      // The stops reader already asks for the parent of an entrance.
      {"an entrance without station", "ST,Station,48.85,2.35,1,\nE,Exit,48.85,2.35,2,\n",
       {"stops 4 EmptyFieldError parent_station - MEDIUM", "stops 4 EmptyFieldError parent_station - MEDIUM"}},
      {"a boarding area in a station", "ST,Station,48.85,2.35,1,\nB,Board,48.85,2.35,4,ST\n",
       {"stops 4 RangeError parent_station - LOW"}},
      {"a platform inside a platform", "ST,Station,48.85,2.35,1,\nQ,Platform,48.85,2.35,0,P\n",
       {"stops 4 RangeError parent_station - LOW"}},
      // location_type 7 is the stops reader's finding, and nothing more.
      {"an unknown location_type", "ST,Station,48.85,2.35,1,\nX,Odd,48.85,2.35,7,nowhere\n",
       {"stops 4 RangeError - - LOW"}},
      // Visited in stop_id order: Z (line 5) before a (line 4).
      {"in stop_id order", "ST,Station,48.85,2.35,1,\na,Aa,48.85,2.35,1,P\nZ,Zed,48.85,2.35,2,\n",
       {"stops 5 EmptyFieldError parent_station - MEDIUM", "stops 5 EmptyFieldError parent_station - MEDIUM",
        "stops 4 ForbiddenFieldError parent_station - MEDIUM", "stops 4 RangeError parent_station - LOW"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(report_of(feed_with({{"stops.txt", kStopsHeader + "P,Stop P,48.85,2.35,0,ST\n" + c.rows}})),
                      "stops"),
              c.findings)
        << c.what;
}

TEST(PostLoadChecks, StopsWhereNobodyLives) {
  const std::string stops = kStopsHeader +
                            "P,Paris,48.85,2.35,,\n"
                            "9,Sao Paulo,-23.55,-46.63,,\n"
                            "10,Pacific,0,-150,,\n"
                            "1,North of the grid,86,2.35,,\n"
                            "N,Nowhere,,,,\n"
                            "E,East edge,-58,180,,\n";
  EXPECT_EQ(rows_of(report_of(feed_with({{"stops.txt", stops}})), "stops"),
            (Findings{"stops 6 EmptyFieldError stop_lat - MEDIUM", "stops 6 EmptyFieldError stop_lon - MEDIUM",
                      "stops 5 SuspectStopLocationError stop_id 1 MEDIUM",
                      "stops 4 SuspectStopLocationError stop_id 10 MEDIUM",
                      "stops 7 SuspectStopLocationError stop_id E MEDIUM",
                      "stops 6 SuspectStopLocationError stop_id N MEDIUM"}));
}

TEST(PostLoadChecks, FlexTrips) {
  const std::string stop_times =
      "trip_id,stop_id,stop_sequence,location_id,start_pickup_drop_off_window,end_pickup_drop_off_window\n"
      "F,P,4,,08:00:00,09:00:00\n"
      "F,,3,Z,08:00:00,09:00:00\n"
      "F,P,1,,,\n"
      "F,,2,Z,08:00:00,09:00:00\n"
      "G,P,1,Z,08:00:00,09:00:00\n"
      "T,P,1,,,\n";
  const std::string zones =
      R"({"features":[{"id":"Z","geometry":{"coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}}]})";
  // F has four stop times, two with a stop (one of them ordinary); G is no
  // trip of trips.txt.
  const Members members = feed_with({{"trips.txt", "route_id,service_id,trip_id\nR,S,T\nR,S,F\n"},
                                     {"stop_times.txt", stop_times},
                                     {"locations.geojson", zones}});
  const Findings report = report_of(members);
  ASSERT_GE(report.size(), 5u);
  const Findings post_load(report.end() - 5, report.end());
  // F's stop times in stop_sequence order: 1 (line 4, P), 2, 3, 4 (line 2, P).
  EXPECT_EQ(post_load, (Findings{"trips 3 UnsupportedFlexError trip_id - MEDIUM",
                                 "stop_times 4 UnsupportedFlexError stop_id - MEDIUM",
                                 "stop_times 2 UnsupportedFlexError stop_id - MEDIUM",
                                 "trips -1 UnsupportedFlexError trip_id - MEDIUM",
                                 "stop_times 6 UnsupportedFlexError stop_id - MEDIUM"}));
}

// ---- pattern input checks ------------------------------------------------------------

const std::string kSinglePoint = "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\n"
                                 "one,48.85,2.35,1\nrepeated,48.85,2.35,1\nrepeated,48.86,2.36,1\n"
                                 "two,48.85,2.35,1\ntwo,48.86,2.36,2\n";

TEST(PatternInputs, FirstProblemOfThePatternsInTripOrder) {
  const std::string trips_header = "route_id,service_id,trip_id,shape_id\n";
  const std::string times_header = "trip_id,stop_id,stop_sequence,pickup_type\n";
  const std::string named = kStopsHeader + "P,Stop P,48.85,2.35,,\nQ,Stop Q,48.85,2.35,,\n";
  struct Case {
    const char* what;
    std::string trips, stop_times;
    std::string stops;
    std::string message;  // empty: no problem
  } cases[] = {
      {"a two-point shape and a shape shapes.txt lacks", "R,S,a,two\nR,S,b,nope\n", "a,P,1,\na,Q,2,\nb,P,1,\n", named, ""},
      // a, b and c fall in buckets 1, 2 and 3 of a table of 4: a stands for them.
      {"a single point on the representative", "R,S,a,one\nR,S,b,\nR,S,c,\n", "a,P,1,\nb,P,1,\nc,P,1,\n", named,
       "shape 'one' of trip 'a' has a single point, and cannot be drawn as a line (a shape needs at least two "
       "points)"},
      {"a single point on another trip", "R,S,a,\nR,S,b,one\nR,S,c,\n", "a,P,1,\nb,P,1,\nc,P,1,\n", named, ""},
      // A pickup type of its own makes b a pattern of its own.
      {"a single point on a trip of its own pattern", "R,S,a,\nR,S,b,one\n", "a,P,1,\nb,P,1,1\n", named,
       "shape 'one' of trip 'b' has a single point, and cannot be drawn as a line (a shape needs at least two "
       "points)"},
      {"a shape whose points share one sequence", "R,S,a,repeated\n", "a,P,1,\n", named,
       "shape 'repeated' of trip 'a' has a single point, and cannot be drawn as a line (a shape needs at least "
       "two points)"},
      {"a trip without stop times", "R,S,a,\nR,S,b,\n", "a,P,1,\n", named, ""},
      {"a stop time without stop", "R,S,a,\nR,S,b,\n", "a,P,1,\nb,P,1,\nb,,2,\n", named,
       "a stop time of trip 'b' has no stop_id, and its stop cannot be looked up"},
      {"a first stop without name", "R,S,a,\n", "a,P,2,\na,Q,1,\n", named + "Q,,48.85,2.35,,\n",
       "stop 'Q', the first stop of trip 'a', has no stop_name, and the trip's pattern cannot be named"},
      {"a last stop without name", "R,S,a,\n", "a,Q,1,\na,P,2,\n", kStopsHeader + "P,,48.85,2.35,,\nQ,Q,48.85,2.35,,\n",
       "stop 'P', the last stop of trip 'a', has no stop_name, and the trip's pattern cannot be named"},
      // One stop time is the first and the last stop.
      {"a single stop time", "R,S,a,\n", "a,P,1,\n", kStopsHeader + "P,,48.85,2.35,,\n",
       "stop 'P', the first stop of trip 'a', has no stop_name, and the trip's pattern cannot be named"},
      // Patterns come in the order of their first trip: that of b and d
      // first, whose representative is d (bucket 0 against b's 2).
      {"the pattern of the first trip_id decides", "R,S,c,one\nR,S,b,\nR,S,d,\n",
       "c,P,1,\nb,P,1,\nb,Q,2,\nd,P,1,\nd,Q,2,\n", named + "Q,,48.85,2.35,,\n",
       "stop 'Q', the last stop of trip 'd', has no stop_name, and the trip's pattern cannot be named"},
  };
  for (const Case& c : cases) {
    const Members members = feed_with({{"trips.txt", trips_header + c.trips},
                                       {"stop_times.txt", times_header + c.stop_times},
                                       {"stops.txt", c.stops},
                                       {"shapes.txt", kSinglePoint}});
    const Findings report = report_of(members);
    if (c.message.empty()) {
      EXPECT_TRUE(report.empty() || !report.front().starts_with("failure")) << c.what << ": " << report.front();
    } else {
      EXPECT_EQ(report, (Findings{"failure: " + c.message})) << c.what;
    }
  }
}

TEST(PatternInputs, SkippedForFeedsWithHighFindingsAndForFlexTrips) {
  const std::string times_header = "trip_id,stop_id,stop_sequence,location_id\n";
  // A HIGH finding anywhere (here an unreadable pickup_type) leaves the
  // patterns unchecked.
  EXPECT_EQ(report_of(feed_with({{"stop_times.txt", "trip_id,stop_id,stop_sequence,pickup_type\nT,,1,x\n"}})),
            (Findings{"stop_times 2 NumberParseError pickup_type - HIGH",
                      "stop_times 2 EmptyFieldError stop_id - MEDIUM"}));
  // A Flex trip is not a pattern: its stop time without stop_id is no problem.
  EXPECT_EQ(report_of(feed_with({{"stop_times.txt", times_header + "T,,1,Z\n"},
                                 {"locations.geojson", R"({"features":[{"id":"Z","geometry":{"coordinates":)"
                                                       R"([[[0,0],[1,0],[1,1],[0,0]]]}}]})"}})),
            (Findings{"stop_times 2 UnsupportedFlexError - - MEDIUM", "trips 2 UnsupportedFlexError trip_id - MEDIUM"}));
}

std::string from_hex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

std::string reference_file(std::string_view rel) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/src/")) + "/tests/reference/" + std::string(rel);
}

// The patterns of tests/reference/pattern_representative: trip_ids in their
// order with the index of the key that Java 17's new HashMap<>(4) iterates
// first.
TEST(PatternInputs, RepresentativeTripAgreesWithJavaHashMap) {
  const auto lines = testing::read_reference_lines(reference_file("pattern_representative/representative.ref.gz"));
  ASSERT_GE(lines.size(), 500u);
  std::size_t checked = 0, not_first = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = testing::fields(line);
    ASSERT_GE(f.size(), 2u);
    std::vector<std::string> ids;
    for (std::size_t i = 1; i < f.size(); ++i) ids.push_back(from_hex(f[i]));
    const std::vector<std::string_view> views(ids.begin(), ids.end());
    const std::size_t want = std::stoul(f[0]);
    ASSERT_EQ(representative_trip(views), want) << line.substr(0, 200);
    ++checked;
    not_first += want != 0;
  }
  EXPECT_EQ(checked, lines.size());
  EXPECT_GE(not_first, 100u);
  const std::vector<std::string_view> abc = {"a", "b", "c"};
  EXPECT_EQ(representative_trip(abc), 0u);
}

// ---- the shared feeds ------------------------------------------------------------------

// A report by its kinds of finding: "file type field priority" and their
// count, or the failure text.
std::map<std::string, int> summary(const Findings& report) {
  std::map<std::string, int> out;
  for (const std::string& r : report) {
    if (r.starts_with("failure: ")) {
      ++out[r];
      continue;
    }
    std::vector<std::string> f = testing::fields(r);
    ++out[f[0] + " " + f[2] + " " + f[3] + " " + f[5]];
  }
  return out;
}

std::string reread_with(const std::string& archive, const std::string& name, const std::string& text) {
  auto a = read_central_directory(testing::as_bytes(archive));
  EXPECT_TRUE(a.ok());
  std::vector<testing::ZipMember> members;
  for (const ZipEntry& e : a->entries) {
    auto b = read_entry(*a, e);
    EXPECT_TRUE(b.ok());
    members.push_back({e.name, e.name == name ? text : testing::to_string(*b)});
  }
  return testing::make_zip(members);
}

// Every shared archive, each outcome worked out from its tables.
TEST(SharedFeeds, ReportOfEveryFeed) {
  VK_REQUIRE_SHARED_DATA();
  using Summary = std::map<std::string, int>;
  const Summary missing_all = {{"agency MissingTableError - MEDIUM", 1}, {"routes MissingTableError - MEDIUM", 1},
                               {"stops MissingTableError - MEDIUM", 1},  {"trips MissingTableError - MEDIUM", 1},
                               {"stop_times MissingTableError - MEDIUM", 1},
                               {"calendar GeneralError service_id UNKNOWN", 1}};
  const Summary aspen = {{"calendar_dates EmptyTableError - MEDIUM", 1},  // a header only
                         {"shapes EmptyTableError - MEDIUM", 1},
                         {"location_groups EmptyTableError - MEDIUM", 1},
                         // Two stop times naming neither a zone nor a group (the
                         // feed's stop_id names a zone), without the windows of
                         // Flex (its columns are named start_pickup_dropoff_window),
                         // with booking rules; their trips and stops after the tables.
                         {"stop_times UnsupportedFlexError - MEDIUM", 4},
                         {"stop_times RestrictedBookingError *_booking_rule_id MEDIUM", 2},
                         {"trips UnsupportedFlexError trip_id MEDIUM", 2},
                         {"stop_times UnsupportedFlexError stop_id MEDIUM", 2}};
  Summary aspen_multipolygon = aspen;
  aspen_multipolygon["locations.geojson UnsupportedFlexError geometry MEDIUM"] = 1;
  const std::map<std::string, Summary> want = {
      {"atlanta/atlanta-blue-green-line.gtfs.zip", {}},
      {"beatty/sample-feed.zip", {{"shapes EmptyTableError - MEDIUM", 1}}},
      {"cobb-county/cobblinc-bus-30-only.gtfs.zip", {}},
      {"cobb-county/marta-bus-856-only.gtfs.zip", {}},
      {"gtfs-invalid/transitfeed/bad_eol.zip", {}},
      {"gtfs-invalid/transitfeed/good_feed.zip", {}},
      {"gtfs-invalid/transitfeed/unknown_format.zip",
       {{"failure: malformed zip file: no end of central directory record", 1}}},
      {"gtfs-invalid/zip-oddities/nested_folders_sample.zip", missing_all},
      {"gtfs-invalid/zip-oddities/zip_with_invalid_content_sample.zip", missing_all},
      // agency.txt and transfers.txt alone: the transfers name stops of no table.
      {"gtfs-invalid/zip-oddities/valid_zip_sample.zip",
       {{"routes MissingTableError - MEDIUM", 1},
        {"stops MissingTableError - MEDIUM", 1},
        {"trips MissingTableError - MEDIUM", 1},
        {"stop_times MissingTableError - MEDIUM", 1},
        {"transfers ReferentialIntegrityError from_stop_id HIGH", 7},
        {"transfers ReferentialIntegrityError to_stop_id HIGH", 7},
        {"calendar GeneralError service_id UNKNOWN", 1}}},
      {"gtfs-misc/aspen-flex-on-demand.gtfs.zip", aspen},
      {"gtfs-misc/bart.zip", {{"frequencies EmptyTableError - MEDIUM", 1}}},
      {"gtfs-misc/caltrain_gtfs.zip", {}},
      // Stops at made-up places: seven at sea off Long Island; direction_id
      // 2 on four trips.
      {"gtfs-misc/farecomponents.gtfs.zip",
       {{"stops SuspectStopLocationError stop_id MEDIUM", 7}, {"trips RangeError - LOW", 4}}},
      {"gtfs-misc/kcm_gtfs.zip", {}},
      // Every one of the 1022 stop times of the 56 trips is Flex, with booking rules.
      {"gtfs-misc/lincoln-county-flex.gtfs.zip",
       {{"transfers EmptyTableError - MEDIUM", 1},
        {"frequencies EmptyTableError - MEDIUM", 1},
        {"location_groups EmptyTableError - MEDIUM", 1},
        {"stop_times UnsupportedFlexError - MEDIUM", 2044},
        {"stop_times RestrictedBookingError *_booking_rule_id MEDIUM", 1022},
        {"trips UnsupportedFlexError trip_id MEDIUM", 56},
        {"stop_times UnsupportedFlexError stop_id MEDIUM", 1022}}},
      {"gtfs-misc/shape_dist_traveled_gtfs.zip", {}},
      {"gtfs-misc/testagency.zip",
       {{"stops SuspectStopLocationError stop_id MEDIUM", 8}, {"trips NumberParseError direction_id HIGH", 2}}},
  };
  std::size_t seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testing::shared_data("")))
    if (e.path().extension() == ".zip") {
      const std::string rel = std::filesystem::relative(e.path(), testing::shared_data("")).string();
      ASSERT_TRUE(want.contains(rel)) << rel;
      EXPECT_EQ(summary(report_of(testing::read_file(e.path().string()))), want.at(rel)) << rel;
      ++seen;
    }
  EXPECT_EQ(seen, want.size());

  // Aspen's zones with the first made a MultiPolygon (its type comes before
  // its coordinates): one more finding, about the file.
  const std::string aspen_zip = testing::read_file(testing::shared_data("gtfs-misc/aspen-flex-on-demand.gtfs.zip"));
  auto zones = read_central_directory(testing::as_bytes(aspen_zip));
  ASSERT_TRUE(zones.ok());
  const ZipEntry* geojson = find_locations_geojson(zones->entries);
  ASSERT_NE(geojson, nullptr);
  std::string text = testing::to_string(*read_entry(*zones, *geojson));
  const std::size_t polygon = text.find("\"Polygon\"");
  ASSERT_NE(polygon, std::string::npos);
  text.replace(polygon, 9, "\"MultiPolygon\"");
  const Findings report = report_of(reread_with(aspen_zip, "locations.geojson", text));
  EXPECT_EQ(summary(report), aspen_multipolygon);
  EXPECT_EQ(rows_of(report, "locations.geojson"),
            (Findings{"locations.geojson -1 UnsupportedFlexError geometry - MEDIUM"}));
}

}  // namespace
}  // namespace velkora
