#include "base/text.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace velkora {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid; on
// failure `bad` receives the length of the maximal invalid subpart (>= 1).
size_t utf8_seq(std::string_view s, size_t i, size_t& bad) noexcept {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t n = s.size();
  unsigned c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;  // C0, C1, F5..FF, lone continuation bytes
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= n) {
      bad = k;
      return 0;
    }
    unsigned d = b(i + k);
    unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
  size_t i = 0, bad;
  while (i < s.size()) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_seq(s, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0, bad;
  while (i < s.size()) {
    size_t len = utf8_seq(s, i, bad);
    if (len) {
      out.append(s.data() + i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

namespace {

// Code points that quoted_text writes as \u{hex}: controls, and characters
// that print nothing of their own (they would make two different ids look
// the same in a message). Sorted, inclusive ranges.
struct CodeRange {
  char32_t lo, hi;
};
constexpr CodeRange kUnprintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0300, 0x036F},
    {0x0483, 0x0489},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0xE0000, 0xE007F}, {0xE0100, 0xE01EF},
};

bool unprintable(char32_t c) noexcept {
  for (const auto& r : kUnprintable) {
    if (c < r.lo) return false;
    if (c <= r.hi) return true;
  }
  return false;
}

// `raw` repaired, between double quotes, with the fixed escapes and \u{hex}
// for every code point that `escaped` names.
template <class Escaped>
std::string quote_repaired(std::string_view raw, Escaped escaped) {
  const std::string s = repair_utf8(raw);
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;  // valid after repair
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (escaped(c)) {
          static constexpr char kHex[] = "0123456789abcdef";
          char buf[8];
          int n = 0;
          do {
            buf[n++] = kHex[c & 0xF];
            c >>= 4;
          } while (c != 0);
          out += "\\u{";
          while (n > 0) out.push_back(buf[--n]);
          out.push_back('}');
        } else {
          out.append(s, i, len);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string quoted_text(std::string_view raw) { return quote_repaired(raw, unprintable); }

std::string quoted_fare_text(std::string_view raw) {
  return quote_repaired(raw, [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
}

void internal_error(std::string_view what) {
  throw std::logic_error("internal error: " + std::string(what));
}

std::string path_text(std::string_view path) { return repair_utf8(path); }

}  // namespace velkora
