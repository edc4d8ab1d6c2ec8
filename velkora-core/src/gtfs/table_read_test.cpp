#include "gtfs/table_read.hpp"

#include <gtest/gtest.h>

#include <new>

#include "zip_builder.hpp"

namespace velkora {
namespace {

using testing::as_bytes;
using testing::make_zip;
using testing::ZipMember;

// What a reading gives: every record's fields and the record count, or the
// failure ("zip: ...", "csv: ...", "memory: ...").
std::string outcome(const std::string& zip, std::string_view member, std::size_t piece,
                    std::size_t throw_at = 0) {
  auto a = read_central_directory(as_bytes(zip));
  EXPECT_TRUE(a.ok());
  std::string out;
  std::size_t calls = 0;
  auto handler = [&](const CsvRecord& r) {
    if (++calls == throw_at) throw std::bad_alloc();
    for (std::size_t i = 0; i < r.size(); ++i) out += "[" + std::string(r.field(i)) + "]";
    out += "\n";
  };
  a->piece_bytes = piece;
  a->whole_inflate_bytes = 0;  // every deflated member as a stream
  auto r = read_table_member(*a, *find_entry(*a, member), handler);
  if (r.ok()) return out + std::to_string(*r) + " records";
  const TableReadError& e = r.error();
  switch (e.kind()) {
    case TableReadError::Kind::Zip: return out + "zip: " + e.zip_error()->text();
    case TableReadError::Kind::Csv: return out + "csv: " + e.csv_error().text();
    case TableReadError::Kind::OutOfMemory: return out + "memory: " + e.memory_text();
  }
  return out;
}

// A table of many records with line breaks, quotes and multi-byte text, so
// that pieces end inside every kind of place.
std::string table() {
  std::string t = "\xEF\xBB\xBFtrip_id,stop_id,note\r\n";
  for (int i = 0; i < 3000; ++i)
    t += "t" + std::to_string(i % 37) + ",s" + std::to_string(i) + (i % 5 ? ",plain\r\n" : ",\"a \"\"q\"\"\n\xC3\xA9\"\n");
  return t;
}

TEST(TableRead, RecordsAsTheWholeReadInPiecesOfEverySize) {
  const std::string t = table();
  std::string want;
  std::uint64_t n = 0;
  auto st = read_csv_records(t, [&](const CsvRecord& r) {
    ++n;
    for (std::size_t i = 0; i < r.size(); ++i) want += "[" + std::string(r.field(i)) + "]";
    want += "\n";
  });
  ASSERT_TRUE(st.ok());
  want += std::to_string(n + 1) + " records";
  const std::string z = make_zip({ZipMember{"stored.txt", t}, ZipMember{"deflated.txt", t, 8}});
  for (std::size_t piece : {1, 2, 3, 5, 7, 64, 4093, 1 << 18}) {
    EXPECT_EQ(outcome(z, "stored.txt", piece), want) << piece;
    EXPECT_EQ(outcome(z, "deflated.txt", piece), want) << piece;
  }
  const std::string empty = make_zip({ZipMember{"a.txt", "\n\r\n", 8}, ZipMember{"b.txt", "h\n", 8}});
  EXPECT_EQ(outcome(empty, "a.txt", 1), "0 records");
  EXPECT_EQ(outcome(empty, "b.txt", 1), "1 records");
}

// The archive's failures win, as when the member is extracted before it is
// read; between the reader's failure and an allocation failure, the first.
TEST(TableRead, TheArchivesFailuresComeFirst) {
  const std::string t = table();
  const std::string bad_record = "h\na\n" + std::string(kCsvMaxFields, ',') + "\n" + t;
  const std::string deflated = testing::deflate_raw(bad_record);
  ZipMember damaged{"damaged.txt", bad_record, 8};
  damaged.raw = deflated.substr(0, deflated.size() - 40);  // cut off near the end
  ZipMember crc{"crc.txt", bad_record};
  crc.crc = 1;
  ZipMember csv_only{"csv.txt", bad_record, 8};
  ZipMember good{"good.txt", t, 8};
  ZipMember good_crc{"good-crc.txt", t, 8};
  good_crc.crc = 1;
  const std::string z = make_zip({damaged, crc, csv_only, good, good_crc});
  for (std::size_t piece : {7, 4096, 1 << 18}) {
    EXPECT_EQ(outcome(z, "damaged.txt", piece),
              "[a]\nzip: malformed zip file: damaged.txt: deflate: invalid or corrupt compressed data")
        << piece;
    EXPECT_EQ(outcome(z, "crc.txt", piece), "[a]\nzip: malformed zip file: crc.txt: CRC mismatch") << piece;
    EXPECT_EQ(outcome(z, "csv.txt", piece), "[a]\ncsv: line 3: more than 100000 fields") << piece;
    // Memory runs out at the 10th record: the member is named, unless the
    // archive fails too.
    const std::string memory = outcome(z, "good.txt", piece, 10);
    EXPECT_EQ(memory.substr(memory.find("memory")), "memory: not enough memory to read good.txt") << piece;
    const std::string both = outcome(z, "good-crc.txt", piece, 10);
    EXPECT_EQ(both.substr(both.find("zip")), "zip: malformed zip file: good-crc.txt: CRC mismatch") << piece;
  }
}

TEST(TableRead, TheFirstPieceIsShownOnceWithTheMembersSize) {
  const std::string t = table();
  const std::string z = make_zip({ZipMember{"gtfs/t.txt", t, 8}});
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok());
  int calls = 0;
  a->piece_bytes = 1000;
  TableReadOptions options;
  options.first_piece = [&](std::span<const std::uint8_t> first, std::uint64_t size) {
    ++calls;
    EXPECT_EQ(first.size(), 1000u);
    EXPECT_EQ(size, t.size());
  };
  auto r = read_table_member(*a, a->entries[0], [](const CsvRecord&) {}, options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(a->total_extracted, t.size());
}

}  // namespace
}  // namespace velkora
