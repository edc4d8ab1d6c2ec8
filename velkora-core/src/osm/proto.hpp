// Protobuf wire-format reader for the PBF messages (blob headers, blobs,
// header blocks and primitive blocks).
//
// Decodes the wire format only; the message readers (osm/blob, osm/block)
// give the fields their meaning. Nothing is copied: a length-delimited
// payload is a view into the message being read, and the bytes must outlive
// every cursor and view made from them. Reading never goes past the end of a
// message, whatever its bytes say.
//
// Errors are the five texts below; the message readers hand them on unchanged
// (they reach R as "malformed PBF file: " + text). Nothing here allocates
// except the packed readers' result arrays and error texts; nothing throws
// other than std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

inline constexpr std::string_view kTruncatedVarint = "truncated varint";
inline constexpr std::string_view kVarintTooLong = "varint longer than 64 bits";
inline constexpr std::string_view kFieldPastEnd = "field runs past the end of the message";
// "unsupported wire type {}" with the wire type (3, 4, 6 or 7) in decimal.
std::string unsupported_wire_type_text(uint32_t wire_type);

// A message held in memory: bytes [data, data + end) and the read position
// (a byte offset from data, 0 at first). read_field advances `pos`.
struct ProtoCursor {
  const uint8_t* data = nullptr;
  uint64_t end = 0;
  uint64_t pos = 0;

  ProtoCursor() = default;
  ProtoCursor(const uint8_t* d, uint64_t n) : data(d), end(n) {}
  explicit ProtoCursor(std::span<const uint8_t> bytes) : data(bytes.data()), end(bytes.size()) {}
  bool at_end() const noexcept { return pos >= end; }
};

// What a field carries, by wire type. Fixed64 and Fixed32 fields are stepped
// over, not read: no protobuf message of the PBF reader needs their values.
struct ProtoValue {
  enum class Kind : uint8_t { Varint, Fixed64, Bytes, Fixed32 };
  Kind kind = Kind::Varint;
  uint64_t varint = 0;                 // Kind::Varint
  std::span<const uint8_t> bytes;      // Kind::Bytes: a view into the message
};

// One field. The number is the key shifted right by three, kept to its low
// 32 bits; 0 is not refused (callers ignore numbers they do not know).
struct ProtoField {
  uint32_t number = 0;
  ProtoValue value;

  bool is_varint() const noexcept { return value.kind == ProtoValue::Kind::Varint; }
  bool is_bytes() const noexcept { return value.kind == ProtoValue::Kind::Bytes; }
};

// ---- the varint step, shared by every reader -------------------------------

enum class VarintStatus : uint8_t { Ok, Truncated, TooLong };

// Decodes one varint at data[pos]. Byte k (0..8) gives its low seven bits at
// bit 7k; a tenth byte with its high bit clear gives only its lowest bit (at
// bit 63). On Truncated the position is left at the end (or unchanged when it
// already was at or past it); on TooLong (a tenth byte with its high bit set
// and at least one more byte) the position is unspecified.
inline VarintStatus decode_varint(const uint8_t* data, uint64_t end, uint64_t& pos,
                                  uint64_t& out) noexcept {
  if (pos >= end) return VarintStatus::Truncated;
  uint64_t p = pos;
  // Most varints of a block are one or two bytes long.
  uint64_t b = data[p];
  if (b < 0x80) {
    pos = p + 1;
    out = b;
    return VarintStatus::Ok;
  }
  uint64_t v = b & 0x7Fu;
  ++p;
  for (unsigned k = 1; k < 9; ++k) {
    if (p >= end) {
      pos = end;
      return VarintStatus::Truncated;
    }
    b = data[p++];
    v |= (b & 0x7Fu) << (7 * k);
    if (b < 0x80) {
      pos = p;
      out = v;
      return VarintStatus::Ok;
    }
  }
  if (p >= end) {
    pos = end;
    return VarintStatus::Truncated;
  }
  b = data[p++];
  if (b < 0x80) {
    v |= b << 63;
    pos = p;
    out = v;
    return VarintStatus::Ok;
  }
  if (p >= end) {
    pos = end;
    return VarintStatus::Truncated;
  }
  return VarintStatus::TooLong;
}

std::string varint_error_text(VarintStatus s);

