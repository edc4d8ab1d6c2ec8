// ZIP archives of named texts, built in memory: one member per input, in
// order, each compressed with raw DEFLATE at level 9 (libdeflate), names
// stored as their UTF-8 bytes with the UTF-8 flag, time stamp 1980-01-01
// 00:00. A plain single-disk archive: no ZIP64 records, data descriptors,
// extra fields or comments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

struct ZipMember {
  std::string_view name;     // stored as is: duplicates, "" and paths are not checked
  std::string_view content;  // the bytes to store
};

// Bounds of an archive without ZIP64 records.
inline constexpr uint64_t kZipMaxMembers = 0xFFFF;       // entries of the directory
inline constexpr uint64_t kZipMaxNameBytes = 0xFFFF;     // bytes of one name
inline constexpr uint64_t kZipMaxField32 = 0xFFFFFFFF;   // sizes and offsets, bytes

// The archive's bytes. Members, a name, a content, a compressed stream, the
// directory size or an offset beyond the bounds above cannot be stored
// without ZIP64: the archive is refused with a text that names the bound and
// the value. Allocates the whole archive; thread-safe.
Result<std::vector<uint8_t>, std::string> build_zip_archive(std::span<const ZipMember> members);

namespace detail {
// build_zip_archive with a smaller bound for the 32-bit fields, so that the
// checks of sizes and offsets can be tried on small inputs.
Result<std::vector<uint8_t>, std::string> build_zip_archive_bounded(
    std::span<const ZipMember> members, uint64_t max_field32);
}  // namespace detail

}  // namespace velkora
