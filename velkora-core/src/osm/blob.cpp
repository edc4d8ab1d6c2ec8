/*
 * Walks the length-prefixed blobs of an OSM PBF file and unpacks their payloads. scan_blobs makes
 * one pass over the file bytes: it records each OSMData blob still packed, and unpacks an
 * OSMHeader blob on the spot so that an unsupported required feature fails the scan. read_blob
 * unpacks a single blob, handing raw data back as a view of its input and zlib data as a view of
 * the inflater's buffer. That buffer is reused, so a result must be consumed before the same
 * BlobInflater inflates again. Malformed input comes back as an error string; a failed
 * decompressor allocation throws.
 */
#include "osm/blob.hpp"

#include <new>

#include "osm/proto.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr std::string_view kExpectedVarint = "expected a varint field";
constexpr std::string_view kExpectedBytes = "expected a length-delimited field";

bool equals(std::span<const uint8_t> bytes, std::string_view text) noexcept {
  return bytes.size() == text.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == text;
}

}  // namespace

BlobInflater::BlobInflater() : d_(libdeflate_alloc_decompressor()) {
  if (!d_) throw std::bad_alloc();
}

BlobInflater::~BlobInflater() { libdeflate_free_decompressor(d_); }

Result<std::span<const uint8_t>, std::string> BlobInflater::inflate(std::span<const uint8_t> in,
                                                                    uint64_t limit) {
  // The buffer only grows: one block per thread at a time, sized by the
  // largest limit met. Left uninitialised: the decompressor writes it.
  size_t need = static_cast<size_t>(limit > 0 ? limit : 1);
  // A limit of 0 still asks for one byte, so the first call always allocates and the decompressor
  // gets a real pointer.
  if (need > capacity_) {
    buf_ = std::make_unique_for_overwrite<uint8_t[]>(need);
    // Set only after the allocation succeeded: if it throws, the old buffer and its capacity still
    // agree.
    capacity_ = need;
  }
  size_t actual = 0;
  // Passing &actual lets a stream shorter than the limit succeed; the caller compares the size
  // where it matters.
  libdeflate_result r = libdeflate_zlib_decompress(d_, in.data(), in.size(), buf_.get(),
                                                   static_cast<size_t>(limit), &actual);
  switch (r) {
    case LIBDEFLATE_SUCCESS:
      return std::span<const uint8_t>(buf_.get(), actual);
    case LIBDEFLATE_BAD_DATA:
      return err(std::string("zlib: invalid or truncated stream, or checksum mismatch"));
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return err("zlib: the stream inflates to more than " + std::to_string(limit) + " bytes");
    case LIBDEFLATE_SHORT_OUTPUT:
      break;
  }
  return err(std::string("zlib: the stream ended before the expected size"));
}

// Fields are taken in stream order and the first payload field ends the read, so raw_size bounds
// the zlib data only when it comes before it.
Result<std::span<const uint8_t>, std::string> read_blob(std::span<const uint8_t> blob,
                                                        BlobInflater& inflater) {
  ProtoCursor c(blob);
  bool have_raw_size = false;
  uint64_t raw_size = 0;
  for (;;) {
    auto r = read_field(c);
    if (!r.ok()) return err(std::move(r).error());
    if (!r->has_value()) return err(std::string("blob without data"));
    const ProtoField& f = **r;
    switch (f.number) {
      case 1:
        if (!f.is_bytes()) return err(std::string(kExpectedBytes));
        if (f.value.bytes.size() > kMaxBlockBytes)
          return err(std::string("raw blob larger than 32 MiB"));
        return f.value.bytes;
      case 2:
        if (!f.is_varint()) return err(std::string(kExpectedVarint));
        if (f.value.varint > kMaxBlockBytes)
          return err("blob raw_size " + std::to_string(f.value.varint) + " exceeds 32 MiB");
        have_raw_size = true;
        raw_size = f.value.varint;
        break;
      case 3: {
        if (!f.is_bytes()) return err(std::string(kExpectedBytes));
        // With raw_size 100, a stream of 120 bytes fails inside inflate for lack of space, and one
        // of 90 bytes fails the size comparison below.
        uint64_t limit = have_raw_size ? raw_size : kMaxBlockBytes;
        VK_TRY(auto out, inflater.inflate(f.value.bytes, limit));
        if (have_raw_size && out.size() != raw_size)
          return err(std::string("decompressed blob size differs from raw_size"));
        return out;
      }
      case 4:
      case 6:
      case 7:
        return err(std::string("only raw and zlib blobs are supported (found lzma/lz4/zstd)"));
      default:
        break;  // field 5 (obsolete bzip2) and unknown fields
    }
  }
}

