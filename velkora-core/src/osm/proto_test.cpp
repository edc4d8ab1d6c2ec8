/*
 * Checks protobuf wire decoding on hand-built byte strings, from single varints and zigzag values
 * through whole fields to packed arrays. Messages are put together as std::string, mostly with the
 * helpers of testing::pbf, and bytes() turns them into the uint8_t vectors that the decoders read.
 * Failures are compared by their exact error text, so rewording a message in the decoder breaks
 * these tests. The last test ties the layers together: it decodes each payload one varint at a
 * time with decode_varint and demands the same values, or the same error, from the packed readers
 * that return a vector and from those that fill a caller's buffer.
 */
#include "osm/proto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbf_writer.hpp"

namespace velkora {
namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}
// Copies by iterator, so zero bytes inside the string are kept and a char such as '\x80' arrives
// as 0x80 whatever the sign of char.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(ProtoVarint, DecodesAndRefusesByByteLayout) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    bool ok;
    uint64_t value;       // when ok
    const char* error;    // when not
    uint64_t pos_after;   // position after the call
  };
  // Nine bytes that only say "more follows" and carry zero bits fill bits 0 to 62, so the tenth
  // byte alone decides the result.
  const std::vector<uint8_t> nine_cont(9, 0x80);
  auto with = [&](std::vector<uint8_t> v, std::initializer_list<int> tail) {
    for (int t : tail) v.push_back(static_cast<uint8_t>(t));
    return v;
  };
  // Each byte gives seven bits, lowest group first: 0x96 0x01 is 22 + (1 << 7) = 150. A tenth byte
  // that still asks for more counts as truncated when the input ends there, and as too long once
  // another byte follows.
  std::vector<Case> cases = {
      {"zero", bytes({0x00}), true, 0, "", 1},
      {"two bytes", bytes({0x96, 0x01}), true, 150, "", 2},
      {"stops at clear high bit", bytes({0x01, 0x02}), true, 1, "", 1},
      {"max value", with(std::vector<uint8_t>(9, 0xFF), {0x01}), true, UINT64_MAX, "", 10},
      {"tenth byte 0x01 sets bit 63", with(nine_cont, {0x01}), true, uint64_t{1} << 63, "", 10},
      {"tenth byte 0x7F keeps only its low bit", with(nine_cont, {0x7F}), true, uint64_t{1} << 63,
       "", 10},
      {"empty", {}, false, 0, "truncated varint", 0},
      {"ends inside", bytes({0x80, 0x80}), false, 0, "truncated varint", 2},
      {"tenth byte continues at the end", with(nine_cont, {0x80}), false, 0, "truncated varint", 10},
      {"tenth byte continues with more bytes", with(nine_cont, {0x80, 0x00}), false, 0,
       "varint longer than 64 bits", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t pos = 0;
    auto r = read_varint(c.in.data(), c.in.size(), pos);
    // A mismatch ends the test here, because value() and error() below each fit only one of the
    // two outcomes.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), c.value);
      EXPECT_EQ(pos, c.pos_after);
    } else {
      EXPECT_EQ(r.error(), c.error);
      // The position is compared for truncated input only; the 0 in the too-long row is a filler
      // that no check reads.
      if (std::string(c.error) == "truncated varint") EXPECT_EQ(pos, c.pos_after);
    }
  }
}

TEST(ProtoVarint, PositionAtOrPastEndIsTruncatedAndUnmoved) {
  auto in = bytes({0x05});
  // The start lies past the one-byte input. A remaining length taken as size - pos would be 1 - 3,
  // which wraps to a huge unsigned number and would let the read run outside the buffer.
  uint64_t pos = 3;
  auto r = read_varint(in.data(), in.size(), pos);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "truncated varint");
  EXPECT_EQ(pos, 3u);
}

TEST(ProtoZigzag, MapsUnsignedToAlternatingSigns) {
  // Even inputs map to u / 2 and odd ones to -(u + 1) / 2, so 3 gives -2. The last two pairs reach
  // both ends of the int64_t range, where a decoder working in signed arithmetic could overflow.
  const std::pair<uint64_t, int64_t> cases[] = {
      {0, 0}, {1, -1}, {2, 1}, {3, -2}, {4, 2}, {UINT64_MAX - 1, INT64_MAX}, {UINT64_MAX, INT64_MIN}};
  for (auto [u, s] : cases) EXPECT_EQ(zigzag_decode(u), s) << u;
}

