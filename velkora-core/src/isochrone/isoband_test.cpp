/*
 * Tests the isochrone polygons from single merges up to whole surfaces. The merging tests drive
 * merge_polygon by hand on a 3 by 3 grid and read the links back, the band tests run small
 * surfaces whose rings can be worked out on paper, and the last ones replay cases from a reference
 * file. one_block and bands_of carry most band tests from a list of times to the finished bands,
 * and load_isoband_reference feeds both reference tests.
 */
#include "isochrone/isoband.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics_reference.hpp"

namespace velkora {
namespace {

// The largest int32 lies above every cutoff used with it here, so such a cell is simply outside;
// the marching code has no special case for it.
constexpr int32_t kUnreachedMinutes = 2147483647;

// With one origin and one percentile, `times` is exactly one block in row-major order, width *
// height values long.
TravelTimeSurface one_block(WebMercatorGrid grid, std::vector<int32_t> times) {
  TravelTimeSurface s;
  s.percentiles = {50};
  s.n_origins = 1;
  s.grid = grid;
  s.times = std::move(times);
  return s;
}

// A failure is recorded without ending the test and yields an empty vector, so callers that index
// the result should assert its size first.
std::vector<IsochroneBand> bands_of(const TravelTimeSurface& s, std::vector<double> cutoffs,
                                    bool libstdcxx = true) {
  auto r = isochrone_polygons_ordering(s, cutoffs, libstdcxx);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return r.ok() ? std::move(r).value() : std::vector<IsochroneBand>{};
}

// Sizes include the repeated closing point, so a plain square counts 5.
std::vector<size_t> ring_sizes(const Polygon& p) {
  std::vector<size_t> n;
  for (const Ring& r : p) n.push_back(r.size());
  return n;
}

// ---- merging ---------------------------------------------------------------

struct MergeFixture {
  // The Isobander keeps views of these three vectors, so they must be declared before `ib`, and a
  // copied fixture would still look at the original's vectors. The zeros are placeholders, as
  // merge_polygon reads no values.
  std::vector<double> xs{0.5, 1.5, 2.5}, ys{0.5, 1.5, 2.5};
  std::vector<int32_t> values = std::vector<int32_t>(9, 0);
  Isobander ib = new_isobander(true, xs, ys, values);

