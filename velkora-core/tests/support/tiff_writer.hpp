// A small GeoTIFF / BigTIFF writer for raster tests and fuzz seeds: either
// byte order, strips or tiles, the four compressions (its own LZW and
// PackBits encoders, zlib for Deflate) and predictors 2 and 3. Every entry
// can be replaced or dropped, so that a test can build exactly the broken
// file it needs.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkora::testing {

// One directory entry; `payload` holds its values in the file's byte order.
struct RawEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  // Number of values, not bytes: three SHORTs have count 3 and a payload of 6 bytes.
  uint64_t count = 0;
  std::vector<uint8_t> payload;
};

// The public fields describe the image; a test sets them and calls build(), which changes none of
// them. Samples go through pixel(), encode_row() and compress() into blocks, and the directory is
// written after the blocks because it holds their offsets.
class TiffWriter {
 public:
  bool big_endian = false;
  bool bigtiff = false;
  uint32_t width = 4;
  uint32_t height = 3;
  uint16_t bits = 32;
  uint16_t format = 3;  // 1 unsigned, 2 signed, 3 float
  uint16_t compression = 1;
  uint16_t predictor = 1;
  bool tiled = false;
  uint32_t block_width = 16;  // tiles only; strips are the image width
  uint32_t block_height = 0;  // tile height, or rows per strip (0: the image height)
  uint16_t block_entry_type = 0;  // field type of offsets and byte counts (0: LONG, or LONG8 in BigTIFF)
  std::vector<double> pixels;     // width * height, row-major; zeros when empty
  // Four header numbers (version 1, revision 1.0, 3 keys), then four numbers per key: id,
  // location, count and value. The keys say geographic model, pixel is area, and EPSG 4326.
  std::vector<uint16_t> geokeys = {1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326};
  std::vector<double> scale = {0.5, 0.25, 0.0};
  // Ties the raster's corner (0, 0) to longitude 10, latitude 50. With the default scale and size
  // the image spans 10 to 12 east and 49.25 to 50 north.
  std::vector<double> tie = {0.0, 0.0, 0.0, 10.0, 50.0, 0.0};
  std::optional<std::string> nodata;
  std::map<uint16_t, RawEntry> replace;  // entries that take the place of (or add to) the written ones
  std::vector<uint16_t> drop;             // tags left out
  size_t block_padding = 0;               // bytes of zeros appended to every stored block

  // ---- typed entries -------------------------------------------------------

  RawEntry shorts(uint16_t tag, std::vector<uint64_t> v) const { return ints(tag, 3, 2, v); }
  RawEntry longs(uint16_t tag, std::vector<uint64_t> v) const { return ints(tag, 4, 4, v); }
  RawEntry long8s(uint16_t tag, std::vector<uint64_t> v) const { return ints(tag, 16, 8, v); }
  // `type` is the TIFF field type code and `size` the bytes per value; the caller keeps the two in
  // step. Higher bytes of a value that does not fit are dropped by put().
  RawEntry ints(uint16_t tag, uint16_t type, unsigned size, const std::vector<uint64_t>& v) const {
    RawEntry e{tag, type, v.size(), {}};
    for (uint64_t x : v) put(e.payload, x, size);
    return e;
  }
  RawEntry doubles(uint16_t tag, const std::vector<double>& v) const {
    RawEntry e{tag, 12, v.size(), {}};
    for (double x : v) put(e.payload, std::bit_cast<uint64_t>(x), 8);
    return e;
  }
  // The count is the string's length as given, so a terminating NUL has to be part of `s`.
  RawEntry ascii(uint16_t tag, const std::string& s) const {
    RawEntry e{tag, 2, s.size(), {}};
    e.payload.assign(s.begin(), s.end());
    return e;
  }

  // ---- the file ------------------------------------------------------------

