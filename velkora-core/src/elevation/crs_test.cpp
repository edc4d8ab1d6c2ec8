/*
 * Checks the catalogue, the reading of GeoKeys and the transform, each against values written out
 * here or in a reference file. The catalogue and GeoKey tests walk tables of cases and compare
 * whole texts, so a changed word in a refusal fails them. The transform is tested twice: for exact
 * bits at chosen points, where a reordered operation could show, and within a tolerance against
 * PROJ output for many points. The last test calls the geocentric step directly at a pole and on
 * the equator.
 */
#include "elevation/crs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

// Swaps the last component of VELKORA_FIXTURES for "reference": a value of /x/fixtures gives
// /x/reference/ followed by rel. The value must not end in a slash, or only that slash would be
// cut off.
std::string reference_path(const std::string& rel) {
  const std::string f = VELKORA_FIXTURES;
  return f.substr(0, f.rfind('/')) + "/reference/" + rel;
}

// GeoKey directory: header (version 1, revision 1.0, n keys), then the keys
// as (id, tag location 0, count 1, value).
std::vector<uint64_t> geokeys(std::initializer_list<std::pair<uint64_t, uint64_t>> keys) {
  // The key count in the header always matches the entries here; tests that need a false count or
  // a cut entry write the numbers out themselves.
  std::vector<uint64_t> d{1, 1, 0, keys.size()};
  for (auto [k, v] : keys) d.insert(d.end(), {k, 0, 1, v});
  return d;
}

// A second, separately written copy of the list and advice in crs.cpp. Comparing with the
// constants there would let an accidental change of the text pass.
constexpr std::string_view kSupportedAndAdvice =
    "supported: EPSG:4326 (WGS 84), 4674 (SIRGAS 2000), 4618 (SAD69), 4225 (Corrego Alegre 1970-72), "
    "32601-32660 and 32701-32760 (WGS 84 / UTM), 31965-31985, 6210, 6211 and 5396 (SIRGAS 2000 / UTM), "
    "5880 (SIRGAS 2000 / Brazil Polyconic), 29168-29172 and 29187-29195 (SAD69 / UTM), 22521-22525 "
    "(Corrego Alegre 1970-72 / UTM) and 3857 (WGS 84 / Pseudo-Mercator); reproject the raster to one of "
    "them, for instance to WGS 84 (gdalwarp -t_srs EPSG:4326)";

// Takes the code as text because some cases use numbers too large for the int32_t of the
// catalogue.
std::string not_implemented(const std::string& code) {
  return "the raster is in EPSG:" + code +
         ", a coordinate reference system whose transform velkora does not implement; " +
         std::string(kSupportedAndAdvice);
}

