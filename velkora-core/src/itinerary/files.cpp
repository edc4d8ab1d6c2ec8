// The itinerary files: one text buffer per pair, written whole.
#include "itinerary/files.hpp"

#include <algorithm>
#include <charconv>

#include "base/files.hpp"
#include "base/text.hpp"
#include "io/output.hpp"
#include "itinerary/wkt.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void append_integer(int64_t v, std::string& out) {
  // The longest value, -9223372036854775808, has 20 characters, so the conversion cannot run out
  // of room. to_chars writes no terminating zero; the text ends at r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_pair_fields(std::string_view from_id, std::string_view to_id, const PairPoints& points,
                        std::string& out) {
  write_csv_text(from_id, out);
  out += ',';
  write_number(points.from_lat, out);
  out += ',';
  write_number(points.from_lon, out);
  out += ',';
  write_csv_text(to_id, out);
  out += ',';
  write_number(points.to_lat, out);
  out += ',';
  write_number(points.to_lon, out);
  // The closing comma lets the caller append its next field directly.
  out += ',';
}

// Columns, order and conditions have to match append_segment_fields and segment_column_count; a
// change to one needs the other two.
void append_segment_header(bool fares, bool drop_geometry, bool osm_link_ids, std::string& out) {
  out += fares ? "segment,mode,cumulative_fare," : "segment,mode,";
  out += "segment_duration,wait,distance,route";
  if (osm_link_ids) out += ",osm_id_list,edge_id_list,board_stop_id,alight_stop_id";
  if (!drop_geometry) out += ",geometry";
}

size_t segment_column_count(bool fares, bool drop_geometry, bool osm_link_ids) noexcept {
  // Six columns are fixed: segment, mode, segment_duration, wait, distance and route. With fares,
  // link ids and geometry the count is 6 + 1 + 4 + 1 = 12.
  return 6 + (fares ? 1 : 0) + (osm_link_ids ? 4 : 0) + (drop_geometry ? 0 : 1);
}

void append_segment_fields(int64_t number, const Segment& s, bool drop_geometry, bool osm_link_ids,
                           std::string& out) {
  append_integer(number, out);
  out += ',';
  write_csv_text(s.mode, out);
  out += ',';
  // Decided by the segment itself, not by the header's `fares`. The two must agree, or the fields
  // after the mode shift by one column.
  if (s.cumulative_fare) {
    write_number(*s.cumulative_fare, out);
    out += ',';
  }
  write_number(s.segment_duration, out);
  out += ',';
  write_number(s.wait, out);
  out += ',';
  append_integer(s.distance, out);
  out += ',';
  write_csv_text(s.route, out);
  if (osm_link_ids) {
    out += ',';
    write_csv_text(format_osm_id_list(s), out);
    out += ',';
    write_csv_text(format_edge_id_list(s), out);
    out += ',';
    write_csv_text(s.board_stop_id, out);
    out += ',';
    write_csv_text(s.alight_stop_id, out);
  }
  if (!drop_geometry) {
    out += ',';
    // WKT separates the points of a line with commas, so the geometry has to go through the CSV
    // text writer.
    write_csv_text(write_wkt_linestring(s), out);
  }
}

void append_itinerary_file(std::string_view from_id, std::string_view to_id,
                           const PairPoints& points, std::span<const Itinerary> itineraries,
                           bool drop_geometry, bool osm_link_ids, std::string& out) {
  // The first itinerary decides the header for the whole file, so the itineraries of a pair must
  // all have fares or all have none. An empty list gives the header alone.
  const bool fares = !itineraries.empty() && itineraries.front().total_fare.has_value();
  out += kPairHeader;
  out += ",option,departure_time,total_duration,total_distance,";
  if (fares) out += "total_fare,";
  append_segment_header(fares, drop_geometry, osm_link_ids, out);
  out += kLineEnd;

  // The first six fields are the same on every line of the pair.
  std::string pair;
  append_pair_fields(from_id, to_id, points, pair);

  std::string itinerary;  // the fields of the itinerary up to its total fare
  for (const Itinerary& it : itineraries) {
    // The buffer is refilled for each itinerary and then repeated in front of each of its
    // segments.
    itinerary.clear();
    append_integer(it.option, itinerary);
    itinerary += ',';
    write_csv_text(it.departure_time, itinerary);
    itinerary += ',';
    write_number(it.total_duration, itinerary);
    itinerary += ',';
    append_integer(it.total_distance, itinerary);
    itinerary += ',';
    if (it.total_fare) {
      write_number(*it.total_fare, itinerary);
      itinerary += ',';
    }
    // Segment numbers restart at 1 in each itinerary. An itinerary without segments adds no line.
    int64_t number = 0;
    for (const Segment& s : it.segments) {
      out += pair;
      out += itinerary;
      append_segment_fields(++number, s, drop_geometry, osm_link_ids, out);
      out += kLineEnd;
    }
  }
}

Status<std::string> write_itineraries(std::string_view dir, std::span<const std::string> from_ids,
                                      std::span<const std::string> to_ids,
                                      std::span<const PairPoints> points,
                                      std::span<const std::vector<Itinerary>> itineraries,
                                      bool drop_geometry, bool osm_link_ids) {
  // Runs before the first write, so a refused id late in the list leaves no files of earlier pairs
  // behind.
  if (auto m = refused_pair_ids_message(from_ids, to_ids)) return err(std::move(*m));
  std::string text;
  for (size_t j = 0; j < itineraries.size(); ++j) {
    // Comes before the range check: a pair without itineraries gets no file and needs neither ids
    // nor points.
    if (itineraries[j].empty()) continue;
    if (j >= from_ids.size() || j >= to_ids.size() || j >= points.size())
      internal_error("pair " + std::to_string(j + 1) + " of " +
                     std::to_string(itineraries.size()) + " has no ids or no points (" +
                     std::to_string(std::min(from_ids.size(), to_ids.size())) + " id pairs, " +
                     std::to_string(points.size()) + " point pairs)");
    // append_itinerary_file only appends, so without this the file would begin with the previous
    // pair's text.
    text.clear();
    append_itinerary_file(from_ids[j], to_ids[j], points[j], itineraries[j], drop_geometry,
                          osm_link_ids, text);
    // A result other than 0 is the system's error number; the first one ends the loop and later
    // pairs are not written.
    if (int e = write_whole_file(pair_file_path(dir, from_ids[j], to_ids[j]), text))
      return err(os_message(e));
  }
  return Unit{};
}

}  // namespace velkora
