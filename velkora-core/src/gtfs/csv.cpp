#include "gtfs/csv.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "base/text.hpp"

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

// Where the separators are: bit i of the map is set when byte i is a comma,
// CR or LF. Made in one pass over the table before the records are split, so
// that an unquoted field's end is one bit search away; the same pass tells
// whether the whole table is ASCII, in which case no field needs a UTF-8 check.
// Quotes are not looked at: an unquoted field ends at the first separator
// whatever follows, and quoted fields are read byte by byte.
class SeparatorMap {
 public:
  SeparatorMap(const char* d, std::size_t n) : n_(n), words_((n + 63) / 64, 0) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu, kHighs = 0x8080808080808080u;
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      // Exact per byte (no borrow between bytes): the high bit of
      // ~(((x & 0x7F..) + 0x7F..) | x) is set exactly where x has a zero byte.
      auto zero_bytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x) & kHighs; };
      for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, d + i, 8);
        high |= w;
        const std::uint64_t m = zero_bytes(w ^ (kOnes * ',')) | zero_bytes(w ^ (kOnes * '\r')) |
                                zero_bytes(w ^ (kOnes * '\n'));
        // Gather the eight flags (bit 8k + 7) into bits 56..63, flag k at 56 + k.
        const std::uint64_t bits = ((m >> 7) * 0x0102040810204080u) >> 56;
        words_[i / 64] |= bits << (i % 64);
      }
      ascii_ = (high & kHighs) == 0;
    }
    for (; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(d[i]);
      ascii_ = ascii_ && c < 0x80;
      if (kEndsUnquoted[c]) words_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }

  // Position of the first separator at or after `pos`, or the data's length.
  std::size_t next(std::size_t pos) const {
    std::size_t w = pos / 64;
    if (w >= words_.size()) return n_;
    std::uint64_t m = words_[w] & (~std::uint64_t{0} << (pos % 64));
    while (m == 0) {
      if (++w == words_.size()) return n_;
      m = words_[w];
    }
    return w * 64 + static_cast<std::size_t>(std::countr_zero(m));
  }

  bool ascii() const { return ascii_; }

 private:
  std::size_t n_;
  std::vector<std::uint64_t> words_;
  bool ascii_ = true;
};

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
  const SeparatorMap separators(d, n);
  const bool ascii = separators.ascii();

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
        const char* first = d + pos;
        pos = separators.next(pos);
        const char* stop = d + pos;
        while (stop > first && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
        text = std::string_view(first, static_cast<std::size_t>(stop - first));
        if (!ascii && !is_ascii(text.data(), text.size()) && !is_valid_utf8(text)) {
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
