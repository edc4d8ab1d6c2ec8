// Separation of traced rings into polygons with holes: which ring lies inside
// which, by an exact crossing count with explicit handling of points on a
// boundary, and the fixed order of the polygons and of their rings.
#pragma once

#include <span>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "geometry/jts.hpp"

namespace velkora {

enum class PointInRing { Inside, Outside, Boundary };
enum class RingInRing { Inside, Outside, Undetermined };

// Where `p` lies with respect to a closed ring (its last point repeats the
// first; the vertices are the others): the crossings of the ray running east
// from p along its latitude, a run of vertices on that latitude counting once
// where the boundary crosses it there.
PointInRing point_in_ring(Point p, std::span<const Point> ring);

// Where ring `a` lies with respect to ring `b`: the answer of a's first point
// (closing point excluded) that is not on b's boundary; undetermined when all
// are.
RingInRing ring_in_ring(std::span<const Point> a, std::span<const Point> b);

// Polygons from closed rings given in trace order: each ring contained by no
// other (the lowest number first), with the rings directly inside it as holes
// (their points reversed, so that they run as the outer rings do), then the
// rings inside those holes as polygons of their own. Rings of fewer than 4
// points, or of one repeated point, are left out (an outer one with its
// holes). Any pair of rings each lying on the other's boundary is refused.
Result<std::vector<Polygon>, CoreError> separate_rings(std::vector<Ring> rings);

}  // namespace velkora
