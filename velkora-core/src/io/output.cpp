// Number and text formatting of result files, and the id rules of file names.
#include "io/output.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <climits>
#include <cstdint>
#include <cmath>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "numerics/digits.hpp"
#include "base/text.hpp"

namespace velkora {

// ---- numbers ---------------------------------------------------------------------

ExponentParts split_exponent(std::string_view text) {
  ExponentParts p;
  size_t i = 0;
  const size_t n = text.size();
  for (; i < n && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') continue;
    if (c < '0' || c > '9' || p.n_digits == ExponentParts::kMaxDigits)
      internal_error("bad digits in number text: " + std::string(text));
    p.digits[p.n_digits++] = c;
  }
  if (i == n) internal_error("number text without exponent: " + std::string(text));
  ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  const size_t first = i;
  for (; i < n && text[i] >= '0' && text[i] <= '9' && v <= INT32_MAX; ++i) v = v * 10 + (text[i] - '0');
  if (i == first || i != n || v > INT32_MAX || p.n_digits == 0)
    internal_error("bad exponent in number text: " + std::string(text));
  p.exponent = static_cast<int32_t>(negative ? -v : v);
  return p;
}

namespace {

// The digits of a double by the standard library, shortest (precision < 0)
// or correctly rounded to 1 + precision digits. For subnormals, whose
// rounding intervals are not relative to the value (rare).
DecimalDigits library_digits(double x, int precision) {
  char buf[64];
  auto r = precision < 0
               ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific)
               : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision);
  return to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
}

}  // namespace

DecimalDigits to_decimal_digits(const ExponentParts& p) {
  if (p.n_digits > 19) internal_error("more than 19 digits: " + std::string(p.digit_text()));
  uint64_t f = 0;
  for (size_t i = 0; i < p.n_digits; ++i) f = f * 10 + static_cast<uint64_t>(p.digits[i] - '0');
  if (f == 0) return {0, 1, p.exponent};
  return digits::normalise(f, p.exponent - static_cast<int32_t>(p.n_digits) + 1);
}

void write_digits(uint64_t d, uint32_t n, char* out) noexcept { digits::put_digits(d, n, out); }

DecimalDigits decimal_digits(uint64_t f, int32_t e) {
  if (f == 0) internal_error("decimal_digits of 0");
  return digits::normalise(f, e);
}

DecimalDigits shortest_digits(double x) {
  if (x < std::numeric_limits<double>::min()) return library_digits(x, -1);
  return digits::shortest_normal(x);
}

