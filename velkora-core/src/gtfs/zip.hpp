// In-memory ZIP archive reader: GTFS feeds and fare-structure files.
//
// An archive is opened from its central directory (one disk, ZIP64 sizes and
// offsets, members stored or deflated, no encryption); members are found by
// name and extracted one at a time. Extraction is guarded by three limits so
// that a hostile or damaged archive cannot exhaust memory:
//   - `entry_limit`: the largest uncompressed size of one member (bytes);
//   - `total_limit`: the largest sum of uncompressed sizes over every
//     extraction attempt on one archive (bytes);
//   - a plausibility limit on the compression ratio of deflated members:
//     at most 1100 bytes out per byte in, plus 1024 bytes.
// A member's claimed size is allocated up front only up to
// kZipWholeInflateBytes (8 MiB): a deflated member up to that size is inflated at once
// (libdeflate); a larger one is inflated as a stream (zlib), which read in
// pieces (ZipEntryReader) takes one piece of memory whatever its size, and
// read whole goes into a buffer that grows from a small start, so a header
// that lies costs at most about twice what the data really inflates to. Every
// extracted member is checked against its directory size and CRC-32.
//
// The reader never touches the file system, never throws for a damaged
// archive (every failure is a ZipError value) and prints nothing.
//
// Thread safety: an archive belongs to one thread (extraction updates
// `total_extracted`). Several archives may borrow the same bytes on several
// threads at once; the bytes are only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// Default limits of an opened archive (bytes): 4 GiB per member, 8 GiB in total.
inline constexpr std::uint64_t kZipEntryLimitBytes = std::uint64_t{4} << 30;
inline constexpr std::uint64_t kZipTotalLimitBytes = std::uint64_t{8} << 30;
// Compression-ratio limit of a deflated member: uncompressed size at most
// compressed size * kZipMaxRatio + kZipRatioSlackBytes.
inline constexpr std::uint64_t kZipMaxRatio = 1100;
inline constexpr std::uint64_t kZipRatioSlackBytes = 1024;
// Largest piece of a member read in pieces (ZipEntryReader), unless the
// archive is told another.
inline constexpr std::size_t kZipPieceBytes = 256 * 1024;
// Deflated members of at most this many bytes are inflated at once (by
// libdeflate, which is faster), larger ones as a stream (by zlib), unless
// the archive is told another bound: how a member is inflated depends on its
// claimed size only, never on whether it is read whole or in pieces.
inline constexpr std::uint64_t kZipWholeInflateBytes = 8u << 20;
// A size or offset that the directory marks as ZIP64 (0xFFFFFFFF) and that no
// ZIP64 extra field replaced.
inline constexpr std::uint64_t kZipUnknown = ~std::uint64_t{0};

// The failure of any ZIP operation. Its display text is one of
//   "cannot read the zip file: {os text}"   (Io: reading the file, made by callers)
//   "malformed zip file: {message}"         (Malformed: everything this reader finds)
// Callers put the display text into their own errors unchanged. The messages:
//   opening:    "no end of central directory record", "truncated",
//               "ZIP64 end of central directory record missing",
//               "central directory out of range", "bad central directory entry",
//               "truncated entry name", "truncated extra field"
//   extracting: "{name}: encrypted entries are not supported",
//               "{name}: ZIP64 extra field missing",
//               "{name}: entry of {n} bytes exceeds the limit of {limit} bytes per entry",
//               "{name}: implausible compression ratio",
//               "archive expands beyond the limit of {limit} bytes in total",
//               "{name}: bad local header", "truncated", "{name}: data out of range",
//               "{name}: deflate: {decompressor's description}",
//               "{name}: compression method {m} is not supported",
//               "{name}: size differs from the directory", "{name}: CRC mismatch"
class ZipError {
 public:
  enum class Kind { Io, Malformed };

  static ZipError io(std::string os_text) { return {Kind::Io, std::move(os_text)}; }
  static ZipError malformed(std::string message) { return {Kind::Malformed, std::move(message)}; }

  Kind kind() const noexcept { return kind_; }
  // The OS text (Io) or the message (Malformed), without the prefix.
  const std::string& message() const noexcept { return message_; }
  std::string text() const;

 private:
  ZipError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
};

// Display text of a ZipError (the same as ZipError::text()).
inline std::string fmt_zip_error(const ZipError& e) { return e.text(); }

// One member as the central directory describes it.
struct ZipEntry {
  // File name as stored, decoded as UTF-8 with every maximal invalid
  // subsequence replaced by U+FFFD (the language-encoding flag is ignored).
  std::string name;
  std::uint64_t compressed_size = 0;     // bytes of member data in the archive
  std::uint64_t uncompressed_size = 0;   // bytes after extraction
  std::uint64_t local_header_offset = 0; // position of the local header
  std::uint16_t method = 0;              // 0 stored, 8 deflated; others refused
  std::uint16_t flags = 0;               // bit 0: encrypted (refused)
  std::uint32_t crc32 = 0;               // CRC-32 of the uncompressed bytes
};

