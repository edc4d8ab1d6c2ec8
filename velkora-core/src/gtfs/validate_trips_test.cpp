// Checks of routes.txt, shapes.txt, trips.txt and frequencies.txt.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gtfs/validate.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

using testing::feed_with;
using testing::finding_texts;
using testing::report_of;
using testing::rows_of;
using Findings = std::vector<std::string>;
using Members = std::vector<std::pair<std::string, std::string>>;

// Takes the list by value and returns the changed copy. Only the exact member name is removed, so
// feed/routes.txt stays when routes.txt goes.
Members without(Members members, const std::string& name) {
  std::erase_if(members, [&](const auto& m) { return m.first == name; });
  return members;
}

// Each case replaces routes.txt alone. Tables that refer to routes may then have findings of their
// own, which is why only the lines of routes are compared.
TEST(RoutesTable, ColumnsKeysAndAgencies) {
  const std::string header = "route_id,agency_id,route_type,route_url,route_branding_url\n";
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;
  } cases[] = {
      {"route types", "R1,A,1500,,\nR2,A,1501,,\nR3,A,3.0,,\nR4,A,,,\nR5,A,-1,,\n",
       {"routes 3 RangeError - - LOW", "routes 4 NumberParseError route_type - HIGH",
        "routes 5 EmptyFieldError route_type - MEDIUM", "routes 6 RangeError - - LOW"}},
      {"an unknown agency is reported at its first route only", "R1,X,3,,\nR2,A,3,,\nR3,X,3,,\n",
       {"routes 2 ReferentialIntegrityError agency_id - HIGH"}},
      {"a route without agency_id in a feed with agencies", "R1,,3,,\n", {}},
      {"a route_id repeated twice", "R,A,3,,\nR,A,3,,\nR,A,3,,\n",
       {"routes 3 DuplicateKeyError route_id R MEDIUM", "routes 4 DuplicateKeyError route_id R MEDIUM"}},
      {"findings in column order, then the key", ",X,x,bad,worse\n",
       {"routes 2 EmptyFieldError route_id - MEDIUM", "routes 2 ReferentialIntegrityError agency_id - HIGH",
        "routes 2 NumberParseError route_type - HIGH", "routes 2 URLParseError route_url - LOW",
        "routes 2 URLParseError route_branding_url - LOW", "routes 2 MissingKeyError route_id - MEDIUM"}},
  };
  // The last case pins the order inside one row: the empty route_id is reported first, when it is
  // read, and once more at the end as a missing key.
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(report_of(feed_with({{"routes.txt", header + c.rows}})), "routes"), c.findings) << c.what;
}

TEST(RoutesTable, NoAgencyAtAll) {
  // Every route gets NoAgencyInFeedError, after the ReferentialIntegrityError
  // of the first use of each agency_id.
  const Members members =
      without(feed_with({{"routes.txt", "route_id,agency_id,route_type\nR1,A,3\nR2,A,3\nR3,,3\nR4,B,x\n"},
                         {"trips.txt", "route_id,service_id,trip_id\nR1,S,T\n"}}),
              "agency.txt");
  EXPECT_EQ(report_of(members), (Findings{"agency 0 MissingTableError - - MEDIUM",
                                          "routes 2 ReferentialIntegrityError agency_id - HIGH",
                                          "agency 0 NoAgencyInFeedError agency_id - HIGH",
                                          "agency 0 NoAgencyInFeedError agency_id - HIGH",
                                          "agency 0 NoAgencyInFeedError agency_id - HIGH",
                                          "routes 5 ReferentialIntegrityError agency_id - HIGH",
                                          "agency 0 NoAgencyInFeedError agency_id - HIGH",
                                          "routes 5 NumberParseError route_type - HIGH"}));
}

TEST(RoutesTable, FoundOnlyInAFolder) {
  const Members members = without(feed_with({{"feed/routes.txt", "route_id,route_type\nR,3\nR,3\n"}}), "routes.txt");
  EXPECT_EQ(rows_of(report_of(members), "routes"),
            (Findings{"routes 0 TableInSubdirectoryError - - HIGH", "routes 0 MissingTableError - - MEDIUM",
                      "routes 3 DuplicateKeyError route_id R MEDIUM"}));
}

