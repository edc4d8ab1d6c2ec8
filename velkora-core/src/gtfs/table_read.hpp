// Reading one CSV member of a GTFS archive as a stream: the member is
// extracted piece by piece (ZipEntryReader) and each piece goes to the CSV
// reader (CsvStream) as it comes, so a table of any size is read in the
// memory of one piece and its longest record, plus whatever its handler keeps.
// The loader and the validation report read every table this way.
//
// The outcome is the one of extracting the member whole and then reading it:
//   - a failure of the archive (limits, local header, deflate data, size,
//     CRC-32) wins over everything else, even when it comes after a CSV
//     failure or an allocation failure: the member is then still read to its
//     end, without handing anything over;
//   - otherwise the first CSV failure or allocation failure counts.
// Records before a failure have been handed over, as with read_csv_records().
//
// An allocation failure anywhere in the reading, the handler's included,
// becomes an error that names the member; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>

#include "base/result.hpp"
#include "gtfs/csv.hpp"
#include "gtfs/zip.hpp"

namespace velkora {

class TableReadError {
 public:
  enum class Kind { Zip, Csv, OutOfMemory };

  static TableReadError zip(ZipError e);
  static TableReadError csv(CsvError e);
  static TableReadError out_of_memory(const ZipEntry& entry);

  Kind kind() const noexcept { return kind_; }
  // The archive's failure (Zip), else null.
  const ZipError* zip_error() const noexcept { return zip_ ? &*zip_ : nullptr; }
  // The CSV reader's failure (Csv); meaningless for the other kinds.
  const CsvError& csv_error() const noexcept { return csv_; }
  // "not enough memory to read {member}" (OutOfMemory), the member as named
  // in the archive.
  std::string memory_text() const;

 private:
  TableReadError(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<ZipError> zip_;
  CsvError csv_{};
  std::string member_;
};

// The text of an allocation failure while `what` is read.
std::string memory_failure_text(std::string_view what);

struct TableReadOptions {
  // Leading byte-order marks skipped (see CsvStream).
  int byte_order_marks = 1;
  // Called once with the first piece and the member's size from the
  // directory, before that piece is read (a loader reserves its rows there).
  std::function<void(std::span<const std::uint8_t>, std::uint64_t)> first_piece;
};

namespace detail {
Result<std::uint64_t, TableReadError> read_table_member(ZipArchive& archive, const ZipEntry& entry,
                                                        CsvRecordFn fn, void* context,
                                                        const TableReadOptions& options);
}  // namespace detail

// Reads the member `entry` of `archive` and calls `handler(const CsvRecord&)`
// for every record after the header. Gives the number of records read, the
// header included (0: the table has no header). Counts the member towards the
// archive's extraction limits like read_entry(); read each member once.
template <class Handler>
Result<std::uint64_t, TableReadError> read_table_member(ZipArchive& archive, const ZipEntry& entry,
                                                        Handler&& handler,
                                                        const TableReadOptions& options = {}) {
  using H = std::remove_reference_t<Handler>;
  return detail::read_table_member(
      archive, entry, [](void* c, const CsvRecord& r) { (*static_cast<H*>(c))(r); },
      const_cast<void*>(static_cast<const void*>(&handler)), options);
}

}  // namespace velkora
