#include "gtfs/jparse.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "gtfs/csv.hpp"

namespace velkora {
namespace {

std::string show(std::optional<double> v) {
  if (!v) return "none";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", *v);
  return buf;
}

TEST(JavaInt, AcceptsExactlyJavaIntegers) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"+7", 7},        {"-0", 0},          {"007", 7},
      {"2147483647", 2147483647},           {"2147483648", std::nullopt},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", std::nullopt},        {" 7", std::nullopt},
      {"7 ", std::nullopt},                 {"1.0", std::nullopt},
      {"+", std::nullopt},                  {"", std::nullopt},
      {"1e3", std::nullopt},                {"+-1", std::nullopt},
      {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic digits: ASCII only
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_java_int(c.text), c.value) << c.text;
}

TEST(JavaDouble, AcceptsJavaSyntax) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {" 1.5 ", 1.5},     {"1.5f", 1.5},        {"1.5D", 1.5},      {"5.", 5.0},
      {".5", 0.5},        {"-.5e-3", -0.0005},  {".", std::nullopt}, {"e5", std::nullopt},
      {"5e", std::nullopt}, {"5e+", std::nullopt}, {"1.5ff", std::nullopt},
      {"nan", std::nullopt}, {"-Infinity", -inf}, {"0x1.8p1", 3.0},  {"0X10P-4", 1.0},
      {"0x1p", std::nullopt}, {"0x1", std::nullopt}, {"1e400", inf},  {"-1e400", -inf},
      {"1e-400", 0.0},    {"\x01 2\x00", 2.0},   {"Infinityd", std::nullopt},
      {"0x.p1", std::nullopt}, {"0x1.p1", 2.0},  {"0x.8p1", 1.0},    {"1e99999999999999999999", inf},
      // Hexadecimal numbers are rounded once, exactly: a zero mantissa is zero
      // whatever its exponent, and the smallest subnormal is reachable from
      // a mantissa above 1.
      {"0x0p99999", 0.0}, {"0x8p-1077", 4.9406564584124654e-324},
      {"0x3p-1076", 4.9406564584124654e-324}, {"0x1p-1075", 0.0},
      {"0x1p2147483648", inf}, {"0x1p-99999999999", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parse_java_double(c.text)), show(c.value)) << c.text;
  auto nan = parse_java_double("+NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(std::signbit(*parse_java_double("-0x0p5")));
}

std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string reference_file(std::string_view rel) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/src/")) + "/tests/reference/" + std::string(rel);
}

// Every value of tests/reference/jparse/expected.tsv, made by Java 17's
// Integer.parseInt and Double.parseDouble, bit for bit.
TEST(JavaParsers, AgreeWithJavaOnTheReferenceTexts) {
  std::ifstream in(reference_file("jparse/expected.tsv"));
  ASSERT_TRUE(in) << "reference values missing";
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line)) {
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    const std::string text = unhex(line.substr(0, t1));
    const std::string want_int = line.substr(t1 + 1, t2 - t1 - 1), want_bits = line.substr(t2 + 1);
    bool ascii = true;
    for (unsigned char c : text) ascii &= c < 0x80;
    if (ascii) {  // Java also takes digits of other scripts; the loader does not.
      auto i = parse_java_int(text);
      EXPECT_EQ(i ? std::to_string(*i) : "none", want_int) << "int of '" << text << "'";
    }
    auto d = parse_java_double(text);
    char bits[20] = "none";
    if (d) std::snprintf(bits, sizeof bits, "%016llx",
                         static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*d)));
    EXPECT_EQ(bits, want_bits) << "double of '" << text << "'";
    ++n;
  }
  EXPECT_GT(n, 500u);
}

TEST(GtfsDate, ValidDatesWithOptionalOffsets) {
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
  auto st = read_csv_records("arrival_time,x\n\" 8:00:00\"\n08:00:00\n,1\n", [&](const CsvRecord& r) {
    got.push_back(parse_gtfs_time(r, "arrival_time"));
    EXPECT_EQ(parse_gtfs_time(r, "departure_time"), std::nullopt);
  });
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(got, (std::vector<std::optional<std::int32_t>>{std::nullopt, 28800, std::nullopt}));
}

}  // namespace
}  // namespace velkora
