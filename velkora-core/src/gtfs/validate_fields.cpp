// The field readers of the validation: how every table reader reads a column.
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "gtfs/jparse.hpp"
#include "gtfs/validate.hpp"

namespace velkora {

namespace {

// Bounds of a readable date (yyyymmdd) that needs no RangeError.
constexpr std::uint32_t kEarliestDate = 20000000;
// Neither bound is a real date: they sit outside the first day of 2000 and the last day of 2100,
// so the inclusive range covers both years whole. 19991231 and 21010101 fall outside.
constexpr std::uint32_t kLatestDate = 21009999;
// Largest hour of a time of day; minutes and seconds stay below 60.
constexpr std::uint32_t kMaxHours = 72;

// The three numbers of H:MM:SS: split at every ':', trailing empty parts
// dropped, exactly three parts left, each a Java integer.
std::optional<std::array<std::int32_t, 3>> time_parts(std::string_view v) noexcept {
  std::array<std::string_view, 3> parts;
  // Parts past the third are counted but not stored. "8:00:00::" splits into five parts, yet kept
  // stays 3 and it passes; "8:00:00::1" ends with kept 5 and "8:00" with kept 2, and both are
  // refused.
  std::size_t index = 0, kept = 0;  // kept: parts up to the last non-empty one
  std::size_t start = 0;
  while (true) {
    std::size_t colon = v.find(':', start);
    std::string_view part =
        v.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (index < parts.size()) parts[index] = part;
    ++index;
    if (!part.empty()) kept = index;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (kept != 3) return std::nullopt;
  std::array<std::int32_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto x = parse_java_int(parts[i]);
    if (!x) return std::nullopt;
    out[i] = *x;
  }
  return out;
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only the first argument, so the second must already be lower case or letters never match.
bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != lower[i]) return false;
  return true;
}

bool port_ok(std::string_view port) {
  if (port.empty()) return true;
  auto p = parse_java_int(port);
  return p && *p >= -1;
}

bool authority_ok(std::string_view authority) {
  // The last '@' ends the user part, so an earlier '@' or ':' in it cannot be taken for the host
  // or its port.
  std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    // A bracketed host needs its closing bracket and something inside: in "[]" the bracket closes
    // at index 1 and is refused.
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : host.substr(1, close - 1))
      if (!ascii_hex(c) && c != '.' && c != ':') return false;
    std::string_view after = host.substr(close + 1);
    if (after.empty()) return true;
    if (after.front() != ':') return false;
    return port_ok(after.substr(1));
  }
  std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return true;
  return port_ok(host.substr(colon + 1));
}

}  // namespace

// Decides by syntax alone, without looking anything up: trims blanks and control characters, drops
// one "url:" prefix, then checks the scheme and what that scheme asks of the rest. Letter case of
// the prefix and scheme does not matter.
bool is_absolute_url(std::string_view t) noexcept {
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 0x20) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 0x20) t.remove_suffix(1);
  if (t.size() >= 4 && equals_ascii_nocase(t.substr(0, 4), "url:")) t.remove_prefix(4);

  std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t slash = t.find('/');
  // A slash before the first colon means the colon belongs to a path, as in "a/b:c", and there is
  // no scheme.
  if (slash != std::string_view::npos && slash < colon) return false;
  std::string_view scheme = t.substr(0, colon);
  if (scheme.empty() || !ascii_alpha(scheme.front())) return false;
  for (char c : scheme)
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  std::string_view rest = t.substr(colon + 1);

  if (equals_ascii_nocase(scheme, "mailto")) return true;
  if (equals_ascii_nocase(scheme, "jar")) return rest.find("!/") != std::string_view::npos;
  static constexpr std::array<std::string_view, 6> kHierarchical = {"http", "https", "ftp",
                                                                    "file", "jrt",   "jmod"};
  bool known = false;
  for (std::string_view s : kHierarchical) known = known || equals_ascii_nocase(scheme, s);
  if (!known) return false;
  // Without "//" there is no authority to check, so "http:page" passes.
  if (!rest.starts_with("//")) return true;
  std::string_view after = rest.substr(2);
  return authority_ok(after.substr(0, after.find_first_of("/?#")));
}

