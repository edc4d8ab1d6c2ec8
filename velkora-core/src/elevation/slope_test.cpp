// Slope factors: the two formulas, the pieces of an edge and their weighted
// mean in both directions, the warnings, the elevation step's contract on
// the layer, and real areas on one and on eight threads.
#include "elevation/slope.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "numerics/fastmath.hpp"
#include "street/builder.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"
#include "tiff_writer.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
using testing::TiffWriter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SlopeFormulas, ToblerAndMinetti) {
  // Tobler: fastest at a descent of 5 %, symmetric around it.
  EXPECT_EQ(tobler_factor(10, -0.5), 1.2);
  EXPECT_EQ(tobler_factor(10, 0), 1.2 * fast_exp(-0.175, 0));
  EXPECT_NEAR(tobler_factor(10, 1), 1.2 * std::exp(-0.525), 1e-15);
  EXPECT_EQ(tobler_factor(10, 1), tobler_factor(10, -2));
  EXPECT_EQ(tobler_factor(4, 0.4), tobler_factor(10, 1));
  EXPECT_TRUE(std::isnan(tobler_factor(0, 0)));
  EXPECT_EQ(tobler_factor(0, 0.1), 0.0);  // an infinite slope
  // Minetti: the flat cost is exactly 1; 280.5 s^5 - 58.7 s^4 - 76.8 s^3 +
  // 51.9 s^2 + 19.6 s + 2.5 over 2.5 at s = 0.1; slopes clamped to +-0.5.
  EXPECT_EQ(minetti_factor(10, 0), 1.0);
  EXPECT_NEAR(minetti_factor(10, 1), 4.899135 / 2.5, 1e-14);
  EXPECT_GT(minetti_factor(10, 1), minetti_factor(10, -1));
  EXPECT_EQ(minetti_factor(10, 7), minetti_factor(10, 5));
  EXPECT_EQ(minetti_factor(10, -7), minetti_factor(10, -5));
  EXPECT_EQ(minetti_factor(0.001, 0.1), minetti_factor(10, 5));
  EXPECT_TRUE(std::isnan(minetti_factor(0, 0)));
}

// A layer of pairs with given lengths and an elevation list for it; the
// vertices' positions do not matter here.
struct PairElevations {
  int32_t length_mm;
  double from_m, to_m;
  std::vector<double> samples_m;
  uint32_t flags = testing::fixture_flags::kAll;
};

struct Fixture {
  StreetLayer layer;
  NetworkElevations el;
};

Fixture fixture(const std::vector<PairElevations>& pairs) {
  StreetFixture f;
  Fixture out;
  out.el.pair_offsets.push_back(0);
  for (const auto& p : pairs) {
    const uint32_t a = f.vertex(45.0, 7.0), b = f.vertex(45.001, 7.0);
    out.el.vertex_samples.push_back(static_cast<int16_t>(std::lround(p.from_m * 10)));
    out.el.vertex_samples.push_back(static_cast<int16_t>(std::lround(p.to_m * 10)));
    f.pair(a, b, {.length_mm = p.length_mm, .forward = p.flags, .backward = p.flags});
    for (double s : p.samples_m) out.el.pair_samples.push_back(static_cast<int16_t>(std::lround(s * 10)));
    out.el.pair_offsets.push_back(out.el.pair_samples.size());
  }
  out.layer = f.build();
  return out;
}

