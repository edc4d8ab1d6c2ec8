// Plane geometry of scenarios, after the conventions of JTS (the Java
// Topology Suite): an exact orientation predicate, point location in a ring by
// ray crossing, segment intersection, containment and covered length of a line
// in a polygon feature, the discrete (vertex) Hausdorff distance, the polygon
// validity test of scenario polygons, and a static STR-tree of envelopes.
//
// Coordinates are WGS 84 degrees taken as plane coordinates: x the longitude,
// y the latitude; lengths and distances are in degrees. No projection is
// applied anywhere.
//
// Every function here is pure and thread-safe (it reads its arguments only),
// never throws, and allocates at most small temporary lists. Results are exact
// where the predicate is exact (orientation, and everything built from it),
// so they never depend on the machine or on the compiler's choices, provided
// the core is built without floating-point contraction (-ffp-contract=off).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velkora {

// ---- geometry values -------------------------------------------------------

struct Point {
  double x = 0;  // longitude, degrees
  double y = 0;  // latitude, degrees
  friend bool operator==(const Point&, const Point&) = default;
};

// A ring handed to these functions is closed (first point equal to the last)
// with at least 4 points; the scenario validation guarantees that. Its
// segments run from point k to point k + 1 for k = 0 .. n − 2: no implicit
// closing segment is added.
using Ring = std::vector<Point>;
// The first ring is the shell, every further ring a hole.
using Polygon = std::vector<Ring>;
// The polygons of one scenario feature (a multipolygon).
using PolygonFeature = std::vector<Polygon>;

// ---- predicates ------------------------------------------------------------

// Orientation of c relative to the directed line from a to b: 1 when c lies
// to the left (a, b, c counter-clockwise), −1 to the right, 0 when the three
// points are collinear. Exact: the sign of the determinant
// (a.x − c.x)(b.y − c.y) − (a.y − c.y)(b.x − c.x) computed without rounding
// error (a floating-point filter, then expansion arithmetic for the nearly
// collinear cases). The sign is exact whenever the products of coordinate
// differences and their rounding errors neither overflow nor underflow, which
// holds for any coordinates from about 1e-100 to 1e100 in magnitude (and 0):
// every longitude and latitude. Beyond that range the sign is unspecified.
int orientation_index(Point a, Point b, Point c) noexcept;

// Location of p against a ring, by counting the crossings of the ray from p
// towards +x (JTS's ray-crossing locator): 1 inside, 0 on the ring (any of
// its segments, vertices included), −1 outside. A ring of fewer than 2 points
// gives −1.
int locate_in_ring(std::span<const Point> ring, Point p) noexcept;

// True when the closed segments p1–p2 and q1–q2 have any point in common:
// proper crossings, touching at an end point or in the interior, and
// collinear overlap all count.
bool segments_intersect(Point p1, Point p2, Point q1, Point q2) noexcept;

// True when the line lies strictly inside the feature: no segment of the
// line meets any segment of any ring (touching the boundary at one point is
// enough to fail), and the line's first point lies inside or on the shell and
// not inside any hole of some polygon. A line without points gives false.
bool line_within_polygons(const PolygonFeature& feature, std::span<const Point> line) noexcept;

// Length (degrees) of the parts of the line inside the feature: each line
// segment is cut at its crossings with every ring segment, and a piece counts
// when its midpoint lies in some polygon (inside or on the shell, inside no
// hole). Pieces running along a ring count as inside. Zero-length segments
// add nothing; a line of fewer than 2 points gives 0. Allocates one small
// list of cut parameters per call.
double length_inside(const PolygonFeature& feature, std::span<const Point> line);

// The discrete Hausdorff distance between two point lists as JTS's
// DiscreteHausdorffDistance computes it for two line strings: the greater of
// h(a, b) and h(b, a), where h(x, y) is the greatest, over the points of x,
// of the least distance to a segment of y (segments from point k to k + 1).
// Both lists must have at least 2 points; otherwise the result is NaN.
// Plain double arithmetic with square roots, in JTS's order of operations.
double vertex_hausdorff_distance(std::span<const Point> a, std::span<const Point> b) noexcept;

// JTS's Distance.pointToSegment: |p - a| when a equals b; otherwise, with
// r the projection factor of p on a-b, |p - a| for r <= 0, |p - b| for
// r >= 1, else |cross product| / |b - a|^2 x |b - a|. Lengths are
// sqrt(dx^2 + dy^2), in JTS's order of operations.
double point_to_segment_distance(Point p, Point a, Point b) noexcept;

