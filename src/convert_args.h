// Argument parsers shared by several routine bodies (street and transit
// modes, street options, NA checks, opportunities, list elements read with
// R's `$`) and the output settings of the routines that write files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert_values.h"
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
