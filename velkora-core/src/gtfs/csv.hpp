// The CSV reader of every GTFS table (loader and validator alike).
//
// Reading rules (lenient the way real feeds need, strict only about memory):
//   - A leading UTF-8 byte-order mark (EF BB BF) is skipped.
//   - Lines end with LF, CR LF or a lone CR, inside quoted fields as well as
//     outside. A line with nothing on it is skipped; a line holding only
//     spaces or tabs is a record with one empty field.
//   - Spaces and tabs before a field are skipped. An unquoted field runs to the
//     next comma or line end and loses its trailing spaces and tabs; a double
//     quote inside it is an ordinary character.
//   - A quoted field keeps its bytes as they stand (line breaks included), ""
//     stands for one double quote, and the first lone double quote (or one
//     that is the last byte of the data) closes it; the bytes after the
//     closing quote up to the next comma or line end are dropped. A quote that
//     is never closed runs to the end of the data.
//   - A comma after a field starts another one, so a record ending with a
//     comma has a last, empty field.
//   - Field texts are UTF-8: every maximal invalid subsequence becomes U+FFFD.
//   - Limits: at most kCsvMaxFields fields in a record and kCsvMaxFieldUnits
//     UTF-16 code units in a field (a character outside the Basic Multilingual
//     Plane counts 2); breaking either is the reader's only failure.
// The first record is the header; every later record goes to the caller's
// handler, in file order. The reader does not count records: a caller that
// reports positions counts its handler calls (record numbers, which differ
// from physical lines when a table has blank lines or line breaks in quotes).
//
// The reader allocates nothing per record once its buffers have grown; it
// neither throws for bad input nor prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace velkora {

inline constexpr std::size_t kCsvMaxFields = 100000;      // fields per record
inline constexpr std::size_t kCsvMaxFieldUnits = 100000;  // UTF-16 code units per field

// Failure of a reading. `line` is the physical line on which the failing
// record begins, counted from 1 at the first byte after the byte-order mark;
// `field` counts from 1. Display texts:
//   FieldTooLong:  "line {line}: field {field} is longer than 100000 characters
//                   (an opening quote without a closing one?)"
//   TooManyFields: "line {line}: more than 100000 fields"
// Callers put the table's file name and a space in front.
struct CsvError {
  enum class Kind { FieldTooLong, TooManyFields };
  Kind kind;
  std::uint64_t line;
  std::uint64_t field;  // FieldTooLong only; 0 otherwise

  std::string text() const;
};

inline std::string fmt_csv_error(const CsvError& e) { return e.text(); }

// What a record handler receives: the header of the table and the fields of
// the current record (as many as the record has: fewer or more than the
// header). The views stay valid only until the handler returns; the header
// lives as long as the reading.
class CsvRecord {
 public:
  const std::vector<std::string>& header() const noexcept { return *header_; }
  std::size_t size() const noexcept { return fields_->size(); }
  std::string_view field(std::size_t i) const noexcept { return (*fields_)[i]; }
  // The field at header column `column`, or the empty text when the record is
  // too short or `column` is kCsvNoColumn.
  std::string_view at(std::size_t column) const noexcept {
    return column < fields_->size() ? (*fields_)[column] : std::string_view();
  }

  CsvRecord(const std::vector<std::string>* header, const std::vector<std::string_view>* fields)
      : header_(header), fields_(fields) {}

 private:
  const std::vector<std::string>* header_;
  const std::vector<std::string_view>* fields_;
};

inline constexpr std::size_t kCsvNoColumn = static_cast<std::size_t>(-1);

// The column of the header named `name` (compared byte for byte, case
// matters), searching from the last column towards the first: with a repeated
// name the rightmost column counts. kCsvNoColumn when no column has the name.
// The header is fixed for a whole table, so callers may look a column up once
// at the first record and use CsvRecord::at() afterwards.
std::size_t find_column(const std::vector<std::string>& header, std::string_view name) noexcept;

// The text of column `name` in `record`: the field at find_column()'s index,
// or the empty text when the header has no such column or the record is too
// short to reach it (even when it reaches an earlier column of that name).
// The view lives as long as the record.
inline std::string_view column_value(const CsvRecord& record, std::string_view name) noexcept {
  return record.at(find_column(record.header(), name));
}

namespace detail {
using CsvRecordFn = void (*)(void* context, const CsvRecord& record);
Status<CsvError> read_csv_records(std::span<const std::uint8_t> bytes, CsvRecordFn fn,
                                  void* context);
}  // namespace detail

// Reads a whole table and calls `handler(const CsvRecord&)` for every record
// after the header, in file order. Records before a failing one have already
// been handed over. An empty table (no header) calls the handler never.
template <class Handler>
Status<CsvError> read_csv_records(std::span<const std::uint8_t> bytes, Handler&& handler) {
  using H = std::remove_reference_t<Handler>;
  return detail::read_csv_records(
      bytes, [](void* c, const CsvRecord& r) { (*static_cast<H*>(c))(r); },
      const_cast<void*>(static_cast<const void*>(&handler)));
}
template <class Handler>
Status<CsvError> read_csv_records(std::string_view bytes, Handler&& handler) {
  return read_csv_records(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size()),
      std::forward<Handler>(handler));
}

// A table read as it arrives, in pieces of any length (a member being
// inflated): feeding the pieces one after the other and then finishing gives
// the records, the handler calls and the error that read_csv_records() gives
// for the pieces joined. Records are handed over as soon as they are whole;
// a record that runs past the end of a piece is carried over in a buffer of
// its own, so memory follows the longest record, not the table. Bytes that
// the reading drops (blank lines, blanks around fields, text after a closing
// quote) are never kept, and a field is refused as too long as soon as it
// surely is, so no single record can make the carry grow past the limits.
//
// `byte_order_marks` is the number of leading byte-order marks skipped one
// after the other: 1 is the reader's own rule; a caller that skips a mark of
// its own before handing the text over asks for 2.
//
// The first failure ends the reading: later feed() and finish() calls give
// it again and hand nothing over. The handler is called from inside feed()
// and finish(); an exception it throws leaves the stream unusable.
class CsvStream {
 public:
  CsvStream(detail::CsvRecordFn fn, void* context, int byte_order_marks = 1);
  template <class Handler>
    requires(!std::is_same_v<std::remove_cvref_t<Handler>, CsvStream>)
  explicit CsvStream(Handler& handler, int byte_order_marks = 1)
      : CsvStream([](void* c, const CsvRecord& r) { (*static_cast<Handler*>(c))(r); },
                  static_cast<void*>(&handler), byte_order_marks) {}
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;
  ~CsvStream();

  // Reads the next piece; the bytes are not kept after the call.
  Status<CsvError> feed(std::span<const std::uint8_t> piece);
  // The data has ended: the record still open, if any, is handed over.
  Status<CsvError> finish();
  // Records read so far, the header included (0: the table has no header).
  std::uint64_t records() const noexcept;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace velkora
