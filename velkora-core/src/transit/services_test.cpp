/*
 * Checks the weekday arithmetic and the service rules at three levels: dates against a committed
 * reference, hand-made services and layers with known answers, and layers built from shared feeds
 * against committed counts. The weekday reference does not spell out every random date, so the
 * generator and check_date have to follow its draws step by step. Several hand-made services start
 * as copies of weekday_service and are then altered.
 */
#include "transit/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numerics_reference.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

// The committed weekdays of datetime.date.weekday(): the listed dates, then
// 10^5 pseudo-random dates drawn exactly as make_weekdays.py draws them.
TEST(WeekdayIndex, MatchesPythonDatetime) {
  const auto lines =
      testing::read_reference_lines(testing::reference_file("services/weekdays.ref.gz"));
  ASSERT_FALSE(lines.empty());
  // The seed belongs to the reference: another one would draw other dates than those behind the
  // file's blocks.
  testing::SplitMix64 rng(26);
  // Each candidate uses three draws, for year, month and day in that order, and a refused
  // candidate has used its three as well. Days go up to 31 in every month, so 20230231 can come up
  // and is drawn again. Accepting or refusing differently would shift all later dates.
  auto next_date = [&] {
    for (;;) {
      uint64_t y = 1 + rng.next() % 9999, m = 1 + rng.next() % 12, d = 1 + rng.next() % 31;
      auto date = static_cast<uint32_t>(y * 10000 + m * 100 + d);
      if (!check_date(date)) return date;
    }
  };
  size_t listed = 0, drawn = 0;
  for (const std::string& line : lines) {
    const auto f = testing::fields(line);
    // A D line carries its own date and weekday and takes no draws, so it does not disturb the
    // sequence that the B blocks rely on.
    if (f[0] == "D") {
      ASSERT_EQ(f.size(), 3u) << line;
      const auto date = static_cast<uint32_t>(std::stoul(f[1]));
      EXPECT_EQ(check_date(date), std::nullopt) << date;
      EXPECT_EQ(weekday_index(date), std::stoul(f[2])) << date;
      ++listed;
      continue;
    }
    ASSERT_EQ(f.size(), 3u) << line;
    ASSERT_EQ(f[0], "B");
    // One digit per drawn date, in the order of the draws.
    const std::string& weekdays = f[2];
    for (size_t i = 0; i < weekdays.size(); ++i) {
      const uint32_t date = next_date();
      // The first date of each block shows that both sides drew the same dates
      // (and that check_date refused the same candidates).
      if (i == 0) ASSERT_EQ(std::to_string(date), f[1]);
      ASSERT_EQ(weekday_index(date), static_cast<uint32_t>(weekdays[i] - '0')) << date;
      ++drawn;
    }
  }
  // The totals catch a shortened reference, which would otherwise pass with fewer comparisons.
  EXPECT_EQ(listed, 15u);
  EXPECT_EQ(drawn, 100000u);
}

// Runs Monday to Friday throughout 2024, without exceptions. The flags are indexed by
// weekday_index, so the last two are Saturday and Sunday.
Service weekday_service() {
  Service s;
  s.has_calendar = true;
  s.start_date = 20240101;
  s.end_date = 20241231;
  s.weekdays = {true, true, true, true, true, false, false};
  return s;
}

TEST(ServiceRunsOn, Rules) {
  Service weekdays = weekday_service();
  Service no_20240115 = weekdays;
  no_20240115.exceptions[20240115] = false;
  Service plus_20240120 = weekdays;
  plus_20240120.exceptions[20240120] = true;
  Service dates_only;  // no calendar
  dates_only.exceptions = {{20240301, true}, {20240302, false}};
  Service one_day;
  one_day.has_calendar = true;
  one_day.start_date = one_day.end_date = 20240117;
  one_day.weekdays.fill(true);
  Service one_day_flag_off = one_day;
  one_day_flag_off.weekdays[2] = false;  // 20240117 is a Wednesday
  Service empty_end = weekdays;          // end_date left empty in calendar.txt
  // Every valid date is above 0, so the range ends before all of them and only an exception can
  // make this service run.
  empty_end.end_date = 0;
  Service empty_end_added = empty_end;
  empty_end_added.exceptions[20240116] = true;
  Service unreadable_start = weekdays;
  // The lowest 32-bit value lies before every valid date, so only the end date and the weekday
  // flags limit this service. It is written as a subtraction because 2147483648 does not fit in an
  // int.
  unreadable_start.start_date = -2147483647 - 1;
  Service added_outside = weekdays;
  added_outside.exceptions[20250101] = true;

  struct Case {
    const char* name;
    const Service* service;
    uint32_t date;
    bool runs;
  } cases[] = {
      {"monday in range", &weekdays, 20240115, true},
      {"saturday in range", &weekdays, 20240120, false},
      {"first day, inclusive", &weekdays, 20240101, true},
      {"last day, inclusive", &weekdays, 20241231, true},
      {"day before start", &weekdays, 20231229, false},
      {"day after end", &weekdays, 20250101, false},
      {"removed by exception", &no_20240115, 20240115, false},
      {"removal leaves other days", &no_20240115, 20240116, true},
      {"added on a saturday", &plus_20240120, 20240120, true},
      {"added after the end", &added_outside, 20250101, true},
      {"no calendar, added", &dates_only, 20240301, true},
      {"no calendar, removed", &dates_only, 20240302, false},
      {"no calendar, no exception", &dates_only, 20240304, false},
      {"one-day calendar", &one_day, 20240117, true},
      {"one-day calendar, next day", &one_day, 20240118, false},
      {"one-day calendar, weekday off", &one_day_flag_off, 20240117, false},
      {"end_date 0 never runs", &empty_end, 20240115, false},
      {"end_date 0 with an added date", &empty_end_added, 20240116, true},
      {"unreadable start_date", &unreadable_start, 20240115, true},
  };
  // The weekday is derived from each case's date. The dates just outside the range, 20231229 and
  // 20250101, are a Friday and a Wednesday, so the weekday flags would allow them and only the
  // range refuses them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service_runs_on(*c.service, c.date, weekday_index(c.date)), c.runs);
  }
}