  const PointLinks& at(GridPoint p) {
    const uint32_t n = find_grid_point(ib.polygon_grid, p);
    EXPECT_NE(n, kNoGridNode) << p.row << "," << p.col << "," << int(p.kind);
    // A missing point is reported by the check above; the static empty links give the reference
    // something to refer to afterwards.
    static const PointLinks none;
    return n != kNoGridNode ? node_links(ib.polygon_grid, n) : none;
  }
  void merge(std::initializer_list<GridPoint> pts) {
    merge_polygon(ib, std::span<const GridPoint>(pts.begin(), pts.size()));
  }
  // The ring of the links from `start`.
  std::vector<GridPoint> walk(GridPoint start) {
    // Follows the main `next` links only, never the alternate passage. The limit of 20 points ends
    // the walk when broken links do not lead back to the start.
    std::vector<GridPoint> out{start};
    for (GridPoint p = at(start).next; !(p == start) && out.size() < 20; p = at(p).next) out.push_back(p);
    return out;
  }
};

TEST(MergePolygon, TheFourCasesOfTheCaseTable) {
  {  // an all-inside square into an empty grid
    MergeFixture f;
    f.merge({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    EXPECT_EQ(f.ib.polygon_grid.len, 4u);
    EXPECT_EQ(f.walk({0, 0, 0}),
              (std::vector<GridPoint>{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(f.at({0, 0, 0}).prev, (GridPoint{1, 0, 0}));
    // its right neighbour joins it along the shared edge
    f.merge({{0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}});
    // The new square arrives at (0, 1) from (1, 1), where the old passage was heading: score 1, so
    // the old prev (0, 0) is kept. At (1, 1) the new square leaves for (0, 1), where the old
    // passage came from: score 2, so the old next (1, 0) is kept.
    EXPECT_EQ(f.at({0, 1, 0}).prev, (GridPoint{0, 0, 0}));
    EXPECT_EQ(f.at({0, 1, 0}).next, (GridPoint{0, 2, 0}));
    EXPECT_EQ(f.at({1, 1, 0}).prev, (GridPoint{1, 2, 0}));
    EXPECT_EQ(f.at({1, 1, 0}).next, (GridPoint{1, 0, 0}));
    // Two squares of 4 points share 2, which leaves 6.
    EXPECT_EQ(f.ib.polygon_grid.len, 6u);
    EXPECT_EQ(f.walk({0, 0, 0}).size(), 6u);
    // the two squares below close around (1, 1), which goes
    f.merge({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}});
    // The third square shares only the edge from (1, 0) to (1, 1), so one edge of the point
    // cancels and it stays. The fourth arrives from (2, 1) and leaves for (1, 2), which cancels
    // both remaining edges with score 3.
    EXPECT_NE(find_grid_point(f.ib.polygon_grid, {1, 1, 0}), kNoGridNode);
    f.merge({{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}});
    EXPECT_EQ(find_grid_point(f.ib.polygon_grid, {1, 1, 0}), kNoGridNode);
    // Of the 9 grid points only the middle one is gone.
    EXPECT_EQ(f.ib.polygon_grid.len, 8u);
    EXPECT_EQ(f.walk({0, 0, 0}), (std::vector<GridPoint>{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 2, 0},
                                                         {2, 2, 0}, {2, 1, 0}, {2, 0, 0}, {1, 0, 0}}));
  }
  {  // a triangle touching a boundary point without sharing an edge
    // The links of (1, 1) are planted by hand; its neighbours (0, 1) and (1, 0) are only named in
    // them and never inserted. The triangle matches neither, so its own passage becomes the main
    // one and the planted one moves to the alternate slot. The grid then holds 3 points: the
    // touched corner and the two crossings.
    MergeFixture f;
    PointLinks e;
    e.prev = {0, 1, 0};
    e.next = {1, 0, 0};
    insert_grid_point(f.ib.polygon_grid, {1, 1, 0}, e);
    f.merge({{1, 1, 4}, {1, 1, 0}, {1, 1, 2}});
    const PointLinks& l = f.at({1, 1, 0});
    EXPECT_EQ(l.prev, (GridPoint{1, 1, 4}));
    EXPECT_EQ(l.next, (GridPoint{1, 1, 2}));
    EXPECT_TRUE(l.has_alt);
    EXPECT_EQ(l.alt_prev, (GridPoint{0, 1, 0}));
    EXPECT_EQ(l.alt_next, (GridPoint{1, 0, 0}));
    EXPECT_NE(find_grid_point(f.ib.polygon_grid, {1, 1, 4}), kNoGridNode);
    EXPECT_NE(find_grid_point(f.ib.polygon_grid, {1, 1, 2}), kNoGridNode);
    EXPECT_EQ(f.ib.polygon_grid.len, 3u);
  }
}

TEST(MergePolygon, ScoresWithAnAlternatePassage) {
  // A point whose main passage runs a -> p -> b and alternate c -> p -> d;
  // a triangle through p with the given neighbours.
  const GridPoint p{1, 1, 0}, a{0, 1, 0}, b{1, 2, 0}, c{2, 1, 0}, d{1, 0, 0};
  PointLinks two_passages;
  two_passages.prev = a;
  two_passages.next = b;
  two_passages.alt_prev = c;
  two_passages.alt_next = d;
  two_passages.has_alt = true;
  struct Case {
    GridPoint prev, next;  // the triangle's neighbours of p
    GridPoint want_prev, want_next;
    bool want_alt;
    GridPoint want_alt_prev, want_alt_next;
  };
  // Neither point is a neighbour of p in the planted links, so they add nothing to a score.
  const GridPoint x{5, 5, 2}, y{5, 5, 4};
  // Arriving from b scores 1 and from d 4; leaving for a scores 2 and for c 8. A triangle b -> p
  // -> c therefore scores 1 + 8 = 9 and leaves a -> p -> d, while d -> p -> a scores 4 + 2 = 6 and
  // leaves c -> p -> b. With one match, both passages survive and the replaced end becomes x.
  const std::vector<Case> cases = {
      {b, x, a, x, true, c, d},  // 1: arrives along the main outgoing edge
      {x, a, x, b, true, c, d},  // 2: leaves along the main incoming edge
      {d, x, a, b, true, c, x},  // 4: arrives along the alternate outgoing edge
      {b, c, a, d, false, {}, {}},  // 6: joins the two passages
      {x, c, a, b, true, x, d},  // 8: leaves along the alternate incoming edge
      {d, a, c, b, false, {}, {}},  // 9
  };
  for (const Case& k : cases) {
    MergeFixture f;
    insert_grid_point(f.ib.polygon_grid, p, two_passages);
    // p stands in the middle, so its prev and next are exactly the neighbours of the case; the
    // other two points are new to the grid.
    const GridPoint tri[3] = {k.prev, p, k.next};
    merge_polygon(f.ib, tri);
    const PointLinks& l = f.at(p);
    EXPECT_EQ(l.prev, k.want_prev);
    EXPECT_EQ(l.next, k.want_next);
    EXPECT_EQ(l.has_alt, k.want_alt);
    // Without has_alt the alternate links carry no meaning, so they are not compared.
    if (k.want_alt) {
      EXPECT_EQ(l.alt_prev, k.want_alt_prev);
      EXPECT_EQ(l.alt_next, k.want_alt_next);
    }
  }
  // Score 0 with an alternate passage has no meaning.
  MergeFixture f;
  insert_grid_point(f.ib.polygon_grid, p, two_passages);
  // Neither x nor y matches an edge, so p would need a third passage.
  const GridPoint tri[3] = {x, p, y};
  try {
    merge_polygon(f.ib, tri);
    FAIL() << "no fault";
  } catch (const std::logic_error& err) {
    EXPECT_STREQ(err.what(), "isoband: undefined merging configuration 0");
  }
}

// ---- bands -----------------------------------------------------------------

const WebMercatorGrid kGrid{10, 83000, 95000, 0, 0};

WebMercatorGrid sized(int32_t width, int32_t height) {
  WebMercatorGrid g = kGrid;
  g.width = width;
  g.height = height;
  return g;
}

// Four values fill either shape. There is no square to march over, yet each cutoff still gets its
// band.
TEST(IsochronePolygons, GridsOfOneRowOrColumnHaveBandsWithoutPolygons) {
  for (const WebMercatorGrid g : {sized(4, 1), sized(1, 4)}) {
    const auto bands = bands_of(one_block(g, {0, 1, 2, 3}), {15, 30});
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].cutoff, 30);
    EXPECT_EQ(bands[1].cutoff, 15);
    for (const auto& b : bands) EXPECT_TRUE(b.polygons.empty());
  }
}

// The ring starts at the first key of the grid's iteration order, here the bottom-left corner, and
// then follows the next links through top left, top right and bottom right.
TEST(IsochronePolygons, AllInsideSquareRunsClockwiseFromBottomLeft) {
  const auto bands = bands_of(one_block(sized(2, 2), {10, 10, 10, 10}), {30});
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].polygons.size(), 1u);
  ASSERT_EQ(bands[0].polygons[0].size(), 1u);
  const double w = kGrid.west, n = kGrid.north;
  std::vector<Point> want;
  for (const Point px : {Point{w + 0.5, n + 1.5}, Point{w + 0.5, n + 0.5}, Point{w + 1.5, n + 0.5},
                         Point{w + 1.5, n + 1.5}, Point{w + 0.5, n + 1.5}})
    want.push_back(pixel_to_lon_lat(px, 10));
  // Exact equality holds because the expected points pass through the same conversion as the
  // traced ones.
  EXPECT_EQ(bands[0].polygons[0][0], want);
  EXPECT_EQ(bands[0].origin, 0u);
  EXPECT_EQ(bands[0].percentile, 50);
  EXPECT_EQ(bands[0].cutoff, 30);
  // All at or above the cutoff: a band without polygons.
  EXPECT_TRUE(bands_of(one_block(sized(2, 2), {30, 40, 30, kUnreachedMinutes}), {30})[0].polygons.empty());
}

// Each of the four squares has one corner outside and gives a pentagon. Merged, they leave the 8
// border points as the outer ring and the 4 crossings around the centre as the hole, 9 and 5
// points once closed.
TEST(IsochronePolygons, UnreachedCentreIsAHole) {
  const std::vector<int32_t> times = {10, 10, 10, 10, kUnreachedMinutes, 10, 10, 10, 10};
  // In pixels: the four crossings around the centre lie about 1e-8 pixel
  // from their reached corners.
  const std::vector<double> xs{0.5, 1.5, 2.5}, ys{0.5, 1.5, 2.5};
  // This Isobander serves only point_coordinates, which needs the values and the threshold but no
  // merged polygons.
  Isobander ib = new_isobander(true, xs, ys, times);
  ib.threshold = 30;
  const auto surface = one_block(sized(3, 3), times);
  const auto bands = bands_of(surface, {30});
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].polygons.size(), 1u);
  EXPECT_EQ(ring_sizes(bands[0].polygons[0]), (std::vector<size_t>{9, 5}));
  const Point cross = point_coordinates(ib, {0, 1, 4});  // below the top middle point
  EXPECT_EQ(cross.x, 1.5);
  EXPECT_GT(cross.y - 0.5, 0);
  // The crossing lies (30 - 10) / (2147483647 - 10), about 9.3e-9, of the way to the centre.
  EXPECT_LT(cross.y - 0.5, 2e-8);
  const Point side = point_coordinates(ib, {1, 0, 2});  // right of the left middle point
  EXPECT_GT(side.x - 0.5, 0);
  EXPECT_LT(side.x - 0.5, 2e-8);
  // The outer ring runs clockwise with north up (latitude falls as the
  // pixel y grows), and so does the hole, reversed from its tracing.
  auto signed_area = [](const Ring& r) {
    double a = 0;
    for (size_t k = 0; k + 1 < r.size(); ++k) a += r[k].x * r[k + 1].y - r[k + 1].x * r[k].y;
    return a / 2;
  };
  EXPECT_LT(signed_area(bands[0].polygons[0][0]), 0);
  EXPECT_LT(signed_area(bands[0].polygons[0][1]), 0);
}