TEST(ShapesTable, PointsAndSequences) {
  const std::string header = "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n";
  // The reader is called directly on a state of its own, because the stored sequences do not
  // appear in a report.
  ValidationState s;
  const std::string archive = testing::make_zip(
      {{"shapes.txt", header +
                          "A,1,1,1,\n"
                          "A,1,1,1,0\n"       // a repeated sequence is no finding
                          "A,91,181,2,-1\n"   // lat, lon and distance out of bounds
                          "B,1,1,x,\n"        // unreadable: counts as -2147483648
                          ",1,1,5,\n"         // no shape_id: not counted
                          "C,,1e999,-3,1.7976931348623157e308\n"
                          "D,1,1,,\n"}});
  auto a = read_central_directory(testing::as_bytes(archive));
  // ASSERT rather than EXPECT, since the next line dereferences the result.
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(read_shapes_checked(s, *a).ok());
  EXPECT_EQ(finding_texts(s.errors),
            (Findings{"shapes 4 RangeError - - LOW", "shapes 4 RangeError - - LOW", "shapes 4 RangeError - - LOW",
                      "shapes 5 NumberParseError shape_pt_sequence - HIGH", "shapes 6 EmptyFieldError shape_id - MEDIUM",
                      "shapes 7 EmptyFieldError shape_pt_lat - MEDIUM", "shapes 7 RangeError - - LOW",
                      "shapes 7 RangeError - - LOW", "shapes 8 EmptyFieldError shape_pt_sequence - MEDIUM"}));
  // A, B, C and D; the row without shape_id adds no entry.
  EXPECT_EQ(s.shape_point_sequences.size(), 4u);
  // The three points of A give 1, 1 and 2, and the repeated 1 is dropped after the table has been
  // read. The 2 stays although its row had three range errors.
  EXPECT_EQ(s.shape_point_sequences.at("A"), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(s.shape_point_sequences.at("B"), (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min()}));
  // A value out of range is kept as read, while an empty one, as in D, takes the default 0.
  EXPECT_EQ(s.shape_point_sequences.at("C"), (std::vector<std::int32_t>{-3}));
  EXPECT_EQ(s.shape_point_sequences.at("D"), (std::vector<std::int32_t>{0}));
}

// Shapes are optional, so a copy in a folder is reported without the MissingTableError that routes
// gets in the same place. The copy is still read: its header without rows gives EmptyTableError.
TEST(ShapesTable, OptionalTableInAFolder) {
  EXPECT_EQ(report_of(feed_with({{"x/shapes.txt", "shape_id\n"}})),
            (Findings{"shapes 0 TableInSubdirectoryError - - HIGH", "shapes 0 EmptyTableError - - MEDIUM"}));
}

