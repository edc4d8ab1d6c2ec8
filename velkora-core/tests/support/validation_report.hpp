// Test helpers for the GTFS validation report: findings as readable text,
// reports of small archives built in memory, and single records for the
// field readers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtfs/csv.hpp"
#include "gtfs/validate.hpp"
#include "zip_builder.hpp"

namespace velkora::testing {

// "file line type field id priority", '-' for an absent field or id:
// "routes 4 ReferentialIntegrityError agency_id - HIGH".
inline std::string finding_text(const GtfsError& e) {
  std::string s = e.file + " " + std::to_string(e.line) + " " + std::string(e.type) + " " +
                  (e.field ? *e.field : "-") + " " + (e.id ? *e.id : "-") + " " +
                  std::string(priority_text(e.priority));
  return s;
}

inline std::vector<std::string> finding_texts(const std::vector<GtfsError>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(finding_text(e));
  return out;
}

// The report of an archive as text: the findings, or one line "failure: TEXT".
inline std::vector<std::string> report_of(std::string_view archive) {
  auto r = validate_gtfs_zip(as_bytes(archive));
  if (!r.ok()) return {"failure: " + r.error()};
  return finding_texts(*r);
}

// The report of an archive holding these members (stored, in this order).
inline std::vector<std::string> report_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<ZipMember> ms;
  for (const auto& [name, text] : members) ms.push_back(ZipMember{name, text});
  return report_of(make_zip(ms));
}

// The findings about one table (their `file`), in report order.
inline std::vector<std::string> rows_of(const std::vector<std::string>& report, std::string_view file) {
  std::vector<std::string> out;
  const std::string prefix = std::string(file) + " ";
  for (const auto& r : report)
    if (r.starts_with(prefix)) out.push_back(r);
  return out;
}

// Tables that give no finding, to complete a feed around the table under test.
inline const std::string kAgencyTable =
    "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://a.example,UTC\n";
inline const std::string kCalendarTable =
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
    "S,1,1,1,1,1,1,1,20240101,20241231\n";
inline const std::string kRoutesTable = "route_id,agency_id,route_type\nR,A,3\n";
inline const std::string kStopsTable = "stop_id,stop_name,stop_lat,stop_lon\nP,Stop P,48.85,2.35\n";
inline const std::string kTripsTable = "route_id,service_id,trip_id\nR,S,T\n";
inline const std::string kStopTimesTable =
    "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT,08:00:00,08:00:00,P,1\n";

// A feed whose tables give no finding, with `replaced` tables put in place of
// (or beside) the standard ones: a member of the same name replaces one.
inline std::vector<std::pair<std::string, std::string>> feed_with(
    std::vector<std::pair<std::string, std::string>> replaced) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"agency.txt", kAgencyTable}, {"calendar.txt", kCalendarTable}, {"routes.txt", kRoutesTable},
      {"stops.txt", kStopsTable},   {"trips.txt", kTripsTable}, {"stop_times.txt", kStopTimesTable}};
  for (auto& [name, text] : replaced) {
    bool done = false;
    for (auto& m : members)
      if (m.first == name) {
        m.second = text;
        done = true;
      }
    if (!done) members.emplace_back(name, text);
  }
  return members;
}

// One record for the field readers: a header and the record's fields.
class TestRow {
 public:
  TestRow(std::vector<std::string> header, std::vector<std::string> fields,
          std::uint64_t line = 2, std::string_view file = "stops")
      : header_(std::move(header)), texts_(std::move(fields)), file_(file), line_(line) {
    for (const auto& t : texts_) views_.push_back(t);
  }
  TestRow(const TestRow&) = delete;
  TestRow& operator=(const TestRow&) = delete;
  RowContext context() { return RowContext{file_, record_, asked_, line_}; }

 private:
  std::vector<std::string> header_;
  std::vector<std::string> texts_;
  std::vector<std::string_view> views_;
  std::string file_;
  std::uint64_t line_;
  CsvRecord record_{&header_, &views_};
  AskedColumns asked_;
};

}  // namespace velkora::testing
