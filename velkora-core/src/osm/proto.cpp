#include "osm/proto.hpp"

#include <bit>
#include <cstring>

#include "base/text.hpp"

namespace velkora {

std::string unsupported_wire_type_text(uint32_t wire_type) {
  return "unsupported wire type " + std::to_string(wire_type);
}

std::string varint_error_text(VarintStatus s) {
  switch (s) {
    case VarintStatus::Truncated:
      return std::string(kTruncatedVarint);
    case VarintStatus::TooLong:
      return std::string(kVarintTooLong);
    case VarintStatus::Ok:
      break;
  }
  internal_error("varint_error_text called without an error");
}

Result<uint64_t, std::string> read_varint(const uint8_t* data, uint64_t end, uint64_t& pos) {
  uint64_t v = 0;
  VarintStatus s = decode_varint(data, end, pos, v);
  if (s != VarintStatus::Ok) return err(varint_error_text(s));
  return v;
}

std::string FieldFailure::text() const {
  switch (error) {
    case FieldError::TruncatedVarint:
      return std::string(kTruncatedVarint);
    case FieldError::VarintTooLong:
      return std::string(kVarintTooLong);
    case FieldError::PastEnd:
      return std::string(kFieldPastEnd);
    case FieldError::WireType:
      break;
  }
  return unsupported_wire_type_text(bad_wire_type);
}

Result<std::optional<ProtoField>, std::string> read_field(ProtoCursor& c) {
  ProtoField f;
  FieldFailure fail;
  switch (next_field(c, f, fail)) {
    case FieldStep::Field:
      return std::optional<ProtoField>(f);
    case FieldStep::End:
      return std::optional<ProtoField>();
    case FieldStep::Error:
      break;
  }
  return err(fail.text());
}

namespace {
// Number of varints a well-formed payload holds: one terminating byte each.
size_t count_varints(std::span<const uint8_t> payload) noexcept {
  const uint8_t* p = payload.data();
  size_t left = payload.size();
  size_t n = 0;
  // Eight bytes at a time: count the clear high bits.
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t ones = (~w & 0x8080808080808080ull) >> 7;           // 1 per ending byte
    n += static_cast<size_t>((ones * 0x0101010101010101ull) >> 56);  // byte sum, at most 8
  }
  for (; left > 0; ++p, --left) n += (*p < 0x80);
  return n;
}

// One varint from p, which has at least 10 readable bytes; false when the
// tenth byte continues (the checked decoder then gives the exact error).
inline bool fast_varint(const uint8_t*& p, uint64_t& out) noexcept {
  uint64_t b = p[0];
  if (b < 0x80) {
    out = b;
    p += 1;
    return true;
  }
  uint64_t v = b & 0x7F;
  for (unsigned k = 1; k < 9; ++k) {
    b = p[k];
    v |= (b & 0x7F) << (7 * k);
    if (b < 0x80) {
      out = v;
      p += k + 1;
      return true;
    }
  }
  b = p[9];
  if (b >= 0x80) return false;
  out = v | (b << 63);
  p += 10;
  return true;
}

// One varint of at most eight bytes from the eight bytes at p, without a
// branch per byte (the lengths of a block's varints mix, and a branch per
// byte mispredicts at every change): the first byte with its high bit
// clear ends it, and the seven-bit groups of the bytes up to it are joined.
// False, with nothing read, for a varint longer than eight bytes.
inline bool short_varint(const uint8_t*& p, uint64_t& out) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t stops = ~w & 0x8080808080808080ull;  // little-endian: byte k at bits 8k
  if (stops == 0) return false;
  const unsigned len = (static_cast<unsigned>(std::countr_zero(stops)) >> 3) + 1;  // 1..8 bytes
  const uint64_t x = w & (~uint64_t{0} >> (64 - 8 * len));
  // Neighbouring groups joined pairwise: 7-bit groups into 14 bits per
  // 16-bit lane, those into 28 bits per 32-bit lane, those into 56 bits.
  uint64_t y = (x & 0x007F007F007F007Full) | ((x & 0x7F007F007F007F00ull) >> 1);
  y = (y & 0x00003FFF00003FFFull) | ((y & 0x3FFF00003FFF0000ull) >> 2);
  out = (y & 0x000000000FFFFFFFull) | ((y & 0x0FFFFFFF00000000ull) >> 4);
  p += len;
  return true;
}

