// The decompressors of raster blocks. Each appends to `out` until it holds at
// least `expected` bytes or the input ends; a run or string is always written
// whole, so `out` may end a little longer (never more than 4,096 bytes) than
// `expected`. The caller decides what too little output means.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// TIFF's LZW (codes most significant bit first, early change of the code
// width). Errors: "old-style LZW compression is not supported", "an LZW block
// is corrupt".
Status<std::string> lzw_decode(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out);

// Apple PackBits. Error: "a PackBits block is corrupt" (a run past the input).
Status<std::string> packbits_decode(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out);

// A zlib-wrapped DEFLATE stream with the output limited to `expected` bytes:
// a stream that would give more stops there and is accepted. A damaged or
// truncated stream gives "a Deflate block cannot be decompressed (<status>)".
Status<std::string> inflate_limited(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out);

}  // namespace velkora
