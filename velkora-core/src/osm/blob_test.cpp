/*
 * Tests the outer layer on files built in memory from small protobuf writers: good input is
 * checked for its listed views or bytes, damaged input for its exact error phrase. The scan tests
 * go through scan(), which turns the result into plain text so that one comparison covers success
 * and failure. The read_blob tests mostly call it directly, because they also look at where the
 * returned bytes lie and how many there are.
 */
#include "osm/blob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbf_writer.hpp"

namespace velkora {
namespace {

using namespace testing::pbf;

// The view borrows s, so the string must outlive every read of the bytes; a result made from a
// temporary may only be asked for its size afterwards.
std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string text(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }

// The scan's error text, or "" with the listed blobs in `out`.
std::string scan(const std::string& file, std::vector<DataBlob>* out = nullptr) {
  auto r = scan_blobs(as_bytes(file));
  if (!r.ok()) return r.error();
  if (out) *out = *r;
  return "";
}

// Each cast keeps the low 8 bits of the shifted value: 65537 (0x00010001) gives the bytes 00 01 00
// 01. The braces build a four-character string, zero bytes included.
std::string be32(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}
// A block whose BlobHeader is exactly `length` bytes (padded with an unknown field).
std::string block_with_header_length(uint32_t length, const std::string& blob) {
  // For a blob of under 128 bytes this is 11 bytes: 9 for the type (key, length, 7 letters) and 2
  // for datasize. A total of 65536 then leaves 65536 - 11 - 4 = 65521 bytes of padding.
  std::string fixed = bfield(1, "OSMData") + vfield(3, blob.size());
  // Padding field 9: key (1 byte) + length varint (3 bytes for these sizes) + payload.
  size_t payload = length - fixed.size() - 1 - 3;
  std::string header = fixed + bfield(9, std::string(payload, 'p'));
  // The 3-byte length varint holds only for payloads from 16,384 to 2,097,151 bytes; a payload
  // outside that range would miss the target and is caught here.
  EXPECT_EQ(header.size(), length);
  return be32(length) + header + blob;
}

TEST(ScanBlobs, ListsDataBlocksInOrderAndChecksHeaders) {
  std::string b0 = raw_blob("first"), b1 = zlib_blob("second");
  // The unknown block stands between the two data blocks, so an index that counted it would give
  // the second one 2 instead of 1.
  std::string file = header_file_block() + file_block("OSMData", b0) +
                     file_block("Unknown", "not a blob at all") + file_block("OSMData", b1) +
                     header_file_block({});  // a later header is checked too, takes no index
  std::vector<DataBlob> blobs;
  ASSERT_EQ(scan(file, &blobs), "");
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0].index, 0u);
  EXPECT_EQ(text(blobs[0].blob), b0);
  EXPECT_EQ(blobs[1].index, 1u);
  EXPECT_EQ(text(blobs[1].blob), b1);
  // The list views the file, it does not copy it.
  EXPECT_GE(blobs[0].blob.data(), as_bytes(file).data());
  EXPECT_LE(blobs[1].blob.data() + blobs[1].blob.size(), as_bytes(file).data() + file.size());

  // blobs still holds two entries here, so the check below also shows that an empty file replaces
  // the list with an empty one.
  EXPECT_EQ(scan("", &blobs), "");
  EXPECT_TRUE(blobs.empty());
}