  std::vector<uint8_t> build() const {
    const uint32_t bw = tiled ? block_width : width;
    const uint32_t bh = block_height ? block_height : (tiled ? 16 : height);
    // Rounded up so that a partial block at the edge is included: width 40 with 16-wide tiles
    // gives 3 across.
    const uint32_t across = (width + bw - 1) / bw, down = (height + bh - 1) / bh;
    // Space for the header; the directory's offset is filled in at the very end, once it is known.
    std::vector<uint8_t> out(bigtiff ? 16 : 8, 0);
    out[0] = out[1] = big_endian ? 'M' : 'I';
    std::vector<uint8_t> tmp;
    put(tmp, bigtiff ? 43 : 42, 2);
    std::copy(tmp.begin(), tmp.end(), out.begin() + 2);
    // BigTIFF states its offset size, 8 bytes, followed by two zero bytes.
    if (bigtiff) {
      tmp.clear();
      put(tmp, 8, 2);
      std::copy(tmp.begin(), tmp.end(), out.begin() + 4);
    }

    std::vector<uint64_t> offsets, counts;
    for (uint32_t br = 0; br < down; ++br)
      for (uint32_t bc = 0; bc < across; ++bc) {
        // The last strip holds only the rows left: height 10 with 4 rows per strip gives 4, 4 and
        // 2. Tiles are always full size, and pixel() supplies zeros beyond the image.
        const uint32_t rows = tiled ? bh : std::min(bh, height - br * bh);
        std::vector<uint8_t> raw;
        for (uint32_t r = 0; r < rows; ++r) {
          std::vector<uint8_t> row = encode_row(br * bh + r, bc * bw, bw);
          raw.insert(raw.end(), row.begin(), row.end());
        }
        std::vector<uint8_t> stored = compress(raw);
        // The padding follows the compressed data and is included in the byte count.
        stored.resize(stored.size() + block_padding, 0);
        offsets.push_back(out.size());
        counts.push_back(stored.size());
        out.insert(out.end(), stored.begin(), stored.end());
      }

    const uint16_t bt = block_entry_type ? block_entry_type : (bigtiff ? 16 : 4);
    const unsigned bsize = bt == 3 ? 2 : bt == 4 ? 4 : 8;
    std::map<uint16_t, RawEntry> entries;
    auto add = [&](RawEntry e) { entries[e.tag] = std::move(e); };
    // SHORT where the value fits, as GDAL writes them; LONG otherwise.
    auto dim = [&](uint16_t tag, uint64_t v) { return v <= 0xFFFF ? shorts(tag, {v}) : longs(tag, {v}); };
    add(dim(256, width));
    add(dim(257, height));
    add(shorts(258, {bits}));
    add(shorts(259, {compression}));
    add(shorts(262, {1}));
    add(shorts(277, {1}));
    add(shorts(284, {1}));
    if (predictor != 1) add(shorts(317, {predictor}));
    add(shorts(339, {format}));
    if (tiled) {
      add(dim(322, bw));
      add(dim(323, bh));
      add(ints(324, bt, bsize, offsets));
      add(ints(325, bt, bsize, counts));
    } else {
      add(dim(278, bh));
      add(ints(273, bt, bsize, offsets));
      add(ints(279, bt, bsize, counts));
    }
    add(doubles(33550, scale));
    add(doubles(33922, tie));
    {
      std::vector<uint64_t> k(geokeys.begin(), geokeys.end());
      add(shorts(34735, k));
    }
    if (nodata) add(ascii(42113, *nodata + std::string(1, '\0')));
    // Dropping comes before replacing, so a tag named in both ends up in the file.
    for (uint16_t t : drop) entries.erase(t);
    for (const auto& [t, e] : replace) entries[t] = e;

    // Out-of-line values first, then the directory.
    const size_t field = bigtiff ? 8 : 4;
    std::map<uint16_t, uint64_t> where;
    for (const auto& [t, e] : entries)
      if (e.payload.size() > field) {
        // TIFF wants values and directories to start at even offsets.
        if (out.size() % 2) out.push_back(0);
        where[t] = out.size();
        out.insert(out.end(), e.payload.begin(), e.payload.end());
      }
    if (out.size() % 2) out.push_back(0);
    const uint64_t ifd = out.size();
    std::vector<uint8_t> d;
    put(d, entries.size(), bigtiff ? 8 : 2);
    // The map yields its keys in ascending order, as TIFF asks of a directory. The tag written is
    // the entry's own, so a replacement filed under a different key can produce an unsorted or
    // duplicate tag.
    for (const auto& [t, e] : entries) {
      put(d, e.tag, 2);
      put(d, e.type, 2);
      put(d, e.count, bigtiff ? 8 : 4);
      // A value that fits is stored in the field itself, from its first byte on: a big-endian
      // SHORT 7 becomes 00 07 00 00. Larger payloads leave their offset here instead.
      std::vector<uint8_t> value(field, 0);
      if (e.payload.size() > field) {
        value.clear();
        put(value, where[t], static_cast<unsigned>(field));
      } else {
        std::copy(e.payload.begin(), e.payload.end(), value.begin());
      }
      d.insert(d.end(), value.begin(), value.end());
    }
    put(d, 0, bigtiff ? 8 : 4);  // no next directory
    out.insert(out.end(), d.begin(), d.end());
    tmp.clear();
    put(tmp, ifd, bigtiff ? 8 : 4);
    std::copy(tmp.begin(), tmp.end(), out.begin() + (bigtiff ? 8 : 4));
    return out;
  }

