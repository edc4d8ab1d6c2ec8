/*
 * Tests how load_feed turns an archive into tables. Most tests write small tables as text, zip
 * them in memory and compare the loaded rows, with the helpers load() for feeds that must load and
 * load_error() for those that must not. Others check table lookup in folders, memory reserved for
 * stop times, and error texts. The last tests read the shared feeds from disk and compare them
 * with stored row counts and known values; they need the shared data.
 */
#include "gtfs/feed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "test_support.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

using testing::as_bytes;
using testing::make_zip;
using testing::ZipMember;

// Integer fields with unreadable text hold this value, -2147483648. For columns such as route_type
// an empty field gives 0 instead, so the tests below check both cases.
constexpr std::int32_t kBad = kUnreadableInt;

// Loads the tables given as (file name, text), stored, in this order.
FeedLoad load(std::vector<std::pair<std::string, std::string>> tables) {
  // The members keep the order of the argument, which lets a test tell archive order from the
  // order the loader reports.
  std::vector<ZipMember> ms;
  for (auto& [name, text] : tables) ms.push_back(ZipMember{name, text});
  std::string z = make_zip(ms);
  auto r = load_feed("feed.zip", as_bytes(z), kZipEntryLimitBytes, kZipTotalLimitBytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  // EXPECT_TRUE records a failed load but does not stop the test, so the caller then gets empty
  // tables. That is why the tests assert a table's size before they index into it.
  return r.ok() ? std::move(r).value() : FeedLoad{};
}

// A feed that loads after all gives "loaded", so a case that expects an error fails with a
// readable difference.
std::string load_error(const std::string& zip) {
  auto r = load_feed("feed.zip", as_bytes(zip), kZipEntryLimitBytes, kZipTotalLimitBytes);
  return r.ok() ? std::string("loaded") : r.error().text();
}

// NaN is unequal to itself, so coordinates are compared as text. std::to_string writes six
// decimals: 45.5 becomes "45.500000".
std::string show(double v) { return std::isnan(v) ? "NaN" : std::to_string(v); }

TEST(FeedTables, StopsAndRoutes) {
  // The stops table starts with a UTF-8 byte order mark. If it stayed part of the first column
  // name, stop_id would not be found and the stops would have no ids.
  auto f = load({{"stops.txt",
                  "\xEF\xBB\xBFstop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n"
                  "A,Alpha,45.5,-122.25,1,P\n"
                  "B,Beta,north,,x,\n"
                  ",nameless,1,1,0,\n"
                  "A,Again,1,2,,\n"
                  "C,Short\n"},
                 {"routes.txt",
                  "route_id,agency_id,route_short_name,route_long_name,route_type\n"
                  "R1,ag,1,One,3\nR2,,,,bus\nR3,,,,\n,ag,x,y,3\n"}})
               .feed;
  ASSERT_EQ(f.stops.size(), 4u);
  std::vector<std::string> got;
  for (const auto& s : f.stops)
    got.push_back(s.stop_id + "|" + s.stop_name + "|" + show(s.stop_lat) + "|" + show(s.stop_lon) +
                  "|" + std::to_string(s.location_type) + "|" + s.parent_station);
  // Five records give four stops: the one without stop_id is dropped, while the second A is kept
  // beside the first. "north" and an empty longitude both read as NaN. The location_type "x" is
  // unreadable, an empty one is 0, and the short record C reads as if its missing fields were
  // empty.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "A|Alpha|45.500000|-122.250000|1|P",
                     "B|Beta|NaN|NaN|-2147483648|",
                     "A|Again|1.000000|2.000000|0|",
                     "C|Short|NaN|NaN|0|",
                 }));
  // The fourth record has no route_id and is dropped. Of the rest, "bus" is an unreadable
  // route_type and the empty one is 0.
  ASSERT_EQ(f.routes.size(), 3u);
  EXPECT_EQ(f.routes[0].route_id, "R1");
  EXPECT_EQ(f.routes[0].agency_id, "ag");
  EXPECT_EQ(f.routes[0].route_short_name, "1");
  EXPECT_EQ(f.routes[0].route_long_name, "One");
  EXPECT_EQ(f.routes[0].route_type, 3);
  EXPECT_EQ(f.routes[1].route_type, kBad);
  EXPECT_EQ(f.routes[2].route_type, 0);
}

