// The trip-option files: one text buffer per pair, written whole.
#include "options/files.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/text.hpp"
#include "io/output.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Hours are not wrapped at midnight: 90061 seconds comes out as 25:01:01.
void append_clock(int32_t seconds, std::string& out) {
  char buf[kMaxClockText];
  out.append(buf, put_clock(seconds, buf));
}

// The option columns from `option` to `description`, without a line end.
void append_option_fields(const TripOption& o, std::string& out) {
  // Must come before the `front()` and `back()` calls below, which are undefined on an empty
  // vector. `pair` counts from 0, so the message adds 1.
  if (o.departures.empty())
    internal_error("trip option " + std::to_string(o.option) + " of pair " +
                   std::to_string(o.pair + 1) + " has no departure");
  append_integer(o.option, out);
  out += ',';
  write_number(o.total_time, out);
  out += ',';
  if (o.fare) {
    write_number(*o.fare, out);
    out += ',';
  }
  append_integer(o.transfers, out);
  out += ',';
  write_number(o.walk_time, out);
  out += ',';
  append_clock(o.departure_time, out);
  out += ',';
  append_clock(o.arrival_time, out);
  out += ',';
  append_integer(static_cast<int32_t>(o.departures.size()), out);
  out += ',';
  // First and last rely on `departures` being in ascending order: 26940 and 27060 give 2
  // departures, 07:29:00 and 07:31:00.
  append_clock(o.departures.front(), out);
  out += ',';
  append_clock(o.departures.back(), out);
  out += ',';
  // Goes through the CSV writer because a route name inside the description may hold a comma or a
  // quote.
  write_csv_text(o.description, out);
}

}  // namespace

void append_trip_options_file(std::string_view from_id, std::string_view to_id,
                              const PairPoints& points, std::span<const TripOption> options,
                              bool drop_geometry, bool osm_link_ids, std::string& out) {
  // The first option decides for the whole header, while `append_option_fields` looks at each
  // option's own fare, so a pair's options must either all have a fare or all have none.
  const bool fares = !options.empty() && options.front().fare.has_value();
  // Segment columns as soon as one option has an itinerary, so that no
  // option's segments are lost because the first one has none.
  const bool segments = std::any_of(options.begin(), options.end(),
                                    [](const TripOption& o) { return o.itinerary.has_value(); });
  out += kPairHeader;
  out += ",option,total_time,";
  if (fares) out += "fare,";
  out += "transfers,walk_time,departure_time,arrival_time,n_departures,first_departure,"
         "last_departure,description";
  if (segments) {
    out += ',';
    append_segment_header(fares, drop_geometry, osm_link_ids, out);
  }
  out += kLineEnd;

  std::string pair;
  append_pair_fields(from_id, to_id, points, pair);
  // One comma per segment column: each comma ends the field before it and opens an empty one, so
  // six columns give ",,,,,," straight after the description.
  const std::string empty_segment(segment_column_count(fares, drop_geometry, osm_link_ids), ',');

  std::string option;  // the option's columns, the same on each of its lines
  for (const TripOption& o : options) {
    // Assigning drops the previous option's columns and starts again from the pair's fields.
    option = pair;
    append_option_fields(o, option);
    if (!o.itinerary) {
      out += option;
      if (segments) out += empty_segment;
      out += kLineEnd;
      continue;
    }
    int64_t number = 0;
    // An itinerary with no segments writes no line, so its option is absent from the file.
    for (const Segment& s : o.itinerary->segments) {
      out += option;
      out += ',';
      append_segment_fields(++number, s, drop_geometry, osm_link_ids, out);
      out += kLineEnd;
    }
  }
}

Status<std::string> write_trip_options(std::string_view dir, std::span<const std::string> from_ids,
                                       std::span<const std::string> to_ids,
                                       std::span<const PairPoints> points,
                                       std::span<const std::vector<TripOption>> options,
                                       bool drop_geometry, bool osm_link_ids) {
  if (auto m = refused_pair_ids_message(from_ids, to_ids)) return err(std::move(*m));
  std::string text;
  for (size_t j = 0; j < options.size(); ++j) {
    // Skipped before the length check, so the id and point lists may be shorter than `options`
    // when the surplus pairs are empty. A file already there for such a pair is left alone.
    if (options[j].empty()) continue;
    if (j >= from_ids.size() || j >= to_ids.size() || j >= points.size())
      return err("pair " + std::to_string(j + 1) + " has trip options but no " +
                 (j >= points.size() ? std::string("points") : std::string("ids")) + " (" +
                 std::to_string(std::min(from_ids.size(), to_ids.size())) + " id pairs, " +
                 std::to_string(points.size()) + " point pairs)");
    // The buffer is shared by all pairs; without this a file would begin with the previous pairs'
    // text.
    text.clear();
    append_trip_options_file(from_ids[j], to_ids[j], points[j], options[j], drop_geometry,
                             osm_link_ids, text);
    if (int e = write_whole_file(pair_file_path(dir, from_ids[j], to_ids[j]), text))
      return err(os_message(e));
  }
  return Unit{};
}

}  // namespace velkora
