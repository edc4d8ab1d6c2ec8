// The TIFF and BigTIFF directory reader and the GeoTIFF checks. Only the first
// image directory is read; overviews, masks and further images are ignored.
#include "elevation/tiff.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "numerics/number_text.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr const char* kTruncated = "the file is truncated (an offset points past its end)";

// Tags.
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kFillOrder = 266;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kPredictor = 317;
constexpr uint16_t kTileWidth = 322;
constexpr uint16_t kTileLength = 323;
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
constexpr uint16_t kSampleFormat = 339;
constexpr uint16_t kModelPixelScale = 33550;
constexpr uint16_t kModelTiepoint = 33922;
constexpr uint16_t kModelTransformation = 34264;
constexpr uint16_t kGeoKeyDirectory = 34735;
constexpr uint16_t kGdalNoData = 42113;

// Its value decides where the tie point sits in the corner pixel: 1 puts it on the pixel's outer
// corner, 2 on its centre.
constexpr uint64_t kRasterTypeKey = 1025;
constexpr size_t kMaxNoDataChars = 64;

// Size in bytes of one value of a TIFF field type; 0 for types this reader
// does not know (their entries keep the value field's position and fail when
// read).
uint64_t type_size(uint16_t type) {
  static constexpr uint8_t sizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  // The bound check comes first because the type number is read straight from the file and can be
  // anything up to 65535.
  return type < 19 ? sizes[type] : 0;
}

// ASCII, rational and floating-point types are left out. Every type accepted here has a size of 1,
// 2, 4 or 8 in type_size(), which read_uint() and the sign test in entry_integers() depend on.
bool is_integer_type(uint16_t t) {
  return t == 1 || t == 3 || t == 4 || t == 6 || t == 7 || t == 8 || t == 9 || t == 13 || t == 16 || t == 17 ||
         t == 18;
}
bool is_signed_type(uint16_t t) { return t == 6 || t == 8 || t == 9 || t == 17; }

// pos + n without overflow, when the sum stays within `len`.
bool fits(uint64_t pos, uint64_t n, uint64_t len) { return pos <= len && n <= len - pos; }

// count * size without overflow.
std::optional<uint64_t> mul(uint64_t count, uint64_t size) {
  // The limit is tested by division before multiplying, since an unsigned product would wrap
  // silently and could then pass a later bounds check. The test for zero guards the division.
  if (size != 0 && count > std::numeric_limits<uint64_t>::max() / size) return std::nullopt;
  return count * size;
}

// Unsigned number of `size` bytes (1, 2, 4 or 8) at `pos`, in the file's order.
std::optional<uint64_t> read_uint(std::span<const uint8_t> b, bool big, uint64_t pos, unsigned size) {
  // Callers dereference the result without a check only where they have already proved that the
  // whole range lies in the file.
  if (!fits(pos, size, b.size())) return std::nullopt;
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    // Bytes are taken from the most significant down, whatever the file's order. For the
    // little-endian pair 2A 00, i = 0 picks the byte at pos + 1 (00) and i = 1 the one at pos
    // (2A), giving 42.
    const uint64_t byte = b[pos + (big ? i : size - 1 - i)];
    v = (v << 8) | byte;
  }
  return v;
}

std::string str(uint64_t v) { return std::to_string(v); }

