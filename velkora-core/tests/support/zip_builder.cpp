/*
 * Writes ZIP archives field by field into a string. Each member's local header and body go
 * straight to the output while its central directory record gathers in a second string, appended
 * after the last member and followed by the optional ZIP64 records and the end record. Numbers set
 * by a member or the layout change only what the records claim, not where bytes are placed, so an
 * archive can contradict its own content.
 */
#include "zip_builder.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "test_support.hpp"

namespace velkora::testing {

// Appends the lowest byte first: 0x04034b50 in 4 bytes becomes 50 4b 03 04. Bits beyond the
// field's width are dropped silently.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  // Bytes past the eighth are zero (fields wider than the value).
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(i < 8 ? (v >> (8 * i)) & 0xFF : 0));
}

std::string deflate_raw(std::string_view data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  if (!c) throw std::runtime_error("libdeflate_alloc_compressor failed");
  // The bound covers the worst case for this input size; the string is cut to the n bytes used
  // afterwards.
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  std::size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  // Freed before the result is tested, so that the throw does not leak it.
  libdeflate_free_compressor(c);
  if (n == 0) throw std::runtime_error("libdeflate_deflate_compress failed");
  out.resize(n);
  return out;
}

std::string make_zip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
  constexpr std::uint64_t kMark = 0xFFFFFFFF;
  std::string out, central;
  for (const ZipMember& m : members) {
    // raw wins over method, but the CRC and uncompressed size below are still taken from data.
    std::string body = m.raw ? *m.raw : m.method == 8 ? deflate_raw(m.data) : m.data;
    std::uint32_t crc = m.crc ? *m.crc : libdeflate_crc32(0, m.data.data(), m.data.size());
    std::uint64_t csize = m.compressed_size.value_or(body.size());
    std::uint64_t usize = m.uncompressed_size.value_or(m.data.size());
    // Read before the local header is appended, because the central record must point at that
    // header's start.
    std::uint64_t offset = out.size();

    std::string local_extra;
    if (m.zip64) {
      put_le(local_extra, 1, 2);
      // 16 is the length of the two 8-byte sizes that follow; the central block's 24 adds the
      // offset. Here the uncompressed size comes first, the reverse of the header's own order.
      put_le(local_extra, 16, 2);
      put_le(local_extra, usize, 8);
      put_le(local_extra, csize, 8);
    }
    put_le(out, 0x04034b50, 4);
    put_le(out, m.zip64 ? 45 : 20, 2);
    put_le(out, m.flags, 2);
    put_le(out, m.method, 2);
    put_le(out, 0, 4);  // time and date
    put_le(out, crc, 4);
    put_le(out, m.zip64 ? kMark : csize, 4);
    put_le(out, m.zip64 ? kMark : usize, 4);
    put_le(out, m.name.size(), 2);
    put_le(out, local_extra.size(), 2);
    out += m.name;
    out += local_extra;
    out += body;

    std::string extra;
    // Presence decides, not content: an empty central_extra also suppresses the ZIP64 block.
    if (m.central_extra) {
      extra = *m.central_extra;
    } else if (m.zip64) {
      put_le(extra, 1, 2);
      put_le(extra, 24, 2);
      put_le(extra, usize, 8);
      put_le(extra, csize, 8);
      put_le(extra, offset, 8);
    }
    put_le(central, 0x02014b50, 4);
    put_le(central, m.zip64 ? 45 : 20, 2);
    put_le(central, m.zip64 ? 45 : 20, 2);
    put_le(central, m.flags, 2);
    put_le(central, m.method, 2);
    put_le(central, 0, 4);
    put_le(central, crc, 4);
    put_le(central, m.zip64 ? kMark : csize, 4);
    put_le(central, m.zip64 ? kMark : usize, 4);
    put_le(central, m.name.size(), 2);
    put_le(central, extra.size(), 2);
    put_le(central, 0, 2);  // comment
    put_le(central, 0, 2);  // disk
    put_le(central, 0, 2);  // internal attributes
    put_le(central, 0, 4);  // external attributes
    put_le(central, m.zip64 ? kMark : offset, 4);
    central += m.name;
    central += extra;
  }
  // Both values must be taken before central is appended, or the offset would point past the
  // directory.
  const std::uint64_t cd_offset = out.size(), cd_size = central.size();
  out += central;
  if (layout.zip64_end) {
    const std::uint64_t rec = out.size();
    put_le(out, 0x06064b50, 4);
    // The record's length after this field: 2 + 2 + 4 + 4 + 4 x 8 = 44.
    put_le(out, 44, 8);
    put_le(out, 45, 2);
    put_le(out, 45, 2);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    put_le(out, members.size(), 8);
    put_le(out, members.size(), 8);
    put_le(out, layout.zip64_size.value_or(cd_size), 8);
    put_le(out, cd_offset, 8);
    put_le(out, 0x07064b50, 4);
    put_le(out, 0, 4);
    // The locator points back at the start of the ZIP64 end record.
    put_le(out, rec, 8);
    put_le(out, 1, 4);
  }
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 2);
  put_le(out, 0, 2);
  // An explicit end_count wins even over the ZIP64 mark, as end_size and end_offset do below.
  std::uint64_t count = layout.end_count.value_or(layout.zip64_end ? 0xFFFF : members.size());
  put_le(out, count, 2);
  put_le(out, count, 2);
  put_le(out, layout.end_size.value_or(layout.zip64_end ? kMark : cd_size), 4);
  put_le(out, layout.end_offset.value_or(layout.zip64_end ? kMark : cd_offset), 4);
  put_le(out, layout.comment.size(), 2);
  out += layout.comment;
  return out;
}

std::string zip_folder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order; sorting gives the same member order on every run.
  std::sort(names.begin(), names.end());
  std::vector<ZipMember> members;
  for (const auto& n : names) members.push_back(ZipMember{n, read_file(dir + "/" + n)});
  return make_zip(members);
}

}  // namespace velkora::testing
