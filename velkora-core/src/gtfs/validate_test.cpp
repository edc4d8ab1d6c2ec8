/*
 * Pins down what a whole validation run reports: which copy of a table is read, how missing, empty
 * and malformed tables show up, and when a run ends in a failure instead of findings. Small feeds
 * are zipped in memory or taken from the shared test data and compared as lists of text, so the
 * order and the number of findings count as much as their content. A run that cannot finish, or
 * that met a fatal message, is one line starting with "failure: ". The last test repeats the runs
 * on several threads and expects the same reports.
 */
#include "gtfs/validate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtfs/feed_error.hpp"
#include "test_support.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

using testing::feed_with;
using testing::make_zip;
using testing::report_of;
using testing::rows_of;
using Findings = std::vector<std::string>;
using Members = std::vector<std::pair<std::string, std::string>>;

const std::string kNamelessAgency = "agency_id,agency_url,agency_timezone\nA,http://a.example,UTC\n";

// Where a table is looked for: its own name first, a copy in a folder next
// (reported), never a look-alike name or a macOS resource copy.
TEST(TableLookup, ExactNamesFoldersAndLookAlikes) {
  const std::string missing = "agency 0 MissingTableError - - MEDIUM";
  const std::string in_folder = "agency 0 TableInSubdirectoryError - - HIGH";
  const std::string copy_read = "agency 2 EmptyFieldError agency_name - MEDIUM";
  // The routes then name no agency.
  const std::string no_agency = "agency 0 NoAgencyInFeedError agency_id - HIGH";
  // Members are given in archive order, which matters when a table occurs twice: the cases expect
  // the later copy to win. With one copy in each of two folders, TableInSubdirectoryError is
  // expected twice, once per copy, but the rows of only one copy are checked.
  struct Case {
    const char* what;
    Members members;
    Findings agency_rows;
  } cases[] = {
      {"only in a folder", {{"gtfs/agency.txt", kNamelessAgency}}, {in_folder, missing, copy_read}},
      {"in two folders: the later is read",
       {{"a/agency.txt", testing::kAgencyTable}, {"b/agency.txt", kNamelessAgency}},
       {in_folder, in_folder, missing, copy_read}},
      {"exact name and a folder copy", {{"agency.txt", kNamelessAgency}, {"gt/agency.txt", testing::kAgencyTable}},
       {copy_read}},
      {"two exact entries: the later is read",
       {{"agency.txt", testing::kAgencyTable}, {"agency.txt", kNamelessAgency}},
       {copy_read}},
      // A top-level old_agency.txt is another table, not a copy of agency.txt.
      {"a look-alike name", {{"old_agency.txt", kNamelessAgency}}, {missing, no_agency}},
      {"a name ending in the file name after a dot", {{"gtfs.agency.txt", kNamelessAgency}}, {missing, no_agency}},
      // Folders made by macOS archivers hold no tables.
      {"a __MACOSX copy", {{"__MACOSX/agency.txt", kNamelessAgency}}, {missing, no_agency}},
      {"a __MACOSX copy and a real one",
       {{"gt/agency.txt", kNamelessAgency}, {"__MACOSX/gt/agency.txt", testing::kAgencyTable}},
       {in_folder, missing, copy_read}},
      {"a resource fork beside the table", {{"agency.txt", kNamelessAgency}, {"._agency.txt", "resource fork"}},
       {copy_read}},
  };
  for (const Case& c : cases) {
    Members members = c.members;
    // The rest of the feed is the default one without its agency.txt, so the members of the case
    // are the only agency copies. They stand ahead of the other tables in the archive.
    for (const auto& m : feed_with({}))
      if (m.first != "agency.txt") members.push_back(m);
    // rows_of keeps the lines whose table is agency. That includes NoAgencyInFeedError, which the
    // routes reader raises but files under agency, so a case in which no agency was read expects
    // it after MissingTableError.
    EXPECT_EQ(rows_of(report_of(members), "agency"), c.agency_rows) << c.what;
  }
}

// Both names end in stops.txt, and one of them lies in a folder. If the lookup matched on the end
// of a name, stops would get TableInSubdirectoryError or be read from the wrong text; instead it
// is plainly missing. The top-level location_group_stops.txt is found under its exact name, so its
// folder copy goes unreported.
TEST(TableLookup, FlexGroupStopsAreNotStops) {
  Members members;
  for (const auto& m : feed_with({}))
    if (m.first != "stops.txt") members.push_back(m);
  members.emplace_back("location_group_stops.txt", "location_group_id,stop_id\nG,P\n");
  members.emplace_back("flex/location_group_stops.txt", "location_group_id,stop_id\nG,P\n");
  // The group's stop P is then unknown, as is the stop of stop_times.
  EXPECT_EQ(report_of(members), (Findings{"stops 0 MissingTableError - - MEDIUM",
                                          "location_group_stops 2 ReferentialIntegrityError stop_id - HIGH",
                                          "stop_times 2 ReferentialIntegrityError stop_id - HIGH"}));
}

