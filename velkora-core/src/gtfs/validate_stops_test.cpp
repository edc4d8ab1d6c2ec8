// Checks of stops.txt and transfers.txt.
#include <gtest/gtest.h>

#include <cmath>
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
using Findings = std::vector<std::string>;

const std::string kHeader =
    "stop_id,stop_name,stop_url,location_type,stop_lat,stop_lon,parent_station\n";

// Runs the stops reader alone on a stops.txt text.
ValidationState stops_state(const std::string& text) {
  ValidationState s;
  const std::string archive = testing::make_zip({{"stops.txt", text}});
  auto a = read_central_directory(testing::as_bytes(archive));
  // EXPECT rather than ASSERT, as the ASSERT macros of GoogleTest work only in functions that
  // return void.
  EXPECT_TRUE(a.ok());
  EXPECT_TRUE(read_stops_checked(s, *a).ok());
  return s;
}

TEST(StopsTable, ColumnsDependOnLocationType) {
  // The type sets what is required: below 3 the coordinates, from 2 on the parent, so an entrance
  // (2) needs both. An unreadable type is taken as the smallest integer, hence coordinates and no
  // parent. The last case shows the order of findings: type 5 is out of range but still asks for a
  // parent, and the MissingKeyError closes the list because the key is tested after the columns.
  struct Case {
    const char* what;
    std::string row;
    Findings findings;
  } cases[] = {
      {"a generic node needs no coordinates", "N,Node,,3,,,P", {}},
      {"a station needs coordinates", "S,Station,,1,,,",
       {"stops 2 EmptyFieldError stop_lat - MEDIUM", "stops 2 EmptyFieldError stop_lon - MEDIUM"}},
      {"an entrance needs a parent", "E,Entrance,,2,1,1,", {"stops 2 EmptyFieldError parent_station - MEDIUM"}},
      {"a location_type that is no number requires coordinates, not a parent", "X,Stop,,a,,,",
       {"stops 2 NumberParseError location_type - HIGH", "stops 2 EmptyFieldError stop_lat - MEDIUM",
        "stops 2 EmptyFieldError stop_lon - MEDIUM"}},
      {"an out-of-range location_type is used as read", "X,Stop,,7,,,",
       {"stops 2 RangeError - - LOW", "stops 2 EmptyFieldError parent_station - MEDIUM"}},
      {"a negative location_type", "X,Stop,,-1,1,1,", {"stops 2 RangeError - - LOW"}},
      {"coordinates out of bounds", "X,Stop,,,95,-180.5,", {"stops 2 RangeError - - LOW", "stops 2 RangeError - - LOW"}},
      {"coordinates at their bounds", "X,Stop,,,-90,180,", {}},
      {"unreadable coordinates", "X,Stop,,,48.8N,2.35,", {"stops 2 NumberParseError stop_lat - HIGH"}},
      {"findings in column order, then the key",
       ",,www.example.com,5,x,,",
       {"stops 2 EmptyFieldError stop_id - MEDIUM", "stops 2 EmptyFieldError stop_name - MEDIUM",
        "stops 2 URLParseError stop_url - LOW", "stops 2 RangeError - - LOW",
        "stops 2 NumberParseError stop_lat - HIGH", "stops 2 EmptyFieldError parent_station - MEDIUM",
        "stops 2 MissingKeyError stop_id - MEDIUM"}},
  };
  for (const Case& c : cases) {
    ValidationState s = stops_state(kHeader + c.row + "\n");
    EXPECT_EQ(finding_texts(s.errors), c.findings) << c.what;
  }
}

