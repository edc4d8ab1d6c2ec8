// Trip options written as files: one CSV file per origin-destination pair
// that has at least one option, "{dir}/from_{from id}_to_{to id}.csv", one
// line per option, or one line per segment of each option's itinerary, CR LF
// after every line. Naming, the id check and the number and text forms are
// those of the itinerary files (itinerary/files.hpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "itinerary/files.hpp"
#include "options/rank.hpp"

namespace velkora {

// The text of one pair's file, appended to `out`. The header:
// "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,total_time[,fare],
// transfers,walk_time,departure_time,arrival_time,n_departures,
// first_departure,last_departure,description", the fare column when the
// first option has a fare; then, when any option of the pair has an
// itinerary, "," and the segment columns of append_segment_header (with
// cumulative_fare when the first option has a fare). Each option writes its
// option columns once per line: one line per segment of its itinerary under
// a segment header; without an itinerary, one line, followed under a segment
// header by one empty field per segment column, so that every line has the
// header's fields. Times are clock texts (put_clock), doubles write_number,
// texts write_csv_text. An option without departures is a fault.
void append_trip_options_file(std::string_view from_id, std::string_view to_id,
                              const PairPoints& points, std::span<const TripOption> options,
                              bool drop_geometry, bool osm_link_ids, std::string& out);

// Writes the file of every pair j (ids from_ids[j] and to_ids[j], points[j],
// options[j]) that has at least one option, one after another in pair order,
// each with one whole-file write. First every id of the pairs is checked
// (refused_pair_ids_message): a refused id writes nothing and gives that
// text. A pair with options beyond the ids or the points gives an error and
// writes nothing more; a failed write gives the system's text for that file
// ("No such file or directory"). Files written before either stay.
Status<std::string> write_trip_options(std::string_view dir, std::span<const std::string> from_ids,
                                       std::span<const std::string> to_ids,
                                       std::span<const PairPoints> points,
                                       std::span<const std::vector<TripOption>> options,
                                       bool drop_geometry, bool osm_link_ids);

}  // namespace velkora
