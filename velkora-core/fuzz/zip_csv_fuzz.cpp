// Fuzz target of the GTFS readers: the ZIP central directory, member
// extraction whole and in pieces, the CSV reader whole and as a stream, the
// streamed table reading and the feed loader, on arbitrary bytes. What is
// read in pieces must be what is read whole, wherever the pieces end (the
// piece size comes from the input): the same bytes, records and failures;
// and members inflated as streams (zlib) must give what members inflated
// whole (libdeflate) give, wherever both take the data.
// Build: cmake -DVELKORA_CORE_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// Run:   zip_csv_fuzz -dict=velkora-core/fuzz/zip_csv.dict CORPUS_DIR [SEED_DIRS...]
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../tests/support/feed_text.hpp"
#include "gtfs/csv.hpp"
#include "gtfs/feed.hpp"
#include "gtfs/jparse.hpp"
#include "gtfs/table_read.hpp"
#include "gtfs/zip.hpp"

namespace {

// Small limits keep each run quick; the checks are the same at any size.
constexpr std::uint64_t kEntryLimit = std::uint64_t{16} << 20;
constexpr std::uint64_t kTotalLimit = std::uint64_t{64} << 20;
constexpr std::size_t kMaxEntries = 64;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every record's fields, the values parsed from them, and the failure.
struct Trace {
  std::string text;
  void operator()(const velkora::CsvRecord& r) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      text += r.field(i);
      text += '\x1f';
    }
    std::string_view id = velkora::column_value(r, "stop_id");
    text += std::to_string(velkora::parse_java_int(id).value_or(0));
    text += velkora::parse_java_double(id).has_value() ? 'd' : '-';
    text += std::to_string(velkora::parse_gtfs_date(id).value_or(0));
    text += velkora::parse_gtfs_time(r, "arrival_time").has_value() ? 't' : '-';
    text += '\n';
  }
};

std::string whole_trace(std::span<const std::uint8_t> bytes) {
  Trace t;
  auto st = velkora::read_csv_records(bytes, t);
  if (!st.ok()) t.text += "error " + st.error().text();
  return t.text;
}

// The same bytes fed to the stream in pieces of `piece` bytes.
std::string stream_trace(std::span<const std::uint8_t> bytes, std::size_t piece) {
  Trace t;
  velkora::CsvStream csv(t);
  velkora::Status<velkora::CsvError> st = velkora::Unit{};
  for (std::size_t at = 0; at < bytes.size() && st.ok(); at += piece)
    st = csv.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
  if (st.ok()) st = csv.finish();
  if (!st.ok()) t.text += "error " + st.error().text();
  return t.text;
}

// A member read in pieces, joined; or "<failure>".
std::string pieces_of(velkora::ZipArchive& a, const velkora::ZipEntry& e, std::size_t piece) {
  a.piece_bytes = piece;
  auto r = velkora::open_entry_reader(a, e);
  if (!r.ok()) return "<" + r.error().text() + ">";
  std::string out;
  for (;;) {
    auto p = r->next();
    if (!p.ok()) return "<" + p.error().text() + ">";
    if (p->empty()) return out;
    check(p->size() <= piece);
    out.append(reinterpret_cast<const char*>(p->data()), p->size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  // Tiny pieces for small inputs; larger inputs get larger ones, to stay quick.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 19 + size / 256;
  const std::string whole = whole_trace(bytes);
  check(stream_trace(bytes, piece) == whole);

  // Half the inputs stream every deflated member through zlib; the others
  // inflate the small ones whole with libdeflate, as the readers do.
  const std::uint64_t whole_bound = size > 0 && (data[0] & 1) ? 0 : velkora::kZipWholeInflateBytes;
  auto whole_archive = velkora::open_zip_archive(bytes, kEntryLimit, kTotalLimit);
  auto piece_archive = velkora::open_zip_archive(bytes, kEntryLimit, kTotalLimit);
  auto table_archive = velkora::open_zip_archive(bytes, kEntryLimit, kTotalLimit);
  if (whole_archive.ok()) {
    whole_archive->whole_inflate_bytes = whole_bound;
    piece_archive->whole_inflate_bytes = whole_bound;
    table_archive->whole_inflate_bytes = whole_bound;
    table_archive->piece_bytes = piece;
    std::size_t n = 0;
    for (std::size_t i = 0; i < whole_archive->entries.size() && n++ < kMaxEntries; ++i) {
      const velkora::ZipEntry& e = whole_archive->entries[i];
      const velkora::ZipEntry* found = velkora::find_entry(*whole_archive, e.name);
      check(found != nullptr);  // every entry is found by its own name
      auto member = velkora::read_entry(*whole_archive, e);
      const std::string joined = pieces_of(*piece_archive, piece_archive->entries[i], piece);
      check(member.ok() ? joined == std::string(member->begin(), member->end())
                        : joined == "<" + member.error().text() + ">");
      check(piece_archive->total_extracted == whole_archive->total_extracted);
      // The streamed table: the archive's failure, else the whole read's.
      Trace t;
      auto read = velkora::read_table_member(*table_archive, table_archive->entries[i], t);
      std::string streamed = t.text;
      if (!read.ok()) {
        const auto& err = read.error();
        check(err.kind() != velkora::TableReadError::Kind::OutOfMemory);
        streamed += err.kind() == velkora::TableReadError::Kind::Zip ? "<" + err.zip_error()->text() + ">"
                                                                     : "error " + err.csv_error().text();
      }
      if (!member.ok()) {
        check(streamed.size() >= joined.size() && streamed.ends_with(joined));
      } else {
        check(streamed == whole_trace(*member));
      }
    }
  } else {
    (void)whole_archive.error().text();
  }

  auto load = velkora::load_feed("fuzz.zip", bytes, kEntryLimit, kTotalLimit);
  auto load_pieces = velkora::load_feed_in_pieces("fuzz.zip", bytes, kEntryLimit, kTotalLimit, piece);
  check(load.ok() == load_pieces.ok());
  check(load.ok() ? velkora::testing::feed_text(*load) == velkora::testing::feed_text(*load_pieces)
                  : load.error().text() == load_pieces.error().text());
  // Every member through zlib: where both inflaters take the data, the same
  // rows (on damaged data the two may refuse differently).
  auto load_streams =
      velkora::load_feed_in_pieces("fuzz.zip", bytes, kEntryLimit, kTotalLimit, piece, 0);
  if (load.ok() && load_streams.ok())
    check(velkora::testing::feed_text(*load) == velkora::testing::feed_text(*load_streams));
  return 0;
}
