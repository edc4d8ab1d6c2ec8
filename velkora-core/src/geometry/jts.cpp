/*
 * Answers planar questions on double coordinates: turns, point location, crossings, clipped
 * lengths, distances, polygon validity and box lookup. The yes/no tests rest on orientation_index,
 * which falls back to an exact sum when rounding could change a sign; lengths and distances use
 * ordinary rounded arithmetic. Rings are read as consecutive vertex pairs with no closing edge
 * added, so a ring has to repeat its first point at the end. The box tree is packed bottom-up by
 * build_str_tree, after which str_tree_candidates descends from its root and collects the items
 * whose boxes meet the query.
 */
#include "geometry/jts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.hpp"

namespace velkora {

// ---- orientation -----------------------------------------------------------

namespace {

// The filter decides when the rounded determinant is larger than any error
// its four products and one subtraction can carry; below that, the exact sum.
constexpr double kOrientationFilter = 1e-12;

// Barring overflow, sum + err equals the true result exactly; err is what rounding removed from
// sum.
struct TwoSum {
  double sum, err;
};
// Works whichever operand is larger. For a = 1e16 and b = 1, s rounds to 1e16, bv is 0 and err
// recovers the lost 1. The order of operations matters: under algebraic simplification err would
// collapse to zero.
inline TwoSum two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bv = s - a;
  const double av = s - bv;
  return {s, (a - av) + (b - bv)};
}

// u − v as a rounded value and its exact error.
inline TwoSum two_diff(double u, double v) noexcept {
  const double d = u - v;
  const double bv = d - u;
  const double av = d - bv;
  return {d, (u - av) + (-v - bv)};
}

// Each coordinate difference is kept as sum + err, so each of the determinant's two products
// expands into four partial products. The result is exact as long as nothing overflows or
// underflows.
int orientation_exact(Point a, Point b, Point c) noexcept {
  const TwoSum adx = two_diff(a.x, c.x), bdy = two_diff(b.y, c.y);
  const TwoSum ady = two_diff(a.y, c.y), bdx = two_diff(b.x, c.x);
  // The determinant is the exact sum of these sixteen terms: each of the
  // eight partial products as its rounded value and its exact rounding error.
  std::array<double, 16> terms;
  size_t nt = 0;
  const auto product = [&](double x, double y, double sign) {
    const double p = x * y;
    terms[nt++] = sign * p;
    // fma rounds once, after subtracting p, and so yields the rounding error of x * y; a plain x *
    // y - p could round that error away to zero.
    terms[nt++] = sign * std::fma(x, y, -p);
  };
  product(adx.sum, bdy.sum, 1);
  product(adx.sum, bdy.err, 1);
  product(adx.err, bdy.sum, 1);
  product(adx.err, bdy.err, 1);
  product(ady.sum, bdx.sum, -1);
  product(ady.sum, bdx.err, -1);
  product(ady.err, bdx.sum, -1);
  product(ady.err, bdx.err, -1);

  // Grow a non-overlapping expansion term by term, dropping zero components;
  // its most significant component then carries the sign of the whole sum.
  double buf_a[17], buf_b[17];
  // e is the expansion so far, smallest component first, and next receives the updated one. Each
  // term adds at most one component, so sixteen terms fit in either buffer.
  double* e = buf_a;
  double* next = buf_b;
  size_t ne = 0;
  for (const double h : terms) {
    if (h == 0) continue;
    double q = h;
    size_t nn = 0;
    for (size_t i = 0; i < ne; ++i) {
      const TwoSum s = two_sum(q, e[i]);
      if (s.err != 0) next[nn++] = s.err;
      q = s.sum;
    }
    next[nn++] = q;
    std::swap(e, next);
    ne = nn;
  }
  // The top component is stored even if it cancelled to zero, so the scan goes down to the first
  // non-zero one. Finding none means the points are exactly collinear.
  for (size_t i = ne; i-- > 0;) {
    if (e[i] > 0) return 1;
    if (e[i] < 0) return -1;
  }
  return 0;
}

// The box is closed and s0, s1 may come in either order. Together with a zero orientation this
// means that p lies on the segment.
inline bool in_box(Point p, Point s0, Point s1) noexcept {
  return std::min(s0.x, s1.x) <= p.x && p.x <= std::max(s0.x, s1.x) &&
         std::min(s0.y, s1.y) <= p.y && p.y <= std::max(s0.y, s1.y);
}

}  // namespace

