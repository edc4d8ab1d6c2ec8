/*
 * Reads a fare structure from a zip archive of CSV members and writes one back. On reading, a
 * member's bytes are decoded to UTF-8, split into cells and kept as a table; column and settings
 * helpers then turn the cells into typed values, from which read_fare_structure_zip fills the
 * structure. Writing goes the other way: fare_structure_texts builds five CSV texts, which are
 * either returned with their member names or packed into an archive. Both directions find members
 * by their index in kFareStructureMembers, so the order of that array and the indices here must
 * change together. Failures travel as message texts, and the first one ends the work. The reader
 * checks syntax and shape but does not call validate_fare_structure.
 */
#include "fares/zipio.hpp"

#include <cmath>
#include <limits>

#include "base/text.hpp"
#include "io/fwrite.hpp"
#include "io/zip_writer.hpp"
#include "numerics/java_number.hpp"
#include "street/unicode.hpp"

namespace velkora {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stands in for cells that a short row lacks. fare_table_column hands out its address, so it has
// to live as long as the program.
const FareCell kEmptyCell{};

// Latin-1 bytes as UTF-8: each byte is the code point of its value.
std::string latin1_to_utf8(std::span<const uint8_t> bytes) {
  std::string out;
  // The extra eighth is room for bytes that grow to two; a text with more of them just makes the
  // string grow again.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // A value from 0x80 up takes two bytes: the top two bits go into the first, the low six into
      // the second. 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The splitter of the fare-file dialect over a decoded (valid UTF-8) text.
// Every character that steers it is ASCII, so it walks the bytes: the bytes
// of a multi-byte character are never one of them.
class Splitter {
 public:
  // One pass over the bytes with three flags as its state. It moves the collected rows out at the
  // end, so a Splitter is good for one text.
  std::vector<std::vector<FareCell>> split(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
      const char c = text[i];
      // Inside quotes, commas and line ends are plain content, so a cell may span several lines.
      if (in_quotes_) {
        seen_ = true;
        if (c == '"') {
          // A doubled quote stands for one quote character: the input "a""b" in quotes gives a"b.
          if (i + 1 < n && text[i + 1] == '"') {
            field_ += '"';
            i += 2;
          } else {
            in_quotes_ = false;  // the next character is read outside quotes
            ++i;
          }
          continue;
        }
        field_ += c;
        ++i;
        continue;
      }
      switch (c) {
        case ',':
          seen_ = true;
          end_field();
          break;
        case '\n':
          end_row();
          break;
        case '\r':
          end_row();
          // Takes \r\n as a single row end; a lone \r ends a row too.
          if (i + 1 < n && text[i + 1] == '\n') ++i;
          break;
        case '"':
          seen_ = true;
          // A quote opens a quoted field only if nothing but white space came before it, and that
          // white space is dropped. Otherwise it is an ordinary character: a"b stays a"b. Text
          // after a closing quote is appended, so "a"b gives ab, still marked as quoted.
          if (!quoted_ && trim_white_space(field_).empty()) {
            field_.clear();
            quoted_ = true;
            in_quotes_ = true;
          } else {
            field_ += c;
          }
          break;
        default:
          seen_ = true;
          field_ += c;
      }
      ++i;
    }
    // Emits a last row that has no line end. After a final line end seen_ is false, so no extra
    // row appears; an unclosed quote simply runs to the end of the text.
    if (seen_) end_row();
    return std::move(rows_);
  }

 private:
  void end_field() {
    row_.push_back(trim_cell(std::move(field_), quoted_));
    // A moved-from string has an unspecified value, so it is cleared before the next field is
    // collected.
    field_.clear();
    quoted_ = false;
  }
  void end_row() {
    end_field();
    // Drops blank lines, including those of just spaces and tabs, since trim_cell has emptied
    // them. A line holding only "" is kept because its cell is quoted, and a line holding one
    // comma is kept because it has two cells.
    if (!(row_.size() == 1 && row_[0].text.empty() && !row_[0].quoted)) rows_.push_back(std::move(row_));
    row_.clear();
    seen_ = false;
  }

  std::vector<std::vector<FareCell>> rows_;
  std::vector<FareCell> row_;
  std::string field_;
  bool quoted_ = false;     // the field was opened by a quote
  bool in_quotes_ = false;
  bool seen_ = false;       // something was read since the last row ended
};

// An optional sign, digits with at most one point and at least one digit,
// then optionally e or E, an optional sign and at least one digit.
bool decimal_syntax(std::string_view s) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  bool point = false;
  // Stops at the first character that is neither a digit nor the first point. For 1.2.3 that is
  // the second point, and the final test for the end of the text then fails.
  for (; i < n; ++i) {
    if (digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Refuses a lone sign or point, while .5 and 5. pass with one digit.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t first = i;
    while (i < n && digit(s[i])) ++i;
    // An exponent mark needs digits after it, so 1e and 1e+ fail.
    if (i == first) return false;
  }
  return i == n;
}

// Quoting separates a text that happens to read NA from a missing value.
bool is_unquoted_na(const FareCell& c) { return !c.quoted && c.text == "NA"; }

std::optional<std::string> text_of(const FareCell& c) {
  if (is_unquoted_na(c)) return std::nullopt;
  return c.text;
}

// A settings member's whole-number setting: truncated toward zero; NaN or a
// magnitude of 2^31 or more gives NaN.
double made_whole(double v) {
  // The magnitude test catches infinities as well, so an infinite setting also becomes NaN.
  if (std::isnan(v) || std::fabs(v) >= 2147483648.0) return kNaN;
  return std::trunc(v);
}

}  // namespace

