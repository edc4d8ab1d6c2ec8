// CSV text of a table in the manner of data.table's fwrite(): a header of the
// column names, one line per row, ',' between fields, quotes only where a
// field needs them, empty fields for missing values, TRUE/FALSE, and doubles
// with at most 15 significant digits in fixed or exponent notation, whichever
// is shorter. The whole text is built in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

// One column. The values are owned by the caller and only read; they must
// outlive the call.
struct FwriteColumn {
  // Absent = missing. Present texts are written through write_csv_text
  // (io/output.hpp), except that the empty text is written as "" (two double quotes), so that
  // readers such as fread tell it from a missing value.
  using Text = std::vector<std::optional<std::string_view>>;
  // Any NaN (R's NA among them) is missing.
  using Double = std::span<const double>;
  using Integer = std::vector<std::optional<int32_t>>;
  using Logical = std::vector<std::optional<bool>>;

  std::string name;
  std::variant<Text, Double, Integer, Logical> values;
};

// The CSV text of `columns` with `line_end` after the header and after every
// row; the row count is the length of the first column (none without
// columns, when the text is the line end alone). Fails, writing nothing, with
// "the columns of a fare structure table differ in length" when a column's
// length differs from the first's.
Result<std::string, std::string> fwrite_table(std::span<const FwriteColumn> columns,
                                              std::string_view line_end);

// fwrite_table with CR LF line ends.
Result<std::string, std::string> fwrite_crlf(std::span<const FwriteColumn> columns);

// Double fields are written by write_fwrite_number (numerics/number_text.hpp).

}  // namespace velkora