// An opened archive. `entries` are the central-directory records in directory
// order, duplicates kept. Entries refer to the archive bytes by offset; the
// bytes are either borrowed (the caller keeps them alive and unchanged while
// the archive is used) or owned by the archive.
class ZipArchive {
 public:
  std::vector<ZipEntry> entries;
  std::uint64_t entry_limit = kZipEntryLimitBytes;
  std::uint64_t total_limit = kZipTotalLimitBytes;
  // Sum of the uncompressed sizes of every member whose extraction passed the
  // limit checks (failed later or not); starts at 0.
  std::uint64_t total_extracted = 0;
  // Largest piece handed out when a member is read in pieces (at least 1).
  // What is read never depends on it; tests make it small.
  std::size_t piece_bytes = kZipPieceBytes;
  // Largest deflated member inflated at once (libdeflate); larger ones are
  // inflated as streams (zlib). Tests make it 0 to stream every member.
  std::uint64_t whole_inflate_bytes = kZipWholeInflateBytes;

  std::span<const std::uint8_t> data() const noexcept { return data_; }

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  struct Inflater;  // libdeflate's, for the members inflated whole

 private:
  friend Result<ZipArchive, ZipError> open_zip_archive(std::span<const std::uint8_t>,
                                                       std::uint64_t, std::uint64_t);
  friend Result<ZipArchive, ZipError> open_zip_archive(std::vector<std::uint8_t>,
                                                       std::uint64_t, std::uint64_t);
  friend Result<std::vector<std::uint8_t>, ZipError> read_entry(ZipArchive&, const ZipEntry&);
  friend Result<class ZipEntryReader, ZipError> open_entry_reader(ZipArchive&, const ZipEntry&);
  ZipArchive();
  std::vector<std::uint8_t> owned_;      // the bytes when the archive owns them
  std::span<const std::uint8_t> data_;   // the whole archive
  std::unique_ptr<Inflater> inflater_;   // made at the first member inflated whole
};

// Opens an archive that borrows `bytes`, with the default limits (4 GiB per
// member, 8 GiB in total). Fails with Malformed; a failed opening leaves
// nothing behind.
Result<ZipArchive, ZipError> read_central_directory(std::span<const std::uint8_t> bytes);

// Opens an archive with the given limits (bytes). The first form borrows the
// bytes, the second takes them over.
Result<ZipArchive, ZipError> open_zip_archive(std::span<const std::uint8_t> bytes,
                                              std::uint64_t entry_limit,
                                              std::uint64_t total_limit);
Result<ZipArchive, ZipError> open_zip_archive(std::vector<std::uint8_t> bytes,
                                              std::uint64_t entry_limit,
                                              std::uint64_t total_limit);

// The entry that serves for the table or member `name`, or null:
//   1. the last entry in directory order whose name equals `name` byte for byte;
//   2. else the last entry whose last path component (the text after its last
//      '/', the whole name without one) equals `name`, skipping every entry
//      whose name is at least 8 bytes long and begins with "__MACOSX";
//   3. else null.
// Only '/' separates components. A caller that must know whether the member
// lay in a folder compares the found entry's name with `name`. The pointer
// stays valid as long as the archive and its entries are unchanged.
const ZipEntry* find_entry(const ZipArchive& archive, std::string_view name);

// One member read in pieces. Checks, in order: encryption, unresolved ZIP64
// sizes, `entry_limit`, the compression ratio (deflated members),
// `total_limit` (after which `total_extracted` grows by the member's size,
// even when a later check fails), the local header, the data range, the
// method (0 stored, 8 raw DEFLATE) and a stored member's two sizes, all at
// opening (open_entry_reader); then, as the pieces come, the deflate data and
// the claimed size (a stream that wants more fails at once); and at the end
// the size and the CRC-32 against the directory. A stored member is handed
// out from the archive's bytes as they stand, in pieces of the same bound; a
// deflated one of at most `whole_inflate_bytes` is inflated whole at the
// first piece (all its checks made then) and handed out from that buffer; a
// larger one is inflated by zlib into one buffer that every piece reuses.
// A failed extraction leaves the archive usable. Each member should be read
// at most once: a second read counts its size again towards `total_limit`.
class ZipEntryReader {
 public:
  // The next piece: non-empty and valid until the next call, or empty once
  // the member has ended and its size and CRC-32 have been checked. A
  // failure ends the reading; later calls give it again. Throws
  // std::bad_alloc when the inflater cannot get its memory.
  Result<std::span<const std::uint8_t>, ZipError> next();

  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

 private:
  friend Result<ZipEntryReader, ZipError> open_entry_reader(ZipArchive&, const ZipEntry&);
  struct State;
  explicit ZipEntryReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// Opens `entry` of `archive` (one of its `entries`) for reading in pieces of
// at most the archive's `piece_bytes`; fails with the checks at opening.
Result<ZipEntryReader, ZipError> open_entry_reader(ZipArchive& archive, const ZipEntry& entry);

// Extracts one entry whole: its pieces joined, with the same checks and
// failures (for members that are used whole, such as locations.geojson).
Result<std::vector<std::uint8_t>, ZipError> read_entry(ZipArchive& archive, const ZipEntry& entry);

// Little-endian readers of archive numbers at position `pos`; they fail with
// Malformed "truncated" when fewer than 2, 4 or 8 bytes remain there.
Result<std::uint16_t, ZipError> read_u16_le(std::span<const std::uint8_t> bytes, std::uint64_t pos);
Result<std::uint32_t, ZipError> read_u32_le(std::span<const std::uint8_t> bytes, std::uint64_t pos);
Result<std::uint64_t, ZipError> read_u64_le(std::span<const std::uint8_t> bytes, std::uint64_t pos);

}  // namespace velkora