struct Directory {
  std::vector<TiffEntry> entries;
  // With a repeated tag the first entry wins. The pointer refers into `entries`, so the directory
  // must be fully built before the first lookup and must outlive the pointer.
  const TiffEntry* find(uint16_t tag) const {
    for (const auto& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
};

// The first integer of a tag; a missing optional tag gives `fallback`.
Result<uint64_t, std::string> first_integer(const ElevationRaster& f, const Directory& dir, uint16_t tag,
                                            std::optional<uint64_t> fallback) {
  const TiffEntry* e = dir.find(tag);
  if (!e) {
    // The fallback covers only an absent tag. One that is present but empty, truncated or of the
    // wrong type is still an error, so a damaged file is not read with default settings.
    if (fallback) return *fallback;
    return err("the required tag " + str(tag) + " is missing");
  }
  VK_TRY(auto values, entry_integers(f, *e));
  if (values.empty()) return err("tag " + str(tag) + " is empty");
  return values[0];
}

// Unicode White_Space at the start of `s` (valid UTF-8): its length, or 0.
size_t space_at(std::string_view s, size_t i) {
  // `i` must be below s.size() and at the start of a character; callers test for an empty text
  // first.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto cp = [&](size_t n) -> uint32_t {
    // A sequence cut off by the end of the text yields 0, which is not in the list of spaces
    // below.
    if (i + n > s.size()) return 0;
    uint32_t v = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return v;
  };
  const size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (c < 0xC0) return 0;
  // The no-break space is C2 A0: n is 2, C2 & 1F gives 2, and (2 << 6) | 20 gives A0, so the
  // result is 2 bytes.
  const uint32_t u = cp(n);
  const bool space = u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
                     u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
  return space ? n : 0;
}

// Length of the white space that ends `s` (valid UTF-8).
size_t trailing_space(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Steps back over continuation bytes (10xxxxxx) to the first byte of the last character,
    // because space_at() can only decode forwards.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (space_at(s, start) != end - start) break;
    end = start;
  }
  return s.size() - end;
}

