// Scenario geometry: the exact orientation predicate and what is built on it,
// the STR-tree, and the polygon validity test. Hand cases pin the contracts;
// the reference cases (tests/reference/jts, made by JTS 1.19) pin agreement
// with JTS bit for bit.
#include "geometry/jts.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

// ---- reference records ---------------------------------------------------

struct Reference {
  // Each record is one text line split at white space, and field 0 names its kind. Blank lines are
  // dropped on loading, so reading r[0] in records() is in range.
  std::vector<std::vector<std::string>> records;
};

// The function-local static loads the data on the first call and every later call shares it, so
// the tests parse it once per run. When the file cannot be opened the result is an empty
// Reference, which records() then reports as a failed expectation in the test that asked.
const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    const std::string path =
        (std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/jts/jts.ref.gz").string();
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return r;
    std::string text;
    char buf[1 << 16];
    // gzread gives 0 at the end of the data and a negative number on an error, so either one ends
    // the loop. The signed n keeps the error value apart from a byte count.
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    gzclose(f);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> rec;
      std::string w;
      while (fields >> w) rec.push_back(w);
      if (!rec.empty()) r.records.push_back(std::move(rec));
    }
    return r;
  }();
  return ref;
}

// Records of one kind; fails the test when the reference file is missing.
std::vector<const std::vector<std::string>*> records(const std::string& kind) {
  // The pointers go into the static Reference, which is const and lives until the program ends, so
  // they stay valid after this function returns.
  std::vector<const std::vector<std::string>*> out;
  for (const auto& r : reference().records)
    if (r[0] == kind) out.push_back(&r);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this function
  // has to return one. The caller goes on with an empty list and its loop does nothing.
  EXPECT_FALSE(out.empty()) << "no '" << kind << "' records in tests/reference/jts/jts.ref.gz";
  return out;
}

// Doubles are stored as the hexadecimal digits of their 64-bit pattern, so no decimal rounding
// stands between the records and the comparison. For example, 3ff0000000000000 is 1.0. Signed
// zeros and NaNs keep their exact bits as well.
double hex_double(const std::string& s) { return std::bit_cast<double>(std::stoull(s, nullptr, 16)); }
// Takes the two fields i and i + 1, so callers move on by 2 for each point.
Point hex_point(const std::vector<std::string>& r, size_t i) { return {hex_double(r[i]), hex_double(r[i + 1])}; }
int num(const std::string& s) { return std::stoi(s); }

// Gives a closed ring of 5 points, counter-clockwise when x0 < x1 and y0 < y1. The repeated first
// corner is needed because the geometry functions add no closing segment themselves.
Ring square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// ---- orientation -----------------------------------------------------------