// Only field 4, the required features, is examined; a header that lists none is accepted.
Status<std::string> read_header_block(std::span<const uint8_t> header) {
  ProtoCursor c(header);
  for (;;) {
    auto r = read_field(c);
    if (!r.ok()) return err(std::move(r).error());
    if (!r->has_value()) return Unit{};
    const ProtoField& f = **r;
    if (f.number != 4) continue;
    if (!f.is_bytes()) return err(std::string(kExpectedBytes));
    std::string feature = repair_utf8(
        std::string_view(reinterpret_cast<const char*>(f.value.bytes.data()), f.value.bytes.size()));
    if (feature != "OsmSchema-V0.6" && feature != "DenseNodes")
      return err("unsupported required feature '" + feature + "'");
  }
}

Result<std::vector<DataBlob>, std::string> scan_blobs(std::span<const uint8_t> file) {
  std::vector<DataBlob> out;
  const uint64_t size = file.size();
  uint64_t offset = 0;
  std::unique_ptr<BlobInflater> inflater;  // made at the first OSMHeader block
  uint32_t next_index = 0;
  while (offset < size) {
    if (size - offset < 4) return err(std::string("truncated blob header length"));
    const uint8_t* p = file.data() + offset;
    // The length is big-endian: bytes 0, 0, 1, 2 give 258. The casts keep the shift by 24 out of
    // signed int.
    uint32_t len = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    if (len > kMaxBlobHeaderBytes) return err(std::string("blob header larger than 64 KiB"));
    // The check above guarantees at least 4 bytes left, so this subtraction cannot wrap.
    if (len > size - offset - 4) return err(std::string("truncated blob header"));

    ProtoCursor c(p + 4, len);
    // Stays empty when the header has no type; such a blob matches neither name below and is
    // skipped, as unknown types are.
    std::span<const uint8_t> type;
    bool have_datasize = false;
    uint64_t datasize = 0;
    for (;;) {
      auto r = read_field(c);
      if (!r.ok()) return err(std::move(r).error());
      if (!r->has_value()) break;
      const ProtoField& f = **r;
      if (f.number == 1) {
        if (!f.is_bytes()) return err(std::string(kExpectedBytes));
        type = f.value.bytes;
      } else if (f.number == 3) {
        if (!f.is_varint()) return err(std::string(kExpectedVarint));
        datasize = f.value.varint;
        have_datasize = true;
      }
    }
    if (!have_datasize) return err(std::string("blob header without datasize"));

    uint64_t start = offset + 4 + len;  // <= size
    // Compared by subtraction because datasize can be any 64-bit value and start + datasize could
    // wrap.
    if (datasize > size - start)
      return err("blob of " + std::to_string(datasize) + " bytes runs past the end of the file");
    std::span<const uint8_t> blob(file.data() + start, static_cast<size_t>(datasize));

    if (equals(type, "OSMData")) {
      // Indices number the data blobs alone, in file order. The span points into the file's bytes,
      // which must outlive the result.
      out.push_back({next_index++, blob});
    } else if (equals(type, "OSMHeader")) {
      if (!inflater) inflater = std::make_unique<BlobInflater>();
      VK_TRY(auto header, read_blob(blob, *inflater));
      VK_CHECK(read_header_block(header));
    }
    // At most size after the check above, and at least 4 bytes further on, so the loop ends.
    offset = start + datasize;
  }
  return out;
}

}  // namespace velkora
