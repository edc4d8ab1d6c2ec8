/*
 * Tables of field texts and the values they must give, with an empty optional where the text has
 * to be refused. The dates probe the calendar and the offset suffix; the times cover both the
 * direct and the general parsing path, and then the lookup by column name in a small CSV read.
 */
#include "gtfs/jparse.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "gtfs/csv.hpp"

namespace velkora {
namespace {

TEST(GtfsDate, ValidDatesWithOptionalOffsets) {
  // Results are numbers, so "00010101" comes back as 10101. 1900 and 2000 test the century rule
  // for leap years.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"20240229", 20240229},       {"20230229", std::nullopt}, {"20241301", std::nullopt},
      {"20240100", std::nullopt},   {"00000101", std::nullopt}, {"00010101", 10101},
      {"2024-01-01", std::nullopt}, {"19000229", std::nullopt}, {"20000229", 20000229},
      {"20240431", std::nullopt},   {"20241231", 20241231},     {"20240101Z", 20240101},
      {"20240101+05", 20240101},    {"20240101-0530", 20240101}, {"20240101+183000", 20240101},
      {"20240101+19", std::nullopt}, {"20240101+0560", std::nullopt},
      {"20240101+5", std::nullopt}, {"20240101z", std::nullopt}, {"20240101+050", std::nullopt},
      {"20240101+0a", std::nullopt}, {"20240101+18000060", std::nullopt},
      {"2024010", std::nullopt},    {"", std::nullopt},          {" 20240101", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_gtfs_date(c.text), c.value) << c.text;
}

TEST(GtfsTime, HoursMinutesSecondsWithoutRangeChecks) {
  // 596524 hours are 2147486400 seconds, which wraps to -2147480896. The last case sums to exactly
  // -2147483648 without overflow and is still refused.
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"08:00:00", 28800},     {"8:0:0", 28800},          {"12:30", std::nullopt},
      {"12::30", std::nullopt}, {"12:30:00:", 45000},      {"12:30:00::", 45000},
      {":12:30:00", std::nullopt}, {" 8:00:00", std::nullopt}, {"+1:+1:+1", 3661},
      {"25:10:00", 90600},     {"7:75:00", 29700},         {"-1:00:00", -3600},
      {"24:00:00", 86400},     {"", std::nullopt},         {"1:2:3:4", std::nullopt},
      // 32-bit wrap-around, and the one result that means unreadable.
      {"596524:0:0", static_cast<std::int32_t>(596524u * 3600u)},
      {"0:0:-2147483648", std::nullopt}, {"-596523:-14:-8", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_gtfs_time(c.text), c.value) << c.text;

  // Read from a record by column name; the CSV reader keeps a quoted blank.
  std::vector<std::optional<std::int32_t>> got;
  // The second row is too short for x but reaches arrival_time; the third has that field empty. No
  // row has a departure_time column.
  auto st = read_csv_records("arrival_time,x\n\" 8:00:00\"\n08:00:00\n,1\n", [&](const CsvRecord& r) {
    got.push_back(parse_gtfs_time(r, "arrival_time"));
    EXPECT_EQ(parse_gtfs_time(r, "departure_time"), std::nullopt);
  });
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(got, (std::vector<std::optional<std::int32_t>>{std::nullopt, 28800, std::nullopt}));
}

}  // namespace
}  // namespace velkora
