// Checks of feed_info, agency, calendar, calendar_dates and the fare tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtfs/validate.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

using testing::feed_with;
using testing::report_of;
using testing::rows_of;
using Findings = std::vector<std::string>;

TEST(FeedInfoTable, EveryRowIsCheckedAndLaterRowsAreGeneralErrors) {
  const std::string feed_info =
      "feed_id,feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date\n"
      "f,Pub,http://pub.example,en,20240101,20241231\n"
      ",,pub.example,,19991231,\n"
      "f,Pub,http://pub.example,en,,21010101\n";
  EXPECT_EQ(report_of(feed_with({{"feed_info.txt", feed_info}})),
            (Findings{"feed_info 3 EmptyFieldError feed_publisher_name - MEDIUM",
                      "feed_info 3 URLParseError feed_publisher_url - LOW",
                      "feed_info 3 EmptyFieldError feed_lang - MEDIUM",
                      "feed_info 3 RangeError - - LOW",
                      "feed_info 3 GeneralError - - UNKNOWN",
                      "feed_info 4 RangeError - - LOW",
                      "feed_info 4 GeneralError - - UNKNOWN"}));
}

TEST(AgencyTable, ColumnsAndKeys) {
  struct Case {
    const char* what;
    std::string agency;
    Findings rows;
  } cases[] = {
      {"two agencies without id share the key NONE",
       "agency_name,agency_url,agency_timezone\nA,http://a.example,UTC\nB,http://b.example,UTC\n",
       {"agency 3 DuplicateKeyError agency_id NONE MEDIUM"}},
      {"the text NONE and a row without id",
       "agency_id,agency_name,agency_url,agency_timezone\nNONE,A,http://a.example,UTC\n,B,http://b.example,UTC\n",
       {"agency 3 DuplicateKeyError agency_id NONE MEDIUM"}},
      {"a header without agency_name",
       "agency_id,agency_url,agency_timezone\nA,http://a.example,UTC\nB,http://b.example,UTC\n",
       {"agency 2 EmptyFieldError agency_name - MEDIUM", "agency 3 EmptyFieldError agency_name - MEDIUM"}},
      {"the key is looked at after every column",
       "agency_id,agency_name,agency_url,agency_timezone,agency_fare_url,agency_branding_url\n"
       "A,A,http://a.example,UTC,,\n"
       "A,,ftp:x,,fares,http://[]/\n",
       {"agency 3 EmptyFieldError agency_name - MEDIUM", "agency 3 EmptyFieldError agency_timezone - MEDIUM",
        "agency 3 URLParseError agency_fare_url - LOW", "agency 3 URLParseError agency_branding_url - LOW",
        "agency 3 DuplicateKeyError agency_id A MEDIUM"}},
      // Unquoted blanks are cut by the CSV reader (an absent value); quoted
      // ones are a value that is no URL.
      {"blank URLs", "agency_id,agency_name,agency_url,agency_timezone\nA,A,\"   \",UTC\nB,B,   ,UTC\n",
       {"agency 2 URLParseError agency_url - LOW", "agency 3 EmptyFieldError agency_url - MEDIUM"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(report_of(feed_with({{"agency.txt", c.agency}, {"routes.txt", "route_id,route_type\nR,3\n"}})),
                      "agency"),
              c.rows)
        << c.what;
}

TEST(CalendarTable, KeysWeekdaysAndDateIntegers) {
  const std::string header =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n";
  // The weekday case has 2 for monday, nothing for tuesday and "yes" for sunday, which shows the
  // three kinds of finding a required integer can give. A RangeError carries no column name, so
  // the two out-of-bounds dates, 17991231 below 18500101 and 22010101 above 22001231, give two
  // equal texts. 20240230 passes because it lies between the bounds, and 22001231 because the
  // upper bound is included.
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;
  } cases[] = {
      {"a repeated service reads no other column",
       "S,1,1,1,1,1,1,1,20240101,20241231\nS,2,x,1,1,1,1,1,1,2\n",
       {"calendar 3 DuplicateKeyError service_id S MEDIUM"}},
      {"dates are integers within bounds, not calendar dates", "S,1,1,1,1,1,1,1,20240230,22001231\n", {}},
      {"a date with dashes", "S,1,1,1,1,1,1,1,2024-01-01,20241231\n",
       {"calendar 2 NumberParseError start_date - HIGH"}},
      {"dates out of bounds", "S,1,1,1,1,1,1,1,17991231,22010101\n",
       {"calendar 2 RangeError - - LOW", "calendar 2 RangeError - - LOW"}},
      {"weekday values", "S,2,,1,1,1,1,yes,20240101,20241231\n",
       {"calendar 2 RangeError - - LOW", "calendar 2 EmptyFieldError tuesday - MEDIUM",
        "calendar 2 NumberParseError sunday - HIGH"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"calendar.txt", header + c.rows}})), c.findings) << c.what;

  // Two rows without service_id: the second is a duplicate without id, and
  // the feed cannot be read.
  EXPECT_EQ(report_of(feed_with({{"calendar.txt", header + ",1,1,1,1,1,1,1,20240101,20241231\n,1\n"}})),
            (Findings{"failure: a calendar or calendar_dates row without service_id makes the feed "
                      "unreadable (its services cannot be stored)"}));
}