// Zigzag: 0, 1, 2, 3, 4 -> 0, -1, 1, -2, 2.
constexpr int64_t zigzag_decode(uint64_t u) noexcept {
  return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// ---- readers ---------------------------------------------------------------

// The allocation-free step behind read_field, for the message readers' loops.
// Returns Field with `f` set, End, or Error with `error` set (the wire type
// of an unsupported key in `bad_wire_type`).
enum class FieldStep : uint8_t { Field, End, Error };
enum class FieldError : uint8_t { TruncatedVarint, VarintTooLong, PastEnd, WireType };
struct FieldFailure {
  FieldError error = FieldError::TruncatedVarint;
  uint8_t bad_wire_type = 0;
  std::string text() const;
};

inline FieldStep next_field(ProtoCursor& c, ProtoField& f, FieldFailure& fail) noexcept {
  if (c.pos >= c.end) return FieldStep::End;
  auto varint_fail = [&](VarintStatus s) {
    fail.error = s == VarintStatus::Truncated ? FieldError::TruncatedVarint : FieldError::VarintTooLong;
    return FieldStep::Error;
  };
  uint64_t key = 0;
  VarintStatus s = decode_varint(c.data, c.end, c.pos, key);
  if (s != VarintStatus::Ok) return varint_fail(s);
  f.number = static_cast<uint32_t>(key >> 3);
  const uint32_t wire_type = static_cast<uint32_t>(key & 7);
  switch (wire_type) {
    case 0:
      f.value.kind = ProtoValue::Kind::Varint;
      s = decode_varint(c.data, c.end, c.pos, f.value.varint);
      if (s != VarintStatus::Ok) return varint_fail(s);
      return FieldStep::Field;
    case 2: {
      uint64_t len = 0;
      s = decode_varint(c.data, c.end, c.pos, len);
      if (s != VarintStatus::Ok) return varint_fail(s);
      // c.pos <= c.end here: neither the subtraction nor the test can wrap.
      if (len > c.end - c.pos) {
        fail.error = FieldError::PastEnd;
        return FieldStep::Error;
      }
      f.value.kind = ProtoValue::Kind::Bytes;
      f.value.bytes = std::span<const uint8_t>(c.data + c.pos, static_cast<size_t>(len));
      c.pos += len;
      return FieldStep::Field;
    }
    case 1:
    case 5: {
      const uint64_t width = wire_type == 1 ? 8 : 4;
      if (width > c.end - c.pos) {
        fail.error = FieldError::PastEnd;
        return FieldStep::Error;
      }
      f.value.kind = wire_type == 1 ? ProtoValue::Kind::Fixed64 : ProtoValue::Kind::Fixed32;
      c.pos += width;
      return FieldStep::Field;
    }
    default:
      fail.error = FieldError::WireType;
      fail.bad_wire_type = static_cast<uint8_t>(wire_type);
      return FieldStep::Error;
  }
}

// One varint at data[pos] (pos advances), or "truncated varint" /
// "varint longer than 64 bits".
Result<uint64_t, std::string> read_varint(const uint8_t* data, uint64_t end, uint64_t& pos);

// The next field of the message: nullopt at the end of the message (position
// at or past the end; not an error), a field, or an error text. Groups (wire
// types 3 and 4) and wire types 6 and 7 are refused.
Result<std::optional<ProtoField>, std::string> read_field(ProtoCursor& c);

// Per-element steps of the packed readers over a Bytes payload held in a
// cursor. Each returns false at the end of the payload; on a varint error it
// returns false with `error` set (left untouched otherwise). next_delta
// zigzag-decodes and adds to `sum` (two's-complement wrap-around).
inline bool next_packed_varint(ProtoCursor& c, uint64_t& value, VarintStatus& error) noexcept {
  if (c.pos >= c.end) return false;
  VarintStatus s = decode_varint(c.data, c.end, c.pos, value);
  if (s != VarintStatus::Ok) {
    error = s;
    return false;
  }
  return true;
}
inline bool next_delta(ProtoCursor& c, int64_t& sum, VarintStatus& error) noexcept {
  uint64_t u;
  if (!next_packed_varint(c, u, error)) return false;
  sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(zigzag_decode(u)));
  return true;
}

// A packed repeated varint field: one value per varint, or the first varint's
// error. Used for string-table indexes and relation member types.
Result<std::vector<uint64_t>, std::string> read_packed_varints(std::span<const uint8_t> payload);

// A packed field of zigzag-coded deltas: the running sums (starting at 0), or
// the first varint's error. Used for node ids, dense coordinates, way refs
// and relation member ids.
Result<std::vector<int64_t>, std::string> read_packed_deltas(std::span<const uint8_t> payload);

// The same two into a caller's array (cleared first); on error the array's
// content is unspecified. Return the error status, VarintStatus::Ok on
// success.
VarintStatus fill_packed_varints(std::span<const uint8_t> payload, std::vector<uint64_t>& out);
VarintStatus fill_packed_deltas(std::span<const uint8_t> payload, std::vector<int64_t>& out);

// The same two into a buffer that a decoder keeps from field to field and
// block to block, without counting the values first or clearing the buffer:
// `buf` grows (its size never shrinks) to at least payload.size() values, of
// which the first `n` are the field's. On error `n` and the content are
// unspecified.
VarintStatus decode_packed_varints(std::span<const uint8_t> payload, std::vector<uint64_t>& buf, size_t& n);
VarintStatus decode_packed_deltas(std::span<const uint8_t> payload, std::vector<int64_t>& buf, size_t& n);

}  // namespace velkora
