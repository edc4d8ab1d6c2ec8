#include "isochrone/separate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velkora {
namespace {

// A closed ring through the given points.
Ring closed(std::vector<Point> pts) {
  pts.push_back(pts.front());
  return pts;
}
Ring square(double x0, double y0, double x1, double y1) {
  return closed({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}
Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

TEST(PointInRing, CrossingsWithVerticesAndEdgesOnTheRay) {
  const Ring sq = square(0, 0, 2, 2);
  const Ring diamond = closed({{0, 1}, {1, 2}, {2, 1}, {1, 0}});
  const Ring triangle = closed({{0, 0}, {2, 0}, {1, 1}});
  // A ring with a run of vertices along y = 1 on its right side: x from 3 to 2.
  const Ring step = closed({{0, 0}, {0, 2}, {3, 2}, {3, 1}, {2, 1}, {2, 0}});
  const Ring flat = closed({{0, 1}, {3, 1}, {1, 1}});
  using P = PointInRing;
  struct Case {
    const char* what;
    const Ring* ring;
    Point p;
    PointInRing want;
  };
  const std::vector<Case> cases = {
      {"square centre", &sq, {1, 1}, P::Inside},
      {"square east", &sq, {3, 1}, P::Outside},
      {"square west", &sq, {-1, 1}, P::Outside},
      {"on the top edge", &sq, {1, 2}, P::Boundary},
      {"on the left edge", &sq, {0, 1}, P::Boundary},
      {"on a corner", &sq, {2, 2}, P::Boundary},
      {"west on the top edge's latitude", &sq, {-1, 2}, P::Outside},
      {"east on the top edge's latitude", &sq, {3, 2}, P::Outside},
      {"ray through two side vertices", &diamond, {1, 1}, P::Inside},
      {"west, ray through both side vertices", &diamond, {-1, 1}, P::Outside},
      {"on a side vertex", &diamond, {2, 1}, P::Boundary},
      {"on a slanted edge", &diamond, {0.5, 1.5}, P::Boundary},
      {"ray touching the apex", &triangle, {0, 1}, P::Outside},
      {"inside under the apex", &triangle, {1, 0.5}, P::Inside},
      {"ray along a run that crosses", &step, {1, 1}, P::Inside},
      {"west of the run", &step, {-1, 1}, P::Outside},
      {"on the run", &step, {2.5, 1}, P::Boundary},
      {"above the run", &step, {2.5, 1.5}, P::Inside},
      {"below the run", &step, {2.5, 0.5}, P::Outside},
      {"flat ring, west", &flat, {-1, 1}, P::Outside},
      {"flat ring, east", &flat, {4, 1}, P::Outside},
      {"flat ring, within its extent", &flat, {2, 1}, P::Boundary},
      {"flat ring, another latitude", &flat, {2, 0}, P::Outside},
  };
  for (const Case& c : cases) EXPECT_EQ(point_in_ring(c.p, *c.ring), c.want) << c.what;
  // Direction does not matter.
  for (const Case& c : cases) EXPECT_EQ(point_in_ring(c.p, reversed(*c.ring)), c.want) << c.what;
}

TEST(RingInRing, PointsOnTheBoundaryArePassedOver) {
  const Ring outer = square(0, 0, 4, 4);
  // Its first point is a corner of `outer`, its second lies on an edge; the
  // third decides.
  const Ring touching = closed({{0, 0}, {0, 2}, {1, 1}});
  EXPECT_EQ(ring_in_ring(touching, outer), RingInRing::Inside);
  EXPECT_EQ(ring_in_ring(closed({{4, 4}, {4, 2}, {5, 3}}), outer), RingInRing::Outside);
  EXPECT_EQ(ring_in_ring(outer, outer), RingInRing::Undetermined);
  EXPECT_EQ(ring_in_ring(reversed(outer), outer), RingInRing::Undetermined);
}

std::vector<std::vector<size_t>> shape(const std::vector<Polygon>& polys) {
  std::vector<std::vector<size_t>> out;
  for (const Polygon& p : polys) {
    out.emplace_back();
    for (const Ring& r : p) out.back().push_back(r.size());
  }
  return out;
}

TEST(SeparateRings, OuterRingsHolesAndIslands) {
  EXPECT_TRUE(separate_rings({})->empty());
  const Ring a = square(0, 0, 10, 10), b = square(2, 2, 8, 8), c = square(4, 4, 6, 6);
  const Ring d = square(20, 0, 22, 2);
  {  // one ring, unchanged
    const auto r = separate_rings({a});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0], (Polygon{a}));
  }
  {  // a > b > c: a with hole b (reversed), then c alone
    const auto r = separate_rings({a, b, c});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0], (Polygon{a, reversed(b)}));
    EXPECT_EQ((*r)[1], (Polygon{c}));
  }
  {  // the island comes after the ring that encloses it, whatever its number
    const auto r = separate_rings({c, d, b, a});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0], (Polygon{d}));
    EXPECT_EQ((*r)[1], (Polygon{a, reversed(b)}));
    EXPECT_EQ((*r)[2], (Polygon{c}));
  }
  {  // two holes in ring order, and a disjoint ring in between
    const Ring h1 = square(1, 1, 3, 3), h2 = square(5, 5, 7, 7);
    const auto r = separate_rings({a, h2, d, h1});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (std::vector<Polygon>{{a, reversed(h2), reversed(h1)}, {d}}));
  }
}

TEST(SeparateRings, ShortAndFlatRingsAreLeftOut) {
  const Ring a = square(0, 0, 10, 10);
  const Ring short_hole = closed({{2, 2}, {3, 3}});  // 3 points
  const Ring point_hole = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  const Ring hole = square(6, 6, 8, 8);
  {
    const auto r = separate_rings({a, short_hole, point_hole, hole});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (std::vector<Polygon>{{a, reversed(hole)}}));
  }
  {  // a short ring is no polygon of its own either
    const auto r = separate_rings({short_hole, hole, point_hole});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (std::vector<Polygon>{{hole}}));
  }
  {  // a flat ring counts as valid, contains nothing, and the points of other
     // rings are outside it
    const Ring flat = closed({{0, 20}, {5, 20}, {2, 20}});
    const auto r = separate_rings({flat, a});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (std::vector<Polygon>{{flat}, {a}}));
    // A ring whose first point lies on the flat ring's extent is decided by
    // its next point.
    const Ring above = closed({{1, 20}, {1, 21}, {2, 21}, {2, 20.5}});
    EXPECT_EQ(ring_in_ring(above, flat), RingInRing::Outside);
    EXPECT_EQ(point_in_ring(above[0], flat), PointInRing::Boundary);
  }
}

TEST(SeparateRings, IdenticalRingsCannotBeToldApart) {
  const Ring a = square(0, 0, 10, 10);
  const auto r = separate_rings({square(20, 20, 21, 21), a, a});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Found polygons without undefined interior/exterior relationship.");
}

}  // namespace
}  // namespace velkora