// Quoted text is kept exactly as it was, while unquoted text loses spaces and tabs at both ends.
// Line ends and other white space are not trimmed here.
FareCell trim_cell(std::string text, bool quoted) {
  if (!quoted) {
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) {
      text.clear();
    } else {
      // The tail is cut first, because b is an index from the front and would be wrong once the
      // front had been removed.
      text.erase(text.find_last_not_of(" \t") + 1);
      text.erase(0, b);
    }
  }
  return FareCell{std::move(text), quoted};
}

Result<FareTable, std::string> decode_fare_member(std::string_view member, std::span<const uint8_t> bytes,
                                                  bool latin1) {
  // Both branches give valid UTF-8, which the splitter relies on when it walks single bytes.
  std::string text =
      latin1 ? latin1_to_utf8(bytes)
             : repair_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string_view body = text;
  // A leading byte order mark would otherwise become part of the first column's name, and the
  // lookup by exact name would miss it.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto rows = Splitter().split(body);
  if (rows.empty()) return err(std::string(member) + " is empty");
  FareTable t;
  t.member = std::string(member);
  // Takes the names out of the first row, which is then erased so that rows holds data alone.
  // Whether a name was quoted is not kept.
  for (FareCell& c : rows.front()) t.header.push_back(std::move(c.text));
  rows.erase(rows.begin());
  t.rows = std::move(rows);
  return t;
}

// Finds, unpacks and decodes one member. The messages carry the member's name, so a caller can
// pass them on as they are.
Result<FareTable, std::string> read_fare_structure_csv(ZipArchive& archive, std::string_view member,
                                                       bool latin1) {
  const ZipEntry* entry = find_entry(archive, member);
  if (!entry) return err("the fare structure file has no " + std::string(member));
  auto bytes = read_entry(archive, *entry);
  if (!bytes.ok()) return err(std::string(member) + ": " + bytes.error().text());
  return decode_fare_member(member, *bytes, latin1);
}

// Names must match exactly, and the first of two equal names wins. The result holds pointers into
// the table, so the table must outlive the column and keep its rows unchanged.
Result<FareColumn, std::string> fare_table_column(const FareTable& table, std::string_view name) {
  size_t at = 0;
  while (at < table.header.size() && table.header[at] != name) ++at;
  if (at == table.header.size()) return err(table.member + " has no column " + std::string(name));
  FareColumn col;
  col.reserve(table.rows.size());
  // A row shorter than the header counts as having empty cells at its end, so a column has one
  // entry for each data row.
  for (const auto& row : table.rows) col.push_back(at < row.size() ? &row[at] : &kEmptyCell);
  return col;
}

