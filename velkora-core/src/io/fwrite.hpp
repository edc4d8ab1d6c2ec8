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
  // (io/output.hpp), except that the empty text is written as "" (two double
  // quotes) unless fwrite_table is told otherwise, so that readers such as
  // fread tell it from a missing value.
  using Text = std::vector<std::optional<std::string_view>>;
  // Any NaN (R's NA among them) is missing.
  using Double = std::span<const double>;
  using Integer = std::vector<std::optional<int32_t>>;
  using Logical = std::vector<std::optional<bool>>;

  std::string name;
  std::variant<Text, Double, Integer, Logical> values;
};

// How a present empty text cell is written: as "" (the default, which
// readers such as fread tell from a missing value) or as an empty field, as
// the fare-structure files have it (their reader takes both for the empty
// text).
enum class EmptyTextField : uint8_t { kQuoted, kBare };

// The CSV text of `columns` with `line_end` after the header and after every
// row; the row count is the length of the first column (none without
// columns, when the text is the line end alone). Fails, writing nothing, with
// "the columns of a fare structure table differ in length" when a column's
// length differs from the first's. `empty_text` applies to the cells; column
// names are always written as texts.
Result<std::string, std::string> fwrite_table(std::span<const FwriteColumn> columns,
                                              std::string_view line_end,
                                              EmptyTextField empty_text = EmptyTextField::kQuoted);

// fwrite_table with CR LF line ends.
Result<std::string, std::string> fwrite_crlf(std::span<const FwriteColumn> columns);

// Double fields are written by write_fwrite_number (numerics/number_text.hpp).

}  // namespace velkora
