// The fare-structure list of R, read and written.
#include "convert_fares.h"

#include <cmath>
#include <limits>
#include <utility>

#include "convert_args.h"
#include "base/saturating.hpp"
#include "base/text.hpp"

namespace vk {

using velkora::err;
using velkora::FareStructure;
using OptionalTexts = std::vector<std::optional<std::string>>;

namespace {

// Stands for a missing number once integers have become doubles. Without it R's NA integer would
// be read as the ordinary value -2147483648. integer_from_f64 turns it back into NA.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `what` must start with a verb that follows "must": the path "fares_per_type$fare" and "be
// numeric" give "fares_per_type$fare must be numeric".
RoutineError path_error(const std::string& path, const char* what) {
  return RoutineError(path + " must " + what);
}

// The text of one element: UTF-8, invalid bytes repaired.
std::string utf8_text(SEXP c) {
  std::string s = char_text(c);
  if (!velkora::is_valid_utf8(s)) s = velkora::repair_utf8(s);
  return s;
}

// Column `column` of `table`, read by `read` with the path "{table_name}${column}".
template <class Read>
auto read_column(SEXP table, const char* table_name, const char* column, Read&& read) {
  // The column stays protected in `x` while `read` copies from it. A failed lookup arrives as
  // NULL, which the vector readers turn into an empty column and single_string refuses.
  Protected x = column_or_null(table, column);
  return read(x.get(), std::string(table_name) + "$" + column);
}

// Columns are read one after the other and the first bad one decides the error. An absent column
// has length 0, so it shows up as a length mismatch when others have rows; if all are absent, the
// result is a valid table without rows.
velkora::Result<std::vector<velkora::FareTypeRow>, RoutineError> read_fares_per_type(SEXP table) {
  constexpr const char* t = "fares_per_type";
  VK_TRY(OptionalTexts type, read_column(table, t, "type", character_column));
  VK_TRY(std::vector<bool> unlimited, read_column(table, t, "unlimited_transfers", logical_column_r));
  VK_TRY(std::vector<bool> same_route, read_column(table, t, "allow_same_route_transfer", logical_column_r));
  VK_TRY(std::vector<bool> route_fare, read_column(table, t, "use_route_fare", logical_column_r));
  VK_TRY(std::vector<double> fare, read_column(table, t, "fare", numeric_column_r));
  const size_t n = type.size();
  if (unlimited.size() != n || same_route.size() != n || route_fare.size() != n || fare.size() != n)
    return err(RoutineError("the columns of fares_per_type differ in length"));
  std::vector<velkora::FareTypeRow> rows(n);
  for (size_t i = 0; i < n; ++i) {
    // Each text is moved out, as the column is not read again. An NA type stays an empty optional
    // and an NA fare stays a NaN; only the logical columns refuse NA.
    rows[i].type = std::move(type[i]);
    rows[i].fare = fare[i];
    rows[i].unlimited_transfers = unlimited[i];
    rows[i].allow_same_route_transfer = same_route[i];
    rows[i].use_route_fare = route_fare[i];
  }
  return rows;
}

// Follows the pattern of read_fares_per_type: the first column sets the row count and the others
// must match it. NA legs stay empty optionals and are not refused here.
velkora::Result<std::vector<velkora::FareTransferRow>, RoutineError> read_fares_per_transfer(SEXP table) {
  constexpr const char* t = "fares_per_transfer";
  VK_TRY(OptionalTexts first, read_column(table, t, "first_leg", character_column));
  VK_TRY(OptionalTexts second, read_column(table, t, "second_leg", character_column));
  VK_TRY(std::vector<double> fare, read_column(table, t, "fare", numeric_column_r));
  const size_t n = first.size();
  if (second.size() != n || fare.size() != n)
    return err(RoutineError("the columns of fares_per_transfer differ in length"));
  std::vector<velkora::FareTransferRow> rows(n);
  for (size_t i = 0; i < n; ++i) {
    rows[i].first_leg = std::move(first[i]);
    rows[i].second_leg = std::move(second[i]);
    rows[i].fare = fare[i];
  }
  return rows;
}

// The text columns of fares_per_route in the order they are fetched and tested.
constexpr const char* kRouteTextColumns[] = {"agency_id",        "agency_name",     "route_id",
                                             "route_short_name", "route_long_name", "mode",
                                             "fare_type"};

velkora::Result<std::vector<velkora::RouteFareRow>, RoutineError> read_fares_per_route(SEXP table) {
  // All text columns are checked before route_fare is fetched, so a bad text column is reported
  // ahead of a bad fare.
  VK_TRY(std::vector<OptionalTexts> texts, fares_per_route_text_columns(table));
  VK_TRY(std::vector<double> fare, read_column(table, "fares_per_route", "route_fare", numeric_column_r));
  // Here the fare column sets the row count, and every text column is measured against it. A table
  // without route_fare but with text rows therefore fails on length.
  const size_t n = fare.size();
  for (const auto& c : texts)
    if (c.size() != n) return err(RoutineError("the columns of fares_per_route differ in length"));
  std::vector<velkora::RouteFareRow> rows(n);
  for (size_t i = 0; i < n; ++i) {
    velkora::RouteFareRow& r = rows[i];
    // The indexes 0 to 6 are the positions in kRouteTextColumns. Reordering or inserting a name
    // there without changing these lines would put texts into the wrong fields, and nothing would
    // fail to compile.
    r.agency_id = std::move(texts[0][i]);
    r.agency_name = std::move(texts[1][i]);
    r.route_id = std::move(texts[2][i]);
    r.route_short_name = std::move(texts[3][i]);
    r.route_long_name = std::move(texts[4][i]);
    r.mode = std::move(texts[5][i]);
    r.fare_type = std::move(texts[6][i]);
    r.route_fare = fare[i];
  }
  return rows;
}

// The pointer to member lets one loop serve the three flag columns. The values go through int
// because R stores logicals as ints and std::vector<bool> has no int array to hand over.
SEXP flags(const std::vector<velkora::FareTypeRow>& rows, bool velkora::FareTypeRow::*field) {
  std::vector<int> v(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i].*field ? 1 : 0;
  return make_logicals(v);
}

// Collects the field into optionals, so that an absent text stays distinct from an empty one on
// the way to R.
template <class Row, class Field>
SEXP texts_of(const std::vector<Row>& rows, Field Row::*field) {
  OptionalTexts v(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i].*field;
  return make_optional_strings(v);
}

// Copies the doubles as they are: a NaN or an infinite fare is not converted here.
template <class Row>
SEXP numbers_of(const std::vector<Row>& rows, double Row::*field) {
  std::vector<double> v(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i].*field;
  return make_doubles(v);
}

}  // namespace

// ---- readers --------------------------------------------------------------------------

velkora::Result<Protected, RoutineError> fare_list_element(SEXP value, const char* name) {
  // In R, `$` on a list gives NULL for a name it lacks, so such an element succeeds here and its
  // reader judges the NULL: single_number refuses it, while a table reader finds no columns and
  // returns no rows. The message below arises when `$` itself fails, as on an atomic vector. R's
  // own text is replaced by it.
  auto e = list_element(value, name);
  if (!e.ok()) return err(RoutineError(std::string("fare_structure$") + name + " is missing"));
  return std::move(e).value();
}

// Drops the error on purpose: to the column readers a failed lookup and an absent column are the
// same NULL.
Protected null_on_missing(const RoutineError&) { return Protected(R_NilValue); }

Protected column_or_null(SEXP value, const char* name) {
  auto e = list_element(value, name);
  if (!e.ok()) return null_on_missing(e.error());
  return std::move(e).value();
}

// Accepts an integer or a double of length 1. A plain NA is logical in R and is refused, while
// NA_integer_ becomes NaN and NA_real_, itself a NaN, passes through. Infinite doubles pass too,
// so a cap of Inf is possible.
velkora::Result<double, RoutineError> single_number(SEXP x, const std::string& path) {
  const SEXPTYPE type = TYPEOF(x);
  if ((type != INTSXP && type != REALSXP) || XLENGTH(x) != 1)
    return err(path_error(path, "be a single number"));
  if (type == REALSXP) return real_elt(x, 0);
  const int v = integer_elt(x, 0);
  return v == NA_INTEGER ? kNaN : static_cast<double>(v);
}

// NULL is an empty column, not an error; the table readers rely on this and compare lengths
// afterwards. Doubles are copied unchanged, and integers are widened with NA becoming NaN: c(2L,
// NA) gives 2 and NaN.
velkora::Result<std::vector<double>, RoutineError> numeric_column_r(SEXP x, const std::string& path) {
  const SEXPTYPE type = TYPEOF(x);
  if (type == NILSXP) return std::vector<double>();
  if (type == REALSXP) {
    const DoubleView d = arg_doubles(x);
    return std::vector<double>(d.begin(), d.end());
  }
  if (type != INTSXP) return err(path_error(path, "be numeric"));
  const IntView d = arg_integers(x);
  std::vector<double> out(d.size());
  for (size_t i = 0; i < d.size(); ++i) out[i] = d[i] == NA_INTEGER ? kNaN : static_cast<double>(d[i]);
  return out;
}

// NULL gives an empty column. A factor is refused, since R stores it as integers.
velkora::Result<OptionalTexts, RoutineError> character_column(SEXP x, const std::string& path) {
  const SEXPTYPE type = TYPEOF(x);
  if (type == NILSXP) return OptionalTexts();
  if (type != STRSXP) return err(path_error(path, "be a character vector"));
  materialize_strings(x);
  const R_xlen_t n = XLENGTH(x);
  // Every entry starts as an empty optional, so the loop fills in only the strings that are not
  // NA. An empty string is still a present text.
  OptionalTexts out(static_cast<size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP c = STRING_ELT(x, i);
    // Compares with R's one NA_STRING object, not with the characters, so a real text "NA" is
    // kept.
    if (c != NA_STRING) out[static_cast<size_t>(i)] = utf8_text(c);
  }
  return out;
}

// Stricter than check_no_na, which also takes integers: the type test here refuses them first.
// NULL gives an empty column.
velkora::Result<std::vector<bool>, RoutineError> logical_column_r(SEXP x, const std::string& path) {
  const SEXPTYPE type = TYPEOF(x);
  if (type == NILSXP) return std::vector<bool>();
  if (type != LGLSXP) return err(path_error(path, "be a logical vector"));
  return check_no_na(x, path);
}

velkora::Result<std::string, RoutineError> single_string(SEXP x, const std::string& path) {
  const SEXPTYPE type = TYPEOF(x);
  // NULL passes this test only to be refused by the next one, so an absent value is reported as
  // "must be a single string" rather than as a wrong type.
  if (type != NILSXP && type != STRSXP) return err(path_error(path, "be a character vector"));
  if (type == NILSXP || XLENGTH(x) != 1) return err(path_error(path, "be a single string"));
  SEXP c = string_elt(x, 0);
  if (c == NA_STRING) return err(path_error(path, "be a single string"));
  return utf8_text(c);
}

// Works in two passes: every column is looked up and read first, then the results are examined in
// the same order. A bad early column thus does not stop the later lookups, yet its error is the
// one returned.
velkora::Result<std::vector<OptionalTexts>, RoutineError> fares_per_route_text_columns(SEXP table) {
  std::vector<velkora::Result<OptionalTexts, RoutineError>> read;
  read.reserve(std::size(kRouteTextColumns));
  for (const char* column : kRouteTextColumns)
    read.push_back(read_column(table, "fares_per_route", column, character_column));
  std::vector<OptionalTexts> out;
  out.reserve(read.size());
  for (auto& r : read) {
    if (!r.ok()) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

// NaN has no integer value, so it is tested before the conversion and becomes R's NA. Together
// with single_number this carries NA_integer_ through the double field and back.
SEXP integer_from_f64(double v) {
  return make_int(std::isnan(v) ? NA_INTEGER : velkora::saturating_i32(v));
}

// ---- the whole list -------------------------------------------------------------------

velkora::Result<FareStructurePtr, RoutineError> fare_structure_from_list(SEXP value) {
  // An empty pointer is a success and means that no fare structure was given, so callers must test
  // it before use.
  if (TYPEOF(value) == NILSXP) return FareStructurePtr();
  FareStructure s = velkora::default_fare_structure();
  struct Setting {
    const char* name;
    double FareStructure::*field;
  };
  // Pairs each list name with its field, so one loop reads the three numbers. Their order decides
  // which error is reported first; all of them come before the tables.
  for (const Setting& st : {Setting{"max_discounted_transfers", &FareStructure::max_discounted_transfers},
                            Setting{"transfer_time_allowance", &FareStructure::transfer_time_allowance},
                            Setting{"fare_cap", &FareStructure::fare_cap}}) {
    VK_TRY(Protected x, fare_list_element(value, st.name));
    VK_TRY(s.*st.field, single_number(x.get(), std::string("fare_structure$") + st.name));
  }
  {
    // The block ends the protection of this table before the next one is fetched. The rows read
    // from it are C++ copies and do not need it any more.
    VK_TRY(Protected t, fare_list_element(value, "fares_per_type"));
    VK_TRY(s.fares_per_type, read_fares_per_type(t.get()));
  }
  {
    VK_TRY(Protected t, fare_list_element(value, "fares_per_transfer"));
    VK_TRY(s.fares_per_transfer, read_fares_per_transfer(t.get()));
  }
  {
    VK_TRY(Protected t, fare_list_element(value, "fares_per_route"));
    VK_TRY(s.fares_per_route, read_fares_per_route(t.get()));
  }
  {
    VK_TRY(Protected d, fare_list_element(value, "debug_settings"));
    // Goes through column_or_null, so an absent output_file reaches single_string as NULL and
    // fails with "debug_settings$output_file must be a single string". Both settings are therefore
    // required, though each may be an empty string.
    VK_TRY(s.output_file, read_column(d.get(), "debug_settings", "output_file", single_string));
    VK_TRY(s.trip_info, read_column(d.get(), "debug_settings", "trip_info", single_string));
  }
  // Built completely before it is shared, and const from then on, so holders of the pointer read
  // one structure without copying it.
  return FareStructurePtr(std::make_shared<const FareStructure>(std::move(s)));
}

// Uses the element and column names that fare_structure_from_list looks up, so a name changed on
// one side must change on the other. Column order is free, as the reader goes by name.
SEXP fare_structure_to_list(const FareStructure& s) {
  using velkora::FareTransferRow;
  using velkora::FareTypeRow;
  using velkora::RouteFareRow;
  const auto& types = s.fares_per_type;
  const auto& transfers = s.fares_per_transfer;
  const auto& routes = s.fares_per_route;
  ListBuilder per_type;
  per_type.add("type", texts_of(types, &FareTypeRow::type))
      .add("unlimited_transfers", flags(types, &FareTypeRow::unlimited_transfers))
      .add("allow_same_route_transfer", flags(types, &FareTypeRow::allow_same_route_transfer))
      .add("use_route_fare", flags(types, &FareTypeRow::use_route_fare))
      .add("fare", numbers_of(types, &FareTypeRow::fare));
  ListBuilder per_transfer;
  per_transfer.add("first_leg", texts_of(transfers, &FareTransferRow::first_leg))
      .add("second_leg", texts_of(transfers, &FareTransferRow::second_leg))
      .add("fare", numbers_of(transfers, &FareTransferRow::fare));
  ListBuilder per_route;
  per_route.add("agency_id", texts_of(routes, &RouteFareRow::agency_id))
      .add("agency_name", texts_of(routes, &RouteFareRow::agency_name))
      .add("route_id", texts_of(routes, &RouteFareRow::route_id))
      .add("route_short_name", texts_of(routes, &RouteFareRow::route_short_name))
      .add("route_long_name", texts_of(routes, &RouteFareRow::route_long_name))
      .add("mode", texts_of(routes, &RouteFareRow::mode))
      .add("route_fare", numbers_of(routes, &RouteFareRow::route_fare))
      .add("fare_type", texts_of(routes, &RouteFareRow::fare_type));
  ListBuilder debug;
  debug.add("output_file", make_string(s.output_file)).add("trip_info", make_string(s.trip_info));
  ListBuilder out;
  // The first two settings are doubles in the struct but go back to R as integers, NaN as NA.
  // fare_cap stays a double, which keeps fractions and an infinite cap.
  out.add("max_discounted_transfers", integer_from_f64(s.max_discounted_transfers))
      .add("transfer_time_allowance", integer_from_f64(s.transfer_time_allowance))
      .add("fare_cap", make_double(s.fare_cap))
      .add("fares_per_type", per_type.build())
      .add("fares_per_transfer", per_transfer.build())
      .add("fares_per_route", per_route.build())
      .add("debug_settings", debug.build());
  return out.build();
}

}  // namespace vk