// Returns 1 if c lies to the left of a→b, -1 if to the right and 0 if collinear. For a = (0,0), b
// = (1,0), c = (0,1), left is 0 and right is -1, so det is 1 and the filter decides. Nearly
// collinear points go to the exact sum.
int orientation_index(Point a, Point b, Point c) noexcept {
  const double adx = a.x - c.x, bdy = b.y - c.y;
  const double ady = a.y - c.y, bdx = b.x - c.x;
  const double left = adx * bdy, right = ady * bdx;
  const double det = left - right;
  const double bound = kOrientationFilter * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return orientation_exact(a, b, c);
}

// ---- point in ring, segment intersection ------------------------------------

int locate_in_ring(std::span<const Point> ring, Point p) noexcept {
  // The result is 1 inside, 0 on the ring and -1 outside; with fewer than two points there is no
  // segment to be inside of.
  if (ring.size() < 2) return -1;
  bool inside = false;
  for (size_t k = 0; k + 1 < ring.size(); ++k) {
    const Point a = ring[k], b = ring[k + 1];
    // One orientation serves both tests: p on the segment, and on which side
    // of an upward or downward segment it lies.
    const bool crosses = (a.y > p.y) != (b.y > p.y);
    // A vertex level with p counts as below it, so a ray through a vertex is not counted twice:
    // for p.y = 1 and heights 0, 1, 2 only the second segment crosses. Segments that don't cross,
    // horizontal ones included, matter only if p may lie on them.
    if (!crosses && !in_box(p, a, b)) continue;
    const int o = orientation_index(a, b, p);
    if (o == 0 && in_box(p, a, b)) return 0;
    // Both cases mean that the segment passes p on its larger-x side; an odd number of such
    // crossings puts p inside.
    if (crosses && ((b.y > a.y && o > 0) || (a.y > b.y && o < 0))) inside = !inside;
  }
  return inside ? 1 : -1;
}

// Segments are closed, so a shared endpoint or a collinear overlap counts as an intersection.
bool segments_intersect(Point p1, Point p2, Point q1, Point q2) noexcept {
  // Segments whose bounding boxes are apart share no point: an exact answer
  // that saves the four orientations for most pairs a polygon test meets.
  if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
      std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
    return false;
  const int d1 = orientation_index(q1, q2, p1);
  const int d2 = orientation_index(q1, q2, p2);
  const int d3 = orientation_index(p1, p2, q1);
  const int d4 = orientation_index(p1, p2, q2);
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // Without a proper crossing, they can only meet where an endpoint of one lies on the other. For
  // (0,0)-(2,0) and (1,0)-(1,1), d3 is 0 and q1 is in the box of the first, so they touch.
  return (d1 == 0 && in_box(p1, q1, q2)) || (d2 == 0 && in_box(p2, q1, q2)) ||
         (d3 == 0 && in_box(q1, p1, p2)) || (d4 == 0 && in_box(q2, p1, p2));
}

// ---- lines against polygon features -----------------------------------------

namespace {

// Inside or on the shell, and inside none of the holes.
bool in_polygon(const Polygon& polygon, Point p) noexcept {
  if (polygon.empty() || locate_in_ring(polygon[0], p) == -1) return false;
  for (size_t h = 1; h < polygon.size(); ++h)
    if (locate_in_ring(polygon[h], p) == 1) return false;
  return true;
}

}  // namespace