TEST(IsochronePolygons, SaddleCentreDecidesBetweenOneAndTwoPolygons) {
  // TL 10, TR 40, BR 10, BL 40: index 50, centre 25.
  const auto bands = bands_of(one_block(sized(2, 2), {10, 40, 40, 10}), {20, 30});
  // At cutoff 30 the centre 25 is below, so one hexagon joins both inside corners, 7 points once
  // closed. At cutoff 20 it is not, so each inside corner gets its own triangle of 4.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].cutoff, 30);
  ASSERT_EQ(bands[0].polygons.size(), 1u);
  EXPECT_EQ(ring_sizes(bands[0].polygons[0]), (std::vector<size_t>{7}));
  ASSERT_EQ(bands[1].polygons.size(), 2u);
  EXPECT_EQ(ring_sizes(bands[1].polygons[0]), (std::vector<size_t>{4}));
  EXPECT_EQ(ring_sizes(bands[1].polygons[1]), (std::vector<size_t>{4}));
}

TEST(IsochronePolygons, BandsComeByOriginThenPercentileThenCutoffDescending) {
  TravelTimeSurface s;
  s.percentiles = {25, 75};
  s.n_origins = 2;
  s.grid = sized(2, 2);
  // 2 origins, 2 percentiles and 4 cells take 16 values. They are all alike, so only the labels
  // and the order of the bands are under test.
  s.times = std::vector<int32_t>(16, 5);
  const auto bands = bands_of(s, {30, 15, 45});
  std::vector<std::tuple<size_t, int32_t, double>> got;
  for (const auto& b : bands) got.emplace_back(b.origin, b.percentile, b.cutoff);
  using T = std::tuple<size_t, int32_t, double>;
  EXPECT_EQ(got, (std::vector<T>{T{0, 25, 45}, T{0, 25, 30}, T{0, 25, 15}, T{0, 75, 45},
                                 T{0, 75, 30}, T{0, 75, 15}, T{1, 25, 45}, T{1, 25, 30},
                                 T{1, 25, 15}, T{1, 75, 45}, T{1, 75, 30}, T{1, 75, 15}}));
}

