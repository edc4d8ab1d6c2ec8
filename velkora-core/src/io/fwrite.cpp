// fwrite-style CSV text.
#include "io/fwrite.hpp"

#include <cstring>

#include "io/output.hpp"
#include "io/text_buffer.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

namespace {

constexpr size_t kMaxIntegerField = 11;  // "-2147483648"
constexpr size_t kMaxLogicalField = 5;   // "FALSE"

// A text field at p (at most 2 * size + 2 bytes); the empty text is written
// as "" so that it reads back as a text, not as a missing value.
inline char* put_text(std::string_view s, char* p) {
  // put_csv_text leaves an empty text unquoted, so this case has to be caught before the call.
  if (s.empty()) {
    std::memcpy(p, "\"\"", 2);
    return p + 2;
  }
  return put_csv_text(s, p);
}

size_t column_length(const FwriteColumn& c) {
  return std::visit([](const auto& v) { return static_cast<size_t>(v.size()); }, c.values);
}

enum class Kind : uint8_t { Text, Double, Integer, Logical };

}  // namespace

Result<std::string, std::string> fwrite_table(std::span<const FwriteColumn> columns,
                                              std::string_view line_end, EmptyTextField empty_text) {
  const bool bare_empty = empty_text == EmptyTextField::kBare;
  const size_t n = columns.empty() ? 0 : column_length(columns[0]);
  // Lengths are compared before anything is written, since the row loop indexes every column up to
  // n without a further check.
  for (const auto& c : columns)
    if (column_length(c) != n)
      return err(std::string("the columns of a fare structure table differ in length"));
  TextBuffer out;
  {
    char* p = out.room(line_end.size());
    out.commit(p);
    for (size_t j = 0; j < columns.size(); ++j) {
      const std::string_view name = columns[j].name;
      // Worst case for a name: every byte is a doubled quote, plus two enclosing quotes and the
      // comma before it.
      p = out.room(2 * name.size() + 3);
      if (j) *p++ = ',';
      out.commit(put_text(name, p));
    }
    p = out.room(line_end.size());
    std::memcpy(p, line_end.data(), line_end.size());
    out.commit(p + line_end.size());
  }
  if (n == 0 || columns.empty()) return out.take();

  // Per column: its kind and values, resolved once; and the row's fixed
  // bound (numbers, flags, separators) to which text lengths are added.
  struct Col {
    Kind kind;
    // Type-erased: for Double it points at the first number, for the other kinds at the vector
    // itself. The casts in the row loop must match this. The pointers reach into the caller's
    // columns, so nothing is copied.
    const void* values;
  };
  std::vector<Col> cols;
  size_t fixed_bound = line_end.size() + columns.size();
  bool has_text = false;
  for (const auto& c : columns) {
    if (auto* t = std::get_if<FwriteColumn::Text>(&c.values)) {
      cols.push_back({Kind::Text, t});
      // Only the two enclosing quotes are fixed; the length of the text is added row by row.
      fixed_bound += 2;
      has_text = true;
    } else if (auto* d = std::get_if<FwriteColumn::Double>(&c.values)) {
      cols.push_back({Kind::Double, d->data()});
      fixed_bound += kMaxFwriteNumberText;
    } else if (auto* i = std::get_if<FwriteColumn::Integer>(&c.values)) {
      cols.push_back({Kind::Integer, i});
      fixed_bound += kMaxIntegerField;
    } else {
      cols.push_back({Kind::Logical, &std::get<FwriteColumn::Logical>(c.values)});
      fixed_bound += kMaxLogicalField;
    }
  }
  const size_t header_size = out.size();
  constexpr size_t kSampleRows = 64;
  for (size_t r = 0; r < n; ++r) {
    // The writes below do not check for space, so this bound must cover the longest possible row.
    // A text and an integer column with CR LF give 2 + 2 + 2 + 11 = 17; a text of 3 bytes adds 6,
    // making 23.
    size_t bound = fixed_bound;
    if (has_text)
      for (const Col& c : cols)
        if (c.kind == Kind::Text) {
          const auto& v = (*static_cast<const FwriteColumn::Text*>(c.values))[r];
          if (v) bound += 2 * v->size();
        }
    char* p = out.room(bound);
    for (size_t j = 0; j < cols.size(); ++j) {
      if (j) *p++ = ',';
      switch (cols[j].kind) {
        case Kind::Double:
          p = put_fwrite_number(static_cast<const double*>(cols[j].values)[r], p);
          break;
        case Kind::Integer: {
          const auto& v = (*static_cast<const FwriteColumn::Integer*>(cols[j].values))[r];
          // A missing value writes nothing, so its field is just the gap between two separators.
          if (v) p = put_int(*v, p);
          break;
        }
        case Kind::Logical: {
          const auto& v = (*static_cast<const FwriteColumn::Logical*>(cols[j].values))[r];
          if (v) {
            std::memcpy(p, *v ? "TRUE" : "FALSE", *v ? 4 : 5);
            p += *v ? 4 : 5;
          }
          break;
        }
        case Kind::Text: {
          const auto& v = (*static_cast<const FwriteColumn::Text*>(cols[j].values))[r];
          // Under kBare a present empty text is skipped as a missing one is; otherwise put_text
          // writes it as two quotes.
          if (v && !(bare_empty && v->empty())) p = put_text(*v, p);
          break;
        }
      }
    }
    std::memcpy(p, line_end.data(), line_end.size());
    out.commit(p + line_end.size());
    // Reached at most once, after row 64, and only for more than 128 rows, so short tables skip
    // the estimate. If those 64 rows took 1280 bytes, per_row is 21, and 10000 rows reserve 210000
    // bytes plus 26250 spare. A poor estimate costs only memory or regrowth, because room is still
    // asked for on each row.
    if (r + 1 == kSampleRows && n > 2 * kSampleRows) {
      // One reservation from the width of the first rows (plus an eighth)
      // saves most of the regrowth of a large text.
      const size_t per_row = (out.size() - header_size) / kSampleRows + 1;
      out.reserve(header_size + per_row * n + per_row * n / 8 + fixed_bound);
    }
  }
  return out.take();
}

Result<std::string, std::string> fwrite_crlf(std::span<const FwriteColumn> columns) {
  return fwrite_table(columns, "\r\n");
}

}  // namespace velkora
