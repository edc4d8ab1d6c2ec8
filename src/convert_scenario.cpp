// Conversion of R's `scenario` list into the core Scenario.
#include "convert_scenario.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert_args.h"
#include "base/text.hpp"

namespace vk {

namespace {

using velkora::err;
using velkora::Point;

// Turns R's scenario list into the core Scenario in two stages: small readers check the R type of
// one key and copy it into C++ values, then the car and lts branches parse texts or group flat
// coordinates. Geometry arrives as two coordinate vectors cut into consecutive runs by a vector of
// lengths, with zero-based indexes tying rings to polygons and polygons to features. Where
// parallel vectors differ in length, the shorter one decides and the surplus is ignored. Errors
// pass upward through VK_TRY, so the order of the reads decides which failure the user sees.
std::string key_text(const char* key, const char* what) {
  return std::string("scenario$") + key + " must be " + what;
}

// A text quoted in a message, invalid UTF-8 shown as U+FFFD.
std::string quoted(std::string_view s) { return "'" + velkora::repair_utf8(s) + "'"; }

// A symbol serves as well as a string, so quote(scale) reads as "scale". Any other value must be a
// character vector of length 1; the caller decides whether the text is a known choice.
velkora::Result<std::string, RoutineError> scenario_string(SEXP list, const char* key) {
  VK_TRY(Protected v, list_element(list, key));
  SEXP x = v.get();
  if (TYPEOF(x) == SYMSXP) return std::string(char_text(PRINTNAME(x)));
  if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1) return err(RoutineError(key_text(key, "a string")));
  materialize_strings(x);
  return std::string(char_text(STRING_ELT(x, 0)));
}

// There is no coercion: an integer vector such as 1L is refused. The values are copied so that the
// result does not depend on `v`, whose protection ends on return.
velkora::Result<std::vector<double>, RoutineError> scenario_doubles(SEXP list, const char* key) {
  VK_TRY(Protected v, list_element(list, key));
  if (TYPEOF(v.get()) != REALSXP) return err(RoutineError(key_text(key, "a double vector")));
  const DoubleView d = arg_doubles(v.get());  // NA reads as a NaN
  return std::vector<double>(d.begin(), d.end());
}

// Doubles are refused even when whole, so R code must pass 4L rather than 4. The NA value survives
// as a negative number, which the later index tests catch.
velkora::Result<std::vector<int32_t>, RoutineError> scenario_integers(SEXP list, const char* key) {
  VK_TRY(Protected v, list_element(list, key));
  if (TYPEOF(v.get()) != INTSXP) return err(RoutineError(key_text(key, "an integer vector")));
  const IntView d = arg_integers(v.get());  // NA reads as -2147483648
  return std::vector<int32_t>(d.begin(), d.end());
}

// An NA is not rejected here; it goes on to the parsers as an ordinary text.
velkora::Result<std::vector<std::string>, RoutineError> scenario_texts(SEXP list, const char* key) {
  VK_TRY(Protected v, list_element(list, key));
  SEXP x = v.get();
  if (TYPEOF(x) != STRSXP) return err(RoutineError(key_text(key, "a character vector")));
  materialize_strings(x);
  const R_xlen_t n = XLENGTH(x);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) out.emplace_back(char_text(STRING_ELT(x, i)));  // NA as "NA"
  return out;
}

// Stops at the first text that does not parse. On success the result has the length and order of
// `texts`, which the callers need to pair ids with values by position. `group` only names the
// argument in the message.
velkora::Result<std::vector<int64_t>, RoutineError> parse_osm_ids(const char* group,
                                                                  const std::vector<std::string>& texts) {
  std::vector<int64_t> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    const auto v = velkora::parse_r_integer(t);
    if (!v)
      return err(RoutineError(std::string("'") + group + "': osm_id " + quoted(t) +
                              " is not an integer as R writes it"));
    out.push_back(*v);
  }
  return out;
}

// Serves both the speeds and the factors of car_ways, so the message says max_speed in either
// case.
velkora::Result<std::vector<float>, RoutineError> parse_max_speeds(const std::vector<std::string>& texts) {
  std::vector<float> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    const auto v = velkora::parse_java_float(t);
    if (!v) return err(RoutineError("'new_carspeeds': max_speed " + quoted(t) + " is not a number"));
    out.push_back(*v);
  }
  return out;
}

// is_r_integer decides what is accepted and must run first, because the parse result below is
// dereferenced without a test of its own.
velkora::Result<std::vector<int32_t>, RoutineError> parse_lts_values(const std::vector<std::string>& texts) {
  std::vector<int32_t> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    if (!velkora::is_r_integer(t))
      return err(RoutineError("'new_lts': lts " + quoted(t) + " is not an integer"));
    out.push_back(static_cast<int32_t>(*velkora::parse_r_integer(t)));
  }
  return out;
}

// R stores an integer NA as the smallest 32-bit value, so the message shows NA instead of
// -2147483648.
std::string index_text(int32_t v) { return v == INT32_MIN ? "NA" : std::to_string(v); }