TEST(CalendarDatesTable, DatesPerService) {
  const std::string header = "service_id,date,exception_type\n";
  // The repeated date comes with exception_type 9, which would be a RangeError if it were read.
  // 20240105Z gives the same date as 20240105, so the two collide under one service, while S and X
  // may share a date because each service has its own set. 0x1 is no accepted way to write 1 and
  // counts as unreadable.
  struct Case {
    const char* what;
    std::string rows;
    Findings findings;
  } cases[] = {
      {"a repeated date reads no exception_type", "S,20240105,1\nS,20240105,9\n",
       {"calendar_dates 3 DuplicateKeyError (service_id, date) (S,2024-01-05) MEDIUM"}},
      {"the same date for two services", "S,20240105,1\nX,20240105,2\n", {}},
      {"an offset does not make another date", "S,20240105,1\nS,20240105Z,1\n",
       {"calendar_dates 3 DuplicateKeyError (service_id, date) (S,2024-01-05) MEDIUM"}},
      {"exception types", "S,20240101,3\nS,20240102,\nS,20240103,0x1\n",
       {"calendar_dates 2 RangeError - - LOW", "calendar_dates 3 EmptyFieldError exception_type - MEDIUM",
        "calendar_dates 4 NumberParseError exception_type - HIGH"}},
      {"a date out of bounds", "S,19990101,1\n", {"calendar_dates 2 RangeError - - LOW"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"calendar_dates.txt", header + c.rows}})), c.findings) << c.what;
}

TEST(CalendarDatesTable, UnreadableFeeds) {
  const std::string header = "service_id,date,exception_type\n";
  struct Case {
    const char* what;
    std::string rows;
    std::string failure;
  } cases[] = {
      {"two empty dates of one service", "S,,1\nS,,2\n",
       "calendar_dates.txt line 3: a second empty date for service 'S' makes the feed unreadable"},
      // A date that is no date counts as an empty one once it has made its
      // own message, which comes first.
      {"an unreadable date, then an empty one", "S,2024-13-01,1\nS,,2\n",
       "calendar_dates.txt line 2: date '2024-13-01' is not a date written YYYYMMDD, and the feed "
       "cannot be read"},
      {"a row without service_id", "S,20240101,1\n,20240102,1\n",
       "a calendar or calendar_dates row without service_id makes the feed unreadable (its "
       "services cannot be stored)"},
      {"two empty dates without service_id", ",,1\n,,1\n",
       "calendar_dates.txt line 3: a second empty date for service 'null' makes the feed unreadable"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_of(feed_with({{"calendar_dates.txt", header + c.rows}})),
              (Findings{"failure: " + c.failure}))
        << c.what;

  // Both empty dates get their EmptyFieldError before the message (seen
  // through a state, as the run drops findings once the feed is unreadable).
  ValidationState s;
  // Both rows go to the handler through the same state, so the second meets the empty date stored
  // by the first. The line numbers are passed in by hand, as no table text is parsed here.
  for (std::uint64_t line : {2, 3}) {
    testing::TestRow row({"service_id", "date", "exception_type"}, {"S", "", "1"}, line, "calendar_dates");
    validate_calendar_dates(s, row.context());
  }
  EXPECT_EQ(testing::finding_texts(s.errors),
            (Findings{"calendar_dates 2 EmptyFieldError date - MEDIUM",
                      "calendar_dates 3 EmptyFieldError date - MEDIUM"}));
  // The fatal text sits beside the findings in the state and does not replace them there.
  EXPECT_EQ(s.fatal, "calendar_dates.txt line 3: a second empty date for service 'S' makes the feed unreadable");
}

TEST(CalendarDatesTable, ServicesOfEitherTableServeTrips) {
  EXPECT_EQ(report_of(feed_with({{"calendar.txt", "service_id,monday\n"},
                                 {"calendar_dates.txt", "service_id,date,exception_type\nS,20240101,1\n"}})),
            (Findings{"calendar 0 EmptyTableError - - MEDIUM"}));
  // Without either table, each distinct service of trips is unknown once.
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& m : feed_with({{"trips.txt", "route_id,service_id,trip_id\nR,S,T1\nR,S,T2\nR,X,T3\n"}}))
    if (m.first != "calendar.txt") members.push_back(m);
  EXPECT_EQ(report_of(members), (Findings{"trips 2 ReferentialIntegrityError service_id - HIGH",
                                          "trips 4 ReferentialIntegrityError service_id - HIGH",
                                          "stop_times 2 ReferentialIntegrityError trip_id - HIGH",
                                          // and the feed has no service at all
                                          "calendar 0 GeneralError service_id - UNKNOWN"}));
}

