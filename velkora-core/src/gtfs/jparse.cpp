/*
 * Turns the date and time text of feed fields into plain integers, answering none for text it
 * cannot read. Dates are checked in one pass, digits first, then calendar, then offset. Times take
 * a direct path for the common layouts and otherwise fall through to a general split at the
 * colons, which must agree with it; the record overload just looks up the field first.
 */
#include "gtfs/jparse.hpp"

#include <cstddef>

#include "gtfs/csv.hpp"

namespace velkora {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint32_t> parse_gtfs_date(std::string_view t) noexcept {
  if (t.size() < 8) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!is_digit(t[i])) return std::nullopt;
    // Eight digits reach at most 99999999, so this cannot overflow.
    v = v * 10 + static_cast<std::uint32_t>(t[i] - '0');
  }
  const std::uint32_t year = v / 10000, month = v / 100 % 100, day = v % 100;
  // The month has to be checked before it indexes the table of days below.
  if (year < 1 || month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const std::uint32_t month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > month_days) return std::nullopt;

  std::string_view rest = t.substr(8);
  if (rest.empty() || rest == "Z") return v;
  if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
  rest.remove_prefix(1);
  // An even length keeps the pair reads in bounds, and at most three pairs keeps k / 2 within
  // kMax.
  if (rest.size() != 2 && rest.size() != 4 && rest.size() != 6) return std::nullopt;
  static constexpr int kMax[3] = {18, 59, 59};  // hours, minutes, seconds
  for (std::size_t k = 0; k < rest.size(); k += 2) {
    if (!is_digit(rest[k]) || !is_digit(rest[k + 1])) return std::nullopt;
    if ((rest[k] - '0') * 10 + (rest[k + 1] - '0') > kMax[k / 2]) return std::nullopt;
  }
  return v;
}

std::optional<std::int32_t> parse_gtfs_time(std::string_view t) noexcept {
  // The usual H:MM:SS or HH:MM:SS, read directly.
  if ((t.size() == 7 || t.size() == 8) && t[t.size() - 3] == ':' && t[t.size() - 6] == ':') {
    const char* p = t.data() + t.size() - 5;  // MM:SS
    const bool two_hours = t.size() == 8;
    // A non-digit is not a refusal yet: "+1:00:00" fits the layout but goes on to the general
    // path, which accepts signs.
    if (is_digit(t[0]) && (!two_hours || is_digit(t[1])) && is_digit(p[0]) && is_digit(p[1]) &&
        is_digit(p[3]) && is_digit(p[4])) {
      const int hours = two_hours ? (t[0] - '0') * 10 + (t[1] - '0') : t[0] - '0';
      return hours * 3600 + ((p[0] - '0') * 10 + (p[1] - '0')) * 60 + (p[3] - '0') * 10 +
             (p[4] - '0');
    }
  }
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);  // empty trailing parts
  std::size_t a = t.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  std::size_t b = t.find(':', a + 1);
  // "12:30:00:" was trimmed to two colons and passes; "1:2:3:4" has three and fails.
  if (b == std::string_view::npos || t.find(':', b + 1) != std::string_view::npos)
    return std::nullopt;
  auto h = parse_java_int(t.substr(0, a));
  auto m = parse_java_int(t.substr(a + 1, b - a - 1));
  auto s = parse_java_int(t.substr(b + 1));
  if (!h || !m || !s) return std::nullopt;
  // Wrapping 32-bit arithmetic, as the stored times are 32-bit.
  std::uint32_t v = static_cast<std::uint32_t>(*h) * 3600u + static_cast<std::uint32_t>(*m) * 60u +
                    static_cast<std::uint32_t>(*s);
  if (v == 0x80000000u) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> parse_gtfs_time(const CsvRecord& record,
                                            std::string_view column) noexcept {
  return parse_gtfs_time(column_value(record, column));
}

}  // namespace velkora