// The points [start, end) of x and y; `what` names the group ("ring" or
// "line", counted from 1 in messages) for the errors of its extent.
velkora::Result<std::vector<Point>, RoutineError> group_points(
    const std::vector<double>& x, const std::vector<double>& y, int64_t start, int64_t end,
    const char* len_key, const char* what, size_t number, const char* x_key, const char* y_key) {
  // A negative or NA length can pull the end below zero. This test must precede the early return,
  // which would otherwise pass it off as an empty group, and the unsigned cast further down.
  if (end < 0)
    return err(RoutineError(std::string("scenario$") + len_key + ": " + what + " " +
                            std::to_string(number) + " would end before the first point"));
  std::vector<Point> points;
  // A group of length zero is valid and gives no points, even when the offset already stands at
  // the end of the coordinates.
  if (end <= start) return points;
  // The shorter coordinate vector sets the limit, so both lookups in the loop stay in range. With
  // 10 x and 8 y values, an end of 8 passes, being exclusive, and 9 fails.
  const size_t available = x.size() < y.size() ? x.size() : y.size();
  if (static_cast<uint64_t>(end) > available)
    return err(RoutineError(std::string("scenario$") + len_key + ": " + what + " " +
                            std::to_string(number) + " ends at point " + std::to_string(end) +
                            ", past the end of scenario$" + x_key + " or scenario$" + y_key + " (" +
                            std::to_string(available) + " points)"));
  points.reserve(static_cast<size_t>(end - start));
  for (int64_t k = start; k < end; ++k) points.push_back({x[static_cast<size_t>(k)], y[static_cast<size_t>(k)]});
  return points;
}

// All seven keys are read before any grouping, so a wrong type in `priority` is reported ahead of
// a bad ring. For example, ring_len 4, 5 with ring_polygon 0, 0 and polygon_feature 0 puts points
// 0 to 3 and 4 to 8 as two rings into polygon 0 of feature 0.
velkora::Result<velkora::NewCarSpeeds, RoutineError> car_polygons(SEXP list) {
  VK_TRY(const std::vector<double> x, scenario_doubles(list, "poly_x"));
  VK_TRY(const std::vector<double> y, scenario_doubles(list, "poly_y"));
  VK_TRY(const std::vector<int32_t> ring_len, scenario_integers(list, "ring_len"));
  VK_TRY(const std::vector<int32_t> ring_polygon, scenario_integers(list, "ring_polygon"));
  VK_TRY(const std::vector<int32_t> polygon_feature, scenario_integers(list, "polygon_feature"));
  VK_TRY(const std::vector<double> scale, scenario_doubles(list, "scale"));
  VK_TRY(const std::vector<double> priority, scenario_doubles(list, "priority"));

  std::vector<velkora::Polygon> polygons(polygon_feature.size());
  const size_t rings = ring_len.size() < ring_polygon.size() ? ring_len.size() : ring_polygon.size();
  // The 64-bit offset keeps the running sum of 32-bit lengths from overflowing.
  int64_t offset = 0;
  for (size_t i = 0; i < rings; ++i) {
    const int64_t end = offset + ring_len[i];
    VK_TRY(std::vector<Point> ring,
           group_points(x, y, offset, end, "ring_len", "ring", i + 1, "poly_x", "poly_y"));
    offset = end;
    const int32_t p = ring_polygon[i];
    // Indexes count from 0 while the message counts rings from 1. An NA is negative and fails the
    // first half of the test, before the cast to an unsigned type.
    if (p < 0 || static_cast<size_t>(p) >= polygons.size())
      return err(RoutineError("scenario$ring_polygon: ring " + std::to_string(i + 1) + " names polygon " +
                              index_text(p) + ", but there are " + std::to_string(polygons.size()) +
                              " polygons (numbered from 0)"));
    // Rings are appended in input order, so their order within a polygon is the order in ring_len.
    polygons[static_cast<size_t>(p)].push_back(std::move(ring));
  }
  // The length of `scale` fixes the number of features, and polygon_feature is checked against it.
  // A polygon that no ring named is still checked and added, with no rings.
  std::vector<velkora::PolygonFeature> features(scale.size());
  for (size_t j = 0; j < polygons.size(); ++j) {
    const int32_t f = polygon_feature[j];
    if (f < 0 || static_cast<size_t>(f) >= features.size())
      return err(RoutineError("scenario$polygon_feature: polygon " + std::to_string(j + 1) +
                              " names feature " + index_text(f) + ", but there are " +
                              std::to_string(features.size()) + " features (numbered from 0)"));
    features[static_cast<size_t>(f)].push_back(std::move(polygons[j]));
  }
  // Features beyond the shorter of the two vectors are dropped, along with their polygons: 3
  // scales and 2 priorities keep features 0 and 1.
  const size_t kept = scale.size() < priority.size() ? scale.size() : priority.size();
  std::vector<velkora::SpeedPolygon> out;
  out.reserve(kept);
  for (size_t k = 0; k < kept; ++k) out.push_back({std::move(features[k]), scale[k], priority[k]});
  return velkora::NewCarSpeeds::by_polygons(std::move(out));
}