TEST(TripsTable, ColumnsKeysAndReferences) {
  // The safe_duration columns stand last here but are read first. In the case of unreadable values
  // the finding for safe_duration_factor therefore comes before the one for direction_id.
  const std::string header =
      "route_id,service_id,trip_id,direction_id,shape_id,bikes_allowed,wheelchair_accessible,"
      "safe_duration_factor,safe_duration_offset\n";
  // The first case sits on the bounds, with factors 10 and 1 and offsets 3600 and 0. The second
  // oversteps five of them, with direction_id 2, bikes_allowed 3, wheelchair_accessible -1, factor
  // 0.5 and offset 3600.5, hence five equal lines.
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;
  } cases[] = {
      {"values in bounds", "R,S,T,1,sh,2,0,10,3600\nR,S,T2,,,,,1,0\n", {}},
      {"values out of bounds", "R,S,T,2,,3,-1,0.5,3600.5\n",
       {"trips 2 RangeError - - LOW", "trips 2 RangeError - - LOW", "trips 2 RangeError - - LOW",
        "trips 2 RangeError - - LOW", "trips 2 RangeError - - LOW"}},
      {"unreadable values", "R,S,T,x,,,,f,\n",
       {"trips 2 NumberParseError safe_duration_factor - HIGH", "trips 2 NumberParseError direction_id - HIGH"}},
      // route_id and service_id are read again for their references.
      {"a trip without route or service", ",,T,,,,,,\n",
       {"trips 2 EmptyFieldError route_id - MEDIUM", "trips 2 EmptyFieldError service_id - MEDIUM",
        "trips 2 EmptyFieldError service_id - MEDIUM", "trips 2 EmptyFieldError route_id - MEDIUM"}},
      {"a trip without trip_id", "R,S,,,,,,,\n",
       {"trips 2 EmptyFieldError trip_id - MEDIUM", "trips 2 MissingKeyError trip_id - MEDIUM"}},
      {"a repeated trip_id", "R,S,T,,,,,,\nR,S,T,,,,,,\n", {"trips 3 DuplicateKeyError trip_id T MEDIUM"}},
      {"unknown services and routes, once per value",
       "R,X,T1,,,,,,\nR,X,T2,,,,,,\nQ,S,T3,,,,,,\nQ,X,T4,,,,,,\n",
       {"trips 2 ReferentialIntegrityError service_id - HIGH", "trips 4 ReferentialIntegrityError route_id - HIGH"}},
      {"key, then service, then route", "Q,X,,,,,,,\n",
       {"trips 2 EmptyFieldError trip_id - MEDIUM", "trips 2 MissingKeyError trip_id - MEDIUM",
        "trips 2 ReferentialIntegrityError service_id - HIGH",
        "trips 2 ReferentialIntegrityError route_id - HIGH"}},
  };
  // (stop_times.txt names trip T, which some cases lack: its finding is not
  // about this table.)
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(report_of(feed_with({{"trips.txt", header + c.rows}})), "trips"), c.findings)
        << c.what;
}

TEST(TripsTable, LaterRowOfATripIdWins) {
  ValidationState s;
  const std::string archive = testing::make_zip(
      {{"trips.txt", "route_id,service_id,trip_id,shape_id\nR1,S,T,A\nR2,S,U,\nR3,S,T,\n"}});
  auto a = read_central_directory(testing::as_bytes(archive));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(read_trips_checked(s, *a).ok());
  // T and U: the second row of T replaces the first instead of adding an entry.
  ASSERT_EQ(s.trips.size(), 2u);
  const TripEntry& t = s.trips.at("T");
  EXPECT_EQ(t.route_id, "R3");
  EXPECT_FALSE(t.shape_id.has_value());
  EXPECT_EQ(t.line, 4u);
  EXPECT_EQ(finding_texts(s.errors),
            (Findings{"trips 2 ReferentialIntegrityError service_id - HIGH",
                      "trips 2 ReferentialIntegrityError route_id - HIGH",
                      "trips 3 ReferentialIntegrityError route_id - HIGH",
                      "trips 4 DuplicateKeyError trip_id T MEDIUM",
                      "trips 4 ReferentialIntegrityError route_id - HIGH"}));
}

// Each folder copy gets its own TableInSubdirectoryError, but only the later one is read. The
// stop_times finding shows this: a/trips.txt has trip T and would have satisfied the reference.
TEST(TripsTable, FoundOnlyInFolders) {
  const Members members = without(feed_with({{"a/trips.txt", "route_id,service_id,trip_id\nR,S,T\n"},
                                             {"b/trips.txt", "route_id,service_id,trip_id\nR,S,\n"}}),
                                  "trips.txt");
  EXPECT_EQ(report_of(members), (Findings{"trips 0 TableInSubdirectoryError - - HIGH",
                                          "trips 0 TableInSubdirectoryError - - HIGH",
                                          "trips 0 MissingTableError - - MEDIUM",
                                          "trips 2 EmptyFieldError trip_id - MEDIUM",
                                          "trips 2 MissingKeyError trip_id - MEDIUM",
                                          // b's copy has no trip T
                                          "stop_times 2 ReferentialIntegrityError trip_id - HIGH"}));
}

