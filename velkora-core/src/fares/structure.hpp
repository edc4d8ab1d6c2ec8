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

#include <limits>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace velkora