TEST(FeedTables, RepeatedColumnNamesTakeTheRightmost) {
  // There is no fallback to the left column: n1 takes Y rather than X, and n2 and n3 are dropped
  // although their left stop_id is X.
  auto f = load({{"stops.txt", "stop_name,stop_id,stop_id\nn1,X,Y\nn2,X,\nn3,X\n"}}).feed;
  // The second and third records lack a value in the rightmost stop_id.
  ASSERT_EQ(f.stops.size(), 1u);
  EXPECT_EQ(f.stops[0].stop_id, "Y");
}

TEST(FeedTables, AgencyAndFeedInfo) {
  // Only the first record of feed_info.txt counts: F1 wins over F2, and an empty feed_id in the
  // first record gives no id even though the second has F2. An empty file and a table with only a
  // header both load as no rows.
  struct Case {
    std::string agency, feed_info;
    std::size_t agencies;
    std::optional<std::string> feed_id;
  } cases[] = {
      {"agency_id,agency_name\n", "feed_id\nF1\nF2\n", 0, "F1"},
      {"", "feed_publisher_name,feed_id\nx,\ny,F2\n", 0, std::nullopt},
      {"agency_name,agency_id\nMetro,M\n,\n", "feed_id", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    auto f = load({{"agency.txt", c.agency}, {"feed_info.txt", c.feed_info}}).feed;
    EXPECT_EQ(f.agencies.size(), c.agencies) << c.agency;
    EXPECT_EQ(f.feed_id, c.feed_id) << c.feed_info;
  }
  // The columns stand in reverse order here, so values must be found by column name. Unlike a
  // stop, an agency record whose fields are all empty is kept.
  auto f = load({{"agency.txt", "agency_name,agency_id\nMetro,M\n,\n"}}).feed;
  ASSERT_EQ(f.agencies.size(), 2u);
  EXPECT_EQ(f.agencies[0].agency_id, "M");
  EXPECT_EQ(f.agencies[0].agency_name, "Metro");
  EXPECT_EQ(f.agencies[1].agency_id, "");
}

TEST(FeedTables, TripsAndStopTimes) {
  auto f = load({{"trips.txt",
                  "trip_id,service_id,shape_id\nT1,S,\nT2,,sh\n,S,sh\n"},
                 {"stop_times.txt",
                  "trip_id,arrival_time,departure_time,stop_id,stop_sequence,drop_off_type,"
                  "shape_dist_traveled\n"
                  "T1,,08:00:00,A,1,1,0.5\n"
                  "T1,25:10:00,24:00:00,B,3.0,x,\n"
                  ",08:00:00,08:00:00,C,1,0,1\n"
                  "Tmissing,7:75:00,bad,D,2,0,two\n"}})
               .feed;
  // The third record has no trip_id and is dropped. An absent route_id or service_id is nullopt,
  // whereas an empty shape_id stays an empty text.
  ASSERT_EQ(f.trips.size(), 2u);
  EXPECT_EQ(f.trips[0].trip_id, "T1");
  EXPECT_EQ(f.trips[0].route_id, std::nullopt);  // no route_id column
  EXPECT_EQ(f.trips[0].service_id, "S");
  EXPECT_EQ(f.trips[0].shape_id, "");
  EXPECT_EQ(f.trips[1].service_id, std::nullopt);  // empty, not the empty text
  EXPECT_EQ(f.trips[1].shape_id, "sh");

  // Four records give three stop times, since the one without trip_id is dropped; the others keep
  // their file order.
  ASSERT_EQ(f.stop_times.size(), 3u);
  const auto& a = f.stop_times[0];
  EXPECT_EQ(a.trip_id, "T1");
  EXPECT_EQ(a.stop_id, "A");
  EXPECT_EQ(a.arrival_time, std::nullopt);
  // Times are seconds from the start of the service day: 8 * 3600 = 28800.
  EXPECT_EQ(a.departure_time, 28800);
  EXPECT_EQ(a.stop_sequence, 1);
  EXPECT_EQ(a.pickup_type, 0);  // no such column
  EXPECT_EQ(a.drop_off_type, 1);
  EXPECT_EQ(a.shape_dist_traveled, 0.5);
  const auto& b = f.stop_times[1];
  // Hours past 24 do not wrap to the next day: 25 * 3600 + 10 * 60 = 90600.
  EXPECT_EQ(b.arrival_time, 90600);
  EXPECT_EQ(b.departure_time, 86400);
  // "3.0" is not read as an integer, even though its fraction is zero.
  EXPECT_EQ(b.stop_sequence, kBad);
  EXPECT_EQ(b.drop_off_type, kBad);
  EXPECT_TRUE(std::isnan(b.shape_dist_traveled));
  const auto& c = f.stop_times[2];  // its trip is not in trips.txt: stored all the same
  EXPECT_EQ(c.trip_id, "Tmissing");
  // A one-digit hour and minutes above 59 are accepted: 7 * 3600 + 75 * 60 = 29700.
  EXPECT_EQ(c.arrival_time, 29700);
  // The unreadable time "bad" gives nullopt, just as an empty time does.
  EXPECT_EQ(c.departure_time, std::nullopt);
  EXPECT_TRUE(std::isnan(c.shape_dist_traveled));
  EXPECT_TRUE(f.flex_trip_ids.empty());
}

TEST(FeedTables, FlexTripsAreMarkedAndTheirStopTimesKept) {
  using Set = std::unordered_set<std::string>;
  // A trip is flex as soon as one of its records has a value in a flex column; the column's
  // presence alone marks nothing. In the third case F1 has two such records but enters the set
  // once, and all five rows are stored. In the fourth, the record with L1 lacks a trip_id, so it
  // is dropped and only P's row remains.
  struct Case {
    const char* what;
    std::string stop_times;
    Set flex;
    std::size_t rows;
  } cases[] = {
      {"flex column present but always empty",
       "trip_id,stop_id,location_id\nT1,A,\nT1,B,\n", {}, 2},
      {"a pickup window marks its trip",
       "trip_id,arrival_time,departure_time,start_pickup_drop_off_window\nF,,,08:00:00\nF,,,\n", {"F"}, 2},
      {"two flex trips and one plain one",
       "trip_id,stop_id,location_group_id,drop_off_booking_rule_id\n"
       "F1,,g1,\nP,A,,\nF2,,,r\nF1,,g1,\nP,B,,\n",
       {"F1", "F2"}, 5},
      {"a flex record without trip_id marks nothing", "trip_id,location_id\n,L1\nP,\n", {}, 1},
      {"every flex column counts",
       "trip_id,end_pickup_drop_off_window,pickup_booking_rule_id\nA,x,\nB,,y\nC,,\n", {"A", "B"}, 3},
  };
  for (const Case& c : cases) {
    auto f = load({{"stop_times.txt", c.stop_times}}).feed;
    EXPECT_EQ(f.flex_trip_ids, c.flex) << c.what;
    EXPECT_EQ(f.stop_times.size(), c.rows) << c.what;
    // Flex trips are known from stop_times.txt alone; marking them adds no entry to the trips
    // table.
    EXPECT_TRUE(f.trips.empty() && f.stops.empty() && f.calendars.empty()) << c.what;
  }
  // The value of the pickup window must not leak into the arrival or departure time, and a row
  // without a stop_id column is still stored.
  auto f = load({{"stop_times.txt",
                  "trip_id,arrival_time,departure_time,start_pickup_drop_off_window\nF,,,08:00:00\n"}})
               .feed;
  ASSERT_EQ(f.stop_times.size(), 1u);
  EXPECT_EQ(f.stop_times[0].arrival_time, std::nullopt);
  EXPECT_EQ(f.stop_times[0].departure_time, std::nullopt);
  EXPECT_EQ(f.stop_times[0].stop_id, "");
}

TEST(FeedTables, CalendarsAndFrequencies) {
  auto f = load({{"calendar.txt",
                  "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,end_date\n"
                  "S1,1,1.0,+1,2,,,,20240230\n"
                  "S2,0,0,0,0,0,1,1,2024-01-01\n"},
                 {"calendar_dates.txt",
                  "service_id,date,exception_type\nS1,20240230,1\nS1,20240101Z,3\nS2,,x\n"},
                 {"frequencies.txt",
                  "trip_id,start_time,end_time,headway_secs,exact_times\n"
                  "T,25:00:00,,10m,1\n,06:00:00,07:00:00,600,01\n"}})
               .feed;
  ASSERT_EQ(f.calendars.size(), 2u);
  const auto& c = f.calendars[0];
  // A day is on only if its text reads as the integer 1. Thus "1" and "+1" are true, while "1.0",
  // "2" and empty fields are false.
  EXPECT_EQ(std::vector<bool>({c.monday, c.tuesday, c.wednesday, c.thursday, c.friday,
                               c.saturday, c.sunday}),
            std::vector<bool>({true, false, true, false, false, false, false}));
  EXPECT_EQ(c.start_date, 0);  // no such column
  // The date is kept as the number yyyymmdd without a check against the calendar: 30 February
  // passes. The form with dashes in the next record is unreadable.
  EXPECT_EQ(c.end_date, 20240230);
  EXPECT_EQ(f.calendars[1].end_date, kBad);
  EXPECT_TRUE(f.calendars[1].saturday && f.calendars[1].sunday);

  ASSERT_EQ(f.calendar_dates.size(), 3u);
  // Here, unlike in calendar.txt, the day must exist: 20240230 gives nullopt. The record is kept
  // all the same, as is the one with an empty date.
  EXPECT_EQ(f.calendar_dates[0].date, std::nullopt);
  // The trailing Z of "20240101Z" does not make the date unreadable.
  EXPECT_EQ(f.calendar_dates[1].date, 20240101);
  // The exception type is stored as read, with no check of its range.
  EXPECT_EQ(f.calendar_dates[1].exception_type, 3);
  EXPECT_EQ(f.calendar_dates[2].date, std::nullopt);
  EXPECT_EQ(f.calendar_dates[2].exception_type, kBad);

  ASSERT_EQ(f.frequencies.size(), 2u);
  // 25 * 3600 = 90000; as in stop times, the hour may pass 24.
  EXPECT_EQ(f.frequencies[0].start_time, 90000);
  // An empty time is the unreadable value here, where a stop time would have nullopt.
  EXPECT_EQ(f.frequencies[0].end_time, kBad);
  // "10m" starts with digits, but the whole field has to be a number.
  EXPECT_EQ(f.frequencies[0].headway_secs, kBad);
  EXPECT_TRUE(f.frequencies[0].exact_times);
  EXPECT_EQ(f.frequencies[1].trip_id, "");  // kept although empty
  EXPECT_EQ(f.frequencies[1].end_time, 25200);
  EXPECT_TRUE(f.frequencies[1].exact_times);  // 01 parses as 1
}

TEST(FeedTables, ShapesKeepTheLastRowPerSequence) {
  auto f = load({{"shapes.txt",
                  "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n"
                  "s1,1,2,5,10\n"
                  "s2,7,8,1,\n"
                  "s1,3,4,5,20\n"
                  "s1,5,6,,30\n"
                  ",9,9,9,9\n"
                  "s1,x,6,2.5,1\n"}})
               .feed;
  // The two keys are s1 and s2; the record without shape_id adds none.
  ASSERT_EQ(f.shape_points.size(), 2u);
  const auto& p = f.shape_points.at("s1");
  const auto& d = f.shape_distances.at("s1");
  // Four records of s1 leave three points. Their sequences read as 5, 5, 0 and unreadable, and the
  // second 5 replaces both the point and the distance of the first.
  ASSERT_EQ(p.size(), 3u);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(p.at(5), std::make_pair(4.0, 3.0));  // (lon, lat) of the second record
  EXPECT_EQ(d.at(5), 20.0);
  EXPECT_EQ(p.at(0), std::make_pair(6.0, 5.0));  // no sequence: 0
  EXPECT_TRUE(std::isnan(p.at(kBad).second));    // unreadable sequence and latitude
  // The unreadable value is the smallest 32-bit integer, so it sorts before 0 and 5.
  EXPECT_EQ(p.begin()->first, kBad);             // ascending sequence order
  EXPECT_TRUE(std::isnan(f.shape_distances.at("s2").at(1)));

  // Without a distance column each point still gets an entry, NaN, in shape_distances, so both
  // maps hold the same sequences.
  auto g = load({{"shapes.txt", "shape_id,shape_pt_sequence,shape_pt_lat,shape_pt_lon\na,1,1,1\na,2,2,2\n"}}).feed;
  ASSERT_EQ(g.shape_distances.at("a").size(), 2u);
  EXPECT_TRUE(std::isnan(g.shape_distances.at("a").at(2)));
}

TEST(FeedLoadTest, TablesInFoldersAndTheAgencyFlag) {
  {
    auto l = load({{"gt/stops.txt", "stop_id\nA\n"}, {"gt/agency.txt", "agency_id\nM\n"},
                   {"gt/shapes.txt", "shape_id\n"}, {"gt/transfers.txt", "x\n"}});
    // The list does not follow the archive, where stops.txt comes before agency.txt. The folder's
    // transfers.txt is not listed.
    EXPECT_EQ(l.subdirectory_tables,
              (std::vector<std::string>{"gt/agency.txt", "gt/stops.txt", "gt/shapes.txt"}));
    EXPECT_FALSE(l.agency_missing);
    EXPECT_EQ(l.feed.stops.size(), 1u);
    EXPECT_EQ(l.feed.agencies.size(), 1u);
  }
  {
    // A table at the top level wins over one of the same name in a folder, whatever the latter
    // holds, and the unused one is not reported.
    auto l = load({{"stops.txt", "stop_id\nTop\n"}, {"gt/stops.txt", "stop_id\nInner\n"}});
    EXPECT_TRUE(l.subdirectory_tables.empty());
    EXPECT_TRUE(l.agency_missing);
    ASSERT_EQ(l.feed.stops.size(), 1u);
    EXPECT_EQ(l.feed.stops[0].stop_id, "Top");
  }
  {
    // An agency.txt under __MACOSX does not count as a table, so the agency is still missing.
    auto l = load({{"__MACOSX/agency.txt", "agency_id\nM\n"}, {"readme.txt", "x"}});
    EXPECT_TRUE(l.agency_missing);
    EXPECT_TRUE(l.feed.agencies.empty() && l.feed.stops.empty() && !l.feed.feed_id);
  }
  // Bytes handed over to the load.
  std::string z = make_zip({ZipMember{"routes.txt", "route_id\nR\n", 8}});
  auto owned = load_feed("owned.zip", testing::to_bytes(z), kZipEntryLimitBytes, kZipTotalLimitBytes);
  ASSERT_TRUE(owned.ok());
  EXPECT_EQ(owned->feed.routes.size(), 1u);
}

// The stop times are reserved once, from the lines of the first piece: the
// reserve covers uniform rows with little to spare, and blank lines reserve
// nothing.
TEST(FeedLoadTest, StopTimesReservedFromTheirFirstPiece) {
  // Returns the capacity rather than the size, as only the capacity shows how much was reserved.
  auto capacity_of = [](const std::string& stop_times, std::size_t rows) {
    const std::string z = make_zip({ZipMember{"stop_times.txt", stop_times, 8}});
    auto l = load_feed("f.zip", testing::as_bytes(z), kZipEntryLimitBytes, kZipTotalLimitBytes);
    EXPECT_TRUE(l.ok());
    EXPECT_EQ(l->feed.stop_times.size(), rows);
    return l->feed.stop_times.capacity();
  };
  for (const char* end : {"\n", "\r\n"}) {
    std::string t = std::string("trip_id,stop_id,arrival_time") + end;
    // The number runs from 1000 to 1899 and so has four digits in each row. Rows of equal length
    // make an estimate from the first piece hold for the whole table.
    for (int i = 0; i < 40000; ++i) t += "trip" + std::to_string(i % 900 + 1000) + ",s,08:00:00" + end;
    const std::size_t c = capacity_of(t, 40000);
    EXPECT_GE(c, 40000u) << "one reservation, no growth";
    // The bound allows 15 percent to spare. Growth by doubling from a single element would end at
    // 65536 and fail here.
    EXPECT_LE(c, 46000u);
  }
  // One real record is followed by a million blank lines with alternating line ends. Counting
  // those as rows would reserve far more than the 64 entries allowed below.
  std::string blank = "trip_id,stop_id\nt,s\n";
  for (int i = 0; i < 1000000; ++i) blank += i % 2 ? "\r\n" : "\n";
  EXPECT_LE(capacity_of(blank, 1), 64u);
}

TEST(FeedLoadTest, FailuresNameTheFeedAndTheTable) {
  // This many commas separate one field more than the limit allows.
  const std::string many = std::string(kCsvMaxFields, ',');
  std::string long_field;
  for (int i = 0; i < 10; ++i) long_field += "T,08:00:00,08:00:00,A," + std::to_string(i) + "\n";
  long_field += "T,08:00:00,\"" + std::string(100001, 'x') + "\n";
  ZipMember damaged{"stops.txt", "stop_id\nA\n", 8};
  // The first three bits of 0xFF are all ones, which announces a deflate block of the reserved
  // type 3, so decoding fails at once.
  damaged.raw = std::string("\xff\xff\xff", 3);
  damaged.crc = 0;
  ZipMember crc{"stops.txt", "stop_id\nA\n", 8};
  // The data itself is intact and inflates; only the recorded checksum disagrees with it.
  crc.crc = 7;
  struct Case {
    const char* what;
    std::string zip, error;
  } cases[] = {
      {"not a zip file", "not a zip", "feed.zip: malformed zip file: no end of central directory record"},
      {"a CSV error in feed_info.txt ends the load before stops.txt",
       make_zip({ZipMember{"feed_info.txt", "feed_id\nF\n" + many}, ZipMember{"stops.txt", "stop_id\n" + many}}),
       "feed.zip: feed_info.txt line 3: more than 100000 fields"},
      {"field limit in stop_times.txt",
       make_zip({ZipMember{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" + long_field}}),
       "feed.zip: stop_times.txt line 12: field 3 is longer than 100000 characters (an opening quote "
       "without a closing one?)"},
      {"a CSV error in the last table", make_zip({ZipMember{"shapes.txt", "shape_id\n" + many}}),
       "feed.zip: shapes.txt line 2: more than 100000 fields"},
      {"damaged deflate data", make_zip({damaged}),
       "feed.zip: malformed zip file: stops.txt: deflate: invalid or corrupt compressed data"},
      {"CRC mismatch", make_zip({crc}), "feed.zip: malformed zip file: stops.txt: CRC mismatch"},
      {"a method the reader lacks", make_zip({ZipMember{"calendar.txt", "x", 12}}),
       "feed.zip: malformed zip file: calendar.txt: compression method 12 is not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.zip), c.error) << c.what;

  // The total limit counts every table read so far.
  std::string z = make_zip({ZipMember{"agency.txt", std::string(60, 'a')},
                            ZipMember{"stops.txt", std::string(60, 's')}});
  // Each table's 60 bytes fit the limit of 100 per member, but both together make 120 and pass the
  // total limit of 100.
  auto r = load_feed("small.zip", as_bytes(z), 100, 100);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "small.zip: malformed zip file: archive expands beyond the limit of 100 bytes in total");
  // The outer error only adds the feed's name; the cause is the inner one, which keeps its own
  // kind.
  EXPECT_EQ(r.error().kind(), FeedError::Kind::Context);
  ASSERT_NE(r.error().inner(), nullptr);
  EXPECT_EQ(r.error().inner()->kind(), FeedError::Kind::Zip);
}

// ---- the shared feeds ----------------------------------------------------------

std::string reference_file(std::string_view rel) {
  std::string here = __FILE__;
  // Cuts the path of this source file at its last "/src/" and continues from the directory above.
  // This needs __FILE__ to contain that text, so it depends on the path given to the compiler.
  return here.substr(0, here.rfind("/src/")) + "/tests/reference/" + std::string(rel);
}

// Maps a table name of the reference counts to a size in the loaded feed. Two names have a special
// meaning: "shapes" counts distinct shape ids, and "shape_points" the points of all shapes
// together.
std::size_t table_size(const GtfsFeed& f, const std::string& table) {
  if (table == "agency") return f.agencies.size();
  if (table == "calendar") return f.calendars.size();
  if (table == "calendar_dates") return f.calendar_dates.size();
  if (table == "frequencies") return f.frequencies.size();
  if (table == "stops") return f.stops.size();
  if (table == "routes") return f.routes.size();
  if (table == "trips") return f.trips.size();
  if (table == "stop_times") return f.stop_times.size();
  if (table == "flex_trips") return f.flex_trip_ids.size();
  if (table == "shapes") return f.shape_points.size();
  if (table == "shape_points") {
    std::size_t n = 0, m = 0;
    for (const auto& [id, pts] : f.shape_points) n += pts.size();
    for (const auto& [id, ds] : f.shape_distances) m += ds.size();
    // Points and distances must be equal in number. If not, the largest size_t is returned, which
    // no real row count equals, so the comparison fails.
    return n == m ? n : static_cast<std::size_t>(-1);
  }
  ADD_FAILURE() << "unknown table " << table;
  return 0;
}

// Every shared feed (the transitfeed test folders zipped here) loads, or
// fails with its exact text, and its row counts agree with Python's csv
// module (tests/reference/gtfs_counts).
TEST(FeedShared, EveryFeedLoadsWithIndependentRowCounts) {
  VK_REQUIRE_SHARED_DATA();
  namespace fs = std::filesystem;
  const std::string root = testing::shared_data("");
  // Row counts by feed name, then by table. The names must match the paths relative to the shared
  // root that are built below.
  std::map<std::string, std::map<std::string, std::size_t>> want;
  {
    std::ifstream in(reference_file("gtfs_counts/counts.tsv"));
    ASSERT_TRUE(in) << "reference counts missing";
    std::string feed, table;
    std::size_t n;
    while (in >> feed >> table >> n) want[feed][table] = n;
  }
  std::vector<std::pair<std::string, std::string>> feeds;  // (relative name, archive bytes)
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".zip")
      feeds.emplace_back(fs::relative(e.path(), root).string(), testing::read_file(e.path().string()));
  // These feeds are plain folders, zipped in memory, and go by the folder's relative path.
  for (const auto& e : fs::directory_iterator(root + "/gtfs-invalid/transitfeed"))
    if (e.is_directory())
      feeds.emplace_back(fs::relative(e.path(), root).string(), testing::zip_folder(e.path().string()));
  ASSERT_GE(feeds.size(), 50u);

  std::size_t compared = 0;
  for (const auto& [name, bytes] : feeds) {
    auto r = load_feed(name, as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
    // This file is no archive, so it must fail with the exact text, and it is skipped before the
    // check that a feed has loaded.
    if (name.ends_with("unknown_format.zip")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(),
                name + ": malformed zip file: no end of central directory record");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text();
    // For a feed without reference counts, want[name] creates an empty map and the loop compares
    // nothing.
    for (const auto& [table, n] : want[name]) {
      EXPECT_EQ(table_size(r->feed, table), n) << name << " " << table;
      ++compared;
    }
  }
  // Guards against passing with hardly any comparisons, for instance when feed names and reference
  // names no longer match.
  EXPECT_GT(compared, 350u);
}

TEST(FeedShared, SampleFeedValues) {
  VK_REQUIRE_SHARED_DATA();
  std::string bytes = testing::read_file(testing::shared_data("beatty/sample-feed.zip"));
  auto r = load_feed("sample-feed.zip", as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
  ASSERT_TRUE(r.ok());
  const GtfsFeed& f = r->feed;
  EXPECT_TRUE(r->subdirectory_tables.empty());
  EXPECT_FALSE(r->agency_missing);
  ASSERT_FALSE(f.agencies.empty());
  EXPECT_EQ(f.agencies[0].agency_id, "DTA");
  EXPECT_EQ(f.agencies[0].agency_name, "Demo Transit Authority");
  const GtfsStop* s = nullptr;
  for (const auto& st : f.stops)
    if (st.stop_id == "FUR_CREEK_RES") s = &st;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->stop_name, "Furnace Creek Resort (Demo)");
  // The comparison is exact, so the parsed coordinate must be the same double as the literal.
  EXPECT_EQ(s->stop_lat, 36.425288);
  EXPECT_EQ(s->stop_lon, -117.133162);
  ASSERT_FALSE(f.frequencies.empty());
  EXPECT_EQ(f.frequencies[0].trip_id, "STBA");
  // The first frequency starts at 06:00:00 and has a headway of 1800 seconds, or half an hour.
  EXPECT_EQ(f.frequencies[0].start_time, 6 * 3600);
  EXPECT_EQ(f.frequencies[0].headway_secs, 1800);
}

}  // namespace
}  // namespace velkora