  // Stores a number of `size` bytes in the file's byte order.
  void put(std::vector<uint8_t>& b, uint64_t v, unsigned size) const {
    // The value 0x0102 in 2 bytes is written 01 02 in big-endian order and 02 01 in little-endian
    // order.
    for (unsigned i = 0; i < size; ++i) {
      const unsigned shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
      b.push_back(static_cast<uint8_t>(v >> shift));
    }
  }

  // ---- encoders (public for the codec tests) ------------------------------------

  static std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    unsigned n_acc = 0;
    // Widths grow one code early, as TIFF's LZW variant does: 10 bits start when the next free
    // code is 511, not 512.
    auto width_for = [](uint32_t next) { return next < 511 ? 9u : next < 1023 ? 10u : next < 2047 ? 11u : 12u; };
    uint32_t since_clear = 0;  // codes written since the last Clear
    auto emit = [&](uint32_t code) {
      // Tracks the decoder's table, which gains nothing from the first code after a Clear and one
      // entry from each later code. After 254 codes the next free code is 511, so the 255th is the
      // first written with 10 bits.
      const uint32_t dec_next = 258 + (since_clear > 0 ? since_clear - 1 : 0);
      const unsigned w = width_for(dec_next);
      acc = (acc << w) | code;
      n_acc += w;
      while (n_acc >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n_acc - 8)));
        n_acc -= 8;
      }
      ++since_clear;
    };
    // The Clear code is still written at the current width; only the code after it returns to 9
    // bits.
    auto clear = [&] {
      const uint32_t dec_next = 258 + (since_clear > 0 ? since_clear - 1 : 0);
      const unsigned w = width_for(dec_next);
      acc = (acc << w) | 256;
      n_acc += w;
      while (n_acc >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n_acc - 8)));
        n_acc -= 8;
      }
      since_clear = 0;
    };
    std::unordered_map<uint32_t, uint32_t> dict;
    clear();
    if (!in.empty()) {
      uint32_t w = in[0];
      for (size_t i = 1; i < in.size(); ++i) {
        // The code of the prefix and the next byte together identify a string, so the table needs
        // no actual strings.
        const uint32_t key = (w << 8) | in[i];
        auto it = dict.find(key);
        if (it != dict.end()) {
          w = it->second;
          continue;
        }
        emit(w);
        // emit() has already counted the code just written, so the first new string after a Clear
        // gets 258.
        const uint32_t code = 258 + since_clear - 1;
        dict[key] = code;
        // Restarting here keeps codes within 12 bits. The dictionary is emptied along with the
        // decoder's table, and the current byte begins a new string.
        if (code >= 4093) {
          clear();
          dict.clear();
        }
        w = in[i];
      }
      emit(w);
    }
    emit(257);
    // Pads the last byte with zero bits. Empty input gives Clear and end code, 18 bits, hence the
    // three bytes 80 40 40.
    if (n_acc) out.push_back(static_cast<uint8_t>(acc << (8 - n_acc)));
    return out;
  }

  static std::vector<uint8_t> packbits_encode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < in.size()) {
      size_t run = 1;
      while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
      // Runs shorter than 3 go into a literal. A run's header is 1 minus its length as a signed
      // byte: 7 7 7 1 2 becomes FE 07 01 01 02.
      if (run >= 3) {
        out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - static_cast<int>(run))));
        out.push_back(in[i]);
        i += run;
        continue;
      }
      size_t lit = 0;
      while (i + lit < in.size() && lit < 128) {
        // Ends the literal where three equal bytes begin, leaving them to the run branch. This
        // cannot happen at the first byte, as a run there would already have been taken, so each
        // pass advances.
        if (i + lit + 2 < in.size() && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]) break;
        ++lit;
      }
      out.push_back(static_cast<uint8_t>(lit - 1));
      out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(i + lit));
      i += lit;
    }
    return out;
  }

  static std::vector<uint8_t> zlib_encode(const std::vector<uint8_t>& in) {
    // compressBound gives the worst case; compress2 then sets n to the size really used.
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(n);
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 9) != Z_OK)
      throw std::runtime_error("compress2 failed");
    out.resize(n);
    return out;
  }

 private:
  double pixel(uint32_t r, uint32_t c) const {
    // Positions outside the image are tile padding and read as 0. A non-empty `pixels` that is too
    // short makes at() throw.
    if (r >= height || c >= width || pixels.empty()) return 0.0;
    return pixels.at(static_cast<size_t>(r) * width + c);
  }

  uint64_t sample_bits(double v) const {
    if (format == 3) return bits == 32 ? std::bit_cast<uint32_t>(static_cast<float>(v)) : std::bit_cast<uint64_t>(v);
    // 64 bits is a case of its own because shifting by the full width is undefined. Going through
    // int64_t keeps negative samples in two's complement: -1 in 16 bits becomes 0xFFFF.
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    return static_cast<uint64_t>(static_cast<int64_t>(v)) & mask;
  }

  // One row of a block, predictor applied.
  std::vector<uint8_t> encode_row(uint32_t r, uint32_t c0, uint32_t n) const {
    const unsigned size = bits / 8;
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    std::vector<uint64_t> v(n);
    for (uint32_t c = 0; c < n; ++c) v[c] = sample_bits(pixel(r, c0 + c));
    std::vector<uint8_t> out;
    // Groups the bytes by significance, highest first whatever the file's byte order, then takes
    // differences between neighbouring bytes over the whole row. The result is already bytes, so
    // put() is not used.
    if (predictor == 3) {
      std::vector<uint8_t> shuffled(static_cast<size_t>(n) * size);
      for (uint32_t c = 0; c < n; ++c)
        for (unsigned k = 0; k < size; ++k) shuffled[c + static_cast<size_t>(k) * n] = static_cast<uint8_t>(v[c] >> (8 * (size - 1 - k)));
      // Runs from the end so that each byte is reduced by its neighbour's original value, not by a
      // difference.
      for (size_t i = shuffled.size(); i-- > 1;) shuffled[i] = static_cast<uint8_t>(shuffled[i] - shuffled[i - 1]);
      return shuffled;
    }
    // Differences of whole samples, also taken from the right; the mask wraps them to the sample
    // width, so 5, 3 in 8 bits becomes 5, 254.
    if (predictor == 2)
      for (uint32_t c = n; c-- > 1;) v[c] = (v[c] - v[c - 1]) & mask;
    for (uint64_t x : v) put(out, x, size);
    return out;
  }

  std::vector<uint8_t> compress(const std::vector<uint8_t>& raw) const {
    switch (compression) {
      case 5:
        return lzw_encode(raw);
      case 8:
      case 32946:
        return zlib_encode(raw);
      case 32773:
        return packbits_encode(raw);
      // Any other code stores the bytes unchanged while the directory still states that code.
      default:
        return raw;
    }
  }
};

}  // namespace velkora::testing
