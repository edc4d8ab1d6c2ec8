/*
 * Builds archives in memory and reads them back with a small parser that shares no code with the
 * writer and inflates with zlib. The parser starts at the end record, walks the directory, follows
 * each entry to its local header and returns names and contents for comparison with the input.
 * Further cases check the exact bytes of an empty archive and the refusal texts at and just beyond
 * each bound. The bounds on sizes and offsets are tried through the variant with a smaller limit,
 * so that no test needs gigabytes.
 */
#include "io/zip_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace velkora {
namespace {

// Reads a little-endian value. at() throws beyond the end, so a truncated archive fails the test
// instead of reading foreign memory.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}
// Has no range check, unlike u16: at + n must lie within the array.
std::string str(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Inflates a raw DEFLATE stream with zlib (not the compressor's own library).
std::string inflate_raw(const uint8_t* p, size_t n, size_t expected) {
  // One byte more than expected, so that a stream that is too long shows up as a wrong size, and
  // an empty member still has an output buffer.
  std::string out(expected + 1, '\0');
  z_stream z{};
  // Negative window bits select raw DEFLATE, without zlib header or checksum, with a 32 KiB
  // window.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH asks for the whole stream in one call, which works because all input and enough
  // output space are given at once.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);  // the stream ends exactly at the member's end
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

struct Entry {
  std::string name, content;
};

// Reads the archive the way a reader would (end record, then directory), and
// checks every header field against the local header.
std::vector<Entry> read_back(const std::vector<uint8_t>& a) {
  std::vector<Entry> out;
  // The end record can be found at a fixed distance from the end only because the archive has no
  // comment; the check of its comment length below confirms that.
  const size_t end = a.size() - 22;
  EXPECT_EQ(u32(a, end), 0x06054B50u);
  EXPECT_EQ(u16(a, end + 4), 0u);
  EXPECT_EQ(u16(a, end + 6), 0u);
  EXPECT_EQ(u16(a, end + 8), u16(a, end + 10));
  EXPECT_EQ(u16(a, end + 20), 0u);
  const size_t n = u16(a, end + 10), dir_size = u32(a, end + 12);
  size_t at = u32(a, end + 16);
  // The directory must reach exactly to the end record, with no gap between them.
  EXPECT_EQ(at + dir_size, end);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(u32(a, at), 0x02014B50u);
    EXPECT_EQ(u16(a, at + 4), 0x031Eu);
    EXPECT_EQ(u16(a, at + 6), 20u);
    EXPECT_EQ(u16(a, at + 8), 0x0800u);
    EXPECT_EQ(u16(a, at + 10), 8u);
    EXPECT_EQ(u16(a, at + 12), 0u);
    EXPECT_EQ(u16(a, at + 14), 33u);
    const uint32_t crc = u32(a, at + 16), csize = u32(a, at + 20), usize = u32(a, at + 24);
    const size_t name_len = u16(a, at + 28);
    EXPECT_EQ(u16(a, at + 30), 0u);
    EXPECT_EQ(u16(a, at + 32), 0u);
    EXPECT_EQ(u16(a, at + 34), 0u);
    EXPECT_EQ(u16(a, at + 36), 0u);
    EXPECT_EQ(u32(a, at + 38), 0x81A40000u);
    const size_t local = u32(a, at + 42);
    const std::string name = str(a, at + 46, name_len);
    // The local header repeats the same fields.
    EXPECT_EQ(u32(a, local), 0x04034B50u);
    EXPECT_EQ(u16(a, local + 4), 20u);
    EXPECT_EQ(u16(a, local + 6), 0x0800u);
    EXPECT_EQ(u16(a, local + 8), 8u);
    EXPECT_EQ(u16(a, local + 10), 0u);
    EXPECT_EQ(u16(a, local + 12), 33u);
    EXPECT_EQ(u32(a, local + 14), crc);
    EXPECT_EQ(u32(a, local + 18), csize);
    EXPECT_EQ(u32(a, local + 22), usize);
    EXPECT_EQ(u16(a, local + 26), name_len);
    EXPECT_EQ(u16(a, local + 28), 0u);
    EXPECT_EQ(str(a, local + 30, name_len), name);
    // The stream starts right after the name, since the extra field length was checked to be 0.
    std::string content = inflate_raw(a.data() + local + 30 + name_len, csize, usize);
    EXPECT_EQ(content.size(), usize);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                    static_cast<uInt>(content.size())),
              crc);
    out.push_back({name, content});
    // The next entry follows the name directly, as the extra field and the comment are empty.
    at += 46 + name_len;
  }
  return out;
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  auto a = build_zip_archive({}).value();
  std::vector<uint8_t> want(22, 0);
  want[0] = 0x50, want[1] = 0x4B, want[2] = 0x05, want[3] = 0x06;
  EXPECT_EQ(a, want);
}

TEST(ZipWriter, MembersReadBackInOrder) {
  std::string big;
  // Rows of 13 or 14 bytes that repeat after 97 rows: over 260,000 bytes in total, yet easy to
  // compress.
  for (int i = 0; i < 20000; ++i) big += "route_" + std::to_string(i % 97) + ",1.5\r\n";
  std::vector<ZipMember> m = {{"fares.csv", "a,b\r\n1,2\r\n"},
                              {"empty.txt", ""},
                              {"Zürich/ü.csv", big},
                              {"fares.csv", "duplicate names are kept"},
                              {"", "empty name"}};
  auto a = build_zip_archive(m).value();
  auto back = read_back(a);
  ASSERT_EQ(back.size(), m.size());
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(back[i].name, m[i].name);
    EXPECT_EQ(back[i].content, m[i].content) << i;
  }
  // The second local header follows the first name and stream directly;
  // the empty member has CRC 0 and size 0.
  const size_t second = 30 + 9 + u32(a, 18);
  EXPECT_EQ(u32(a, second), 0x04034B50u);
  EXPECT_EQ(u32(a, second + 14), 0u);
  EXPECT_EQ(u32(a, second + 22), 0u);
  // Level 9 on repetitive text compresses well.
  EXPECT_LT(a.size(), big.size() / 10);
}

