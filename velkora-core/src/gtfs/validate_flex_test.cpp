// The GTFS-Flex tables and stop_times.txt in the validation report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs/validate.hpp"
#include "test_support.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

using testing::feed_with;
using testing::finding_texts;
using testing::report_of;
using testing::rows_of;
using Findings = std::vector<std::string>;
using Members = std::vector<std::pair<std::string, std::string>>;

// The state after every table and check of a run (a fatal message included).
ValidationState checked(const Members& members) {
  // The feed is zipped in memory and read back through the central directory, so the tables take
  // the path of a real archive.
  std::vector<testing::ZipMember> ms;
  for (const auto& [name, text] : members) ms.push_back(testing::ZipMember{name, text});
  const std::string archive = testing::make_zip(ms);
  auto a = read_central_directory(testing::as_bytes(archive));
  EXPECT_TRUE(a.ok());
  ValidationState s;
  auto st = read_validated_tables(s, *a);
  // A fatal message does not fail this status: it stays in s.fatal, where the tests look for it
  // beside the findings collected.
  EXPECT_TRUE(st.ok()) << st.error();
  return s;
}

// Makes one triangular zone. The id is pasted into the JSON as it is, so it must not need
// escaping.
std::string polygon_feature(const std::string& id) {
  // The ring repeats [0,0] as its fourth position because GeoJSON requires a polygon ring to be
  // closed.
  return R"({"type":"Feature","id":")" + id +
         R"(","properties":{},"geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}})";
}
// Defines the single zone "Z", so a location_id of Y is unknown wherever this file is used.
const std::string kZones = R"({"type":"FeatureCollection","features":[)" + polygon_feature("Z") + "]}";
// A zone of two polygons: valid GTFS-Flex that routing does not support.
const std::string kMultiPolygonZones =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","id":"Z","properties":{},)"
    R"("geometry":{"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],)"
    R"([[[2,2],[3,2],[3,3],[2,2]]]]}}]})";
// Defines the single group "G"; the cases use H as the unknown one.
const std::string kGroups = "location_group_id,location_group_name\nG,Group\n";

// ---- location groups -----------------------------------------------------------

TEST(LocationGroupTables, GroupsAndMemberships) {
  const std::string stops = "location_group_id,stop_id\n";
  struct Case {
    const char* what;
    std::string groups;  // location_groups.txt, "" for none
    std::string rows;    // location_group_stops.txt rows
    Findings findings;   // of location_group_stops
    std::optional<std::string> fatal;
  } cases[] = {
      {"known stops in a group named twice", "location_group_id\nG\nG\n", "G,P\nG,P\n", {}, std::nullopt},
      // An unknown stop is reported on every row, and its group is not
      // looked at.
      {"an unknown stop in an unknown group", kGroups, "G,P\nG,P\nH,S\nH,S\n",
       {"location_group_stops 4 ReferentialIntegrityError stop_id - HIGH",
        "location_group_stops 5 ReferentialIntegrityError stop_id - HIGH"},
       std::nullopt},
      {"rows without stop_id: the first names the feed unreadable", kGroups, "G,P\nG,\nG,P\nG,P\nG,\n",
       {"location_group_stops 3 EmptyFieldError stop_id - MEDIUM",
        "location_group_stops 6 EmptyFieldError stop_id - MEDIUM"},
       "location_group_stops.txt line 3: a row without stop_id makes the feed unreadable"},
      {"a group missing from location_groups.txt", kGroups, "H,P\n", {},
       "location_group_stops.txt line 2: a location_group_id missing from location_groups.txt "
       "makes the feed unreadable"},
      {"no location_groups.txt: the first membership decides", "", "G,P\nH,P\n", {},
       "location_group_stops.txt line 2: a location_group_id missing from location_groups.txt "
       "makes the feed unreadable"},
      {"a membership without group", kGroups, ",P\n",
       {"location_group_stops 2 EmptyFieldError location_group_id - MEDIUM"},
       "location_group_stops.txt line 2: a location_group_id missing from location_groups.txt "
       "makes the feed unreadable"},
      // A groups row without id: the driver's message, not this reader's.
      {"memberships without group beside a group without id",
       "location_group_id,location_group_name\n,Nameless\nG,Group\n", ",P\n",
       {"location_group_stops 2 EmptyFieldError location_group_id - MEDIUM"},
       "a location_groups row without location_group_id makes the feed unreadable (its groups "
       "cannot be stored)"},
  };
  for (const Case& c : cases) {
    Members members = feed_with({{"location_group_stops.txt", stops + c.rows}});
    // The groups file goes in after the memberships, yet its groups are known when those are
    // checked: the reading order of the tables does not follow the archive.
    if (!c.groups.empty()) members.emplace_back("location_groups.txt", c.groups);
    const ValidationState s = checked(members);
    EXPECT_EQ(rows_of(finding_texts(s.errors), "location_group_stops"), c.findings) << c.what;
    // Compared as optionals, so a case with nullopt also demands that no fatal message was set.
    EXPECT_EQ(s.fatal, c.fatal) << c.what;
  }
}

