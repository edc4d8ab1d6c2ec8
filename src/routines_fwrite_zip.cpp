// Routines of the fare tools that need no network: the fwrite text of a table
// and ZIP archives of named texts (the R code writes fare-structure files
// with them). Both run wholly on the R thread.
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routines_bodies.h"
#include "io/fwrite.hpp"
#include "io/zip_writer.hpp"

namespace vk {

using velkora::err;
using velkora::FwriteColumn;

namespace {

// The elements' storage, read in place. Materialising an ALTREP vector can
// allocate, hence the unwind protection.
const void* storage(SEXP x) {
  const void* p = nullptr;
  unwind_protect([&] {
    p = TYPEOF(x) == STRSXP ? static_cast<const void*>(STRING_PTR_RO(x)) : DATAPTR_RO(x);
    return R_NilValue;
  });
  return p;
}

// One element of the R list `df` as a column; nothing for a type that has no
// column kind. Values are read in R's own memory, which lives while `df` does.
std::optional<FwriteColumn> column_of(SEXP x, std::string name, std::deque<std::string>& converted) {
  const SEXPTYPE type = TYPEOF(x);
  if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP) return std::nullopt;
  const size_t n = static_cast<size_t>(XLENGTH(x));
  switch (type) {
    case LGLSXP: {
      const int* p = n ? static_cast<const int*>(storage(x)) : nullptr;
      FwriteColumn::Logical v(n);
      for (size_t i = 0; i < n; ++i)
        if (p[i] != NA_LOGICAL) v[i] = p[i] != 0;
      return FwriteColumn{std::move(name), std::move(v)};
    }
    case INTSXP: {  // factors pass as their codes
      const int* p = n ? static_cast<const int*>(storage(x)) : nullptr;
      FwriteColumn::Integer v(n);
      for (size_t i = 0; i < n; ++i)
        if (p[i] != NA_INTEGER) v[i] = p[i];
      return FwriteColumn{std::move(name), std::move(v)};
    }
    case REALSXP: {  // dates pass as their numbers; NA and NaN are NaN
      const double* p = n ? static_cast<const double*>(storage(x)) : nullptr;
      return FwriteColumn{std::move(name), FwriteColumn::Double(p, n)};
    }
    default: {  // STRSXP; NA is a missing text
      const SEXP* p = n ? static_cast<const SEXP*>(storage(x)) : nullptr;
      FwriteColumn::Text v(n);
      for (size_t i = 0; i < n; ++i) {
        if (p[i] == NA_STRING) continue;
        if (needs_translation(p[i]))  // latin1 or native: read as UTF-8, kept for the column's life
          v[i] = converted.emplace_back(char_text(p[i]));
        else
          v[i] = char_bytes(p[i]);
      }
      return FwriteColumn{std::move(name), std::move(v)};
    }
  }
}

}  // namespace

RResult rs_fwrite(SEXP df) {
  const R_xlen_t n = TYPEOF(df) == VECSXP ? XLENGTH(df) : 0;
  SEXP names = R_NilValue;
  if (n) unwind_protect([&] { return names = Rf_getAttrib(df, R_NamesSymbol); });
  const bool named = TYPEOF(names) == STRSXP && XLENGTH(names) == n;
  const SEXP* name_cells = named ? static_cast<const SEXP*>(storage(names)) : nullptr;
  std::vector<FwriteColumn> columns;
  std::deque<std::string> converted;
  columns.reserve(static_cast<size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    // An unnamed list's columns are named as data.table names them: V1, V2, ...
    std::string name = named ? char_text(name_cells[i])
                             : "V" + std::to_string(i + 1);
    auto c = column_of(VECTOR_ELT(df, i), name, converted);
    if (!c)
      return err(RoutineError("column " + name +
                              " of a fare structure table must be character, logical or numeric"));
    columns.push_back(std::move(*c));
  }
  auto text = velkora::fwrite_crlf(columns);
  if (!text.ok()) return err(RoutineError(std::move(text).error()));
  // R strings hold at most 2^31 - 1 bytes; a longer text would not fit.
  if (text->size() > static_cast<size_t>(INT_MAX))
    return err(RoutineError("the text of the table would be " + std::to_string(text->size()) +
                            " bytes long, and an R string holds at most " +
                            std::to_string(INT_MAX) + " bytes"));
  return make_string(*text);
}

RResult rs_zip_texts(const std::vector<std::string>& names, const std::vector<std::string>& texts) {
  const size_t n = names.size() < texts.size() ? names.size() : texts.size();
  std::vector<velkora::ZipMember> members;
  members.reserve(n);
  for (size_t i = 0; i < n; ++i) members.push_back({names[i], texts[i]});
  auto archive = velkora::build_zip_archive(members);
  if (!archive.ok()) return err(RoutineError(std::move(archive).error()));
  return make_raw(archive->data(), archive->size());
}

}  // namespace vk
