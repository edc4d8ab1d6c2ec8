// The line of a ride: the GTFS shape of its pattern cut between the ride's
// stops hop by hop, or, without a shape, the street vertices of its stops.
//
// Stops are located on the shape as JTS's LocationIndexedLine projects a
// point (the nearest segment in a plane whose longitudes are divided by the
// cosine of the shape's first latitude) and the shape is cut between two
// locations as it extracts a line (repeated points kept, a cut of one point
// given twice), except that a location keeps its fraction as a float and
// that a cut whose end lies inside a segment after the shape's last point
// gives nothing. The cosine is fdlibm's, the same on every machine, so a
// stop never moves to another segment from one machine to the next. When
// the transit layer holds the pattern's stop positions (from
// shape_dist_traveled) they are used as they are.
//
// Nothing is kept between calls: each ride locates every stop of its
// pattern and cuts every hop, so a hop outside the ride can fail it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "geometry/jts.hpp"
#include "street/layer.hpp"
#include "transit/layer.hpp"

namespace velkora {

inline constexpr const char* kShapeTooShort = "a GTFS shape with fewer than two points";
inline constexpr const char* kShapeNotCut = "a GTFS shape that cannot be cut at its stops";

// A place on a shape: `fraction` of the way along segment `segment` (from
// point segment to point segment + 1). Located stops keep a float fraction
// (widened here).
struct ShapeLocation {
  int64_t segment = 0;
  double fraction = 0;
  friend bool operator==(const ShapeLocation&, const ShapeLocation&) = default;
};

// As JTS normalizes a location: a negative segment gives (0, 0); the
// fraction is clamped into [0, 1] (NaN stays); a fraction of 1 moves to the
// start of the next segment.
ShapeLocation normalize_location(ShapeLocation l) noexcept;
// a before b: by segment, then by fraction (NaN is before nothing).
bool location_before(const ShapeLocation& a, const ShapeLocation& b) noexcept;

// |cos(latitude of the shape's first point in radians)| by fdlibm; the
// shape is scaled by dividing its longitudes by it.
double shape_scale(std::span<const ShapePoint> shape) noexcept;
// (longitude / c, latitude) of every point.
std::vector<Point> scaled_shape(std::span<const ShapePoint> shape, double c);

// The location of the stop (longitude, latitude degrees) on the scaled
// shape: the segment nearest to (longitude / c, latitude) by JTS's
// point-to-segment distance, the first of equal ones, with JTS's segment
// fraction; normalized, its fraction rounded to a float. None for fewer
// than two points or when every distance is NaN.
std::optional<ShapeLocation> nearest_shape_point(Point stop, std::span<const Point> scaled, double c);

// Appends the points of the shape from `start` to `end` (start not after
// end, both normalized): the point inside the start segment when the start
// lies strictly inside one, the shape points after it up to the end's
// segment start (or the shape's last point), and the point inside the end
// segment. Gives false and appends nothing for an empty cut, or when the end
// lies inside a segment after the shape's last point was appended; a cut of
// one point appends it twice. A start inside a segment beyond the shape is a
// fault.
bool cut_between(std::span<const ShapePoint> shape, ShapeLocation start, ShapeLocation end,
                 std::vector<Point>& out);

// The line of a ride on pattern p from position a to position b (a <= b),
// with kShapeTooShort or kShapeNotCut as its failure. Without a shape: the
// point of the stop at k and then that of the stop at k + 1 for k = a ..
// b - 1, each its street vertex's coordinates, or its own (lon, lat) when it
// has no vertex. With a shape: the hops a .. b - 1 in full, one after the
// other (their shared points repeat), each cut from the hop's first stop
// location to its second, or cut backwards and reversed when the second lies
// before the first.
Result<std::vector<Point>, std::string> cut_shape_at_stops(const StreetLayer& street,
                                                          const TransitLayer& transit, PatternIdx p,
                                                          size_t a, size_t b);

}  // namespace velkora