// Two outcomes must be kept apart: NaN means a missing or NaN value, nullopt means the text is no
// number at all.
std::optional<double> parse_numeric_cell(const FareCell& cell) {
  const std::string_view s = cell.text;
  // Looks at the text alone, so a quoted "NA" is a missing number too, unlike in text columns.
  if (s.empty() || s == "NA" || s == "NaN") return kNaN;
  if (s == "Inf" || s == "inf" || s == "INF" || s == "+Inf") return kInf;
  if (s == "-Inf" || s == "-inf" || s == "-INF") return -kInf;
  if (!decimal_syntax(s)) return std::nullopt;
  const std::optional<double> v = parse_java_double(s);  // the same decimal syntax, correctly rounded
  // An overflowing literal such as 1e999 is refused here, although the spelled-out infinities
  // above are accepted.
  if (!v || std::isinf(*v)) return std::nullopt;         // too large to hold
  return v;
}

// Accepts a fixed list of spellings: tRUE or 1 is invalid, not missing. Empty and NA, quoted or
// not, are missing.
FareLogical parse_logical_cell(const FareCell& cell) {
  const std::string_view s = cell.text;
  if (s.empty() || s == "NA") return FareLogical::kNA;
  if (s == "T" || s == "TRUE" || s == "True" || s == "true") return FareLogical::kTrue;
  if (s == "F" || s == "FALSE" || s == "False" || s == "false") return FareLogical::kFalse;
  return FareLogical::kInvalid;
}

Result<std::vector<std::optional<std::string>>, std::string> text_column(const FareTable& table,
                                                                         std::string_view name) {
  VK_TRY(const FareColumn col, fare_table_column(table, name));
  std::vector<std::optional<std::string>> out;
  out.reserve(col.size());
  // An empty cell becomes a present, empty text; just an unquoted NA becomes absent.
  for (const FareCell* c : col) out.push_back(text_of(*c));
  return out;
}

Result<std::vector<double>, std::string> numeric_column(const FareTable& table, std::string_view name) {
  VK_TRY(const FareColumn col, fare_table_column(table, name));
  std::vector<double> out;
  out.reserve(col.size());
  for (const FareCell* c : col) {
    const auto v = parse_numeric_cell(*c);
    // The first cell that is no number fails the whole column, and the message quotes it. Missing
    // cells go on as NaN.
    if (!v)
      return err(table.member + ": " + std::string(name) + " value " + quoted_fare_text(c->text) + " is not a number");
    out.push_back(*v);
  }
  return out;
}

Result<std::vector<std::optional<bool>>, std::string> logical_column(const FareTable& table,
                                                                     std::string_view name) {
  VK_TRY(const FareColumn col, fare_table_column(table, name));
  std::vector<std::optional<bool>> out;
  out.reserve(col.size());
  for (const FareCell* c : col) {
    switch (parse_logical_cell(*c)) {
      case FareLogical::kTrue: out.push_back(true); break;
      case FareLogical::kFalse: out.push_back(false); break;
      // NA stays a state of its own here, and the caller decides whether it is allowed.
      case FareLogical::kNA: out.push_back(std::nullopt); break;
      case FareLogical::kInvalid:
        return err(table.member + ": " + std::string(name) + " value " + quoted_fare_text(c->text) +
                   " is not TRUE or FALSE");
    }
  }
  return out;
}

