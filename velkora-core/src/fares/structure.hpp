// The fare rules of a public-transport network as the user states them:
// three global settings, fares per fare type, per ordered pair of fare types
// on a transfer and per route, and two debug texts that no computation reads.
//
// A structure reaches the core from the R list `fare_structure` (laid over
// default_fare_structure()), from a fare-structure file or generated from a
// network's routes. Once built it is never changed: requests hold it shared
// and read-only (SearchOptions::fare_structure).
//
// Money is a double in the currency's units (4.5 is four and a half units);
// only the fare calculator turns it into whole cents. Rows keep the order in
// which they were given; an absent optional text stands for R's NA, an empty
// text is present.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"

namespace velkora {

// One row of fares_per_type.
struct FareTypeRow {
  std::optional<std::string> type;         // the fare type's name
  bool unlimited_transfers = false;        // a ride after one of the same type costs nothing
  bool allow_same_route_transfer = false;  // a discounted transfer may stay on the same route
  bool use_route_fare = false;             // a route of this type charges its own route_fare
  double fare = 0;                         // money, one ride of this type
};

// One row of fares_per_transfer: the fare of two rides taken as a transfer.
struct FareTransferRow {
  std::optional<std::string> first_leg;   // fare type of the ride before the transfer
  std::optional<std::string> second_leg;  // fare type of the ride after it
  double fare = 0;                        // money, both rides together
};

// One row of fares_per_route. agency_id with route_id names a route of the
// network; the names and the mode are descriptive.
struct RouteFareRow {
  std::optional<std::string> agency_id;
  std::optional<std::string> agency_name;
  std::optional<std::string> route_id;
  std::optional<std::string> route_short_name;
  std::optional<std::string> route_long_name;
  std::optional<std::string> mode;
  double route_fare = 0;                 // money, the route's own fare
  std::optional<std::string> fare_type;  // a type of fares_per_type
};

struct FareStructure {
  double max_discounted_transfers = 1;   // discounted transfers one journey may use
  double transfer_time_allowance = 120;  // minutes after a paid boarding
  double fare_cap = std::numeric_limits<double>::infinity();  // money, most a journey costs
  std::vector<FareTypeRow> fares_per_type;
  std::vector<FareTransferRow> fares_per_transfer;
  std::vector<RouteFareRow> fares_per_route;
  std::string output_file;         // debug setting, carried through unchanged
  std::string trip_info = "MODE";  // debug setting, carried through unchanged
};

// Settings 1, 120 and +infinity, empty tables, output_file "" and trip_info
// "MODE".
inline FareStructure default_fare_structure() { return FareStructure{}; }

// ---- checks ------------------------------------------------------------------
//
// Texts in the messages: numbers by plain_number_text (shortest round trip,
// no exponent, "NaN", "inf", "-inf"), user texts by quoted_fare_text, rows
// counted from 1.

// Nothing when the structure is valid, else the first failure, checking in
// this order and stopping at the first:
//  1. max_discounted_transfers, transfer_time_allowance, fare_cap: each >= 0
//     (NaN fails, +infinity and -0.0 pass):
//     "fare_structure${setting} must be a number >= 0, got {value}";
//  2. fares_per_type, row by row: the type present
//     ("fare_structure$fares_per_type row {n}: type is missing"), not the
//     type of an earlier row ("fare_structure$fares_per_type: type {quoted}
//     is repeated"), then its fare by check_fare_value; the types form the
//     known types of steps 3 and 4;
//  3. fares_per_transfer, row by row: first_leg and second_leg by
//     check_fare_type_ref, then the fare by check_fare_value;
//  4. fares_per_route, row by row: agency_id, agency_name, route_id,
//     route_short_name, route_long_name and mode present
//     ("fare_structure$fares_per_route row {n}: {column} is missing"), then
//     route_fare by check_fare_value, then fare_type by check_fare_type_ref.
// Repeated transfer pairs and routes pass (the fare calculator lets later
// rows win). Reads the structure only.
std::optional<std::string> validate_fare_structure(const FareStructure& s);

// validate_fare_structure's failure as the error of a routine.
Status<CoreError> check_fare_structure(const FareStructure& s);

// Nothing when `fare` is finite and >= 0 (-0.0 passes), else
// "fare_structure${table} row {row}: fares must be finite and >= 0, got {fare}".
std::optional<std::string> check_fare_value(std::string_view table, size_t row, double fare);

// The known types of fares_per_type, viewing the structure's texts.
using FareTypeSet = std::unordered_set<std::string_view>;

// Nothing when `value` is present and one of `types`, else
// "fare_structure${table} row {row}: {field} is missing" or
// "fare_structure${table} row {row}: {field} {quoted value} is not a type of
// fares_per_type".
std::optional<std::string> check_fare_type_ref(const FareTypeSet& types, std::string_view table,
                                               std::string_view field, size_t row,
                                               const std::optional<std::string>& value);

// quoted_fare_text of a present text, "\"NA\"" for an absent one.
std::string quoted_optional_fare_text(const std::optional<std::string>& s);

}  // namespace velkora
