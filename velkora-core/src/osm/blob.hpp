// The outer layer of an OpenStreetMap PBF file: the sequence of blocks
// (4-byte big-endian header length, BlobHeader, Blob), the check of OSMHeader
// blocks, and the decoding of one Blob into the bytes of its block.
//
// Strict about sizes and layout, lenient about content the street build does
// not need: unknown block types, unknown fields and header index data are
// skipped unread. Every error is a short lower-case phrase (the PBF reader
// reports it as "malformed PBF file: " + phrase).
#pragma once

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// Format limits, in bytes.
inline constexpr uint32_t kMaxBlobHeaderBytes = 64u << 10;  // 65,536 accepted, 65,537 refused
inline constexpr uint64_t kMaxBlockBytes = 32u << 20;       // raw data, raw_size, inflated size

// One OSMData block found by the scan: its index among the OSMData blocks
// (0, 1, 2, ... in file order; other blocks take none) and the bytes of its
// Blob message, a view into the file.
struct DataBlob {
  uint32_t index = 0;
  std::span<const uint8_t> blob;
};

// Per-thread inflation state: one libdeflate decompressor and the output
// buffer that holds the latest inflated block. Not thread-safe; a reading
// pass gives each worker its own. Throws std::bad_alloc when the
// decompressor cannot be allocated.
class BlobInflater {
 public:
  BlobInflater();
  ~BlobInflater();
  BlobInflater(const BlobInflater&) = delete;
  BlobInflater& operator=(const BlobInflater&) = delete;

  // Inflates the zlib stream `in` (header and Adler-32 checked) into the
  // buffer, allowing at most `limit` bytes of output. Returns the inflated
  // bytes (valid until the next call), or "zlib: " + what went wrong.
  Result<std::span<const uint8_t>, std::string> inflate(std::span<const uint8_t> in,
                                                        uint64_t limit);

  // Frees the buffer (the next inflate makes a new one).
  void release() noexcept {
    buf_.reset();
    capacity_ = 0;
  }

 private:
  libdeflate_decompressor* d_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t capacity_ = 0;
};

// Walks the blocks of a whole file, checks every OSMHeader block where it
// stands, and lists the OSMData blocks. An empty file gives an empty list.
// Every scan error is found before any OSMData block is decoded. The list
// borrows `file`.
Result<std::vector<DataBlob>, std::string> scan_blobs(std::span<const uint8_t> file);

// Decodes one Blob message into the bytes of its block: a view of `raw`
// inside `blob`, or the inflated `zlib_data` in `inflater`'s buffer (valid
// until its next use). The first of raw and zlib_data decides; a raw_size
// given before zlib_data is the exact inflated size and its limit, else the
// limit is 32 MiB. Thread-safe with one inflater per thread.
Result<std::span<const uint8_t>, std::string> read_blob(std::span<const uint8_t> blob,
                                                        BlobInflater& inflater);

// Checks a HeaderBlock: every required feature must be "OsmSchema-V0.6" or
// "DenseNodes"; nothing else is read.
Status<std::string> read_header_block(std::span<const uint8_t> header);

}  // namespace velkora