TEST(IsochronePolygons, BadCutoffsFailBeforeAnyBlockIsRead) {
  TravelTimeSurface s = one_block(sized(3, 3), {});  // a block would be a fault
  const std::vector<double> cutoffs = {30, -1};
  const auto r = isochrone_polygons(s, cutoffs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "cutoffs must be finite and at least 0, got -1");
  // Good cutoffs on the same kind of empty surface do reach the block and throw, which shows that
  // the error above came before the block was read.
  EXPECT_THROW((void)isochrone_polygons(s, std::vector<double>{30}), std::logic_error);
}

TEST(PixelToLonLat, ConvertsWebMercatorPixels) {
  // The plane's centre and corners at zoom 10 (262144 pixels across).
  EXPECT_EQ(pixel_to_lon_lat({131072, 131072}, 10), (Point{0, 0}));
  const Point nw = pixel_to_lon_lat({0, 0}, 10);
  EXPECT_EQ(nw.x, -180);
  EXPECT_NEAR(nw.y, 85.0511287798066, 1e-12);
  // At zoom 12 the plane is 256 * 4096 = 1048576 pixels across. The expected values group the
  // arithmetic differently from the code under test, hence a tolerance instead of equality.
  const Point p = pixel_to_lon_lat({83000.5, 95000.5}, 12);
  EXPECT_NEAR(p.x, 83000.5 / 1048576 * 360 - 180, 1e-12);
  EXPECT_NEAR(p.y, std::atan(std::sinh(M_PI * (1 - 2 * 95000.5 / 1048576))) * 180 / M_PI, 1e-12);
}

