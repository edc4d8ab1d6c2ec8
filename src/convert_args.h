// Argument parsers shared by several routine bodies (street and transit
// modes, street options, NA checks, opportunities, list elements read with
// R's `$`) and the output settings of the routines that write files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert_values.h"
#include "raptor/options.hpp"
#include "street/mode.hpp"
#include "street/routing/options.hpp"
#include "transit/mode.hpp"

namespace vk {

// ---- shared argument parsers ---------------------------------------------------------

velkora::Result<velkora::StreetMode, RoutineError> parse_street_mode(const std::string& text);
velkora::Result<std::vector<velkora::TransitMode>, RoutineError> parse_transit_modes(
    const std::string& text);
velkora::StreetOptions street_options_from_args(double walk_speed, double bike_speed,
                                                int32_t max_lts, int32_t max_trip_duration,
                                                int32_t n_threads);
// The common transit arguments as SearchOptions: the three mode texts are
// parsed in the order transit_modes, access_mode, egress_mode (the first
// failure is the error); every other value passes unchanged, but for
// max_rides and n_threads below 1, stored as 0, and the seed, kept only when
// has_seed is true. Ranges are the drivers' to judge. The options get a new
// cancellation flag; fare structure, max_fare and scenario keep their
// defaults for the caller to set.
velkora::Result<velkora::SearchOptions, RoutineError> search_options_from_args(
    const std::string& transit_modes, const std::string& access_mode,
    const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window,
    const std::vector<int32_t>& percentiles, int32_t max_walk_time, int32_t max_bike_time,
    int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed,
    int32_t max_lts, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed,
    int32_t n_threads);
// The elements of an R logical (or integer) vector as booleans; "{name} must
// not hold NA" at the first NA.
velkora::Result<std::vector<bool>, RoutineError> check_no_na(SEXP x, const std::string& name);
// Each element of `opportunities` as a copy of its doubles; "opportunities
// must be double vectors" at the first element of another type.
velkora::Result<std::vector<std::vector<double>>, RoutineError> check_opportunities(SEXP list);

// `list$name` evaluated with R's own `$` operator (partial matching and R's
// rules for non-lists included; a missing element reads as NULL), without
// letting an R error jump over C++ frames: a failed evaluation gives R's
// message. On the R thread.
velkora::Result<Protected, RoutineError> list_element(SEXP list, const char* name);

// ---- output settings ---------------------------------------------------------------------

struct Output {
  std::string dir;
  std::vector<std::string> from_ids;
  std::vector<std::string> to_ids;
  Protected list;  // the R list itself, for routine-specific elements
};

// No Output for R NULL.
velkora::Result<std::optional<Output>, RoutineError> output_from_robj(SEXP output);
velkora::Result<std::vector<std::string>, RoutineError> output_ids(SEXP list, const char* name);
// The element `name` of the kept list (R NULL when absent), looked up with R's `$`.
velkora::Result<Protected, RoutineError> output_element(const Output& out, const char* name);
velkora::Result<std::vector<std::string>, RoutineError> output_strings(SEXP output,
                                                                       const char* name);

}  // namespace vk
