/*
 * Renders a segment's points and id lists as text; both id lists go through one template and
 * differ only in how an element becomes an integer.
 */
#include "itinerary/wkt.hpp"

#include "numerics/number_text.hpp"

namespace velkora {

namespace {

template <class T, class Value>
std::string id_list(const std::vector<T>& ids, Value value) {
  std::string out;
  // Two brackets plus an estimate of 12 characters per id; longer ids merely make the string grow.
  out.reserve(2 + ids.size() * 12);
  out += '[';
  char buf[kMaxIntText];
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    // Widening to 64 signed bits keeps large edge ids positive: 4294967295 does not turn into -1.
    out.append(buf, put_int(static_cast<int64_t>(value(ids[i])), buf));
  }
  out += ']';
  return out;
}

}  // namespace

std::string write_wkt_linestring(const Segment& segment) {
  const auto& points = segment.geometry;
  if (points.empty()) return "LINESTRING EMPTY";
  std::string out;
  // 12 characters of opening text, the closing bracket and an estimate of 26 per point.
  out.reserve(13 + points.size() * 26);
  out += "LINESTRING (";
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ", ";
    format_ordinate(points[i].x, out);
    out += ' ';
    format_ordinate(points[i].y, out);
  }
  out += ')';
  return out;
}

std::string format_osm_id_list(const Segment& segment) {
  return id_list(segment.osm_id_list, [](int64_t id) { return id; });
}

std::string format_edge_id_list(const Segment& segment) {
  return id_list(segment.edge_id_list, [](EdgeIdx e) { return e.value(); });
}

}  // namespace velkora