// The tables are reported in the order in which the run comes to them. The calendar line stands
// last and is no MissingTableError, because calendar.txt alone is not required: the
// only_calendar_dates feed below gives no finding without it.
TEST(ValidationRun, EmptyArchiveMissesTheRequiredTablesInOrder) {
  EXPECT_EQ(report_of(make_zip({})), (Findings{"agency 0 MissingTableError - - MEDIUM",
                                               "routes 0 MissingTableError - - MEDIUM",
                                               "stops 0 MissingTableError - - MEDIUM",
                                               "trips 0 MissingTableError - - MEDIUM",
                                               "stop_times 0 MissingTableError - - MEDIUM",
                                               "calendar 0 GeneralError service_id - UNKNOWN"}));
}

// The number of findings tells two kinds of emptiness apart. A header without data rows gives
// EmptyTableError once; a text that has no header record either gives it twice. Zero bytes, a lone
// byte-order mark and blank lines are of the second kind, since blank lines are no records.
TEST(ValidationRun, EmptyTables) {
  const std::string e = "feed_info 0 EmptyTableError - - MEDIUM";
  struct Case {
    const char* what;
    std::string text;
    Findings rows;
  } cases[] = {
      {"header only", "feed_id,feed_publisher_name,feed_publisher_url,feed_lang\n", {e}},
      {"header without line end", "feed_id", {e}},
      {"zero bytes", "", {e, e}},
      {"byte-order mark only", "\xEF\xBB\xBF", {e, e}},
      {"blank lines only", "\n\r\n\r\n", {e, e}},
      // A line of blanks is a record: a header with one empty name.
      {"a line of blanks", "  \n", {e}},
  };
  // The whole report is compared, so this also requires that the other tables of the default feed
  // add nothing.
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"feed_info.txt", c.text}})), c.rows) << c.what;
}

TEST(ValidationRun, LinesCountRecordsNotTextLines) {
  // A quoted value with a line break, then a blank line: records 2 and 3.
  const std::string stops =
      "\xEF\xBB\xBFstop_id,stop_name,stop_lat,stop_lon\r\n"
      "P1,\"two\r\nlines\",,2.35\r\n"
      "\r\n"
      "P2,Stop,48.85,\r\n";
  // The checks after the tables name the stops by their records too.
  EXPECT_EQ(report_of(feed_with({{"stops.txt", stops}})),
            (Findings{"stops 2 EmptyFieldError stop_lat - MEDIUM",
                      "stops 3 EmptyFieldError stop_lon - MEDIUM",
                      "stop_times 2 ReferentialIntegrityError stop_id - HIGH",
                      "stops 2 SuspectStopLocationError stop_id P1 MEDIUM",
                      "stops 3 SuspectStopLocationError stop_id P2 MEDIUM"}));
}