// Every reader below goes through here, so an empty value is treated alike: no value, and an
// EmptyField finding only if the column is required.
std::optional<std::string_view> get_field(ValidationState& state, const RowContext& row,
                                          ColumnName column, bool required) {
  std::size_t pos = row.asked_columns.position(column, row.record.header());
  std::string_view v = row.record.at(pos);
  if (!v.empty()) return v;
  if (required) push_row(state, row, GtfsErrorKind::EmptyField, column.text());
  return std::nullopt;
}

// Three outcomes: an empty field gives the fallback, an unreadable one the smallest int32, and a
// number outside the inclusive bounds is reported but still returned. Callers must therefore not
// take the result as being in range.
std::int32_t read_int_field(ValidationState& state, const RowContext& row, ColumnName column,
                            bool required, std::int32_t minimum, std::int32_t maximum,
                            std::int32_t fallback) {
  auto v = get_field(state, row, column, required);
  if (!v) return fallback;
  auto x = parse_java_int(*v);
  if (!x) {
    push_row(state, row, GtfsErrorKind::NumberParse, column.text());
    return std::numeric_limits<std::int32_t>::min();
  }
  if (*x < minimum || *x > maximum) push_row(state, row, GtfsErrorKind::Range);
  return *x;
}

// NaN stands for both an empty and an unreadable field; only the findings tell them apart. An
// out-of-range number is reported and returned as it is.
double read_double_field(ValidationState& state, const RowContext& row, ColumnName column,
                         bool required, double minimum, double maximum) {
  auto v = get_field(state, row, column, required);
  if (!v) return std::nan("");
  auto x = parse_java_double(*v);
  if (!x) {
    push_row(state, row, GtfsErrorKind::NumberParse, column.text());
    return std::nan("");
  }
  if (*x < minimum || *x > maximum) push_row(state, row, GtfsErrorKind::Range);
  return *x;
}

void read_time_field(ValidationState& state, const RowContext& row, ColumnName column,
                     bool required) {
  auto v = get_field(state, row, column, required);
  if (!v) return;
  auto parts = time_parts(*v);
  if (!parts) {
    push_row(state, row, GtfsErrorKind::TimeParse, column.text());
    return;
  }
  const auto [h, m, s] = *parts;
  // The cast turns a negative part into a huge number, so one comparison catches both ends: -1
  // becomes 4294967295. Each part is checked on its own, so "73:60:60" gives three Range findings,
  // while "72:59:59" gives none.
  if (static_cast<std::uint32_t>(h) > kMaxHours) push_row(state, row, GtfsErrorKind::Range);
  if (static_cast<std::uint32_t>(m) >= 60) push_row(state, row, GtfsErrorKind::Range);
  if (static_cast<std::uint32_t>(s) >= 60) push_row(state, row, GtfsErrorKind::Range);
}

// Reports nothing and checks only the form: "99:99:99" counts as valid here, though
// read_time_field would report its ranges.
bool is_valid_time(const CsvRecord& record, std::string_view column) noexcept {
  std::string_view v = column_value(record, column);
  return !v.empty() && time_parts(v).has_value();
}

// Unlike the other readers, an unreadable value here sets the fatal error of the state instead of
// adding a finding. A readable date outside the bounds, such as 19991231, is only a Range finding
// and is still returned.
std::optional<std::uint32_t> read_date_field(ValidationState& state, const RowContext& row,
                                             ColumnName column, bool required) {
  auto v = get_field(state, row, column, required);
  if (!v) return std::nullopt;
  auto d = parse_gtfs_date(*v);
  if (!d) {
    std::string msg(row.file);
    msg += ".txt line ";
    msg += std::to_string(row.line);
    msg += ": ";
    msg += column.text();
    msg += " '";
    msg += *v;
    msg += "' is not a date written YYYYMMDD, and the feed cannot be read";
    set_fatal_error(state, std::move(msg));
    return std::nullopt;
  }
  if (*d < kEarliestDate || *d > kLatestDate) push_row(state, row, GtfsErrorKind::Range);
  return d;
}

void read_url_field(ValidationState& state, const RowContext& row, ColumnName column,
                    bool required) {
  auto v = get_field(state, row, column, required);
  // An empty field has been dealt with by get_field, so an optional URL left blank gives no
  // UrlParse finding.
  if (v && !is_absolute_url(*v)) push_row(state, row, GtfsErrorKind::UrlParse, column.text());
}

}  // namespace velkora