TEST(FrequenciesTable, Values) {
  const std::string header = "trip_id,start_time,end_time,headway_secs,exact_times\n";
  // A row from 22:00:00 to 06:00:00 gives no finding, as start and end are not compared. Among the
  // times, 73:00:00 and 6:00:60 have the right form but a part out of bounds and are range errors,
  // while 12:30 lacks the seconds and cannot be parsed.
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;
  } cases[] = {
      {"sound rows", "T,06:00:00,22:00:00,600,\nT,22:00:00,06:00:00,86400,1\n", {}},
      {"headways", "T,6:00:00,7:00:00,0,\nT,6:00:00,7:00:00,86401,\nT,6:00:00,7:00:00,10m,\nT,6:00:00,7:00:00,,\n",
       {"frequencies 2 RangeError - - LOW", "frequencies 3 RangeError - - LOW",
        "frequencies 4 NumberParseError headway_secs - HIGH", "frequencies 5 EmptyFieldError headway_secs - MEDIUM"}},
      {"exact_times", "T,6:00:00,7:00:00,60,2\n", {"frequencies 2 RangeError - - LOW"}},
      {"times", "T,73:00:00,12:30,60,\nT,,6:00:60,60,\n",
       {"frequencies 2 RangeError - - LOW", "frequencies 2 TimeParseError end_time - MEDIUM",
        "frequencies 3 EmptyFieldError start_time - MEDIUM", "frequencies 3 RangeError - - LOW"}},
  };
  // The rows name T, the trip of the default feed; a row for another trip would turn the whole
  // report into a failure.
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"frequencies.txt", header + c.rows}})), c.findings) << c.what;
  // Without an exact_times column: nothing to say.
  EXPECT_EQ(report_of(feed_with({{"frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT,06:00:00,22:00:00,600\n"}})),
            Findings{});
}

TEST(FrequenciesTable, FrequenciesOfNoTripMakeTheFeedUnreadable) {
  const std::string header = "trip_id,start_time,end_time,headway_secs\n";
  struct Case {
    const char* what;
    std::string rows;
    std::string failure;
  } cases[] = {
      {"an unknown trip on two rows", "T,6:00:00,7:00:00,60\nt9,6:00:00,7:00:00,60\nt9,x,x,x\n",
       "frequencies.txt line 3: a trip_id missing from trips.txt makes the feed unreadable"},
      {"an empty trip_id before an unknown one", "T,6:00:00,7:00:00,60\n,6:00:00,7:00:00,60\nt9,6:00:00,7:00:00,60\n",
       "frequencies.txt line 3: a trip_id missing from trips.txt makes the feed unreadable"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"frequencies.txt", header + c.rows}})), (Findings{"failure: " + c.failure}))
        << c.what;

  // The findings behind the message: one ReferentialIntegrityError per
  // distinct trip, and no check of the values of an unattached row.
  ValidationState s;
  const std::string archive = testing::make_zip(
      {{"trips.txt", "route_id,service_id,trip_id\nR,S,T\n"},
       {"frequencies.txt", header + "t9,x,x,x\nt9,6:00:00,7:00:00,60\n,y,y,y\nT,6:00:00,7:00:00,0\n"}});
  auto a = read_central_directory(testing::as_bytes(archive));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(read_trips_checked(s, *a).ok());
  // The call returns ok although rows were unattached: the message travels in s.fatal, not in the
  // Status.
  ASSERT_TRUE(read_frequencies_checked(s, *a).ok());
  EXPECT_EQ(finding_texts(s.errors),
            (Findings{"trips 2 ReferentialIntegrityError service_id - HIGH",
                      "trips 2 ReferentialIntegrityError route_id - HIGH",
                      "frequencies 2 ReferentialIntegrityError trip_id - HIGH",
                      "frequencies 4 EmptyFieldError trip_id - MEDIUM", "frequencies 5 RangeError - - LOW"}));
  EXPECT_EQ(s.fatal, "frequencies.txt line 2: a trip_id missing from trips.txt makes the feed unreadable");

  // With no trip at all, every row with a trip_id is unattached.
  EXPECT_EQ(report_of(feed_with({{"trips.txt", "route_id,service_id,trip_id\n"},
                                 {"frequencies.txt", header + "A,6:00:00,7:00:00,60\n"}})),
            (Findings{"failure: frequencies.txt line 2: a trip_id missing from trips.txt makes the feed unreadable"}));
}

}  // namespace
}  // namespace velkora
