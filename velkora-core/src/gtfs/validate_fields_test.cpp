/*
 * Feeds single GTFS field values to the validating readers and checks both what they return and
 * what they leave in a ValidationState. A table-driven case gets a fresh state, wraps its text in
 * a TestRow, passes row.context() to a reader and compares finding_texts(s.errors) with the
 * expected lines. The cases tell apart a plain value, a finding that lets the run go on, and a
 * message in s.fatal that makes the feed unreadable. Where calls share one state their order
 * matters, because references already looked up and the first fatal message stay in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gtfs/validate.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

using testing::finding_texts;
using testing::TestRow;
using Findings = std::vector<std::string>;

// read_int_field returns this for text that is no 32-bit integer, which keeps a parse failure
// distinct from the caller's default for an empty field.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// One column "c" holding `value`, or a header without that column when
// `value` is absent.
std::unique_ptr<TestRow> row_with(std::optional<std::string> value) {
  if (!value) return std::make_unique<TestRow>(std::vector<std::string>{"other"},
                                               std::vector<std::string>{"x"});
  return std::make_unique<TestRow>(std::vector<std::string>{"other", "c"},
                                   std::vector<std::string>{"x", *value});
}

// A finding prints as table, line, error name, field, id and priority, with "-" for an absent
// field or id.
TEST(ValidationRecord, AbsentFieldAndIdStayAbsentAndLinesPassThrough) {
  std::vector<GtfsError> errors;
  push_gtfs_error(errors, "agency", 0, GtfsErrorKind::MissingTable);
  push_gtfs_error(errors, "locations.geojson", -1, GtfsErrorKind::UnsupportedFlex, "geometry");
  push_gtfs_error(errors, "stops", 7, GtfsErrorKind::DuplicateKey, "stop_id", "S1");
  // The same finding is pushed twice on purpose: push_gtfs_error does not merge equal findings, so
  // both must appear in the list.
  push_gtfs_error(errors, "stops", 7, GtfsErrorKind::DuplicateKey, "stop_id", "S1");
  EXPECT_EQ(finding_texts(errors),
            (Findings{"agency 0 MissingTableError - - MEDIUM",
                      "locations.geojson -1 UnsupportedFlexError geometry - MEDIUM",
                      "stops 7 DuplicateKeyError stop_id S1 MEDIUM",
                      "stops 7 DuplicateKeyError stop_id S1 MEDIUM"}));
  // The text alone cannot tell an absent field from one that holds "-", so the optionals are
  // checked directly.
  EXPECT_FALSE(errors[0].field.has_value());
  EXPECT_FALSE(errors[0].id.has_value());
  EXPECT_EQ(static_cast<int>(errors[0].priority), 1);
  // Record counters keep their low 32 bits.
  EXPECT_EQ(finding_line(std::uint64_t{1} << 32 | 5), 5);
  // All 32 low bits set read as a signed number give -1, the line number that locations.geojson
  // findings carry.
  EXPECT_EQ(finding_line(0xFFFFFFFFu), -1);
}

TEST(ValidationRecord, PriorityCodesAndTexts) {
  EXPECT_EQ(priority_text(Priority::High), "HIGH");
  EXPECT_EQ(priority_text(Priority::Medium), "MEDIUM");
  EXPECT_EQ(priority_text(Priority::Low), "LOW");
  EXPECT_EQ(priority_text(Priority::Unknown), "UNKNOWN");
  // The numbers are pinned beside the texts because other code compares them: validate_flex.cpp
  // checks a stored priority number against Priority::Medium.
  EXPECT_EQ(static_cast<int>(Priority::High), 0);
  EXPECT_EQ(static_cast<int>(Priority::Unknown), 3);
}

TEST(FieldReaders, GetFieldTreatsAbsentShortAndEmptyAlike) {
  struct Case {
    std::vector<std::string> header, fields;
    // Decides whether a missing value leaves an EmptyFieldError; the returned value is absent
    // either way.
    bool required;
    std::optional<std::string> value;
    Findings findings;
  } cases[] = {
      {{"a", "c"}, {"1", "v"}, true, "v", {}},
      {{"a", "c"}, {"1"}, true, std::nullopt, {"stops 2 EmptyFieldError c - MEDIUM"}},
      {{"a", "c"}, {"1"}, false, std::nullopt, {}},
      {{"a", "c"}, {"1", ""}, true, std::nullopt, {"stops 2 EmptyFieldError c - MEDIUM"}},
      {{"a"}, {"1", "v"}, true, std::nullopt, {"stops 2 EmptyFieldError c - MEDIUM"}},
      // A repeated column counts at its later position, also when the record
      // only reaches the earlier one.
      {{"c", "a", "c"}, {"first", "1", "second"}, false, "second", {}},
      {{"c", "a", "c"}, {"first", "1"}, false, std::nullopt, {}},
      // Names match byte for byte.
      {{"C"}, {"v"}, false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    ValidationState s;
    TestRow row(c.header, c.fields);
    auto v = get_field(s, row.context(), "c", c.required);
    // The value is copied into an optional string so that both sides have one type and an absent
    // value can be compared too.
    EXPECT_EQ(v ? std::optional<std::string>(*v) : std::nullopt, c.value);
    EXPECT_EQ(finding_texts(s.errors), c.findings);
  }
}

TEST(FieldReaders, IntegersWithBoundsAndDefaults) {
  struct Case {
    std::optional<std::string> text;  // absent: no such column
    bool required;
    // Three kinds of result: a parsed number comes back even when out of bounds ("2" gives 2 and a
    // RangeError), unreadable text gives kIntMin, and an empty or absent field gives the default
    // 7.
    std::int32_t value;
    Findings findings;
  } cases[] = {
      {"1", true, 1, {}},
      {"2", true, 2, {"stops 2 RangeError - - LOW"}},
      {"-1", true, -1, {"stops 2 RangeError - - LOW"}},
      {"1.0", true, kIntMin, {"stops 2 NumberParseError c - HIGH"}},
      {" 1", true, kIntMin, {"stops 2 NumberParseError c - HIGH"}},
      {"+0", true, 0, {}},
      {"2147483648", false, kIntMin, {"stops 2 NumberParseError c - HIGH"}},
      {"", false, 7, {}},
      {"", true, 7, {"stops 2 EmptyFieldError c - MEDIUM"}},
      {std::nullopt, true, 7, {"stops 2 EmptyFieldError c - MEDIUM"}},
      {std::nullopt, false, 7, {}},
  };
  for (const Case& c : cases) {
    ValidationState s;
    auto row = row_with(c.text);
    // The bounds 0 and 1 are inclusive. The default 7 lies outside them, so the cases also show
    // that a default is not range-checked.
    EXPECT_EQ(read_int_field(s, row->context(), "c", c.required, 0, 1, 7), c.value)
        << c.text.value_or("(absent)");
    EXPECT_EQ(finding_texts(s.errors), c.findings) << c.text.value_or("(absent)");
  }
}

TEST(FieldReaders, FloatingPointWithBounds) {
  struct Case {
    std::optional<std::string> text;
    // An empty or unreadable field yields NaN, and so does the exact spelling "NaN", which passes
    // the bounds without a finding.
    double value;  // NaN: expect NaN
    Findings findings;
  } cases[] = {
      {"5", 5, {}},
      {"10", 10, {}},
      {"10.5", 10.5, {"stops 2 RangeError - - LOW"}},
      {"-0.5", -0.5, {"stops 2 RangeError - - LOW"}},
      {"NaN", NAN, {}},
      {"Infinity", INFINITY, {"stops 2 RangeError - - LOW"}},
      {"-Infinity", -INFINITY, {"stops 2 RangeError - - LOW"}},
      {"1,5", NAN, {"stops 2 NumberParseError c - HIGH"}},
      {"nan", NAN, {"stops 2 NumberParseError c - HIGH"}},
      {"", NAN, {}},
      {std::nullopt, NAN, {}},
  };
  for (const Case& c : cases) {
    ValidationState s;
    auto row = row_with(c.text);
    double v = read_double_field(s, row->context(), "c", false, 0.0, 10.0);
    // NaN is unequal to itself, so EXPECT_EQ would fail on a correct NaN result.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v)) << c.text.value_or("(absent)");
    else
      EXPECT_EQ(v, c.value) << c.text.value_or("(absent)");
    EXPECT_EQ(finding_texts(s.errors), c.findings) << c.text.value_or("(absent)");
  }
  // The loop reads the field as optional. Here it is required, which adds the EmptyFieldError but
  // still returns NaN.
  ValidationState s;
  auto row = row_with("");
  EXPECT_TRUE(std::isnan(read_double_field(s, row->context(), "c", true, 0.0, 10.0)));
  EXPECT_EQ(finding_texts(s.errors), (Findings{"stops 2 EmptyFieldError c - MEDIUM"}));
}

TEST(FieldReaders, TimesOfDay) {
  // Hours up to 72 and minutes and seconds up to 59 pass. Each part out of bounds adds its own
  // finding, so -1:60:60 yields this line three times.
  const std::string range = "stops 2 RangeError - - LOW";
  const std::string parse = "stops 2 TimeParseError c - MEDIUM";
  struct Case {
    std::string text;
    Findings findings;
  } cases[] = {
      {"25:00:00", {}},
      {"72:59:59", {}},
      {"73:00:00", {range}},
      {"-1:60:60", {range, range, range}},  // a negative hour counts as too large
      {"1:2:3", {}},
      {"12:30:00:", {}},     // the trailing empty part is dropped
      {"12:30:00::", {}},
      {"12:30", {parse}},
      {"12::30", {parse}},
      {":12:30:00", {parse}},  // a leading empty part stays
      {"12:30:00:5", {parse}},
      {"a:00:00", {parse}},
      {"+1:+1:+1", {}},
      {"08:00:00 x", {parse}},
      {"2147483648:00:00", {parse}},
  };
  for (const Case& c : cases) {
    ValidationState s;
    auto row = row_with(c.text);
    read_time_field(s, row->context(), "c", true);
    EXPECT_EQ(finding_texts(s.errors), c.findings) << c.text;
    std::vector<std::string> header{"c"};
    // CsvRecord is given pointers to the header and the fields, so both are named locals that live
    // through the call.
    std::vector<std::string_view> fields{c.text};
    // is_valid_time judges only the form: 73:00:00 has a RangeError and is still a valid time,
    // while 12:30 is not.
    EXPECT_EQ(is_valid_time(CsvRecord(&header, &fields), "c"), c.findings.empty() ||
                                                                   c.findings[0] == range)
        << c.text;
  }
  ValidationState s;
  auto row = row_with(std::nullopt);
  read_time_field(s, row->context(), "c", true);
  EXPECT_EQ(finding_texts(s.errors), (Findings{"stops 2 EmptyFieldError c - MEDIUM"}));
  std::vector<std::string> header{"c"};
  // The header names the column but the record has no field for it, which counts as no time.
  std::vector<std::string_view> none;
  EXPECT_FALSE(is_valid_time(CsvRecord(&header, &none), "c"));
}

TEST(FieldReaders, DatesAndTheFatalRoad) {
  {
    ValidationState s;
    TestRow row({"feed_start_date"}, {"19991231"}, 4, "feed_info");
    // A real date before 2000 is returned as read and reported, without making the feed
    // unreadable.
    EXPECT_EQ(read_date_field(s, row.context(), "feed_start_date", false), 19991231u);
    EXPECT_EQ(finding_texts(s.errors), (Findings{"feed_info 4 RangeError - - LOW"}));
    EXPECT_FALSE(s.fatal);
  }
  // The accepted range runs from 20000101 to 21001231, both included; the next block takes the day
  // after its end.
  for (const char* text : {"20000101", "20991231", "21001231"}) {
    ValidationState s;
    TestRow row({"d"}, {text});
    EXPECT_TRUE(read_date_field(s, row.context(), "d", false).has_value()) << text;
    EXPECT_TRUE(s.errors.empty()) << text;
  }
  {
    ValidationState s;
    TestRow row({"d"}, {"21010101"});
    EXPECT_EQ(read_date_field(s, row.context(), "d", false), 21010101u);
    EXPECT_EQ(finding_texts(s.errors), (Findings{"stops 2 RangeError - - LOW"}));
  }
  {
    // No such day: the feed cannot be read; no finding is made for it, and
    // the first of two such dates names the message.
    ValidationState s;
    TestRow first({"service_id", "date"}, {"S", "20240230"}, 3, "calendar_dates");
    TestRow second({"service_id", "date"}, {"S", "2024-01-01"}, 4, "calendar_dates");
    EXPECT_EQ(read_date_field(s, first.context(), "date", true), std::nullopt);
    EXPECT_EQ(read_date_field(s, second.context(), "date", true), std::nullopt);
    EXPECT_TRUE(s.errors.empty());
    // ASSERT rather than EXPECT, because the next check dereferences the optional.
    ASSERT_TRUE(s.fatal);
    EXPECT_EQ(*s.fatal,
              "calendar_dates.txt line 3: date '20240230' is not a date written YYYYMMDD, and "
              "the feed cannot be read");
  }
  {
    // An empty required date is an ordinary finding, unlike a date that cannot be parsed.
    ValidationState s;
    TestRow row({"d"}, {""});
    EXPECT_EQ(read_date_field(s, row.context(), "d", true), std::nullopt);
    EXPECT_EQ(finding_texts(s.errors), (Findings{"stops 2 EmptyFieldError d - MEDIUM"}));
    EXPECT_FALSE(s.fatal);
  }
}

// Cuts __FILE__ at its last "/src/", so velkora-core/src/gtfs/validate_fields_test.cpp leads to
// velkora-core/tests/reference/ plus `rel`. The test source must therefore stay below a src
// directory.
std::string reference_file(std::string_view rel) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/src/")) + "/tests/reference/" + std::string(rel);
}

// Turns two hex digits into one byte, "4142" into "AB"; a single digit left at the end is ignored.
// The hex form lets a case hold tabs and line breaks inside a tab-separated line.
std::string from_hex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

// The cases of tests/reference/url/cases.tsv: the verdict worked out from the
// URL rule, and java.net.URL's (Java 17) as a cross-check that must agree
// unless the case notes why it does not.
TEST(FieldReaders, UrlRuleAgainstWorkedCasesAndJava) {
  std::ifstream in(reference_file("url/cases.tsv"));
  ASSERT_TRUE(in) << "reference cases missing";
  std::string line;
  std::size_t n = 0, java_differs = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::size_t start = 0;
    // Empty columns are kept, and the text after the last tab is added below the loop, so three
    // tabs make four columns.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cols.push_back(line.substr(start, tab - start));
    cols.push_back(line.substr(start));
    ASSERT_EQ(cols.size(), 4u) << line;
    const std::string text = from_hex(cols[0]);
    EXPECT_EQ(is_absolute_url(text) ? "pass" : "fail", cols[1]) << text;
    // Column 1 is the rule's verdict, column 2 the note and column 3 Java's verdict.
    if (cols[3] != cols[1]) {
      ++java_differs;
      EXPECT_FALSE(cols[2].empty()) << "Java differs without a note: " << text;
    }
    ++n;
  }
  // A reference file cut short would otherwise pass with few or no cases checked.
  EXPECT_GE(n, 50u);
  EXPECT_LE(java_differs, 6u);
}

TEST(FieldReaders, UrlFieldFindings) {
  {
    ValidationState s;
    // A host name without a scheme is no absolute URL.
    TestRow row({"agency_url"}, {"www.example.com"}, 2, "agency");
    read_url_field(s, row.context(), "agency_url", true);
    EXPECT_EQ(finding_texts(s.errors), (Findings{"agency 2 URLParseError agency_url - LOW"}));
  }
  {
    ValidationState s;
    TestRow row({"agency_url"}, {""}, 2, "agency");
    read_url_field(s, row.context(), "agency_url", true);
    // The second call reads the same empty field as optional and must add nothing to the one
    // finding.
    read_url_field(s, row.context(), "agency_url", false);
    EXPECT_EQ(finding_texts(s.errors), (Findings{"agency 2 EmptyFieldError agency_url - MEDIUM"}));
  }
}

TEST(FieldReaders, ReferencesAreLookedUpOncePerColumnName) {
  ValidationState s;
  int lookups = 0;
  // Counts its calls, so the test can tell a remembered answer from a new lookup.
  auto known = [&](std::string_view v) {
    ++lookups;
    return v == "K";
  };
  TestRow r2({"x"}, {"x"}, 2, "trips"), r3({"x"}, {"x"}, 3, "trips"), r4({"x"}, {"x"}, 4, "frequencies");
  check_reference(s, r2.context(), "trip_id", "missing", known);
  check_reference(s, r3.context(), "trip_id", "missing", known);
  check_reference(s, r3.context(), "trip_id", "K", known);
  check_reference(s, r4.context(), "trip_id", "K", known);
  // Another column name has its own memory.
  check_reference(s, r4.context(), "route_id", "missing", known);
  // "missing" and "K" under trip_id take one lookup each, and "missing" under route_id takes the
  // third. The memory spans tables: "K" from trips is not looked up again for frequencies.
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(finding_texts(s.errors),
            (Findings{"trips 2 ReferentialIntegrityError trip_id - HIGH",
                      "frequencies 4 ReferentialIntegrityError route_id - HIGH"}));
}

// Later messages must not replace the first, so the user sees the earliest cause.
TEST(FieldReaders, FirstFatalMessageWins) {
  ValidationState s;
  set_fatal_error(s, "first");
  set_fatal_error(s, "second");
  EXPECT_EQ(s.fatal, "first");
}

}  // namespace
}  // namespace velkora