// The rows hold both ends of each UTM range, which is where a wrong offset k or a wrong bound
// would show; the zone in the text is computed from the meridian, so it checks the offset as well.
TEST(CrsCatalogue, RangesZonesAndNames) {
  struct Case {
    int32_t code;
    const char* text;
    ProjectionKind proj;
    double lon0, fn;
  } cases[] = {
      {4326, "EPSG:4326 (WGS 84)", ProjectionKind::Geographic, 0, 0},
      {4674, "EPSG:4674 (SIRGAS 2000)", ProjectionKind::Geographic, 0, 0},
      {4618, "EPSG:4618 (SAD69)", ProjectionKind::Geographic, 0, 0},
      {4225, "EPSG:4225 (Corrego Alegre 1970-72)", ProjectionKind::Geographic, 0, 0},
      {32601, "EPSG:32601 (WGS 84 / UTM zone 1N)", ProjectionKind::TransverseMercator, -177, 0},
      {32660, "EPSG:32660 (WGS 84 / UTM zone 60N)", ProjectionKind::TransverseMercator, 177, 0},
      {32701, "EPSG:32701 (WGS 84 / UTM zone 1S)", ProjectionKind::TransverseMercator, -177, 1e7},
      {32760, "EPSG:32760 (WGS 84 / UTM zone 60S)", ProjectionKind::TransverseMercator, 177, 1e7},
      {31965, "EPSG:31965 (SIRGAS 2000 / UTM zone 11N)", ProjectionKind::TransverseMercator, -117, 0},
      {31976, "EPSG:31976 (SIRGAS 2000 / UTM zone 22N)", ProjectionKind::TransverseMercator, -51, 0},
      {31977, "EPSG:31977 (SIRGAS 2000 / UTM zone 17S)", ProjectionKind::TransverseMercator, -81, 1e7},
      {31983, "EPSG:31983 (SIRGAS 2000 / UTM zone 23S)", ProjectionKind::TransverseMercator, -45, 1e7},
      {31985, "EPSG:31985 (SIRGAS 2000 / UTM zone 25S)", ProjectionKind::TransverseMercator, -33, 1e7},
      {6210, "EPSG:6210 (SIRGAS 2000 / UTM zone 23N)", ProjectionKind::TransverseMercator, -45, 0},
      {6211, "EPSG:6211 (SIRGAS 2000 / UTM zone 24N)", ProjectionKind::TransverseMercator, -39, 0},
      {5396, "EPSG:5396 (SIRGAS 2000 / UTM zone 26S)", ProjectionKind::TransverseMercator, -27, 1e7},
      {5880, "EPSG:5880 (SIRGAS 2000 / Brazil Polyconic)", ProjectionKind::Polyconic, -54, 1e7},
      {29168, "EPSG:29168 (SAD69 / UTM zone 18N)", ProjectionKind::TransverseMercator, -75, 0},
      {29172, "EPSG:29172 (SAD69 / UTM zone 22N)", ProjectionKind::TransverseMercator, -51, 0},
      {29187, "EPSG:29187 (SAD69 / UTM zone 17S)", ProjectionKind::TransverseMercator, -81, 1e7},
      {29195, "EPSG:29195 (SAD69 / UTM zone 25S)", ProjectionKind::TransverseMercator, -33, 1e7},
      {22521, "EPSG:22521 (Corrego Alegre 1970-72 / UTM zone 21S)", ProjectionKind::TransverseMercator, -57, 1e7},
      {22525, "EPSG:22525 (Corrego Alegre 1970-72 / UTM zone 25S)", ProjectionKind::TransverseMercator, -33, 1e7},
      {3857, "EPSG:3857 (WGS 84 / Pseudo-Mercator)", ProjectionKind::PseudoMercator, 0, 0},
  };
  for (const auto& c : cases) {
    const auto crs = crs_from_epsg(c.code);
    // ASSERT rather than EXPECT, since the lines below dereference crs.
    ASSERT_TRUE(crs) << c.code;
    EXPECT_EQ(describe_crs(*crs), c.text);
    EXPECT_EQ(crs->projection, c.proj) << c.code;
    if (c.proj == ProjectionKind::TransverseMercator) {
      EXPECT_EQ(crs->lon0_deg, c.lon0) << c.code;
      EXPECT_EQ(crs->false_northing_m, c.fn) << c.code;
      EXPECT_EQ(crs->k0, 0.9996);
      EXPECT_EQ(crs->false_easting_m, 500000.0);
      // The flag must be set for the WGS 84 southern zones and for no other transverse Mercator
      // row, such as the SIRGAS 2000 southern ones.
      EXPECT_EQ(crs->south_adjustment, c.code >= 32701 && c.code <= 32760) << c.code;
    }
  }
  // Mostly the codes directly beside an accepted code or range, such as 32600 and 32661, so a
  // bound that is off by one fails; a negative code must be refused too.
  for (int32_t code : {0, 4269, 32600, 32661, 32700, 32761, 31964, 31986, 6209, 6212, 5395, 5397, 5879, 29167,
                       29173, 29186, 29196, 22520, 22526, 3785, 900913, -4326})
    EXPECT_FALSE(crs_from_epsg(code)) << code;
}

