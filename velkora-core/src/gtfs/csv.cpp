#include "gtfs/csv.hpp"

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

bool is_ascii(const char* p, std::size_t n) {
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return acc < 0x80;
}

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes)
      : d_(reinterpret_cast<const char*>(bytes.data())), n_(bytes.size()) {}

  Status<CsvError> run(detail::CsvRecordFn fn, void* ctx) {
    if (n_ >= 3 && std::memcmp(d_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    bool have_header = false;
    std::vector<std::string> header;
    while (pos_ < n_) {
      char c = d_[pos_];
      if (c == '\n' || c == '\r') {  // blank line
        end_line();
        continue;
      }
      VK_CHECK(read_record());
      if (!have_header) {
        header.assign(views_.begin(), views_.end());
        have_header = true;
      } else {
        fn(ctx, CsvRecord(&header, &views_));
      }
    }
    return Unit{};
  }

 private:
  // A field's text: either a view into the input (unquoted, valid UTF-8) or a
  // stretch of buf_ (unescaped or repaired), resolved once the record is done
  // because buf_ may move while the record grows.
  struct Span {
    const char* ptr;  // null: in buf_
    std::size_t off, len;
  };

  // Consumes LF, CR LF or a lone CR at pos_ and counts one line.
  void end_line() {
    if (d_[pos_] == '\r' && pos_ + 1 < n_ && d_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  CsvError too_long(std::uint64_t line, std::size_t field) const {
    return CsvError{CsvError::Kind::FieldTooLong, line, field};
  }

  Status<CsvError> read_record() {
    const std::uint64_t rec_line = line_;
    spans_.clear();
    buf_.clear();
    for (;;) {
      while (pos_ < n_ && (d_[pos_] == ' ' || d_[pos_] == '\t')) ++pos_;
      if (spans_.size() == kCsvMaxFields)
        return err(CsvError{CsvError::Kind::TooManyFields, rec_line, 0});
      const std::size_t number = spans_.size() + 1;
      Span s;
      if (pos_ < n_ && d_[pos_] == '"') {
        ++pos_;
        const std::size_t start = buf_.size();
        for (;;) {
          // Copy the run up to the next byte that needs attention.
          std::size_t run = pos_;
          while (run < n_ && d_[run] != '"' && d_[run] != '\n' && d_[run] != '\r') ++run;
          buf_.append(d_ + pos_, run - pos_);
          pos_ = run;
          if (buf_.size() - start > kSurelyTooLongBytes) return err(too_long(rec_line, number));
          if (pos_ >= n_) break;  // never closed: the field runs to the end
          char c = d_[pos_];
          if (c == '"') {
            if (pos_ + 1 < n_ && d_[pos_ + 1] == '"') {
              buf_.push_back('"');
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          // A line break inside the quotes is kept and counted.
          buf_.push_back(c);
          if (c == '\r' && pos_ + 1 < n_ && d_[pos_ + 1] == '\n') {
            buf_.push_back('\n');
            ++pos_;
          }
          ++pos_;
          ++line_;
        }
        while (pos_ < n_ && d_[pos_] != ',' && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
        s = Span{nullptr, start, buf_.size() - start};
        if (!is_ascii(buf_.data() + start, s.len) &&
            !is_valid_utf8(std::string_view(buf_.data() + start, s.len))) {
          std::string fixed = repair_utf8(std::string_view(buf_.data() + start, s.len));
          buf_.resize(start);
          buf_ += fixed;
          s.len = fixed.size();
        }
      } else {
        const std::size_t start = pos_;
        while (pos_ < n_ && d_[pos_] != ',' && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
        std::size_t end = pos_;
        while (end > start && (d_[end - 1] == ' ' || d_[end - 1] == '\t')) --end;
        s = Span{d_ + start, 0, end - start};
        if (!is_ascii(s.ptr, s.len) && !is_valid_utf8(std::string_view(s.ptr, s.len))) {
          std::string fixed = repair_utf8(std::string_view(s.ptr, s.len));
          s = Span{nullptr, buf_.size(), fixed.size()};
          buf_ += fixed;
        }
      }
      if (s.len > kCsvMaxFieldUnits) {
        std::string_view text = s.ptr ? std::string_view(s.ptr, s.len)
                                      : std::string_view(buf_.data() + s.off, s.len);
        if (s.len > kSurelyTooLongBytes || utf16_units(text) > kCsvMaxFieldUnits)
          return err(too_long(rec_line, number));
      }
      spans_.push_back(s);
      if (pos_ >= n_) break;
      char c = d_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      end_line();  // CR, LF or CR LF
      break;
    }
    views_.clear();
    for (const Span& s : spans_)
      views_.emplace_back(s.ptr ? s.ptr : buf_.data() + s.off, s.len);
    return Unit{};
  }

  const char* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::string buf_;
  std::vector<Span> spans_;
  std::vector<std::string_view> views_;
};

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
  return Reader(bytes).run(fn, context);
}

}  // namespace velkora
