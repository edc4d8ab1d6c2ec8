// Fare-structure files: a ZIP archive of five CSV tables that together hold
// one FareStructure, read back from their bytes and written to them.
//
//   member                   columns
//   global_settings.csv      setting, value (max_discounted_transfers,
//                            transfer_time_allowance, fare_cap)
//   fares_per_type.csv       type, unlimited_transfers,
//                            allow_same_route_transfer, use_route_fare, fare
//   fares_per_transfer.csv   first_leg, second_leg, fare
//   fares_per_route.csv      agency_id, agency_name, route_id,
//                            route_short_name, route_long_name, mode,
//                            route_fare, fare_type
//   debug_settings.csv       setting, value (output_file, trip_info)
//
// The reader checks the form of the file (members, columns, cells), not the
// fare rules: what it returns may still fail validate_fare_structure. The
// writer writes whatever the structure holds. Messages quote user texts by
// quoted_fare_text. Neither keeps state, touches the file system or throws
// for bad input; both allocate the whole texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "fares/structure.hpp"
#include "gtfs/zip.hpp"

namespace velkora {

// The five members in the order they are read and written.
inline constexpr std::array<std::string_view, 5> kFareStructureMembers = {
    "global_settings.csv", "fares_per_type.csv", "fares_per_transfer.csv", "fares_per_route.csv",
    "debug_settings.csv"};

// ---- reading -------------------------------------------------------------------

// One CSV field: its text after trim_cell and whether it was opened by a quote.
struct FareCell {
  std::string text;
  bool quoted = false;
};

// A decoded member: the header names (the first row's texts), the data rows
// and the member's name for messages.
struct FareTable {
  std::string member;
  std::vector<std::string> header;
  std::vector<std::vector<FareCell>> rows;
};

// The cells of one column, one per data row; a row shorter than the header
// gives an empty unquoted cell. Points into the table (or at a shared empty
// cell): valid while the table lives.
using FareColumn = std::vector<const FareCell*>;

// Ends a field: a quoted field keeps its text exactly; an unquoted one loses
// leading and trailing spaces and tabs (only these two).
FareCell trim_cell(std::string text, bool quoted);

// Decodes the bytes of member `member` and splits them into rows and fields:
// Latin-1 maps each byte to the character of the same code; otherwise the
// bytes are UTF-8 with each maximal invalid subpart repaired to U+FFFD. A
// leading U+FEFF of the decoded text is dropped (with Latin-1, EF BB BF are
// three characters). The dialect, character by character:
//   outside quotes: ',' ends the field; LF ends the row; CR ends the row and
//     swallows an LF right after it; a double quote opens a quoted field when
//     the field so far is only Unicode white space and the field was not
//     quoted before (the white space is dropped), else it is an ordinary
//     character;
//   inside quotes: "" adds one double quote; a double quote followed by
//     anything else closes the quotes, and that character is handled outside
//     quotes (characters after a closing quote join the field); everything
//     else, commas and line ends included, is added;
//   a row of one empty unquoted cell is dropped (blank lines vanish); the end
//   of the text ends the field and the row when anything was read since the
//   last row ended, also inside quotes.
// No row at all fails with "{member} is empty".
Result<FareTable, std::string> decode_fare_member(std::string_view member, std::span<const uint8_t> bytes,
                                                  bool latin1);

// Finds `member` (find_entry: its exact name, else as the last path
// component of an entry in a folder), extracts it and decodes it. Fails with
// "the fare structure file has no {member}", "{member}: {zip error}" or
// decode_fare_member's failure.
Result<FareTable, std::string> read_fare_structure_csv(ZipArchive& archive, std::string_view member,
                                                       bool latin1);

// The column of the first header cell equal to `name` (exact text), or
// "{member} has no column {name}". (GTFS tables take the last equal header
// cell; fare files the first.)
Result<FareColumn, std::string> fare_table_column(const FareTable& table, std::string_view name);

// A number cell, quoting ignored: empty, NA and NaN are NaN; Inf, inf, INF and
// +Inf are +infinity; -Inf, -inf and -INF -infinity; else an optional sign,
// digits with at most one point and at least one digit, optionally e or E, an
// optional sign and digits, nothing else, whose value is finite (correctly
// rounded; underflow gives zero). Anything else gives nothing.
std::optional<double> parse_numeric_cell(const FareCell& cell);

// A logical cell, quoting ignored.
enum class FareLogical : uint8_t { kFalse, kTrue, kNA, kInvalid };
// Empty and NA are kNA; T, TRUE, True, true kTrue; F, FALSE, False, false
// kFalse; anything else kInvalid.
FareLogical parse_logical_cell(const FareCell& cell);

// Column `name` as texts: an unquoted NA is absent, any other cell (empty or
// a quoted "NA" included) present. Fails as fare_table_column.
Result<std::vector<std::optional<std::string>>, std::string> text_column(const FareTable& table,
                                                                         std::string_view name);
// Column `name` as numbers; a cell that is not one fails with
// "{member}: {name} value {quoted cell} is not a number".
Result<std::vector<double>, std::string> numeric_column(const FareTable& table, std::string_view name);
// Column `name` as logicals (absent = NA), converted whole; a cell that is
// not one fails with "{member}: {name} value {quoted cell} is not TRUE or FALSE".
Result<std::vector<std::optional<bool>>, std::string> logical_column(const FareTable& table,
                                                                     std::string_view name);

// The value cell of the one row whose setting cell's text is `setting`
// (exact): the setting column, then the value column must exist; a count of
// such rows other than one fails with "{member} must have one row for
// {setting}, it has {n}".
Result<FareCell, std::string> read_settings_table(const FareTable& table, std::string_view setting);
// That cell as a number, or "{member}: {setting} {quoted cell} is not a number".
Result<double, std::string> setting_number(const FareTable& table, std::string_view setting);
// That cell's text; an unquoted NA fails with "{member}: {setting} is NA".
Result<std::string, std::string> setting_text(const FareTable& table, std::string_view setting);

// The rows of fares_per_transfer.csv (first_leg, second_leg as texts, fare as
// a number) and of fares_per_route.csv (six texts, route_fare, fare_type), in
// file order, the columns converted in that order.
Result<std::vector<FareTransferRow>, std::string> transfer_fare_rows(const FareTable& table);
Result<std::vector<RouteFareRow>, std::string> route_fare_rows(const FareTable& table);

// The structure of a fare-structure file's bytes, unvalidated. `encoding` is
// "unknown" or "UTF-8" (alike) or "Latin-1"; anything else fails first with
// "encoding must be one of "unknown", "UTF-8" and "Latin-1", got {quoted}".
// Then the archive is opened (4 GiB per member, 8 GiB in total; failure:
// "fare structure file: {zip error}") and the members are read in order:
// the three settings by setting_number, the first two made whole (truncated
// toward zero; NaN or a magnitude of 2^31 or more gives NaN, so an Inf reads
// back as NaN), fare_cap as read; fares_per_type (a NA flag fails with
// "{member}: {column} is NA in row {n}", columns in order within each row);
// fares_per_transfer; fares_per_route; output_file and trip_info by
// setting_text. The first failure is the result.
Result<FareStructure, std::string> read_fare_structure_zip(std::span<const uint8_t> bytes,
                                                           std::string_view encoding);

// ---- writing -------------------------------------------------------------------

// The five member texts in kFareStructureMembers order, written by
// fwrite_table with CR LF line ends and present empty texts as empty fields:
// absent texts, NaN numbers (and never NA flags) as empty fields, TRUE and
// FALSE, Inf and -Inf, other numbers to 15 significant digits. Fails only
// with fwrite_table's failure, which columns built from one table cannot give.
Result<std::array<std::string, 5>, std::string> fare_structure_texts(const FareStructure& s);

// The (member name, member text) pairs of fare_structure_texts, in order.
Result<std::vector<std::pair<std::string, std::string>>, std::string> fare_structure_members(
    const FareStructure& s);

// The bytes of the fare-structure file: the five members packed by
// build_zip_archive (DEFLATE level 9).
Result<std::vector<uint8_t>, std::string> write_fare_structure_zip(const FareStructure& s);

}  // namespace velkora