// A failure leaves no findings behind. In the CSV limit case routes.txt is absent and would be
// reported as missing before stops.txt is reached, yet only the failure line is expected.
TEST(ValidationRun, FailuresEndTheRun) {
  const std::string many_fields = "stop_id\nP\n" + std::string(100000, ',') + "\n";
  // The archives are given as raw bytes, so that a case can spoil the container as well as a
  // table: one is no zip at all, one holds a checksum that does not fit its data, and one declares
  // a compression method the reader refuses.
  struct Case {
    const char* what;
    std::string archive;
    std::string failure;
  } cases[] = {
      {"not an archive", "GTFS feed", "malformed zip file: no end of central directory record"},
      {"a CSV limit",
       make_zip({{"agency.txt", testing::kAgencyTable}, {"stops.txt", many_fields}}),
       "stops.txt line 3: more than 100000 fields"},
      {"an unreadable member",
       make_zip({{"agency.txt", testing::kAgencyTable},
                 testing::ZipMember{"routes.txt", testing::kRoutesTable, 0, 0, {}, {}, 1234u}}),
       "malformed zip file: routes.txt: CRC mismatch"},
      {"an unsupported method",
       make_zip({testing::ZipMember{"agency.txt", testing::kAgencyTable, 12}}),
       "malformed zip file: agency.txt: compression method 12 is not supported"},
      // An unreadable table read after a fatal message still decides.
      {"a CSV failure after a fatal message",
       make_zip({{"calendar_dates.txt", "service_id,date,exception_type\nS,2024-01-01,1\n"},
                 {"stops.txt", many_fields}}),
       "stops.txt line 3: more than 100000 fields"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_of(c.archive), (Findings{"failure: " + c.failure})) << c.what;
}

TEST(ValidationRun, FatalMessagesReplaceTheFindings) {
  struct Case {
    const char* what;
    Members members;
    // The text after the "failure: " prefix, which report_of puts before fatal messages and read
    // errors alike.
    std::string fatal;
  } cases[] = {
      {"a date that is no date, then findings in every later table",
       feed_with({{"feed_info.txt",
                   "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date\n"
                   "P,http://p.example,en,2024-01-01\nP,bad url,en,20240230\n"},
                  {"routes.txt", "route_id,route_type\nR,x\n"},
                  {"stops.txt", "stop_id\nP\n"}}),
       "feed_info.txt line 2: feed_start_date '2024-01-01' is not a date written YYYYMMDD, and "
       "the feed cannot be read"},
      {"a calendar row without service_id",
       feed_with({{"calendar.txt", "service_id,monday\n,1\n"}}),
       "a calendar or calendar_dates row without service_id makes the feed unreadable (its "
       "services cannot be stored)"},
      {"a calendar_dates row without service_id, before a fare without fare_id",
       feed_with({{"calendar_dates.txt", "service_id,date,exception_type\n,20240101,1\n"},
                  {"fare_attributes.txt", "fare_id,price\n,1\n"}}),
       "a calendar or calendar_dates row without service_id makes the feed unreadable (its "
       "services cannot be stored)"},
      {"a fare_rules row without fare_id",
       feed_with({{"fare_rules.txt", "fare_id,route_id\n,R\n"}}),
       "a fare_attributes or fare_rules row without fare_id makes the feed unreadable (its "
       "fares cannot be stored)"},
  };
  for (const Case& c : cases) EXPECT_EQ(report_of(c.members), (Findings{"failure: " + c.fatal})) << c.what;
}

TEST(ValidationRun, ErrorsOfOneFeedNameTheFeed) {
  // A failed run comes back as a Context error that carries the feed name, with the original
  // Message error inside it; text() joins the two with a colon.
  auto bad = gtfs_errors_of_zip("feed.zip", testing::as_bytes("not a zip"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "feed.zip: malformed zip file: no end of central directory record");
  EXPECT_EQ(bad.error().kind(), FeedError::Kind::Context);
  EXPECT_EQ(bad.error().inner()->kind(), FeedError::Kind::Message);

  const std::string archive = make_zip({{"agency.txt", kNamelessAgency}});
  auto good = gtfs_errors_of_zip("feed.zip", testing::as_bytes(archive));
  ASSERT_TRUE(good.ok());
  // On success the feed name leaves no trace: the findings equal those of the direct call on the
  // same bytes.
  auto direct = validate_gtfs_zip(testing::as_bytes(archive));
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(*good, *direct);
}

// ---- the transitfeed test feeds ------------------------------------------------

// The outcome of every transitfeed folder (zipped here, files in name order),
// each worked out by reading its tables: a failure text, or the findings.
// Folders that hold only subfolders zip to an empty archive.
TEST(TransitfeedFeeds, OutcomeOfEveryFolder) {
  VK_REQUIRE_SHARED_DATA();
  namespace fs = std::filesystem;
  const std::string root = testing::shared_data("gtfs-invalid/transitfeed");
  const Findings none;
  const Findings no_tables = {"agency 0 MissingTableError - - MEDIUM", "routes 0 MissingTableError - - MEDIUM",
                              "stops 0 MissingTableError - - MEDIUM", "trips 0 MissingTableError - - MEDIUM",
                              "stop_times 0 MissingTableError - - MEDIUM",
                              "calendar 0 GeneralError service_id - UNKNOWN"};
  const std::string no_service = "calendar 0 GeneralError service_id - UNKNOWN";
  auto no_agency = [](int routes) {
    Findings f = {"routes 2 ReferentialIntegrityError agency_id - HIGH"};
    for (int i = 0; i < routes; ++i) f.push_back("agency 0 NoAgencyInFeedError agency_id - HIGH");
    return f;
  };
  // Takes the first list by value, so the copy can be extended and returned while the caller's
  // list stays as it was.
  auto with = [](Findings a, const Findings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Keyed by folder name, each entry being the complete report in run order. A folder added to the
  // shared data needs an entry here too; the size check at the end catches one that is left out.
  std::map<std::string, Findings> want = {
      {"au-sydney-entrances",
       {"routes 0 MissingTableError - - MEDIUM", "stops 9 EmptyFieldError stop_name - MEDIUM",
        "stops 10 EmptyFieldError stop_name - MEDIUM", "stops 11 EmptyFieldError stop_name - MEDIUM",
        "stops 12 EmptyFieldError stop_name - MEDIUM", "stops 13 EmptyFieldError stop_name - MEDIUM",
        "stops 14 EmptyFieldError stop_name - MEDIUM", "stops 15 EmptyFieldError stop_name - MEDIUM",
        "trips 0 MissingTableError - - MEDIUM", "stop_times 0 MissingTableError - - MEDIUM", no_service}},
      // calendar.txt's start_date 2007.01.01 is a NumberParseError, dropped
      // with the rest once calendar_dates' 2007-06-04 makes the feed unreadable.
      {"bad_date_format",
       {"failure: calendar_dates.txt line 2: date '2007-06-04' is not a date written YYYYMMDD, "
        "and the feed cannot be read"}},
      {"bad_utf8", none},  // invalid bytes only in names and an unknown column
      {"contains_null", none},
      {"duplicate_schedule_id", {"calendar 4 DuplicateKeyError service_id WE MEDIUM"}},
      {"duplicate_stop", none},  // two stop_ids at one place: no proximity check
      {"duplicate_stop_sequence", none},
      {"empty_file", with({"agency 0 EmptyTableError - - MEDIUM", "agency 0 EmptyTableError - - MEDIUM"},
                          no_agency(5))},
      {"extra_row_cells", none},
      {"filter_unusual_trips", {"shapes 0 EmptyTableError - - MEDIUM"}},
      {"flatten_feed", none},
      {"good_feed", none},
      {"googletransit", no_tables},
      {"invalid_agency_ids", none},  // the agency without id is "NONE", a key like any other
      {"invalid_route_agency", {"routes 4 ReferentialIntegrityError agency_id - HIGH"}},
      {"missing_agency", with({"agency 0 MissingTableError - - MEDIUM"}, no_agency(5))},
      {"missing_calendar",
       {"trips 2 ReferentialIntegrityError service_id - HIGH",
        "trips 9 ReferentialIntegrityError service_id - HIGH", no_service}},
      {"missing_column", {"agency 2 EmptyFieldError agency_name - MEDIUM"}},
      {"missing_departure_time", none},
      {"missing_endpoint_times", none},
      {"missing_routes",
       {"routes 0 MissingTableError - - MEDIUM", "trips 2 ReferentialIntegrityError route_id - HIGH",
        "trips 4 ReferentialIntegrityError route_id - HIGH", "trips 5 ReferentialIntegrityError route_id - HIGH",
        "trips 7 ReferentialIntegrityError route_id - HIGH", "trips 9 ReferentialIntegrityError route_id - HIGH"}},
      {"missing_row_cells", none},
      {"missing_stop_times", {"stop_times 0 MissingTableError - - MEDIUM"}},
      // Each distinct stop, or trip, of stop_times is unknown once, at its first row.
      {"missing_stops",
       {"stops 0 MissingTableError - - MEDIUM", "stop_times 2 ReferentialIntegrityError stop_id - HIGH",
        "stop_times 3 ReferentialIntegrityError stop_id - HIGH", "stop_times 5 ReferentialIntegrityError stop_id - HIGH",
        "stop_times 6 ReferentialIntegrityError stop_id - HIGH", "stop_times 7 ReferentialIntegrityError stop_id - HIGH",
        "stop_times 8 ReferentialIntegrityError stop_id - HIGH", "stop_times 15 ReferentialIntegrityError stop_id - HIGH",
        "stop_times 19 ReferentialIntegrityError stop_id - HIGH",
        "stop_times 23 ReferentialIntegrityError stop_id - HIGH"}},
      {"missing_trips",
       {"trips 0 MissingTableError - - MEDIUM", "stop_times 2 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 4 ReferentialIntegrityError trip_id - HIGH", "stop_times 9 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 14 ReferentialIntegrityError trip_id - HIGH", "stop_times 16 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 18 ReferentialIntegrityError trip_id - HIGH", "stop_times 20 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 22 ReferentialIntegrityError trip_id - HIGH", "stop_times 24 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 26 ReferentialIntegrityError trip_id - HIGH",
        "stop_times 28 ReferentialIntegrityError trip_id - HIGH"}},
      {"missing_weekday_column",
       {"calendar 2 EmptyFieldError thursday - MEDIUM", "calendar 3 EmptyFieldError thursday - MEDIUM"}},
      {"negative_stop_sequence", {"stop_times 9 RangeError - - LOW"}},  // stop_sequence -2
      {"only_calendar_dates", none},
      {"repeated_route_name", none},
      {"same_short_long_name", none},
      {"undefined_stop", {"stop_times 11 ReferentialIntegrityError stop_id - HIGH"}},  // NADAR
      {"unknown_file", none},  // frecuencias.txt is no table of the report
      {"unrecognized_columns", none},
      {"unused_stop", none},
      {"upgrade_translations", no_tables},
      // UTF-16 text matches no column: rows without service_id.
      {"utf16",
       {"failure: a calendar or calendar_dates row without service_id makes the feed unreadable "
        "(its services cannot be stored)"}},
      {"utf8bom", none},
  };
  std::map<std::string, Findings> got;
  // Only direct subfolders are taken. Plain files, the zips among them, are passed over here, and
  // three zips are read by name below.
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory())
      got[e.path().filename().string()] = report_of(testing::zip_folder(e.path().string()));
  // The extension stays in the key, which keeps good_feed.zip apart from the folder good_feed.
  for (const char* zip : {"bad_eol.zip", "good_feed.zip", "unknown_format.zip"})
    got[zip] = report_of(testing::read_file(root + "/" + zip));
  want["bad_eol.zip"] = none;  // mixed line ends, a form feed after a header name
  want["good_feed.zip"] = none;
  want["unknown_format.zip"] = {"failure: malformed zip file: no end of central directory record"};
  for (const auto& [name, findings] : want) {
    // got[name] would create an empty list for an absent name, and that would pass as the outcome
    // none. The ASSERT ends the test before this can happen.
    ASSERT_TRUE(got.contains(name)) << name;
    EXPECT_EQ(got[name], findings) << name;
  }
  // Every expected name was found above, so equal sizes mean that no folder lacks an expected
  // outcome.
  EXPECT_EQ(got.size(), want.size());
}

// ---- determinism -------------------------------------------------------------------

std::vector<std::string> shared_feeds() {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  const std::string root = testing::shared_data("");
  // The directory iterators promise no order. That does no harm, since the list is built once and
  // the test compares reports by their index in it.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".zip") out.push_back(testing::read_file(e.path().string()));
  // The transitfeed folders are not archives on disk, so each is zipped here; zips lying beside
  // them were already picked up by the recursive walk.
  for (const auto& e : fs::directory_iterator(root + "/gtfs-invalid/transitfeed"))
    if (e.is_directory()) out.push_back(testing::zip_folder(e.path().string()));
  return out;
}

// Runs over the same bytes give the same report, also when many feeds are
// checked at once on threads that share the archives' bytes.
TEST(ValidationRun, SameReportAcrossRunsAndThreads) {
  VK_REQUIRE_SHARED_DATA();
  const std::vector<std::string> feeds = shared_feeds();
  // Stops the test when there is too little data. Without any feed the loops below would compare
  // nothing and still pass.
  ASSERT_GE(feeds.size(), 50u);
  std::vector<Findings> alone;
  for (const auto& f : feeds) alone.push_back(report_of(f));
  // Counts the reports that are not empty, failure lines included. If nearly all were empty,
  // comparing them would say little about determinism.
  std::size_t with_findings = 0;
  for (const auto& r : alone) with_findings += !r.empty();
  EXPECT_GE(with_findings, 20u);

  constexpr int kThreads = 8;
  // Sized in full before the threads start. Each thread writes only to its own row and no vector
  // grows meanwhile, so no lock is needed.
  std::vector<std::vector<Findings>> on_threads(kThreads, std::vector<Findings>(feeds.size()));
  {
    // The threads live in a block of their own because a std::jthread joins when it is destroyed:
    // leaving the block waits for them before the results are read. The feeds and the result table
    // are declared outside and so outlive them.
    std::vector<std::jthread> threads;
    // t is captured by value, as the loop changes it while earlier threads are running; the rest
    // is shared by reference.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread walks the feeds from its own starting point, so that
        // different threads check the same bytes at the same time.
        for (std::size_t k = 0; k < feeds.size(); ++k) {
          // With 50 feeds, thread 3 starts at 21 and wraps from 49 to 0, so it still visits each
          // feed once. The last thread starts at 49, below the asserted minimum of 50, so no two
          // threads start at the same feed.
          std::size_t i = (k + t * 7) % feeds.size();
          on_threads[t][i] = report_of(feeds[i]);
        }
      });
  }
  // Compared on the main thread after the join; the thread and feed index are printed to place a
  // mismatch.
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < feeds.size(); ++i) EXPECT_EQ(on_threads[t][i], alone[i]) << t << " " << i;
}

}  // namespace
}  // namespace velkora
