/*
 * Streams one archive member through the CSV reader and turns whatever goes wrong into a
 * TableReadError. The reader yields pieces until an empty one, and each piece is fed to the CSV
 * side, which calls the record handler. A CSV or memory failure is held back while the remaining
 * pieces are drained, since an archive failure found later replaces it.
 */
#include "gtfs/table_read.hpp"

#include <new>
#include <optional>

namespace velkora {

TableReadError TableReadError::zip(ZipError e) {
  TableReadError t(Kind::Zip);
  t.zip_ = std::move(e);
  return t;
}

TableReadError TableReadError::csv(CsvError e) {
  TableReadError t(Kind::Csv);
  t.csv_ = e;
  return t;
}

// Takes the name out of the entry, so the error can be used without the archive's directory.
TableReadError TableReadError::out_of_memory(const ZipEntry& entry) {
  TableReadError t(Kind::OutOfMemory);
  t.member_ = entry.name;
  return t;
}

std::string TableReadError::memory_text() const { return memory_failure_text(member_); }

std::string memory_failure_text(std::string_view what) {
  return "not enough memory to read " + std::string(what);
}

Result<std::uint64_t, TableReadError> detail::read_table_member(ZipArchive& archive,
                                                                const ZipEntry& entry,
                                                                CsvRecordFn fn, void* context,
                                                                const TableReadOptions& options) {
  // Optionals let both objects be built inside the try block and still outlive it for the loop
  // below.
  std::optional<ZipEntryReader> reader;
  std::optional<CsvStream> csv;
  try {
    auto opened = open_entry_reader(archive, entry);
    if (!opened.ok()) return err(TableReadError::zip(std::move(opened).error()));
    reader.emplace(std::move(opened).value());
    csv.emplace(fn, context, options.byte_order_marks);
  } catch (const std::bad_alloc&) {
    return err(TableReadError::out_of_memory(entry));
  }

  // The first failure of the CSV side (the reader's, or memory); once there
  // is one, the member is still read to its end for the archive's checks.
  std::optional<TableReadError> failed;
  bool first = true;
  for (;;) {
    Result<std::span<const std::uint8_t>, ZipError> piece = std::span<const std::uint8_t>();
    try {
      piece = reader->next();
    } catch (const std::bad_alloc&) {
      // The inflater could not start: the member cannot be read at all.
      return err(TableReadError::out_of_memory(entry));
    }
    if (!piece.ok()) return err(TableReadError::zip(std::move(piece).error()));
    if (piece->empty()) break;
    // The remaining pieces are pulled but not fed, so the handler sees nothing after the first
    // failure.
    if (failed) continue;
    try {
      // The hook runs inside the try block, so an allocation failure while it reserves rows is
      // reported like one in the handler.
      if (first && options.first_piece) options.first_piece(*piece, entry.uncompressed_size);
      first = false;
      auto st = csv->feed(*piece);
      if (!st.ok()) failed = TableReadError::csv(st.error());
    } catch (const std::bad_alloc&) {
      failed = TableReadError::out_of_memory(entry);
    }
  }
  // After a held failure the CSV stream is not finished, which keeps that first failure from being
  // overwritten.
  if (!failed) {
    try {
      auto st = csv->finish();
      if (!st.ok()) failed = TableReadError::csv(st.error());
    } catch (const std::bad_alloc&) {
      failed = TableReadError::out_of_memory(entry);
    }
  }
  if (failed) return err(std::move(*failed));
  return csv->records();
}

}  // namespace velkora
