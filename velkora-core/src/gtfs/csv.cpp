#include "gtfs/csv.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "text.hpp"

namespace velkora {

namespace {

// Any text of more than this many bytes has more than kCsvMaxFieldUnits UTF-16
// units: no UTF-8 sequence, and no replaced invalid subsequence, takes more
// than 3 bytes per unit. A field can therefore be refused while it is still
// being collected, which keeps an unclosed quote from copying the whole table.
constexpr std::size_t kSurelyTooLongBytes = 3 * kCsvMaxFieldUnits;

// UTF-16 code units of valid UTF-8 text: one per sequence, two for 4-byte ones.
std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
  return n;
}

// Bytes that end an unquoted field, and those that need attention inside a
// quoted one.
constexpr auto make_table(std::string_view stops) {
  std::array<bool, 256> t{};
  for (char c : stops) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr auto kEndsUnquoted = make_table(",\r\n");
constexpr auto kEndsQuotedRun = make_table("\"\r\n");

bool is_ascii(const char* p, std::size_t n) {
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return acc < 0x80;
}

// The end of an unquoted field: the first ',', CR or LF in [p, end), or end.
// `high` receives the OR of the bytes before it (>= 0x80 when not ASCII).
// Eight bytes at a time: a byte equal to c is a zero byte of w ^ (c * 0x01..),
// and the lowest set bit of (x - 0x01..) & ~x & 0x80.. marks the first zero
// byte exactly (only bytes above a true zero can show false marks).
const char* unquoted_end(const char* p, const char* end, unsigned char& high) {
  unsigned char seen = 0;
  // Most GTFS fields are short: look at the first bytes one by one.
  for (const char* const head = end - p > 8 ? p + 8 : end; p < head; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (kEndsUnquoted[c]) {
      high = seen;
      return p;
    }
    seen |= c;
  }
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    std::uint64_t acc = 0;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t a = w ^ (kOnes * ','), b = w ^ (kOnes * '\r'), c = w ^ (kOnes * '\n');
      const std::uint64_t hit =
          (((a - kOnes) & ~a) | ((b - kOnes) & ~b) | ((c - kOnes) & ~c)) & kHighs;
      if (hit) {
        const int before = std::countr_zero(hit) / 8;
        if (before) acc |= w & (~std::uint64_t{0} >> (64 - 8 * before));
        high = seen | ((acc & kHighs) ? 0x80 : 0);
        return p + before;
      }
      acc |= w;
      p += 8;
    }
    seen |= (acc & kHighs) ? 0x80 : 0;
  }
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (kEndsUnquoted[c]) break;
    seen |= c;
  }
  high = seen;
  return p;
}

// A field whose text lies in the record's buffer (unescaped or repaired)
// rather than in the input; its view is made once the record is done, as the
// buffer may move while the record grows.
struct Buffered {
  std::size_t field, off, len;
};

