#include "elevation/codecs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiff_writer.hpp"

namespace velkora {
namespace {

using testing::TiffWriter;

// Codes packed most significant bit first, each with its width.
std::vector<uint8_t> pack(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  unsigned n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | code;
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
      n -= 8;
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string lzw(const std::vector<uint8_t>& in, size_t expected = 1000) {
  std::vector<uint8_t> out;
  auto st = lzw_decode(in, expected, out);
  return st ? text(out) : "error: " + st.error();
}

TEST(LzwDecode, HandMadeStreams) {
  // "ABABABA" is A, B, 258 (AB) and 260, the code being defined (ABA).
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::string want;
  } cases[] = {
      {"with Clear and End", pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}}), "ABABABA"},
      {"without Clear", pack({{65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}}), "ABABABA"},
      {"without End", pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {260, 9}}), "ABABABA"},
      // After Clear, 258 is no longer AB but the code being defined (CC).
      {"Clear forgets the table", pack({{65, 9}, {66, 9}, {256, 9}, {67, 9}, {258, 9}, {257, 9}}), "ABCCC"},
      {"Clear in the middle", pack({{65, 9}, {66, 9}, {256, 9}, {67, 9}, {68, 9}, {258, 9}, {257, 9}}), "ABCDCD"},
      {"first code above 255", pack({{258, 9}}), "error: an LZW block is corrupt"},
      {"code beyond the next free one", pack({{65, 9}, {66, 9}, {300, 9}}), "error: an LZW block is corrupt"},
      {"data after End is ignored", pack({{65, 9}, {257, 9}, {400, 9}}), "A"},
      {"old-style LZW", {0x00, 0x01, 0x02}, "error: old-style LZW compression is not supported"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lzw(c.in), c.want) << c.what;
}

TEST(LzwDecode, RoundTripsThroughEveryCodeWidth) {
  // Long enough to pass 511, 1023 and 2047 codes and to fill the table,
  // repetitive enough to use long strings.
  std::vector<uint8_t> data;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<uint8_t>((x >> 16) % 7 + (i / 5000) % 3));
  }
  const auto coded = TiffWriter::lzw_encode(data);
  std::vector<uint8_t> out;
  ASSERT_TRUE(lzw_decode(coded, data.size(), out));
  EXPECT_EQ(out, data);

  // Decoding stops once the block is full: garbage after that is not read,
  // and the last string is written whole.
  auto cut = coded;
  cut.resize(cut.size() / 2);
  cut.insert(cut.end(), 64, 0xFF);
  out.clear();
  ASSERT_TRUE(lzw_decode(cut, 1000, out));
  EXPECT_GE(out.size(), 1000u);
  EXPECT_LT(out.size(), 1000u + 4096);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

std::string packbits(const std::vector<uint8_t>& in, size_t expected = 1000) {
  std::vector<uint8_t> out;
  auto st = packbits_decode(in, expected, out);
  return st ? text(out) : "error: " + st.error();
}

TEST(PackBitsDecode, Runs) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    size_t expected;
    std::string want;
  } cases[] = {
      {"literal", {2, 'a', 'b', 'c'}, 1000, "abc"},
      {"repeat", {0xFE, 'x'}, 1000, "xxx"},
      {"-128 is skipped", {0x80, 0x00, 'y'}, 1000, "y"},
      {"literal past the input", {5, 'a'}, 1000, "error: a PackBits block is corrupt"},
      {"repeat without its byte", {0xFF}, 1000, "error: a PackBits block is corrupt"},
      {"stops when full", {0x00, 'a', 0xFF, 'b', 5}, 3, "abb"},
      {"a run is written whole", {0x81, 'z'}, 10, std::string(128, 'z')},
  };
  for (const auto& c : cases) EXPECT_EQ(packbits(c.in, c.expected), c.want) << c.what;
}

TEST(InflateLimited, StopsAtTheLimitAndRefusesDamage) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 100);
  const auto z = TiffWriter::zlib_encode(data);

  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate_limited(z, data.size(), out));
  EXPECT_EQ(out, data);

  out.clear();  // a stream that would give more stops at the limit
  ASSERT_TRUE(inflate_limited(z, 1234, out));
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 1234));

  out.clear();  // a complete stream that gives less: the caller judges
  ASSERT_TRUE(inflate_limited(z, 9000, out));
  EXPECT_EQ(out.size(), data.size());

  const std::vector<uint8_t> raw(z.begin() + 2, z.end() - 4);  // raw DEFLATE, no zlib header
  out.clear();
  auto st = inflate_limited(raw, data.size(), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "a Deflate block cannot be decompressed (Z_DATA_ERROR)");

  const std::vector<uint8_t> cut(z.begin(), z.begin() + static_cast<ptrdiff_t>(z.size() / 2));
  out.clear();
  st = inflate_limited(cut, data.size(), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "a Deflate block cannot be decompressed (Z_BUF_ERROR)");
}

}  // namespace
}  // namespace velkora
