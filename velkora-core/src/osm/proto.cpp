#include "osm/proto.hpp"

#include "text.hpp"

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

Result<std::optional<ProtoField>, std::string> read_field(ProtoCursor& c) {
  if (c.pos >= c.end) return std::optional<ProtoField>();
  uint64_t key = 0;
  VarintStatus s = decode_varint(c.data, c.end, c.pos, key);
  if (s != VarintStatus::Ok) return err(varint_error_text(s));
  ProtoField f;
  f.number = static_cast<uint32_t>(key >> 3);
  uint32_t wire_type = static_cast<uint32_t>(key & 7);
  switch (wire_type) {
    case 0:
      f.value.kind = ProtoValue::Kind::Varint;
      s = decode_varint(c.data, c.end, c.pos, f.value.varint);
      if (s != VarintStatus::Ok) return err(varint_error_text(s));
      break;
    case 2: {
      uint64_t len = 0;
      s = decode_varint(c.data, c.end, c.pos, len);
      if (s != VarintStatus::Ok) return err(varint_error_text(s));
      // c.pos <= c.end here, so the subtraction cannot wrap and the test
      // cannot overflow.
      if (len > c.end - c.pos) return err(std::string(kFieldPastEnd));
      f.value.kind = ProtoValue::Kind::Bytes;
      f.value.bytes = std::span<const uint8_t>(c.data + c.pos, static_cast<size_t>(len));
      c.pos += len;
      break;
    }
    case 1:
    case 5: {
      uint64_t width = wire_type == 1 ? 8 : 4;
      if (width > c.end - c.pos) return err(std::string(kFieldPastEnd));
      f.value.kind = wire_type == 1 ? ProtoValue::Kind::Fixed64 : ProtoValue::Kind::Fixed32;
      c.pos += width;
      break;
    }
    default:
      return err(unsupported_wire_type_text(wire_type));
  }
  return std::optional<ProtoField>(f);
}

namespace {
// Number of varints a well-formed payload holds: one terminating byte each.
size_t count_varints(std::span<const uint8_t> payload) noexcept {
  size_t n = 0;
  for (uint8_t b : payload) n += (b < 0x80);
  return n;
}
}  // namespace

VarintStatus fill_packed_varints(std::span<const uint8_t> payload, std::vector<uint64_t>& out) {
  out.clear();
  if (payload.empty()) return VarintStatus::Ok;
  out.reserve(count_varints(payload));
  ProtoCursor c(payload);
  VarintStatus error = VarintStatus::Ok;
  uint64_t v;
  while (next_packed_varint(c, v, error)) out.push_back(v);
  return error;
}

VarintStatus fill_packed_deltas(std::span<const uint8_t> payload, std::vector<int64_t>& out) {
  out.clear();
  if (payload.empty()) return VarintStatus::Ok;
  out.reserve(count_varints(payload));
  ProtoCursor c(payload);
  VarintStatus error = VarintStatus::Ok;
  int64_t sum = 0;
  while (next_delta(c, sum, error)) out.push_back(sum);
  return error;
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