// A fatal message does not stop the run. Group H is refused first, and stop_times is still read
// and reports its "x".
TEST(LocationGroupTables, FindingsOfLaterTablesAreCollectedBeforeTheFeedIsRefused) {
  const Members members = feed_with({{"location_groups.txt", kGroups},
                                     {"location_group_stops.txt", "location_group_id,stop_id\nH,P\n"},
                                     {"stop_times.txt", "trip_id,stop_id,stop_sequence\nT,P,x\n"}});
  const ValidationState s = checked(members);
  EXPECT_EQ(rows_of(finding_texts(s.errors), "stop_times"),
            (Findings{"stop_times 2 NumberParseError stop_sequence - HIGH"}));
  // The report, unlike the state, drops the findings once there is a fatal message and shows the
  // failure alone.
  EXPECT_EQ(report_of(members),
            (Findings{"failure: location_group_stops.txt line 2: a location_group_id missing from "
                      "location_groups.txt makes the feed unreadable"}));
}

TEST(LocationGroupTables, OptionalAndFoundInFolders) {
  // Both tables are optional, so leaving them out is no finding, but a copy inside a folder is
  // reported.
  EXPECT_EQ(report_of(feed_with({{"flex/location_groups.txt", "location_group_id\n"}})),
            (Findings{"location_groups 0 TableInSubdirectoryError - - HIGH",
                      "location_groups 0 EmptyTableError - - MEDIUM"}));
  // A file of zero bytes leaves the EmptyTableError twice, and the two equal findings are not
  // merged.
  EXPECT_EQ(report_of(feed_with({{"location_group_stops.txt", ""}})),
            (Findings{"location_group_stops 0 EmptyTableError - - MEDIUM",
                      "location_group_stops 0 EmptyTableError - - MEDIUM"}));
}

// ---- locations.geojson ------------------------------------------------------------

TEST(LocationsFile, FeatureIdsUnsupportedZonesAndFailures) {
  struct Case {
    const char* what;
    Members extra;
    // Leaves out the finding about trip T, which every case shares and the loop appends.
    Findings findings;
  } cases[] = {
      {"the zone exists", {{"locations.geojson", kZones}}, {}},
      {"the last of two files is read",
       {{"locations.geojson", R"({"features":[]})"}, {"locations.geojson", kZones}},
       {}},
      {"no file", {}, {"stop_times 2 ReferentialIntegrityError location_id - HIGH"}},
      {"a file in a folder is not the feed's", {{"flex/locations.geojson", kZones}},
       {"stop_times 2 ReferentialIntegrityError location_id - HIGH"}},
      {"another zone only",
       {{"locations.geojson", R"({"type":"FeatureCollection","features":[)" + polygon_feature("Y") + "]}"}},
       {"stop_times 2 ReferentialIntegrityError location_id - HIGH"}},
      // The zones cannot be read, so their references are not judged: the
      // unsupported file is the one finding, and it is not of priority HIGH.
      {"a MultiPolygon zone", {{"locations.geojson", kMultiPolygonZones}},
       {"locations.geojson -1 UnsupportedFlexError geometry - MEDIUM"}},
  };
  const std::string stop_times =
      "trip_id,stop_sequence,location_id,start_pickup_drop_off_window,end_pickup_drop_off_window\n"
      "T,1,Z,08:00:00,20:00:00\nT,2,Z,08:00:00,20:00:00\n";
  for (const Case& c : cases) {
    Members members = feed_with({{"stop_times.txt", stop_times}});
    // Members are a list rather than a map, so two files of the same name both reach the archive
    // in the order given.
    members.insert(members.end(), c.extra.begin(), c.extra.end());
    Findings want = c.findings;
    // Comes last because Flex trips are reported by a check that runs after the tables are read.
    want.push_back("trips 2 UnsupportedFlexError trip_id - MEDIUM");  // the Flex trip T
    EXPECT_EQ(report_of(members), want) << c.what;
  }

  // These files stop the run, so the report holds nothing but the failure. Byte 14 counts from
  // zero: in {"features": [} the opening bracket is byte 13 and the stray brace byte 14. The
  // UTF-16 text is built with its length, 6, since a plain literal would end at its first zero
  // byte.
  struct Failure {
    const char* what;
    std::string text;
    std::string failure;
  } failures[] = {
      {"not JSON", "{\"features\": [}",
       "locations.geojson is not GeoJSON of the shape a GTFS-Flex feed must have (unexpected "
       "character at byte 14), and the feed cannot be read"},
      {"UTF-16", std::string("\xFF\xFE{\0}\0", 6),
       "locations.geojson is not in UTF-8, which is the only encoding of it velkora reads"},
  };
  for (const Failure& f : failures)
    EXPECT_EQ(report_of(feed_with({{"locations.geojson", f.text}})), (Findings{"failure: " + f.failure}))
        << f.what;
  // The final 7u gives the member a checksum that does not match its content, so the failure comes
  // from reading the zip entry, before any JSON is parsed.
  EXPECT_EQ(report_of(testing::make_zip({testing::ZipMember{"locations.geojson", kZones, 0, 0, {}, {}, 7u}})),
            (Findings{"failure: malformed zip file: locations.geojson: CRC mismatch"}));
}

