/*
 * Trims and lower-cases UTF-8 text by decoding one code point at a time, looking it up in sorted
 * tables and encoding the result. Pure ASCII text skips the tables: it is trimmed byte by byte,
 * and returned as a view when it holds no capital letter. normalize_tag_value chains the steps,
 * trimming first so that the ASCII test and the lower-casing see only what is left. Bytes that do
 * not decode pass through unchanged, one at a time.
 */
#include "street/unicode.hpp"

#include <cstdint>

namespace velkora {

namespace {

struct CodeRange {
  char32_t first, last;
};
// Covers count code points spaced stride apart, all shifted by delta. With first 0x100, stride 2
// and delta 1, 0x102 becomes 0x103 while 0x101 is left alone.
struct LowerRun {
  char32_t first;
  uint16_t count;
  uint8_t stride;
  int32_t delta;
};
struct LowerMulti {
  char32_t from;
  char32_t to[3];  // 0-terminated when shorter
};

#include "street/unicode_tables.inc"

// Decodes the code point at s[i] and advances i. An invalid or truncated
// sequence gives one byte as U+FFFD's stand-in 0xFFFFFFFF (never a letter or
// white space), so the caller copies that byte as it is.
constexpr char32_t kInvalid = 0xFFFFFFFF;

char32_t decode(std::string_view s, size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kInvalid;
  }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For C3 A9 this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the bytes after it are decoded afresh and a valid
      // character among them is not lost.
      ++i;
      return kInvalid;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The single-code-point lower case of c (c itself when it has none).
char32_t lower_one(char32_t c) noexcept {
  size_t lo = 0, hi = std::size(kLowerRuns);
  while (lo < hi) {  // last run with first <= c
    size_t mid = (lo + hi) / 2;
    if (kLowerRuns[mid].first <= c)
      lo = mid + 1;
    else
      hi = mid;
  }
  // No run starts at or before c, so there is no entry lo - 1 to look at.
  if (lo == 0) return c;
  const LowerRun& r = kLowerRuns[lo - 1];
  const char32_t off = c - r.first;
  if (off % r.stride != 0 || off / r.stride >= r.count) return c;
  return static_cast<char32_t>(static_cast<int64_t>(c) + r.delta);
}

bool is_ascii(std::string_view s) noexcept {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

bool ascii_space(unsigned char b) noexcept { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
  for (const CodeRange& r : kWhiteSpace)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

std::string_view trim_white_space(std::string_view s) noexcept {
  if (is_ascii(s)) {
    size_t b = 0, e = s.size();
    while (b < e && ascii_space(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
  }
  // Leading: decode forwards. Trailing: remember where the last code point
  // that is not white space ends.
  size_t i = 0, begin = s.size();
  while (i < s.size()) {
    size_t at = i;
    if (!is_unicode_white_space(decode(s, i))) {
      begin = at;
      break;
    }
  }
  // Text that is all white space leaves begin at s.size(), so end starts there too and the result
  // is empty.
  size_t end = begin;
  i = begin;
  while (i < s.size()) {
    if (!is_unicode_white_space(decode(s, i))) end = i;
  }
  return s.substr(begin, end - begin);
}

void append_lower_case(std::string_view s, std::string& out) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = decode(s, i);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      continue;
    }
    if (c == kInvalid) {
      out.append(s.substr(at, i - at));
      continue;
    }
    bool multi = false;
    // This table goes first because lower_one can give only a single code point.
    for (const LowerMulti& m : kLowerMulti)
      if (m.from == c) {
        for (char32_t t : m.to)
          if (t) encode(t, out);
        multi = true;
        break;
      }
    if (!multi) encode(lower_one(c), out);
  }
}

// `s` must not view into `scratch`, which is cleared before `s` is read. The result may view
// either one, so it lasts only while both stay unchanged.
std::string_view normalize_tag_value(std::string_view s, bool trim, std::string& scratch) {
  if (trim) s = trim_white_space(s);
  if (is_ascii(s)) {
    bool upper = false;
    for (char ch : s) upper |= ch >= 'A' && ch <= 'Z';
    if (!upper) return s;
  }
  scratch.clear();
  append_lower_case(s, scratch);
  return scratch;
}

}  // namespace velkora
