/*
 * Builds the line of a ride between two stop positions of a pattern. Without a shape,
 * cut_shape_at_stops joins the points of the stops; with one, it takes stored stop positions or
 * projects each stop with nearest_shape_point, then normalizes the locations and has cut_between
 * cut each hop. Projection works on a copy with scaled longitudes, but cutting uses the original
 * degrees: a segment and a fraction mean the same place in both. Shapes that cannot be used come
 * back as an error text, while indexes that contradict the layers go to internal_error.
 */
#include "itinerary/hops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "itinerary/links.hpp"
#include "numerics/fdlibm.hpp"

namespace velkora {

// The clamp must come before the test for 1, so that (2, 1.5) becomes (2, 1) and then (3, 0).
// There is no upper limit on the segment: the end of the last segment becomes the index of the
// last point, and larger values pass through.
ShapeLocation normalize_location(ShapeLocation l) noexcept {
  if (l.fraction < 0.0) l.fraction = 0.0;
  if (l.fraction > 1.0) l.fraction = 1.0;
  // Tested before the step to the next segment, so (-1, 1) gives (0, 0) whatever its fraction.
  if (l.segment < 0) return {0, 0.0};
  if (l.fraction == 1.0) return {l.segment + 1, 0.0};
  return l;
}

// Expects normalized locations: (1, 1.0) would come before (2, 0.0) although both are the same
// place.
bool location_before(const ShapeLocation& a, const ShapeLocation& b) noexcept {
  if (a.segment != b.segment) return a.segment < b.segment;
  return a.fraction < b.fraction;
}

double shape_scale(std::span<const ShapePoint> shape) noexcept {
  if (shape.empty()) return std::numeric_limits<double>::quiet_NaN();
  return std::fabs(fdlibm_cos(shape[0].second * 0.017453292519943295));
}

std::vector<Point> scaled_shape(std::span<const ShapePoint> shape, double c) {
  std::vector<Point> out;
  out.reserve(shape.size());
  for (const auto& [lon, lat] : shape) out.push_back({lon / c, lat});
  return out;
}

// `c` must be the value that `scaled` was made with, or the stop and the shape lie in different
// planes.
std::optional<ShapeLocation> nearest_shape_point(Point stop, std::span<const Point> scaled, double c) {
  if (scaled.size() < 2) return std::nullopt;
  const Point q{stop.x / c, stop.y};
  double best = std::numeric_limits<double>::max();
  std::optional<ShapeLocation> found;
  for (size_t k = 0; k + 1 < scaled.size(); ++k) {
    const double d = point_to_segment_distance(q, scaled[k], scaled[k + 1]);
    // The strict comparison keeps the first of equal segments and never accepts a NaN distance, so
    // `found` stays empty if all are NaN.
    if (d < best) {
      best = d;
      found = ShapeLocation{static_cast<int64_t>(k), segment_fraction(q, scaled[k], scaled[k + 1])};
    }
  }
  if (!found) return std::nullopt;
  ShapeLocation l = normalize_location(*found);
  // Rounding comes after normalizing, so a fraction just below 1, such as 1 - 1e-12, can become
  // exactly 1 here. Callers have to normalize again before cutting.
  l.fraction = static_cast<double>(static_cast<float>(l.fraction));
  return l;
}

namespace {

inline Point shape_point(std::span<const ShapePoint> shape, size_t i) noexcept {
  return {shape[i].first, shape[i].second};
}

// The point `f` of the way along segment i, or point i itself when it is
// the last one.
inline Point point_in_segment(std::span<const ShapePoint> shape, size_t i, double f) noexcept {
  // Needs i < shape.size(), which the callers check first. On a shape of four points, (3, 0.5)
  // gives point 3 itself.
  if (i + 1 >= shape.size()) return shape_point(shape, i);
  const Point a = shape_point(shape, i), b = shape_point(shape, i + 1);
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// False for NaN, so such a fraction adds no interpolated point.
inline bool strictly_inside(double f) noexcept { return 0.0 < f && f < 1.0; }

}  // namespace

bool cut_between(std::span<const ShapePoint> shape, ShapeLocation start, ShapeLocation end,
                 std::vector<Point>& out) {
  const size_t n = shape.size();
  // `out` may already hold earlier hops; the count and the rollback below concern only what this
  // call appends.
  const size_t begin = out.size();
  if (start.segment < 0) internal_error("a shape cut from a location that is not normalized");
  const size_t si = static_cast<size_t>(start.segment);
  if (strictly_inside(start.fraction)) {
    if (si >= n)
      internal_error("a shape cut starts inside segment " + std::to_string(si) + " of a shape of " +
                     std::to_string(n) + " points");
    out.push_back(point_in_segment(shape, si, start.fraction));
  }
  // From (0, 0.5) the interpolated point is already in and the shape points go on at 1; from (1,
  // 0) point 1 itself is the first.
  size_t i = start.fraction > 0.0 ? si + 1 : si;
  bool appended_last = false;
  // The signed comparison also rules out a negative end, which makes the unsigned casts below
  // valid. For a cut from (1, 0.2) to (1, 0.7), i is 2 and no shape point lies between the two
  // ends.
  if (i < n && static_cast<int64_t>(i) <= end.segment) {
    const size_t last = std::min(static_cast<uint64_t>(end.segment), static_cast<uint64_t>(n - 1));
    for (; i <= last; ++i) out.push_back(shape_point(shape, i));
    appended_last = last == n - 1;
  }
  if (strictly_inside(end.fraction)) {
    // On four points, (1, 0) to (3, 0.5) appends points 1 to 3 and then drops them again. From (3,
    // 0.5) to (3, 0.5) the loop adds nothing, so that cut succeeds with point 3 twice.
    if (appended_last) {
      out.resize(begin);
      return false;
    }
    if (end.segment < 0 || static_cast<uint64_t>(end.segment) >= n)
      internal_error("a shape cut ends at segment " + std::to_string(end.segment) + " of a shape of " +
                     std::to_string(n) + " points");
    out.push_back(point_in_segment(shape, static_cast<size_t>(end.segment), end.fraction));
  }
  const size_t count = out.size() - begin;
  if (count == 0) return false;
  if (count == 1) out.push_back(out.back());
  return true;
}

Result<std::vector<Point>, std::string> cut_shape_at_stops(const StreetLayer& street,
                                                          const TransitLayer& transit, PatternIdx p,
                                                          size_t a, size_t b) {
  if (p.pos() >= transit.patterns.size() || p.pos() >= transit.pattern_shape.size() ||
      p.pos() >= transit.pattern_shape_positions.size())
    internal_error("pattern " + std::to_string(p.value()) + " outside the transit layer");
  const Pattern& pattern = transit.patterns[p];
  const size_t stops = pattern.stops.size();
  // The exception lets an empty ride on a pattern without stops through.
  if (b >= stops && !(b == 0 && stops == 0))
    internal_error("a ride to position " + std::to_string(b) + " of a pattern of " + std::to_string(stops) +
                   " stops");
  std::vector<Point> line;

  const std::optional<ShapeIdx> shape_index = transit.pattern_shape[p];
  if (!shape_index) {
    auto stop_point = [&](size_t k) -> Point {
      const uint32_t stop = pattern.stops[k];
      if (stop >= transit.stop_vertex.size()) internal_error("stop " + std::to_string(stop) + " outside the transit layer");
      const int32_t v = transit.stop_vertex[stop];
      // A negative vertex marks a stop that is not linked to a street.
      if (v < 0) return {transit.stop_lon[stop], transit.stop_lat[stop]};
      if (static_cast<size_t>(v) >= street.vertex_count())
        internal_error("stop vertex " + std::to_string(v) + " outside the street layer");
      // leg_point takes latitude first, while a Point holds longitude first.
      return leg_point({street.vertex_lat[static_cast<size_t>(v)], street.vertex_lon[static_cast<size_t>(v)]});
    };
    // Gives 2 * (b - a) points: a = 2 and b = 5 give stops 2, 3, 3, 4, 4, 5, and a = b gives none.
    for (size_t k = a; k < b; ++k) {
      line.push_back(stop_point(k));
      line.push_back(stop_point(k + 1));
    }
    return line;
  }

  if (a > b) internal_error("a ride from position " + std::to_string(a) + " back to " + std::to_string(b));
  if (shape_index->pos() >= transit.shapes.size())
    internal_error("shape " + std::to_string(shape_index->value()) + " outside the transit layer");
  const std::vector<ShapePoint>& shape = transit.shapes[*shape_index];

  std::vector<ShapeLocation> locations;
  locations.reserve(stops);
  if (const auto& stored = transit.pattern_shape_positions[p]) {
    // Hops are numbered by stop, so one position too few or too many would shift the cuts.
    if (stored->size() != stops) internal_error("stop positions on a shape are not one per stop");
    for (const ShapePosition& sp : *stored)
      locations.push_back({static_cast<int64_t>(sp.segment), static_cast<double>(sp.fraction)});
  } else {
    if (shape.empty()) return err(std::string(kShapeTooShort));
    const double c = shape_scale(shape);
    const std::vector<Point> scaled = scaled_shape(shape, c);
    for (const uint32_t stop : pattern.stops) {
      if (stop >= transit.stop_lat.size()) internal_error("stop " + std::to_string(stop) + " outside the transit layer");
      const auto at = nearest_shape_point({transit.stop_lon[stop], transit.stop_lat[stop]}, scaled, c);
      // Reached for a shape of one point and also for a stop with NaN coordinates; both give the
      // same error.
      if (!at) return err(std::string(kShapeTooShort));
      locations.push_back(*at);
    }
  }

  // Every hop is cut; those outside the ride into a scratch list.
  std::vector<Point> other;
  for (size_t j = 0; j + 1 < locations.size(); ++j) {
    // With a = 0 and b = 2 on four stops, hops 0 and 1 go into the line and hop 2 into the scratch
    // list.
    std::vector<Point>& out = (a <= j && j < b) ? line : other;
    if (&out == &other) other.clear();
    // Stored positions arrive as they are and projected ones may have been rounded up to 1, while
    // cut_between relies on normalized ends.
    const ShapeLocation from = normalize_location(locations[j]);
    const ShapeLocation to = normalize_location(locations[j + 1]);
    const size_t begin = out.size();
    bool cut;
    if (location_before(to, from)) {
      cut = cut_between(shape, to, from, out);
      // Reverses from `begin` on, so the hops already in the line keep their direction.
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
    } else {
      cut = cut_between(shape, from, to, out);
    }
    if (!cut) return err(std::string(kShapeNotCut));
  }
  return line;
}

}  // namespace velkora