TEST(ProtoField, ReadsEachWireTypeAndStepsToTheNextField) {
  using namespace testing::pbf;
  // varint 7 = 300; bytes 2 = "abc"; fixed64 3; fixed32 4; varint 5 = 1.
  std::string msg = vfield(7, 300) + bfield(2, "abc") + key(3, 1) + std::string(8, 'x') +
                    key(4, 5) + std::string(4, 'y') + vfield(5, 1);
  auto in = bytes(msg);
  ProtoCursor c(in);
  std::vector<ProtoField> got;
  for (;;) {
    auto r = read_field(c);
    ASSERT_TRUE(r.ok()) << r.error();
    // The outer result carries errors and the inner optional the end of the message, so a missing
    // value here is the normal way out of the loop.
    if (!r->has_value()) break;
    got.push_back(**r);
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].number, 7u);
  EXPECT_EQ(got[0].value.varint, 300u);
  EXPECT_EQ(got[1].number, 2u);
  ASSERT_TRUE(got[1].is_bytes());
  // The first field takes three bytes (one of key, two for 300), and the key and length of the
  // second take one each, so "abc" starts at offset 5. Because this is a view, the input must
  // outlive the fields read from it.
  EXPECT_EQ(got[1].value.bytes.data(), in.data() + 5);  // a view, not a copy
  EXPECT_EQ(std::string(got[1].value.bytes.begin(), got[1].value.bytes.end()), "abc");
  EXPECT_EQ(got[2].value.kind, ProtoValue::Kind::Fixed64);
  EXPECT_EQ(got[3].value.kind, ProtoValue::Kind::Fixed32);
  EXPECT_EQ(got[4].number, 5u);
  EXPECT_EQ(got[4].value.varint, 1u);
  // The 8 and 4 bytes of the fixed fields must be stepped over exactly, or the later keys would be
  // read from the filler and the cursor would miss the end.
  EXPECT_EQ(c.pos, in.size());
}

TEST(ProtoField, NumberKeepsLow32BitsOfTheShiftedKey) {
  using namespace testing::pbf;
  // key = (2^32 + 9) << 3 | 0  -> field number 9
  auto in = bytes(varint(((uint64_t{1} << 32) + 9) << 3) + varint(1));
  ProtoCursor c(in);
  auto r = read_field(c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->number, 9u);
  // field number 0 is not refused
  auto zero = bytes({0x00, 0x2A});
  // Key byte 0x00 means number 0 with wire type 0, so 0x2A is read as its varint value, 42.
  ProtoCursor z(zero);
  auto rz = read_field(z);
  ASSERT_TRUE(rz.ok());
  EXPECT_EQ((*rz)->number, 0u);
  EXPECT_EQ((*rz)->value.varint, 42u);
}

