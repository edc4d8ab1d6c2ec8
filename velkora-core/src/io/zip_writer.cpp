// The ZIP writer: local headers and data in one array, the central directory
// in another, joined after the last member.
#include "io/zip_writer.hpp"

#include <libdeflate.h>

#include <memory>
#include <new>

#include "base/text.hpp"

namespace velkora {

namespace {

// Each signature goes out low byte first, so this one lands in the archive as the bytes 50 4B 03
// 04, "PK" and two numbers.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kVersionNeeded = 20;      // 2.0: DEFLATE
constexpr uint16_t kVersionMadeBy = 0x031E;  // host 3 (UNIX), ZIP format version 3.0
constexpr uint16_t kFlagUtf8Names = 0x0800;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kDosTime = 0;             // 00:00:00
constexpr uint16_t kDosDate = 33;            // 1980-01-01
constexpr uint32_t kExternalAttributes = 0x81A40000;  // regular file, mode 0644
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kEndRecordBytes = 22;
constexpr int kLevel = 9;

// Appends the low 16 bits of v in little-endian order: 0x031E becomes 1E 03. Higher bits are
// dropped without a report, so callers must have checked the range before.
void put16(std::vector<uint8_t>& b, uint64_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the low half first, which keeps the whole field little-endian. Bits above 32 are dropped
// in the same silent way.
void put32(std::vector<uint8_t>& b, uint64_t v) {
  put16(b, v & 0xFFFF);
  put16(b, (v >> 16) & 0xFFFF);
}
void put_bytes(std::vector<uint8_t>& b, std::string_view s) {
  b.insert(b.end(), reinterpret_cast<const uint8_t*>(s.data()),
           reinterpret_cast<const uint8_t*>(s.data()) + s.size());
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

// Takes the zero-based index and shows it counted from 1, as the messages do.
std::string member_text(size_t i, std::string_view name) {
  return "member " + std::to_string(i + 1) + " (" + quoted_text(name) + ")";
}

std::string beyond(std::string what, uint64_t value, uint64_t bound, const char* unit) {
  return what + " cannot be stored in a ZIP archive without ZIP64: " + std::to_string(value) +
         unit + ", at most " + std::to_string(bound) + unit;
}

}  // namespace

namespace detail {

// Sizes known up front are checked first, then the members are compressed one by one, then the
// directory is checked and appended. max32 must not exceed 0xFFFFFFFF, since put32 would cut
// larger values that these checks had let through.
Result<std::vector<uint8_t>, std::string> build_zip_archive_bounded(
    std::span<const ZipMember> members, uint64_t max32) {
  if (members.size() > kZipMaxMembers)
    return err(beyond("the number of members", members.size(), kZipMaxMembers, ""));
  // A separate pass over the names and contents, so that input refused here costs no compression.
  // The first member out of bounds is the one reported.
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].name.size() > kZipMaxNameBytes)
      return err(beyond("the name of member " + std::to_string(i + 1), members[i].name.size(),
                        kZipMaxNameBytes, " bytes"));
    if (members[i].content.size() > max32)
      return err(beyond("the content of " + member_text(i, members[i].name),
                        members[i].content.size(), max32, " bytes"));
  }
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  // An empty list needs no compressor: the member loop does not run and the result is the end
  // record alone.
  if (!members.empty()) {
    compressor.reset(libdeflate_alloc_compressor(kLevel));
    if (!compressor) throw std::bad_alloc();
  }
  std::vector<uint8_t> body, dir;
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    // The CRC covers the uncompressed bytes, as the ZIP format requires.
    const uint32_t crc = libdeflate_crc32(0, m.content.data(), m.content.size());
    const uint64_t offset = body.size();
    // The offset is that of the local header. It is checked before the member is compressed; a
    // value equal to max32 still passes.
    if (offset > max32)
      return err(beyond("the offset of " + member_text(i, m.name), offset, max32, " bytes"));
    // The stream is compressed straight into the body, after room for the
    // header, whose size fields are filled in once the stream's length is known.
    const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), m.content.size());
    // For a first member with a 9-byte name this is 0 + 30 + 9 = 39.
    const size_t data_at = offset + kLocalHeaderBytes + m.name.size();
    // Resizing can move the array, so body.data() must be read after this line, not before it.
    body.resize(data_at + bound);
    const size_t packed = libdeflate_deflate_compress(compressor.get(), m.content.data(),
                                                      m.content.size(), body.data() + data_at,
                                                      bound);
    // libdeflate returns 0 when the output does not fit, which a buffer of the computed bound
    // rules out.
    if (packed == 0) internal_error("DEFLATE output exceeded its bound");
    // Cuts off the unused part of the bound, so that the next local header follows the stream
    // directly.
    body.resize(data_at + packed);
    // Needed although the content has passed its own check: DEFLATE can make incompressible data
    // slightly longer than it was.
    if (packed > max32)
      return err(beyond("the compressed content of " + member_text(i, m.name), packed, max32,
                        " bytes"));
    std::vector<uint8_t> h;
    h.reserve(kLocalHeaderBytes);
    put32(h, kLocalSignature);
    put16(h, kVersionNeeded);
    put16(h, kFlagUtf8Names);
    put16(h, kMethodDeflate);
    put16(h, kDosTime);
    put16(h, kDosDate);
    put32(h, crc);
    put32(h, packed);
    put32(h, m.content.size());
    put16(h, m.name.size());
    put16(h, 0);  // extra field length
    // The header fields above add up to 4 + 10 + 12 + 4 = 30 bytes, exactly the gap left for them.
    // They are copied over the gap, not inserted, so the stream stays in place.
    std::copy(h.begin(), h.end(), body.begin() + static_cast<ptrdiff_t>(offset));
    std::copy(m.name.begin(), m.name.end(),
              body.begin() + static_cast<ptrdiff_t>(offset + kLocalHeaderBytes));

    // A directory entry is 46 fixed bytes and the name. Its CRC, sizes and name must equal those
    // of the local header.
    put32(dir, kCentralSignature);
    put16(dir, kVersionMadeBy);
    put16(dir, kVersionNeeded);
    put16(dir, kFlagUtf8Names);
    put16(dir, kMethodDeflate);
    put16(dir, kDosTime);
    put16(dir, kDosDate);
    put32(dir, crc);
    put32(dir, packed);
    put32(dir, m.content.size());
    put16(dir, m.name.size());
    put16(dir, 0);  // extra field length
    put16(dir, 0);  // file comment length
    put16(dir, 0);  // disk number start
    put16(dir, 0);  // internal file attributes
    put32(dir, kExternalAttributes);
    put32(dir, offset);
    put_bytes(dir, m.name);
  }
  // Both values are taken before the directory is appended, because body.size() is the directory's
  // offset only until then.
  const uint64_t dir_offset = body.size(), dir_size = dir.size();
  if (dir_size > max32)
    return err(beyond("the central directory", dir_size, max32, " bytes"));
  if (dir_offset > max32)
    return err(beyond("the offset of the central directory", dir_offset, max32, " bytes"));
  body.reserve(body.size() + dir.size() + kEndRecordBytes);
  body.insert(body.end(), dir.begin(), dir.end());
  put32(body, kEndSignature);
  put16(body, 0);  // number of this disk
  put16(body, 0);  // disk where the directory starts
  // Entries on this disk and entries in total, the same number in a single-disk archive.
  put16(body, members.size());
  put16(body, members.size());
  put32(body, dir_size);
  put32(body, dir_offset);
  put16(body, 0);  // comment length
  return body;
}

}  // namespace detail

Result<std::vector<uint8_t>, std::string> build_zip_archive(std::span<const ZipMember> members) {
  return detail::build_zip_archive_bounded(members, kZipMaxField32);
}

}  // namespace velkora
