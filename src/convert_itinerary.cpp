// The detailed-itineraries columns, built on the R thread.
#include "convert_itinerary.h"

#include "itinerary/wkt.hpp"

namespace vk {

// Flattens nested itineraries into parallel columns with one row per segment and hands them to R
// as a named list. itinerary_result fills plain C++ vectors in one pass over pairs, itineraries
// and segments, then turns them into R vectors placed in fixed slots, which itinerary_columns
// names by position. Vectors of columns that were not requested stay empty and their slots become
// R NULL. Each new R vector goes into a Protected before the next is made, because any R
// allocation may run the garbage collector.
SEXP doubles_or_null(bool flag, const std::vector<double>& values) {
  return flag ? make_doubles(values) : R_NilValue;
}

std::array<Protected, 4> itinerary_columns_to_robjs(const ItineraryIdColumns& ids,
                                                    bool osm_link_ids) {
  std::array<Protected, 4> out;
  if (!osm_link_ids) return out;  // four R NULLs
  out[0] = Protected(make_strings(ids.osm_id_list));
  out[1] = Protected(make_strings(ids.edge_id_list));
  out[2] = Protected(make_strings(ids.board_stop_id));
  out[3] = Protected(make_strings(ids.alight_stop_id));
  return out;
}

// Value and name are matched by index alone, so moving a slot in itinerary_result means moving the
// name in kItineraryColumnNames too. Slot 13, for example, is labelled osm_id_list.
SEXP itinerary_columns(const std::array<Protected, 19>& values) {
  ListBuilder b;
  for (size_t i = 0; i < values.size(); ++i) b.add(kItineraryColumnNames[i], values[i].get());
  return b.build();
}

SEXP itinerary_result(std::span<const std::vector<velkora::Itinerary>> pairs, bool has_fares,
                      bool osm_link_ids, bool drop_geometry,
                      const std::vector<std::string>& warnings) {
  // Counting the segments first lets each requested column reserve its final size once. An
  // itinerary without segments adds no row.
  size_t rows = 0;
  for (const auto& its : pairs)
    for (const velkora::Itinerary& it : its) rows += it.segments.size();

  std::vector<double> total_fare, cumulative_fare, total_duration, segment_duration, wait;
  std::vector<int> pair, option, total_distance, segment, distance;
  std::vector<std::string> departure_time, mode, route, geometry;
  ItineraryIdColumns ids;
  for (auto* v : {&total_duration, &segment_duration, &wait}) v->reserve(rows);
  for (auto* v : {&pair, &option, &total_distance, &segment, &distance}) v->reserve(rows);
  for (auto* v : {&departure_time, &mode, &route}) v->reserve(rows);
  if (has_fares) {
    total_fare.reserve(rows);
    cumulative_fare.reserve(rows);
  }
  if (osm_link_ids)
    for (auto* v : {&ids.osm_id_list, &ids.edge_id_list, &ids.board_stop_id, &ids.alight_stop_id})
      v->reserve(rows);
  if (!drop_geometry) geometry.reserve(rows);

  for (size_t j = 0; j < pairs.size(); ++j) {
    for (const velkora::Itinerary& it : pairs[j]) {
      // Segment numbers restart at 1 for each itinerary, since the increment below happens before
      // the push.
      int number = 0;
      for (const velkora::Segment& s : it.segments) {
        // The number comes from the position in `pairs`, so a pair without itineraries leaves a
        // gap: three pairs holding 1, 0 and 1 itineraries give rows numbered 1 and 3.
        pair.push_back(static_cast<int>(j + 1));
        option.push_back(static_cast<int>(it.option));
        // Values of the whole itinerary are repeated on each of its segment rows, which keeps the
        // columns equally long.
        departure_time.push_back(it.departure_time);
        total_duration.push_back(it.total_duration);
        total_distance.push_back(it.total_distance);
        segment.push_back(++number);
        mode.push_back(s.mode);
        segment_duration.push_back(s.segment_duration);
        wait.push_back(s.wait);
        distance.push_back(s.distance);
        route.push_back(s.route);
        if (has_fares) {
          // An absent fare still pushes a value; skipping it would shift the later fares against
          // their rows.
          total_fare.push_back(it.total_fare.value_or(0.0));
          cumulative_fare.push_back(s.cumulative_fare.value_or(0.0));
        }
        if (osm_link_ids) {
          ids.osm_id_list.push_back(velkora::format_osm_id_list(s));
          ids.edge_id_list.push_back(velkora::format_edge_id_list(s));
          ids.board_stop_id.push_back(s.board_stop_id);
          ids.alight_stop_id.push_back(s.alight_stop_id);
        }
        if (!drop_geometry) geometry.push_back(velkora::write_wkt_linestring(s));
      }
    }
  }

  std::array<Protected, 4> id_columns = itinerary_columns_to_robjs(ids, osm_link_ids);
  std::array<Protected, 19> v;
  v[0] = Protected(doubles_or_null(has_fares, total_fare));
  v[1] = Protected(doubles_or_null(has_fares, cumulative_fare));
  v[2] = Protected(make_ints(pair));
  v[3] = Protected(make_ints(option));
  v[4] = Protected(make_strings(departure_time));
  v[5] = Protected(make_doubles(total_duration));
  v[6] = Protected(make_ints(total_distance));
  v[7] = Protected(make_ints(segment));
  v[8] = Protected(make_strings(mode));
  v[9] = Protected(make_doubles(segment_duration));
  v[10] = Protected(make_doubles(wait));
  v[11] = Protected(make_ints(distance));
  v[12] = Protected(make_strings(route));
  // Slots 13 to 16 take the four id columns, whether they hold texts or R NULL.
  for (size_t k = 0; k < 4; ++k) v[13 + k] = std::move(id_columns[k]);
  v[17] = Protected(drop_geometry ? R_NilValue : make_strings(geometry));
  // The warnings have a length of their own, unrelated to the number of segment rows.
  v[18] = Protected(make_strings(warnings));
  return itinerary_columns(v);
}

}  // namespace vk