// ---- R isoband ---------------------------------------------------------------

struct ReferenceBand {
  // `slot` indexes the surface's percentiles, whereas IsochroneBand carries the percentile value
  // itself.
  size_t origin, slot;
  double cutoff;
  std::vector<Polygon> polygons;
};
struct ReferenceCase {
  std::string name;
  TravelTimeSurface surface;
  std::vector<double> cutoffs;
  std::vector<ReferenceBand> bands;
  std::vector<std::string> errors;
};

// strtod also reads hexadecimal floats, such as 0x1.8p+1 for 3, which carry a double without
// decimal rounding.
double hex_double(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The first field of a line names its kind, and each line adds to the latest case, band or
// polygon. The order therefore matters: a case comes before its cutoffs, times and bands, a band
// before its polygons, and a polygon before its rings, or back() would be called on an empty
// vector.
std::vector<ReferenceCase> load_isoband_reference() {
  const auto path =
      std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/isoband/isoband.ref.gz";
  std::vector<ReferenceCase> cases;
  for (const std::string& line : testing::read_reference_lines(path.string())) {
    const std::vector<std::string> f = testing::fields(line);
    const std::string& kind = f[0];
    if (kind == "case") {
      ReferenceCase c;
      c.name = f[1];
      c.surface.grid = {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])};
      c.surface.n_origins = std::stoul(f[7]);
      // Field 8 is the number of percentiles, and the values follow from field 9 on.
      for (size_t i = 0; i < std::stoul(f[8]); ++i) c.surface.percentiles.push_back(std::stoi(f[9 + i]));
      cases.push_back(std::move(c));
    } else if (kind == "cutoffs") {
      for (size_t i = 2; i < f.size(); ++i) cases.back().cutoffs.push_back(hex_double(f[i]));
    } else if (kind == "times") {
      // Values are appended, so the times of a case may be spread over several lines.
      for (size_t i = 1; i < f.size(); ++i)
        cases.back().surface.times.push_back(static_cast<int32_t>(std::stoll(f[i])));
    } else if (kind == "band") {
      cases.back().bands.push_back({std::stoul(f[1]), std::stoul(f[2]), hex_double(f[3]), {}});
    } else if (kind == "poly") {
      cases.back().bands.back().polygons.emplace_back();
    } else if (kind == "ring") {
      Ring r;
      // Coordinates come in pairs after the point count in field 1; the check below catches a ring
      // that was cut short.
      for (size_t i = 2; i + 1 < f.size(); i += 2) r.push_back({hex_double(f[i]), hex_double(f[i + 1])});
      EXPECT_EQ(r.size(), std::stoul(f[1]));
      cases.back().bands.back().polygons.back().push_back(std::move(r));
    } else if (kind == "error") {
      cases.back().errors.push_back(line);
    }
  }
  return cases;
}

std::string where(const ReferenceCase& c, const ReferenceBand& b, size_t p, size_t r, size_t k) {
  return c.name + " origin " + std::to_string(b.origin) + " slot " + std::to_string(b.slot) +
         " cutoff " + std::to_string(b.cutoff) + " polygon " + std::to_string(p) + " ring " +
         std::to_string(r) + " point " + std::to_string(k);
}