TEST(ActiveServices, FlagsInServiceOrderAndAvailability) {
  TransitLayer layer;
  // A layer without services is no error: the list is empty and the count is 0.
  EXPECT_TRUE(active_services(layer, 20240115, 0).empty());
  EXPECT_EQ(transit_availability(layer, 20240115).value(), 0u);

  Service sat = weekday_service();
  sat.weekdays = {false, false, false, false, false, true, false};
  Service dates_only;
  dates_only.exceptions[20240120] = true;
  // On Monday 20240115 the two outer services run, giving 1 0 0 1. On Saturday 20240120 the inner
  // two run, one by its weekday flag and one by its exception, giving 0 1 1 0.
  layer.services = {weekday_service(), sat, dates_only, weekday_service()};
  EXPECT_EQ(active_services(layer, 20240115, weekday_index(20240115)), (ServiceFlags{1, 0, 0, 1}));
  EXPECT_EQ(active_services(layer, 20240120, weekday_index(20240120)), (ServiceFlags{0, 1, 1, 0}));
  EXPECT_EQ(transit_availability(layer, 20240115).value(), 2u);
  EXPECT_EQ(transit_availability(layer, 20240120).value(), 2u);
  // A Sunday, for which no flag is set and no exception exists: a valid date may count 0.
  EXPECT_EQ(transit_availability(layer, 20240121).value(), 0u);
  // In turn: 30 February, a seven-digit number that splits into year 202 and month 40, a value
  // below 10000, and month 13.
  for (uint32_t bad : {20230230u, 2024011u, 0u, 20241301u}) {
    auto r = transit_availability(layer, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "date must be a calendar date written yyyymmdd, got " + std::to_string(bad));
  }
}

// The services of the shared feeds, built by the layer build, run on the
// dates that a count made from the raw calendar.txt and calendar_dates.txt
// says (make_availability.py), for every date of each area's range and a day
// on either side.
TEST(TransitAvailability, SharedFeedsMatchTheCalendarCount) {
  const std::map<std::string, std::vector<std::string>> areas = {
      {"atlanta", {"atlanta/atlanta-blue-green-line.gtfs.zip"}},
      {"beatty", {"beatty/sample-feed.zip"}},
      {"cobb-county",
       {"cobb-county/cobblinc-bus-30-only.gtfs.zip", "cobb-county/marta-bus-856-only.gtfs.zip"}},
  };
  std::ifstream in(testing::reference_file("services/availability.tsv"));
  ASSERT_TRUE(in) << testing::reference_file("services/availability.tsv");
  std::map<std::string, std::vector<std::pair<uint32_t, uint64_t>>> expected;
  std::string area;
  uint32_t date;
  uint64_t count;
  while (in >> area >> date >> count) expected[area].emplace_back(date, count);
  // The at(name) lookup below throws for a missing area, so equal sizes also rule out extra areas
  // in the reference.
  ASSERT_EQ(expected.size(), areas.size());
  for (const auto& [name, feeds] : areas) {
    SCOPED_TRACE(name);
    const testing::LayerBuild b = testing::build_shared_layer(feeds);
    ASSERT_FALSE(b.error.has_value()) << *b.error;
    const auto& dates = expected.at(name);
    ASSERT_GT(dates.size(), 100u);
    uint64_t total = 0;
    for (const auto& [d, n] : dates) {
      auto r = transit_availability(b.layer, d);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), n) << d;
      // The flags and the count walk the services separately, so both are held to the reference
      // number.
      const ServiceFlags flags = active_services(b.layer, d, weekday_index(d));
      EXPECT_EQ(std::count(flags.begin(), flags.end(), uint8_t{1}), static_cast<long>(n)) << d;
      total += n;
    }
    // Without this, a layer with no services would pass against a reference of zeros.
    EXPECT_GT(total, 0u);
    for (uint32_t bad : {20230230u, 2024011u}) {
      auto r = transit_availability(b.layer, bad);
      ASSERT_FALSE(r.ok());
      // check_date returns an optional, so equality also requires that it refused the date.
      EXPECT_EQ(r.error(), check_date(bad));
    }
  }
}

}  // namespace
}  // namespace velkora