// Reads a whole table. All cursor state is local so that it stays in
// registers: the buffer writes go through char pointers, which may alias
// anything the compiler cannot see is local.
Status<CsvError> read_table(const char* const d, const std::size_t n, detail::CsvRecordFn fn,
                            void* ctx) {
  std::size_t pos = 0;
  std::uint64_t line = 1;
  if (n >= 3 && std::memcmp(d, "\xEF\xBB\xBF", 3) == 0) pos = 3;
  std::vector<std::string> header;
  bool have_header = false;
  std::string buf;                      // texts of the current record's buffered fields
  std::vector<Buffered> buffered;       // which fields live in buf
  std::vector<std::string_view> views;  // the current record's fields

  // Consumes LF, CR LF or a lone CR at pos and counts one line.
  auto end_line = [&] {
    if (d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') ++pos;
    ++pos;
    ++line;
  };
  auto too_long = [](std::uint64_t l, std::size_t field) {
    return err(CsvError{CsvError::Kind::FieldTooLong, l, field});
  };

  while (pos < n) {
    if (d[pos] == '\n' || d[pos] == '\r') {  // blank line
      end_line();
      continue;
    }
    const std::uint64_t rec_line = line;
    views.clear();
    buffered.clear();
    buf.clear();
    for (;;) {
      while (pos < n && (d[pos] == ' ' || d[pos] == '\t')) ++pos;
      if (views.size() == kCsvMaxFields)
        return err(CsvError{CsvError::Kind::TooManyFields, rec_line, 0});
      const std::size_t number = views.size() + 1;
      std::string_view text;  // the field, for the length check
      if (pos < n && d[pos] == '"') {
        ++pos;
        const std::size_t start = buf.size();
        for (;;) {
          // Copy the run up to the next byte that needs attention.
          std::size_t run = pos;
          while (run < n && !kEndsQuotedRun[static_cast<unsigned char>(d[run])]) ++run;
          buf.append(d + pos, run - pos);
          pos = run;
          if (buf.size() - start > kSurelyTooLongBytes) return too_long(rec_line, number);
          if (pos >= n) break;  // never closed: the field runs to the end
          const char c = d[pos];
          if (c == '"') {
            if (pos + 1 < n && d[pos + 1] == '"') {
              buf.push_back('"');
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          // A line break inside the quotes is kept and counted.
          buf.push_back(c);
          if (c == '\r' && pos + 1 < n && d[pos + 1] == '\n') {
            buf.push_back('\n');
            ++pos;
          }
          ++pos;
          ++line;
        }
        // Whatever follows the closing quote up to the next separator is dropped.
        while (pos < n && !kEndsUnquoted[static_cast<unsigned char>(d[pos])]) ++pos;
        const std::string_view raw(buf.data() + start, buf.size() - start);
        if (!is_ascii(raw.data(), raw.size()) && !is_valid_utf8(raw)) {
          std::string fixed = repair_utf8(raw);
          buf.resize(start);
          buf += fixed;
        }
        buffered.push_back(Buffered{number - 1, start, buf.size() - start});
        text = std::string_view(buf.data() + start, buf.size() - start);
        views.emplace_back();
      } else {
        unsigned char high;
        const char* first = d + pos;
        const char* stop = unquoted_end(first, d + n, high);
        pos = static_cast<std::size_t>(stop - d);
        while (stop > first && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
        text = std::string_view(first, static_cast<std::size_t>(stop - first));
        if (high >= 0x80 && !is_valid_utf8(text)) {
          std::string fixed = repair_utf8(text);
          buffered.push_back(Buffered{number - 1, buf.size(), fixed.size()});
          buf += fixed;
          text = std::string_view(buf.data() + buffered.back().off, fixed.size());
          views.emplace_back();
        } else {
          views.push_back(text);
        }
      }
      if (text.size() > kCsvMaxFieldUnits &&
          (text.size() > kSurelyTooLongBytes || utf16_units(text) > kCsvMaxFieldUnits))
        return too_long(rec_line, number);
      if (pos >= n) break;
      if (d[pos] == ',') {
        ++pos;
        continue;
      }
      end_line();  // CR, LF or CR LF
      break;
    }
    for (const Buffered& b : buffered) views[b.field] = std::string_view(buf.data() + b.off, b.len);
    if (!have_header) {
      header.assign(views.begin(), views.end());
      have_header = true;
    } else {
      fn(ctx, CsvRecord(&header, &views));
    }
  }
  return Unit{};
}

}  // namespace

std::string CsvError::text() const {
  if (kind == Kind::TooManyFields)
    return "line " + std::to_string(line) + ": more than " + std::to_string(kCsvMaxFields) +
           " fields";
  return "line " + std::to_string(line) + ": field " + std::to_string(field) +
         " is longer than " + std::to_string(kCsvMaxFieldUnits) +
         " characters (an opening quote without a closing one?)";
}

std::size_t find_column(const std::vector<std::string>& header, std::string_view name) noexcept {
  for (std::size_t i = header.size(); i-- > 0;)
    if (header[i] == name) return i;
  return kCsvNoColumn;
}

Status<CsvError> detail::read_csv_records(std::span<const std::uint8_t> bytes, CsvRecordFn fn,
                                          void* context) {
  return read_table(reinterpret_cast<const char*>(bytes.data()), bytes.size(), fn, context);
}

}  // namespace velkora