// Factors worked out by hand for small profiles: each piece's Tobler speed
// 1.2 exp(-3.5 |dz/d + 0.05|) and Minetti cost (the polynomial in dz/d, times
// 0.4), their length-weighted mean over the pieces, then 1/mean - 1 (Tobler)
// and mean - 1 (Minetti) as floats. A 10 % climb, for instance, is
// 1/(1.2 exp(-0.525)) - 1 = 0.40872 and its 10 % descent 1/(1.2 exp(-0.175)) - 1
// = -0.0072948, the factor of flat ground.
TEST(SlopeFactors, PiecesAndTheirMeanInBothDirections) {
  struct Case {
    const char* what;
    PairElevations pair;
    float tobler_forward, minetti_forward, tobler_backward, minetti_backward;
  } cases[] = {
      // pieces (length m, rise m) of the forward edge in each comment
      {"flat: (10, 0) (10, 0) (5, 0)", {25000, 100, 100, {100, 100}}, -0.007294819690287113f, 0.0f,
       -0.007294819690287113f, 0.0f},
      {"a steady 10 % climb: (10, 1) (10, 1) (5, 0.5)", {25000, 0, 2.5, {1, 2}}, 0.40871569514274597f,
       0.9596539735794067f, -0.007294819690287113f, -0.5491499900817871f},
      {"a climb, then flat: (10, 1) (10, 0) (5, 0)", {25000, 0, 1, {1, 1}}, 0.12567530572414398f,
       0.38386160135269165f, -0.007294819690287113f, -0.21965999901294708f},
      {"a pair shorter than 10 m is one piece: (4, 0.4)", {4000, 3, 3.4, {}}, 0.40871569514274597f,
       0.9596539735794067f, -0.007294819690287113f, -0.5491499900817871f},
      {"a last piece of 10.5 m is kept: (10, 1) (10.5, 2)", {20500, 0, 3, {1}}, 0.6361833214759827f,
       1.508626937866211f, 0.1529988795518875f, -0.568474292755127f},
      {"a last piece beyond 10.5 m is left out: (10, 1)", {20600, 0, 300, {1}}, 0.40871569514274597f,
       0.9596539735794067f, -0.007294819690287113f, -0.5491499900817871f},
      {"more samples than the length has room for: (10, 1) (10, 0.5)", {15000, 0, 300, {1, 1.5}},
       0.28576669096946716f, 0.6998011469841003f, -0.0939355194568634f, -0.44279590249061584f},
      // An empty last piece adds nothing, even when flat (0 / 0 would make
      // the whole mean NaN).
      {"an exact multiple of 10 m ends with an empty piece: (10, 1) (10, 1) (0, 0)", {20000, 0, 2, {1, 2}},
       0.40871569514274597f, 0.9596539735794067f, -0.007294819690287113f, -0.5491499900817871f},
      {"an empty last piece that rises: (10, 1) (10, 1) (0, 1)", {20000, 0, 3, {1, 2}}, 0.40871569514274597f,
       0.9596539735794067f, -0.007294819690287113f, -0.5491499900817871f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Fixture fx = fixture({c.pair});
    const auto tobler = slope_factors(fx.layer, fx.el, ElevationModel::Tobler);
    const auto minetti = slope_factors(fx.layer, fx.el, ElevationModel::Minetti);
    ASSERT_EQ(tobler.size(), 2u);
    ASSERT_EQ(minetti.size(), 2u);
    EXPECT_FLOAT_EQ(tobler[0], c.tobler_forward);
    EXPECT_FLOAT_EQ(minetti[0], c.minetti_forward);
    EXPECT_FLOAT_EQ(tobler[1], c.tobler_backward);
    EXPECT_FLOAT_EQ(minetti[1], c.minetti_backward);
  }
  // Known values: a flat edge is a little slower than Tobler's 5 km/h base
  // for the descent of 5 %, and exactly Minetti's flat cost.
  const Fixture flat = fixture({{25000, 100, 100, {100, 100}}});
  EXPECT_NEAR(slope_factors(flat.layer, flat.el, ElevationModel::Tobler)[0], -0.0072948, 1e-6);
  EXPECT_EQ(slope_factors(flat.layer, flat.el, ElevationModel::Minetti)[0], 0.0f);
  const Fixture descent = fixture({{30000, 1.5, 0, {1, 0.5}}});
  EXPECT_FLOAT_EQ(slope_factors(descent.layer, descent.el, ElevationModel::Tobler)[0], 1 / 1.2 - 1);
}

TEST(SlopeFactors, ConnectorsAndEmptyPairsAreFlat) {
  // Without this rule a zero-length pair gets NaN (0 / 0), and a 1 mm
  // connector rising 0.1 m gets infinity for Tobler, which the router
  // would turn into a closed edge.
  const Fixture fx = fixture({
      {0, 10, 20, {}},
      {1, 10, 20, {}, edge_flags::kConnectorFlags},
      {35000, 10, 200, {20, 40, 60}, edge_flags::kConnectorFlags},
      {1, 10, 20, {}},  // an ordinary street keeps its steep factor
  });
  for (const auto model : {ElevationModel::Tobler, ElevationModel::Minetti}) {
    const auto f = slope_factors(fx.layer, fx.el, model);
    ASSERT_EQ(f.size(), 8u);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(std::bit_cast<uint32_t>(f[e]), 0u) << e;
    EXPECT_GT(f[6], 1.0f);
  }
}

ElevationRaster parsed(const std::vector<uint8_t>& bytes) {
  auto r = parse_geotiff(bytes);
  if (!r) ADD_FAILURE() << r.error();
  return std::move(r).value();
}

TEST(ElevationWarnings, CountsBecomeSentences) {
  const std::string suspect_tail =
      "; the slope costs follow from these values, and are probably not what you want there: fill the voids or "
      "crop the raster";
  const std::string wrapped =
      " with a value beyond +/-3276.7 m, which is stored wrapped around as 16-bit decimetres (an SRTM void of -32768 "
      "becomes 0 m, -9999 becomes 3108.2 m, 3500 m becomes -3053.6 m)";
  const std::string ambiguous_tail =
      ": which pixel such a sample falls in depends on the last bits of the projection's sines and cosines, which "
      "differ between machines; velkora computes them the same way on every machine, so the result is "
      "reproducible, but the choice between the two pixels is arbitrary. Reprojecting the raster to EPSG:4326 "
      "(gdalwarp -t_srs EPSG:4326) removes the ambiguity";
  struct Case {
    std::optional<std::string> no_data;
    bool utm;
    SampleCounts counts;
    std::vector<std::string> want;
  } cases[] = {
      {std::nullopt, false, {}, {}},
      {"-32768", false, {3, 0, 0}, {"of the 12 elevation samples on the network, 3" + wrapped + suspect_tail}},
      {"-9999", false, {0, 2, 0},
       {"of the 12 elevation samples on the network, 2 equal to the raster's no-data value (-9999), which is read as "
        "an elevation" + suspect_tail}},
      {"0.5", false, {0, 1, 0},
       {"of the 12 elevation samples on the network, 1 equal to the raster's no-data value (0.5), which is read as "
        "an elevation" + suspect_tail}},
      {"nan", true, {3, 2, 5},
       {"of the 12 elevation samples on the network, 3" + wrapped +
            ", and 2 equal to the raster's no-data value (NaN), which is stored as 0 m" + suspect_tail,
        "5 of the 12 elevation samples on the network lie within nanometres of a boundary between pixels of "
        "different values (or of the raster's edge) once in EPSG:32632 (WGS 84 / UTM zone 32N)" + ambiguous_tail}},
      {std::nullopt, true, {0, 0, 1},
       {"1 of the 12 elevation samples on the network lie within nanometres of a boundary between pixels of "
        "different values (or of the raster's edge) once in EPSG:32632 (WGS 84 / UTM zone 32N)" + ambiguous_tail}},
  };
  for (const auto& c : cases) {
    TiffWriter w;
    w.nodata = c.no_data;
    if (c.utm) {
      w.geokeys = {1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32632};
      w.scale = {30, 30, 0};
      w.tie = {0, 0, 0, 500000, 5000000, 0};
    }
    const auto bytes = w.build();
    NetworkElevations el;
    el.vertex_samples.assign(5, 0);  // N = 5 vertices + 7 pair samples
    el.pair_samples.assign(7, 0);
    el.pair_offsets = {0, 7};
    el.counts = c.counts;
    EXPECT_EQ(elevation_warnings(el, parsed(bytes)), c.want);
  }
}

// A small layer over a 4326 raster rising to the north, with one void.
struct Step {
  StreetLayer layer;
  std::vector<uint8_t> bytes;
};

// The raster spans 10 ... 10.1 degrees east; with `crossing`, a street runs
// from inside it across its east edge, with a vertex on that edge.
Step step_fixture(bool crossing = false) {
  StreetFixture f;
  const uint32_t a = f.vertex(49.99, 10.01), b = f.vertex(49.9095, 10.01), c = f.vertex(49.9095, 10.09);
  f.pair(a, b);
  f.pair(b, c);
  if (crossing) {
    const uint32_t edge = f.vertex(49.9095, 10.1), beyond = f.vertex(49.9095, 10.12);
    f.pair(c, edge);
    f.pair(edge, beyond);
  }
  Step s{f.build(), {}};
  TiffWriter w;
  w.width = w.height = 40;
  w.scale = {0.0025, 0.0025, 0};
  w.tie = {0, 0, 0, 10.0, 50.0, 0};
  w.nodata = "-32768";
  w.pixels.resize(1600);
  for (size_t i = 0; i < w.pixels.size(); ++i) w.pixels[i] = 500.0 - 2.0 * static_cast<double>(i / 40);
  w.pixels[36 * 40 + 10] = -32768.0;
  s.bytes = w.build();
  return s;
}

TEST(ApplyElevation, StoresFactorsModelAndWarningsOrLeavesTheLayerAlone) {
  Step s = step_fixture();
  StreetLayer& l = s.layer;
  l.elevation_warnings = {"from before"};
  auto fill_cache = [&] { l.ch_cache.state() = std::make_shared<int>(1); };

  // No model: nothing is read or changed.
  fill_cache();
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f'};
  ASSERT_TRUE(apply_elevation(l, junk, ElevationModel::None, 1));
  EXPECT_TRUE(l.slope_factors.empty());
  EXPECT_EQ(l.elevation_model, ElevationModel::None);
  EXPECT_FALSE(l.ch_cache.empty());

  // A raster that cannot be parsed: its own text, the layer untouched.
  auto bad = apply_elevation(l, junk, ElevationModel::Tobler, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), parse_geotiff(junk).error());
  EXPECT_TRUE(l.slope_factors.empty());
  EXPECT_EQ(l.elevation_model, ElevationModel::None);
  EXPECT_EQ(l.elevation_warnings, std::vector<std::string>{"from before"});
  EXPECT_FALSE(l.ch_cache.empty());

  for (const auto model : {ElevationModel::Minetti, ElevationModel::Tobler}) {
    fill_cache();
    ASSERT_TRUE(apply_elevation(l, s.bytes, model, 4));
    EXPECT_EQ(l.elevation_model, model);
    ASSERT_EQ(l.slope_factors.size(), l.edge_count());
    EXPECT_EQ(check_street_layer(l), std::nullopt);
    EXPECT_TRUE(l.ch_cache.empty());
    // Pair 0 runs gently downhill to the south: its forward edge is the
    // cheaper one in both models.
    EXPECT_LT(l.slope_factors[0], l.slope_factors[1]);
    // The void on pair 1 gives wrapped samples.
    ASSERT_EQ(l.elevation_warnings.size(), 1u);
    EXPECT_TRUE(l.elevation_warnings[0].starts_with("of the ")) << l.elevation_warnings[0];
    EXPECT_NE(l.elevation_warnings[0].find(" with a value beyond +/-3276.7 m"),
              std::string::npos)
        << l.elevation_warnings[0];
    const auto el = sample_network_elevations(parsed(s.bytes), l, 1);
    ASSERT_TRUE(el);
    EXPECT_EQ(l.slope_factors, slope_factors(l, *el, model));
  }
}