// Both choices read the same keys; `kmh` only selects whether the numbers are stored as speeds or
// as factors. The ids are read and parsed before car_values is fetched, so a bad id is reported
// first.
velkora::Result<velkora::NewCarSpeeds, RoutineError> car_ways(SEXP list, bool kmh) {
  VK_TRY(const std::vector<std::string> id_texts, scenario_texts(list, "car_ids"));
  VK_TRY(const std::vector<int64_t> ids, parse_osm_ids("new_carspeeds", id_texts));
  VK_TRY(const std::vector<std::string> value_texts, scenario_texts(list, "car_values"));
  VK_TRY(const std::vector<float> values, parse_max_speeds(value_texts));
  const size_t n = ids.size() < values.size() ? ids.size() : values.size();
  // Pairs keep their input order, and repeated ids are passed on as they are.
  std::vector<velkora::WayValue> ways(n);
  for (size_t i = 0; i < n; ++i) ways[i] = {ids[i], values[i]};
  return kmh ? velkora::NewCarSpeeds::way_speeds(std::move(ways))
             : velkora::NewCarSpeeds::way_factors(std::move(ways));
}

// Works like car_ways, with whole-number values in place of floats.
velkora::Result<velkora::NewLts, RoutineError> lts_ways(SEXP list) {
  VK_TRY(const std::vector<std::string> id_texts, scenario_texts(list, "lts_ids"));
  VK_TRY(const std::vector<int64_t> ids, parse_osm_ids("new_lts", id_texts));
  VK_TRY(const std::vector<std::string> value_texts, scenario_texts(list, "lts_values"));
  VK_TRY(const std::vector<int32_t> values, parse_lts_values(value_texts));
  const size_t n = ids.size() < values.size() ? ids.size() : values.size();
  std::vector<velkora::WayLts> ways(n);
  for (size_t i = 0; i < n; ++i) ways[i] = {ids[i], values[i]};
  return velkora::NewLts::by_ways(std::move(ways));
}

// Consecutive runs of points form the lines: line_len 3, 2 gives points 0 to 2 to the first line
// and points 3 and 4 to the second.
velkora::Result<velkora::NewLts, RoutineError> lts_lines(SEXP list) {
  VK_TRY(const std::vector<double> x, scenario_doubles(list, "line_x"));
  VK_TRY(const std::vector<double> y, scenario_doubles(list, "line_y"));
  VK_TRY(const std::vector<int32_t> line_len, scenario_integers(list, "line_len"));
  VK_TRY(const std::vector<int32_t> line_lts, scenario_integers(list, "line_lts"));
  const size_t n = line_len.size() < line_lts.size() ? line_len.size() : line_lts.size();
  std::vector<velkora::LtsLine> lines;
  lines.reserve(n);
  int64_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t end = offset + line_len[i];
    VK_TRY(std::vector<Point> points,
           group_points(x, y, offset, end, "line_len", "line", i + 1, "line_x", "line_y"));
    offset = end;
    // The lts value is passed on unchecked, an NA included.
    lines.push_back({std::move(points), line_lts[i]});
  }
  return velkora::NewLts::by_lines(std::move(lines));
}

}  // namespace

velkora::Result<velkora::Scenario, RoutineError> scenario_from_list(SEXP scenario) {
  velkora::Scenario s;
  if (TYPEOF(scenario) == NILSXP) return s;

  VK_TRY(const std::vector<double> scale, scenario_doubles(scenario, "carspeed_scale"));
  // This test guards the access to element 0 below. Elements after the first are ignored.
  if (scale.empty()) return err(RoutineError("scenario$carspeed_scale is empty"));
  s.carspeed_scale = velkora::nearest_float(scale[0]);

  VK_TRY(const std::string car, scenario_string(scenario, "car"));
  if (car == "none") {
    s.new_carspeeds = velkora::NewCarSpeeds::none();
  } else if (car == "scale" || car == "km/h") {
    // The comparison passed as the second argument is true for "km/h" and false for "scale".
    VK_TRY(s.new_carspeeds, car_ways(scenario, car == "km/h"));
  } else if (car == "polygon") {
    VK_TRY(s.new_carspeeds, car_polygons(scenario));
  } else {
    return err(RoutineError("unknown scenario$car " + quoted(car)));
  }

  // Reached only once the car part has succeeded, so an error there hides any error in the lts
  // keys.
  VK_TRY(const std::string lts, scenario_string(scenario, "lts"));
  if (lts == "none") {
    s.new_lts = velkora::NewLts::none();
  } else if (lts == "way") {
    VK_TRY(s.new_lts, lts_ways(scenario));
  } else if (lts == "line") {
    VK_TRY(s.new_lts, lts_lines(scenario));
  } else {
    return err(RoutineError("unknown scenario$lts " + quoted(lts)));
  }
  return s;
}

}  // namespace vk
