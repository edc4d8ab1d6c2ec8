#include "gtfs/zip.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

constexpr std::uint64_t kEndRecordBytes = 22;
// The end record sits within its own size plus the largest comment of the end.
constexpr std::uint64_t kEndSearchBytes = kEndRecordBytes + 65535;
constexpr std::uint64_t kCentralRecordBytes = 46;
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint32_t kMark32 = 0xFFFFFFFF;
constexpr std::uint16_t kMark16 = 0xFFFF;

// First output buffer of a whole read of a streamed member: 16 times the
// compressed size (GTFS tables compress about 10:1), at least 64 KiB, at most
// the claimed size.
constexpr std::uint64_t kInflateStartRatio = 16;
constexpr std::uint64_t kInflateStartMinBytes = 64 * 1024;

ZipError malformed(std::string m) { return ZipError::malformed(std::move(m)); }


// True when `n` bytes from `pos` lie inside `size` bytes (no overflow).
bool fits(std::uint64_t size, std::uint64_t pos, std::uint64_t n) {
  return pos <= size && n <= size - pos;
}

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Replaces the marked (0xFFFFFFFF) sizes and offset by the 64-bit values of the
// first ZIP64 extended-information block (id 1), in the order uncompressed
// size, compressed size, offset; fields the block does not reach keep
// kZipUnknown. Never fails: a block running past the extra field ends the walk.
void read_zip64_extra(std::span<const std::uint8_t> extra, std::uint64_t& usize,
                      std::uint64_t& csize, std::uint64_t& offset) {
  std::uint64_t* fields[3] = {&usize, &csize, &offset};
  bool marked[3];
  for (int i = 0; i < 3; ++i) {
    marked[i] = *fields[i] == kMark32;
    if (marked[i]) *fields[i] = kZipUnknown;
  }
  std::uint64_t p = 0;
  while (fits(extra.size(), p, 4)) {
    std::uint64_t id = le(extra.data() + p, 2);
    std::uint64_t n = le(extra.data() + p + 2, 2);
    p += 4;
    if (!fits(extra.size(), p, n)) return;
    if (id == 1) {
      std::uint64_t q = p, end = p + n;
      for (int i = 0; i < 3; ++i) {
        if (!marked[i]) continue;
        if (!fits(end, q, 8)) return;
        *fields[i] = le(extra.data() + q, 8);
        q += 8;
      }
      return;
    }
    p += n;
  }
}

const char* inflate_failure(libdeflate_result r) {
  switch (r) {
    case LIBDEFLATE_BAD_DATA:
      return "invalid or corrupt compressed data";
    case LIBDEFLATE_SHORT_OUTPUT:
      return "the data ends early";
    default:
      return "the decompressor failed";
  }
}

}  // namespace

std::string ZipError::text() const {
  return (kind_ == Kind::Io ? "cannot read the zip file: " : "malformed zip file: ") + message_;
}

Result<std::uint16_t, ZipError> read_u16_le(std::span<const std::uint8_t> b, std::uint64_t pos) {
  if (!fits(b.size(), pos, 2)) return err(malformed("truncated"));
  return static_cast<std::uint16_t>(le(b.data() + pos, 2));
}
Result<std::uint32_t, ZipError> read_u32_le(std::span<const std::uint8_t> b, std::uint64_t pos) {
  if (!fits(b.size(), pos, 4)) return err(malformed("truncated"));
  return static_cast<std::uint32_t>(le(b.data() + pos, 4));
}
Result<std::uint64_t, ZipError> read_u64_le(std::span<const std::uint8_t> b, std::uint64_t pos) {
  if (!fits(b.size(), pos, 8)) return err(malformed("truncated"));
  return le(b.data() + pos, 8);
}

// ---- the archive -------------------------------------------------------------