// Covers each way out of crs_from_geokeys: a missing or unusable model type, a missing,
// user-defined or unknown code, a code of the wrong family, a wrong unit, and success. The two
// codes above the int32_t range must appear in full in the message, not narrowed.
TEST(CrsFromGeoKeys, AcceptsAndRefuses) {
  struct Case {
    std::vector<uint64_t> keys;
    std::string want;  // "ok:<describe_crs>" or the error text
  } cases[] = {
      {geokeys({{1024, 1}, {3072, 31983}}), "ok:EPSG:31983 (SIRGAS 2000 / UTM zone 23S)"},
      {geokeys({{1024, 2}, {2048, 4326}, {2054, 9102}}), "ok:EPSG:4326 (WGS 84)"},
      {geokeys({{1024, 1}, {3072, 32610}, {3076, 9001}}), "ok:EPSG:32610 (WGS 84 / UTM zone 10N)"},
      {geokeys({{1024, 1}, {3072, 31986}}), not_implemented("31986")},
      {geokeys({{1024, 2}, {2048, 4269}}), not_implemented("4269")},
      {geokeys({{1024, 2}, {2048, 32723}}), not_implemented("32723")},  // projected code, geographic model
      {geokeys({{1024, 1}, {3072, 4326}}), not_implemented("4326")},    // geographic code, projected model
      {geokeys({{1024, 1}, {3072, 4294967296}}), not_implemented("4294967296")},
      {geokeys({{1024, 1}, {3072, 2147483648 + 4326ull}}), not_implemented("2147487974")},
      {geokeys({{1024, 1}, {3072, 32767}}),
       "the raster's projected coordinate reference system is user-defined (given by its parameters, not by "
       "an EPSG code), which velkora does not reproduce; " +
           std::string(kSupportedAndAdvice)},
      {geokeys({{1024, 2}}),
       "the raster's geographic coordinate reference system is user-defined (given by its parameters, not "
       "by an EPSG code), which velkora does not reproduce; " +
           std::string(kSupportedAndAdvice)},
      {geokeys({{3072, 31983}}), "the raster has no coordinate reference system (GeoTIFF model type missing)"},
      {{1, 1, 0}, "the raster has no coordinate reference system (GeoTIFF model type missing)"},
      {geokeys({{1024, 5}}), "the raster has no coordinate reference system (GeoTIFF model type 5)"},
      {geokeys({{1024, 3}}),
       "the raster is in geocentric coordinates (model type 3), which cannot be sampled as elevations"},
      {geokeys({{1024, 2}, {2048, 4326}, {2054, 9122}}),
       "angular unit 9122 (not degrees, 9102) for EPSG:4326 (WGS 84) is not supported"},
      {geokeys({{1024, 1}, {3072, 32723}, {3076, 9002}}),
       "linear unit 9002 (not metres, 9001) for EPSG:32723 (WGS 84 / UTM zone 23S) is not supported"},
      // Unit keys of the other model type are not looked at.
      {geokeys({{1024, 1}, {3072, 32723}, {2054, 9122}}), "ok:EPSG:32723 (WGS 84 / UTM zone 23S)"},
  };
  for (const auto& c : cases) {
    const auto r = crs_from_geokeys(c.keys);
    // Folds success and refusal into one string; the "ok:" prefix keeps a described system from
    // being taken for an error text.
    const std::string got = r ? "ok:" + describe_crs(*r) : r.error();
    EXPECT_EQ(got, c.want);
  }
}

TEST(CrsFromGeoKeys, KeyLookupRules) {
  // A key whose value lies in another tag counts as absent; the first entry
  // with tag location 0 wins.
  std::vector<uint64_t> d{1, 1, 0, 3, 1024, 34736, 1, 0, 1024, 0, 1, 2, 2048, 0, 1, 4326};
  // The first entry for 1024 has location 34736 and is passed over; the second has location 0 and
  // gives 2.
  EXPECT_EQ(geokey_value(d, 1024), 2u);
  EXPECT_EQ(describe_crs(*crs_from_geokeys(d)), "EPSG:4326 (WGS 84)");
  // Only NumberOfKeys entries are looked at, and only whole entries.
  std::vector<uint64_t> few{1, 1, 0, 1, 1024, 0, 1, 2, 2048, 0, 1, 4326};
  EXPECT_EQ(geokey_value(few, 1024), 2u);
  // The entry for 2048 is present in the numbers, but the header declares a single key, so the
  // search ends before it.
  EXPECT_FALSE(geokey_value(few, 2048));
  std::vector<uint64_t> cut{1, 1, 0, 2, 1024, 0, 1, 2, 2048, 0, 1};
  // The header declares two keys, but 7 numbers follow it, which make one whole entry; reading the
  // value of the second would run past the end.
  EXPECT_FALSE(geokey_value(cut, 2048));
  EXPECT_FALSE(geokey_value(std::vector<uint64_t>{1, 1, 0}, 1024));
}

