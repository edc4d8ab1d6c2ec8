// The R list form of a fare structure, both ways: the `fare_structure`
// argument of the fare-aware routines read into a FareStructure, and a
// FareStructure given back to R.
//
// The list: max_discounted_transfers, transfer_time_allowance, fare_cap (one
// number each), the tables fares_per_type (type, unlimited_transfers,
// allow_same_route_transfer, use_route_fare, fare), fares_per_transfer
// (first_leg, second_leg, fare) and fares_per_route (agency_id, agency_name,
// route_id, route_short_name, route_long_name, mode, route_fare, fare_type),
// each a list or data frame of columns, and debug_settings (output_file,
// trip_info: one string each). Reading tests the shape only (presence, R
// types, lengths, NA); what the values mean is judged where the structure is
// used (validate_fare_structure and the fare calculator).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert_values.h"
#include "fares/structure.hpp"

namespace vk {

using FareStructurePtr = std::shared_ptr<const velkora::FareStructure>;

// No structure (a null pointer) for R NULL; otherwise the structure read from
// the list, or the first failure:
//  - "fare_structure${element} is missing" when R's `$` fails on the value
//    for one of the seven elements (an atomic vector, say);
//  - "fare_structure${setting} must be a single number" for a setting that is
//    absent, NULL, not integer or double, or of length other than 1;
//  - per table column, "{table}${column} must be a character vector",
//    "... must be a logical vector", "... must not hold NA", "... must be
//    numeric", then "the columns of {table} differ in length";
//  - "debug_settings${setting} must be a single string" (absent, NULL, NA,
//    length other than 1) or "... must be a character vector".
// Elements and columns are fetched by evaluating R's `$`, so lists and data
// frames serve and R's name matching applies; a column (or debug setting)
// whose `$` fails counts as NULL, and a NULL column as an empty one. The
// settings are read in order, then fares_per_type column by column,
// fares_per_transfer, fares_per_route (its seven text columns fetched and
// converted before any is tested, then route_fare) and debug_settings; the
// first failure in that order is reported. Integer NA reads as NaN. Texts
// are UTF-8, invalid bytes repaired. Runs R code (`$` methods); on the R thread.
velkora::Result<FareStructurePtr, RoutineError> fare_structure_from_list(SEXP value);

// The list form of `s`, elements and columns in the order above (route_fare
// before fare_type). The two integer settings pass through integer_from_f64;
// missing texts become NA. Unprotected: return or protect it. On the R thread.
SEXP fare_structure_to_list(const velkora::FareStructure& s);

// ---- the element and column readers (each names the value by `path`) ----------------

// value$name, R NULL when absent; "fare_structure${name} is missing" when `$` fails.
velkora::Result<Protected, RoutineError> fare_list_element(SEXP value, const char* name);
// value$name, R NULL when `$` fails (null_on_missing) or the element is absent.
Protected column_or_null(SEXP value, const char* name);
// The R NULL that a failed `$` of a column counts as.
Protected null_on_missing(const RoutineError& e);
// An integer or double of length 1; integer NA gives NaN.
velkora::Result<double, RoutineError> single_number(SEXP x, const std::string& path);
// An integer or double vector (NULL: empty); integer NA gives NaN.
velkora::Result<std::vector<double>, RoutineError> numeric_column_r(SEXP x, const std::string& path);
// A character vector (NULL: empty); NA gives a missing text.
velkora::Result<std::vector<std::optional<std::string>>, RoutineError> character_column(
    SEXP x, const std::string& path);
// A logical vector without NA (NULL: empty).
velkora::Result<std::vector<bool>, RoutineError> logical_column_r(SEXP x, const std::string& path);
// A character vector of length 1 whose element is not NA.
velkora::Result<std::string, RoutineError> single_string(SEXP x, const std::string& path);
// The seven text columns of fares_per_route (agency_id, agency_name,
// route_id, route_short_name, route_long_name, mode, fare_type), all fetched
// and converted first, then tested in that order.
velkora::Result<std::vector<std::vector<std::optional<std::string>>>, RoutineError>
fares_per_route_text_columns(SEXP table);
// A double as an R integer of length 1: NaN gives NA; other values are
// clamped to the 32-bit range and truncated toward zero (so -inf gives
// -2147483648, which R reads as NA). Unprotected.
SEXP integer_from_f64(double v);

}  // namespace vk