struct ZipArchive::Inflater {
  libdeflate_decompressor* d;
  Inflater() : d(libdeflate_alloc_decompressor()) {
    if (!d) throw std::bad_alloc();
  }
  ~Inflater() { libdeflate_free_decompressor(d); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

ZipArchive::ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

namespace {

// Reads the central directory of `b` into `entries`.
Status<ZipError> read_directory(std::span<const std::uint8_t> b, std::vector<ZipEntry>& entries) {
  const std::uint64_t n = b.size();
  // 1. The end record nearest the end of the data.
  if (n < kEndRecordBytes) return err(malformed("no end of central directory record"));
  std::uint64_t lowest = n > kEndSearchBytes ? n - kEndSearchBytes : 0;
  std::uint64_t end_pos = 0;
  bool found = false;
  for (std::uint64_t p = n - kEndRecordBytes + 1; p-- > lowest;) {
    if (le(b.data() + p, 4) == kEndSignature) {
      end_pos = p;
      found = true;
      break;
    }
  }
  if (!found) return err(malformed("no end of central directory record"));

  // 2. Count, size and offset of the directory (disk numbers are ignored).
  std::uint64_t count = le(b.data() + end_pos + 10, 2);
  std::uint64_t size = le(b.data() + end_pos + 12, 4);
  std::uint64_t offset = le(b.data() + end_pos + 16, 4);

  // 3. A ZIP64 end record replaces them when it agrees with every value that
  // is not marked; any failed read or disagreement means there is none.
  bool zip64 = false;
  if (end_pos >= 20) {
    auto locator = read_u32_le(b, end_pos - 20);
    auto rec = read_u64_le(b, end_pos - 12);
    if (locator.ok() && *locator == kZip64LocatorSignature && rec.ok()) {
      std::uint64_t r = *rec;
      auto sig = read_u32_le(b, r);
      auto c64 = read_u64_le(b, saturating_add_u64(r, 32));
      auto s64 = read_u64_le(b, saturating_add_u64(r, 40));
      auto o64 = read_u64_le(b, saturating_add_u64(r, 48));
      if (sig.ok() && *sig == kZip64EndSignature && c64.ok() && s64.ok() && o64.ok() &&
          (count == kMark16 || count == *c64) && (size == kMark32 || size == *s64) &&
          (offset == kMark32 || offset == *o64)) {
        count = *c64;
        size = *s64;
        offset = *o64;
        zip64 = true;
      }
    }
  }
  // 4. A lone count of 0xFFFF is taken as 65,535 entries.
  if (!zip64 && (size == kMark32 || offset == kMark32))
    return err(malformed("ZIP64 end of central directory record missing"));
  // 5.
  if (!fits(n, offset, size)) return err(malformed("central directory out of range"));

  // 6. Every record takes at least 46 bytes, which bounds the reservation by
  // the directory size; the reads are bounded by the end of the data.
  entries.reserve(static_cast<std::size_t>(std::min(count, size / kCentralRecordBytes)));
  std::uint64_t p = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    VK_TRY(std::uint32_t sig, read_u32_le(b, p));
    if (sig != kCentralSignature) return err(malformed("bad central directory entry"));
    if (!fits(n, p, kCentralRecordBytes)) return err(malformed("truncated"));
    const std::uint8_t* r = b.data() + p;
    ZipEntry e;
    e.flags = static_cast<std::uint16_t>(le(r + 8, 2));
    e.method = static_cast<std::uint16_t>(le(r + 10, 2));
    e.crc32 = static_cast<std::uint32_t>(le(r + 16, 4));
    e.compressed_size = le(r + 20, 4);
    e.uncompressed_size = le(r + 24, 4);
    std::uint64_t nl = le(r + 28, 2), xl = le(r + 30, 2), cl = le(r + 32, 2);
    e.local_header_offset = le(r + 42, 4);
    std::uint64_t name_pos = p + kCentralRecordBytes;
    if (!fits(n, name_pos, nl)) return err(malformed("truncated entry name"));
    e.name = repair_utf8(std::string_view(reinterpret_cast<const char*>(b.data() + name_pos), nl));
    // 8. The extra field matters only for members that need ZIP64 values.
    if (e.uncompressed_size == kMark32 || e.compressed_size == kMark32 ||
        e.local_header_offset == kMark32) {
      if (!fits(n, name_pos + nl, xl)) return err(malformed("truncated extra field"));
      read_zip64_extra(b.subspan(name_pos + nl, xl), e.uncompressed_size, e.compressed_size,
                       e.local_header_offset);
    }
    entries.push_back(std::move(e));
    // 9. A record running past the end is noticed by the next record's reads.
    p = name_pos + nl + xl + cl;
  }
  return Unit{};
}

Result<ZipArchive, ZipError> open_with(ZipArchive archive, std::uint64_t entry_limit,
                                       std::uint64_t total_limit) {
  archive.entry_limit = entry_limit;
  archive.total_limit = total_limit;
  VK_CHECK(read_directory(archive.data(), archive.entries));
  return archive;
}

}  // namespace

Result<ZipArchive, ZipError> open_zip_archive(std::span<const std::uint8_t> bytes,
                                              std::uint64_t entry_limit,
                                              std::uint64_t total_limit) {
  ZipArchive a;
  a.data_ = bytes;
  return open_with(std::move(a), entry_limit, total_limit);
}

Result<ZipArchive, ZipError> open_zip_archive(std::vector<std::uint8_t> bytes,
                                              std::uint64_t entry_limit,
                                              std::uint64_t total_limit) {
  ZipArchive a;
  a.owned_ = std::move(bytes);
  // A moved vector keeps its buffer, so the span survives moves of the archive.
  a.data_ = std::span<const std::uint8_t>(a.owned_.data(), a.owned_.size());
  return open_with(std::move(a), entry_limit, total_limit);
}

Result<ZipArchive, ZipError> read_central_directory(std::span<const std::uint8_t> bytes) {
  return open_zip_archive(bytes, kZipEntryLimitBytes, kZipTotalLimitBytes);
}

// ---- finding -----------------------------------------------------------------

const ZipEntry* find_entry(const ZipArchive& archive, std::string_view name) {
  const auto& es = archive.entries;
  for (auto it = es.rbegin(); it != es.rend(); ++it)
    if (it->name == name) return &*it;
  for (auto it = es.rbegin(); it != es.rend(); ++it) {
    std::string_view full = it->name;
    if (full.size() >= 8 && full.substr(0, 8) == "__MACOSX") continue;
    auto slash = full.rfind('/');
    std::string_view last = slash == std::string_view::npos ? full : full.substr(slash + 1);
    if (last == name) return &*it;
  }
  return nullptr;
}

// ---- extracting --------------------------------------------------------------

namespace {

ZipError entry_failure(const ZipEntry& e, std::string_view what) {
  return malformed(e.name + ": " + std::string(what));
}

// Extraction steps 1 to 8: the limits (nothing is allocated before they have
// passed), the local header and the range of the member's data.
Result<std::span<const std::uint8_t>, ZipError> member_data(ZipArchive& archive,
                                                            const ZipEntry& e) {
  auto fail = [&](std::string_view what) { return err(entry_failure(e, what)); };
  if (e.flags & 1) return fail("encrypted entries are not supported");
  if (e.compressed_size == kZipUnknown || e.uncompressed_size == kZipUnknown ||
      e.local_header_offset == kZipUnknown)
    return fail("ZIP64 extra field missing");
  const std::uint64_t usize = e.uncompressed_size, csize = e.compressed_size;
  if (usize > archive.entry_limit)
    return fail("entry of " + std::to_string(usize) + " bytes exceeds the limit of " +
                std::to_string(archive.entry_limit) + " bytes per entry");
  if (e.method == 8 &&
      usize > saturating_add_u64(saturating_mul_u64(csize, kZipMaxRatio), kZipRatioSlackBytes))
    return fail("implausible compression ratio");
  std::uint64_t total = saturating_add_u64(archive.total_extracted, usize);
  if (total > archive.total_limit)
    return err(malformed("archive expands beyond the limit of " +
                         std::to_string(archive.total_limit) + " bytes in total"));
  archive.total_extracted = total;

  // The local header gives only where the data starts; its other fields are
  // not compared with the directory.
  std::span<const std::uint8_t> b = archive.data();
  const std::uint64_t off = e.local_header_offset;
  if (off > b.size()) return fail("bad local header");
  VK_TRY(std::uint32_t sig, read_u32_le(b, off));
  if (sig != kLocalSignature) return fail("bad local header");
  VK_TRY(std::uint16_t lnl, read_u16_le(b, saturating_add_u64(off, 26)));
  VK_TRY(std::uint16_t lxl, read_u16_le(b, saturating_add_u64(off, 28)));
  std::uint64_t start = off + kLocalHeaderBytes + lnl + lxl;  // off + 30 <= size here
  if (!fits(b.size(), start, csize)) return fail("data out of range");
  return b.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(csize));
}


// Extraction step 9 before the data is looked at: the method, and a stored
// member's two sizes.
Result<std::span<const std::uint8_t>, ZipError> open_member(ZipArchive& archive, const ZipEntry& e) {
  VK_TRY(std::span<const std::uint8_t> data, member_data(archive, e));
  if (e.method != 0 && e.method != 8)
    return err(entry_failure(e, "compression method " + std::to_string(e.method) +
                                    " is not supported"));
  if (e.method == 0 && e.compressed_size != e.uncompressed_size)
    return err(entry_failure(e, "size differs from the directory"));
  return data;
}

bool inflated_whole(const ZipArchive& archive, const ZipEntry& e) {
  return e.method == 8 && e.uncompressed_size <= archive.whole_inflate_bytes;
}

// A deflated member of at most `whole_inflate_bytes`, inflated at once by
// libdeflate into a buffer of its claimed size, checked for size and CRC-32.
Result<std::vector<std::uint8_t>, ZipError> inflate_whole(libdeflate_decompressor* d,
                                                          const ZipEntry& e,
                                                          std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(e.uncompressed_size));
  std::size_t produced = 0;
  libdeflate_result r = libdeflate_deflate_decompress_ex(d, data.data(), data.size(), out.data(),
                                                         out.size(), nullptr, &produced);
  // A stream that wants more room than the claimed size ends up as a size
  // difference, like one that gives less.
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return err(entry_failure(e, "size differs from the directory"));
  if (r != LIBDEFLATE_SUCCESS) return err(entry_failure(e, std::string("deflate: ") + inflate_failure(r)));
  if (produced != out.size()) return err(entry_failure(e, "size differs from the directory"));
  if (libdeflate_crc32(0, out.data(), out.size()) != e.crc32) return err(entry_failure(e, "CRC mismatch"));
  return out;
}