// A vertex or sample on the raster's east edge has no pixel: the step fails
// with the point, rather than reading 0 m there and making a slope of it.
TEST(ApplyElevation, AStreetAcrossTheOuterEdgeStopsTheStep) {
  Step s = step_fixture(true);
  StreetLayer& l = s.layer;
  for (const size_t threads : {1, 4}) {
    auto r = apply_elevation(l, s.bytes, ElevationModel::Tobler, threads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "the point (10.1, 49.9095) lies on the outer edge of the raster, where there is no pixel to read; "
              "extend the raster by a pixel");
    EXPECT_TRUE(l.slope_factors.empty());
    EXPECT_EQ(l.elevation_model, ElevationModel::None);
  }
  // Without the street across the edge the same raster is used.
  Step inside = step_fixture();
  ASSERT_TRUE(apply_elevation(inside.layer, inside.bytes, ElevationModel::Tobler, 1));
}

// A real area built from its OSM file, sampled from its raster.
TEST(ApplyElevation, RealAreasGiveTheSameFactorsOnOneAndEightThreads) {
  VK_REQUIRE_SHARED_DATA();
  const struct {
    const char* pbf;
    const char* tif;
  } areas[] = {
      {"andorra/andorra.osm.pbf", "andorra/andorra-srtm3-4326-deflate-pred2-tiled.tif"},
      {"portland/portland-central-filtered.osm.pbf", "portland/portland-ned-4326-deflate-pred3-tiled.tif"},
  };
  for (const auto& a : areas) {
    SCOPED_TRACE(a.pbf);
    const std::string pbf = testing::read_file(testing::shared_data(a.pbf));
    const std::string tif = testing::read_file(testing::shared_data(a.tif));
    const std::vector<uint8_t> tif_bytes(tif.begin(), tif.end());
    auto built = street_layer_from_osm(a.pbf, std::span(reinterpret_cast<const uint8_t*>(pbf.data()), pbf.size()), 8);
    ASSERT_TRUE(built) << built.error().text();
    for (const auto model : {ElevationModel::Tobler, ElevationModel::Minetti}) {
      StreetLayer one = built.value(), eight = built.value();
      ASSERT_TRUE(apply_elevation(one, tif_bytes, model, 1));
      ASSERT_TRUE(apply_elevation(eight, tif_bytes, model, 8));
      ASSERT_EQ(one.slope_factors.size(), one.edge_count());
      EXPECT_EQ(one.elevation_warnings, eight.elevation_warnings);
      size_t differ = 0, not_finite = 0, steeper_than_flat = 0;
      for (size_t e = 0; e < one.slope_factors.size(); ++e) {
        differ += std::bit_cast<uint32_t>(one.slope_factors[e]) != std::bit_cast<uint32_t>(eight.slope_factors[e]);
        not_finite += !std::isfinite(one.slope_factors[e]);
        steeper_than_flat += one.slope_factors[e] > 0.1f;
      }
      EXPECT_EQ(differ, 0u);
      EXPECT_EQ(not_finite, 0u);
      // Both areas have hills: a good share of edges costs 10 % more or
      // over.
      EXPECT_GT(steeper_than_flat, one.edge_count() / 20);
    }
  }
}

}  // namespace
}  // namespace velkora