TEST(ProtoField, RefusesDamagedFields) {
  using namespace testing::pbf;
  struct Case {
    const char* name;
    std::string msg;
    const char* error;
  };
  // The short payloads miss their need by one byte: 7 of 8, 3 of 4, and 3 of the 4 announced. In
  // the 2^64-1 row the data starts at position 11, so position plus length would wrap to 10 and
  // pass a plain comparison with the message size of 14.
  const Case cases[] = {
      {"key then nothing", key(1, 0), "truncated varint"},
      {"truncated key", "\x80", "truncated varint"},
      {"group start", key(1, 3), "unsupported wire type 3"},
      {"group end", key(1, 4), "unsupported wire type 4"},
      {"wire type 6", key(1, 6), "unsupported wire type 6"},
      {"wire type 7", key(1, 7), "unsupported wire type 7"},
      {"fixed64 past end", key(1, 1) + std::string(7, 'x'), "field runs past the end of the message"},
      {"fixed32 past end", key(1, 5) + std::string(3, 'x'), "field runs past the end of the message"},
      {"bytes past end", key(1, 2) + varint(4) + "abc", "field runs past the end of the message"},
      {"length 2^64-1 does not wrap", key(1, 2) + varint(UINT64_MAX) + "abc",
       "field runs past the end of the message"},
      {"length without bytes", key(1, 2), "truncated varint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = bytes(c.msg);
    ProtoCursor cur(in);
    auto r = read_field(cur);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ProtoField, EmptyMessageEndsAtOnce) {
  ProtoCursor c;
  // A cursor without data reports the end of the message, not an error.
  auto r = read_field(c);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
}

TEST(ProtoPacked, DeltasAccumulateWithWrapAround) {
  using namespace testing::pbf;
  // The payload holds zigzag deltas: 2, 2 and 3 stand for +1, +1 and -2, which gives the running
  // sums 1, 2 and 0.
  auto sums = read_packed_deltas(bytes(varint(2) + varint(2) + varint(3)));
  ASSERT_TRUE(sums.ok());
  EXPECT_EQ(*sums, (std::vector<int64_t>{1, 2, 0}));

  // INT64_MAX then +1 wraps to INT64_MIN without error.
  auto wrap = read_packed_deltas(bytes(varint(zigzag(INT64_MAX)) + varint(zigzag(1))));
  ASSERT_TRUE(wrap.ok());
  EXPECT_EQ(*wrap, (std::vector<int64_t>{INT64_MAX, INT64_MIN}));

  auto empty = read_packed_deltas({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // Zero capacity shows that an empty payload leads to no allocation.
  EXPECT_EQ(empty->capacity(), 0u);
}

TEST(ProtoPacked, VarintsAndTheFirstBrokenVarintsError) {
  using namespace testing::pbf;
  auto v = read_packed_varints(bytes(varint(0) + varint(300) + varint(UINT64_MAX)));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, (std::vector<uint64_t>{0, 300, UINT64_MAX}));

  // One broken varint fails the whole read, so the 5 decoded before it is not handed back.
  auto cut = read_packed_varints(bytes(varint(5) + "\x80"));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "truncated varint");
  auto cut_deltas = read_packed_deltas(bytes(varint(5) + "\x80"));
  ASSERT_FALSE(cut_deltas.ok());
  EXPECT_EQ(cut_deltas.error(), "truncated varint");

  // All ten 0xFF bytes ask for more and an eleventh byte exists, which makes this too long rather
  // than truncated.
  auto too_long = read_packed_varints(bytes(std::string(10, '\xFF') + "\x01"));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "varint longer than 64 bits");
}

// The packed readers take runs of eight one-byte varints at once while ten
// or more bytes are left, varints of up to eight bytes from one 8-byte word,
// and the checked step by step decoder near the end. Payloads whose one-byte
// runs, varints of every length, long varints and broken tails fall on
// either side of those bounds must decode exactly as one varint at a time.
TEST(ProtoPacked, WordAtATimeRunsAgreeWithTheVarintStep) {
  using namespace testing::pbf;
  const std::string ten_bytes = varint(UINT64_MAX);  // the longest varint
  ASSERT_EQ(ten_bytes.size(), 10u);
  struct Case {
    const char* name;
    std::string payload;
  };
  std::string ones;  // one-byte values 0..127 and back
  for (int i = 0; i < 128; ++i) ones += varint(static_cast<uint64_t>(i));
  // The smallest and largest value of each length, 1 to 10 bytes, and the
  // largest ones from the longest down.
  std::string every_length, longest_first;
  for (unsigned k = 1; k <= 10; ++k) {
    // A k-byte varint starts at 2^(7(k-1)), for example 128 for two bytes; one byte is the
    // exception, since its smallest value is 0 and not 2^0.
    every_length += varint(k == 1 ? 0 : uint64_t{1} << (7 * (k - 1)));
    // Ten bytes need their own case, as a shift by 70 is undefined for a 64-bit value.
    every_length += varint(k == 10 ? UINT64_MAX : (uint64_t{1} << (7 * k)) - 1);
    // Runs from ten bytes at k = 1 down to one byte at k = 10, whose value is 127.
    longest_first += varint(k == 1 ? UINT64_MAX : (uint64_t{1} << (7 * (11 - k))) - 1);
  }
  // In the row with seven ones, the eighth byte is the first half of 300 and has its high bit set,
  // so the first eight bytes are not a run of one-byte values.
  std::vector<Case> cases = {
      {"every length, then ones", every_length + ones},
      {"longest first, then ones", longest_first + ones},
      {"eight ones exactly", std::string("\x01\x02\x03\x04\x05\x06\x07\x08")},
      {"eight ones then two", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x00\x7f")},
      {"nine ones then a long one", std::string("\x02\x02\x02\x02\x02\x02\x02\x02\x02") + ten_bytes},
      {"long one first", ten_bytes + ones},
      {"seven ones, a two-byte, ones", std::string(7, '\x04') + varint(300) + std::string(16, '\x03')},
      {"all one-byte values", ones},
      {"ones then truncated", ones + "\x80"},
      {"ones then nine continuation bytes", ones + std::string(9, '\x80')},
      {"ones then a too long varint", ones + std::string(10, '\xFF') + "\x01" + ones},
      {"ones then an 11-byte run of 0x80 inside", std::string(8, '\x01') + std::string(11, '\x80') +
                                                      std::string(8, '\x01')},
      {"ten-byte varint with a tenth byte 0x01, ones", std::string(9, '\xFF') + "\x01" + ones},
  };
  // The 1000 entries exceed every payload here, while the three of kept_sums are fewer than any
  // needs, so both reuse and growth are covered. The odd fill values would show up if stale
  // entries were counted as results.
  std::vector<uint64_t> kept(1000, 0xAB);
  std::vector<int64_t> kept_sums(3, -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One varint at a time with the checked step, as the reference.
    std::vector<uint64_t> want;
    std::string want_error;
    {
      const auto* d = reinterpret_cast<const uint8_t*>(c.payload.data());
      uint64_t pos = 0;
      // want_error stays empty when the whole payload decodes, and that picks the branch of checks
      // below. Values gathered before an error are not compared.
      while (pos < c.payload.size()) {
        uint64_t v = 0;
        VarintStatus s = decode_varint(d, c.payload.size(), pos, v);
        if (s != VarintStatus::Ok) {
          want_error = varint_error_text(s);
          break;
        }
        want.push_back(v);
      }
    }
    auto got = read_packed_varints(bytes(c.payload));
    auto sums = read_packed_deltas(bytes(c.payload));
    // The same into buffers kept from case to case (larger or smaller than
    // the payload, holding the last case's values).
    size_t n_kept = 0, n_kept_sums = 0;
    const VarintStatus kept_status = decode_packed_varints(bytes(c.payload), kept, n_kept);
    const VarintStatus kept_sums_status = decode_packed_deltas(bytes(c.payload), kept_sums, n_kept_sums);
    EXPECT_GE(kept.size(), c.payload.size());
    if (want_error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, want);
      ASSERT_TRUE(sums.ok());
      std::vector<int64_t> want_sums;
      uint64_t sum = 0;
      // The sum is kept unsigned because wrap-around is defined there, whereas signed overflow is
      // not.
      for (uint64_t v : want) want_sums.push_back(static_cast<int64_t>(sum += static_cast<uint64_t>(zigzag_decode(v))));
      EXPECT_EQ(*sums, want_sums);
      ASSERT_EQ(kept_status, VarintStatus::Ok);
      // The buffer can be longer than the result, so only its first n_kept entries are compared.
      EXPECT_EQ(std::vector<uint64_t>(kept.begin(), kept.begin() + n_kept), want);
      ASSERT_EQ(kept_sums_status, VarintStatus::Ok);
      EXPECT_EQ(std::vector<int64_t>(kept_sums.begin(), kept_sums.begin() + n_kept_sums), want_sums);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), want_error);
      ASSERT_FALSE(sums.ok());
      EXPECT_EQ(sums.error(), want_error);
      EXPECT_EQ(varint_error_text(kept_status), want_error);
      EXPECT_EQ(varint_error_text(kept_sums_status), want_error);
    }
  }
}

}  // namespace
}  // namespace velkora
