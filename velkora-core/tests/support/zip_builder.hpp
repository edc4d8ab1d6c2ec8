// Test helper: builds ZIP archives in memory, sound ones and deliberately
// broken ones (sizes, CRCs, methods and ZIP64 records chosen by the test).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::testing {

struct ZipMember {
  std::string name;
  std::string data;     // the member's uncompressed content
  std::uint16_t method = 0;  // 0: stored; 8: deflated (libdeflate); others: data written as is
  std::uint16_t flags = 0;
  // What the headers claim, when not the true values.
  std::optional<std::uint64_t> compressed_size, uncompressed_size;
  std::optional<std::uint32_t> crc;
  // The member's bytes as written, replacing the (compressed) data.
  std::optional<std::string> raw;
  // Sizes and offset written as 0xFFFFFFFF with their values in an id-1
  // extra block (central directory and local header).
  bool zip64 = false;
  // Explicit extra field of the central directory record (replaces the id-1
  // block of `zip64`, so that the marks stay without values).
  std::optional<std::string> central_extra;
};

struct ZipLayout {
  std::string comment;   // comment of the end record
  bool zip64_end = false;  // ZIP64 end record and locator, 32-bit fields marked
  // Values written into the end record instead of the true ones.
  std::optional<std::uint16_t> end_count;
  std::optional<std::uint32_t> end_size, end_offset;
  // Value written into the ZIP64 end record instead of the true directory size.
  std::optional<std::uint64_t> zip64_size;
};

std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout = {});

// Every regular file directly in `dir`, stored, in name order.
std::string zip_folder(const std::string& dir);

// Raw DEFLATE of `data` (libdeflate, level 6).
std::string deflate_raw(std::string_view data);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::vector<std::uint8_t> to_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()),
          reinterpret_cast<const std::uint8_t*>(s.data()) + s.size()};
}
inline std::string to_string(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

void put_le(std::string& out, std::uint64_t v, int bytes);

}  // namespace velkora::testing