// Touching any ring already fails. Once no segment meets a ring, the line cannot change sides, so
// its first point stands for all of it.
bool line_within_polygons(const PolygonFeature& feature, std::span<const Point> line) noexcept {
  for (const Polygon& polygon : feature)
    for (const Ring& ring : polygon) {
      if (ring.size() < 2) continue;
      for (size_t r = 0; r + 1 < ring.size(); ++r)
        for (size_t k = 0; k + 1 < line.size(); ++k)
          if (segments_intersect(line[k], line[k + 1], ring[r], ring[r + 1])) return false;
    }
  if (line.empty()) return false;
  // A one-point line has no segment for the loop above, so it is accepted even on the boundary of
  // a polygon.
  for (const Polygon& polygon : feature)
    if (in_polygon(polygon, line[0])) return true;
  return false;
}

// Cuts each segment where it meets ring edges and adds the pieces whose midpoint is inside. For
// (0,0)-(10,0) through a square spanning x from 2 to 6, the cuts are 0, 0.2, 0.6 and 1; only the
// midpoint 0.4 is inside, adding 0.4 * 10 = 4.
double length_inside(const PolygonFeature& feature, std::span<const Point> line) {
  double total = 0;
  std::vector<double> cuts;
  for (size_t k = 0; k + 1 < line.size(); ++k) {
    const double x0 = line[k].x, y0 = line[k].y, x1 = line[k + 1].x, y1 = line[k + 1].y;
    const double len2 = (x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1);
    if (len2 == 0) continue;
    const double dx = x1 - x0, dy = y1 - y0;
    // Both ends are cuts too, so a segment that meets no ring is still tested as one piece.
    cuts.assign({0.0, 1.0});
    for (const Polygon& polygon : feature)
      for (const Ring& ring : polygon) {
        if (ring.size() < 2) continue;
        for (size_t r = 0; r + 1 < ring.size(); ++r) {
          const Point r0 = ring[r], r1 = ring[r + 1];
          const double ex = r1.x - r0.x, ey = r1.y - r0.y;
          const double den = dx * ey - dy * ex;
          if (den == 0) continue;  // parallel: no single crossing
          // u is the position along the ring edge and t along the line's segment. The ranges are
          // closed, so a crossing at a corner is kept, possibly twice; the equal cuts are skipped
          // below.
          const double u = (dy * (r0.x - x0) - dx * (r0.y - y0)) / den;
          const double t = ((r0.x - x0) * ey - (r0.y - y0) * ex) / den;
          if (0 <= u && u <= 1 && 0 <= t && t <= 1) cuts.push_back(t);
        }
      }
    std::sort(cuts.begin(), cuts.end());
    const double len = std::sqrt(len2);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double a = cuts[i], b = cuts[i + 1];
      if (!(a < b)) continue;
      const double m = (a + b) * 0.5;
      const Point mid{x0 + dx * m, y0 + dy * m};
      for (const Polygon& polygon : feature)
        if (in_polygon(polygon, mid)) {
          total += (b - a) * len;
          // A piece lying in several overlapping polygons is counted once.
          break;
        }
    }
  }
  return total;
}

// ---- point and segment ------------------------------------------------------

double point_to_segment_distance(Point p, Point a, Point b) noexcept {
  auto length = [](double dx, double dy) { return std::sqrt(dx * dx + dy * dy); };
  if (a.x == b.x && a.y == b.y) return length(p.x - a.x, p.y - a.y);
  const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  // r is the position of p's projection along a→b; outside 0 to 1 the nearer end decides. The
  // equality test above keeps a zero-length segment out of this division.
  const double r = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / len2;
  if (r <= 0.0) return length(p.x - a.x, p.y - a.y);
  if (r >= 1.0) return length(p.x - b.x, p.y - b.y);
  // The cross product over len2, times the length, is the perpendicular distance: p = (3,4)
  // against (0,0)-(10,0) gives s = -0.4 and 0.4 * 10 = 4.
  const double s = ((a.y - p.y) * (b.x - a.x) - (a.x - p.x) * (b.y - a.y)) / len2;
  return std::fabs(s) * std::sqrt(len2);
}

