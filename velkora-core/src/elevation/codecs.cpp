/*
 * Decompresses raster blocks in three formats, each by a loop that appends to the caller's vector
 * and counts its output from the size the vector had on entry, so earlier content stays. No state
 * survives a call. Bad input comes back as an error text, and bytes decoded before that point
 * remain in `out`, so the status has to be looked at first. The LZW decoder builds its string
 * table while it reads; the DEFLATE one feeds zlib its buffers piece by piece.
 */
#include "elevation/codecs.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace velkora {

namespace {

constexpr uint16_t kLzwClear = 256;
constexpr uint16_t kLzwEnd = 257;
constexpr uint16_t kLzwFirstFree = 258;
constexpr uint16_t kLzwTableSize = 4096;
// Ends a prefix chain, and as `prev` means that no code came before. Codes have at most 12 bits,
// so none can equal it.
constexpr uint16_t kNoCode = 0xFFFF;

// The LZW string table: each entry is its prefix code plus one byte; the
// first byte and length are kept so that a string is written backwards in
// one pass.
struct LzwTable {
  std::array<uint16_t, kLzwTableSize> prefix;
  // At most 3,839: a single byte, plus one for each of the 3,838 entries from 258 to 4095.
  std::array<uint16_t, kLzwTableSize> length;
  std::array<uint8_t, kLzwTableSize> last;
  std::array<uint8_t, kLzwTableSize> first;
};

const char* zlib_status(int ret) {
  switch (ret) {
    case Z_NEED_DICT:
      return "Z_NEED_DICT";
    case Z_STREAM_ERROR:
      return "Z_STREAM_ERROR";
    case Z_DATA_ERROR:
      return "Z_DATA_ERROR";
    case Z_MEM_ERROR:
      return "Z_MEM_ERROR";
    case Z_BUF_ERROR:
      return "Z_BUF_ERROR";
    case Z_VERSION_ERROR:
      return "Z_VERSION_ERROR";
    default:
      return "Z_ERRNO";
  }
}

}  // namespace

Status<std::string> lzw_decode(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out) {
  if (in.size() >= 2 && in[0] == 0 && (in[1] & 1))
    return err(std::string("old-style LZW compression is not supported"));
  const std::string corrupt = "an LZW block is corrupt";

  // Entries from 258 up start unset. Only codes below `next` are looked up, so neither these nor,
  // after a Clear, the old strings are read.
  LzwTable t;
  for (uint16_t i = 0; i < 256; ++i) {
    t.prefix[i] = kNoCode;
    t.length[i] = 1;
    t.last[i] = static_cast<uint8_t>(i);
    t.first[i] = static_cast<uint8_t>(i);
  }
  const size_t start = out.size();
  out.reserve(start + expected);
  uint16_t next = kLzwFirstFree;
  unsigned width = 9;
  uint16_t prev = kNoCode;
  uint64_t bits = 0;
  unsigned n_bits = 0;
  size_t pos = 0;

  // Appends the string of `code` (already in the table).
  auto emit = [&](uint16_t code) {
    const size_t len = t.length[code];
    const size_t end = out.size() + len;
    out.resize(end);
    size_t p = end;
    for (uint16_t c = code; c != kNoCode; c = t.prefix[c]) out[--p] = t.last[c];
  };

  while (out.size() - start < expected) {
    while (n_bits < width && pos < in.size()) {
      bits = (bits << 8) | in[pos++];
      n_bits += 8;
    }
    if (n_bits < width) break;  // the input ends inside a code: drop it
    // The unread bits are the low `n_bits` of `bits`, oldest on top. With 0x80 0x00 read and width
    // 9, the shift is 7 and 0x8000 >> 7 gives 256, a Clear; 7 bits stay for the next code.
    const uint16_t code = static_cast<uint16_t>((bits >> (n_bits - width)) & ((1u << width) - 1));
    n_bits -= width;
    if (code == kLzwClear) {
      next = kLzwFirstFree;
      width = 9;
      prev = kNoCode;
      continue;
    }
    if (code == kLzwEnd) break;
    // At the start and after a Clear there is no string to extend, so the code must be a plain
    // byte and defines no entry.
    if (prev == kNoCode) {
      if (code >= 256) return err(corrupt);
      out.push_back(static_cast<uint8_t>(code));
      prev = code;
      continue;
    }
    uint8_t first;
    if (code < next) {
      emit(code);
      first = t.first[code];
    } else if (code == next) {  // the string being defined: prev + its own first byte
      // For A, B, 258, 260: 258 is AB and 259 is BA, so 260 is not defined yet when it arrives. It
      // must be the previous string AB plus its own first byte, ABA.
      emit(prev);
      first = t.first[prev];
      out.push_back(first);
    } else {
      return err(corrupt);
    }
    if (next < kLzwTableSize) {
      t.prefix[next] = prev;
      t.length[next] = static_cast<uint16_t>(t.length[prev] + 1);
      t.last[next] = first;
      t.first[next] = t.first[prev];
      ++next;
      // The width grows one entry early: once `next` is 511 the following code has 10 bits, though
      // 9 could still hold 511. A full table keeps 12 bits and gains no entries until a Clear.
      if ((next == 511 || next == 1023 || next == 2047) && width < 12) ++width;
    }
    prev = code;
  }
  return Unit{};
}