// Only `a` is folded to lower case, so `b` must be given in lower case. Letters outside ASCII are
// compared as they are.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// A decimal floating-point number: optional sign, then "inf", "infinity" or
// "nan" in any case, or digits with an optional fraction (either side of the
// point may be empty, not both) and an optional exponent.
std::optional<double> parse_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The words are matched after the sign is removed, so "-inf" and "+Infinity" both work.
  if (ieq(s, "inf") || ieq(s, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // A NaN compares unequal even to itself, so code that matches samples against this value needs a
  // separate NaN test. The sign is dropped.
  if (ieq(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0, int_digits = 0, frac_digits = 0;
  auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  while (digit(i)) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++frac_digits;
  }
  // Accepts "5." and ".5" but refuses ".", a lone sign and the empty text.
  if (int_digits + frac_digits == 0) return std::nullopt;
  const size_t mantissa_end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark needs at least one digit, so "1e" and "1e+" are refused. The scan for an
    // out-of-range number below relies on this when it reads the character after the mark.
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  // The sign is already gone, which matters because from_chars does not accept a leading plus. The
  // grammar was checked above, so it has to consume the whole text.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves `v` unchanged, so the
  // two have to be told apart here.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: decide by the decimal exponent.
    int64_t lead = -1;  // position of the first non-zero digit relative to the point
    // Counts down one decimal place per digit, so the digit just before the point is at 0 and the
    // one just after it at -1. In "0.001e-400" the 1 is at -3, the sum with the exponent is -403
    // and the result is 0; "1e400" gives 0 + 400 and so infinity.
    int64_t pos = static_cast<int64_t>(int_digits);
    for (size_t k = 0; k < mantissa_end; ++k) {
      if (s[k] == '.') continue;
      --pos;
      if (s[k] != '0') {
        lead = pos;
        break;
      }
    }
    int64_t exp = 0;
    if (mantissa_end < s.size()) {
      size_t k = mantissa_end + 1;
      bool neg = false;
      if (s[k] == '+' || s[k] == '-') neg = s[k++] == '-';
      // Stopping once the value reaches 100000 keeps a long exponent from overflowing. The exact
      // value no longer matters then, as the text has at most 64 characters and the leading
      // digit's position cannot outweigh it.
      for (; k < s.size() && exp < 100000; ++k) exp = exp * 10 + (s[k] - '0');
      if (neg) exp = -exp;
    }
    v = lead + exp >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// GDAL_NODATA: ASCII, 1 to 64 bytes, valid UTF-8, a number once trailing NULs
// and then surrounding white space are dropped. Anything else means no
// no-data value; this never fails the reading.
std::optional<double> no_data_value(const ElevationRaster& f, const Directory& dir) {
  const TiffEntry* e = dir.find(kGdalNoData);
  // Type 2 is ASCII, one byte per character, so the count is also the length in bytes.
  if (!e || e->type != 2 || e->count < 1 || e->count > kMaxNoDataChars) return std::nullopt;
  if (!fits(e->values_pos, e->count, f.bytes.size())) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(f.bytes.data() + e->values_pos), e->count);
  // Has to come before any trimming, because space_at() and trailing_space() assume valid UTF-8.
  if (!is_valid_utf8(text)) return std::nullopt;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  while (!text.empty()) {
    const size_t n = space_at(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  // Text made of white space alone is empty by now; trailing_space() then gives 0 and
  // parse_decimal() returns nothing.
  text.remove_suffix(trailing_space(text));
  return parse_decimal(text);
}

}  // namespace

Result<std::vector<uint64_t>, std::string> entry_integers(const ElevationRaster& f, const TiffEntry& e) {
  if (!is_integer_type(e.type))
    return err("tag " + str(e.tag) + " has type " + str(e.type) + ", not an integer type");
  const uint64_t size = type_size(e.type);
  const auto total = mul(e.count, size);
  // Besides guarding the reads below, this bounds the reservation: each value takes at least one
  // byte, so a forged count cannot ask for more elements than the file has bytes.
  if (!total || !fits(e.values_pos, *total, f.bytes.size()))
    return err("tag " + str(e.tag) + " is truncated (its values run past the end of the file)");
  const bool big = f.byte_order == ByteOrder::Big;
  std::vector<uint64_t> out;
  out.reserve(static_cast<size_t>(e.count));
  for (uint64_t i = 0; i < e.count; ++i) {
    uint64_t v = *read_uint(f.bytes, big, e.values_pos + i * size, static_cast<unsigned>(size));
    if (is_signed_type(e.type)) {
      // The top bit of a value of this size, such as 0x8000 for two bytes. Since negative values
      // are refused, the remaining ones need no sign extension.
      const uint64_t sign = uint64_t{1} << (8 * size - 1);
      if (v & sign) return err("tag " + str(e.tag) + " is negative");
    }
    out.push_back(v);
  }
  return out;
}

Result<std::vector<double>, std::string> entry_doubles(const ElevationRaster& f, const TiffEntry& e) {
  if (e.type != 12) return err("tag " + str(e.tag) + " has type " + str(e.type) + ", not DOUBLE");
  const auto total = mul(e.count, 8);
  if (!total || !fits(e.values_pos, *total, f.bytes.size()))
    return err("tag " + str(e.tag) + " is truncated (its values run past the end of the file)");
  const bool big = f.byte_order == ByteOrder::Big;
  std::vector<double> out;
  out.reserve(static_cast<size_t>(e.count));
  for (uint64_t i = 0; i < e.count; ++i)
    out.push_back(std::bit_cast<double>(*read_uint(f.bytes, big, e.values_pos + i * 8, 8)));
  return out;
}

std::optional<uint64_t> entry_value(const ElevationRaster& f, const TiffEntry& e, uint64_t i) {
  // Any type other than SHORT and LONG is read as 8 bytes, so the caller must pass a checked
  // entry. parse_geotiff() admits only types 3, 4 and 16 for the block offsets and byte counts it
  // stores.
  const unsigned size = e.type == 3 ? 2 : e.type == 4 ? 4 : 8;
  const auto off = mul(i, size);
  // `i` is not compared with the entry's count; only arithmetic overflow and the end of the file
  // are caught.
  if (!off || *off > std::numeric_limits<uint64_t>::max() - e.values_pos) return std::nullopt;
  return read_uint(f.bytes, f.byte_order == ByteOrder::Big, e.values_pos + *off, size);
}

Result<ElevationRaster, std::string> parse_geotiff(std::span<const uint8_t> bytes) {
  ElevationRaster r;
  // The entry helpers read through `r`, so its bytes and byte order must be set before the first
  // of them is called.
  r.bytes = bytes;
  const uint64_t len = bytes.size();

  // File header.
  if (len < 2 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
    return err(std::string("not a TIFF file (it does not start with II or MM)"));
  r.byte_order = bytes[0] == 'M' ? ByteOrder::Big : ByteOrder::Little;
  const bool big = r.byte_order == ByteOrder::Big;
  auto u16 = [&](uint64_t pos) { return read_uint(bytes, big, pos, 2); };
  auto u32 = [&](uint64_t pos) { return read_uint(bytes, big, pos, 4); };
  auto u64 = [&](uint64_t pos) { return read_uint(bytes, big, pos, 8); };

  const auto version = u16(2);
  if (!version) return err(std::string(kTruncated));
  // 42 marks a classic TIFF with 32-bit offsets, 43 a BigTIFF with 64-bit ones. The number is read
  // in the file's own order, so the byte order must be known first.
  if (*version != 42 && *version != 43) return err("not a TIFF file (version " + str(*version) + ")");
  r.bigtiff = *version == 43;
  uint64_t ifd;
  if (!r.bigtiff) {
    const auto o = u32(4);
    if (!o) return err(std::string(kTruncated));
    ifd = *o;
  } else {
    const auto offset_size = u16(4);
    if (!offset_size) return err(std::string(kTruncated));
    if (*offset_size != 8) return err(std::string("a BigTIFF file with an offset size other than 8"));
    const auto o = u64(8);
    if (!o) return err(std::string(kTruncated));
    ifd = *o;
  }
  // The header takes 8 bytes in a classic file (order, version, 4-byte offset) and 16 in a
  // BigTIFF, whose 8-byte offset starts at byte 8.
  if (ifd < (r.bigtiff ? 16u : 8u)) return err(std::string("the first image directory overlaps the file header"));

  // Image directory.
  uint64_t n_entries, first, entry_size;
  if (!r.bigtiff) {
    const auto n = u16(ifd);
    if (!n) return err(std::string(kTruncated));
    n_entries = *n;
    // Cannot overflow: the entry count was just read at `ifd`, so these bytes lie within the file.
    first = ifd + 2;
    // Tag 2, type 2, count 4 and value field 4 bytes; in a BigTIFF the last two take 8 bytes each,
    // which makes 20.
    entry_size = 12;
  } else {
    const auto n = u64(ifd);
    if (!n) return err(std::string(kTruncated));
    n_entries = *n;
    first = ifd + 8;
    entry_size = 20;
  }
  // Checked for the directory as a whole, which is why the loop below can dereference each read
  // and why the reservation is bounded by the file size.
  const auto dir_bytes = mul(n_entries, entry_size);
  if (!dir_bytes || !fits(first, *dir_bytes, len))
    return err(std::string("the image directory runs past the end of the file"));

  Directory dir;
  dir.entries.reserve(static_cast<size_t>(n_entries));
  const uint64_t field_size = r.bigtiff ? 8 : 4;
  for (uint64_t i = 0; i < n_entries; ++i) {
    const uint64_t p = first + i * entry_size;
    TiffEntry e;
    e.tag = static_cast<uint16_t>(*u16(p));
    e.type = static_cast<uint16_t>(*u16(p + 2));
    e.count = r.bigtiff ? *u64(p + 4) : *u32(p + 4);
    const uint64_t field = p + (r.bigtiff ? 12 : 8);
    e.values_pos = field;
    const uint64_t size = type_size(e.type);
    if (size != 0) {
      const auto total = mul(e.count, size);
      // Values that fit stay in the field itself; otherwise the field holds their offset. Three
      // SHORTs take 6 bytes, so they are stored elsewhere in a classic file but inline in a
      // BigTIFF. The offset is not checked here, so a bad one in an unused tag does no harm;
      // whoever reads the values checks it.
      if (!total || *total > field_size) e.values_pos = r.bigtiff ? *u64(field) : *u32(field);
    }
    dir.entries.push_back(e);
  }

  // Image description.
  constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();
  VK_TRY(const uint64_t width, first_integer(r, dir, kImageWidth, std::nullopt));
  VK_TRY(const uint64_t height, first_integer(r, dir, kImageLength, std::nullopt));
  if (width < 1 || width > kMaxU32 || height < 1 || height > kMaxU32)
    return err("an image of " + str(width) + " by " + str(height) + " pixels");
  r.width = static_cast<uint32_t>(width);
  r.height = static_cast<uint32_t>(height);

  VK_TRY(const uint64_t spp, first_integer(r, dir, kSamplesPerPixel, 1));
  // With a single band, the first value of the per-band tags read next describes every sample.
  if (spp != 1) return err(str(spp) + " bands (samples per pixel); an elevation raster must have one band");

  // The default of 1 bit matches none of the accepted combinations, so a file without this tag is
  // refused below.
  VK_TRY(const uint64_t bits, first_integer(r, dir, kBitsPerSample, 1));
  VK_TRY(const uint64_t format, first_integer(r, dir, kSampleFormat, 1));
  const std::string sixty_four = "64-bit integer samples are not supported; use 16 or 32-bit integers or floats";
  // Format 1 is unsigned, 2 signed and 3 floating point. Decoded samples are kept as doubles,
  // which hold every 32-bit integer exactly but not every 64-bit one.
  if (format == 1 && (bits == 8 || bits == 16 || bits == 32)) {
    r.sample_kind = SampleKind::Unsigned;
  } else if (format == 1 && bits == 64) {
    return err(sixty_four);
  } else if (format == 2 && (bits == 16 || bits == 32)) {
    r.sample_kind = SampleKind::Signed;
  } else if (format == 2 && bits == 8) {
    return err(std::string("signed 8-bit samples are not supported; use 16-bit integers or floats"));
  } else if (format == 2 && bits == 64) {
    return err(sixty_four);
  } else if (format == 3 && (bits == 32 || bits == 64)) {
    r.sample_kind = SampleKind::Float;
  } else {
    return err("samples of " + str(bits) + " bits with sample format " + str(format) +
               " are not supported (only 8, 16, 32 or 64-bit integers and 32 or 64-bit floats)");
  }
  r.bits_per_sample = static_cast<uint32_t>(bits);

  VK_TRY(const uint64_t photometric, first_integer(r, dir, kPhotometric, 1));
  if (photometric > 1)
    return err("photometric interpretation " + str(photometric) + " is not supported (only grey levels)");
  VK_TRY(const uint64_t fill_order, first_integer(r, dir, kFillOrder, 1));
  if (fill_order != 1) return err(std::string("fill order 2 (least significant bit first) is not supported"));
  // Read for its failures only: with one band both planar layouts are the same.
  VK_TRY(const uint64_t planar, first_integer(r, dir, kPlanarConfiguration, 1));
  (void)planar;

  VK_TRY(const uint64_t compression, first_integer(r, dir, kCompression, 1));
  switch (compression) {
    case 1:
      r.compression = TiffCompression::Uncompressed;
      break;
    case 5:
      r.compression = TiffCompression::Lzw;
      break;
    case 8:
    // Two codes are in use for the same Deflate method.
    case 32946:
      r.compression = TiffCompression::Deflate;
      break;
    case 32773:
      r.compression = TiffCompression::PackBits;
      break;
    case 7:
      return err(std::string("JPEG compression is not supported (it is lossy: use LZW or Deflate for elevation)"));
    case 50000:
      return err(std::string("ZSTD compression is not supported"));
    default:
      return err("compression " + str(compression) + " is not supported (only none, LZW, Deflate and PackBits)");
  }

  VK_TRY(const uint64_t predictor_value, first_integer(r, dir, kPredictor, 1));
  const uint16_t predictor = static_cast<uint16_t>(predictor_value);
  const std::string predictor_refused = "predictor " + str(predictor) + " is not supported for these samples";
  // Only floats can still have 64 bits here, because 64-bit integers were refused above.
  if (predictor == 2 && bits == 64)
    return err(std::string(
        "the horizontal predictor on 64-bit samples is not supported; use the floating-point predictor (3) or none"));
  if (predictor == 3) {
    if (r.sample_kind != SampleKind::Float) return err(predictor_refused);
    if (r.compression == TiffCompression::Lzw)
      return err(std::string("LZW compression with the floating-point predictor is not supported; use Deflate"));
  } else if (predictor != 1 && predictor != 2) {
    return err(predictor_refused);
  }
  r.predictor = predictor;

  // Blocks.
  uint64_t block_w, block_h;
  const TiffEntry* offsets;
  const TiffEntry* counts;
  // The tile width tag alone decides the layout; once it is present, strip tags are not looked at.
  if (dir.find(kTileWidth)) {
    r.tiled = true;
    VK_TRY(const uint64_t tw, first_integer(r, dir, kTileWidth, std::nullopt));
    VK_TRY(const uint64_t th, first_integer(r, dir, kTileLength, std::nullopt));
    // A size of 0 passes this test and is caught by the range check after both branches.
    if (tw % 16 != 0 || th % 16 != 0)
      return err("tiles of " + str(tw) + " by " + str(th) + " pixels; TIFF tiles are multiples of 16 pixels");
    offsets = dir.find(kTileOffsets);
    if (!offsets) return err(std::string("tiles without offsets"));
    counts = dir.find(kTileByteCounts);
    if (!counts) return err(std::string("tiles without byte counts"));
    block_w = tw;
    block_h = th;
  } else {
    VK_TRY(uint64_t rows, first_integer(r, dir, kRowsPerStrip, height));
    // Without the tag the image is one strip. Writers may also give a huge number to mean the
    // same, so it is cut to the height; otherwise the block size limit would refuse a small image.
    if (rows > height) rows = height;
    offsets = dir.find(kStripOffsets);
    if (!offsets) return err(std::string("strips without offsets"));
    counts = dir.find(kStripByteCounts);
    if (!counts) return err(std::string("strips without byte counts"));
    block_w = width;
    block_h = rows;
  }
  // Ruling out zero protects the divisions in ceil_div, and the 32-bit limit keeps the product in
  // the next test within 64 bits.
  if (block_w < 1 || block_w > kMaxU32 || block_h < 1 || block_h > kMaxU32)
    return err("blocks of " + str(block_w) + " by " + str(block_h) + " pixels");
  if (block_w * block_h > kMaxBlockPixels)
    return err("blocks (strips or tiles) of " + str(block_w) + " by " + str(block_h) + " pixels, more than the " +
               str(kMaxBlockPixels) +
               " pixels velkora decodes at once; write the raster in tiles (gdal_translate -co TILED=YES)");
  r.block_width = static_cast<uint32_t>(block_w);
  r.block_height = static_cast<uint32_t>(block_h);
  // ceil(a / b) without the overflow of a + b - 1 in 32 bits.
  const auto ceil_div = [](uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1u : 0u); };
  // A width of 1000 with tiles 256 wide gives 3 and a remainder of 232, so 4 blocks; the last one
  // reaches past the image edge.
  r.blocks_across = ceil_div(r.width, r.block_width);
  const uint32_t blocks_down = ceil_div(r.height, r.block_height);
  // Widened before multiplying, since the product of two 32-bit counts can exceed 32 bits.
  r.n_blocks = static_cast<uint64_t>(r.blocks_across) * blocks_down;
  for (const TiffEntry* e : {offsets, counts}) {
    if (e->type != 3 && e->type != 4 && e->type != 16)
      return err("tag " + str(e->tag) + " has type " + str(e->type) + ", not SHORT, LONG or LONG8");
    // An exact match means that each block number below n_blocks has both an offset and a byte
    // count. Where those offsets lead is not examined here.
    if (e->count != r.n_blocks)
      return err(str(e->count) + " block offsets or byte counts (tag " + str(e->tag) + ") for the " +
                 str(r.n_blocks) + " blocks of the image");
    const auto total = mul(e->count, type_size(e->type));
    if (!total || !fits(e->values_pos, *total, len))
      return err("tag " + str(e->tag) + " is truncated (its values run past the end of the file)");
  }
  // Copied, because `dir` and the entries the pointers refer to end with this function.
  r.offsets = *offsets;
  r.byte_counts = *counts;

  // Georeferencing.
  if (dir.find(kModelTransformation))
    return err(std::string(
        "the georeferencing is a model transformation (tag 34264), which is not supported; give it as a tie point "
        "and a pixel scale (a raster that is not rotated)"));
  const TiffEntry* scale_entry = dir.find(kModelPixelScale);
  const TiffEntry* tie_entry = dir.find(kModelTiepoint);
  if (!scale_entry || !tie_entry)
    return err(std::string("the raster has no georeferencing (GeoTIFF tie point and pixel scale)"));
  VK_TRY(const auto scale, entry_doubles(r, *scale_entry));
  VK_TRY(const auto tie, entry_doubles(r, *tie_entry));
  // A tie point is six numbers: column, row and level in the image, then x, y and z. The level, z
  // and any third (vertical) scale are not used.
  if (scale.size() < 2 || tie.size() != 6)
    return err(str(scale.size()) + " pixel scale values and " + str(tie.size()) +
               " tie point values (expected 3 and 6: a single tie point)");
  // Written as a negated equality so that a NaN is refused as well.
  if (!(tie[0] == 0.0 && tie[1] == 0.0))
    return err("the tie point is at pixel (" + plain_number_text(tie[0]) + ", " + plain_number_text(tie[1]) +
               "); only a tie point at pixel (0, 0) is supported");
  const double sx = scale[0], sy = scale[1], tx = tie[3], ty = tie[4];
  const std::string grid = "a pixel scale of (" + plain_number_text(sx) + ", " + plain_number_text(sy) +
                           ") and a tie point at (" + plain_number_text(tx) + ", " + plain_number_text(ty) + ")";
  // Both scales are positive although rows run southwards; the minus sign for y is added when the
  // transform is built.
  if (!(std::isfinite(sx) && sx > 0.0 && std::isfinite(sy) && sy > 0.0 && std::isfinite(tx) && std::isfinite(ty)))
    return err(grid + ": only finite, positive scales are supported (a north-up raster)");

  const TiffEntry* keys_entry = dir.find(kGeoKeyDirectory);
  if (!keys_entry) return err(std::string("the raster has no GeoTIFF keys (no coordinate reference system)"));
  // Decoded once and used twice, for the reference system and for the raster type below.
  VK_TRY(const auto keys, entry_integers(r, *keys_entry));
  VK_TRY(r.crs, crs_from_geokeys(keys));

  r.no_data = no_data_value(r, dir);

  const auto raster_type = geokey_value(keys, kRasterTypeKey);
  // A missing key is accepted and treated like 1.
  if (raster_type && *raster_type != 1 && *raster_type != 2)
    return err("raster type " + str(*raster_type) + " is not supported");
  const bool pixel_is_point = raster_type && *raster_type == 2;

  // Centre of pixel (0, 0), then the transform.
  const double w = static_cast<double>(r.width), h = static_cast<double>(r.height);
  // With a scale of 10 and a tie point at (500000, 4000000), the corner reading puts the centre at
  // (500005, 3999995), half a pixel east and south.
  const double cx = pixel_is_point ? tx : tx + sx * 0.5;
  const double cy = pixel_is_point ? ty : ty - 0.5 * sy;
  GeoTransform& g = r.transform;
  g.inv_x_scale = 1.0 / sx;
  // Chosen so that cx maps to column 0: with cx = 500005 and a scale of 10 the offset is -50000.5,
  // and x = 500015 gives 50001.5 - 50000.5 = 1.
  g.x_offset = -cx / sx;
  g.neg_inv_y_scale = -1.0 / sy;
  g.y_offset = cy / sy;
  g.west = cx - sx * 0.5;
  // The last row's centre is (h - 1) * sy below cy, and its lower edge half a pixel further. With
  // 100 rows, cy = 3999995 and a scale of 10 this is 3999000, and extent_y becomes 1000.
  g.south = cy - (h - 0.5) * sy;
  g.extent_x = ((w - 0.5) * sx + cx) - g.west;
  g.extent_y = (0.5 * sy + cy) - g.south;
  // Finite inputs are not enough: a scale of 1e-310 is positive and finite, yet its inverse
  // overflows to infinity.
  for (double v : {g.inv_x_scale, g.x_offset, g.neg_inv_y_scale, g.y_offset, g.west, g.south, g.extent_x,
                   g.extent_y})
    if (!std::isfinite(v)) return err(grid + " give no usable grid");

  // Held by pointer because a mutex and an atomic cannot be moved, while the raster is returned by
  // value. decoded_pixels() dereferences it, so it must exist even when no cells are made here.
  r.cache = std::make_unique<BlockCache>();
  // Above the limit n_cells stays 0 and `cells` null, which leaves the map to hold the blocks. The
  // cells are only constructed here, with no samples in them.
  if (r.n_blocks <= kMaxArrayBlocks) {
    r.cache->n_cells = r.n_blocks;
    r.cache->cells = std::make_unique<BlockCell[]>(static_cast<size_t>(r.n_blocks));
  }
  return r;
}

}  // namespace velkora
