// CSV texts of result files, and the id rules of file names.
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
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.hpp"

namespace velkora {

// ---- CSV text ------------------------------------------------------------------

namespace {

// Whether a byte of w is ',', '"', CR or LF, eight bytes at a time (the
// "has a zero byte" test on w ^ (byte * 0x0101..01)).
inline bool word_has_special(uint64_t w) noexcept {
  // Subtracting one from a zero byte borrows into its high bit, while ~v drops bytes whose high
  // bit was already set. A borrow can also mark the byte above a real match, so only zero or
  // nonzero is meaningful here, not the position. That also makes the result independent of byte
  // order.
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zero_byte = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  return (zero_byte(w ^ (ones * ',')) | zero_byte(w ^ (ones * '"')) |
          zero_byte(w ^ (ones * '\r')) | zero_byte(w ^ (ones * '\n'))) != 0;
}

inline bool needs_quotes(std::string_view s) noexcept {
  size_t i = 0;
  // A text of 19 bytes is read as two words, and the last three bytes are left to the loop below,
  // so no read passes the end of the text.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    // memcpy allows the text to start at any alignment.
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

// Writes no terminator and checks no space: the caller must provide the worst case, in which every
// byte is a quote that gets doubled and two more enclose the field.
char* put_csv_text(std::string_view text, char* p) noexcept {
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
  const size_t at = out.size();
  // Grows to the worst case, writes in place, then cuts back to the end returned. For a"b the
  // string grows by 8 bytes and keeps 6. The text must not be a view into out, since the first
  // resize may move its buffer.
  out.resize(at + 2 * text.size() + 2);
  out.resize(static_cast<size_t>(put_csv_text(text, out.data() + at) - out.data()));
}

// Adds no enclosing quotes: a"b becomes a""b.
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
  // The flags are gathered over the whole id and ranked afterwards, so the reason does not depend
  // on position: "a:b/c" is reported for its path separator although the colon comes first.
  bool separator = false, nul = false, windows = false;
  for (char ch : id) {
    // As a signed char, the bytes of a non-ASCII letter would be negative and pass the test for
    // control characters below.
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
    // The reason belongs to the first refused id only; later ones are covered by the "another
    // character" wording when several are listed.
    if (listed.empty()) reason = why;
    // Duplicates are judged by the quoted form, the one the reader sees, and the first occurrence
    // fixes the place in the list.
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

constexpr std::string_view kEmptyDir = "output$dir is empty: give the directory to write the files into";

// The id counts shared by the per-origin and per-pair settings.
std::optional<std::string> id_count_message(size_t n_from, size_t n_to, size_t n_origins,
                                            size_t n_destinations) {
  // Origins are compared first, so when both counts are wrong only the origin message is returned.
  if (n_from != n_origins)
    return "output$from_ids must hold one id per origin: it holds " +
           count_text(n_from, "id", "ids") + " for " + count_text(n_origins, "origin", "origins");
  if (n_to != n_destinations)
    return "output$to_ids must hold one id per destination: it holds " +
           count_text(n_to, "id", "ids") + " for " +
           count_text(n_destinations, "destination", "destinations");
  return std::nullopt;
}
}  // namespace

std::string pair_file_name(std::string_view from_id, std::string_view to_id) {
  std::string n;
  // 13 is the length of the fixed parts: 5 for "from_", 4 for "_to_" and 4 for ".csv".
  n.reserve(from_id.size() + to_id.size() + 13);
  n += "from_";
  n += from_id;
  n += "_to_";
  n += to_id;
  n += ".csv";
  return n;
}

std::string pair_file_path(std::string_view dir, std::string_view from_id, std::string_view to_id) {
  std::string p(dir);
  p += '/';
  p += pair_file_name(from_id, to_id);
  return p;
}

std::optional<std::string> refused_pair_ids_message(std::span<const std::string> from_ids,
                                                    std::span<const std::string> to_ids) {
  // Ids beyond the shorter list belong to no pair and are not examined.
  const size_t n = std::min(from_ids.size(), to_ids.size());
  std::vector<std::string> ids;
  ids.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // Interleaving the two lists makes the first refused id, and so the reason given, follow pair
    // order rather than all origins before all destinations.
    ids.push_back(from_ids[i]);
    ids.push_back(to_ids[i]);
  }
  return refused_ids_message(ids);
}

Result<PairOutput, CoreError> open_pair_output(std::string_view dir,
                                               std::span<const std::string> from_ids,
                                               std::span<const std::string> to_ids,
                                               size_t n_origins, size_t n_destinations) {
  if (dir.empty()) return err(CoreError::message(std::string(kEmptyDir)));
  if (auto m = id_count_message(from_ids.size(), to_ids.size(), n_origins, n_destinations))
    return err(CoreError::message(std::move(*m)));
  const std::string in_dir = "cannot write " + std::string(dir) + ": ";
  if (auto m = refused_pair_ids_message(from_ids, to_ids))
    return err(CoreError::message(in_dir + *m));
  const size_t n = std::min(from_ids.size(), to_ids.size());
  // Whole file names are the keys, because different id pairs can assemble to the same name and
  // comparing the ids alone would miss that.
  std::unordered_map<std::string, size_t> first_pair;  // file name -> pair index
  first_pair.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // try_emplace leaves an existing entry alone, so at->second is still the earliest pair with
    // this name. Both indices are raised by one for the message.
    auto [at, fresh] = first_pair.try_emplace(pair_file_name(from_ids[i], to_ids[i]), i);
    if (!fresh)
      return err(CoreError::message(in_dir + "pairs " + std::to_string(at->second + 1) + " and " +
                                    std::to_string(i + 1) + " would both be written to the file " +
                                    at->first +
                                    "; give each origin-destination pair its own ids"));
  }
  // The directory is copied, but the id spans still refer to the caller's strings.
  return PairOutput{std::string(dir), from_ids.first(n), to_ids.first(n)};
}

Result<OutputDir, CoreError> open_output_dir(std::string_view dir,
                                             std::span<const std::string> from_ids,
                                             std::span<const std::string> to_ids,
                                             size_t n_origins, size_t n_destinations,
                                             size_t n_threads) {
  // An empty directory would put the files at the root of the file system.
  if (dir.empty()) return err(CoreError::message(std::string(kEmptyDir)));
  // Counts are checked before the ids themselves, so a list of the wrong length is reported as
  // such even if it also holds refused or repeated ids.
  if (auto m = id_count_message(from_ids.size(), to_ids.size(), n_origins, n_destinations))
    return err(CoreError::message(std::move(*m)));
  if (auto m = refused_ids_message(from_ids)) return err(CoreError::message(std::move(*m)));
  {
    // Views are enough here: the strings belong to the caller and outlast the set.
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
  // Such an index means the results and ids do not match, which is a broken invariant and not a
  // user error, hence no Result.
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
    // Only a single digit is padded: 5 gives p05, while 50 and 100 stay as they are.
    if (p >= 0 && p < 10) h.push_back('0');
    h += std::to_string(p);
  }
  return h;
}

OriginChunks origin_chunks(const OutputDir& out, uint64_t item_size) noexcept {
  OriginChunks c;
  c.n_origins = out.from_ids.size();
  // An item size of 0 counts as 1, which avoids a division by zero.
  const uint64_t per = kChunkValues / (item_size > 0 ? item_size : 1);
  // With 1000 values per origin a chunk holds 8388 origins; with 1,000,000 the quotient is 8 and
  // the minimum of 64 applies, so such a chunk exceeds the target number of values.
  c.chunk_size = per > kMinChunkOrigins ? static_cast<size_t>(per) : kMinChunkOrigins;
  // Rounds up without adding to n_origins first, so the sum cannot overflow. 130 origins in chunks
  // of 64 give 3 chunks, the last holding 2; no origins give no chunks.
  c.n_chunks = c.n_origins / c.chunk_size + (c.n_origins % c.chunk_size != 0);
  return c;
}

}  // namespace velkora