Status<std::string> packbits_decode(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out) {
  const std::string corrupt = "a PackBits block is corrupt";
  const size_t start = out.size();
  out.reserve(start + expected);
  size_t pos = 0;
  while (pos < in.size() && out.size() - start < expected) {
    // The header byte is signed: 2 copies the next 3 bytes, 0xFE (-2) repeats the next byte 3
    // times, and -128 does nothing.
    const int n = static_cast<int8_t>(in[pos++]);
    if (n >= 0) {
      const size_t len = static_cast<size_t>(n) + 1;
      // Compared with what is left, so that the copy below cannot run past the input.
      if (len > in.size() - pos) return err(corrupt);
      out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(pos), in.begin() + static_cast<ptrdiff_t>(pos + len));
      pos += len;
    } else if (n != -128) {
      if (pos >= in.size()) return err(corrupt);
      out.insert(out.end(), static_cast<size_t>(1 - n), in[pos++]);
    }
  }
  return Unit{};
}

Status<std::string> inflate_limited(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out) {
  auto fail = [](int ret) {
    return err("a Deflate block cannot be decompressed (" + std::string(zlib_status(ret)) + ")");
  };
  z_stream s{};
  int ret = inflateInit(&s);
  if (ret != Z_OK) return fail(ret);
  const size_t start = out.size();
  // Sized in full before the loop because zlib writes through raw pointers, which a later
  // reallocation would invalidate.
  out.resize(start + expected);
  // zlib counts its buffers in uInt, which can be narrower than size_t, so larger buffers are
  // handed over in several pieces.
  constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();
  size_t in_left = in.size(), out_left = expected;
  const uint8_t* next_in = in.data();
  uint8_t* next_out = out.data() + start;
  bool failed = false;
  for (;;) {
    if (s.avail_in == 0 && in_left > 0) {
      const size_t n = std::min(in_left, kMaxChunk);
      s.next_in = const_cast<Bytef*>(next_in);
      s.avail_in = static_cast<uInt>(n);
      next_in += n;
      in_left -= n;
    }
    if (s.avail_out == 0 && out_left > 0) {
      const size_t n = std::min(out_left, kMaxChunk);
      s.next_out = next_out;
      s.avail_out = static_cast<uInt>(n);
      next_out += n;
      out_left -= n;
    }
    if (s.avail_out == 0) break;  // the limit is reached: what follows is not needed
    ret = inflate(&s, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret == Z_OK) continue;
    if (ret == Z_BUF_ERROR && s.avail_out == 0) continue;
    failed = true;  // damaged, or truncated (Z_BUF_ERROR with output space left)
    break;
  }
  const size_t produced = static_cast<size_t>(s.total_out);
  inflateEnd(&s);
  // Cuts off the zero-filled tail that zlib did not reach, on failure too.
  out.resize(start + produced);
  if (failed) return fail(ret);
  return Unit{};
}

}  // namespace velkora