TEST(OrientationIndex, SignOfTheExactDeterminant) {
  // The expected signs follow from the determinant in the contract. For the left turn, (0 − 0)(0 −
  // 1) − (0 − 1)(1 − 0) = 1. In the last case c lies 2^-53 above the line y = x and the
  // determinant is just that 2^-53, so a rounding error of that size would lose the sign. The
  // large coordinates are whole numbers that a double holds exactly, so 0 is the true answer
  // there.
  struct Case {
    const char* what;
    Point a, b, c;
    int expected;
  } cases[] = {
      {"left turn", {0, 0}, {1, 0}, {0, 1}, 1},
      {"right turn", {0, 0}, {1, 0}, {0, -1}, -1},
      {"collinear beyond b", {0, 0}, {1, 1}, {2, 2}, 0},
      {"c equals a", {-122.6, 45.5}, {-122.5, 45.6}, {-122.6, 45.5}, 0},
      {"c equals b", {-122.6, 45.5}, {-122.5, 45.6}, {-122.5, 45.6}, 0},
      {"exactly collinear, large coordinates", {1e15, 1e15}, {3e15, 3e15}, {2e15, 2e15}, 0},
      {"exactly collinear, 2^52 scale", {4503599627370496.0, 1}, {4503599627370498.0, 3},
       {4503599627370497.0, 2}, 0},
      // The rounded determinant of this triple is exactly 0; the exact one is
      // negative.
      {"near collinear, rounded determinant 0",
       {-0x1.a0e1ad42dd656p+5, 0x1.70f0e09c89600p+4},
       {0x1.79823dcf4df76p+5, 0x1.c6e6937ba0170p+6},
       {0x1.5a57e4240ffb5p+6, 0x1.2b6518f3449a1p+7},
       -1},
      {"one unit in the last place off a line", {0, 0}, {1, 1}, {0.5, std::nextafter(0.5, 1.0)}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(orientation_index(c.a, c.b, c.c), c.expected) << c.what;
}

TEST(OrientationIndex, AgreesWithJtsAndExactArithmetic) {
  size_t n = 0, rounding_wrong = 0;
  // An O record holds a, b and c in fields 1 to 6, then three signs: JTS's, the exact one, and
  // that of the plainly rounded determinant.
  for (const auto* r : records("O")) {
    const Point a = hex_point(*r, 1), b = hex_point(*r, 3), c = hex_point(*r, 5);
    const int jts = num((*r)[7]), exact = num((*r)[8]), naive = num((*r)[9]);
    const int got = orientation_index(a, b, c);
    EXPECT_EQ(got, exact) << "case " << n;
    EXPECT_EQ(got, jts) << "case " << n;
    // The comparison adds 1 for each record whose rounded sign differs from the exact one. This
    // count feeds the check after the loop that enough records are hard ones.
    rounding_wrong += naive != exact;
    ++n;
  }
  // The cases must exercise the exact path, not only the filter.
  EXPECT_GE(rounding_wrong, 100u);
}

// ---- point in ring -----------------------------------------------------------

TEST(LocateInRing, BoundaryInsideOutside) {
  // The notched ring checks how vertices level with the ray are counted. From (1, 2) the ray
  // passes through the notch vertex (2, 2), where both edges go upwards: they must count as two
  // crossings or none, which leaves the single crossing of the side x = 4 and gives inside. From
  // (2, 3) it crosses the notch edge at x = 3 and that side at x = 4, an even number, so the point
  // is outside.
  const Ring sq = square(0, 0, 2, 2);
  // A square with a notch cut down from the top to the vertex (2, 2).
  const Ring notched = {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}, {0, 0}};
  struct Case {
    const char* what;
    const Ring* ring;
    Point p;
    int expected;
  } cases[] = {
      {"vertex", &sq, {2, 2}, 0},
      {"first vertex", &sq, {0, 0}, 0},
      {"on a horizontal segment", &sq, {1, 0}, 0},
      {"on a vertical segment", &sq, {2, 1}, 0},
      {"inside", &sq, {1, 1}, 1},
      {"level with a vertex, outside to the right", &sq, {3, 2}, -1},
      {"level with a vertex, outside to the left", &sq, {-1, 0}, -1},
      {"level with the notch vertex, inside", &notched, {1, 2}, 1},
      {"in the notch", &notched, {2, 3}, -1},
      {"right arm", &notched, {3.5, 3}, 1},
      {"on a notch edge", &notched, {3, 3}, 0},
      {"on the sloped edge", &notched, {1, 3}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(locate_in_ring(*c.ring, c.p), c.expected) << c.what;
  // The point equals the ring's sole vertex, yet the answer is −1 and not 0: a ring of one point
  // has no segment to lie on.
  EXPECT_EQ(locate_in_ring(Ring{{0, 0}}, {0, 0}), -1);
  EXPECT_EQ(locate_in_ring(Ring{}, {0, 0}), -1);
}

TEST(LocateInRing, AgreesWithJtsRayCrossingCounter) {
  std::map<int, Ring> rings;
  // An R record holds the ring's id, its number of points and then the coordinates from field 3
  // on. All rings are read before any L record, which refers to them by id.
  for (const auto* r : records("R")) {
    Ring ring;
    const int n = num((*r)[2]);
    for (int k = 0; k < n; ++k) ring.push_back(hex_point(*r, 3 + 2 * static_cast<size_t>(k)));
    rings[num((*r)[1])] = ring;
  }
  std::map<int, size_t> by_result;
  for (const auto* r : records("L")) {
    const int id = num((*r)[1]);
    const Point p = hex_point(*r, 2);
    const int expected = num((*r)[4]);
    // at() throws on an id without a ring, where operator[] would quietly insert an empty ring and
    // test the point against that.
    EXPECT_EQ(locate_in_ring(rings.at(id), p), expected)
        << "ring " << id << " point " << p.x << " " << p.y;
    ++by_result[expected];
  }
  // Boundary and inside answers need a floor, since a set of mostly outside points would let a
  // poor locator pass. A result that did not occur reads as 0 here and fails.
  EXPECT_GE(by_result[0], 500u);
  EXPECT_GE(by_result[1], 500u);
}

// ---- segments ------------------------------------------------------------------

TEST(SegmentsIntersect, TouchingAndOverlapCount) {
  struct Case {
    const char* what;
    Point p1, p2, q1, q2;
    bool expected;
  } cases[] = {
      {"proper crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
      {"shared end point", {0, 0}, {1, 1}, {1, 1}, {2, 0}, true},
      {"end point on the other's interior", {0, 0}, {2, 0}, {1, 0}, {1, 1}, true},
      {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
      {"collinear, one inside the other", {0, 0}, {3, 0}, {1, 0}, {2, 0}, true},
      {"collinear with a gap", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
      {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
      {"would cross if extended", {0, 0}, {1, 1}, {3, 0}, {2, 1}, false},
      {"point segment on the other", {0, 0}, {2, 2}, {1, 1}, {1, 1}, true},
      {"point segment off the other", {0, 0}, {2, 2}, {1, 1.5}, {1, 1.5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segments_intersect(c.p1, c.p2, c.q1, c.q2), c.expected) << c.what;
    // Whether two segments meet does not depend on their order, but the orientation tests inside
    // may run in a different order, so each case is asked both ways.
    EXPECT_EQ(segments_intersect(c.q1, c.q2, c.p1, c.p2), c.expected) << c.what << " (swapped)";
  }
}

TEST(SegmentsIntersect, AgreesWithJtsRobustLineIntersector) {
  size_t n = 0;
  // An S record holds the four end points in fields 1 to 8 and a flag in field 9, where 1 means
  // that the segments meet.
  for (const auto* r : records("S")) {
    const bool expected = num((*r)[9]) == 1;
    EXPECT_EQ(segments_intersect(hex_point(*r, 1), hex_point(*r, 3), hex_point(*r, 5), hex_point(*r, 7)),
              expected)
        << "case " << n++;
  }
}

// ---- lines against features ------------------------------------------------------

TEST(LineWithinPolygons, StrictlyInside) {
  const PolygonFeature plain = {{square(0, 0, 4, 4)}};
  // The brace depth decides the meaning: two rings within one inner pair are a shell and its hole,
  // while two inner pairs, as in `two`, are separate polygons. The line inside the hole meets no
  // ring segment, so the location test alone has to reject it.
  const PolygonFeature holed = {{square(0, 0, 4, 4), square(1, 1, 3, 3)}};
  const PolygonFeature two = {{square(0, 0, 1, 1)}, {square(10, 10, 12, 12)}};
  // The ringless polygon comes first, so the search must pass over it and go on to the square
  // instead of reading its absent shell or giving up.
  const PolygonFeature ringless = {Polygon{}, {square(0, 0, 4, 4)}};
  struct Case {
    const char* what;
    const PolygonFeature* feature;
    std::vector<Point> line;
    bool expected;
  } cases[] = {
      {"inside", &plain, {{1, 1}, {3, 2}}, true},
      {"touches the shell at one point from inside", &plain, {{1, 1}, {4, 2}}, false},
      {"runs along the shell", &plain, {{0, 1}, {0, 3}}, false},
      {"crosses out", &plain, {{1, 1}, {5, 1}}, false},
      {"outside", &plain, {{5, 5}, {6, 6}}, false},
      {"in the ring of a holed square", &holed, {{0.5, 0.5}, {3.5, 0.5}}, true},
      {"inside the hole", &holed, {{1.5, 1.5}, {2.5, 2.5}}, false},
      {"in the second polygon", &two, {{10.5, 10.5}, {11, 11.5}}, true},
      {"between the polygons", &two, {{2, 2}, {3, 3}}, false},
      {"a polygon without rings is skipped", &ringless, {{1, 1}, {2, 2}}, true},
      {"no points", &plain, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(line_within_polygons(*c.feature, c.line), c.expected) << c.what;
}

TEST(LengthInside, PiecesInsideTheFeature) {
  const PolygonFeature plain = {{square(0, 0, 4, 4)}};
  const PolygonFeature holed = {{square(0, 0, 4, 4), square(1, 1, 3, 3)}};
  const PolygonFeature overlapping = {{square(0, 0, 2, 2)}, {square(1, 0, 3, 2)}};
  // Worked lengths: through the hole at y = 2 the line is inside for x from 0 to 1 and from 3 to
  // 4, giving 2. The overlapping squares cover x from 0 to 3, giving 3, where adding up per
  // polygon would give 4. The two-segment line has 1 inside on its first segment and 3 on its
  // second, up to y = 4.
  struct Case {
    const char* what;
    const PolygonFeature* feature;
    std::vector<Point> line;
    double expected;
  } cases[] = {
      {"crosses the shell once from outside", &plain, {{-2, 1}, {2, 1}}, 2},
      {"crosses diagonally", &plain, {{-1, -1}, {5, 5}}, 4 * std::sqrt(2.0)},
      {"lies on the shell", &plain, {{0, 0}, {4, 0}}, 4},
      {"partly on the shell", &plain, {{-1, 0}, {2, 0}}, 2},
      {"zero-length segment", &plain, {{1, 1}, {1, 1}}, 0},
      {"zero-length segment among others", &plain, {{1, 1}, {1, 1}, {3, 1}}, 2},
      {"one point", &plain, {{1, 1}}, 0},
      {"outside", &plain, {{5, 0}, {9, 9}}, 0},
      {"through a hole", &holed, {{-1, 2}, {5, 2}}, 2},
      {"overlapping polygons count once", &overlapping, {{-1, 1}, {4, 1}}, 3},
      {"two segments", &plain, {{-1, 1}, {1, 1}, {1, 6}}, 4},
  };
  // A tolerance is needed because cut parameters, midpoints and square roots are rounded; 4√2, for
  // one, has no exact double.
  for (const Case& c : cases) EXPECT_NEAR(length_inside(*c.feature, c.line), c.expected, 1e-12) << c.what;
}

TEST(LengthInside, SplitsOneStreetEdgeBetweenTwoFeatures) {
  // Two features meeting on a line across one edge at city coordinates: the
  // polygon procedure compares the two lengths, and a split at the edge's
  // midpoint must come out equal within its relative 1e-9 tie tolerance.
  const Point p0{-122.6801, 45.5201}, p1{-122.6713, 45.5263};
  const std::vector<Point> edge = {p0, p1};
  const auto split_at = [&](double f) {
    // m is the point at fraction f along the edge. Its x is rounded to a double, with steps of
    // about 1.4e-14 near 122, which is far below the tolerances used further down.
    const Point m{p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y)};
    // A cut perpendicular-ish to the edge through m: a vertical line.
    const PolygonFeature west = {{{{-123, 45}, {m.x, 45}, {m.x, 46}, {-123, 46}, {-123, 45}}}};
    // Both features use the very same double m.x for their common side, so there is neither a gap
    // nor an overlap between them and the two lengths add up to the edge.
    const PolygonFeature east = {{{{m.x, 45}, {-122, 45}, {-122, 46}, {m.x, 46}, {m.x, 45}}}};
    return std::pair{length_inside(west, edge), length_inside(east, edge)};
  };
  const double full = std::hypot(p1.x - p0.x, p1.y - p0.y);
  const auto [w30, e70] = split_at(0.3);
  EXPECT_NEAR(w30, 0.3 * full, 1e-12);
  EXPECT_NEAR(e70, 0.7 * full, 1e-12);
  // The edge is about 0.01077 degrees long, so the 30/70 split differs by about 0.0043 against a
  // tolerance near 7.5e-12. This shows that the tie tolerance does not swallow a real difference.
  EXPECT_GT(std::fabs(w30 - e70), 1e-9 * std::max(w30, e70));
  const auto [w50, e50] = split_at(0.5);
  EXPECT_LE(std::fabs(w50 - e50), 1e-9 * std::max(w50, e50));
}

// ---- Hausdorff distance ------------------------------------------------------------

TEST(VertexHausdorffDistance, SmallCases) {
  const std::vector<Point> a = {{0, 0}, {1, 0}}, b = {{0, 1}, {1, 1}};
  EXPECT_EQ(vertex_hausdorff_distance(a, a), 0);
  EXPECT_EQ(vertex_hausdorff_distance(a, b), 1);
  // A vertex of the longer line far from the other's vertices but close to
  // its segment: distances go to segments, not only to vertices.
  const std::vector<Point> c = {{0, 0}, {0.5, 0.25}, {1, 0}};
  // The two directions differ here: both points of a lie on c, so h(a, c) is 0, while the middle
  // point of c is 0.25 from the segment of a, and the greater one counts. Measured to the vertices
  // of a it would be about 0.56. The value 0.25 is exact in binary, so plain equality is enough.
  EXPECT_EQ(vertex_hausdorff_distance(a, c), 0.25);
  EXPECT_TRUE(std::isnan(vertex_hausdorff_distance(a, std::vector<Point>{{0, 0}})));
}

TEST(VertexHausdorffDistance, AgreesWithJtsBitForBit) {
  size_t n = 0;
  // An H record gives the two point counts, the points of a, those of b, and the expected
  // distance. The index i runs on through both loops and then stands at that last field.
  for (const auto* r : records("H")) {
    const size_t na = static_cast<size_t>(num((*r)[1])), nb = static_cast<size_t>(num((*r)[2]));
    std::vector<Point> a, b;
    size_t i = 3;
    for (size_t k = 0; k < na; ++k, i += 2) a.push_back(hex_point(*r, i));
    for (size_t k = 0; k < nb; ++k, i += 2) b.push_back(hex_point(*r, i));
    const double expected = hex_double((*r)[i]);
    const double got = vertex_hausdorff_distance(a, b);
    // Bit patterns are compared because == on doubles takes +0 and −0 as equal and a NaN as
    // unequal to itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
        << "case " << n << ": " << got << " vs " << expected;
    ++n;
  }
}

// ---- polygon validity ----------------------------------------------------------------

TEST(PolygonIsValid, RingsThatTouchOrCross) {
  const Ring sq = square(0, 0, 4, 4);
  // Some cases isolate one rule. The hole outside meets no segment of the shell, so the
  // first-point test must reject it. A straight side with an extra vertex is valid because its two
  // consecutive segments share just (2, 0), while folding back from (4, 0) to (2, 0) makes them
  // overlap. A repeated point puts a zero-length segment between two others, which then meet
  // without being consecutive.
  struct Case {
    const char* what;
    Polygon polygon;
    bool expected;
  } cases[] = {
      {"square", {sq}, true},
      {"triangle of 4 points", {{{0, 0}, {4, 0}, {2, 3}, {0, 0}}}, true},
      {"clockwise square", {{{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}}, true},
      {"square with a hole strictly inside", {sq, square(1, 1, 3, 3)}, true},
      {"hole touching the shell at a vertex", {sq, {{0, 0}, {2, 1}, {1, 2}, {0, 0}}}, false},
      {"hole touching the shell along an edge", {sq, square(0, 1, 2, 3)}, false},
      {"hole outside", {sq, square(5, 5, 6, 6)}, false},
      {"hole crossing the shell", {sq, square(3, 1, 5, 3)}, false},
      {"hole starting on the shell", {sq, {{0, 2}, {2, 1}, {2, 3}, {0, 2}}}, false},
      {"two holes touching at a point", {sq, square(1, 1, 2, 2), square(2, 2, 3, 3)}, false},
      {"two disjoint holes", {sq, square(0.5, 0.5, 1.5, 1.5), square(2, 2, 3, 3)}, true},
      {"bow tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}}, false},
      {"spike returning along its own segment", {{{0, 0}, {4, 0}, {4, 4}, {4, 6}, {4, 4}, {0, 4}, {0, 0}}}, false},
      {"spike at the closing point", {{{0, 0}, {-2, 0}, {0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}, false},
      {"spike folding back onto the previous segment", {{{0, 0}, {4, 0}, {2, 0}, {2, 4}, {0, 4}, {0, 0}}}, false},
      {"repeated consecutive point", {{{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}, false},
      {"ring touching itself at a vertex", {{{0, 0}, {4, 0}, {2, 2}, {4, 4}, {0, 4}, {2, 2}, {0, 0}}}, false},
      {"ring touching itself on an edge", {{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}, {0, 0}}}, false},
      {"collinear vertex on a straight side", {{{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}, true},
      {"no rings", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(polygon_is_valid(c.polygon), c.expected) << c.what;

  // Many segments: a circle with a circular hole is valid, and stays valid
  // only while the hole keeps clear of the shell.
  const auto circle = [](double r, size_t n) {
    Ring ring;
    for (size_t k = 0; k < n; ++k) {
      const double a = 2 * M_PI * double(k) / double(n);
      ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    // The first point is copied instead of being computed for k = n, since the sine of the rounded
    // 2π is not exactly 0 and the ring would not be closed.
    ring.push_back(ring[0]);
    return ring;
  };
  EXPECT_TRUE(polygon_is_valid({circle(1, 720), circle(0.5, 360)}));
  Polygon touching = {circle(1, 720), circle(0.5, 360)};
  // Hole vertex 100 of 360 and shell vertex 200 of 720 both lie at 100 degrees. The move therefore
  // pulls one hole vertex straight outwards onto the shell: the rings touch at that single point
  // without crossing, and the hole's first point stays inside.
  touching[1][100] = touching[0][200];
  EXPECT_FALSE(polygon_is_valid(touching));
}

TEST(PolygonIsValid, AgreesWithJtsOnRandomRings) {
  // Random coordinates never touch exactly, so JTS's looser validity gives
  // the same answer on these: crossings and holes outside the shell.
  size_t n = 0, valid = 0;
  // A V record holds the number of rings, then for each ring its point count and points, and last
  // the validity flag. The index i is carried across the rings and ends at the flag.
  for (const auto* r : records("V")) {
    Polygon polygon;
    const size_t nr = static_cast<size_t>(num((*r)[1]));
    size_t i = 2;
    for (size_t k = 0; k < nr; ++k) {
      Ring ring;
      const size_t np = static_cast<size_t>(num((*r)[i++]));
      for (size_t p = 0; p < np; ++p, i += 2) ring.push_back(hex_point(*r, i));
      polygon.push_back(std::move(ring));
    }
    const bool expected = num((*r)[i]) == 1;
    EXPECT_EQ(polygon_is_valid(polygon), expected) << "case " << n;
    valid += expected;
    ++n;
  }
  // Both answers must be common in the records, or a function that gives one constant answer could
  // pass.
  EXPECT_GE(valid, 50u);
  EXPECT_GE(n - valid, 50u);
}

// ---- STR-tree ------------------------------------------------------------------------

std::vector<uint32_t> query_all(const StrTree& t, const Envelope& q) {
  std::vector<uint32_t> out{99};  // replaced, not appended to
  str_tree_candidates(t, q, out);
  return out;
}

TEST(StrTree, PacksLevelsLikeJts) {
  std::vector<std::optional<Envelope>> one = {Envelope{0, 1, 0, 1}};
  const StrTree t1 = build_str_tree(one);
  ASSERT_TRUE(t1.root);
  // A single input still gets a leaf node above it, so the root is a node and not the item itself.
  EXPECT_EQ(t1.nodes.size(), 1u);
  EXPECT_EQ(t1.nodes[*t1.root].n_children, 1);

  // Eleven inputs: two slices of 6 and 5 entries, one leaf each, one root.
  std::vector<std::optional<Envelope>> eleven;
  // Eleven entries need ceil(11 / 10) = 2 leaves, hence ceil(sqrt(2)) = 2 slices, each of at most
  // ceil(11 / 2) = 6 entries.
  for (int i = 0; i < 11; ++i) eleven.push_back(Envelope{double(i), double(i), 0, 0});
  const StrTree t11 = build_str_tree(eleven);
  ASSERT_EQ(t11.nodes.size(), 3u);
  // Nodes are appended level by level, so the leaves take indexes 0 and 1 and the root comes last.
  EXPECT_EQ(*t11.root, 2u);
  EXPECT_EQ(t11.nodes[0].n_children, 6);
  EXPECT_EQ(t11.nodes[1].n_children, 5);
  EXPECT_EQ(t11.nodes[2].n_children, 2);
  EXPECT_EQ(t11.nodes[2].envelope.max_x, 10);

  const std::vector<std::optional<Envelope>> none(4);
  const StrTree t0 = build_str_tree(none);
  EXPECT_FALSE(t0.root);
  // Absent inputs are stored as all-zero envelopes. The query covers the origin, so it would find
  // them if they had been packed into the tree.
  EXPECT_TRUE(query_all(t0, {-1e9, 1e9, -1e9, 1e9}).empty());
  EXPECT_TRUE(query_all(build_str_tree({}), {0, 1, 0, 1}).empty());
}

TEST(StrTree, EqualCentresKeepInputOrderThenSortByY) {
  // Twelve inputs with one centre x and falling centre y: the stable x sort
  // keeps input order, each slice of 6 is sorted by y into a leaf, and the
  // level above sorts the two leaves by their centre y in turn.
  std::vector<std::optional<Envelope>> in;
  // The envelopes are flat in y, so the centre y is exactly 11 − i and the expected order can be
  // read off by hand.
  for (int i = 0; i < 12; ++i) in.push_back(Envelope{-1, 1, double(11 - i), double(11 - i)});
  in.insert(in.begin() + 3, std::nullopt);  // an absent input shifts the item numbers
  const StrTree t = build_str_tree(in);
  // The first leaf holds items 0, 1, 2, 4, 5 and 6 with y from 11 down to 6, and the second holds
  // 7 to 12 with y from 5 down to 0. Sorting by y reverses each leaf and puts the second one
  // first, as its centre is 2.5 against 8.5. Number 3 is the absent input.
  EXPECT_EQ(query_all(t, {-5, 5, -5, 50}),
            (std::vector<uint32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 2, 1, 0}));
  EXPECT_EQ(query_all(t, {-5, 5, 6, 9}), (std::vector<uint32_t>{6, 5, 4, 2}));
}

TEST(StrTree, TouchingEnvelopesIntersect) {
  std::vector<std::optional<Envelope>> in = {Envelope{0, 1, 0, 1}};
  const StrTree t = build_str_tree(in);
  EXPECT_EQ(query_all(t, {1, 2, 1, 2}).size(), 1u) << "corner";
  EXPECT_EQ(query_all(t, {1, 2, 0, 1}).size(), 1u) << "edge";
  EXPECT_EQ(query_all(t, {0.5, 0.5, 0.5, 0.5}).size(), 1u) << "point inside";
  // The query starts one representable step above 1, so the bounds test must be exact, with no
  // margin.
  EXPECT_TRUE(query_all(t, {std::nextafter(1.0, 2.0), 2, 0, 1}).empty()) << "just off";
}

TEST(StrTree, QueryOrderAgreesWithJts) {
  std::map<int, std::vector<std::optional<Envelope>>> inputs;
  for (const auto* r : records("E")) {
    auto& v = inputs[num((*r)[1])];
    const size_t i = static_cast<size_t>(num((*r)[2]));
    // Growing the list fills new places with absent envelopes, so the records of a tree may come
    // in any order and an input flagged absent still keeps its number.
    if (v.size() <= i) v.resize(i + 1);
    if (num((*r)[3]) == 1)
      v[i] = Envelope{hex_double((*r)[4]), hex_double((*r)[5]), hex_double((*r)[6]), hex_double((*r)[7])};
  }
  std::map<int, StrTree> trees;
  for (const auto& [id, envs] : inputs) trees[id] = build_str_tree(envs);
  size_t queries = 0, long_answers = 0;
  std::vector<uint32_t> got;
  // A Q record holds the tree's id, the four bounds in the field order of Envelope, the number of
  // items found, and the items in JTS's query order.
  for (const auto* r : records("Q")) {
    const int id = num((*r)[1]);
    const Envelope q{hex_double((*r)[2]), hex_double((*r)[3]), hex_double((*r)[4]), hex_double((*r)[5])};
    const size_t k = static_cast<size_t>(num((*r)[6]));
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < k; ++i) expected.push_back(static_cast<uint32_t>(num((*r)[7 + i])));
    str_tree_candidates(trees.at(id), q, got);
    // The vectors are compared element by element, so the right items in another order fail. `got`
    // is reused between queries, which works because each call replaces its content.
    EXPECT_EQ(got, expected) << "tree " << id << " query " << queries;
    // A leaf holds at most 10 items, so a longer answer comes from at least two leaves and tests
    // the order between nodes as well as within one.
    long_answers += k > 10;
    ++queries;
  }
  EXPECT_GE(long_answers, 20u);
}

}  // namespace
}  // namespace velkora
