#include "gtfs/csv.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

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
  // Maps `n` bytes at `d`, reusing the map's storage.
  void build(const char* d, std::size_t n) {
    n_ = n;
    words_.assign((n + 63) / 64, 0);
    ascii_ = true;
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
  std::size_t n_ = 0;
  std::vector<std::uint64_t> words_;
  bool ascii_ = true;
};

// A field whose text lies in the record's buffer (unescaped or repaired)
// rather than in the input; its view is made once the record is done, as the
// buffer may move while the record grows.
struct Buffered {
  std::size_t field, off, len;
};

CsvError too_long(std::uint64_t line, std::size_t field) {
  return CsvError{CsvError::Kind::FieldTooLong, line, field};
}

// Whether a field's text breaks the length limit. Only texts of more than
// kCsvMaxFieldUnits bytes can, and only those need counting.
bool breaks_length(std::string_view text) {
  return text.size() > kCsvMaxFieldUnits &&
         (text.size() > kSurelyTooLongBytes || utf16_units(text) > kCsvMaxFieldUnits);
}

}  // namespace

// The reading's state. The split of a piece into records has two paths that
// follow the same rules: whole records inside a piece are split in place
// (fields are views of the piece unless unescaped or repaired), and the one
// record that runs past the end of a piece is read byte by byte into a buffer
// of its own until it ends in a later piece.
struct CsvStream::State {
  // Where the record that runs past the end of a piece stands, byte by byte.
  enum class Open : std::uint8_t {
    None,         // no record open
    FieldStart,   // before a field: blanks are skipped
    Unquoted,     // in an unquoted field
    Quoted,       // in a quoted field
    QuotedCr,     // in a quoted field, right after a CR (an LF here joins it)
    QuotedQuote,  // in a quoted field, right after a double quote
    AfterQuote,   // after the closing quote: dropped up to the next separator
  };

  detail::CsvRecordFn fn;
  void* ctx;
  std::uint64_t line = 1;
  std::uint64_t records = 0;
  std::vector<std::string> header;
  // An LF at the start of the next piece ends the line that a CR at the end
  // of the last one ended already.
  bool skip_lf = false;
  int boms_left = 0;
  std::string prefix;  // the first bytes, until the byte-order marks are settled
  std::optional<CsvError> failed;

  // Records inside a piece.
  std::string buf;                      // texts of the current record's buffered fields
  std::vector<Buffered> buffered;       // which fields live in buf
  std::vector<std::string_view> views;  // the current record's fields
  SeparatorMap separators;

  // The record carried over from one piece to the next.
  Open open = Open::None;
  std::uint64_t open_line = 0;      // its first line
  std::string text;                 // its fields' texts, one after another
  std::vector<std::size_t> ends;    // end in `text` of each finished field
  std::size_t field_start = 0;      // start in `text` of the field being read
  std::size_t content_end = 0;      // Unquoted: end of the text before trailing blanks
  bool blanks_dropped = false;      // Unquoted: trailing blanks past the limit were not kept

  void emit(const std::vector<std::string_view>& fields) {
    ++records;
    if (records == 1)
      header.assign(fields.begin(), fields.end());
    else
      fn(ctx, CsvRecord(&header, &fields));
  }

  // Splits the records of `n` bytes at `d`, which begin at a record boundary.
  // `final`: the data ends at `n`. Otherwise a record that may run past `n`
  // is left alone and `stop` is where it begins (`n` when none is).
  Status<CsvError> split(const char* d, std::size_t n, bool final, std::size_t& stop);

  // Reads bytes [pos, n) of a piece into the carried record; gives the
  // position after its end, or `n` when it is still open.
  Result<std::size_t, CsvError> carry(const char* d, std::size_t pos, std::size_t n);
  Status<CsvError> end_carried_field();
  void emit_carried();
  // The data has ended inside the carried record.
  Status<CsvError> finish_carried();

  Status<CsvError> piece(const char* d, std::size_t n);
};