TEST(ScanBlobs, RefusesDamagedLayout) {
  const std::string good = file_block("OSMData", raw_blob(""));
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // The header lengths match the bytes that follow unless the length itself is under test:
  // vfield(1, 1) + vfield(3, 0) is 2 + 2 = 4 bytes, and the type with a one-byte datasize is 9 + 2
  // = 11. Otherwise a truncation phrase would hide the one expected.
  const std::vector<Case> cases = {
      {"1 trailing byte", good + std::string(1, '\0'), "truncated blob header length"},
      {"3 trailing bytes", good + std::string(3, '\0'), "truncated blob header length"},
      {"header length 65537, refused before the header is read", be32(65537),
       "blob header larger than 64 KiB"},
      {"header cut short", be32(10) + "abc", "truncated blob header"},
      {"type as varint", be32(4) + vfield(1, 1) + vfield(3, 0), "expected a length-delimited field"},
      {"datasize as bytes", be32(4) + bfield(3, "ab"), "expected a varint field"},
      {"no datasize", be32(9) + bfield(1, "OSMData"), "blob header without datasize"},
      {"broken header field", be32(2) + key(1, 3) + "x", "unsupported wire type 3"},
      {"blob past the end", be32(11) + bfield(1, "OSMData") + vfield(3, 100) + "abc",
       "blob of 100 bytes runs past the end of the file"},
      {"datasize -1 is unsigned", [] {
         // The value takes a ten-byte varint, the form protobuf gives a negative int32. A bounds
         // check that added it to the position would wrap around and pass.
         std::string h = bfield(1, "OSMData") + key(3, 0) + varint(UINT64_MAX);
         return be32(static_cast<uint32_t>(h.size())) + h;
       }(),
       "blob of 18446744073709551615 bytes runs past the end of the file"},
      {"unknown required feature",
       good + file_block("OSMHeader", zlib_blob(header_block({"OsmSchema-V0.6", "Sort.Type_then_ID"}))),
       "unsupported required feature 'Sort.Type_then_ID'"},
      {"required feature repaired", file_block("OSMHeader", raw_blob(header_block({"Dense\xFFNodes"}))),
       "unsupported required feature 'Dense\xEF\xBF\xBDNodes'"},
      {"feature not length-delimited", file_block("OSMHeader", raw_blob(vfield(4, 1))),
       "expected a length-delimited field"},
      {"header blob broken", file_block("OSMHeader", vfield(2, 10) + bfield(3, "not zlib")),
       "zlib: invalid or truncated stream, or checksum mismatch"},
      {"header blob without data", file_block("OSMHeader", ""), "blob without data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.file), c.error);
  }
}

TEST(ScanBlobs, HeaderLengthLimitIs64KiBInclusive) {
  std::vector<DataBlob> blobs;
  const std::string file = block_with_header_length(65536, raw_blob("x"));
  ASSERT_EQ(scan(file, &blobs), "");
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(text(blobs[0].blob), raw_blob("x"));
  // Here all 65537 header bytes are present, so only the limit can refuse the block, not a
  // truncated header.
  EXPECT_EQ(scan(block_with_header_length(65537, raw_blob("x"))), "blob header larger than 64 KiB");
}

TEST(ScanBlobs, SkipsBlocksOfOtherTypesWithoutReadingThem) {
  std::vector<DataBlob> blobs;
  // The type must match exactly: another letter case, a trailing space, an empty type and a longer
  // name all make a block that is passed over.
  std::string file = file_block("OSMdata", "garbage") + file_block("OSMData ", "garbage") +
                     file_block("", "garbage") + file_block("OSMHeader2", "garbage") +
                     file_block("OSMData", "");  // listed; fails only when decoded
  ASSERT_EQ(scan(file, &blobs), "");
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_TRUE(blobs[0].blob.empty());
  BlobInflater inflater;
  auto r = read_blob(blobs[0].blob, inflater);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "blob without data");
}