TEST(StopsTable, WhatIsKeptPerStop) {
  ValidationState s = stops_state(kHeader +
                                  "10,Ten,,3,,,\n"
                                  "9,,,a,95,,\n"
                                  "1,One,,,1,2,\n"
                                  ",Nameless,,,1,2,\n"
                                  "10,Ten again,,0,48.5,2.5,P\n");
  ASSERT_EQ(s.stop_records.size(), 3u);
  // Walks meet the stops in byte order of stop_id.
  std::vector<std::string> order;
  for (const auto& [id, stop] : s.stop_records) order.push_back(id);
  // Ids compare as text, not as numbers, so "10" comes before "9".
  EXPECT_EQ(order, (std::vector<std::string>{"1", "10", "9"}));

  const ValidatedStop& nine = s.stop_records.at("9");
  EXPECT_FALSE(nine.has_stop_name);
  // The type "a" is unreadable and is stored as the smallest integer, which no valid row can have.
  EXPECT_EQ(nine.location_type, std::numeric_limits<std::int32_t>::min());
  // 95 is beyond the latitude limit of 90 and is kept all the same, while the empty longitude next
  // to it becomes NaN.
  EXPECT_EQ(nine.stop_lat, 95.0);
  EXPECT_TRUE(std::isnan(nine.stop_lon));
  EXPECT_EQ(nine.line, 3u);

  // The later row of a repeated stop_id replaces the earlier one whole.
  const ValidatedStop& ten = s.stop_records.at("10");
  EXPECT_EQ(ten.line, 6u);
  EXPECT_EQ(ten.location_type, 0);
  EXPECT_EQ(ten.stop_lat, 48.5);
  EXPECT_EQ(ten.parent_station, "P");
  EXPECT_TRUE(ten.has_stop_name);
  EXPECT_EQ(finding_texts(s.errors).back(), "stops 6 DuplicateKeyError stop_id 10 MEDIUM");

  const ValidatedStop& one = s.stop_records.at("1");
  // An empty location_type is stored as 0 and brings no finding.
  EXPECT_EQ(one.location_type, 0);
  EXPECT_FALSE(one.parent_station.has_value());
}

TEST(StopsTable, RepeatedIdsAreReportedEachTime) {
  ValidationState s = stops_state("stop_id,stop_name,stop_lat,stop_lon\nA,a,1,1\nB,b,1,1\nA,a,1,1\nA,a,1,1\n");
  EXPECT_EQ(finding_texts(s.errors), (Findings{"stops 4 DuplicateKeyError stop_id A MEDIUM",
                                               "stops 5 DuplicateKeyError stop_id A MEDIUM"}));
  EXPECT_EQ(s.stop_records.at("A").line, 5u);
}

TEST(StopsTable, EmptyTables) {
  // A table with only a header gives the finding once, and a text with no header at all gives it
  // twice. The reader still succeeds in both cases, as stops_state checks.
  for (const auto& [text, n] : std::vector<std::pair<std::string, int>>{{kHeader, 1}, {"", 2}}) {
    ValidationState s = stops_state(text);
    EXPECT_EQ(finding_texts(s.errors), Findings(n, "stops 0 EmptyTableError - - MEDIUM"));
    EXPECT_TRUE(s.stop_records.empty());
  }
}

TEST(TransfersTable, ColumnsAndStopReferences) {
  const std::string header = "from_stop_id,to_stop_id,transfer_type,min_transfer_time,from_trip_id\n";
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;
  } cases[] = {
      {"known stops", "P,P,0,,\nP,P,5,0,NoSuchTrip\n", {}},
      {"an empty from_stop_id is read twice", ",P,9,-60,\n",
       {"transfers 2 EmptyFieldError from_stop_id - MEDIUM", "transfers 2 RangeError - - LOW",
        "transfers 2 RangeError - - LOW", "transfers 2 EmptyFieldError from_stop_id - MEDIUM"}},
      {"an empty transfer_type", "P,P,,,\n", {"transfers 2 EmptyFieldError transfer_type - MEDIUM"}},
      {"an unreadable transfer_type", "P,P,one,,\n", {"transfers 2 NumberParseError transfer_type - HIGH"}},
      // Each column remembers the values it has looked up.
      {"an unknown stop per column", "S,P,0,,\nS,P,0,,\nP,S,0,,\nS,S,0,,\n",
       {"transfers 2 ReferentialIntegrityError from_stop_id - HIGH",
        "transfers 4 ReferentialIntegrityError to_stop_id - HIGH"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"transfers.txt", header + c.rows}})), c.findings) << c.what;

  // Without stops.txt every distinct stop is unknown once per column.
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& m : feed_with({{"transfers.txt", header + "A,B,0,,\nB,A,0,,\nA,B,1,,\n"}}))
    if (m.first != "stops.txt") members.push_back(m);
  EXPECT_EQ(report_of(members), (Findings{"stops 0 MissingTableError - - MEDIUM",
                                          "transfers 2 ReferentialIntegrityError from_stop_id - HIGH",
                                          "transfers 2 ReferentialIntegrityError to_stop_id - HIGH",
                                          "transfers 3 ReferentialIntegrityError from_stop_id - HIGH",
                                          "transfers 3 ReferentialIntegrityError to_stop_id - HIGH",
                                          "stop_times 2 ReferentialIntegrityError stop_id - HIGH"}));
}

}  // namespace
}  // namespace velkora