TEST(ZipWriter, RefusesWhatNeedsZip64) {
  // One member more than the 16-bit count can hold. Removing one below leaves 65535, which must
  // still be accepted.
  std::vector<ZipMember> many(65536, ZipMember{"x", ""});
  auto r = build_zip_archive(many);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "the number of members cannot be stored in a ZIP archive without ZIP64: 65536, at "
            "most 65535");
  many.pop_back();
  EXPECT_TRUE(build_zip_archive(many).ok());

  const std::string long_name(65536, 'n');
  std::vector<ZipMember> named = {{"a", "1"}, {long_name, "2"}};
  r = build_zip_archive(named);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "the name of member 2 cannot be stored in a ZIP archive without ZIP64: 65536 bytes, "
            "at most 65535 bytes");

  // The 32-bit fields, with a small bound standing in for 4 GiB.
  const std::string hundred(100, 'z');
  // 100 bytes against a bound of 99, so the content check refuses it before anything is
  // compressed.
  std::vector<ZipMember> one = {{"a", hundred}};
  EXPECT_EQ(detail::build_zip_archive_bounded(one, 99).error(),
            "the content of member 1 (\"a\") cannot be stored in a ZIP archive without ZIP64: "
            "100 bytes, at most 99 bytes");
  std::string noise;
  uint32_t s = 1;
  // The top bytes of a linear congruential generator with a fixed seed: repeatable, but without
  // patterns that DEFLATE could shorten. The 60 bytes pass the content check at a bound of 60, and
  // the longer stream then fails its own.
  for (int i = 0; i < 60; ++i) noise.push_back(static_cast<char>((s = s * 1103515245 + 12345) >> 24));
  std::vector<ZipMember> incompressible = {{"n", noise}};
  // Only the start of the text is compared, because the exact compressed length is up to the
  // library.
  EXPECT_EQ(detail::build_zip_archive_bounded(incompressible, 60).error().rfind(
                "the compressed content of member 1 (\"n\") cannot be stored", 0),
            0u);
  std::vector<ZipMember> two = {{"a", "x"}, {"b", "y"}};
  // Where the second local header begins: header, one-byte name and first stream. A bound one
  // below it is the largest that must refuse this offset.
  const size_t second = 30 + 1 + u32(build_zip_archive(two).value(), 18);
  EXPECT_EQ(detail::build_zip_archive_bounded(two, second - 1).error(),
            "the offset of member 2 (\"b\") cannot be stored in a ZIP archive without ZIP64: " +
                std::to_string(second) + " bytes, at most " + std::to_string(second - 1) +
                " bytes");
  // The directory takes 46 + 10 = 56 bytes. Its size is checked before its offset, so this text is
  // the one expected.
  std::vector<ZipMember> first_only = {{"abcdefghij", "x"}};
  EXPECT_EQ(detail::build_zip_archive_bounded(first_only, 50).error(),
            "the central directory cannot be stored in a ZIP archive without ZIP64: 56 bytes, "
            "at most 50 bytes");
  // An incompressible member makes the body longer than the directory.
  auto whole = build_zip_archive(incompressible).value();
  // The directory offset is at byte 16 of the 22-byte end record, thus 6 bytes from the end.
  const uint32_t dir_offset = u32(whole, whole.size() - 6);
  // Without this, a bound of dir_offset - 1 could be below the directory's size, and that check
  // would answer first.
  ASSERT_GT(dir_offset, 47u);  // the directory: 46 bytes and the name
  EXPECT_EQ(detail::build_zip_archive_bounded(incompressible, dir_offset - 1).error(),
            "the offset of the central directory cannot be stored in a ZIP archive without "
            "ZIP64: " + std::to_string(dir_offset) + " bytes, at most " +
                std::to_string(dir_offset - 1) + " bytes");
  // The bound itself is allowed.
  EXPECT_TRUE(detail::build_zip_archive_bounded(incompressible, dir_offset).ok());
}

}  // namespace
}  // namespace velkora