// Decodes every varint of `payload` into out[0..], handing each to
// `store(index, value)`; returns the number decoded or the error.
template <class Store>
VarintStatus decode_all(std::span<const uint8_t> payload, Store&& store, size_t& n) noexcept {
  const uint8_t* p = payload.data();
  const uint8_t* const end = p + payload.size();
  n = 0;
  uint64_t v;
  while (end - p >= 10) {
    // Eight bytes that all end a varint (dense node id deltas nearly always
    // do) are eight one-byte values.
    uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & 0x8080808080808080ull) == 0) {
      for (unsigned k = 0; k < 8; ++k) store(n++, (w >> (8 * k)) & 0xFF);
      p += 8;
      continue;
    }
    if (!short_varint(p, v) && !fast_varint(p, v)) break;
    store(n++, v);
  }
  uint64_t pos = static_cast<uint64_t>(p - payload.data());
  while (pos < payload.size()) {
    VarintStatus s = decode_varint(payload.data(), payload.size(), pos, v);
    if (s != VarintStatus::Ok) return s;
    store(n++, v);
  }
  return VarintStatus::Ok;
}

}  // namespace

// A payload that decodes holds exactly one varint per byte below 0x80, so
// the arrays are sized once; their capacity is reused by the decoders.
VarintStatus fill_packed_varints(std::span<const uint8_t> payload, std::vector<uint64_t>& out) {
  out.clear();
  if (payload.empty()) return VarintStatus::Ok;
  out.resize(count_varints(payload));
  uint64_t* o = out.data();
  size_t n = 0;
  VarintStatus s = decode_all(payload, [o](size_t i, uint64_t v) { o[i] = v; }, n);
  out.resize(n);
  return s;
}

VarintStatus fill_packed_deltas(std::span<const uint8_t> payload, std::vector<int64_t>& out) {
  out.clear();
  if (payload.empty()) return VarintStatus::Ok;
  out.resize(count_varints(payload));
  int64_t* o = out.data();
  uint64_t sum = 0;
  size_t n = 0;
  VarintStatus s = decode_all(
      payload,
      [o, &sum](size_t i, uint64_t v) {
        sum += static_cast<uint64_t>(zigzag_decode(v));
        o[i] = static_cast<int64_t>(sum);
      },
      n);
  out.resize(n);
  return s;
}

VarintStatus decode_packed_varints(std::span<const uint8_t> payload, std::vector<uint64_t>& buf, size_t& n) {
  n = 0;
  if (buf.size() < payload.size()) buf.resize(payload.size());  // a varint has at least one byte
  uint64_t* o = buf.data();
  return decode_all(payload, [o](size_t i, uint64_t v) { o[i] = v; }, n);
}

VarintStatus decode_packed_deltas(std::span<const uint8_t> payload, std::vector<int64_t>& buf, size_t& n) {
  n = 0;
  if (buf.size() < payload.size()) buf.resize(payload.size());
  int64_t* o = buf.data();
  uint64_t sum = 0;
  return decode_all(
      payload,
      [o, &sum](size_t i, uint64_t v) {
        sum += static_cast<uint64_t>(zigzag_decode(v));
        o[i] = static_cast<int64_t>(sum);
      },
      n);
}

Result<std::vector<uint64_t>, std::string> read_packed_varints(std::span<const uint8_t> payload) {
  std::vector<uint64_t> out;
  VarintStatus s = fill_packed_varints(payload, out);
  if (s != VarintStatus::Ok) return err(varint_error_text(s));
  return out;
}

Result<std::vector<int64_t>, std::string> read_packed_deltas(std::span<const uint8_t> payload) {
  std::vector<int64_t> out;
  VarintStatus s = fill_packed_deltas(payload, out);
  if (s != VarintStatus::Ok) return err(varint_error_text(s));
  return out;
}

}  // namespace velkora