TEST(FareTables, AttributesAndRules) {
  const std::string attributes_header =
      "fare_id,price,currency_type,payment_method,transfers,transfer_duration\n";
  struct Case {
    const char* what;
    std::string attributes, rules;
    Findings findings;
  } cases[] = {
      {"a repeated fare reads no other column", "F,1.5,USD,0,,\nF,-1,,9,,\n", "",
       {"fare_attributes 3 DuplicateKeyError fare_id F MEDIUM"}},
      {"values out of bounds", "F,-1,USD,2,11,86401\nG,,USD,,,\n", "",
       {"fare_attributes 2 RangeError - - LOW", "fare_attributes 2 RangeError - - LOW",
        "fare_attributes 2 RangeError - - LOW", "fare_attributes 2 RangeError - - LOW",
        "fare_attributes 3 EmptyFieldError price - MEDIUM",
        "fare_attributes 3 EmptyFieldError payment_method - MEDIUM"}},
      {"values at their bounds", "F,0,USD,1,10,86400\nG,2147483647,USD,0,0,0\n", "", {}},
      {"unreadable values", "F,1$,USD,cash,two,\n", "",
       {"fare_attributes 2 NumberParseError price - HIGH", "fare_attributes 2 NumberParseError payment_method - HIGH",
        "fare_attributes 2 NumberParseError transfers - HIGH"}},
      {"rules of an undefined fare: reported once", "F,1,USD,0,,\n", "G,R\nG,R2\nG,\nF,NoSuchRoute\n",
       {"fare_rules 2 ReferentialIntegrityError fare_id - HIGH"}},
      {"rules without attributes", "", "G,R\nH,R\nG,R\n",
       {"fare_rules 2 ReferentialIntegrityError fare_id - HIGH",
        "fare_rules 3 ReferentialIntegrityError fare_id - HIGH"}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> tables;
    // A table for which the case gives no rows is left out of the list altogether, header
    // included.
    if (!c.attributes.empty()) tables.emplace_back("fare_attributes.txt", attributes_header + c.attributes);
    if (!c.rules.empty()) tables.emplace_back("fare_rules.txt", "fare_id,route_id\n" + c.rules);
    EXPECT_EQ(report_of(feed_with(tables)), c.findings) << c.what;
  }
}

TEST(FareTables, RowsWithoutFareId) {
  // Both rows give EmptyFieldError, the second a DuplicateKeyError without
  // id, and the feed cannot be read once fare_rules is done.
  ValidationState s;
  // The handler is called directly, with one state for both rows, because a full run of such a
  // feed reports only the failure, as the last check below shows.
  for (std::uint64_t line : {2, 3}) {
    testing::TestRow row({"fare_id", "price", "currency_type", "payment_method"}, {"", "1", "USD", "0"}, line,
                         "fare_attributes");
    validate_fare_attributes(s, row.context());
  }
  // An absent fare_id is a key like any other in the map, so the second row is a duplicate; its
  // finding has "-" where the id would stand.
  EXPECT_EQ(testing::finding_texts(s.errors),
            (Findings{"fare_attributes 2 EmptyFieldError fare_id - MEDIUM",
                      "fare_attributes 3 EmptyFieldError fare_id - MEDIUM",
                      "fare_attributes 3 DuplicateKeyError fare_id - MEDIUM"}));
  // One row without fare_id is enough to make the feed unreadable; no duplicate is needed.
  EXPECT_EQ(report_of(feed_with({{"fare_attributes.txt", "fare_id,price,currency_type,payment_method\n,1,USD,0\n"}})),
            (Findings{"failure: a fare_attributes or fare_rules row without fare_id makes the feed "
                      "unreadable (its fares cannot be stored)"}));
}

}  // namespace
}  // namespace velkora