TEST(ToRasterCrs, ExactValues) {
  const auto wgs = *crs_from_epsg(4326);
  for (double lon : {-180.0, -47.123456789, 0.0, 179.99}) {
    const auto p = to_raster_crs(wgs, lon, -23.5);
    // Compares bits because == treats -0 and 0 as equal and would miss a change of sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(p.x), std::bit_cast<uint64_t>(lon));
    EXPECT_EQ(p.y, -23.5);
  }
  // The ellipsoid change of SIRGAS 2000 moves a point, but only a little.
  const auto sirgas = to_raster_crs(*crs_from_epsg(4674), -46.6, -23.5);
  EXPECT_NEAR(sirgas.x, -46.6, 1e-9);
  // The latitude tolerance of 1e-7 degrees is about a centimetre on the ground; the inequality
  // below proves that the point did take the geocentric path.
  EXPECT_NEAR(sirgas.y, -23.5, 1e-7);
  EXPECT_NE(sirgas.y, -23.5);
  // The central meridian maps to the false easting exactly, in the north and
  // (with the south adjustment) in the WGS 84 southern zones.
  EXPECT_EQ(to_raster_crs(*crs_from_epsg(32610), -123.0, 45.5).x, 500000.0);
  EXPECT_EQ(to_raster_crs(*crs_from_epsg(32723), -45.0, -23.5).x, 500000.0);
  // The adjustment moves a northing of 0 but not 7,000,000.
  const auto south = *crs_from_epsg(32723);
  // Copies of the entry with single fields changed separate the effect of the adjustment from that
  // of the projection.
  auto unadjusted = south;
  unadjusted.south_adjustment = false;
  EXPECT_EQ(to_raster_crs(unadjusted, -45.0, 0.0).y, 1e7);
  EXPECT_EQ(to_raster_crs(south, -45.0, 0.0).y, 1e7);
  unadjusted.false_northing_m = 0.0;
  auto adjusted_zero = unadjusted;
  adjusted_zero.south_adjustment = true;
  EXPECT_EQ(to_raster_crs(unadjusted, -45.0, 0.0).y, 0.0);
  // With no false northing the sum is 2^-29 alone, and the division by 1 + 2^-52 lowers it by one
  // unit in the last place.
  EXPECT_EQ(to_raster_crs(adjusted_zero, -45.0, 0.0).y, 1.8626451492309566e-09);
  // A point 360 degrees away lands in the same place, up to rounding.
  const auto a = to_raster_crs(south, -44.0, -20.0), b = to_raster_crs(south, 316.0, -20.0);
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  // Pseudo-Mercator turns -0 into 0 and is symmetric about the equator.
  const auto merc = *crs_from_epsg(3857);
  // All bits zero means positive zero; the product alone would be -0 here.
  EXPECT_EQ(std::bit_cast<uint64_t>(to_raster_crs(merc, -0.0, 0.0).x), 0u);
  // Half the circumference of a circle with the WGS 84 semi-major axis, pi * 6378137.
  EXPECT_EQ(to_raster_crs(merc, 180.0, 0.0).x, 20037508.342789244);
}

// Against PROJ: within 1 mm for the WGS 84 systems, within 1 cm for the other
// datums (PROJ's geocentric-to-geodetic step iterates; ours is Toms' single
// step).
TEST(ToRasterCrs, MatchesProj) {
  std::ifstream in(reference_path("crs/cs2cs.txt"));
  // Stops the test with the path in the message when the reference file cannot be opened.
  ASSERT_TRUE(in) << reference_path("crs/cs2cs.txt");
  std::map<int32_t, double> worst;
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int32_t code;
    double lon, lat, x, y;
    // Columns are the EPSG code, the WGS 84 longitude and latitude, and the expected x and y in
    // the target system.
    ls >> code >> lon >> lat >> x >> y;
    const auto crs = crs_from_epsg(code);
    ASSERT_TRUE(crs) << code;
    const auto p = to_raster_crs(*crs, lon, lat);
    double dist_m;
    if (crs->projection == ProjectionKind::Geographic) {
      // Turns differences in degrees into approximate metres so that one tolerance serves both
      // kinds of system. The cosine shrinks the longitude part, as a degree of longitude gets
      // shorter towards the poles.
      const double m_per_deg = 111320.0;
      dist_m = std::hypot((p.x - x) * m_per_deg * std::cos(lat * 0.017453292519943295), (p.y - y) * m_per_deg);
    } else {
      dist_m = std::hypot(p.x - x, p.y - y);
    }
    const double tol = crs->datum.kind == DatumKind::Wgs84Datum ? 1e-3 : 1e-2;
    EXPECT_LE(dist_m, tol) << "EPSG:" << code << " at " << lon << ", " << lat << ": (" << p.x << ", " << p.y
                           << ") against PROJ's (" << x << ", " << y << ")";
    // A code seen for the first time starts at 0.0, the value that the map's operator[] creates.
    worst[code] = std::max(worst[code], dist_m);
    ++n;
  }
  // Guards against a truncated or empty file, with which the loop would check little or nothing
  // and still pass.
  EXPECT_GT(n, 5000u);
  // Puts the largest distance per code into the test report; it does not affect the result.
  for (auto [code, w] : worst) RecordProperty("max_m_" + std::to_string(code), std::to_string(w));
}

// At the pole x and y are 0, so the latitude comes from an infinite quotient. The second point
// lies on the equator at the antimeridian, where z = 0 must give a latitude of exactly 0 and the
// two-argument arctangent a longitude of +180, not -180.
TEST(GeocentricToGeodetic, RoundTripsThePoles) {
  const auto p = geocentric_to_geodetic(6378137.0, 6356752.314245179, 0.0, 0.0, 6356752.314245179);
  EXPECT_NEAR(p.lat_deg, 90.0, 1e-9);
  const auto e = geocentric_to_geodetic(6378137.0, 6356752.314245179, -6378137.0, 0.0, 0.0);
  EXPECT_EQ(e.lon_deg, 180.0);
  EXPECT_EQ(e.lat_deg, 0.0);
}

}  // namespace
}  // namespace velkora