libdeflate_decompressor* whole_inflater(std::unique_ptr<ZipArchive::Inflater>& slot) {
  if (!slot) slot = std::make_unique<ZipArchive::Inflater>();
  return slot->d;
}

}  // namespace

Result<std::vector<std::uint8_t>, ZipError> read_entry(ZipArchive& archive, const ZipEntry& e) {
  if (e.method == 0 || inflated_whole(archive, e)) {
    VK_TRY(std::span<const std::uint8_t> data, open_member(archive, e));
    if (e.method == 8) return inflate_whole(whole_inflater(archive.inflater_), e, data);
    if (libdeflate_crc32(0, data.data(), data.size()) != e.crc32)
      return err(entry_failure(e, "CRC mismatch"));
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }
  // A member inflated as a stream: its pieces joined, into a buffer that
  // starts small and grows with what the data really gives.
  VK_TRY(ZipEntryReader reader, open_entry_reader(archive, e));
  const std::uint64_t usize = e.uncompressed_size;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(
      std::min(usize, std::max(saturating_mul_u64(e.compressed_size, kInflateStartRatio),
                               kInflateStartMinBytes))));
  for (;;) {
    VK_TRY(std::span<const std::uint8_t> piece, reader.next());
    if (piece.empty()) return out;
    out.insert(out.end(), piece.begin(), piece.end());
  }
}

