// Detailed itineraries written as files: one CSV file per origin-destination
// pair that has at least one itinerary, "{dir}/from_{from id}_to_{to id}.csv",
// one line per segment, CR LF after every line. The file-name rules are those
// of io/output.hpp, shared with the trip-option files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "itinerary/records.hpp"

namespace velkora {

// The points of one pair, degrees.
struct PairPoints {
  double from_lat = 0;
  double from_lon = 0;
  double to_lat = 0;
  double to_lon = 0;
};

// The pieces shared with the trip-option files (options/files.hpp).

// "from_id,from_lat,from_lon,to_id,to_lat,to_lon": the six columns of a pair
// that start every line of its file.
inline constexpr std::string_view kPairHeader = "from_id,from_lat,from_lon,to_id,to_lat,to_lon";

// The six pair fields, each followed by ',': the ids by write_csv_text, the
// points by write_number.
void append_pair_fields(std::string_view from_id, std::string_view to_id, const PairPoints& points,
                        std::string& out);

// "segment,mode,[cumulative_fare,]segment_duration,wait,distance,route"
// then ",osm_id_list,edge_id_list,board_stop_id,alight_stop_id" with
// `osm_link_ids` and ",geometry" unless `drop_geometry`.
void append_segment_header(bool fares, bool drop_geometry, bool osm_link_ids, std::string& out);

// The number of columns of append_segment_header.
size_t segment_column_count(bool fares, bool drop_geometry, bool osm_link_ids) noexcept;

// The fields of one segment under that header, without a line end:
// `number`, the mode, the cumulative fare when the segment has one, the
// duration, the wait, the distance, the route, the id lists and stop ids
// with `osm_link_ids`, the WKT geometry unless `drop_geometry`.
void append_segment_fields(int64_t number, const Segment& s, bool drop_geometry, bool osm_link_ids,
                           std::string& out);

// Appends `v` in decimal.
void append_integer(int64_t v, std::string& out);

// The text of one pair's file: the header ("from_id,from_lat,from_lon,to_id,
// to_lat,to_lon,option,departure_time,total_duration,total_distance,
// [total_fare,]segment,mode,[cumulative_fare,]segment_duration,wait,distance,
// route[,osm_id_list,edge_id_list,board_stop_id,alight_stop_id][,geometry]",
// the fare columns when the first itinerary has a total fare), then one line
// per segment of every itinerary in order. Texts by write_csv_text, doubles by
// write_number, integers in decimal. Appended to `out`.
void append_itinerary_file(std::string_view from_id, std::string_view to_id,
                           const PairPoints& points, std::span<const Itinerary> itineraries,
                           bool drop_geometry, bool osm_link_ids, std::string& out);

// Writes the file of every pair j (ids from_ids[j] and to_ids[j], points[j],
// itineraries[j]) that has at least one itinerary, one after another in pair
// order, each with one whole-file write. First every id of the pairs is
// checked (refused_pair_ids_message): a refused id writes nothing and gives
// that text. A failed write gives the system's text for that file ("No such
// file or directory"); the files written before it stay. A pair beyond the
// ids or the points is a fault.
Status<std::string> write_itineraries(std::string_view dir, std::span<const std::string> from_ids,
                                      std::span<const std::string> to_ids,
                                      std::span<const PairPoints> points,
                                      std::span<const std::vector<Itinerary>> itineraries,
                                      bool drop_geometry, bool osm_link_ids);

}  // namespace velkora