// All cursor state is local so that it stays in registers: the buffer writes
// go through char pointers, which may alias anything the compiler cannot see
// is local.
Status<CsvError> CsvStream::State::split(const char* const d, const std::size_t n,
                                         const bool final, std::size_t& stop) {
  std::size_t pos = 0;
  std::uint64_t line = this->line;
  if (skip_lf && n > 0) {
    skip_lf = false;
    if (d[0] == '\n') pos = 1;
  }
  // The map is made at the first unquoted field, so that a piece of blank
  // lines costs no more than the look at its bytes.
  bool mapped = false;
  bool ascii = false;
  bool cr_at_end = false;

  // Consumes LF, CR LF or a lone CR at pos and counts one line.
  auto end_line = [&] {
    if (d[pos] == '\r') {
      if (pos + 1 < n) {
        if (d[pos + 1] == '\n') ++pos;
      } else {
        cr_at_end = true;
      }
    }
    ++pos;
    ++line;
  };
  // Leaves the record begun at `start` on line `l` to the byte-by-byte path.
  auto leave = [&](std::size_t start, std::uint64_t l) {
    stop = start;
    this->line = l;
    skip_lf = false;
    return Status<CsvError>(Unit{});
  };

  while (pos < n) {
    if (d[pos] == '\n') {  // blank lines, a run of LFs at a time
      std::size_t run = pos + 1;
      constexpr std::uint64_t kLfs = 0x0A0A0A0A0A0A0A0Au;
      for (std::uint64_t w; run + 8 <= n && (std::memcpy(&w, d + run, 8), w == kLfs);) run += 8;
      while (run < n && d[run] == '\n') ++run;
      line += run - pos;
      pos = run;
      continue;
    }
    if (d[pos] == '\r') {  // a blank line ended by CR or CR LF
      end_line();
      continue;
    }
    const std::size_t rec_start = pos;
    const std::uint64_t rec_line = line;
    views.clear();
    buffered.clear();
    buf.clear();
    for (;;) {
      while (pos < n && (d[pos] == ' ' || d[pos] == '\t')) ++pos;
      if (pos == n && !final) return leave(rec_start, rec_line);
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
          if (buf.size() - start > kSurelyTooLongBytes) return err(too_long(rec_line, number));
          if (pos >= n) {
            if (!final) return leave(rec_start, rec_line);
            break;  // never closed: the field runs to the end
          }
          // A quote or a CR as the last byte of a piece is read as if the
          // data ended there: the record then reaches the end of the piece and
          // is left to the byte-by-byte path, which reads it with what follows.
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
        if (pos == n && !final) return leave(rec_start, rec_line);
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
        if (!mapped) {
          separators.build(d, n);
          ascii = separators.ascii();
          mapped = true;
        }
        const char* first = d + pos;
        pos = separators.next(pos);
        if (pos == n && !final) return leave(rec_start, rec_line);
        const char* stop_at = d + pos;
        while (stop_at > first && (stop_at[-1] == ' ' || stop_at[-1] == '\t')) --stop_at;
        text = std::string_view(first, static_cast<std::size_t>(stop_at - first));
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
      if (breaks_length(text)) return err(too_long(rec_line, number));
      if (pos >= n) break;
      if (d[pos] == ',') {
        ++pos;
        continue;
      }
      end_line();  // CR, LF or CR LF
      break;
    }
    for (const Buffered& b : buffered) views[b.field] = std::string_view(buf.data() + b.off, b.len);
    emit(views);
  }
  this->line = line;
  if (cr_at_end && !final) skip_lf = true;
  stop = n;
  return Unit{};
}

Status<CsvError> CsvStream::State::end_carried_field() {
  if (open == Open::Unquoted) text.resize(content_end);
  const std::size_t number = ends.size() + 1;
  std::string_view field(text.data() + field_start, text.size() - field_start);
  if (!is_ascii(field.data(), field.size()) && !is_valid_utf8(field)) {
    std::string fixed = repair_utf8(field);
    text.resize(field_start);
    text += fixed;
    field = std::string_view(text.data() + field_start, text.size() - field_start);
  }
  if (breaks_length(field)) return err(too_long(open_line, number));
  ends.push_back(text.size());
  return Unit{};
}

void CsvStream::State::emit_carried() {
  views.clear();
  std::size_t from = 0;
  for (std::size_t end : ends) {
    views.emplace_back(text.data() + from, end - from);
    from = end;
  }
  open = Open::None;
  emit(views);
  text.clear();
  ends.clear();
}