// ---- extracting in pieces ------------------------------------------------------

struct ZipEntryReader::State {
  const ZipEntry* entry;
  std::span<const std::uint8_t> data;  // the member's bytes in the archive
  std::size_t piece;                   // largest piece
  std::uint64_t given = 0;             // bytes handed out (stored, whole) or inflated (stream)
  std::uint32_t crc = 0;
  std::optional<ZipError> failed;
  enum class Way : std::uint8_t { Stored, Whole, Stream } way = Way::Stored;
  // Whole: the inflated member, made at the first piece.
  libdeflate_decompressor* whole_inflater = nullptr;
  bool inflated = false;
  std::vector<std::uint8_t> whole;
  // Stream: zlib's state and the buffer every piece reuses.
  bool inflater_ready = false;
  bool stream_end = false;
  std::uint64_t fed = 0;  // compressed bytes given to zlib
  z_stream z{};
  std::unique_ptr<std::uint8_t[]> out;

  ~State() {
    if (inflater_ready) inflateEnd(&z);
  }

  Result<std::span<const std::uint8_t>, ZipError> fail(ZipError e) {
    failed = std::move(e);
    return err(*failed);
  }
  Result<std::span<const std::uint8_t>, ZipError> fail(std::string_view what) {
    return fail(entry_failure(*entry, what));
  }
  // The member has ended: its size and CRC against the directory.
  Result<std::span<const std::uint8_t>, ZipError> check_end() {
    if (given != entry->uncompressed_size) return fail("size differs from the directory");
    if (crc != entry->crc32) return fail("CRC mismatch");
    return std::span<const std::uint8_t>();
  }
  // The next piece of bytes that lie in memory whole.
  std::span<const std::uint8_t> next_of(std::span<const std::uint8_t> all) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, all.size() - given));
    auto p = all.subspan(static_cast<std::size_t>(given), n);
    given += n;
    return p;
  }
  Result<std::span<const std::uint8_t>, ZipError> next_inflated();
};

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<ZipEntryReader, ZipError> open_entry_reader(ZipArchive& archive, const ZipEntry& e) {
  VK_TRY(std::span<const std::uint8_t> data, open_member(archive, e));
  auto s = std::make_unique<ZipEntryReader::State>();
  s->entry = &e;
  s->data = data;
  s->piece = std::max<std::size_t>(archive.piece_bytes, 1);
  if (inflated_whole(archive, e)) {
    s->way = ZipEntryReader::State::Way::Whole;
    s->whole_inflater = whole_inflater(archive.inflater_);
  } else if (e.method == 8) {
    s->way = ZipEntryReader::State::Way::Stream;
    s->out = std::make_unique_for_overwrite<std::uint8_t[]>(s->piece);
  }
  return ZipEntryReader(std::move(s));
}

