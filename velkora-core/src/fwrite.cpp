// fwrite-style CSV text.
#include "fwrite.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "output.hpp"

namespace velkora {

namespace {

constexpr size_t kFwriteDigits = 15;

// Decimal digits d (no trailing zeros) and exponent e of finite x > 0,
// x ~ d[0].d[1..] x 10^e, correctly rounded to 15 significant digits.
ExponentParts fwrite_digits(double x) {
  char buf[64];
  // Fast path: for a normal double whose shortest round-trip form has at most
  // 15 digits, that form is the 15-digit rounding. It lies within half an ulp
  // of x (at most x * 2^-53), and the 15-digit grid around x is spaced at least
  // x * 1e-15, so no other 15-digit decimal is nearer. Subnormals have a
  // fixed, relatively coarse ulp and always take the exact path.
  if (x >= DBL_MIN) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    ExponentParts p = split_exponent({buf, static_cast<size_t>(r.ptr - buf)});
    if (p.n_digits <= kFwriteDigits) return p;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                         static_cast<int>(kFwriteDigits - 1));
  ExponentParts p = split_exponent({buf, static_cast<size_t>(r.ptr - buf)});
  while (p.n_digits > 1 && p.digits[p.n_digits - 1] == '0') --p.n_digits;
  return p;
}

// The empty text is written as "" so that it reads back as a text, not as a
// missing value.
inline void write_text_field(std::string_view s, std::string& out) {
  if (s.empty())
    out += "\"\"";
  else
    quote_csv_field(s, out);
}

template <class T>
inline void append_int(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

size_t column_length(const FwriteColumn& c) {
  return std::visit([](const auto& v) { return static_cast<size_t>(v.size()); }, c.values);
}

}  // namespace

void quote_csv_field(std::string_view text, std::string& out) { write_csv_text(text, out); }

void write_fwrite_number(double x, std::string& out) {
  if (std::isnan(x)) return;
  if (std::isinf(x)) {
    out += x > 0 ? "Inf" : "-Inf";
    return;
  }
  if (x == 0.0) {
    out.push_back('0');
    return;
  }
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  const ExponentParts p = fwrite_digits(x);
  const char* d = p.digits.data();
  const size_t n = p.n_digits;
  const int32_t e = p.exponent;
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
    out.push_back(d[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d + 1, n - 1);
    }
    out.push_back('e');
    out.push_back(e >= 0 ? '+' : '-');
    if (abs_e < 10) out.push_back('0');
    append_int(out, abs_e);
  } else if (e >= 0) {
    const size_t k = static_cast<size_t>(e) + 1;
    if (k >= n) {
      out.append(d, n);
      out.append(k - n, '0');
    } else {
      out.append(d, k);
      out.push_back('.');
      out.append(d + k, n - k);
    }
  } else {
    out += "0.";
    out.append(abs_e - 1, '0');
    out.append(d, n);
  }
}

Result<std::string, std::string> fwrite_table(std::span<const FwriteColumn> columns,
                                              std::string_view line_end) {
  const size_t n = columns.empty() ? 0 : column_length(columns[0]);
  for (const auto& c : columns)
    if (column_length(c) != n)
      return err(std::string("the columns of a fare structure table differ in length"));
  std::string out;
  for (size_t j = 0; j < columns.size(); ++j) {
    if (j) out.push_back(',');
    write_text_field(columns[j].name, out);
  }
  out += line_end;
  if (n == 0 || columns.empty()) return out;
  const size_t header_size = out.size();
  constexpr size_t kSampleRows = 64;
  for (size_t r = 0; r < n; ++r) {
    for (size_t j = 0; j < columns.size(); ++j) {
      if (j) out.push_back(',');
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, FwriteColumn::Double>) {
              write_fwrite_number(v[r], out);
            } else if constexpr (std::is_same_v<V, FwriteColumn::Integer>) {
              if (v[r]) append_int(out, *v[r]);
            } else if constexpr (std::is_same_v<V, FwriteColumn::Logical>) {
              if (v[r]) out += *v[r] ? "TRUE" : "FALSE";
            } else {
              if (v[r]) write_text_field(*v[r], out);
            }
          },
          columns[j].values);
    }
    out += line_end;
    if (r + 1 == kSampleRows && n > 2 * kSampleRows) {
      // One reservation from the width of the first rows (plus an eighth)
      // saves most of the regrowth of a large text.
      const size_t per_row = (out.size() - header_size) / kSampleRows + 1;
      out.reserve(header_size + per_row * n + per_row * n / 8);
    }
  }
  return out;
}

Result<std::string, std::string> fwrite_crlf(std::span<const FwriteColumn> columns) {
  return fwrite_table(columns, "\r\n");
}

}  // namespace velkora