// ---- stop_times -----------------------------------------------------------------------

TEST(StopTimesTable, OrdinaryStopTimes) {
  const std::string header =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence,stop_headsign,pickup_type,"
      "drop_off_type,shape_dist_traveled,timepoint\n";
  // Rows may stop early. "U,,,P,1" fills five of the ten columns, and the other five count as
  // absent, which is no finding because they are optional.
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;  // of stop_times
  } cases[] = {
      {"values in bounds", "T,08:00:00,25:10:00,P,0,x,3,0,0,1\nT,,,P,2147483647,,,,1e308,0\n", {}},
      {"values out of bounds", "T,73:00:00,-1:60:60,P,-1,,4,-1,-0.5,2\n",
       Findings(9, "stop_times 2 RangeError - - LOW")},  // one hour, three for -1:60:60, five values
      {"unreadable values", "T,8:00,12::30,P,one,,1.0,x,y,z\n",
       {"stop_times 2 TimeParseError arrival_time - MEDIUM", "stop_times 2 TimeParseError departure_time - MEDIUM",
        "stop_times 2 NumberParseError stop_sequence - HIGH", "stop_times 2 NumberParseError pickup_type - HIGH",
        "stop_times 2 NumberParseError drop_off_type - HIGH",
        "stop_times 2 NumberParseError shape_dist_traveled - HIGH",
        "stop_times 2 NumberParseError timepoint - HIGH"}},
      // trip_id is read again for its reference, stop_id for its own.
      {"no trip, no stop, no stop_sequence", ",,,,,,,,,\n",
       {"stop_times 2 EmptyFieldError trip_id - MEDIUM", "stop_times 2 EmptyFieldError stop_sequence - MEDIUM",
        "stop_times 2 EmptyFieldError trip_id - MEDIUM", "stop_times 2 EmptyFieldError stop_id - MEDIUM"}},
      {"unknown trips and stops, once per value", "U,,,P,1\nU,,,Q,2\nT,,,Q,3\nV,,,R,4\n",
       {"stop_times 2 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 3 ReferentialIntegrityError stop_id - HIGH",
        "stop_times 5 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 5 ReferentialIntegrityError stop_id - HIGH"}},
  };
  for (const Case& c : cases) {
    const ValidationState s = checked(feed_with({{"stop_times.txt", header + c.rows}}));
    EXPECT_EQ(rows_of(finding_texts(s.errors), "stop_times"), c.findings) << c.what;
  }
  // Frequencies and stop_times look trip_ids up in one registry: an unknown
  // trip is reported once, by the table that names it first.
  const ValidationState s = checked(feed_with({{"frequencies.txt", "trip_id,start_time,end_time,headway_secs\n"
                                                                   "X,08:00:00,09:00:00,600\n"},
                                               {"stop_times.txt", "trip_id,stop_id,stop_sequence\nX,P,1\n"}}));
  // Compares the findings of the whole feed, so a second report of X by stop_times would show up
  // here.
  EXPECT_EQ(finding_texts(s.errors), Findings{"frequencies 2 ReferentialIntegrityError trip_id - HIGH"});
}