// Finds the value beside a setting's name; the order of the rows and further settings do not
// matter. The cell is returned as a copy, so it does not depend on the table.
Result<FareCell, std::string> read_settings_table(const FareTable& table, std::string_view setting) {
  VK_TRY(const FareColumn names, fare_table_column(table, "setting"));
  VK_TRY(const FareColumn values, fare_table_column(table, "value"));
  const FareCell* found = nullptr;
  size_t count = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i]->text == setting) {
      found = values[i];
      ++count;
    }
  // Counting the matches lets one message cover both a missing setting (0) and a repeated one (2
  // or more).
  if (count != 1)
    return err(table.member + " must have one row for " + std::string(setting) + ", it has " + std::to_string(count));
  return *found;
}

// An empty or NA value is no error at this point: it comes back as NaN, which
// validate_fare_structure refuses for all three settings.
Result<double, std::string> setting_number(const FareTable& table, std::string_view setting) {
  VK_TRY(const FareCell cell, read_settings_table(table, setting));
  const auto v = parse_numeric_cell(cell);
  if (!v) return err(table.member + ": " + std::string(setting) + " " + quoted_fare_text(cell.text) + " is not a number");
  return *v;
}

Result<std::string, std::string> setting_text(const FareTable& table, std::string_view setting) {
  VK_TRY(FareCell cell, read_settings_table(table, setting));
  // Debug texts have no missing state, so an unquoted NA is refused. An empty cell passes, which
  // the default output_file needs.
  if (is_unquoted_na(cell)) return err(table.member + ": " + std::string(setting) + " is NA");
  return std::move(cell.text);
}

Result<std::vector<FareTransferRow>, std::string> transfer_fare_rows(const FareTable& table) {
  VK_TRY(auto first, text_column(table, "first_leg"));
  VK_TRY(auto second, text_column(table, "second_leg"));
  VK_TRY(const auto fare, numeric_column(table, "fare"));
  std::vector<FareTransferRow> rows(table.rows.size());
  // The three columns come from the same table and have one entry per row, so index i means the
  // same row in each.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = {std::move(first[i]), std::move(second[i]), fare[i]};
  return rows;
}