namespace digits {

char* put_number(double x, char* p) {
  if (std::isnan(x)) {
    std::memcpy(p, "NaN", 3);
    return p + 3;
  }
  if (std::signbit(x)) {
    *p++ = '-';
    x = -x;
  }
  if (std::isinf(x)) {
    std::memcpy(p, "Infinity", 8);
    return p + 8;
  }
  if (x == 0.0) {
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  const bool normal = x >= std::numeric_limits<double>::min();
  DecimalDigits dd = normal ? shortest_normal(x) : library_digits(x, -1);
  if (dd.n == 1 && !normal) {
    // Java's rule: two digits when the two-digit correctly rounded form reads
    // back too (5e-324 prints as 4.9E-324). For a normal double the one digit
    // is within an ulp of x, so the two-digit form is that digit and 0: only
    // subnormals can change.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 1);
    double back = 0.0;
    auto b = std::from_chars(buf, r.ptr, back);
    if (b.ec == std::errc() && back == x)
      dd = to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
  }
  char d[24];
  put_digits(dd.digits, dd.n, d);
  const size_t n = dd.n;
  const int32_t E = dd.exponent;
  if (E >= 7 || E <= -4) {
    *p++ = d[0];
    *p++ = '.';
    if (n > 1) {
      std::memcpy(p, d + 1, n - 1);
      p += n - 1;
    } else {
      *p++ = '0';
    }
    *p++ = 'E';
    return put_int(E, p);
  }
  if (E >= 0) {
    const size_t whole = static_cast<size_t>(E) + 1;
    if (n <= whole) {
      std::memcpy(p, d, n);
      std::memset(p + n, '0', whole - n);
      p += whole;
      std::memcpy(p, ".0", 2);
      return p + 2;
    }
    std::memcpy(p, d, whole);
    p[whole] = '.';
    std::memcpy(p + whole + 1, d + whole, n - whole);
    return p + n + 1;
  }
  std::memcpy(p, "0.", 2);
  p += 2;
  std::memset(p, '0', static_cast<size_t>(-E - 1));
  p += -E - 1;
  std::memcpy(p, d, n);
  return p + n;
}

}  // namespace digits

void write_number(double x, std::string& out) {
  char buf[digits::kMaxNumberText];
  out.append(buf, digits::put_number(x, buf));
}

// ---- CSV text ------------------------------------------------------------------

namespace {

// Whether a byte of w is ',', '"', CR or LF, eight bytes at a time (the
// "has a zero byte" test on w ^ (byte * 0x0101..01)).
inline bool word_has_special(uint64_t w) noexcept {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zero_byte = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  return (zero_byte(w ^ (ones * ',')) | zero_byte(w ^ (ones * '"')) |
          zero_byte(w ^ (ones * '\r')) | zero_byte(w ^ (ones * '\n'))) != 0;
}

inline bool needs_quotes(std::string_view s) noexcept {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (word_has_special(w)) return true;
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

char* digits::put_csv_text(std::string_view text, char* p) noexcept {
  if (!needs_quotes(text)) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  *p++ = '"';
  for (char c : text) {
    if (c == '"') *p++ = '"';
    *p++ = c;
  }
  *p++ = '"';
  return p;
}

void write_csv_text(std::string_view text, std::string& out) {
  if (!needs_quotes(text)) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string double_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out;
}

// ---- ids in file names -------------------------------------------------------------

std::optional<std::string_view> bad_file_name_char(std::string_view id) noexcept {
  bool separator = false, nul = false, windows = false;
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '/': case '\\': separator = true; break;
      case 0: nul = true; break;
      case '"': case '*': case ':': case '<': case '>': case '?': case '|': windows = true; break;
      default:
        if (c < 0x20) windows = true;
    }
  }
  if (separator) return "a path separator";
  if (nul) return "a NUL character";
  if (windows) return "a character Windows does not allow in file names";
  return std::nullopt;
}

std::optional<std::string> refused_ids_message(std::span<const std::string> ids) {
  std::vector<std::string> listed;
  std::unordered_set<std::string> seen;
  std::optional<std::string_view> reason;
  for (const std::string& id : ids) {
    auto why = bad_file_name_char(id);
    if (!why) continue;
    std::string q = quoted_text(id);
    if (listed.empty()) reason = why;
    if (seen.insert(q).second) listed.push_back(std::move(q));
  }
  if (listed.empty()) return std::nullopt;
  const bool many = listed.size() > 1;
  std::string m = "with output_dir the file names are built from the ids (from_<id>.csv), and ";
  m += many ? "these ids" : "this id";
  m += " cannot be part of a file name in the directory (";
  m += *reason;
  if (many) m += ", or another character not allowed";
  m += "): ";
  for (size_t i = 0; i < listed.size(); ++i) {
    if (i) m += ", ";
    m += listed[i];
  }
  return m;
}

// ---- the output directory ----------------------------------------------------------------

namespace {
std::string count_text(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

Result<OutputDir, CoreError> open_output_dir(std::string_view dir,
                                             std::span<const std::string> from_ids,
                                             std::span<const std::string> to_ids,
                                             size_t n_origins, size_t n_destinations,
                                             size_t n_threads) {
  if (from_ids.size() != n_origins)
    return err(CoreError::message("output$from_ids must hold one id per origin: it holds " +
                                  count_text(from_ids.size(), "id", "ids") + " for " +
                                  count_text(n_origins, "origin", "origins")));
  if (to_ids.size() != n_destinations)
    return err(CoreError::message(
        "output$to_ids must hold one id per destination: it holds " +
        count_text(to_ids.size(), "id", "ids") + " for " +
        count_text(n_destinations, "destination", "destinations")));
  if (auto m = refused_ids_message(from_ids)) return err(CoreError::message(std::move(*m)));
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(from_ids.size());
    for (const std::string& id : from_ids)
      if (!seen.insert(id).second)
        return err(CoreError::message("output$from_ids holds the id " + quoted_text(id) +
                                      " more than once"));
  }
  return OutputDir{std::string(dir), from_ids, to_ids, n_threads};
}

std::string output_file_path(const OutputDir& out, size_t origin) {
  if (origin >= out.from_ids.size())
    internal_error("origin " + std::to_string(origin) + " has no id (" +
                   std::to_string(out.from_ids.size()) + " origin ids)");
  std::string p;
  p.reserve(out.dir.size() + out.from_ids[origin].size() + 10);
  p += out.dir;
  p += "/from_";
  p += out.from_ids[origin];
  p += ".csv";
  return p;
}

std::string matrix_header(std::span<const int32_t> percentiles) {
  std::string h = "from_id,to_id";
  for (int32_t p : percentiles) {
    h += ",travel_time_p";
    if (p >= 0 && p < 10) h.push_back('0');
    h += std::to_string(p);
  }
  return h;
}

OriginChunks origin_chunks(const OutputDir& out, uint64_t item_size) noexcept {
  OriginChunks c;
  c.n_origins = out.from_ids.size();
  const uint64_t per = kChunkValues / (item_size > 0 ? item_size : 1);
  c.chunk_size = per > kMinChunkOrigins ? static_cast<size_t>(per) : kMinChunkOrigins;
  c.n_chunks = c.n_origins / c.chunk_size + (c.n_origins % c.chunk_size != 0);
  return c;
}

}  // namespace velkora