// JTS's LineSegment.segmentFraction: 0 when p equals a, 1 when p equals b
// or a equals b, else the projection factor of p clamped into [0, 1] (NaN
// gives 1).
double segment_fraction(Point p, Point a, Point b) noexcept;

// The polygon validity test of scenario polygons. The rings must be closed
// with at least 4 points each (checked before by the caller). A polygon is
// valid when no two of its segments meet except consecutive segments of one
// ring at their shared point (the closing pair included), and the first point
// of every hole lies strictly inside the shell. Hence rings that touch each
// other or themselves at a point, spikes, and repeated consecutive points
// are invalid; hole nesting, ring orientation and overlaps between the
// polygons of one feature are not checked. A polygon without rings is not
// valid. Quadratic in the worst case, with a sweep over segment bounds so that
// ordinary polygons cost about n log n.
bool polygon_is_valid(const Polygon& polygon);

// ---- envelopes and the STR-tree --------------------------------------------

struct Envelope {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;

  // Bounds included: envelopes that touch along an edge or at a corner
  // intersect.
  bool intersects(const Envelope& o) const noexcept {
    return min_x <= o.max_x && o.min_x <= max_x && min_y <= o.max_y && o.min_y <= max_y;
  }
  double centre_x() const noexcept { return (min_x + max_x) * 0.5; }
  double centre_y() const noexcept { return (min_y + max_y) * 0.5; }
  // Grows this envelope to cover o.
  void expand(const Envelope& o) noexcept;
  void expand(Point p) noexcept;
  static Envelope of_point(Point p) noexcept { return {p.x, p.x, p.y, p.y}; }
};

// Bounds of the points; none when there is no point.
std::optional<Envelope> envelope_of(std::span<const Point> points) noexcept;
// Bounds of every point of every ring of every polygon; none without points.
std::optional<Envelope> envelope_of(const PolygonFeature& feature) noexcept;

// Children per node of the tree (JTS's STRtree default).
inline constexpr size_t kStrNodeCapacity = 10;

struct StrChild {
  enum class Kind : uint8_t { Node, Item };
  Kind kind = Kind::Item;
  uint32_t index = 0;  // into StrTree::nodes or StrTree::items
};

struct StrNode {
  std::array<StrChild, kStrNodeCapacity> children{};
  uint8_t n_children = 0;
  Envelope envelope;  // union of the children's envelopes
  std::span<const StrChild> child_list() const noexcept { return {children.data(), n_children}; }
};

// A static R-tree packed by the sort-tile-recursive method exactly as JTS's
// STRtree packs it with node capacity 10. The order in which a query gives
// its items is that of JTS's query and is part of the contract: callers break
// ties among candidates by it. Never changed after it is built.
struct StrTree {
  std::optional<uint32_t> root;   // none when no input had an envelope
  std::vector<Envelope> items;    // by input position; absent inputs as zeros
  std::vector<StrNode> nodes;     // in creation order, leaves first
};

// The tree over the envelopes, item k being input k. Inputs without an
// envelope are never returned by a query. Sizes beyond 32-bit indexes are a
// fault (internal_error).
StrTree build_str_tree(std::span<const std::optional<Envelope>> envelopes);

// Packs one level: `entries` (at least one) are sorted stably by centre x,
// cut into ceil(sqrt(ceil(n / 10))) vertical slices, each slice sorted stably
// by centre y and grouped by 10 into new nodes; repeats on the new level until
// one node remains. Appends every node it makes and gives the root's index.
uint32_t str_tree_build(StrTree& tree, std::vector<StrChild> entries);

// Appends to `out`, depth first in child order, the items under `node` whose
// envelopes intersect `query`. The caller tests the node's own envelope first
// (str_tree_candidates does that for the root).
void str_tree_query(const StrTree& tree, uint32_t node, const Envelope& query,
                    std::vector<uint32_t>& out);

// Replaces the content of `out` by the items whose envelopes intersect
// `query`, in query order: nothing when the tree has no root or the root's
// envelope misses the query.
void str_tree_candidates(const StrTree& tree, const Envelope& query, std::vector<uint32_t>& out);

}  // namespace velkora