TEST(StopTimesTable, FlexStopTimes) {
  // All six Flex columns are in the header, so each row decides for itself: one non-empty Flex
  // field makes it a Flex stop time.
  const std::string header =
      "trip_id,stop_id,stop_sequence,location_id,location_group_id,start_pickup_drop_off_window,"
      "end_pickup_drop_off_window,pickup_booking_rule_id,drop_off_booking_rule_id\n";
  // Valid start and end of a window, so that cases about other columns do not gain an
  // UnsupportedFlexError from the window check.
  const std::string windows = "08:00:00,20:00:00";
  // One row can leave two equal UnsupportedFlexErrors, since the zone-or-group rule and the window
  // rule report separately. In "T,,x,,,,,R," the booking rule alone makes the row Flex: it has
  // neither zone nor group, it has no window, and the rule itself is reported. Only then is the
  // sequence "x" read.
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;  // of stop_times, the checks after the tables included
  } cases[] = {
      {"a zone", "T,,1,Z,," + windows + ",,\n", {}},
      {"a group", "T,,1,,G," + windows + ",,\n", {}},
      // An empty Flex column leaves the stop time ordinary.
      {"Flex columns left empty", "T,,1,,,,,,\n", {"stop_times 2 EmptyFieldError stop_id - MEDIUM"}},
      {"a zone and a group", "T,,1,Z,G," + windows + ",,\n", {"stop_times 2 UnsupportedFlexError - - MEDIUM"}},
      {"neither zone nor group", "T,,1,,," + windows + ",R,\n",
       {"stop_times 2 UnsupportedFlexError - - MEDIUM", "stop_times 2 RestrictedBookingError *_booking_rule_id - MEDIUM"}},
      // An empty window is absent: no TimeParseError, but no window either.
      {"no end of the window", "T,,1,Z,,08:00:00,,,\n", {"stop_times 2 UnsupportedFlexError - - MEDIUM"}},
      {"windows that are no times", "T,,1,Z,,8:00,x,,\n",
       {"stop_times 2 TimeParseError start_pickup_drop_off_window - MEDIUM",
        "stop_times 2 TimeParseError end_pickup_drop_off_window - MEDIUM",
        "stop_times 2 UnsupportedFlexError - - MEDIUM"}},
      {"a window out of bounds is still a window", "T,,1,Z,,08:00:00,99:00:00,,\n",
       {"stop_times 2 RangeError - - LOW"}},
      {"both booking rules", "T,,1,Z,," + windows + ",R1,R2\n",
       {"stop_times 2 RestrictedBookingError *_booking_rule_id - MEDIUM"}},
      {"an unknown group, reported at its first use", "T,,1,,H," + windows + ",,\nT,,2,,H," + windows + ",,\n",
       {"stop_times 2 ReferentialIntegrityError location_group_id - HIGH"}},
      {"an unknown zone", "T,,1,Y,," + windows + ",,\n",
       {"stop_times 2 ReferentialIntegrityError location_id - HIGH"}},
      // A Flex stop time needs no stop_id; one that has it is reported with
      // its trip after the tables.
      {"a Flex stop time with a stop", "T,P,1,Z,," + windows + ",,\nT,Q,2,Z,," + windows + ",,\n",
       {"stop_times 2 UnsupportedFlexError stop_id - MEDIUM", "stop_times 3 UnsupportedFlexError stop_id - MEDIUM"}},
      {"Flex checks come first", "T,,x,,,,,R,\n",
       {"stop_times 2 UnsupportedFlexError - - MEDIUM", "stop_times 2 UnsupportedFlexError - - MEDIUM",
        "stop_times 2 RestrictedBookingError *_booking_rule_id - MEDIUM",
        "stop_times 2 NumberParseError stop_sequence - HIGH"}},
  };
  for (const Case& c : cases) {
    // Zone Z and group G exist in every case, so a reference finding can come only from Y or H.
    const ValidationState s = checked(feed_with({{"stop_times.txt", header + c.rows},
                                                 {"locations.geojson", kZones},
                                                 {"location_groups.txt", kGroups}}));
    // Keeping the stop_times findings drops the one the trips table gets for Flex trip T.
    EXPECT_EQ(rows_of(finding_texts(s.errors), "stop_times"), c.findings) << c.what;
  }
}

