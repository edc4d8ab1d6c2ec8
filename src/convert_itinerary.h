// The detailed-itineraries result as R columns: one row per segment, pair by
// pair, itinerary by itinerary, segment by segment, in 19 named columns; the
// columns that were not asked for stay in their place as R NULL.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "convert_values.h"
#include "itinerary/records.hpp"

namespace vk {

// An R double vector of `values` when `flag` is set, else R NULL.
// Unprotected.
SEXP doubles_or_null(bool flag, const std::vector<double>& values);

// The four id columns of the segments, as texts.
struct ItineraryIdColumns {
  std::vector<std::string> osm_id_list;
  std::vector<std::string> edge_id_list;
  std::vector<std::string> board_stop_id;
  std::vector<std::string> alight_stop_id;
};

// The id columns as character vectors (osm_id_list, edge_id_list,
// board_stop_id, alight_stop_id) when `osm_link_ids` is set, else four R
// NULLs.
std::array<Protected, 4> itinerary_columns_to_robjs(const ItineraryIdColumns& ids,
                                                    bool osm_link_ids);

// The names of the result columns, in order.
inline constexpr std::array<const char*, 19> kItineraryColumnNames = {
    "total_fare",     "cumulative_fare", "pair",          "option",         "departure_time",
    "total_duration", "total_distance",  "segment",       "mode",           "segment_duration",
    "wait",           "distance",        "route",         "osm_id_list",    "edge_id_list",
    "board_stop_id",  "alight_stop_id",  "geometry",      "warnings"};

// The named list of the 19 values, in the order of kItineraryColumnNames.
// Unprotected.
SEXP itinerary_columns(const std::array<Protected, 19>& values);

// The whole in-memory result: the rows of every pair's itineraries (pair j is
// numbered j + 1), the fare columns when the request has a fare structure
// (an absent fare shows 0), the id columns with `osm_link_ids`, the WKT
// geometry unless `drop_geometry`, and the warning texts. Unprotected.
SEXP itinerary_result(std::span<const std::vector<velkora::Itinerary>> pairs, bool has_fares,
                      bool osm_link_ids, bool drop_geometry,
                      const std::vector<std::string>& warnings);

}  // namespace vk
