/*
 * Validates UTF-8 strictly and repairs it by replacing each maximal invalid part with U+FFFD. Both
 * jobs rely on one sequence check, so repaired text always passes validation.
 */
#include "text.hpp"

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
  // Only the second byte has a narrower range: after E0 and F0 it shuts out overlong forms, after
  // ED surrogates, and after F4 values above U+10FFFF.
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
      // The k bytes before the offending one form a single invalid part. In E2 82 41 the third
      // byte fails at k = 2, so repair_utf8 writes one U+FFFD for two bytes and keeps the 41 as
      // "A".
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

void internal_error(std::string_view what) {
  throw std::logic_error("internal error: " + std::string(what));
}

}  // namespace velkora
