// fwrite-style CSV text.
#include "io/fwrite.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "io/output.hpp"
#include "numerics/digits.hpp"

namespace velkora {

namespace {

constexpr uint32_t kFwriteDigits = 15;
// The longest text of a double field: '-', 15 digits, '.', "e-308" (a
// fixed form is only used when it is not longer than the exponent form).
constexpr size_t kMaxDoubleField = 24;
constexpr size_t kMaxIntegerField = 11;  // "-2147483648"
constexpr size_t kMaxLogicalField = 5;   // "FALSE"

// Digits and exponent of finite x > 0 correctly rounded to 15 significant
// digits (ties to even), trailing zeros dropped.
//
// The shortest round-trip digits S of a normal double decide the rounding
// without the exact value in all but one case. S lies in x's rounding
// interval, which holds no decimal shorter than S, and no other decimal of
// S's length nearer to x. So:
//  - at most 15 digits: S is within half an ulp of x (at most x * 2^-53),
//    while 15-digit decimals around x are spaced at least x * 1e-15 apart:
//    S is the 15-digit rounding;
//  - 16 or 17 digits: no 15-digit decimal and no midpoint between two of
//    them (a 16-digit decimal ending in 5) lies between x and S, else it
//    would have been chosen over S; so x and S round alike, by S's 16th and
//    17th digits. Only a 16-digit S that is itself such a midpoint leaves
//    the side of x open.
// That case, and subnormals (whose ulp is not relative to x), take the exact
// conversion.
inline DecimalDigits fwrite_digits(double x) {
  if (x >= DBL_MIN) {
    const DecimalDigits p = digits::shortest_normal(x);
    if (p.n <= kFwriteDigits) return p;
    uint64_t head;
    bool up;
    if (p.n == 17) {
      head = p.digits / 100;
      up = p.digits % 100 > 50;  // the 17th digit is not 0: never exactly 50
    } else {
      head = p.digits / 10;
      const uint64_t last = p.digits % 10;
      up = last > 5;
      if (last == 5) head = 0;  // a midpoint: the exact value decides
    }
    if (head != 0)  // 15 digits; rounding up 999...9 gives 10^15, one digit more
      return digits::normalise(head + up, p.exponent - static_cast<int32_t>(kFwriteDigits) + 1);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                         static_cast<int>(kFwriteDigits - 1));
  return to_decimal_digits(split_exponent({buf, static_cast<size_t>(r.ptr - buf)}));
}

// Writes the field of a double at p (at most kMaxDoubleField bytes);
// returns the end.
inline char* put_double(double x, char* p) {
  if (std::isnan(x)) return p;
  if (std::isinf(x)) {
    if (x < 0) *p++ = '-';
    std::memcpy(p, "Inf", 3);
    return p + 3;
  }
  if (x == 0.0) {
    *p = '0';
    return p + 1;
  }
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  const DecimalDigits dd = fwrite_digits(x);
  char d[24];
  digits::put_digits(dd.digits, dd.n, d);
  const size_t n = dd.n;
  const int32_t e = dd.exponent;
  const size_t abs_e = static_cast<size_t>(e < 0 ? -static_cast<int64_t>(e) : e);
  // Lengths of the two forms, to pick the shorter without building both.
  size_t fixed_len;
  if (e >= 0) {
    const size_t k = static_cast<size_t>(e) + 1;
    fixed_len = k >= n ? k : n + 1;
  } else {
    fixed_len = 2 + (abs_e - 1) + n;
  }
  const size_t exp_digits = abs_e < 100 ? 2 : 3;
  const size_t exp_len = 1 + (n > 1 ? n : 0) + 2 + exp_digits;
  if (exp_len < fixed_len) {
    *p++ = d[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, n - 1);
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = e >= 0 ? '+' : '-';
    if (abs_e < 10) *p++ = '0';
    return digits::put_int(static_cast<int64_t>(abs_e), p);
  }
  if (e >= 0) {
    const size_t k = static_cast<size_t>(e) + 1;
    if (k >= n) {
      std::memcpy(p, d, n);
      std::memset(p + n, '0', k - n);
      return p + k;
    }
    std::memcpy(p, d, k);
    p[k] = '.';
    std::memcpy(p + k + 1, d + k, n - k);
    return p + n + 1;
  }
  *p++ = '0';
  *p++ = '.';
  std::memset(p, '0', abs_e - 1);
  p += abs_e - 1;
  std::memcpy(p, d, n);
  return p + n;
}

// A text field at p (at most 2 * size + 2 bytes); the empty text is written
// as "" so that it reads back as a text, not as a missing value.
inline char* put_text(std::string_view s, char* p) {
  if (s.empty()) {
    std::memcpy(p, "\"\"", 2);
    return p + 2;
  }
  return digits::put_csv_text(s, p);
}

size_t column_length(const FwriteColumn& c) {
  return std::visit([](const auto& v) { return static_cast<size_t>(v.size()); }, c.values);
}

using digits::TextBuffer;

enum class Kind : uint8_t { Text, Double, Integer, Logical };

}  // namespace

void quote_csv_field(std::string_view text, std::string& out) { write_csv_text(text, out); }

void write_fwrite_number(double x, std::string& out) {
  char buf[kMaxDoubleField];
  out.append(buf, put_double(x, buf));
}

Result<std::string, std::string> fwrite_table(std::span<const FwriteColumn> columns,
                                              std::string_view line_end) {
  const size_t n = columns.empty() ? 0 : column_length(columns[0]);
  for (const auto& c : columns)
    if (column_length(c) != n)
      return err(std::string("the columns of a fare structure table differ in length"));
  TextBuffer out;
  {
    char* p = out.room(line_end.size());
    out.commit(p);
    for (size_t j = 0; j < columns.size(); ++j) {
      const std::string_view name = columns[j].name;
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
    const void* values;
  };
  std::vector<Col> cols;
  size_t fixed_bound = line_end.size() + columns.size();
  bool has_text = false;
  for (const auto& c : columns) {
    if (auto* t = std::get_if<FwriteColumn::Text>(&c.values)) {
      cols.push_back({Kind::Text, t});
      fixed_bound += 2;
      has_text = true;
    } else if (auto* d = std::get_if<FwriteColumn::Double>(&c.values)) {
      cols.push_back({Kind::Double, d->data()});
      fixed_bound += kMaxDoubleField;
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
          p = put_double(static_cast<const double*>(cols[j].values)[r], p);
          break;
        case Kind::Integer: {
          const auto& v = (*static_cast<const FwriteColumn::Integer*>(cols[j].values))[r];
          if (v) p = digits::put_int(*v, p);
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
          if (v) p = put_text(*v, p);
          break;
        }
      }
    }
    std::memcpy(p, line_end.data(), line_end.size());
    out.commit(p + line_end.size());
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