TEST(IsochronePolygons, BitForBitTheRingsOfRIsoband) {
  const std::vector<ReferenceCase> cases = load_isoband_reference();
  // The exact number of cases keeps a truncated reference file from passing unnoticed.
  ASSERT_EQ(cases.size(), 46u);
  size_t points = 0, rings = 0, holes = 0;
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.errors.empty());
    const auto got = isochrone_polygons(c.surface, c.cutoffs);
    ASSERT_TRUE(got.ok()) << got.error().text();
    ASSERT_EQ(got->size(), c.bands.size());
    for (size_t i = 0; i < c.bands.size(); ++i) {
      const ReferenceBand& want = c.bands[i];
      const IsochroneBand& band = (*got)[i];
      // The checks from here down stop the test at the first mismatch, and sizes are compared
      // before elements, so no index runs past a shorter result.
      ASSERT_EQ(band.origin, want.origin);
      ASSERT_EQ(band.percentile, c.surface.percentiles[want.slot]);
      ASSERT_EQ(band.cutoff, want.cutoff);
      ASSERT_EQ(band.polygons.size(), want.polygons.size()) << where(c, want, 0, 0, 0);
      for (size_t p = 0; p < want.polygons.size(); ++p) {
        ASSERT_EQ(band.polygons[p].size(), want.polygons[p].size()) << where(c, want, p, 0, 0);
        // The first ring of a polygon is its outer one and the rest are holes; a reference polygon
        // without rings would wrap this sum.
        holes += want.polygons[p].size() - 1;
        for (size_t r = 0; r < want.polygons[p].size(); ++r) {
          const Ring& g = band.polygons[p][r];
          const Ring& w = want.polygons[p][r];
          ASSERT_EQ(g.size(), w.size()) << where(c, want, p, r, 0);
          ++rings;
          for (size_t k = 0; k < w.size(); ++k) {
            // The bit patterns are compared without a tolerance, so a regrouped formula that
            // changes only the last bit of a coordinate fails here.
            ASSERT_EQ(testing::canonical_bits(g[k].x), testing::canonical_bits(w[k].x)) << where(c, want, p, r, k);
            ASSERT_EQ(testing::canonical_bits(g[k].y), testing::canonical_bits(w[k].y)) << where(c, want, p, r, k);
          }
          points += w.size();
        }
      }
    }
  }
  // These lower bounds keep the test from passing on reference data with hardly any rings, holes
  // or points.
  EXPECT_GT(rings, 3000u);
  EXPECT_GT(holes, 200u);
  EXPECT_GT(points, 40000u);
}

TEST(IsochronePolygons, AlternateOrderCoversTheSameArea) {
  // Another bucket order starts the rings elsewhere and in another order, and
  // where two boundaries touch it may split a ring differently; the area the
  // band covers stays.
  auto area = [](const IsochroneBand& b) {
    double total = 0;
    for (const Polygon& p : b.polygons)
      for (size_t r = 0; r < p.size(); ++r) {
        double a = 0;
        for (size_t k = 0; k + 1 < p[r].size(); ++k)
          a += p[r][k].x * p[r][k + 1].y - p[r][k + 1].x * p[r][k].y;
        // Outer rings add and holes subtract by absolute value, so the direction in which a ring
        // runs does not matter. The sums are twice the area until the halving at the end.
        total += r == 0 ? std::abs(a) : -std::abs(a);
      }
    return total / 2;
  };
  size_t bands = 0;
  for (const ReferenceCase& c : load_isoband_reference()) {
    SCOPED_TRACE(c.name);
    const auto a = bands_of(c.surface, c.cutoffs, true);
    const auto b = bands_of(c.surface, c.cutoffs, false);
    ASSERT_EQ(a.size(), b.size());
    // The tolerance grows with the area; the small constant leaves room when the area is 0.
    for (size_t i = 0; i < a.size(); ++i, ++bands) EXPECT_NEAR(area(a[i]), area(b[i]), 1e-9 * std::abs(area(a[i])) + 1e-15) << i;
  }
  EXPECT_EQ(bands, 326u);
}

}  // namespace
}  // namespace velkora