TEST(StopTimesTable, FlexStopTimeWithoutTripMakesTheFeedUnreadable) {
  // The header has no window columns, so each of the three rows gets an UnsupportedFlexError
  // although its zone is known.
  const Members members = feed_with(
      {{"stop_times.txt", "trip_id,stop_sequence,location_id\nT,1,Z\n,2,Z\n,3,Z\n"}, {"locations.geojson", kZones}});
  const ValidationState s = checked(members);
  // A missing trip_id is reported twice per row because stop_time_row reads it once to file the
  // entry and again to check the reference.
  EXPECT_EQ(rows_of(finding_texts(s.errors), "stop_times"),
            (Findings{"stop_times 2 UnsupportedFlexError - - MEDIUM",
                      "stop_times 3 UnsupportedFlexError - - MEDIUM", "stop_times 3 EmptyFieldError trip_id - MEDIUM",
                      "stop_times 3 EmptyFieldError trip_id - MEDIUM", "stop_times 4 UnsupportedFlexError - - MEDIUM",
                      "stop_times 4 EmptyFieldError trip_id - MEDIUM",
                      "stop_times 4 EmptyFieldError trip_id - MEDIUM"}));
  EXPECT_EQ(s.flex_trips, (std::set<std::optional<std::string>, std::less<>>{std::nullopt, "T"}));
  EXPECT_EQ(report_of(members),
            (Findings{"failure: stop_times.txt line 3: a GTFS-Flex stop time without trip_id makes the feed "
                      "unreadable"}));
}

// Follows rows from the file into TripStopTimes: stops become numbers, entries are grouped by
// trip, and each list is sorted by stop_sequence once the table has been read.
TEST(StopTimesTable, StopTimesKeptPerTripBySequence) {
  const ValidationState s = checked(feed_with(
      {{"stop_times.txt",
        "trip_id,stop_id,stop_sequence,pickup_type,drop_off_type\n"
        "T,B,3,1,0\nT,A,1,0,0\nU,A,2,0,0\nT,C,3,0,2\n,B,1,0,0\nT,,-1,0,0\nT,A,,x,0\n"}}));
  // Stops are numbered in order of first use, B, A, C, and a repeated stop gets its old number.
  // The size is asserted first because the checks below index up to 2.
  ASSERT_EQ(s.stop_ids.size(), 3u);
  EXPECT_EQ(s.stop_ids.text(0), "B");
  EXPECT_EQ(s.stop_ids.text(1), "A");
  EXPECT_EQ(s.stop_ids.text(2), "C");
  // Prints an entry as sequence, stop, line, pickup type and drop-off type. An entry without a
  // stop holds kNoStop, which is no valid index and must not reach text().
  auto entries = [&](std::span<const StopTimeEntry> list) {
    std::vector<std::string> out;
    for (const StopTimeEntry& e : list)
      out.push_back(std::to_string(e.stop_sequence) + " " +
                    (e.stop == kNoStop ? std::string("-") : std::string(s.stop_ids.text(e.stop))) + " " +
                    std::to_string(e.line) + " " + std::to_string(e.pickup_type) + " " +
                    std::to_string(e.drop_off_type));
    return out;
  };
  // Sequence 3 twice: the later row (line 5) stays; -1 and an absent
  // sequence (0) are kept as read; an unreadable pickup_type is kept too.
  EXPECT_EQ(entries(s.trip_stop_times.of("T")),
            (std::vector<std::string>{"-1 - 7 0 0", "0 A 8 -2147483648 0", "1 A 3 0 0", "3 C 5 0 2"}));
  EXPECT_EQ(entries(s.trip_stop_times.of("U")), (std::vector<std::string>{"2 A 4 0 0"}));
  // The row without trip_id is kept in a list of its own, ordered by the same rule, instead of
  // being dropped.
  EXPECT_EQ(entries(s.trip_stop_times.without_trip), (std::vector<std::string>{"1 B 6 0 0"}));
  // Asking for a trip without stop times gives an empty list and adds no entry for it.
  EXPECT_TRUE(s.trip_stop_times.of("V").empty());
}

TEST(StopTimesTable, RequiredAndFoundInFolders) {
  Members members;
  // feed_with still supplies its own stop_times.txt at the top level, which has to go for the copy
  // in the folder to be the only one.
  for (const auto& m : feed_with({{"gtfs/stop_times.txt", testing::kStopTimesTable}}))
    if (m.first != "stop_times.txt") members.push_back(m);
  // The copy in a folder does not stand in for the required table: it is reported, and the table
  // counts as missing too.
  EXPECT_EQ(report_of(members), (Findings{"stop_times 0 TableInSubdirectoryError - - HIGH",
                                          "stop_times 0 MissingTableError - - MEDIUM"}));
  // A header without rows makes the table empty, not missing.
  EXPECT_EQ(report_of(feed_with({{"stop_times.txt", "trip_id,stop_id,stop_sequence\n"}})),
            (Findings{"stop_times 0 EmptyTableError - - MEDIUM"}));
  const std::string many_fields = "trip_id\nT\n" + std::string(100000, ',') + "\n";
  EXPECT_EQ(report_of(feed_with({{"stop_times.txt", many_fields}})),
            (Findings{"failure: stop_times.txt line 3: more than 100000 fields"}));
}

}  // namespace
}  // namespace velkora