Result<std::size_t, CsvError> CsvStream::State::carry(const char* d, std::size_t pos,
                                                     std::size_t n) {
  // Entering a field: the record may not get another one.
  auto field_start_state = [&]() -> Status<CsvError> {
    if (ends.size() == kCsvMaxFields)
      return err(CsvError{CsvError::Kind::TooManyFields, open_line, 0});
    open = Open::FieldStart;
    return Unit{};
  };
  // The text of the field being read is surely too long.
  auto over = [&] { return text.size() - field_start > kSurelyTooLongBytes; };
  if (open == Open::None) {
    open_line = line;
    text.clear();
    ends.clear();
    VK_CHECK(field_start_state());
  }
  while (pos < n) {
    const char c = d[pos];
    switch (open) {
      case Open::FieldStart:
        if (c == ' ' || c == '\t') {
          ++pos;
          break;
        }
        field_start = content_end = text.size();
        blanks_dropped = false;
        if (c == '"') {
          open = Open::Quoted;
          ++pos;
        } else {
          open = Open::Unquoted;  // the byte is read again there
        }
        break;
      case Open::Unquoted:
      case Open::AfterQuote:
        if (c == ',' || c == '\r' || c == '\n') {
          VK_CHECK(end_carried_field());
          ++pos;
          if (c == ',') {
            VK_CHECK(field_start_state());
            break;
          }
          ++line;
          skip_lf = c == '\r';
          emit_carried();
          return pos;
        }
        ++pos;
        if (open == Open::AfterQuote) break;  // dropped
        if (c == ' ' || c == '\t') {
          // Trailing blanks are cut off unless more text follows; past the
          // limit they are only counted, since text after them would make
          // the field too long anyway.
          if (!blanks_dropped && !over()) text.push_back(c);
          else blanks_dropped = true;
          break;
        }
        if (blanks_dropped) return err(too_long(open_line, ends.size() + 1));
        text.push_back(c);
        content_end = text.size();
        if (over()) return err(too_long(open_line, ends.size() + 1));
        break;
      case Open::QuotedCr:
        open = Open::Quoted;
        if (c == '\n') {
          text.push_back(c);
          ++pos;
          if (over()) return err(too_long(open_line, ends.size() + 1));
        }
        break;
      case Open::QuotedQuote:
        if (c == '"') {
          text.push_back(c);
          ++pos;
          open = Open::Quoted;
          if (over()) return err(too_long(open_line, ends.size() + 1));
        } else {
          open = Open::AfterQuote;  // the byte is read again there
        }
        break;
      case Open::Quoted: {
        if (c == '"') {
          open = Open::QuotedQuote;
          ++pos;
          break;
        }
        // A run of ordinary bytes at once.
        std::size_t run = pos;
        while (run < n && !kEndsQuotedRun[static_cast<unsigned char>(d[run])]) ++run;
        if (run == pos) {  // a line break, kept and counted
          text.push_back(c);
          ++line;
          if (c == '\r') open = Open::QuotedCr;
          run = pos + 1;
        } else {
          text.append(d + pos, run - pos);
        }
        pos = run;
        if (over()) return err(too_long(open_line, ends.size() + 1));
        break;
      }
      case Open::None:
        break;
    }
  }
  return n;
}

Status<CsvError> CsvStream::State::finish_carried() {
  // A field that was about to begin is empty; an open quote, a closing quote
  // as the last byte and text after it all end with the data.
  if (open == Open::FieldStart) field_start = content_end = text.size();
  VK_CHECK(end_carried_field());
  emit_carried();
  return Unit{};
}

Status<CsvError> CsvStream::State::piece(const char* d, std::size_t n) {
  std::size_t pos = 0;
  if (open != Open::None) {
    VK_TRY(pos, carry(d, 0, n));
    if (open != Open::None) return Unit{};
  }
  std::size_t stop = n;
  VK_CHECK(split(d + pos, n - pos, false, stop));
  pos += stop;
  if (pos < n) {
    VK_TRY(pos, carry(d, pos, n));
  }
  return Unit{};
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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
  CsvStream::State st;
  st.fn = fn;
  st.ctx = context;
  const char* d = reinterpret_cast<const char*>(bytes.data());
  std::size_t n = bytes.size();
  if (n >= 3 && std::memcmp(d, kBom.data(), 3) == 0) {
    d += 3;
    n -= 3;
  }
  std::size_t stop = n;
  return st.split(d, n, true, stop);
}

CsvStream::CsvStream(detail::CsvRecordFn fn, void* context, int byte_order_marks)
    : s_(std::make_unique<State>()) {
  s_->fn = fn;
  s_->ctx = context;
  s_->boms_left = byte_order_marks;
}

CsvStream::~CsvStream() = default;

std::uint64_t CsvStream::records() const noexcept { return s_->records; }

Status<CsvError> CsvStream::feed(std::span<const std::uint8_t> piece) {
  State& st = *s_;
  if (st.failed) return err(*st.failed);
  const char* d = reinterpret_cast<const char*>(piece.data());
  std::size_t n = piece.size();
  // The byte-order marks are settled on the first three bytes of the data,
  // which may come in several pieces.
  while (st.boms_left > 0 && n > 0) {
    const std::size_t take = std::min(n, 3 - st.prefix.size());
    st.prefix.append(d, take);
    d += take;
    n -= take;
    if (st.prefix.size() < 3) return Unit{};
    if (st.prefix == kBom) {
      --st.boms_left;
      st.prefix.clear();
      continue;
    }
    st.boms_left = 0;
    std::string first = std::move(st.prefix);
    st.prefix.clear();
    auto r = st.piece(first.data(), first.size());
    if (!r.ok()) {
      st.failed = r.error();
      return r;
    }
  }
  if (n == 0) return Unit{};
  auto r = st.piece(d, n);
  if (!r.ok()) st.failed = r.error();
  return r;
}

Status<CsvError> CsvStream::finish() {
  State& st = *s_;
  if (st.failed) return err(*st.failed);
  Status<CsvError> r = Unit{};
  if (!st.prefix.empty()) {
    // Fewer than three bytes in all: no byte-order mark.
    st.boms_left = 0;
    std::string first = std::move(st.prefix);
    st.prefix.clear();
    r = st.piece(first.data(), first.size());
  }
  if (r.ok() && st.open != State::Open::None) r = st.finish_carried();
  if (!r.ok()) st.failed = r.error();
  return r;
}

}  // namespace velkora
