// Number and text formatting of result files, and the id rules of file names.
#include "output.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "text.hpp"

namespace velkora {

// ---- numbers ---------------------------------------------------------------------

ExponentParts split_exponent(std::string_view text) {
  // The place of the point is not recorded, so the text must have exactly one digit before it:
  // 1.25e-3 gives the digits 125 and the exponent -3.
  ExponentParts p;
  const size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) internal_error("number text without exponent: " + std::string(text));
  for (size_t i = 0; i < e; ++i) {
    char c = text[i];
    if (c == '.') continue;
    // A minus sign is refused as well, so callers remove the sign first. The count is tested
    // before the store below, as digits has a fixed size.
    if (c < '0' || c > '9' || p.n_digits == ExponentParts::kMaxDigits)
      internal_error("bad digits in number text: " + std::string(text));
    p.digits[p.n_digits++] = c;
  }
  std::string_view ex = text.substr(e + 1);
  // std::from_chars accepts a minus but no plus, while std::to_chars writes exponents such as
  // e+20.
  if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
  int32_t v = 0;
  auto r = std::from_chars(ex.data(), ex.data() + ex.size(), v);
  // Requiring the parse to stop at the very end refuses leftovers, as in "e5x".
  if (ex.empty() || r.ec != std::errc() || r.ptr != ex.data() + ex.size() || p.n_digits == 0)
    internal_error("bad exponent in number text: " + std::string(text));
  p.exponent = v;
  return p;
}

namespace {

// Shortest round-trip digits of a finite positive x, nearest to x among
// strings of that length. std::to_chars gives exactly these (ties to even).
ExponentParts shortest_digits(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return split_exponent({buf, static_cast<size_t>(r.ptr - buf)});
}

// One digit always stays, so 10 becomes 1 and a lone 0 is kept.
void drop_trailing_zeros(ExponentParts& p) noexcept {
  while (p.n_digits > 1 && p.digits[p.n_digits - 1] == '0') --p.n_digits;
}

void append_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

void write_number(double x, std::string& out) {
  // NaN is handled before the sign, so one with its sign bit set still prints without a minus.
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  // signbit also catches negative zero, which x < 0 would miss; it prints as -0.0. From here on x
  // is not negative, as the digit code requires.
  if (std::signbit(x)) {
    out.push_back('-');
    x = -x;
  }
  if (std::isinf(x)) {
    out += "Infinity";
    return;
  }
  if (x == 0.0) {
    out += "0.0";
    return;
  }
  ExponentParts p = shortest_digits(x);
  if (p.n_digits == 1) {
    // Java's rule: at least two digits whenever two digits read back exactly
    // (5e-324 prints as 4.9E-324, 1e23 as 1.0E23).
    char buf[64];
    // Precision 1 means one digit after the point, two in all. For 5e-324 this gives 4.9e-324,
    // which reads back as the same double and replaces the single digit. For 2.0 it gives 2.0e+00,
    // and dropping the zero restores the digit 2.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 1);
    double back = 0.0;
    auto b = std::from_chars(buf, r.ptr, back);
    if (b.ec == std::errc() && back == x) {
      p = split_exponent({buf, static_cast<size_t>(r.ptr - buf)});
      drop_trailing_zeros(p);
    }
  }
  const char* d = p.digits.data();
  const size_t n = p.n_digits;
  const int32_t E = p.exponent;
  // Plain notation covers 0.001 up to but not including 10^7; outside it, 1e7 prints as 1.0E7 and
  // 0.0001 as 1.0E-4.
  if (E >= 7 || E <= -4) {
    out.push_back(d[0]);
    out.push_back('.');
    if (n > 1)
      out.append(d + 1, n - 1);
    else
      out.push_back('0');
    out.push_back('E');
    append_int(out, E);
  } else if (E >= 0) {
    // Number of digits before the point. With E = 3 it is 4: the digits 12 are padded to 1200.0,
    // and 12345 is split into 1234.5.
    const size_t whole = static_cast<size_t>(E) + 1;
    if (n <= whole) {
      out.append(d, n);
      out.append(whole - n, '0');
      out += ".0";
    } else {
      out.append(d, whole);
      out.push_back('.');
      out.append(d + whole, n - whole);
    }
  } else {
    // E is -3 to -1 here, so -E - 1 zeros follow the point: digits 125 with E = -2 give 0.0125.
    out += "0.";
    out.append(static_cast<size_t>(-E - 1), '0');
    out.append(d, n);
  }
}

// ---- CSV text ------------------------------------------------------------------

namespace {
inline bool needs_quotes(std::string_view s) noexcept {
  for (char c : s)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}
}  // namespace

void write_csv_text(std::string_view text, std::string& out) {
  if (!needs_quotes(text)) {
    out.append(text);
    return;
  }
  // Inside the quotes each quote is doubled, so a"b is written as "a""b"; commas and line breaks
  // stay as they are.
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Doubles quotes as write_csv_text does, but adds none around the text and does so for every
// input.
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
  // The whole id is scanned before a reason is chosen, so the reason follows a fixed rank and not
  // the position: a:b/c is reported for its separator, although the colon comes first.
  bool separator = false, nul = false, windows = false;
  for (char ch : id) {
    // Without the cast, bytes of 0x80 and above, as in UTF-8 text, could be negative and would
    // fall under the control character test below.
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
    // Must run before the push below: the reason belongs to the first refused id, and an empty
    // list is what marks it.
    if (listed.empty()) reason = why;
    // insert copies q, so moving it afterwards is fine. Repeated ids are listed once.
    if (seen.insert(q).second) listed.push_back(std::move(q));
  }
  if (listed.empty()) return std::nullopt;
  const bool many = listed.size() > 1;
  std::string m = "with output_dir the file names are built from the ids (from_<id>.csv), and ";
  m += many ? "these ids" : "this id";
  m += " cannot be part of a file name in the directory (";
  m += *reason;
  // The reason given is that of the first id only; the others may have been refused for a
  // different one.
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

// Only checks the ids and bundles the settings; nothing on disk is touched here. The first failed
// check decides the error.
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
    // Two origins with the same id would share one from_<id>.csv path. Destination ids take no
    // part in file names, so they are not checked for this. The set holds views into from_ids,
    // which saves copying the strings.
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
  // The 10 covers "/from_" with six characters and ".csv" with four.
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
    // Pads to two digits: 5 gives travel_time_p05, while 50 and 100 stay as they are.
    if (p >= 0 && p < 10) h.push_back('0');
    h += std::to_string(p);
  }
  return h;
}

OriginChunks origin_chunks(const OutputDir& out, uint64_t item_size) noexcept {
  OriginChunks c;
  c.n_origins = out.from_ids.size();
  // An item size of 0 counts as 1 to avoid dividing by zero.
  const uint64_t per = kChunkValues / (item_size > 0 ? item_size : 1);
  // Large items push the quotient down, so kMinChunkOrigins is the floor. The comparison is made
  // in 64 bits before the cast to size_t.
  c.chunk_size = per > kMinChunkOrigins ? static_cast<size_t>(per) : kMinChunkOrigins;
  // Rounds up without the addition that could overflow in (n + size - 1) / size: 10 origins in
  // chunks of 4 would give 2 + 1 = 3, and no origins give 0.
  c.n_chunks = c.n_origins / c.chunk_size + (c.n_origins % c.chunk_size != 0);
  return c;
}

}  // namespace velkora