Result<std::vector<RouteFareRow>, std::string> route_fare_rows(const FareTable& table) {
  VK_TRY(auto agency_id, text_column(table, "agency_id"));
  VK_TRY(auto agency_name, text_column(table, "agency_name"));
  VK_TRY(auto route_id, text_column(table, "route_id"));
  VK_TRY(auto short_name, text_column(table, "route_short_name"));
  VK_TRY(auto long_name, text_column(table, "route_long_name"));
  VK_TRY(auto mode, text_column(table, "mode"));
  VK_TRY(const auto route_fare, numeric_column(table, "route_fare"));
  VK_TRY(auto fare_type, text_column(table, "fare_type"));
  std::vector<RouteFareRow> rows(table.rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = {std::move(agency_id[i]), std::move(agency_name[i]), std::move(route_id[i]), std::move(short_name[i]),
               std::move(long_name[i]), std::move(mode[i]),        route_fare[i],          std::move(fare_type[i])};
  return rows;
}

// Starts from the default structure and fills it member by member in a fixed order, so a broken
// archive is reported by its first bad member. A result that reads well can still hold NaN,
// negative fares or unknown types; those are for validate_fare_structure.
Result<FareStructure, std::string> read_fare_structure_zip(std::span<const uint8_t> bytes,
                                                           std::string_view encoding) {
  if (encoding != "unknown" && encoding != "UTF-8" && encoding != "Latin-1")
    return err("encoding must be one of " + quoted_fare_text("unknown") + ", " + quoted_fare_text("UTF-8") + " and " +
               quoted_fare_text("Latin-1") + ", got " + quoted_fare_text(encoding));
  // "unknown" and "UTF-8" take the same path, where the bytes are repaired as UTF-8.
  const bool latin1 = encoding == "Latin-1";
  auto opened = open_zip_archive(bytes, kZipEntryLimitBytes, kZipTotalLimitBytes);
  if (!opened.ok()) return err("fare structure file: " + opened.error().text());
  ZipArchive& archive = *opened;
  FareStructure s = default_fare_structure();

  VK_TRY(const FareTable settings, read_fare_structure_csv(archive, kFareStructureMembers[0], latin1));
  VK_TRY(const double transfers, setting_number(settings, "max_discounted_transfers"));
  VK_TRY(const double allowance, setting_number(settings, "transfer_time_allowance"));
  // Goes into the structure as read, so a cap of Inf or 4.5 is kept, whereas the two settings
  // below are cut to whole numbers.
  VK_TRY(s.fare_cap, setting_number(settings, "fare_cap"));
  // 2.9 becomes 2; an infinite or missing number becomes NaN.
  s.max_discounted_transfers = made_whole(transfers);
  s.transfer_time_allowance = made_whole(allowance);

  VK_TRY(const FareTable types, read_fare_structure_csv(archive, kFareStructureMembers[1], latin1));
  VK_TRY(auto type, text_column(types, "type"));
  static constexpr std::array<std::string_view, 3> kFlags = {"unlimited_transfers", "allow_same_route_transfer",
                                                             "use_route_fare"};
  // One column per flag, in the order of kFlags; the indices 0 to 2 are used again when the rows
  // are built.
  std::array<std::vector<std::optional<bool>>, 3> flags;
  for (size_t f = 0; f < 3; ++f) {
    VK_TRY(flags[f], logical_column(types, kFlags[f]));
  }
  VK_TRY(const auto fare, numeric_column(types, "fare"));
  for (size_t i = 0; i < type.size(); ++i) {
    // FareTypeRow holds plain booleans with no room for NA, so a missing flag has to end the read
    // before it is dereferenced below. Rows are counted from 1 without the header and without
    // dropped blank lines.
    for (size_t f = 0; f < 3; ++f)
      if (!flags[f][i])
        return err(types.member + ": " + std::string(kFlags[f]) + " is NA in row " + std::to_string(i + 1));
    // Flags 0, 1 and 2 land in the fields by position, so kFlags must keep the order of the
    // FareTypeRow fields.
    s.fares_per_type.push_back({std::move(type[i]), *flags[0][i], *flags[1][i], *flags[2][i], fare[i]});
  }

  VK_TRY(const FareTable transfers_table, read_fare_structure_csv(archive, kFareStructureMembers[2], latin1));
  VK_TRY(s.fares_per_transfer, transfer_fare_rows(transfers_table));
  VK_TRY(const FareTable routes, read_fare_structure_csv(archive, kFareStructureMembers[3], latin1));
  VK_TRY(s.fares_per_route, route_fare_rows(routes));

  VK_TRY(const FareTable debug, read_fare_structure_csv(archive, kFareStructureMembers[4], latin1));
  VK_TRY(s.output_file, setting_text(debug, "output_file"));
  VK_TRY(s.trip_info, setting_text(debug, "trip_info"));
  return s;
}

// ---- writing ---------------------------------------------------------------------

namespace {

using TextCells = FwriteColumn::Text;

// field is a pointer to a member, which lets one function serve the text columns of all three row
// types. n is just the size to reserve.
TextCells text_cells(size_t n, const auto& rows, auto field) {
  TextCells out;
  out.reserve(n);
  for (const auto& r : rows) {
    const std::optional<std::string>& v = r.*field;
    // An absent text stays absent and an empty one stays an empty view, so the two remain distinct
    // up to the writer.
    out.push_back(v ? std::optional<std::string_view>(*v) : std::nullopt);
  }
  return out;
}

// Gives the five members the same row ending and the same treatment of empty texts. The splitter
// above reads \r\n as one row end.
Result<std::string, std::string> member_text(std::span<const FwriteColumn> columns) {
  return fwrite_table(columns, "\r\n", EmptyTextField::kBare);
}

}  // namespace

// Builds the members in the order of kFareStructureMembers, each in its own block so that names
// such as cols and fare can be used again. The column names are the ones the reader looks up, so a
// rename has to be made on both sides.
Result<std::array<std::string, 5>, std::string> fare_structure_texts(const FareStructure& s) {
  std::array<std::string, 5> out;

  // Same order as the names in the setting column below, since the two columns are paired by row.
  const double settings[] = {s.max_discounted_transfers, s.transfer_time_allowance, s.fare_cap};
  {
    const FwriteColumn cols[] = {
        {"setting", TextCells{"max_discounted_transfers", "transfer_time_allowance", "fare_cap"}},
        {"value", FwriteColumn::Double(settings)}};
    VK_TRY(out[0], member_text(cols));
  }
  {
    const auto& rows = s.fares_per_type;
    std::vector<double> fare;
    std::array<FwriteColumn::Logical, 3> flags;
    // Turns rows into columns: the table writer takes one list per column, with the flags at the
    // same indices as in the reader.
    for (const FareTypeRow& r : rows) {
      fare.push_back(r.fare);
      flags[0].push_back(r.unlimited_transfers);
      flags[1].push_back(r.allow_same_route_transfer);
      flags[2].push_back(r.use_route_fare);
    }
    const FwriteColumn cols[] = {{"type", text_cells(rows.size(), rows, &FareTypeRow::type)},
                                 {"unlimited_transfers", std::move(flags[0])},
                                 {"allow_same_route_transfer", std::move(flags[1])},
                                 {"use_route_fare", std::move(flags[2])},
                                 {"fare", FwriteColumn::Double(fare)}};
    VK_TRY(out[1], member_text(cols));
  }
  {
    const auto& rows = s.fares_per_transfer;
    std::vector<double> fare;
    for (const FareTransferRow& r : rows) fare.push_back(r.fare);
    const FwriteColumn cols[] = {{"first_leg", text_cells(rows.size(), rows, &FareTransferRow::first_leg)},
                                 {"second_leg", text_cells(rows.size(), rows, &FareTransferRow::second_leg)},
                                 {"fare", FwriteColumn::Double(fare)}};
    VK_TRY(out[2], member_text(cols));
  }
  {
    const auto& rows = s.fares_per_route;
    std::vector<double> fare;
    for (const RouteFareRow& r : rows) fare.push_back(r.route_fare);
    const size_t n = rows.size();
    const FwriteColumn cols[] = {{"agency_id", text_cells(n, rows, &RouteFareRow::agency_id)},
                                 {"agency_name", text_cells(n, rows, &RouteFareRow::agency_name)},
                                 {"route_id", text_cells(n, rows, &RouteFareRow::route_id)},
                                 {"route_short_name", text_cells(n, rows, &RouteFareRow::route_short_name)},
                                 {"route_long_name", text_cells(n, rows, &RouteFareRow::route_long_name)},
                                 {"mode", text_cells(n, rows, &RouteFareRow::mode)},
                                 {"route_fare", FwriteColumn::Double(fare)},
                                 {"fare_type", text_cells(n, rows, &RouteFareRow::fare_type)}};
    VK_TRY(out[3], member_text(cols));
  }
  {
    // The debug settings have the same two-column shape as the numeric ones, which lets
    // read_settings_table serve both.
    const FwriteColumn cols[] = {{"setting", TextCells{"output_file", "trip_info"}},
                                 {"value", TextCells{s.output_file, s.trip_info}}};
    VK_TRY(out[4], member_text(cols));
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>, std::string> fare_structure_members(
    const FareStructure& s) {
  // Not const, so that the texts can be moved into the pairs below.
  VK_TRY(auto texts, fare_structure_texts(s));
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < texts.size(); ++i) out.emplace_back(std::string(kFareStructureMembers[i]), std::move(texts[i]));
  return out;
}

// Packs the same texts that fare_structure_members returns. The structure is not validated first,
// so that is up to the caller.
Result<std::vector<uint8_t>, std::string> write_fare_structure_zip(const FareStructure& s) {
  VK_TRY(const auto texts, fare_structure_texts(s));
  std::array<ZipMember, 5> members;
  // The index pairs a text with its member name, and texts stays alive until the archive has been
  // built.
  for (size_t i = 0; i < members.size(); ++i) members[i] = {kFareStructureMembers[i], texts[i]};
  return build_zip_archive(members);
}

}  // namespace velkora