Result<std::span<const std::uint8_t>, ZipError> ZipEntryReader::next() {
  State& s = *s_;
  if (s.failed) return err(*s.failed);
  switch (s.way) {
    case State::Way::Stored: {
      auto piece = s.next_of(s.data);
      if (piece.empty()) return s.check_end();
      s.crc = libdeflate_crc32(s.crc, piece.data(), piece.size());
      return piece;
    }
    case State::Way::Whole: {
      // Size and CRC-32 are checked by the inflation, before any piece.
      if (!s.inflated) {
        auto r = inflate_whole(s.whole_inflater, *s.entry, s.data);
        if (!r.ok()) return s.fail(std::move(r).error());
        s.whole = std::move(r).value();
        s.inflated = true;
      }
      return s.next_of(s.whole);
    }
    case State::Way::Stream:
      break;
  }
  return s.next_inflated();
}

Result<std::span<const std::uint8_t>, ZipError> ZipEntryReader::State::next_inflated() {
  if (!inflater_ready) {
    const int r = inflateInit2(&z, -MAX_WBITS);  // raw DEFLATE, no zlib header
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r != Z_OK) return fail("deflate: the decompressor failed");
    inflater_ready = true;
  }
  if (stream_end) return check_end();
  const std::uint64_t usize = entry->uncompressed_size;
  // Room for one byte past the claimed size, so that a stream that wants
  // more is noticed at once.
  const std::size_t room = static_cast<std::size_t>(
      std::min<std::uint64_t>(piece, usize - given + 1));
  z.next_out = out.get();
  z.avail_out = static_cast<uInt>(room);
  for (;;) {
    if (z.avail_in == 0 && fed < data.size()) {
      // zlib counts its input in 32 bits: hand it over in slices.
      const std::uint64_t slice = std::min<std::uint64_t>(data.size() - fed, 1u << 30);
      z.next_in = const_cast<Bytef*>(data.data() + fed);
      z.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    const int r = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = room - z.avail_out;
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    // What came out before a failure was decoded before it: a stream that
    // passes its claimed size there fails on the size.
    if (given + produced > usize) return fail("size differs from the directory");
    if (r == Z_STREAM_END) {
      stream_end = true;
    } else if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0 && fed < data.size())) {
      // Corrupt data, or the data ended before the stream did.
      return fail("deflate: invalid or corrupt compressed data");
    } else if (r == Z_OK && produced == 0 && z.avail_in == 0 && fed == data.size()) {
      return fail("deflate: invalid or corrupt compressed data");
    }
    if (produced > 0 || stream_end) {
      given += produced;
      crc = libdeflate_crc32(crc, out.get(), produced);
      if (produced == 0) return check_end();
      return std::span<const std::uint8_t>(out.get(), produced);
    }
  }
}

}  // namespace velkora