// Projects p onto a→b and clamps to 0..1, so (3,5) on (0,0)-(10,0) gives 0.3. Matching an end
// exactly returns 0 or 1 without rounding, with a tested first.
double segment_fraction(Point p, Point a, Point b) noexcept {
  double f;
  if (p.x == a.x && p.y == a.y) {
    f = 0.0;
  } else if (p.x == b.x && p.y == b.y) {
    f = 1.0;
  } else {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    f = len2 <= 0.0 ? std::numeric_limits<double>::quiet_NaN() : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  }
  if (f < 0.0) return 0.0;
  // A zero-length segment with p elsewhere arrives here as NaN and yields 1.
  if (f > 1.0 || std::isnan(f)) return 1.0;
  return f;
}

// ---- discrete Hausdorff distance -------------------------------------------

namespace {

inline double distance(Point a, Point b) noexcept {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// JTS's LineSegment.closestPoint followed by the distance to it.
double point_segment_distance(Point p, Point s0, Point s1) noexcept {
  if (!(p == s0) && !(p == s1)) {
    const double dx = s1.x - s0.x, dy = s1.y - s0.y;
    const double len2 = dx * dx + dy * dy;
    if (len2 > 0) {
      const double t = ((p.x - s0.x) * dx + (p.y - s0.y) * dy) / len2;
      // Only a foot strictly between the ends is used; otherwise the nearer end decides, which
      // also covers zero-length segments.
      if (t > 0 && t < 1) return distance({s0.x + t * dx, s0.y + t * dy}, p);
    }
  }
  return std::min(distance(s0, p), distance(s1, p));
}

// Takes the largest of the distances from each vertex of from to its nearest segment of to. Points
// between the vertices of from are not measured, and to needs at least two points or the distance
// stays infinite.
double oriented_distance(std::span<const Point> from, std::span<const Point> to) noexcept {
  double worst = 0;
  for (const Point p : from) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k + 1 < to.size(); ++k)
      best = std::min(best, point_segment_distance(p, to[k], to[k + 1]));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

// The two directions can differ, so the larger is taken: for (0,0)-(1,0) and (0,0)-(10,0) one
// gives 0 and the other 9.
double vertex_hausdorff_distance(std::span<const Point> a, std::span<const Point> b) noexcept {
  if (a.size() < 2 || b.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  return std::max(oriented_distance(a, b), oriented_distance(b, a));
}

// ---- polygon validity -------------------------------------------------------

namespace {

// Segment k runs from point k to point k + 1 of its ring; the bounds are stored for the sweep in
// polygon_is_valid.
struct RingSegment {
  Point s, e;
  uint32_t ring, k;
  double min_x, max_x, min_y, max_y;
};

// Adjacent segments of one ring share exactly one point; the pair is
// invalid when either runs back over the other (a spike or a degenerate
// turn), i.e. the far end of one lies on the other.
bool adjacent_pair_invalid(const RingSegment& a, const RingSegment& b, bool closing) noexcept {
  // Consecutive: S = a.e = b.s. Closing pair: S = a.s = b.e.
  const Point shared = closing ? a.s : a.e;
  const Point far_a = closing ? a.e : a.s;
  const Point far_b = closing ? b.s : b.e;
  // A spike such as (0,0), (5,0), (2,0) has the far end of one segment lying on the other. The
  // inequality conditions keep a zero-length segment, whose far end is the shared point, from
  // counting as a fold.
  if (orientation_index(b.s, b.e, far_a) == 0 && in_box(far_a, b.s, b.e) && !(a.s == a.e))
    return true;
  return orientation_index(a.s, a.e, far_b) == 0 && in_box(far_b, a.s, a.e) && !(far_b == shared);
}

}  // namespace

// Requires that segments meet only where neighbours in a ring join, and that each hole starts
// strictly inside the shell.
bool polygon_is_valid(const Polygon& polygon) {
  if (polygon.empty()) return false;
  std::vector<RingSegment> segs;
  std::vector<uint32_t> ring_points(polygon.size());
  for (size_t r = 0; r < polygon.size(); ++r) {
    const Ring& ring = polygon[r];
    ring_points[r] = static_cast<uint32_t>(ring.size());
    for (size_t k = 0; k + 1 < ring.size(); ++k) {
      const Point s = ring[k], e = ring[k + 1];
      segs.push_back({s, e, static_cast<uint32_t>(r), static_cast<uint32_t>(k), std::min(s.x, e.x),
                      std::max(s.x, e.x), std::min(s.y, e.y), std::max(s.y, e.y)});
    }
  }
  // Whether two segments are invalid together does not depend on the order in
  // which pairs are visited, so a sweep by min_x finds every pair whose
  // bounds overlap in x; pairs with disjoint bounds cannot meet.
  std::vector<uint32_t> order(segs.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t i, uint32_t j) { return segs[i].min_x < segs[j].min_x; });
  for (size_t oi = 0; oi < order.size(); ++oi) {
    const RingSegment& s1 = segs[order[oi]];
    for (size_t oj = oi + 1; oj < order.size(); ++oj) {
      const RingSegment& s2 = segs[order[oj]];
      // The order is ascending in min_x, so no later segment can reach s1 either. Nothing is
      // ordered in y, so a gap there skips just this pair.
      if (s2.min_x > s1.max_x) break;
      if (s2.min_y > s1.max_y || s1.min_y > s2.max_y) continue;
      // A is the earlier of the two in ring order.
      const bool first = order[oi] < order[oj];
      const RingSegment& a = first ? s1 : s2;
      const RingSegment& b = first ? s2 : s1;
      if (a.ring == b.ring) {
        // Five stored points make segments 0 to 3, so the last is 5 - 2. A ring that produced a
        // segment has at least two points, so this cannot wrap below zero.
        const uint32_t last_k = ring_points[a.ring] - 2;
        if (b.k == a.k + 1) {
          if (adjacent_pair_invalid(a, b, false)) return false;
          continue;
        }
        if (a.k == 0 && b.k == last_k) {
          if (adjacent_pair_invalid(a, b, true)) return false;
          continue;
        }
      }
      // Other pairs, including those from different rings, may not even touch.
      if (segments_intersect(a.s, a.e, b.s, b.e)) return false;
    }
  }
  for (size_t h = 1; h < polygon.size(); ++h) {
    // No hole segment meets the shell by now, so one vertex strictly inside places the hole's
    // outline inside.
    if (polygon[h].empty() || locate_in_ring(polygon[0], polygon[h][0]) != 1) return false;
  }
  return true;
}

// ---- envelopes ---------------------------------------------------------------

void Envelope::expand(const Envelope& o) noexcept {
  min_x = std::min(min_x, o.min_x);
  max_x = std::max(max_x, o.max_x);
  min_y = std::min(min_y, o.min_y);
  max_y = std::max(max_y, o.max_y);
}

void Envelope::expand(Point p) noexcept { expand(of_point(p)); }

std::optional<Envelope> envelope_of(std::span<const Point> points) noexcept {
  if (points.empty()) return std::nullopt;
  Envelope e = Envelope::of_point(points[0]);
  for (const Point p : points.subspan(1)) e.expand(p);
  return e;
}

// Empty rings are passed over; a feature without any point has no envelope.
std::optional<Envelope> envelope_of(const PolygonFeature& feature) noexcept {
  std::optional<Envelope> e;
  for (const Polygon& polygon : feature)
    for (const Ring& ring : polygon)
      if (auto r = envelope_of(ring)) {
        if (e)
          e->expand(*r);
        else
          e = r;
      }
  return e;
}

// ---- STR-tree ---------------------------------------------------------------

namespace {

// Nodes and items are numbered separately, so an index means nothing without its kind.
const Envelope& child_envelope(const StrTree& tree, StrChild c) noexcept {
  return c.kind == StrChild::Kind::Node ? tree.nodes[c.index].envelope : tree.items[c.index];
}

uint32_t checked_index(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) internal_error("STR-tree index beyond 32 bits");
  return static_cast<uint32_t>(n);
}

}  // namespace

// Items keep their input positions, so query results index the input directly. A missing envelope
// keeps its slot but is never entered, and with no entries the root stays unset.
StrTree build_str_tree(std::span<const std::optional<Envelope>> envelopes) {
  StrTree tree;
  tree.items.resize(envelopes.size());
  std::vector<StrChild> entries;
  for (size_t i = 0; i < envelopes.size(); ++i) {
    if (!envelopes[i]) continue;
    tree.items[i] = *envelopes[i];
    entries.push_back({StrChild::Kind::Item, checked_index(i)});
  }
  if (!entries.empty()) tree.root = str_tree_build(tree, std::move(entries));
  return tree;
}

// Packs entries into nodes level by level until one node remains, and returns its index. Even a
// single entry gets a node, so the root is never an item.
uint32_t str_tree_build(StrTree& tree, std::vector<StrChild> entries) {
  if (entries.empty()) internal_error("STR-tree level without entries");
  for (;;) {
    const size_t n = entries.size();
    const auto by_x = [&](StrChild a, StrChild b) {
      return child_envelope(tree, a).centre_x() < child_envelope(tree, b).centre_x();
    };
    const auto by_y = [&](StrChild a, StrChild b) {
      return child_envelope(tree, a).centre_y() < child_envelope(tree, b).centre_y();
    };
    if (n > 1) std::stable_sort(entries.begin(), entries.end(), by_x);
    // The packing arithmetic of JTS, in double precision.
    const auto leaf_count = static_cast<size_t>(std::ceil(static_cast<double>(n) / kStrNodeCapacity));
    // About as many vertical slices are cut as each would hold nodes. If the capacity were 10, 95
    // entries would give 10 leaves, 4 slices and up to 24 entries per slice.
    const auto slice_count = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(leaf_count))));
    const auto slice_capacity =
        static_cast<size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(slice_count)));
    std::vector<StrChild> level;
    for (size_t start = 0; start < n; start += slice_capacity) {
      const size_t end = std::min(n, start + slice_capacity);
      // Groups are cut within a slice and never span two. Stable sorting leaves entries with equal
      // centres in their previous order, so equal input gives an equal tree.
      std::stable_sort(entries.begin() + static_cast<ptrdiff_t>(start),
                       entries.begin() + static_cast<ptrdiff_t>(end), by_y);
      for (size_t g = start; g < end; g += kStrNodeCapacity) {
        StrNode node;
        node.envelope = child_envelope(tree, entries[g]);
        for (size_t c = g; c < std::min(end, g + kStrNodeCapacity); ++c) {
          node.children[node.n_children++] = entries[c];
          node.envelope.expand(child_envelope(tree, entries[c]));
        }
        // The index is taken before the push, so it is the slot this node is about to fill.
        level.push_back({StrChild::Kind::Node, checked_index(tree.nodes.size())});
        tree.nodes.push_back(node);
      }
    }
    if (level.size() == 1) return level[0].index;
    entries = std::move(level);
  }
}

// Appends in tree order, not sorted by index. The node's own envelope is not tested here; the
// caller does that before descending.
void str_tree_query(const StrTree& tree, uint32_t node, const Envelope& query,
                    std::vector<uint32_t>& out) {
  for (const StrChild c : tree.nodes[node].child_list()) {
    if (!child_envelope(tree, c).intersects(query)) continue;
    if (c.kind == StrChild::Kind::Node)
      str_tree_query(tree, c.index, query, out);
    else
      out.push_back(c.index);
  }
}

// Replaces the contents of out. The hits overlap by envelope only, so the shapes themselves may
// still be apart.
void str_tree_candidates(const StrTree& tree, const Envelope& query, std::vector<uint32_t>& out) {
  out.clear();
  if (!tree.root || !tree.nodes[*tree.root].envelope.intersects(query)) return;
  str_tree_query(tree, *tree.root, query, out);
}

}  // namespace velkora