TEST(ReadBlob, RawBlobsAreViewsAndRawSizeBesideThemIsIgnored) {
  BlobInflater inflater;
  std::string blob = vfield(2, 999) + bfield(1, "block bytes") + bfield(3, "never read");
  auto r = read_blob(as_bytes(blob), inflater);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(text(*r), "block bytes");
  // The blob is 3 + 13 + 12 = 28 bytes, so the data must start at 28 - 11 - 12 = 5: after raw_size
  // (3 bytes) and the key and length of raw (2).
  EXPECT_EQ(r->data(), as_bytes(blob).data() + blob.size() - 11 - 12);

  // A raw field of length zero is present data and gives an empty block, unlike a blob with no
  // data field, which is an error.
  auto empty = read_blob(as_bytes(raw_blob("")), inflater);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(ReadBlob, InflatesZlibAndChecksTheSize) {
  const std::string block(5000, 'b');
  const std::string z = zlib(block);
  std::string damaged = z;
  damaged[damaged.size() - 1] ^= 0x55;  // Adler-32 checksum
  struct Case {
    const char* name;
    std::string blob;
    std::string result;  // inflated text when error is empty
    std::string error;
  };
  // The block has 5000 bytes. With raw_size 5001 the stream ends early and the sizes differ; with
  // 4999 the output limit is hit first, hence the two phrases. 33554433 is one byte over 32 MiB.
  const std::vector<Case> cases = {
      {"raw_size first", vfield(2, 5000) + bfield(3, z), block, ""},
      {"no raw_size", bfield(3, z), block, ""},
      {"raw_size after the stream is never seen", bfield(3, z) + vfield(2, 7), block, ""},
      {"later raw_size replaces earlier", vfield(2, 1) + vfield(2, 5000) + bfield(3, z), block, ""},
      {"unknown fields and field 5 skipped", bfield(5, "bz2") + vfield(9, 1) + bfield(3, z), block, ""},
      {"stream shorter than raw_size", vfield(2, 5001) + bfield(3, z), "",
       "decompressed blob size differs from raw_size"},
      {"stream longer than raw_size", vfield(2, 4999) + bfield(3, z), "",
       "zlib: the stream inflates to more than 4999 bytes"},
      {"checksum mismatch", vfield(2, 5000) + bfield(3, damaged), "",
       "zlib: invalid or truncated stream, or checksum mismatch"},
      {"truncated stream", vfield(2, 5000) + bfield(3, z.substr(0, z.size() / 2)), "",
       "zlib: invalid or truncated stream, or checksum mismatch"},
      {"raw_size above 32 MiB", vfield(2, 33554433) + bfield(3, z), "",
       "blob raw_size 33554433 exceeds 32 MiB"},
      {"lzma", bfield(4, "x"), "", "only raw and zlib blobs are supported (found lzma/lz4/zstd)"},
      {"lz4", vfield(2, 3) + bfield(6, "x"), "", "only raw and zlib blobs are supported (found lzma/lz4/zstd)"},
      {"zstd", bfield(7, "x"), "", "only raw and zlib blobs are supported (found lzma/lz4/zstd)"},
      {"only field 5", bfield(5, "bz2"), "", "blob without data"},
      {"empty", "", "", "blob without data"},
      {"raw as varint", vfield(1, 3), "", "expected a length-delimited field"},
      {"zlib as varint", vfield(3, 3), "", "expected a length-delimited field"},
      {"raw_size as bytes", bfield(2, "3"), "", "expected a varint field"},
      {"broken field", bfield(1, "abc").substr(0, 3), "", "field runs past the end of the message"},
  };
  // One inflater serves all rows, so a good row after a failed one would also show a spoiled
  // state. Each result is read before the next call overwrites the buffer.
  BlobInflater inflater;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_blob(as_bytes(c.blob), inflater);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(text(*r), c.result);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ReadBlob, BlockLimitIs32MiBInclusive) {
  BlobInflater inflater;
  const std::string full(kMaxBlockBytes, 'r');
  auto raw = read_blob(as_bytes(raw_blob(full)), inflater);
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(raw->size(), kMaxBlockBytes);
  auto too_big = read_blob(as_bytes(raw_blob(full + "r")), inflater);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "raw blob larger than 32 MiB");

  // Without raw_size the stream may inflate to 32 MiB and no further.
  auto z_full = read_blob(as_bytes(bfield(3, zlib(full))), inflater);
  ASSERT_TRUE(z_full.ok()) << z_full.error();
  EXPECT_EQ(z_full->size(), kMaxBlockBytes);
  auto z_over = read_blob(as_bytes(bfield(3, zlib(full + "r"))), inflater);
  ASSERT_FALSE(z_over.ok());
  EXPECT_EQ(z_over.error(), "zlib: the stream inflates to more than 33554432 bytes");
  auto sized = read_blob(as_bytes(vfield(2, kMaxBlockBytes) + bfield(3, zlib(full))), inflater);
  ASSERT_TRUE(sized.ok()) << sized.error();
}

}  // namespace
}  // namespace velkora
