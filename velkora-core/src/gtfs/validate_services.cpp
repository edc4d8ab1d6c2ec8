// Row handlers of the tables the driver checks itself: feed_info, agency,
// calendar, calendar_dates, fare_attributes and fare_rules.
#include <limits>
#include <string>

#include "gtfs/validate.hpp"

namespace velkora {

namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
// calendar.txt dates are plain integers within these bounds.
constexpr std::int32_t kCalendarEarliest = 18500101;
constexpr std::int32_t kCalendarLatest = 22001231;

// Collects the digits lowest first in buf and writes them back in reverse, after the zeros that
// width still needs: v = 5 with width 2 gives "05". The do-while makes 0 one digit rather than
// none, and ten places hold the largest 32-bit value. A number wider than width is written whole.
void append_digits(std::string& out, std::uint32_t v, int width) {
  char buf[10];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 10);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// "(S,2024-01-05)": the key of a repeated calendar_dates row.
std::string service_date_id(const std::optional<std::string>& service, std::uint32_t date) {
  std::string id = "(";
  id += service ? *service : std::string("null");
  id += ',';
  // The date is one integer of the form YYYYMMDD: 20240105 / 10000 is 2024, 202401 % 100 is 1 and
  // 20240105 % 100 is 5, which the widths pad to 2024-01-05.
  append_digits(id, date / 10000, 4);
  id += '-';
  append_digits(id, (date / 100) % 100, 2);
  id += '-';
  append_digits(id, date % 100, 2);
  id += ')';
  return id;
}

}  // namespace

void validate_feed_info(ValidationState& s, const RowContext& row) {
  get_field(s, row, "feed_id", false);
  get_field(s, row, "feed_publisher_name", true);
  read_url_field(s, row, "feed_publisher_url", true);
  get_field(s, row, "feed_lang", true);
  read_date_field(s, row, "feed_start_date", false);
  read_date_field(s, row, "feed_end_date", false);
  get_field(s, row, "feed_version", false);
  // The first row only sets the flag; each later one gets a General finding after those of its own
  // columns.
  if (s.feed_info_seen)
    push_row(s, row, GtfsErrorKind::General);
  else
    s.feed_info_seen = true;
}

void validate_agency(ValidationState& s, const RowContext& row) {
  auto agency_id = get_field(s, row, "agency_id", false);
  get_field(s, row, "agency_name", true);
  read_url_field(s, row, "agency_url", true);
  get_field(s, row, "agency_lang", false);
  get_field(s, row, "agency_email", false);
  get_field(s, row, "agency_phone", false);
  get_field(s, row, "agency_timezone", true);
  read_url_field(s, row, "agency_fare_url", false);
  read_url_field(s, row, "agency_branding_url", false);
  // A row without an id is filed under the text NONE, so two such rows collide, and so does one
  // with a row whose id is literally NONE.
  std::string_view key = agency_id ? *agency_id : std::string_view("NONE");
  if (s.agency_ids.contains(key))
    push_row(s, row, GtfsErrorKind::DuplicateKey, "agency_id", key);
  else
    s.agency_ids.emplace(key);
}

void validate_calendar(ValidationState& s, const RowContext& row) {
  auto key = owned(get_field(s, row, "service_id", true));
  // Comes before the duplicate check and leaves dates already there alone, so a service named only
  // in calendar.txt still has an entry, with an empty set of dates.
  s.service_dates.try_emplace(key);
  if (s.calendar_service_ids.contains(key)) {
    push_row(s, row, GtfsErrorKind::DuplicateKey, "service_id",
             key ? std::optional<std::string_view>(*key) : std::nullopt);
    return;
  }
  // Past this point the row is the first of its service. The values read below are dropped; the
  // calls are made for the findings they add to s.
  s.calendar_service_ids.insert(key);
  read_int_field(s, row, "monday", true, 0, 1, 0);
  read_int_field(s, row, "tuesday", true, 0, 1, 0);
  read_int_field(s, row, "wednesday", true, 0, 1, 0);
  read_int_field(s, row, "thursday", true, 0, 1, 0);
  read_int_field(s, row, "friday", true, 0, 1, 0);
  read_int_field(s, row, "saturday", true, 0, 1, 0);
  read_int_field(s, row, "sunday", true, 0, 1, 0);
  read_int_field(s, row, "start_date", true, kCalendarEarliest, kCalendarLatest, 0);
  read_int_field(s, row, "end_date", true, kCalendarEarliest, kCalendarLatest, 0);
}

void validate_calendar_dates(ValidationState& s, const RowContext& row) {
  auto key = owned(get_field(s, row, "service_id", true));
  auto& dates = s.service_dates[key];
  auto date = read_date_field(s, row, "date", true);
  // The set can hold an empty date as a member, so the first one is accepted and the second is met
  // here. That second one sets a fatal message, while a repeated real date is an ordinary finding.
  if (dates.contains(date)) {
    if (!date) {
      std::string msg = "calendar_dates.txt line " + std::to_string(row.line) +
                        ": a second empty date for service '" + (key ? *key : "null") +
                        "' makes the feed unreadable";
      set_fatal_error(s, std::move(msg));
    } else {
      push_row(s, row, GtfsErrorKind::DuplicateKey, "(service_id, date)",
               service_date_id(key, *date));
    }
    return;
  }
  dates.insert(date);
  read_int_field(s, row, "exception_type", true, 1, 2, 0);
}

void validate_fare_attributes(ValidationState& s, const RowContext& row) {
  auto key = owned(get_field(s, row, "fare_id", true));
  auto it = s.fare_ids.find(key);
  // The flag is true once a fare_attributes row has defined the fare and false when only a
  // fare_rules row has named it, so an entry alone does not make a duplicate.
  if (it != s.fare_ids.end() && it->second) {
    push_row(s, row, GtfsErrorKind::DuplicateKey, "fare_id",
             key ? std::optional<std::string_view>(*key) : std::nullopt);
    return;
  }
  s.fare_ids[key] = true;
  read_double_field(s, row, "price", true, 0.0, 2147483647.0);
  get_field(s, row, "currency_type", true);
  read_int_field(s, row, "payment_method", true, 0, 1, 0);
  read_int_field(s, row, "transfers", false, 0, 10, kIntMax);
  read_int_field(s, row, "transfer_duration", false, 0, 86400, 0);
}

void validate_fare_rules(ValidationState& s, const RowContext& row) {
  auto key = owned(get_field(s, row, "fare_id", true));
  // Insertion succeeds only for a fare not seen before, which gives one finding per unknown fare
  // however many rules use it. The fare_attributes rows must have gone through first, or their
  // fares would be reported here.
  if (s.fare_ids.try_emplace(key, false).second)
    push_row(s, row, GtfsErrorKind::ReferentialIntegrity, "fare_id");
  get_field(s, row, "route_id", false);
  get_field(s, row, "origin_id", false);
  get_field(s, row, "destination_id", false);
  get_field(s, row, "contains_id", false);
}

}  // namespace velkora
